/*
 * String-only splitting and joining of Windows paths, treating backslash and forward slash alike
 * as separators.
 */
#include "base/win_path.hpp"

namespace qy::winpath {
namespace {
bool is_sep(char c) { return c == '\\' || c == '/'; }
std::size_t last_sep(std::string_view p) { return p.find_last_of("\\/"); }
}  // namespace

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    while (!name.empty() && is_sep(name.front())) name.remove_prefix(1);
    if (!out.empty() && !is_sep(out.back())) out += '\\';
    out += name;
    return out;
}

std::string_view parent(std::string_view path) {
    auto at = last_sep(path);
    if (at == std::string_view::npos) return {};
    // Keep the separator of a drive root ("C:\\x" -> "C:\\").
    if (at == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, at);
}

bool is_full_path(std::string_view p) {
    // Needs an ASCII letter, a colon and a separator, so "C:x" is not full; a leading double
    // backslash also counts as full.
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                       p[1] == ':' && is_sep(p[2]);
    return drive || p.starts_with("\\\\");
}

std::string_view file_name(std::string_view path) {
    auto at = last_sep(path);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace qy::winpath
