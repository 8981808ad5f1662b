// Program icons for the list: an icon source found on disk for each program, turned into a
// PNG data URL, with every outcome kept for the life of the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

struct IconRequest {
    std::string id;
    std::string name;
    std::optional<std::string> displayIcon;
    std::optional<std::string> installLocation;
    std::optional<std::string> uninstallString;

    bool operator==(const IconRequest&) const = default;
};

// By key (missing optional members are null, other keys ignored) or as an array of exactly
// the five fields.
json::Read<IconRequest> deserialize_icon_request(const json::Value& v);

// A DisplayIcon value read as a file and an icon index ("C:\App\app.exe,-101"); none for a
// blank value or a path of 3 bytes or fewer.
struct IconLocation {
    std::string path;
    std::int32_t index = 0;
    bool operator==(const IconLocation&) const = default;
};
std::optional<IconLocation> parse_display_icon(std::string_view display_icon);

// The score of a Store package's logo file by its name; none when the name is no logo.
std::optional<int> store_logo_score(std::string_view file_name);

// The Store logo among a folder's entries: the best-scoring PNG file, the first listed
// among equals; its name.
std::optional<std::string> pick_store_logo(const std::vector<DirEntry>& entries);

// The icon file or program of an install folder's entries for the program `name`: the
// first .ico file, else the first program whose stem matches the name's letters and
// digits, else the first program that is no uninstaller or updater; its name.
std::optional<std::string> pick_install_folder_icon(const std::vector<DirEntry>& entries, std::string_view name);

// "data:image/png;base64,..." of an icon's pixels; none for a bitmap outside 1..256 pixels
// a side, unreadable pixels or a failed encoding.
std::optional<std::string> icon_data_url(const IconBitmaps& icon);

// The icon at `index` of the file at `path` (or the shell's icon for it) as a data URL.
std::optional<std::string> extract_icon_png(const Ports& ports, const std::string& path, std::int32_t index);

// Program id -> data URL, or an empty entry for a program without an icon. The lock is
// held only for one look-up or one store, never while the disk is read.
class IconCache {
public:
    // Outer none: not cached; inner none: cached as "no icon".
    std::optional<std::optional<std::string>> find(const std::string& id) const;
    void store(const std::string& id, std::optional<std::string> url);

private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::optional<std::string>> entries_;
};

// The process-wide cache, created on first use and never emptied.
IconCache& icon_cache();

// The icon map (id -> data URL) of the requests, in order: cached outcomes at once, the
// others looked up through the DisplayIcon, the install folder and the uninstaller.
json::Value resolve_app_icons(const Ports& ports, IconCache& cache, const std::vector<IconRequest>& requests);

// qy_get_app_icons.
std::span<const CommandEntry> icon_commands();

}  // namespace qy
