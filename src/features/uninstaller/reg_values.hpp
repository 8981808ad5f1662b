// Reading typed values out of the raw bytes the registry port hands back. A value that
// cannot be read the way the caller asks (missing, wrong type, wrong length) is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace qy {

// REG_SZ, REG_EXPAND_SZ (references left as written) or REG_MULTI_SZ, decoded from
// UTF-16LE: an odd last byte is ignored, lone surrogates become U+FFFD, trailing NULs are
// dropped and, in a REG_MULTI_SZ, every remaining NUL becomes "\n". Not trimmed: callers
// trim (some compare the raw text).
std::optional<std::string> read_reg_string(RegistryKey& key, std::string_view name);

// read_reg_string, trimmed of white space; absent when nothing is left.
std::optional<std::string> read_reg_text(RegistryKey& key, std::string_view name);

// REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN, exactly 4 bytes each.
std::optional<std::uint32_t> read_reg_dword(RegistryKey& key, std::string_view name);

// The decoders on their own, for data already in hand.
std::optional<std::string> decode_reg_string(const RegValue& value);
std::optional<std::uint32_t> decode_reg_dword(const RegValue& value);

}  // namespace qy
