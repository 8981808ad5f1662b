/*
 * Finds an icon for each requested program and returns it as a PNG data URL, keyed by the request
 * id, as the "qy_get_app_icons" command. Each request tries, in order, the registered display
 * icon, then a Store package logo or an icon file in the install folder, then the program named in
 * the uninstall command. Icons read through the icon port are cropped, given alpha from their mask
 * when needed, reordered to RGBA and encoded as PNG. Every outcome, misses included, is kept in
 * one process-wide cache guarded by a mutex, so an id is resolved at most once while the cache
 * lives.
 */
#include "features/uninstaller/icon.hpp"

#include <charconv>

#include "base/base64.hpp"
#include "base/png.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Message template whose "{}" receives the description of the failure.
constexpr std::string_view k_icons_failed = "图标加载异常：{}";
// Prefix placed before the base64 text of a PNG to form the data URL.
constexpr std::string_view k_data_url_prefix = "data:image/png;base64,";

// Entries looked at in a Store logo folder and in an install folder; neither is walked
// below its top level.
constexpr std::size_t k_logo_entries = 120;
constexpr std::size_t k_folder_entries = 40;
// Logo files above 512 KiB, and empty ones, are skipped rather than embedded.
constexpr std::size_t k_max_logo_bytes = 512 * 1024;
// Icons whose width or height is outside 1 to 256 are rejected.
constexpr std::uint32_t k_max_icon_side = 256;

// An optional "+" or "-" and at least one digit, within the 32-bit range; nothing else.
std::optional<std::int32_t> parse_i32(std::string_view s) {
    // from_chars does not accept a leading '+', so it is stripped here; "+-5" is refused rather
    // than read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty() || s == "-") return std::nullopt;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing text or a value out of 32-bit range fails: "12a" and "99999999999" both give
    // nullopt.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Strips any number of quotes from each end independently, so an unbalanced quote is removed as
// well.
std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// A file name's stem and extension: the extension follows the last dot, unless that dot
// starts the name (".png" has none).
struct NameParts {
    // The name's text before the last dot, or the whole name when there is no extension.
    std::string_view stem;
    // The text after the last dot; present but empty for "name.", absent when there is no dot or
    // the only dot is the first character.
    std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    // Only the last dot splits: "app.icon.png" gives stem "app.icon" and extension "png".
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Reparse points are excluded along with folders, so links are not followed.
bool is_plain_file(const DirEntry& e) { return !e.info.is_directory && !e.info.is_reparse_point; }

// False both for a path that is not a folder and for one whose metadata cannot be read.
bool is_directory(FileSystem& fs, const std::string& path) {
    auto info = fs.metadata(path);
    return info && info->is_directory;
}

std::vector<DirEntry> first_entries(FileSystem& fs, const std::string& folder, std::size_t limit) {
    std::vector<DirEntry> entries;
    // A folder that stops listing half-way gives what it listed.
    (void)fs.list_directory(folder, [&](const DirEntry& e) {
        entries.push_back(e);
        // Returning false from the callback stops the listing once `limit` entries have been
        // collected.
        return entries.size() < limit;
    });
    return entries;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
    for (auto p : parts)
        if (s.find(p) != std::string_view::npos) return true;
    return false;
}

std::string data_url(std::string_view png) {
    std::string url(k_data_url_prefix);
    url += base64_encode(png);
    return url;
}

std::optional<std::string> store_logo(const Ports& ports, const std::string& install) {
    // Looks in "Assets", then "Images", then the package folder itself, and takes the first one
    // that exists as a folder.
    std::string folder = winpath::join(install, "Assets");
    if (!is_directory(*ports.fs, folder)) {
        folder = winpath::join(install, "Images");
        if (!is_directory(*ports.fs, folder)) folder = install;
    }
    auto name = pick_store_logo(first_entries(*ports.fs, folder, k_logo_entries));
    if (!name) return std::nullopt;
    auto bytes = ports.fs->read_file(winpath::join(folder, *name));
    if (!bytes || bytes->empty() || bytes->size() > k_max_logo_bytes) return std::nullopt;
    return data_url(*bytes);
}

std::optional<std::string> resolve_one(const Ports& ports, const IconRequest& request) {
    if (request.displayIcon) {
        // A display icon that parses but cannot be extracted falls through to the install folder
        // and the uninstall command.
        if (auto location = parse_display_icon(*request.displayIcon))
            if (auto url = extract_icon_png(ports, location->path, location->index)) return url;
    }
    if (request.installLocation) {
        const std::string& install = *request.installLocation;
        // Only a folder under WindowsApps (matched case-insensitively) is searched for a Store
        // logo. If none is found, that folder is still scanned for an .ico or .exe below.
        if (text::ascii_lower(install).find("\\windowsapps\\") != std::string::npos)
            if (auto url = store_logo(ports, install)) return url;
        if (is_directory(*ports.fs, install)) {
            auto file = pick_install_folder_icon(first_entries(*ports.fs, install, k_folder_entries), request.name);
            if (file)
                if (auto url = extract_icon_png(ports, winpath::join(install, *file), 0)) return url;
        }
    }
    if (request.uninstallString) {
        if (auto program = program_path_from_command(*request.uninstallString))
            if (auto url = extract_icon_png(ports, *program, 0)) return url;
    }
    return std::nullopt;
}

void qy_get_app_icons(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_icons_failed, [](App& app, Invoke& inv) {
        // The whole "requests" array must deserialize; one bad element rejects the call and no
        // icons are returned.
        auto requests = read_arg(inv, "requests", [](const json::Value& v) {
            return json::read_vector<IconRequest>(v, deserialize_icon_request);
        });
        if (!requests) return inv.responder->reject(json::Value(std::move(requests).error()));
        answer(*inv.responder, await_blocking(app, k_icons_failed,
                                              [ports = app.ports, requests = std::move(requests).value()]()
                                                  -> CommandResult<json::Value> {
                                                  return resolve_app_icons(ports, icon_cache(), requests);
                                              }));
    });
}

constexpr CommandEntry k_icon_commands[] = {
    {"qy_get_app_icons", qy_get_app_icons},
};

}  // namespace

