# Headers compiled once and shared by many targets.
#
# korvalen_pch_library(NAME LIBS libs... HEADERS headers...) makes NAME, a
# target that only compiles HEADERS with the flags that linking LIBS gives;
# target_precompile_headers(TARGET REUSE_FROM NAME) lets TARGET use what it
# compiled. The compiler takes a shared header only when the macros it
# looked at are defined alike in the target (otherwise it reads the headers
# as usual, with a -Winvalid-pch warning): so every target of the project
# and every shared header define _REENTRANT, which SDL's flags give the
# programs that play.
add_compile_definitions(_REENTRANT)

function(korvalen_pch_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The headers of ${name} are compiled with this empty unit.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()
