// Times dir_size over a folder through the Win32 file-system adapter:
//   qy_bench_dir_size <folder> [runs]
// Prints one line per run and a summary line "best_ms=... bytes=... files_cap=..."; the
// walk is uncapped so that a whole generated tree is measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "features/uninstaller/sizes.hpp"
#include "platform/win32/win32_file_system.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qy_bench_dir_size <folder> [runs]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    qy::win32::Win32FileSystem fs;
    double best = std::numeric_limits<double>::max();
    std::uint64_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes = qy::dir_size(fs, folder, std::numeric_limits<std::size_t>::max());
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        std::printf("run=%d ms=%.1f bytes=%llu\n", i + 1, took.count(), static_cast<unsigned long long>(bytes));
    }
    std::printf("best_ms=%.1f bytes=%llu\n", best, static_cast<unsigned long long>(bytes));
    return 0;
}
