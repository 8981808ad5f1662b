/*
 * Checks how Win32 error codes become OsError values. The message comes from the system text
 * without its line break, and os_error_text appends " (os error N)" with N in decimal. Codes
 * without text read as "Unknown error", and HRESULTs keep their bits.
 */
#include "platform/win32/win32_error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/unicode.hpp"

namespace qy::win32 {
namespace {

TEST(Win32ErrorTest, TextIsTheSystemMessageThenTheCode) {
    std::set<std::string> messages;
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                       ERROR_ALREADY_EXISTS}) {
        SCOPED_TRACE(code);
        const OsError e = os_error_from(code);
        EXPECT_EQ(e.code, code);
        ASSERT_FALSE(e.message.empty());
        EXPECT_NE(e.message, "Unknown error");
        // FormatMessage ends its texts with CR LF; none of it may reach the user.
        EXPECT_EQ(text::trim_end(e.message), e.message);
        EXPECT_EQ(e.message.find_first_of("\r\n"), std::string::npos);
        // For ERROR_FILE_NOT_FOUND, which is 2, this gives the message followed by " (os error
        // 2)".
        EXPECT_EQ(os_error_text(e), e.message + " (os error " + std::to_string(code) + ")");
        messages.insert(e.message);
    }
    // The set collapses equal texts, so five entries prove five different messages.
    EXPECT_EQ(messages.size(), 5u) << "each code has its own message";
}

TEST(Win32ErrorTest, CodeWithoutSystemTextStillReadsAsAnOsError) {
    const OsError e = os_error_from(0x2000FFFF);
    // 0x2000FFFF is 536870912 + 65535 = 536936447 in decimal.
    EXPECT_EQ(os_error_text(e), "Unknown error (os error 536936447)");
}

TEST(Win32ErrorTest, LastOsErrorReadsTheFailedCall) {
    ASSERT_FALSE(DeleteFileW(L"qy-no-such-file-for-last-os-error.txt"));
    const OsError e = last_os_error();
    EXPECT_EQ(e, os_error_from(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(e.not_found());
}

TEST(Win32ErrorTest, HresultKeepsItsBitsAndGetsAMessage) {
    const OsError e = os_error_from_hresult(E_INVALIDARG);
    // 0x80070057 printed unsigned is 2147483648 + 458839 = 2147942487, the number the text must
    // end with.
    EXPECT_EQ(e.code, 0x80070057u);
    EXPECT_FALSE(e.message.empty());
    EXPECT_NE(e.message, "Unknown error");
    EXPECT_EQ(text::trim_end(e.message), e.message);
    EXPECT_TRUE(os_error_text(e).ends_with(" (os error 2147942487)"));
}

}  // namespace
}  // namespace qy::win32
