/*
 * Maps full key paths under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE to a root, subkey, view and
 * access, and deletes such a key with all its subkeys. delete_registry_tree parses the path and
 * refuses top-level or malformed subkeys. It then opens the parent key for writing through the
 * registry port and deletes the last path component below it.
 */
#include "features/uninstaller/registry_paths.hpp"

#include "base/unicode.hpp"
#include "kit/command_error.hpp"

namespace qy {
namespace {

constexpr std::string_view k_current_user = "HKEY_CURRENT_USER\\";
constexpr std::string_view k_local_machine = "HKEY_LOCAL_MACHINE\\";
constexpr std::string_view k_wow64_node = "software\\wow6432node\\";

constexpr std::string_view k_unsupported_root = "不支持的注册表根路径";
constexpr std::string_view k_top_level = "禁止删除顶层注册表键";
constexpr std::string_view k_open_failed = "打开注册表失败（可能需要管理员权限）：{}";
constexpr std::string_view k_delete_failed = "删除注册表项失败：{}";

}  // namespace

// True for "", "A\", "\A" or "A\\B", each of which would hand an empty name to open or delete.
bool has_empty_component(std::string_view subkey) {
    return subkey.empty() || subkey.front() == '\\' || subkey.back() == '\\' ||
           subkey.find("\\\\") != std::string_view::npos;
}

std::optional<ParsedRegistryPath> parse_registry_path(std::string_view path) {
    // Root prefixes are matched with exact case and must end in a backslash, so
    // "hkey_current_user\X" or "HKEY_CURRENT_USER" alone is rejected. Current-user keys use the
    // default view.
    if (path.starts_with(k_current_user))
        return ParsedRegistryPath{RegRoot::CurrentUser, std::string(path.substr(k_current_user.size())),
                                  RegView::Default, RegAccess::Write};
    if (path.starts_with(k_local_machine)) {
        std::string subkey(path.substr(k_local_machine.size()));
        // Only this prefix is compared without case. "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Foo"
        // keeps its subkey as written and uses the 32-bit view, and every other machine key uses
        // the 64-bit view.
        const bool wow64 = text::ascii_lower(subkey).starts_with(k_wow64_node);
        return ParsedRegistryPath{RegRoot::LocalMachine, std::move(subkey), wow64 ? RegView::View32 : RegView::View64,
                                  RegAccess::Write};
    }
    return std::nullopt;
}

Result<std::unique_ptr<RegistryKey>, OsError> open_reg_key(const Ports& ports, RegRoot root, std::string_view subkey,
                                                           RegView view, RegAccess access) {
    return ports.registry->open(root, subkey, view, access);
}

Status<std::string> delete_registry_tree(const Ports& ports, std::string_view path) {
    auto parsed = parse_registry_path(path);
    if (!parsed) return err(std::string(k_unsupported_root));
    const std::string_view subkey = parsed->subkey;
    if (subkey.empty()) return err(std::string(k_top_level));
    if (has_empty_component(subkey)) return err(std::string(k_unsupported_root));
    const std::size_t cut = subkey.rfind('\\');
    // A one-part subkey such as "Software" sits directly under the root and is refused.
    if (cut == std::string_view::npos) return err(std::string(k_top_level));

    auto parent = open_reg_key(ports, parsed->root, subkey.substr(0, cut), parsed->view, parsed->access);
    if (!parent) return err(fill(k_open_failed, os_error_text(parent.error())));
    // For ...\Software\Foo, the parent Software is opened and the tree Foo is deleted from it.
    if (auto deleted = (*parent)->delete_tree(subkey.substr(cut + 1)); !deleted)
        return err(fill(k_delete_failed, os_error_text(deleted.error())));
    return ok_unit;
}

}  // namespace qy
