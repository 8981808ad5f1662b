/*
 * Checks reading registry values as strings, as trimmed text and as DWORDs from the raw typed
 * bytes a fake registry stores. Values are built as UTF-16LE bytes, and each case stores at most
 * one value named V under k_key before opening the key for reading. Every reader returns nullopt
 * for a missing value or a type it does not accept.
 */
#include "features/uninstaller/reg_values.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

const std::string k_key = "Software\\Test";

// Writes each code unit low byte first, e.g. u'A' (0x0041) becomes "\x41\x00". Code units are not
// validated, so lone surrogates pass through.
std::string utf16le(std::u16string_view s) {
    std::string bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The literal's bytes with its embedded NULs, without the NUL the compiler appends.
template <std::size_t N>
std::string raw(const char16_t (&s)[N]) {
    return utf16le(std::u16string_view(s, N - 1));
}

// One value stored under k_key, read back through an opened key.
struct OneValue {
    fakes::FakeRegistry reg;
    std::unique_ptr<RegistryKey> key;

    // With no value, only the key is created, so reads see a missing value rather than a missing
    // key.
    explicit OneValue(std::optional<RegValue> value) {
        reg.add_key(RegRoot::CurrentUser, k_key);
        if (value) reg.set(RegRoot::CurrentUser, k_key, "V", *value);
        key = std::move(reg.open(RegRoot::CurrentUser, k_key, RegView::Default, RegAccess::Read)).value();
    }
};

TEST(RegValues, Strings) {
    struct Case {
        const char* what;
        std::optional<RegValue> value;
        std::optional<std::string> expected;
    } cases[] = {
        {"sz with terminator", RegValue{reg_type::sz, raw(u"Acme 工具\0")}, "Acme 工具"},
        {"no terminator", RegValue{reg_type::sz, raw(u"Acme")}, "Acme"},
        {"odd last byte ignored", RegValue{reg_type::sz, raw(u"Ab") + "C"}, "Ab"},
        {"every trailing NUL", RegValue{reg_type::sz, raw(u"x\0\0\0")}, "x"},
        {"blanks kept", RegValue{reg_type::sz, raw(u"  x \0")}, "  x "},
        {"expand_sz not expanded", RegValue{reg_type::expand_sz, raw(u"%ProgramFiles%\\Acme\0")},
         "%ProgramFiles%\\Acme"},
        {"multi_sz lines", RegValue{reg_type::multi_sz, raw(u"a\0b\0\0")}, "a\nb"},
        {"lone surrogate", RegValue{reg_type::sz, utf16le(std::u16string(u"a") + char16_t(0xD800) + u"b")},
         "a\xEF\xBF\xBD" "b"},
        {"empty data", RegValue{reg_type::sz, ""}, ""},
        {"dword refused", RegValue{reg_type::dword, std::string(4, '\0')}, std::nullopt},
        {"binary refused", RegValue{reg_type::binary, raw(u"Acme")}, std::nullopt},
        {"unknown type refused", RegValue{12, raw(u"Acme")}, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    // The table shows that a dangling odd byte is dropped and every trailing NUL goes while spaces
    // stay. REG_EXPAND_SZ text is left unexpanded, REG_MULTI_SZ parts are joined with newlines
    // without the final empty one, and a lone surrogate becomes U+FFFD in UTF-8.
    for (const auto& c : cases) {
        OneValue v(c.value);
        EXPECT_EQ(read_reg_string(*v.key, "V"), c.expected) << c.what;
    }
}

TEST(RegValues, TextIsTrimmedAndBlankIsAbsent) {
    // The ideographic space U+3000, ordinary spaces and the tab are all trimmed, and text that
    // trims to nothing reads as absent.
    OneValue padded(RegValue{reg_type::sz, raw(u"\u3000 C:\\Acme \t\0")});
    EXPECT_EQ(read_reg_text(*padded.key, "V"), "C:\\Acme");
    OneValue blank(RegValue{reg_type::sz, raw(u"  \0")});
    EXPECT_EQ(read_reg_text(*blank.key, "V"), std::nullopt);
}

TEST(RegValues, Dwords) {
    struct Case {
        const char* what;
        std::optional<RegValue> value;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"little-endian", RegValue{reg_type::dword, std::string("\x01\x02\x03\x04", 4)}, 0x04030201u},
        {"big-endian", RegValue{reg_type::dword_big_endian, std::string("\x01\x02\x03\x04", 4)}, 0x01020304u},
        {"all bits", RegValue{reg_type::dword, std::string("\xFF\xFF\xFF\xFF", 4)}, 0xFFFFFFFFu},
        {"short", RegValue{reg_type::dword, std::string("\x01\x00\x00", 3)}, std::nullopt},
        {"long", RegValue{reg_type::dword, std::string(8, '\x01')}, std::nullopt},
        {"qword refused", RegValue{reg_type::qword, std::string("\x01\0\0\0\0\0\0\0", 8)}, std::nullopt},
        {"string refused", RegValue{reg_type::sz, raw(u"1\0")}, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    // A DWORD must be exactly four bytes, read little-endian or big-endian by its type, e.g. bytes
    // 01 02 03 04 give 0x04030201 or 0x01020304. A QWORD or a string holding a number is refused.
    for (const auto& c : cases) {
        OneValue v(c.value);
        EXPECT_EQ(read_reg_dword(*v.key, "V"), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace qy