json::Read<IconRequest> deserialize_icon_request(const json::Value& v) {
    const auto text = json::nullable(json::read_string);
    IconRequest request;
    // The record reader is built for five fields: id and name are required, while the three texts
    // may be missing or null, both read as nullopt.
    json::RecordReader r(v, "IconRequest", 5);
    r.full_array();
    r.req("id", request.id, json::read_string);
    r.req("name", request.name, json::read_string);
    r.opt("displayIcon", request.displayIcon, text, std::optional<std::string>());
    r.opt("installLocation", request.installLocation, text, std::optional<std::string>());
    r.opt("uninstallString", request.uninstallString, text, std::optional<std::string>());
    if (auto f = r.finish(); !f) return err(std::move(f).error());
    return request;
}

std::optional<IconLocation> parse_display_icon(std::string_view display_icon) {
    const std::string_view s = text::trim(display_icon);
    if (s.empty()) return std::nullopt;
    std::string_view path = s;
    std::string_view index_text;
    // A leading quote ends at the next quote, and anything after it is the index, with leading
    // commas skipped: "\"C:\\A\\a.exe\", 2" gives index 2. Without a closing quote, the rest of
    // the text is the path.
    if (s.front() == '"') {
        const std::string_view rest = s.substr(1);
        if (const auto close = rest.find('"'); close != std::string_view::npos) {
            path = rest.substr(0, close);
            std::string_view tail = text::trim(rest.substr(close + 1));
            while (!tail.empty() && tail.front() == ',') tail.remove_prefix(1);
            index_text = text::trim(tail);
        } else {
            path = rest;
        }
    } else if (const auto comma = s.rfind(','); comma != std::string_view::npos) {
        const std::string_view after = text::trim(s.substr(comma + 1));
        if (parse_i32(after)) {
            path = s.substr(0, comma);
            index_text = after;
        }
    }
    path = trim_quotes(text::trim(path));
    // Paths of three characters or fewer, such as a bare "C:\", are refused.
    if (path.size() <= 3) return std::nullopt;
    // A missing or unreadable index becomes 0, the first icon of the file.
    return IconLocation{std::string(path), parse_i32(index_text).value_or(0)};
}

std::optional<int> store_logo_score(std::string_view file_name) {
    const std::string name = text::ascii_lower(file_name);
    int score = 0;
    // The name's family gives the base score, and the size and contrast hints adjust it.
    // "Square44x44Logo.targetsize-48.png" scores 40+15=55, while "Wide310x150Logo.scale-100.png"
    // scores 20+15-25=10. Names without logo or icon get no score.
    if (contains_any(name, {"square44x44logo", "applist"}))
        score = 40;
    else if (contains_any(name, {"storelogo", "square150x150logo"}))
        score = 30;
    else if (contains_any(name, {"logo", "icon"}))
        score = 20;
    else
        return std::nullopt;
    if (contains_any(name, {"targetsize-48", "targetsize-32", "scale-100"})) score += 15;
    if (contains_any(name, {"contrast", "splash", "wide"})) score -= 25;
    return score;
}

std::optional<std::string> pick_store_logo(const std::vector<DirEntry>& entries) {
    std::optional<std::string> best;
    int best_score = 0;
    for (const auto& e : entries) {
        // A name that is not valid Unicode cannot be opened again through the port.
        if (!e.name_valid || !is_plain_file(e)) continue;
        const auto ext = split_name(e.name).extension;
        if (!ext || !text::iequals_ascii(*ext, "png")) continue;
        const auto score = store_logo_score(e.name);
        // Scores can be negative and the first scored file is always taken. A later file replaces
        // it only with a strictly higher score, so ties keep the earlier entry.
        if (score && (!best || *score > best_score)) {
            best = e.name;
            best_score = *score;
        }
    }
    return best;
}

