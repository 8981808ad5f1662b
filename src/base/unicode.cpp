/*
 * UTF-8 helpers built on decode_utf8, which yields one step (a scalar value or a maximal
 * ill-formed subpart), and prev_unit, which finds the same steps walking backwards, so trim_end,
 * last_chars and the final-sigma context agree with forward decoding. Property tests use ASCII
 * fast paths and otherwise binary-search the generated sorted range tables. to_lower lowers ASCII
 * bytes directly, handles U+03A3 by context, and otherwise checks the multi-code-point table
 * before the stride runs. ASCII matching folds only A-Z; UTF-16 conversion turns bad input into
 * U+FFFD.
 */
#include "base/unicode.hpp"

#include <algorithm>

namespace qy::text {

namespace {

// The largest Unicode scalar value; append_utf8 replaces anything above it.
constexpr char32_t max_scalar = 0x10FFFF;
constexpr char32_t capital_sigma = 0x3A3;
constexpr char32_t small_sigma = 0x3C3;
constexpr char32_t small_final_sigma = 0x3C2;

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

unsigned char byte_at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool in_table(const detail::RangeTable& table, char32_t cp) {
    const detail::CodeRange* end = table.data + table.size;
    // First range starting after cp; the one before it is the only candidate.
    const detail::CodeRange* it = std::upper_bound(
        table.data, end, cp, [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
    // upper_bound finds the first range starting after cp, so the range before it starts at or
    // below cp and contains cp exactly when cp <= its last. With ranges {0x10,0x20},{0x30,0x40}
    // and cp 0x25 the candidate is {0x10,0x20}, and 0x25 > 0x20 gives false.
    return it != table.data && cp <= (it - 1)->last;
}

// The decode step that ends exactly at `end`, which must be a step boundary. Walking back
// this way yields the same steps as decoding forward, invalid input included.
struct Unit {
    Decoded d;
    size_t start;
};
Unit prev_unit(std::string_view s, size_t end) {
    // A step is at most four bytes, so the lead byte can be at most four bytes back; continuation
    // bytes are skipped.
    for (size_t k = 1; k <= 4 && k <= end; ++k) {
        if (is_continuation(byte_at(s, end - k))) continue;
        Decoded d = decode_utf8(s, end - k);
        // The candidate lead counts only if decoding forward from it stops exactly at `end`; a
        // truncated "E2 82" at the end decodes as one invalid 2-byte step and is returned as such.
        if (d.len == k) return {d, end - k};
        // For "41 80", decoding from 0x41 gives length 1, not 2, so 0x80 stands alone, just as
        // forward decoding reports it.
        break;  // the last byte is a stray continuation byte
    }
    // Also reached after four continuation bytes, e.g. the last byte of "F0 90 80 80 80", which
    // forward decoding likewise leaves as a lone step.
    return {{replacement_char, 1, false}, end - 1};
}

// Final-sigma context, read as: skip Case_Ignorable characters, then look for a Cased one.
// Invalid bytes are neither, so they end the search.
bool cased_before(std::string_view s, size_t pos) {
    while (pos > 0) {
        Unit u = prev_unit(s, pos);
        if (!u.d.valid) return false;
        if (!is_case_ignorable(u.d.cp)) return is_cased(u.d.cp);
        pos = u.start;
    }
    return false;
}

bool cased_after(std::string_view s, size_t pos) {
    while (pos < s.size()) {
        Decoded d = decode_utf8(s, pos);
        if (!d.valid) return false;
        if (!is_case_ignorable(d.cp)) return is_cased(d.cp);
        pos += d.len;
    }
    return false;
}

// Multi-code-point forms take priority; lower_bound needs an exact code point match there.
void append_lower(std::string& out, char32_t cp) {
    const auto& special = detail::lower_special;
    const detail::LowerSpecial* sp_end = special.data + special.size;
    const detail::LowerSpecial* sp =
        std::lower_bound(special.data, sp_end, cp,
                         [](const detail::LowerSpecial& e, char32_t c) { return e.cp < c; });
    if (sp != sp_end && sp->cp == cp) {
        out += sp->utf8;
        return;
    }

    const auto& runs = detail::lower;
    const detail::LowerRun* end = runs.data + runs.size;
    const detail::LowerRun* it = std::upper_bound(
        runs.data, end, cp, [](char32_t c, const detail::LowerRun& r) { return c < r.first; });
    if (it != runs.data) {
        const detail::LowerRun& r = *(it - 1);
        // A run such as {first 0x100, last 0x12F, delta 1, stride 2} maps 0x102 to 0x103, but
        // leaves 0x103 alone because (0x103 - 0x100) % 2 is 1.
        if (cp <= r.last && (cp - r.first) % r.stride == 0) {
            // delta can be negative, so the sum is done in signed arithmetic.
            append_utf8(out, static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta));
            return;
        }
    }
    // Code points with no lower-case mapping are copied unchanged.
    append_utf8(out, cp);
}

bool eq_ascii_ci(char a, char b) { return ascii_lower_char(a) == ascii_lower_char(b); }

}  // namespace

Decoded decode_utf8(std::string_view s, size_t pos) {
    // A zero length at the end means callers must stop before calling here at s.size().
    if (pos >= s.size()) return {0, 0, false};
    const unsigned char b0 = byte_at(s, pos);
    if (b0 < 0x80) return {b0, 1, true};

    size_t need;
    char32_t cp;
    // Bounds of the second byte; they rule out overlongs, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacement_char, 1, false};
    }
    for (size_t i = 1; i <= need; ++i) {
        // `i` counts the lead plus the good continuation bytes so far, so "E2 82" cut off at the
        // end is one 2-byte invalid step.
        if (pos + i >= s.size()) return {replacement_char, i, false};
        const unsigned char b = byte_at(s, pos + i);
        // For "E2 41" the step is 1 byte, so 0x41 is decoded next as 'A' rather than swallowed.
        if (b < lo || b > hi) return {replacement_char, i, false};
        // Only the second byte has narrowed bounds; later ones take any continuation byte.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

void append_utf8(std::string& out, char32_t cp) {
    // E.g. 0xD800 is written as EF BF BD, the encoding of U+FFFD.
    if (is_surrogate(cp) || cp > max_scalar) cp = replacement_char;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // ASCII bytes are always valid, so they skip the decoder.
        if (byte_at(s, i) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_utf8(s, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

bool is_whitespace(char32_t cp) {
    // Space plus tab through carriage return (0x09 to 0x0D).
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return in_table(detail::white_space, cp);
}

bool is_alphabetic(char32_t cp) {
    // OR 0x20 maps A-Z onto a-z; no other ASCII byte lands in that range.
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    return in_table(detail::alphabetic, cp);
}

bool is_numeric(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return in_table(detail::numeric, cp);
}

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

bool is_cased(char32_t cp) { return in_table(detail::cased, cp); }

bool is_case_ignorable(char32_t cp) { return in_table(detail::case_ignorable, cp); }

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(ascii_lower_char(c));
            ++i;
            continue;
        }
        Decoded d = decode_utf8(s, i);
        if (!d.valid) {
            // Invalid bytes are copied raw, so the output is no more valid than the input.
            out.append(s.substr(i, d.len));
        } else if (d.cp == capital_sigma) {
            // Σ lowers to ς only with a cased letter before it and none after, skipping
            // case-ignorable characters both ways: the last Σ of "ΟΔΟΣ" becomes ς, while a lone
            // "Σ" becomes σ.
            const bool final = cased_before(s, i) && !cased_after(s, i + d.len);
            append_utf8(out, final ? small_final_sigma : small_sigma);
        } else {
            append_lower(out, d.cp);
        }
        i += d.len;
    }
    return out;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = byte_at(s, i);
        if (b < 0x80) {
            if (!is_whitespace(b)) break;
            ++i;
            continue;
        }
        Decoded d = decode_utf8(s, i);
        // An invalid step is never white space, so it ends the trim.
        if (!d.valid || !is_whitespace(d.cp)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Continuation bytes are 0x80 or above, so an ASCII last byte is a whole step by itself.
        const unsigned char b = byte_at(s, end - 1);
        if (b < 0x80) {
            if (!is_whitespace(b)) break;
            --end;
            continue;
        }
        Unit u = prev_unit(s, end);
        if (!u.d.valid || !is_whitespace(u.d.cp)) break;
        end = u.start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), eq_ascii_ci);
}

size_t find_ascii_ci(std::string_view hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), eq_ascii_ci);
    // An empty needle matches at 0 even in an empty hay; only a missing non-empty needle gives
    // npos.
    if (it == hay.end() && !needle.empty()) return std::string_view::npos;
    return static_cast<size_t>(it - hay.begin());
}

