// Unicode text helpers for UTF-8 strings: validation, decoding, the White_Space /
// Alphabetic / numeric properties, full lower-casing with the final-sigma rule, trimming,
// ASCII case-insensitive matching and UTF-16 conversion. Everything comes from tables
// generated out of the Unicode Character Database, so results never depend on a locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qy::text {

inline constexpr char32_t replacement_char = U'\uFFFD';

// One step of UTF-8 decoding. For a valid sequence `cp` is the scalar value and `len` its
// byte length. For an invalid one `cp` is U+FFFD, `valid` is false and `len` covers the
// maximal ill-formed subpart (at least 1 byte), so one bad sequence counts as one character,
// as a lossy conversion would replace it. At or past the end: {0, 0, false}.
struct Decoded {
    char32_t cp;
    size_t len;
    bool valid;
};
Decoded decode_utf8(std::string_view s, size_t pos);

// Appends the UTF-8 form of `cp`; surrogates and values past U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view s);

bool is_whitespace(char32_t cp);    // White_Space
bool is_alphabetic(char32_t cp);    // Alphabetic
bool is_numeric(char32_t cp);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t cp);  // is_alphabetic || is_numeric
bool is_cased(char32_t cp);         // Cased
bool is_case_ignorable(char32_t cp);  // Case_Ignorable

// Full, language-independent lower-casing (SpecialCasing's unconditional mappings included);
// U+03A3 becomes final sigma at the end of a word. Invalid UTF-8 bytes are copied unchanged.
std::string to_lower(std::string_view s);

// White_Space removed from the ends. Invalid bytes are never white space.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// `s` without every leading and trailing `c`.
std::string_view trim_char(std::string_view s, char c);

// Only A-Z / a-z are folded; every other byte compares exactly.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
size_t find_ascii_ci(std::string_view hay, std::string_view needle);  // npos when absent
bool contains_ascii_ci(std::string_view hay, std::string_view needle);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix);

// Counting and cutting by characters (decode_utf8 steps): a UTF-8 sequence is never split.
size_t char_count(std::string_view s);
std::string_view first_chars(std::string_view s, size_t n);
std::string_view last_chars(std::string_view s, size_t n);

// Bad UTF-8 (per maximal subpart) and lone surrogates become U+FFFD.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);
bool utf16_is_valid(std::u16string_view s);  // no lone surrogates

// The generated tables (unicode_tables.cpp). Sorted by code point, ranges inclusive and
// disjoint.
namespace detail {

struct CodeRange {
    char32_t first;
    char32_t last;
};
struct RangeTable {
    const CodeRange* data;
    size_t size;
};

// Code points first, first + stride, ... up to last lower-case to cp + delta.
struct LowerRun {
    char32_t first;
    char32_t last;
    int32_t delta;
    uint8_t stride;
};
struct LowerRunTable {
    const LowerRun* data;
    size_t size;
};

// Lower-case forms longer than one code point, as UTF-8.
struct LowerSpecial {
    char32_t cp;
    const char* utf8;
};
struct LowerSpecialTable {
    const LowerSpecial* data;
    size_t size;
};

extern const char unicode_version[];
extern const RangeTable white_space;
extern const RangeTable alphabetic;
extern const RangeTable numeric;
extern const RangeTable cased;
extern const RangeTable case_ignorable;
extern const LowerRunTable lower;
extern const LowerSpecialTable lower_special;

}  // namespace detail

}  // namespace qy::text
