// The one guard against deleting a system or user root folder, whatever form its path is
// written in.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.hpp"

namespace qy {

// The form in which paths are compared: a full path, lower-cased, with backslashes, without
// a trailing separator (a root keeps its own: "c:\"), "." and ".." resolved as text,
// trailing dots and blanks of each component dropped as Windows drops them, and the
// "\\?\", "\\.\", "\??\" and "\\?\UNC\" prefixes taken off; an administrative share
// ("\\host\c$\x") reads as its drive ("c:\x"), other network paths as "\\server\share\x".
// nullopt when the path is not a full path (relative, "C:", "\x", empty) or cannot be read
// as one folder for certain: a wildcard, a colon past the drive, a component of only dots
// and blanks other than "." and "..", a short 8.3 alias ("PROGRA~1"), a device or volume
// path.
std::optional<std::string> canonical_delete_path(std::string_view path);

// The folders that are never deleted: every drive root and network share root; on every
// drive the Windows folder with everything below it, both Program Files folders and their
// Common Files, ProgramData and Users; every folder directly in a Users folder (a user
// profile) and in each profile its AppData roots, Desktop, Documents, Downloads, Music,
// Pictures, Videos and Start Menu folders; and the same folders where this machine's shell
// puts them (the Environment's known folders), with every ancestor of each.
class ProtectedPaths {
public:
    // The fixed forms only.
    ProtectedPaths();
    // The fixed forms and this machine's known folders; a folder the environment cannot
    // name is left out.
    explicit ProtectedPaths(Environment& env);

    // Whether a path in canonical form is one of the protected folders or below the Windows
    // folder.
    bool protects(std::string_view canonical) const;

private:
    void add_folder(const std::string& canonical);

    std::set<std::string> exact_;
    std::vector<std::string> subtrees_;  // with a trailing backslash
};

// False when `path` is not a full path or names a protected folder; true otherwise.
bool is_safe_to_delete(const ProtectedPaths& protected_paths, std::string_view path);
// The same against this machine's folders; callers that test many paths build one
// ProtectedPaths and use the overload above.
bool is_safe_to_delete(const Ports& ports, std::string_view path);

}  // namespace qy
