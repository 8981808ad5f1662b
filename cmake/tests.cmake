# Test suites. `qy_tests` is the logic against in-memory fakes and runs in both builds;
# `qy_win32_tests` exercises the Win32 adapters and only exists in the cross build,
# where CTest runs every test executable under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
include(GoogleTest)

if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QY_GTEST_MAIN GTest::gtest_main)
  set(QY_GTEST GTest::gtest GTest::gmock)
else()
  find_package(GTest REQUIRED)
  set(QY_GTEST_MAIN GTest::gtest_main)
  set(QY_GTEST GTest::gtest GTest::gmock)
endif()

file(GLOB_RECURSE QY_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/base/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/kit/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/lib/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/features/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/fakes/*.cpp)
add_executable(qy_tests ${QY_TEST_SOURCES})
target_include_directories(qy_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qy_tests PRIVATE qy_logic ${QY_GTEST} ${QY_GTEST_MAIN})
gtest_discover_tests(qy_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# Golden files, compiled in (the Wine prefix cannot see the source tree):
# tests/features/golden/NAME.EXT is `std::string_view qy::golden_NAME_EXT()`.
file(GLOB QY_GOLDEN_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/features/golden/*.csv
  ${CMAKE_SOURCE_DIR}/tests/features/golden/*.md
  ${CMAKE_SOURCE_DIR}/tests/features/golden/*.html)
foreach(golden ${QY_GOLDEN_FILES})
  get_filename_component(golden_name ${golden} NAME)
  string(MAKE_C_IDENTIFIER "golden_${golden_name}" golden_symbol)
  set(golden_cpp ${CMAKE_BINARY_DIR}/generated/golden/${golden_symbol}.cpp)
  add_custom_command(
    OUTPUT ${golden_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${golden} -DOUTPUT=${golden_cpp} -DSYMBOL=${golden_symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${golden} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake)
  target_sources(qy_tests PRIVATE ${golden_cpp})
endforeach()

if(WIN32)
  file(GLOB_RECURSE QY_WIN32_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
  if(QY_WIN32_TEST_SOURCES)
    add_executable(qy_win32_tests ${QY_WIN32_TEST_SOURCES})
    target_include_directories(qy_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(qy_win32_tests PRIVATE qy_win32 ${QY_GTEST} ${QY_GTEST_MAIN})
    gtest_discover_tests(qy_win32_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
    # The stand-in uninstaller that the uninstall tests start from beside the test program.
    add_executable(uninstaller_fixture ${CMAKE_SOURCE_DIR}/tests/fixtures/uninstaller_fixture.cpp)
    target_compile_definitions(uninstaller_fixture PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options(uninstaller_fixture PRIVATE -municode)
    target_link_libraries(uninstaller_fixture PRIVATE advapi32)
    add_dependencies(qy_win32_tests uninstaller_fixture)
  endif()
endif()

# The real program under Wine, driven through its pipe. Each script runs through
# tests/e2e/logged.sh so that Wine processes it leaves behind cannot hold CTest's pipe.
set(QY_E2E ${CMAKE_SOURCE_DIR}/tests/e2e/logged.sh)
if(WIN32)
  add_test(NAME core_pipe_e2e
           COMMAND ${QY_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/core_pipe_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quellary-core>)
  set_tests_properties(core_pipe_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
endif()

# The program list against a prefix of its own, seeded with uninstall entries and usage
# traces by a fixture tool (which bench/list_apps.sh also uses).
if(WIN32)
  add_executable(seed_prefix ${CMAKE_SOURCE_DIR}/tests/fixtures/seed_prefix.cpp)
  target_compile_definitions(seed_prefix PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(seed_prefix PRIVATE -municode)
  target_link_libraries(seed_prefix PRIVATE advapi32)
  add_test(NAME list_apps_e2e
           COMMAND ${QY_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/list_apps_test.sh $<TARGET_FILE:quellary-core> $<TARGET_FILE:seed_prefix>)
  set_tests_properties(list_apps_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()

# One real removal end to end, in a prefix of its own: a demo program installed and
# uninstalled by a fixture tool, then list, uninstall, scan, clean (a locked folder
# included), restart, restore, broken entries and protected paths through the pipe.
if(WIN32)
  add_executable(demo_app ${CMAKE_SOURCE_DIR}/tests/fixtures/demo_app.cpp)
  target_compile_definitions(demo_app PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(demo_app PRIVATE -municode)
  target_link_libraries(demo_app PRIVATE advapi32 shell32 ole32 uuid)
  add_test(NAME removal_e2e
           COMMAND ${QY_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/removal_test.sh $<TARGET_FILE:quellary-core> $<TARGET_FILE:demo_app>)
  set_tests_properties(removal_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()

# Deletion at restart in a prefix of its own: a held file, the clean, then `wineboot -r`.
if(WIN32)
  add_test(NAME clean_reboot_e2e
           COMMAND ${QY_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/clean_reboot_test.sh $<TARGET_FILE:quellary-core> $<TARGET_FILE:qy_win32_tests>)
  set_tests_properties(clean_reboot_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()
