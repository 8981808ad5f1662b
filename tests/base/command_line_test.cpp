#include "base/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qy {
namespace {

TEST(CommandLineTest, QuotesOnlyWhatTheSplitWouldChange) {
    struct Case {
        std::string arg, quoted;
    };
    const std::vector<Case> cases = {
        {"export", "export"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\"b", "\"a\\\"b\""},
        {"\"", "\"\\\"\""},
        // Backslashes are literal unless a quote follows them.
        {"C:\\a\\b", "C:\\a\\b"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"a\\\\b c", "\"a\\\\b c\""},
        // Before an inner quote: doubled, plus one for the quote.
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        // Before the closing quote: doubled.
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"x y\\\\", "\"x y\\\\\\\\\""},
        {"中文 路径", "\"中文 路径\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(quote_windows_arg(c.arg), c.quoted);
    }
}

TEST(CommandLineTest, ProgramIsQuotedWithoutEscapes) {
    EXPECT_EQ(join_windows_command_line("C:\\Windows\\System32\\reg.exe", {"export", "HKEY_CURRENT_USER\\A B", "/y"}),
              "C:\\Windows\\System32\\reg.exe export \"HKEY_CURRENT_USER\\A B\" /y");
    // argv[0] is split at the next quote, so a trailing backslash stays single.
    EXPECT_EQ(join_windows_command_line("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
    EXPECT_EQ(join_windows_command_line("C:\\x.exe", {"", "a"}), "C:\\x.exe \"\" a");
}

}  // namespace
}  // namespace qy
