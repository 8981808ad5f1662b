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

if(WIN32)
  file(GLOB_RECURSE QY_WIN32_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
  if(QY_WIN32_TEST_SOURCES)
    add_executable(qy_win32_tests ${QY_WIN32_TEST_SOURCES})
    target_include_directories(qy_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(qy_win32_tests PRIVATE qy_win32 ${QY_GTEST} ${QY_GTEST_MAIN})
    gtest_discover_tests(qy_win32_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  endif()
endif()

# The real program under Wine, driven through its pipe.
if(WIN32)
  add_test(NAME core_pipe_e2e
           COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/core_pipe_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quellary-core>)
  set_tests_properties(core_pipe_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
endif()
