// Full registry key paths ("HKEY_CURRENT_USER\\Software\\Vendor"), the opening of keys and
// the deletion of a key with everything below it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/ports.hpp"

namespace qy {

// A full key path read into its root, its sub-key (as written, case kept) and how keys of it
// are opened: for writing, HKEY_CURRENT_USER without a view flag, HKEY_LOCAL_MACHINE in the
// 32-bit view below "software\wow6432node\" and in the 64-bit view otherwise.
struct ParsedRegistryPath {
    RegRoot root = RegRoot::CurrentUser;
    std::string subkey;
    RegView view = RegView::Default;
    RegAccess access = RegAccess::Write;

    bool operator==(const ParsedRegistryPath&) const = default;
};

// Only "HKEY_CURRENT_USER\" and "HKEY_LOCAL_MACHINE\" are accepted, byte for byte; any other
// root, short form or letter case gives nullopt.
std::optional<ParsedRegistryPath> parse_registry_path(std::string_view path);

// Opens `subkey` below `root` in `view` with `access`; the key closes with its object.
Result<std::unique_ptr<RegistryKey>, OsError> open_reg_key(const Ports& ports, RegRoot root, std::string_view subkey,
                                                           RegView view, RegAccess access);

// Deletes the key at the full path `path` with all its sub-keys and values. Fails with a
// message (the caller picks the error kind): "不支持的注册表根路径" for a root that is not
// accepted or a path with an empty component (a leading, trailing or doubled backslash, which
// would name the parent and empty it), "禁止删除顶层注册表键" for a key directly below a root,
// "打开注册表失败（可能需要管理员权限）：{}" when the parent cannot be opened and
// "删除注册表项失败：{}" when the deletion fails (a missing key included). Every refusal
// happens before any key is opened.
Status<std::string> delete_registry_tree(const Ports& ports, std::string_view path);

// An empty key path, or one with a leading, trailing or doubled backslash. Given to the
// registry, an empty component names the parent itself, so a change meant for the key would
// reach its parent: such paths are refused before anything is opened.
bool has_empty_component(std::string_view subkey);

}  // namespace qy
