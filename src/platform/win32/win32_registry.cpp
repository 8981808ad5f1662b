/*
 * Wraps the Win32 Reg* functions behind the Registry and RegistryKey ports. Win32Registry::open
 * and create turn the UTF-8 path into wide text, combine root, view and access into the call's
 * arguments, and hand back a Win32RegistryKey owning the resulting handle. Each key method first
 * rejects names with an inner NUL, then makes one Reg* call and turns any status other than
 * success into an OsError through os_error_from. Enumeration and queries grow their buffers on
 * ERROR_MORE_DATA and retry, so callers see each entry whole.
 */
#include "platform/win32/win32_registry.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// The longest key name (255) and value name (16383) the registry allows, terminator included.
constexpr DWORD k_max_key_name = 256;
constexpr DWORD k_max_value_name = 16384;

// Each enumerator maps to its predefined handle; the fallback after the switch is reached only
// when `root` holds a value outside the four enumerators.
HKEY predefined(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegRoot::Users: return HKEY_USERS;
    }
    return HKEY_CURRENT_USER;
}

// Default adds no flag, so the registry uses the view that matches the process's own bitness.
REGSAM view_flag(RegView view) {
    switch (view) {
        case RegView::View64: return KEY_WOW64_64KEY;
        case RegView::View32: return KEY_WOW64_32KEY;
        case RegView::Default: return 0;
    }
    return 0;
}

// Write includes KEY_READ so a key opened for writing can still be enumerated and queried;
// SetValue grants value writes alone, without KEY_QUERY_VALUE.
REGSAM access_mask(RegAccess access) {
    switch (access) {
        case RegAccess::Read: return KEY_READ;
        case RegAccess::Write: return KEY_READ | KEY_WRITE;
        case RegAccess::All: return KEY_ALL_ACCESS;
        case RegAccess::SetValue: return KEY_SET_VALUE;
    }
    return KEY_READ;
}

// Names and paths reach the registry as NUL-terminated UTF-16, so an inner NUL would cut
// them short and name another key or value.
Result<std::wstring, OsError> wide_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return err(os_error_from(ERROR_INVALID_PARAMETER));
    return to_wide(name);
}

// RegSetValueExW takes the byte count as a DWORD, so a larger size would wrap in the cast
// (0x100000000 bytes would become 0); such sizes are refused instead.
Result<DWORD, OsError> data_size(std::size_t size) {
    if (size > 0xFFFFFFFFu) return err(os_error_from(ERROR_INVALID_PARAMETER));
    return static_cast<DWORD>(size);
}

// Owns one HKEY for its lifetime; every method works on that handle and reports failures as
// OsError.
class Win32RegistryKey : public RegistryKey {
public:
    // `owned` is false for a predefined root handle, which is never closed.
    Win32RegistryKey(HKEY key, bool owned) : key_(key), owned_(owned) {}
    ~Win32RegistryKey() override {
        if (owned_) RegCloseKey(key_);
    }
    // Copying is removed so that two objects never close the same handle.
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    // Walks indices from 0 until ERROR_NO_MORE_ITEMS; a visitor returning false stops the walk
    // early and still counts as success.
    Status<OsError> enum_subkeys(const std::function<bool(const std::string&)>& visit) override {
        std::wstring name(k_max_key_name, L'\0');
        for (DWORD index = 0;; ++index) {
            // RegEnumKeyExW takes the buffer size in characters and overwrites it with the name's
            // length, so it must be reset before every call.
            DWORD length = static_cast<DWORD>(name.size());
            const LSTATUS rc = RegEnumKeyExW(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) return ok_unit;
            if (rc == ERROR_MORE_DATA) {  // longer than the registry's own limit: not seen, but not fatal
                name.resize(name.size() * 2);
                // Together with the loop's ++index this retries the same entry; at index 0 the
                // unsigned value wraps around and comes back to 0, which is well defined.
                --index;
                continue;
            }
            // Entries already passed to the visitor stay visited when a later index fails.
            if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
            if (!visit(from_wide(std::wstring_view(name.data(), length)))) return ok_unit;
        }
    }