bool contains_ascii_ci(std::string_view hay, std::string_view needle) {
    return find_ascii_ci(hay, needle) != std::string_view::npos;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
    // The size check comes first because substr would otherwise get a wrapped start position.
    return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

size_t char_count(std::string_view s) {
    size_t count = 0;
    size_t i = 0;
    while (i < s.size()) {
        // Each invalid step counts as one character; its length is at least 1 before the end, so
        // the loop always advances.
        i += byte_at(s, i) < 0x80 ? 1 : decode_utf8(s, i).len;
        ++count;
    }
    return count;
}

std::string_view first_chars(std::string_view s, size_t n) {
    size_t i = 0;
    // Asking for more characters than the string holds returns all of it.
    for (; n > 0 && i < s.size(); --n) i += byte_at(s, i) < 0x80 ? 1 : decode_utf8(s, i).len;
    return s.substr(0, i);
}

std::string_view last_chars(std::string_view s, size_t n) {
    size_t start = s.size();
    for (; n > 0 && start > 0; --n)
        start = byte_at(s, start - 1) < 0x80 ? start - 1 : prev_unit(s, start).start;
    return s.substr(start);
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        Decoded d = decode_utf8(s, i);
        // Each invalid step becomes one U+FFFD.
        const char32_t cp = d.valid ? d.cp : replacement_char;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 gives v = 0xF600, so the pair is D800|0x3D = D83D and DC00|0x200 = DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
        }
        i += d.len;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t u = s[i];
        // Only a high surrogate followed directly by a low one forms a pair.
        const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
                          s[i + 1] <= 0xDFFF;
        if (pair) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, u);  // a lone surrogate comes out as U+FFFD
        }
    }
    return out;
}

bool utf16_is_valid(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate at the end or before a non-low unit is lone; the low unit of a
            // valid pair is skipped.
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::string_view trim_char(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

}  // namespace qy::text
