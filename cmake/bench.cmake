# Benchmarks: separate programs, never part of the test suites. Built on request, e.g.
#   cmake --build <win64 build> --target qy_bench_dir_size
# and run by their scripts in bench/.
if(WIN32)
  add_executable(qy_bench_dir_size EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dir_size_bench.cpp)
  target_link_libraries(qy_bench_dir_size PRIVATE qy_win32)
endif()