    // Uses the same index-and-retry scheme as enum_subkeys. The data buffer starts at 256 bytes
    // and only grows, so it is reused across entries.
    Status<OsError> enum_values(const std::function<bool(const std::string&, const RegValue&)>& visit) override {
        std::wstring name(k_max_value_name, L'\0');
        std::string data(256, '\0');
        for (DWORD index = 0;; ++index) {
            // Both lengths are in/out parameters and must be reset to the buffer sizes on every
            // call.
            DWORD name_length = static_cast<DWORD>(name.size());
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS rc = RegEnumValueW(key_, index, name.data(), &name_length, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
            if (rc == ERROR_NO_MORE_ITEMS) return ok_unit;
            if (rc == ERROR_MORE_DATA) {
                // The data did not fit (the name buffer holds the longest name there can be);
                // `size` says how much is needed, unless the name was the cause.
                data.resize(std::max<std::size_t>(size, data.size() * 2));
                // Makes room for the reported name length plus its terminator when the name buffer
                // was too short.
                if (name.size() < name_length + 1u) name.resize(name_length + 1u);
                --index;
                continue;
            }
            if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
            // `size` now holds the bytes actually written, so substr hands the visitor a copy of
            // exactly those bytes.
            const RegValue value{static_cast<std::uint32_t>(type), data.substr(0, size)};
            if (!visit(from_wide(std::wstring_view(name.data(), name_length)), value)) return ok_unit;
        }
    }

    // Retries until the buffer holds the whole value, then returns the raw bytes and the registry
    // type without conversion.
    Result<RegValue, OsError> query(std::string_view name) override {
        auto wide = wide_name(name);
        if (!wide) return err(std::move(wide).error());
        std::string data(256, '\0');
        for (;;) {
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS rc =
                RegQueryValueExW(key_, wide->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            if (rc == ERROR_MORE_DATA) {
                // `size` is what the value needs now; it may grow again before the next call.
                data.resize(std::max<std::size_t>(size, data.size() * 2));
                continue;
            }
            if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
            // Shrinks to the bytes written so no stale tail from a larger earlier buffer is
            // returned.
            data.resize(size);
            return RegValue{static_cast<std::uint32_t>(type), std::move(data)};
        }
    }

    Status<OsError> set(std::string_view name, const RegValue& value) override {
        auto wide = wide_name(name);
        if (!wide) return err(std::move(wide).error());
        auto size = data_size(value.data.size());
        if (!size) return err(std::move(size).error());
        // The caller's type and bytes go to the registry unchanged.
        const LSTATUS rc = RegSetValueExW(key_, wide->c_str(), 0, value.type,
                                          reinterpret_cast<const BYTE*>(value.data.data()), *size);
        if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
        return ok_unit;
    }

    Status<OsError> delete_value(std::string_view name) override {
        auto wide = wide_name(name);
        if (!wide) return err(std::move(wide).error());
        const LSTATUS rc = RegDeleteValueW(key_, wide->c_str());
        if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
        return ok_unit;
    }

    Status<OsError> delete_tree(std::string_view subkey) override {
        auto wide = wide_name(subkey);
        if (!wide) return err(std::move(wide).error());
        // An empty name empties this key itself, as the port promises.
        const LSTATUS rc = RegDeleteTreeW(key_, subkey.empty() ? nullptr : wide->c_str());
        if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
        return ok_unit;
    }

    // Asks only for the subkey count, value count and last-write time; every other output is
    // skipped with nullptr.
    Result<RegKeyInfo, OsError> info() override {
        DWORD subkeys = 0, values = 0;
        FILETIME written{};
        const LSTATUS rc = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, &written);
        if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
        return RegKeyInfo{subkeys, values, filetime_to_unix_ns(written)};
    }

private:
    // The handle every method operates on.
    HKEY key_;
    // Whether the destructor closes `key_`.
    bool owned_;
};

}  // namespace

// The access mask and the view flag are OR-ed into a single REGSAM.
Result<std::unique_ptr<RegistryKey>, OsError> Win32Registry::open(RegRoot root, std::string_view path, RegView view,
                                                                  RegAccess access) {
    auto wide = wide_name(path);
    if (!wide) return err(std::move(wide).error());
    HKEY key = nullptr;
    const HKEY base = predefined(root);
    const LSTATUS rc = RegOpenKeyExW(base, wide->c_str(), 0, access_mask(access) | view_flag(view), &key);
    if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
    // An empty path may hand back the predefined handle itself.
    return std::unique_ptr<RegistryKey>(std::make_unique<Win32RegistryKey>(key, key != base));
}

// Always requests KEY_ALL_ACCESS and a non-volatile key. An existing key is opened rather than
// failing, and since the disposition is discarded, the caller cannot tell the two cases apart.
Result<std::unique_ptr<RegistryKey>, OsError> Win32Registry::create(RegRoot root, std::string_view path,
                                                                    RegView view) {
    auto wide = wide_name(path);
    if (!wide) return err(std::move(wide).error());
    HKEY key = nullptr;
    const HKEY base = predefined(root);
    const LSTATUS rc = RegCreateKeyExW(base, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS | view_flag(view), nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return err(os_error_from(static_cast<DWORD>(rc)));
    // Ownership is decided by comparing against the predefined handle, the same way as in open.
    return std::unique_ptr<RegistryKey>(std::make_unique<Win32RegistryKey>(key, key != base));
}

}  // namespace qy::win32
