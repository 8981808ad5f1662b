// Registry port. Key paths below a root use backslashes ("Software\\Microsoft"); value
// data travels as the raw bytes the registry stores (strings as UTF-16LE), so that the
// decoding rules live in the logic and are tested there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

enum class RegRoot : std::uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users };

// Which view of the machine-wide keys: the explicit 64-bit or 32-bit one, or the caller's.
enum class RegView : std::uint8_t { Default, View64, View32 };

// SetValue: KEY_SET_VALUE alone, enough to delete a value.
enum class RegAccess : std::uint8_t { Read, Write, All, SetValue };

// REG_* type codes.
namespace reg_type {
inline constexpr std::uint32_t none = 0, sz = 1, expand_sz = 2, binary = 3, dword = 4, dword_big_endian = 5,
                               link = 6, multi_sz = 7, qword = 11;
}

struct RegValue {
    std::uint32_t type = reg_type::none;
    std::string data;  // raw bytes
};

struct RegKeyInfo {
    std::uint32_t subkeys = 0;
    std::uint32_t values = 0;
    std::int64_t last_write_unix_ns = 0;
};

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Direct sub-key names; `visit` returns false to stop.
    virtual Status<OsError> enum_subkeys(const std::function<bool(const std::string& name)>& visit) = 0;
    // Values with their data; `visit` returns false to stop.
    virtual Status<OsError> enum_values(const std::function<bool(const std::string& name, const RegValue& value)>& visit) = 0;
    // One value ("" is the default value); grows its buffer until the data fits.
    virtual Result<RegValue, OsError> query(std::string_view name) = 0;
    virtual Status<OsError> set(std::string_view name, const RegValue& value) = 0;
    virtual Status<OsError> delete_value(std::string_view name) = 0;
    // Deletes `subkey` below this key with everything under it.
    virtual Status<OsError> delete_tree(std::string_view subkey) = 0;
    virtual Result<RegKeyInfo, OsError> info() = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    virtual Result<std::unique_ptr<RegistryKey>, OsError> open(RegRoot root, std::string_view path, RegView view,
                                                               RegAccess access) = 0;
    // Opens the key, creating it and its missing parents.
    virtual Result<std::unique_ptr<RegistryKey>, OsError> create(RegRoot root, std::string_view path, RegView view) = 0;
};

}  // namespace qy
