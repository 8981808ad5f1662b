// Plain text helpers for Windows paths ("C:\\a\\b"); nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>

namespace qy::winpath {

// `base` and `name` joined by exactly one backslash.
std::string join(std::string_view base, std::string_view name);
// Everything before the last separator ("C:\\a\\b" -> "C:\\a"); empty when there is none.
std::string_view parent(std::string_view path);
// A path that names its drive or server ("C:\\x", "C:/x", "\\\\server\\x"), as opposed to a
// bare name or a relative path, which Windows would look up in other folders.
bool is_full_path(std::string_view path);
// The last component ("C:\\a\\b.txt" -> "b.txt").
std::string_view file_name(std::string_view path);

}  // namespace qy::winpath
