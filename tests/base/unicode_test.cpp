/*
 * Tests the text helpers. to_lower is table driven and covers special mappings and the final-sigma
 * rule. Trimming follows the White_Space property, and the property look-ups, the generated
 * tables' order, strict UTF-8 validation and decoding, cutting by character count, and UTF-16
 * conversion are each checked. The ASCII-only case helpers are tested as well. to_lower copies
 * invalid bytes through untouched, while the converters replace them with U+FFFD.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qy::text {
namespace {

// std::u8string literals would not convert to std::string; spell the bytes instead.
std::string u8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(UnicodeLower, MapsCodePointsThroughTheTables) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Hello, WORLD 123 _-~", "hello, world 123 _-~"},
        {u8(u8"ÄÖÜ Straße"), u8(u8"äöü straße")},
        {u8(u8"ΩΜΈΓΑ"), u8(u8"ωμέγα")},
        {u8(u8"ПРИВЕТ Ёж"), u8(u8"привет ёж")},
        {u8(u8"ＡＢＣｚ"), u8(u8"ａｂｃｚ")},                // full-width
        {u8(u8"\u0130STANBUL"), u8(u8"i\u0307stanbul")},    // two code points out
        {u8(u8"\u0100\u0101\u012E"), u8(u8"\u0101\u0101\u012F")},  // every-other-code-point run
        {u8(u8"\u01C4\u01C5\u01C6"), u8(u8"\u01C6\u01C6\u01C6")},  // title-case digraph
        {u8(u8"\u212A\u2126\u1E9E"), u8(u8"k\u03C9\u00DF")},       // Kelvin, Ohm, capital sharp s
        {u8(u8"\u1C90\u2C62\uA7AD"), u8(u8"\u10D0\u026B\u026C")},  // large negative deltas
        {u8(u8"\U00010400\U0001E900"), u8(u8"\U00010428\U0001E922")},  // astral
        {u8(u8"中文 ß ﬃ ǆ 😀"), u8(u8"中文 ß ﬃ ǆ 😀")},      // nothing to map
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

// Σ becomes ς only when a cased letter comes before it and none comes after it, skipping
// case-ignorable characters in both directions; otherwise it becomes σ.
TEST(UnicodeLower, CapitalSigmaIsFinalOnlyAtTheEndOfAWord) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {u8(u8"ΟΔΟΣ"), u8(u8"οδος")},
        {u8(u8"Σ"), u8(u8"σ")},            // nothing cased before
        {u8(u8"ΑΣ."), u8(u8"ας.")},        // '.' is case-ignorable, then the end
        {u8(u8"ΑΣΑ"), u8(u8"ασα")},
        {u8(u8"ΑΣ ΒΣ"), u8(u8"ας βς")},
        {u8(u8"ΣΣ"), u8(u8"σς")},
        {u8(u8"Α'Σ"), u8(u8"α'ς")},        // ignorable skipped backwards
        {u8(u8"Α\u0301\u00ADΣ"), u8(u8"α\u0301\u00ADς")},
        {u8(u8"ΑΣ'Α"), u8(u8"ασ'α")},      // ignorable skipped forwards, then cased
        {u8(u8"ΑΣ\u0301Α"), u8(u8"ασ\u0301α")},
        {u8(u8"1Σ"), u8(u8"1σ")},          // a digit is not cased
        {u8(u8" Σ "), u8(u8" σ ")},
        {u8(u8"aΣ"), u8(u8"aς")},          // any cased letter counts, not only Greek
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

// Invalid bytes are copied unchanged and count as neither cased nor case-ignorable, so they end
// the word context used for sigma.
TEST(UnicodeLower, CopiesInvalidBytesThrough) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"A\xff" "B\xc3", "a\xff" "b\xc3"},
        {"\xc0\xaf" "X", "\xc0\xaf" "x"},                  // overlong
        {"\xed\xa0\x80" "X", "\xed\xa0\x80" "x"},          // encoded surrogate
        {"\xe4\xb8" "\xc3\x84", "\xe4\xb8" "\xc3\xa4"},    // truncated sequence before Ä
        {"\xff" + u8(u8"Σ"), "\xff" + u8(u8"σ")},          // invalid byte is not cased
        {u8(u8"ΑΣ") + "\xff", u8(u8"ας") + "\xff"},        // nor does it continue the word
        {u8(u8"Α") + "\x80" + u8(u8"Σ"), u8(u8"α") + "\x80" + u8(u8"σ")},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out);
}

// Only White_Space characters are stripped. U+200B, U+FEFF and stray continuation bytes are not
// white space, and white space inside the text stays.
TEST(UnicodeTrim, RemovesWhiteSpaceAtTheEndsOnly) {
    struct Case {
        std::string in, both, start, end;
    };
    const std::string ideo = u8(u8"\u3000"), nbsp = u8(u8"\u00A0"), ls = u8(u8"\u2028");
    const std::vector<Case> cases = {
        {" \t\r\n a b \x0b\x0c", "a b", "a b \x0b\x0c", " \t\r\n a b"},
        {ideo + nbsp + "x" + ls + "y" + ls + nbsp + ideo, "x" + ls + "y",
         "x" + ls + "y" + ls + nbsp + ideo, ideo + nbsp + "x" + ls + "y"},
        {u8(u8"\u0085\u1680\u2000\u200A\u202F\u205F中\u2029"), u8(u8"中"),
         u8(u8"中\u2029"), u8(u8"\u0085\u1680\u2000\u200A\u202F\u205F中")},
        {u8(u8"\u200Bx\u200B"), u8(u8"\u200Bx\u200B"), u8(u8"\u200Bx\u200B"),
         u8(u8"\u200Bx\u200B")},                                   // zero-width space
        {u8(u8"\uFEFFx\uFEFF"), u8(u8"\uFEFFx\uFEFF"), u8(u8"\uFEFFx\uFEFF"),
         u8(u8"\uFEFFx\uFEFF")},                                   // byte order mark
        {u8(u8"é\u3000"), u8(u8"é"), u8(u8"é\u3000"), u8(u8"é")},
        {ideo + " " + nbsp, "", "", ""},
        {"", "", "", ""},
        // Bare bytes that are only the tail of U+00A0 / U+3000 are not white space.
        {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
        {" \x80\x80\x80\x80", "\x80\x80\x80\x80", "\x80\x80\x80\x80", " \x80\x80\x80\x80"},
        {"x \xc2", "x \xc2", "x \xc2", "x \xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.both) << c.in;
        EXPECT_EQ(trim_start(c.in), c.start) << c.in;
        EXPECT_EQ(trim_end(c.in), c.end) << c.in;
    }
}

TEST(UnicodeProperties, FollowTheCharacterDatabase) {
    struct Case {
        char32_t cp;
        bool white, alpha, numeric;
    };
    const std::vector<Case> cases = {
        {U'a', false, true, false},       {U'Z', false, true, false},
        {U'7', false, false, true},       {U'_', false, false, false},
        {U'\t', true, false, false},      {U'\x1f', false, false, false},
        {0x85, true, false, false},       {0xA0, true, false, false},
        {0x1680, true, false, false},     {0x2007, true, false, false},
        {0x3000, true, false, false},     {0x200B, false, false, false},
        {0xFEFF, false, false, false},    {0x180E, false, false, false},
        {0xE9, false, true, false},       {0x4E2D, false, true, false},
        {0x20000, false, true, false},    // inside a First/Last block of UnicodeData
        {0x0345, false, true, false},     // Other_Alphabetic combining mark
        {0x0663, false, false, true},     // Arabic-Indic digit (Nd)
        {0x2167, false, true, true},      // Roman numeral (Nl): alphabetic too
        {0x00BD, false, false, true},     // vulgar fraction (No)
        {0x1D7CE, false, false, true},    // mathematical bold digit
        {0x1F600, false, false, false},   {0xD800, false, false, false},
        {0x110000, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.cp));
        EXPECT_EQ(is_whitespace(c.cp), c.white);
        EXPECT_EQ(is_alphabetic(c.cp), c.alpha);
        EXPECT_EQ(is_numeric(c.cp), c.numeric);
        EXPECT_EQ(is_alphanumeric(c.cp), c.alpha || c.numeric);
    }
}

// Ranges must be sorted, non-overlapping and separated by a gap of at least one code point, so
// adjacent ranges have to be merged. For lower, each range's stride must be 1 or 2 and its span a
// multiple of that stride; lower_special must be strictly increasing, which also rules out
// duplicates.
TEST(UnicodeTables, AreSortedAndDisjoint) {
    // The look-ups binary-search on the first code point of each entry.
    for (const auto* t : {&detail::white_space, &detail::alphabetic, &detail::numeric,
                          &detail::cased, &detail::case_ignorable}) {
        ASSERT_GT(t->size, 0u);
        for (size_t i = 0; i < t->size; ++i) {
            EXPECT_LE(t->data[i].first, t->data[i].last);
            if (i > 0) {
                // For example, [10,20] followed by [21,30] fails, since 21 is not greater than 20
                // + 1.
                EXPECT_LT(t->data[i - 1].last + 1, t->data[i].first) << i;
            }
        }
    }
    for (size_t i = 0; i < detail::lower.size; ++i) {
        const auto& r = detail::lower.data[i];
        EXPECT_TRUE(r.stride == 1 || r.stride == 2);
        // With stride 2, an even span makes `last` itself one of the mapped code points.
        EXPECT_EQ((r.last - r.first) % r.stride, 0u);
        if (i > 0) {
            EXPECT_LT(detail::lower.data[i - 1].last, r.first);
        }
    }
    for (size_t i = 1; i < detail::lower_special.size; ++i)
        EXPECT_LT(detail::lower_special.data[i - 1].cp, detail::lower_special.data[i].cp);
}

// Overlong forms, surrogates, code points past U+10FFFF, truncated sequences and stray bytes are
// all rejected.
TEST(Utf8, ValidationIsStrict) {
    struct Case {
        std::string in;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii", true},
        {u8(u8"é中😀"), true},
        {"\xf4\x8f\xbf\xbf", true},        // U+10FFFF
        {"\xed\x9f\xbf", true},            // U+D7FF, just below the surrogates
        {"\xc0\x80", false},               // overlong NUL
        {"\xe0\x80\xaf", false},           // overlong '/'
        {"\xf0\x8f\xbf\xbf", false},       // overlong U+FFFF
        {"\xed\xa0\x80", false},           // U+D800
        {"\xf4\x90\x80\x80", false},       // U+110000
        {"\xf5\x80\x80\x80", false},
        {"abc\xc3", false},                // truncated at the end
        {"\xe4\xb8" "a", false},
        {"\x80", false},
        {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
}

// A truncated sequence is consumed as one bad subpart, while a sequence whose second byte is
// already out of range consumes only its lead byte. A position at the end yields code point 0 with
// length 0.
TEST(Utf8, DecodeCoversOneMaximalBadSubpartPerStep) {
    struct Case {
        std::string in;
        size_t pos;
        Decoded want;
    };
    const std::vector<Case> cases = {
        {"a", 0, {U'a', 1, true}},
        {u8(u8"x😀"), 1, {0x1F600, 4, true}},
        {"\xe4\xb8" "a", 0, {replacement_char, 2, false}},
        {"\xf0\x9f\x98", 0, {replacement_char, 3, false}},
        {"\xed\xa0\x80", 0, {replacement_char, 1, false}},  // second byte already out of range
        {"\xc0\xaf", 0, {replacement_char, 1, false}},
        {"\x80", 0, {replacement_char, 1, false}},
        {"ab", 2, {0, 0, false}},
    };
    for (const auto& c : cases) {
        Decoded d = decode_utf8(c.in, c.pos);
        EXPECT_EQ(d.cp, c.want.cp) << c.in;
        EXPECT_EQ(d.len, c.want.len) << c.in;
        EXPECT_EQ(d.valid, c.want.valid) << c.in;
    }

    // Surrogates and values above U+10FFFF are written as U+FFFD.
    std::string out;
    for (char32_t cp : {char32_t(0x41), char32_t(0x7FF), char32_t(0xFFFF), char32_t(0x10FFFF),
                        char32_t(0xDC00), char32_t(0x110000)})
        append_utf8(out, cp);
    EXPECT_EQ(out, u8(u8"A\u07FF\uFFFF\U0010FFFF\uFFFD\uFFFD"));
}

TEST(Utf8, CountsAndCutsByCharacters) {
    const std::string mixed = u8(u8"中文abc😀");
    EXPECT_EQ(char_count(mixed), 6u);
    EXPECT_EQ(first_chars(mixed, 1), u8(u8"中"));
    EXPECT_EQ(first_chars(mixed, 3), u8(u8"中文a"));
    EXPECT_EQ(last_chars(mixed, 1), u8(u8"😀"));
    EXPECT_EQ(last_chars(mixed, 4), u8(u8"文abc😀").substr(3));
    EXPECT_EQ(last_chars(mixed, 5), u8(u8"文abc😀"));
    EXPECT_EQ(first_chars(mixed, 99), mixed);
    EXPECT_EQ(last_chars(mixed, 99), mixed);
    EXPECT_EQ(first_chars(mixed, 0), "");
    EXPECT_EQ(last_chars(mixed, 0), "");

    // The truncated pair counts as one character, so "a", the pair and "b" make 3.
    EXPECT_EQ(char_count("a\xe4\xb8" "b"), 3u);
    EXPECT_EQ(last_chars("a\xe4\xb8" "b", 2), "\xe4\xb8" "b");
}

// For every split point, the head and the tail must rejoin into the input and their counts must
// add up to the total.
TEST(Utf8, FirstAndLastCharsSplitAtTheSameBoundaries) {
    // Walking back from the end must find the steps that decoding forward finds.
    const std::vector<std::string> samples = {
        u8(u8"中文abc😀é"),
        "\x80\x80\x80\x80\x80" "a",
        "\xf0\x9f\x98\xf0\x9f\x98\x80",
        u8(u8"é") + "\x80\x80",
        "\xe0\x80\x80\xc3",
        "\xed\xa0\x80\xf4\x90\x80\x80",
        "a\xff\xfe" + u8(u8"中") + "\xe4\xb8",
    };
    for (const auto& s : samples) {
        const size_t count = char_count(s);
        for (size_t n = 0; n <= count; ++n) {
            const std::string_view head = first_chars(s, n);
            const std::string_view tail = last_chars(s, count - n);
            EXPECT_EQ(std::string(head) + std::string(tail), s) << n;
            EXPECT_EQ(char_count(head), n);
            EXPECT_EQ(char_count(tail), count - n);
        }
    }
}

TEST(Utf16, RoundTripsAndReplacesBrokenInput) {
    const std::string text = u8(u8"a中😀");
    const std::u16string wide = utf8_to_utf16(text);
    EXPECT_EQ(wide, u"a中\U0001F600");
    // The emoji takes a surrogate pair, so 3 characters become 4 UTF-16 units.
    EXPECT_EQ(wide.size(), 4u);
    EXPECT_TRUE(utf16_is_valid(wide));
    EXPECT_EQ(utf16_to_utf8(wide), text);

    struct Bad16 {
        std::u16string in;
        std::string out;
    };
    // Each unpaired surrogate becomes one U+FFFD, and a valid pair after it still decodes.
    const std::vector<Bad16> bad16 = {
        {u"a\xD800" "b", u8(u8"a\uFFFDb")},
        {u"\xDC00\xD83D\xDE00", u8(u8"\uFFFD😀")},    // low before a good pair
        {u"x\xD83D", u8(u8"x\uFFFD")},                 // high at the end
        {u"\xD83D\xD83D\xDE00", u8(u8"\uFFFD😀")},     // high before a good pair
    };
    for (const auto& c : bad16) {
        EXPECT_FALSE(utf16_is_valid(c.in));
        EXPECT_EQ(utf16_to_utf8(c.in), c.out);
    }

    struct Bad8 {
        std::string in;
        std::u16string out;
    };
    const std::vector<Bad8> bad8 = {
        {"a\xff" "b", u"a\xFFFD" "b"},
        {"\xe4\xb8" "a", u"\xFFFD" "a"},                // one replacement per bad subpart
        {"\xed\xa0\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"\xf0\x9f\x98", u"\xFFFD"},
    };
    for (const auto& c : bad8) EXPECT_EQ(utf8_to_utf16(c.in), c.out);
}

// Only ASCII letters are folded; non-ASCII text and invalid bytes are left as they are.
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower(u8(u8"ÄBC-Ωz") + "\xff"), u8(u8"Äbc-Ωz") + "\xff");
    EXPECT_TRUE(iequals_ascii("MsiExec.EXE", "msiexec.exe"));
    EXPECT_FALSE(iequals_ascii(u8(u8"é"), u8(u8"É")));
    EXPECT_FALSE(iequals_ascii("abc", "abcd"));
    EXPECT_FALSE(iequals_ascii("[", "{"));  // differ by 0x20 but are not letters

    struct Find {
        std::string hay, needle;
        size_t at;
    };
    // An empty needle is found at 0, even in an empty haystack.
    const std::vector<Find> finds = {
        {"C:\\Windows\\System32\\MsiExec.exe /X", "msiexec", 20},
        {"abcABC", "CA", 2},
        {"abc", "", 0},
        {"", "", 0},
        {"ab", "abc", std::string_view::npos},
        {"unins000.exe", "uninstall", std::string_view::npos},
    };
    for (const auto& f : finds) {
        EXPECT_EQ(find_ascii_ci(f.hay, f.needle), f.at) << f.hay << " / " << f.needle;
        EXPECT_EQ(contains_ascii_ci(f.hay, f.needle), f.at != std::string_view::npos);
    }

    EXPECT_TRUE(starts_with_ascii_ci("HKEY_LOCAL_MACHINE\\Software", "hkey_local_machine\\"));
    // A prefix longer than the string never matches.
    EXPECT_FALSE(starts_with_ascii_ci("HKEY", "hkey_"));
    EXPECT_TRUE(ends_with_ascii_ci("Setup.MSI", ".msi"));
    EXPECT_FALSE(ends_with_ascii_ci("msi", ".msi"));
}

}  // namespace
}  // namespace qy::text
