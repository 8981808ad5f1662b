/*
 * Checks base64_encode against fixed inputs that cover each padding length, an empty input, and
 * bytes whose encodings use '+' and '/'.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace qy {
namespace {

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
        {std::string("\xFB\xFF", 2), "+/8="},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace qy