std::optional<std::string> pick_install_folder_icon(const std::vector<DirEntry>& entries, std::string_view name) {
    std::string key;
    // The key keeps only letters and digits of the program name, lower-cased: "Foo Bar 2" gives
    // "foobar2".
    for (std::size_t pos = 0; pos < name.size();) {
        const auto d = text::decode_utf8(name, pos);
        if (text::is_alphanumeric(d.cp)) key.append(name.substr(pos, d.len));
        pos += d.len;
    }
    key = text::to_lower(key);

    std::optional<std::string> fallback;
    for (const auto& e : entries) {
        if (!is_plain_file(e)) continue;
        const auto parts = split_name(e.name);
        if (!parts.extension) continue;
        const std::string ext = text::ascii_lower(*parts.extension);
        // The first .ico in listing order is returned at once, ahead of any executable, even one
        // listed earlier.
        if (ext == "ico") return e.name;
        if (ext != "exe") continue;
        const std::string stem = e.name_valid ? text::to_lower(parts.stem) : std::string();
        // Executables whose stem contains "unins", "uninstall" or "update" are never used, not
        // even as the fallback.
        if (contains_any(stem, {"unins", "uninstall", "update"})) continue;
        if (!fallback) fallback = e.name;
        // The key and stem match when either contains the other, so "FooBarLauncher.exe" matches
        // "Foo Bar". With no match, the first executable not excluded is used.
        if (!key.empty() && (stem.find(key) != std::string::npos || key.find(stem) != std::string::npos)) return e.name;
    }
    return fallback;
}

std::optional<std::string> icon_data_url(const IconBitmaps& icon) {
    // A monochrome icon has only its mask, the AND half on top of the XOR half.
    const IconBitmap* work = icon.color ? &*icon.color : icon.mask ? &*icon.mask : nullptr;
    if (work == nullptr) return std::nullopt;
    const std::uint32_t width = work->width;
    // A mask-only bitmap stacks its AND and XOR halves, so only its top half is used and its
    // height is halved.
    const std::uint32_t height = icon.color ? work->height : work->height / 2;
    if (width < 1 || width > k_max_icon_side || height < 1 || height > k_max_icon_side) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Each pixel takes four bytes; a buffer too short for the width and height is refused rather
    // than read past its end.
    if (work->pixels.size() < count * 4) return std::nullopt;

    RgbaImage image{width, height, std::vector<std::uint8_t>(work->pixels.begin(), work->pixels.begin() + count * 4)};
    auto& px = image.pixels;
    bool any_alpha = false;
    // Looks for any nonzero alpha byte; if one is found, the bitmap's own alpha is kept as it is.
    for (std::size_t i = 0; i < count && !any_alpha; ++i) any_alpha = px[i * 4 + 3] != 0;
    // Without an alpha channel the mask says what shows: black opaque, white transparent.
    if (!any_alpha && icon.mask) {
        const IconBitmap& mask = *icon.mask;
        const bool readable = mask.width == width && mask.pixels.size() >= count * 4;
        for (std::size_t i = 0; i < count; ++i)
            px[i * 4 + 3] = !readable || mask.pixels[i * 4] < 128 ? 255 : 0;
    }
    // Swaps the first and third byte of every pixel, turning the BGRA order of the bitmap into the
    // RGBA order that the image type names.
    for (std::size_t i = 0; i < count; ++i) std::swap(px[i * 4], px[i * 4 + 2]);
    auto png = encode_png(image);
    if (!png) return std::nullopt;
    return data_url(*png);
}

std::optional<std::string> extract_icon_png(const Ports& ports, const std::string& path, std::int32_t index) {
    // Does not call the icon port for a path whose metadata cannot be read, and returns nothing
    // when no icon port is set.
    if (!ports.fs->metadata(path) || ports.icons == nullptr) return std::nullopt;
    auto icon = ports.icons->file_icon(path, index);
    if (!icon) return std::nullopt;
    return icon_data_url(*icon);
}

// The outer optional tells whether the id was seen before; the inner one is the URL, or nullopt
// for a cached miss.
std::optional<std::optional<std::string>> IconCache::find(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Overwrites any earlier entry for the id.
void IconCache::store(const std::string& id, std::optional<std::string> url) {
    std::lock_guard lock(mu_);
    entries_[id] = std::move(url);
}

IconCache& icon_cache() {
    // A function-local static, so the cache is built once and shared by every call for the life of
    // the process.
    static IconCache cache;
    return cache;
}

json::Value resolve_app_icons(const Ports& ports, IconCache& cache, const std::vector<IconRequest>& requests) {
    json::Value icons = json::Value::object();
    for (const auto& request : requests) {
        // A cached miss adds nothing to the answer and is not looked up again. A repeated id
        // within one call is served from the cache.
        if (auto cached = cache.find(request.id)) {
            if (*cached) icons[request.id] = **cached;
            continue;
        }
        auto url = resolve_one(ports, request);
        // The miss is cached too, so a program without an icon is not searched again for that id.
        cache.store(request.id, url);
        if (url) icons[request.id] = std::move(*url);
    }
    return icons;
}

// Registers the single icon handler under its command name.
std::span<const CommandEntry> icon_commands() { return k_icon_commands; }

}  // namespace qy
