/*
 * Turns registry values fetched through a RegistryKey into strings or 32-bit numbers. The read_
 * functions query a value by name and drop failed queries and unknown type numbers. They then hand
 * the raw bytes to the matching decoder, which answers nullopt for a wrong type or length.
 */
#include "features/uninstaller/reg_values.hpp"

#include "base/unicode.hpp"

namespace qy {
namespace {

// Type numbers past REG_QWORD are not registry types at all.
constexpr std::uint32_t k_first_bad_type = 12;

std::optional<RegValue> query_value(RegistryKey& key, std::string_view name) {
    auto r = key.query(name);
    if (!r.ok() || r->type >= k_first_bad_type) return std::nullopt;
    return std::move(r).value();
}

}  // namespace

std::optional<std::string> decode_reg_string(const RegValue& value) {
    if (value.type != reg_type::sz && value.type != reg_type::expand_sz && value.type != reg_type::multi_sz)
        return std::nullopt;
    std::u16string units;
    units.reserve(value.data.size() / 2);
    // Each pair of bytes is one UTF-16 unit, low byte first, so the bytes 0x41, 0x00 give 'A'.
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        auto lo = static_cast<unsigned char>(value.data[i]);
        auto hi = static_cast<unsigned char>(value.data[i + 1]);
        units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    std::string out = text::utf16_to_utf8(units);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    // Trailing NULs are dropped first, so "a\0b\0\0" becomes "a\nb" with no trailing newline.
    if (value.type == reg_type::multi_sz)
        for (char& c : out)
            if (c == '\0') c = '\n';
    return out;
}

std::optional<std::uint32_t> decode_reg_dword(const RegValue& value) {
    if (value.type != reg_type::dword && value.type != reg_type::dword_big_endian) return std::nullopt;
    if (value.data.size() != 4) return std::nullopt;
    std::uint32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value.data[i]);
    // The bytes 12 34 56 78 read as 0x78563412 for REG_DWORD and as 0x12345678 for the big-endian
    // type.
    if (value.type == reg_type::dword) return b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
    return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

std::optional<std::string> read_reg_string(RegistryKey& key, std::string_view name) {
    auto v = query_value(key, name);
    if (!v) return std::nullopt;
    return decode_reg_string(*v);
}

std::optional<std::string> read_reg_text(RegistryKey& key, std::string_view name) {
    auto s = read_reg_string(key, name);
    if (!s) return std::nullopt;
    std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::uint32_t> read_reg_dword(RegistryKey& key, std::string_view name) {
    auto v = query_value(key, name);
    if (!v) return std::nullopt;
    return decode_reg_dword(*v);
}

}  // namespace qy
