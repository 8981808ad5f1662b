#include "platform/win32/console.hpp"

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/wide.hpp"

namespace qy::win32 {

void set_binary_stdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Log records go to standard error, which the host copies line by line.
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> command_line_utf8() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(from_wide(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace qy::win32
