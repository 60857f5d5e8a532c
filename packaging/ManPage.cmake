# Writes a program's manual page from its --help and --version, with
# help2man, compressed as Debian wants it:
#   cmake -DPROGRAM=path -DNAME="one line" -DOUTPUT=dir/prog.1.gz -P ManPage.cmake
# The player's help names the settings file of whoever runs it; a home
# folder of a made-up name stands in, shown as "~" on the page.
set(home /KORVALENMANUALHOME)
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=${home} QT_QPA_PLATFORM=offscreen
          help2man --no-info --section=1 --name=${NAME} --output=${folder}/${page} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(READ ${folder}/${page} text)
string(REPLACE "${home}" "~" text "${text}")
file(WRITE ${folder}/${page} "${text}")
# -n: no name or time stamp in the archive, so the page is the same on
# every build.
execute_process(COMMAND gzip -9nf ${folder}/${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${folder}/${page}")
endif()
