/*
 * Finds the Wine prefix and maps a Linux path to a drive-letter path. It resolves the file's
 * folder, then matches it against each resolved drive link under the prefix's dosdevices folder,
 * preferring the deepest matching root.
 */
#include "wine_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qyhost {

namespace fs = std::filesystem;

std::string wine_prefix() {
    // An empty WINEPREFIX counts as unset; with no HOME the result is "/.wine".
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.wine";
}

std::optional<std::string> windows_path_for(const std::string& prefix, const std::string& unix_path) {
    std::error_code ec;
    fs::path file(unix_path);
    if (!file.is_absolute() || !file.has_filename()) return std::nullopt;
    // Only the parent folder is resolved, so the file may be missing while symlinks and ".." in
    // the folder still collapse.
    auto folder = fs::canonical(file.parent_path(), ec);
    if (ec) return std::nullopt;
    auto target = folder / file.filename();

    std::optional<std::string> best;
    std::size_t best_depth = 0;
    // A folder that cannot be listed sets ec and runs no iterations, so the result is nullopt.
    for (const auto& entry : fs::directory_iterator(fs::path(prefix) / "dosdevices", ec)) {
        auto name = entry.path().filename().string();
        if (name.size() != 2 || name[1] != ':') continue;
        char letter = name[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') continue;
        std::error_code link_ec;
        auto root = fs::canonical(entry.path(), link_ec);
        if (link_ec) continue;
        auto rel = target.lexically_relative(root);
        // A target outside this root gives a relative path starting with "..", so the drive is
        // skipped.
        if (rel.empty() || *rel.begin() == "..") continue;
        auto depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
        // On equal depth the drive met first in the listing is kept.
        if (best && depth <= best_depth) continue;
        std::string text(1, letter);
        text += ":";
        for (const auto& part : rel) {
            // A target that is the drive root itself gives rel ".", which yields a bare "D:".
            if (part == ".") continue;
            text += "\\" + part.string();
        }
        best = text;
        best_depth = depth;
    }
    return best;
}

}  // namespace qyhost
