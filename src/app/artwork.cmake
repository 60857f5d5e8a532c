# The program icon and the desktop entry.
#
# korvalen-icon draws the program icon at a given size; the build runs it to
# make the PNGs for the hicolor icon theme. It always runs on the offscreen
# platform so that building needs no display, whatever QT_QPA_PLATFORM says.

add_executable(korvalen-icon ${CMAKE_CURRENT_LIST_DIR}/IconTool.cpp)
target_link_libraries(korvalen-icon PRIVATE korvalen_widgets)

set(_korvalen_icon_pngs)
foreach(_korvalen_size IN ITEMS 48 128 256)
  set(_korvalen_dir ${CMAKE_CURRENT_BINARY_DIR}/icons/${_korvalen_size}x${_korvalen_size})
  set(_korvalen_png ${_korvalen_dir}/korvalen-player.png)
  add_custom_command(
    OUTPUT ${_korvalen_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_korvalen_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:korvalen-icon> ${_korvalen_size} ${_korvalen_png}
    DEPENDS korvalen-icon
    COMMENT "Drawing the ${_korvalen_size} px program icon"
    VERBATIM)
  list(APPEND _korvalen_icon_pngs ${_korvalen_png})
  install(FILES ${_korvalen_png}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_korvalen_size}x${_korvalen_size}/apps)
endforeach()
add_custom_target(korvalen-icons ALL DEPENDS ${_korvalen_icon_pngs})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvalen-player.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
