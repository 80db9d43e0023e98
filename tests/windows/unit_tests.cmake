# The Windows build's unit tests, run under wine64 (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR). GoogleTest is cross-built from Debian's own
# sources (the googletest package installs them in /usr/src/googletest).
include(GoogleTest)
set(RELAYMON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${RELAYMON_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A Windows program that stands in for host programs (setx, a command's
# target) and for children of the runner's tests: it appends its arguments,
# as CommandLineToArgvW reads them, to the file named by STUB_RECORD_FILE in
# the stub format of tests/support/stub_program.h (or writes them to
# standard output, each ended by a NUL), then exits with STUB_EXIT_STATUS.
add_executable(stub_recorder ${CMAKE_CURRENT_LIST_DIR}/stub_recorder_win32.cc)
target_link_libraries(stub_recorder PRIVATE relaymon_platform)

# The platform tests that hold for Windows: the portable ones and the *_win32 ones.
file(GLOB platform_test_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/*_win32_test.cc)
list(APPEND platform_test_srcs
  ${PROJECT_SOURCE_DIR}/tests/platform/number_text_test.cc
  ${PROJECT_SOURCE_DIR}/tests/platform/anchored_pattern_test.cc
  ${PROJECT_SOURCE_DIR}/tests/platform/ip_address_test.cc
  ${PROJECT_SOURCE_DIR}/tests/platform/windows_command_line_test.cc
  ${PROJECT_SOURCE_DIR}/tests/platform/detached_message_boxes_test.cc
  ${PROJECT_SOURCE_DIR}/tests/platform/dbus_message_test.cc)
add_executable(platform_tests ${platform_test_srcs})
target_link_libraries(platform_tests PRIVATE relaymon_platform gtest_main)
target_include_directories(platform_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(platform_tests stub_recorder)
target_compile_definitions(platform_tests PRIVATE RELAYMON_STUB_RECORDER="$<TARGET_FILE_NAME:stub_recorder>")
# Test names are read from the sources: listing them would start wine once more.
gtest_add_tests(TARGET platform_tests SOURCES ${platform_test_srcs} TEST_LIST platform_test_names)
set_tests_properties(${platform_test_names} PROPERTIES TIMEOUT 120)
