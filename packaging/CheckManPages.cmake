# Formats each manual page of PAGES with MAN and fails on any warning of the
# formatter, or on a page that lacks the sections a manual page has:
#   cmake -DMAN=man -DPAGES="a.1.gz;b.1.gz" -P CheckManPages.cmake
foreach(page IN LISTS PAGES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 ${MAN} --warnings -E UTF-8 -l ${page}
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR warnings)
    message(FATAL_ERROR "${page}: ${warnings}")
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS)
    if(NOT text MATCHES "\n${section}\n")
      message(FATAL_ERROR "${page} has no ${section} section:\n${text}")
    endif()
  endforeach()
endforeach()
