# The MIME types of the formats the player opens, read from the format
# registry's rows (src/formats/Formats.def), and those of the play lists it
# loads: KORVALEN_MIME_TYPES, a CMake list, for the desktop entry, the
# AppStream metainfo and the media controls.
set(_korvalen_formats ${PROJECT_SOURCE_DIR}/src/formats/Formats.def)
file(STRINGS ${_korvalen_formats} _korvalen_rows REGEX "^KORVALEN_FORMAT\\(")
set(KORVALEN_MIME_TYPES "")
foreach(_row IN LISTS _korvalen_rows)
  # The third quoted text of the row.
  if(NOT _row MATCHES "^KORVALEN_FORMAT\\(\"[^\"]*\", \"[^\"]*\", \"([^\"]*)\"")
    message(FATAL_ERROR "${_korvalen_formats}: a row the build cannot read: ${_row}")
  endif()
  string(REPLACE " " ";" _types "${CMAKE_MATCH_1}")
  list(APPEND KORVALEN_MIME_TYPES ${_types})
endforeach()
list(APPEND KORVALEN_MIME_TYPES audio/x-mpegurl audio/mpegurl)
list(REMOVE_DUPLICATES KORVALEN_MIME_TYPES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_korvalen_formats})
