#include "features/uninstaller/safe_delete.hpp"

#include <array>

#include "base/unicode.hpp"

namespace qy {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find('\\', start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// "PROGRA~1", "AB~12.TXT", and Wine's "PROG~FBU": a generated short name, which may stand for
// any long name and so for a protected folder.
bool is_short_alias(std::string_view c) {
    const std::size_t tilde = c.find('~');
    if (tilde == std::string_view::npos || tilde == 0 || tilde > 6) return false;
    std::size_t i = tilde + 1;
    while (i < c.size() && (is_digit(c[i]) || is_ascii_letter(c[i]))) ++i;
    if (i == tilde + 1 || i > 8) return false;
    if (i == c.size()) return true;
    if (c[i] != '.') return false;
    const std::string_view ext = c.substr(i + 1);
    return ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

bool has_reserved_char(std::string_view c) {
    for (unsigned char ch : c)
        if (ch < 0x20 || std::string_view("*?<>|\":").find(static_cast<char>(ch)) != std::string_view::npos) return true;
    return false;
}

// Resolves the components below a root into `out`; false when one cannot be read for
// certain.
bool resolve_components(std::string_view rest, std::vector<std::string>& out) {
    if (rest.empty()) return true;
    for (std::string_view c : split(rest)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!out.empty()) out.pop_back();  // ".." at the root stays at the root
            continue;
        }
        // Windows drops trailing dots and blanks, so "Windows." is "Windows".
        while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
        if (c.empty()) return false;  // "...", ". .": read differently by different layers
        if (has_reserved_char(c) || is_short_alias(c)) return false;
        out.push_back(text::to_lower(c));
    }
    return true;
}

std::string join_components(std::string root, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || root.back() != '\\') root += '\\';
        root += parts[i];
    }
    return root;
}

bool is_drive_prefix(std::string_view v) {
    return v.size() >= 2 && is_ascii_letter(v[0]) && v[1] == ':' && (v.size() == 2 || v[2] == '\\');
}

std::optional<std::string> canonical_drive_path(char drive, std::string_view rest) {
    std::vector<std::string> parts;
    if (!resolve_components(rest, parts)) return std::nullopt;
    return join_components(std::string{lower_ascii(drive), ':', '\\'}, parts);
}

// `v` is what follows the two leading backslashes: "server\share\rest".
std::optional<std::string> canonical_unc_path(std::string_view v) {
    const std::size_t server_end = v.find('\\');
    if (server_end == std::string_view::npos) return std::nullopt;  // a server alone
    const std::string_view server = v.substr(0, server_end);
    std::string_view after = v.substr(server_end + 1);
    const std::size_t share_end = after.find('\\');
    const std::string_view share = after.substr(0, share_end);
    const std::string_view rest = share_end == std::string_view::npos ? std::string_view() : after.substr(share_end + 1);
    if (server.empty() || share.empty() || has_reserved_char(server) || server == "." || server == "..")
        return std::nullopt;
    // "\\host\c$" is drive c: of that host, and the host may be this machine.
    if (share.size() == 2 && is_ascii_letter(share[0]) && share[1] == '$') return canonical_drive_path(share[0], rest);
    // Other administrative shares ("admin$" is the Windows folder) and this machine's own
    // shares lead back to local folders under names the guard cannot recognise.
    if (share.back() == '$') return std::nullopt;
    const std::string host = text::ascii_lower(server);
    if (host == "localhost" || host.starts_with("127.") || host == "[::1]" || host == "::1" || host == "0:0:0:0:0:0:0:1")
        return std::nullopt;
    if (has_reserved_char(share) || share == "." || share == "..") return std::nullopt;
    std::vector<std::string> parts;
    if (!resolve_components(rest, parts)) return std::nullopt;
    return join_components("\\\\" + text::to_lower(server) + "\\" + text::to_lower(share), parts);
}

bool is_root(std::string_view c) {
    if (c.size() == 3 && c[1] == ':') return true;
    // "\\server\share": no separator after the share's name.
    return c.starts_with("\\\\") && c.find('\\', c.find('\\', 2) + 1) == std::string_view::npos;
}

// Folders protected on every drive, relative to its root, each with its ancestors.
constexpr std::array<std::string_view, 11> k_drive_folders = {
    "windows",
    "program files",
    "program files (x86)",
    "program files\\common files",
    "program files (x86)\\common files",
    "programdata",
    "programdata\\microsoft",
    "programdata\\microsoft\\windows",
    "programdata\\microsoft\\windows\\start menu",
    "programdata\\microsoft\\windows\\start menu\\programs",
    "users",
};

