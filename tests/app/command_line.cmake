# The player's command line (GoogleTest, plain C++: no Qt, no display).
# Included from tests/app/CMakeLists.txt. CommandLine.cpp is compiled in
# rather than korvalen_app linked, so the test needs none of Qt; the version
# is the project's, as korvalen_app gets it.
korvalen_add_test(command_line_tests ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
                  ${PROJECT_SOURCE_DIR}/src/app/CommandLine.cpp LIBS formats)
set_target_properties(command_line_tests PROPERTIES AUTOMOC OFF)
target_include_directories(command_line_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/app)
target_compile_definitions(command_line_tests PRIVATE KORVALEN_VERSION="${PROJECT_VERSION}")

# The bytes of the single-instance socket's requests, plain C++ as well.
korvalen_add_test(handover_tests ${CMAKE_CURRENT_LIST_DIR}/handover_test.cpp ${PROJECT_SOURCE_DIR}/src/app/Handover.cpp)
set_target_properties(handover_tests PROPERTIES AUTOMOC OFF)
target_include_directories(handover_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/app)
