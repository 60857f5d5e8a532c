# The single-instance socket and the quit signals (Qt Test, no display
# needed). Included from tests/app/CMakeLists.txt; korvalen_app holds the
# code under test.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(single_instance_tests ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp)
set_target_properties(single_instance_tests PROPERTIES AUTOMOC ON)
target_link_libraries(single_instance_tests PRIVATE korvalen_app Qt6::Network Qt6::Test)
target_precompile_headers(single_instance_tests REUSE_FROM korvalen_gui_test_pch)
add_test(NAME single_instance_tests COMMAND single_instance_tests)
set_tests_properties(single_instance_tests PROPERTIES LABELS single_instance_tests TIMEOUT 120)