// Folders protected in every user profile, relative to the profile, each with its ancestors.
constexpr std::array<std::string_view, 15> k_profile_folders = {
    "appdata",
    "appdata\\roaming",
    "appdata\\local",
    "appdata\\locallow",
    "appdata\\local\\programs",
    "appdata\\roaming\\microsoft",
    "appdata\\roaming\\microsoft\\windows",
    "appdata\\roaming\\microsoft\\windows\\start menu",
    "appdata\\roaming\\microsoft\\windows\\start menu\\programs",
    "desktop",
    "documents",
    "downloads",
    "music",
    "pictures",
    "videos",
};

bool contains(const auto& list, std::string_view s) {
    for (std::string_view item : list)
        if (item == s) return true;
    return false;
}

constexpr std::array<KnownFolder, 21> k_known_folders = {
    KnownFolder::RoamingAppData,     KnownFolder::LocalAppData,          KnownFolder::Profile,
    KnownFolder::Desktop,            KnownFolder::Documents,             KnownFolder::Downloads,
    KnownFolder::Music,              KnownFolder::Pictures,              KnownFolder::Videos,
    KnownFolder::Programs,           KnownFolder::CommonPrograms,        KnownFolder::StartMenu,
    KnownFolder::CommonStartMenu,    KnownFolder::ProgramData,           KnownFolder::ProgramFiles,
    KnownFolder::ProgramFilesX86,    KnownFolder::ProgramFilesCommon,    KnownFolder::ProgramFilesCommonX86,
    KnownFolder::Windows,            KnownFolder::System,                KnownFolder::UserProgramFiles,
};

}  // namespace

std::optional<std::string> canonical_delete_path(std::string_view path) {
    // Lossy, as the path would reach the system: bad bytes become U+FFFD.
    std::string s = text::utf16_to_utf8(text::utf8_to_utf16(path));
    if (s.find('\0') != std::string::npos) return std::nullopt;
    for (char& c : s)
        if (c == '/') c = '\\';
    std::string_view v = s;
    if (v.starts_with("\\\\?\\") || v.starts_with("\\\\.\\") || v.starts_with("\\??\\")) {
        v.remove_prefix(4);
        if (text::starts_with_ascii_ci(v, "unc\\")) return canonical_unc_path(v.substr(4));
        if (!is_drive_prefix(v)) return std::nullopt;  // volume and device names
        return canonical_drive_path(v[0], v.substr(std::min<std::size_t>(3, v.size())));
    }
    if (v.starts_with("\\\\")) return canonical_unc_path(v.substr(2));
    if (v.size() >= 3 && is_drive_prefix(v)) return canonical_drive_path(v[0], v.substr(3));
    return std::nullopt;  // relative: "x", "C:x", "\x"
}

ProtectedPaths::ProtectedPaths() = default;

ProtectedPaths::ProtectedPaths(Environment& env) {
    for (KnownFolder folder : k_known_folders) {
        auto path = env.known_folder(folder);
        if (!path) continue;
        auto canonical = canonical_delete_path(*path);
        if (!canonical) continue;
        add_folder(*canonical);
        if (folder == KnownFolder::Windows || folder == KnownFolder::System) subtrees_.push_back(*canonical + "\\");
        // A profile outside a Users folder keeps the same folders inside it.
        if (folder == KnownFolder::Profile)
            for (std::string_view relative : k_profile_folders) add_folder(*canonical + "\\" + std::string(relative));
    }
}

void ProtectedPaths::add_folder(const std::string& canonical) {
    std::string_view c = canonical;
    while (!is_root(c)) {
        exact_.emplace(c);
        const std::size_t cut = c.rfind('\\');
        if (cut == std::string_view::npos) break;
        c = c.substr(0, cut);
        if (c.size() == 2 && c[1] == ':') break;  // the drive root, refused anyway
    }
}

bool ProtectedPaths::protects(std::string_view c) const {
    if (is_root(c) || exact_.count(std::string(c)) != 0) return true;
    for (const auto& tree : subtrees_)
        if (c.starts_with(tree)) return true;
    if (c.size() < 3 || c[1] != ':') return false;
    const std::string_view relative = c.substr(3);
    if (contains(k_drive_folders, relative) || relative.starts_with("windows\\")) return true;
    if (relative.starts_with("users\\")) {
        const std::string_view below = relative.substr(6);
        const std::size_t cut = below.find('\\');
        if (cut == std::string_view::npos) return true;  // a user profile
        if (contains(k_profile_folders, below.substr(cut + 1))) return true;
    }
    return false;
}

bool is_safe_to_delete(const ProtectedPaths& protected_paths, std::string_view path) {
    auto canonical = canonical_delete_path(path);
    return canonical && !protected_paths.protects(*canonical);
}

bool is_safe_to_delete(const Ports& ports, std::string_view path) {
    return is_safe_to_delete(ProtectedPaths(*ports.env), path);
}

}  // namespace qy
