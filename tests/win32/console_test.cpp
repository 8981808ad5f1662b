/*
 * Checks that set_binary_stdio leaves stdin and stdout in binary mode and that command_line_utf8
 * yields the same arguments as the C runtime's __argv.
 */
#include "platform/win32/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qy::win32 {
namespace {

TEST(ConsoleTest, StandardInputAndOutputBecomeBinary) {
    set_binary_stdio();
    // _setmode answers the mode it replaces.
    EXPECT_EQ(_setmode(_fileno(stdin), _O_BINARY), _O_BINARY);
    EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
}

TEST(ConsoleTest, CommandLineSplitsAsTheRuntimeDid) {
    const auto args = command_line_utf8();
    ASSERT_EQ(args.size(), static_cast<std::size_t>(__argc));
    for (int i = 0; i < __argc; ++i) {
        const std::string ansi = __argv[i];
        bool ascii = true;
        for (unsigned char c : ansi) ascii = ascii && c < 0x80;
        // Only pure ASCII arguments are compared: __argv holds text in the ANSI code page, which
        // matches UTF-8 only below 0x80.
        if (ascii) {
            EXPECT_EQ(args[i], ansi);
        }
    }
}

}  // namespace
}  // namespace qy::win32
