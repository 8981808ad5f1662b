/*
 * Finds what an installed program may have left behind and returns it ranked with a total size.
 * The candidates are its install folder, name-matching files and folders in roaming, local,
 * user-program and shared data folders, shortcuts, SOFTWARE sub-keys, its uninstall entry and Run
 * values. Matching rests on compact keys built from the program's name and install folder name: a
 * found name whose compact form equals a key is high confidence, and one that merely contains a
 * key of at least five characters is medium. Every step appends through push_leftover, which drops
 * repeats. When no key survives, only the install folder and uninstall entry can be found. High
 * items start selected.
 */
#include "features/uninstaller/leftovers.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/app_args.hpp"
#include "features/uninstaller/executor.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "features/uninstaller/reg_values.hpp"
#include "features/uninstaller/safe_delete.hpp"
#include "features/uninstaller/sizes.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_scan_failed = "残留扫描异常：{}";

// Files counted below one leftover folder, by where it was found.
constexpr std::size_t k_install_folder_cap = 8000;
// Data folders get a lower cap than the install folder, and shortcut sub-folders a far lower one,
// bounding the file count behind each size.
constexpr std::size_t k_data_folder_cap = 4000;
constexpr std::size_t k_shortcut_folder_cap = 200;

// Keys and found names shorter than this, in characters after compaction, are ignored entirely.
constexpr std::size_t k_min_key_chars = 3;
// Keys shorter than this match only a whole name: "abc" inside "abcloud" says nothing.
constexpr std::size_t k_min_contained_key_chars = 5;
// An install folder text shorter than this ("c:\abc") is too loose to find in a command line.
constexpr std::size_t k_min_install_text_bytes = 7;

constexpr std::string_view k_run_subkey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view k_start_menu_tail = "Microsoft\\Windows\\Start Menu\\Programs";

constexpr std::string_view k_reason_install = "残留安装目录";
constexpr std::string_view k_reason_roaming = "AppData Roaming 残留";
constexpr std::string_view k_reason_local = "AppData Local 残留";
constexpr std::string_view k_reason_user_programs = "用户程序目录残留";
constexpr std::string_view k_reason_program_data = "ProgramData 残留";
constexpr std::string_view k_reason_desktop = "桌面快捷方式";
constexpr std::string_view k_reason_start_menu = "开始菜单快捷方式";
constexpr std::string_view k_reason_common_start_menu = "公共开始菜单";
constexpr std::string_view k_reason_uninstall_entry = "注册表卸载项";
constexpr std::string_view k_reason_registry = "注册表配置残留";
constexpr std::string_view k_reason_run = "开机自启动残留";

// Compared in compact form, so "common files" becomes "commonfiles" and "visual c++" becomes
// "visualc". A key or found name equal to any of them is discarded.
constexpr std::array<std::string_view, 58> k_generic_words = {
    "microsoft", "windows",     "google",   "tencent",       "alibaba", "aliyun",   "apple",      "adobe",
    "intel",     "nvidia",      "amd",      "oracle",        "python",  "nodejs",   "node",       "java",
    "jetbrains", "mozilla",     "steam",    "common",        "common files", "packages", "programs", "program files",
    "system",    "system32",    "temp",     "tmp",           "cache",   "logs",     "data",       "config",
    "roaming",   "local",       "desktop",  "start menu",    "startup", "drivers",  "runtime",    "redistributable",
    "visual c++", "update",     "installer", "setup",        "software", "application", "applications", "app",
    "apps",      "tool",        "tools",    "client",        "server",  "helper",   "service",    "default",
    "public",    "users",
};

// Each marker found cuts the name before it. The parenthesised forms come first, so "Foo (x64)"
// loses "(x64)" whole instead of keeping a stray "(".
constexpr std::array<std::string_view, 8> k_arch_markers = {"(64-bit)", "(32-bit)", "(x64)", "(x86)",
                                                            "64-bit",   "32-bit",   "x64",   "x86"};

// Order must follow LeftoverKind, because read_kind casts the matched index and leftover_kind_text
// indexes by enum value.
const std::vector<std::string_view>& kind_texts() {
    static const std::vector<std::string_view> texts{"directory", "file", "registryKey", "registryValue", "shortcut"};
    return texts;
}

const std::vector<std::string_view>& confidence_texts() {
    static const std::vector<std::string_view> texts{"high", "medium"};
    return texts;
}

json::Read<LeftoverKind> read_kind(const json::Value& v) {
    auto r = json::read_variant(v, kind_texts());
    if (!r) return err(std::move(r).error());
    return static_cast<LeftoverKind>(*r);
}

json::Read<LeftoverConfidence> read_confidence(const json::Value& v) {
    auto r = json::read_variant(v, confidence_texts());
    if (!r) return err(std::move(r).error());
    return static_cast<LeftoverConfidence>(*r);
}

// Any leading v or V is dropped, then only digits and dots may remain: "v1.2.3" and "2024"
// qualify, "v" and "1.0beta" do not.
bool is_version_word(std::string_view word) {
    while (!word.empty() && (word.front() == 'v' || word.front() == 'V')) word.remove_prefix(1);
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Splits on Unicode white space only; an invalid byte counts as part of a word.
std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, start = 0;
    bool in_word = false;
    while (pos < s.size()) {
        auto d = text::decode_utf8(s, pos);
        const bool space = d.valid && text::is_whitespace(d.cp);
        if (space && in_word) words.push_back(s.substr(start, pos - start));
        if (!space && !in_word) start = pos;
        in_word = !space;
        pos += d.len;
    }
    if (in_word) words.push_back(s.substr(start));
    return words;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Where the components of a Windows path start, past its drive or share prefix.
std::size_t path_prefix_length(std::string_view p) {
    auto skip_component = [&](std::size_t at) {
        while (at < p.size() && !is_sep(p[at])) ++at;
        return at;
    };
    // Worked cases: \\?\UNC\srv\share\x stops after "share", \\?\C:\x stops after "C:" (at 6),
    // \\srv\share\x after "share" (at 14), C:\x at 2, and a relative path at 0.
    if (p.starts_with("\\\\?\\UNC\\")) return skip_component(skip_component(8) + 1);
    if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return skip_component(4);
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return skip_component(skip_component(2) + 1);
    if (p.size() >= 2 && p[1] == ':') return 2;
    return 0;
}

// The install folder's own name ("C:\Apps\Foo\" -> "Foo"); none for a drive or share root
// or a path that ends in "..".
std::optional<std::string_view> last_path_component(std::string_view path) {
    std::string_view rest = path.substr(std::min(path_prefix_length(path), path.size()));
    std::optional<std::string_view> last;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view piece = rest.substr(pos, end - pos);
        if (!piece.empty() && piece != ".") last = piece;
        pos = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

// The text of a Run value as its command line would be compared.
std::string run_value_text(const RegValue& value) {
    auto number = [&](std::size_t width) -> std::string {
        if (value.data.size() != width) return {};
        std::uint64_t n = 0;
        // Bytes are taken from last to first, so {01 00 00 00} builds 1.
        for (std::size_t i = width; i-- > 0;) n = (n << 8) | static_cast<unsigned char>(value.data[i]);
        return std::to_string(n);
    };
    switch (value.type) {
        case reg_type::sz:
        case reg_type::expand_sz:
        case reg_type::multi_sz:
            return decode_reg_string(value).value_or(std::string());
        case reg_type::dword:
            return number(4);
        case reg_type::qword:
            return number(8);
        default: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.data.size(); ++i) {
                if (i) out += ", ";
                out += std::to_string(static_cast<unsigned char>(value.data[i]));
            }
            return out + "]";
        }
    }
}

// The id is the prefix plus the path, for example "fs:C:\Apps\Foo". Only high-confidence items
// start selected.
LeftoverItem make_item(std::string id_prefix, LeftoverKind kind, std::string path, std::uint64_t size,
                       LeftoverConfidence confidence, std::string_view reason) {
    LeftoverItem item;
    item.id = std::move(id_prefix) + path;
    item.kind = kind;
    item.path = std::move(path);
    item.sizeBytes = size;
    item.confidence = confidence;
    item.reason = std::string(reason);
    item.selected = confidence == LeftoverConfidence::high;
    return item;
}

// One scan's inputs and its growing list.
struct Scan {
    const Ports& ports;
    const ProtectedPaths& guard;
    const std::vector<std::string>& keys;
    LeftoverList list;

    // False when metadata cannot be read, so a vanished path counts as a file.
    bool is_directory(const std::string& path) {
        auto info = ports.fs->metadata(path);
        return info && info->is_directory;
    }
};

// Always high confidence and independent of the match keys, but only for an existing directory
// that the delete guard allows.
void scan_install_folder(Scan& s, const InstalledApp& app) {
    if (!app.installLocation) return;
    const std::string& folder = *app.installLocation;
    if (!s.is_directory(folder) || !is_safe_to_delete(s.guard, folder)) return;
    push_leftover(s.list, make_item("fs:", LeftoverKind::directory, folder,
                                    dir_size(*s.ports.fs, folder, k_install_folder_cap), LeftoverConfidence::high,
                                    k_reason_install));
}

// Entries are gathered first and checked afterwards; a listing error is ignored and whatever was
// gathered is still used. Names that are not valid are skipped, and the delete guard is applied
// before any name matching.
void scan_fs_leftovers(Scan& s, const std::string& folder, std::string_view reason) {
    std::vector<DirEntry> entries;
    (void)s.ports.fs->list_directory(folder, [&](const DirEntry& e) {
        entries.push_back(e);
        return true;
    });
    for (const auto& entry : entries) {
        if (!entry.name_valid) continue;
        std::string path = winpath::join(folder, entry.name);
        if (!is_safe_to_delete(s.guard, path)) continue;
        auto confidence = match_leftover_name(entry.name, s.keys);
        if (!confidence) continue;
        if (s.is_directory(path)) {
            const auto size = dir_size(*s.ports.fs, path, k_data_folder_cap);
            push_leftover(s.list, make_item("fs:", LeftoverKind::directory, std::move(path), size, *confidence, reason));
        } else {
            push_leftover(s.list,
                          make_item("fs:", LeftoverKind::file, std::move(path), entry.info.size, *confidence, reason));
        }
    }
}

// Sub-folders are matched by their whole name; files only when their extension is "lnk" in any
// case, matched on the stem, so "Foo.LNK" is matched as "Foo". Shortcuts are not passed through
// the delete guard here.
void scan_shortcut_leftovers(Scan& s, const std::string& folder, std::string_view reason) {
    std::vector<DirEntry> entries;
    (void)s.ports.fs->list_directory(folder, [&](const DirEntry& e) {
        entries.push_back(e);
        return true;
    });
    for (const auto& entry : entries) {
        if (!entry.name_valid) continue;
        std::string path = winpath::join(folder, entry.name);
        if (s.is_directory(path)) {
            if (auto confidence = match_leftover_name(entry.name, s.keys)) {
                const auto size = dir_size(*s.ports.fs, path, k_shortcut_folder_cap);
                push_leftover(s.list,
                              make_item("lnkdir:", LeftoverKind::directory, std::move(path), size, *confidence, reason));
            }
            continue;
        }
        // A leading dot alone starts no extension (".lnk" is a name, not an extension).
        const std::string_view name = entry.name;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || !text::iequals_ascii(name.substr(dot + 1), "lnk")) continue;
        if (auto confidence = match_leftover_name(name.substr(0, dot), s.keys))
            push_leftover(s.list, make_item("lnk:", LeftoverKind::shortcut, std::move(path), entry.info.size,
                                            *confidence, reason));
    }
}

// Only the direct sub-keys of `base` are matched. The reported path joins root name, base and
// sub-key, so the 32-bit view reads as HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Foo.
void scan_registry_leftovers(Scan& s, RegRoot root, RegView view, std::string_view base, std::string_view root_name) {
    auto key = open_reg_key(s.ports, root, base, view, RegAccess::Read);
    if (!key) return;
    std::vector<std::string> names;
    (void)(*key)->enum_subkeys([&](const std::string& name) {
        names.push_back(name);
        return true;
    });
    for (const auto& name : names) {
        auto confidence = match_leftover_name(name, s.keys);
        if (!confidence) continue;
        std::string path = std::string(root_name) + "\\" + std::string(base) + "\\" + name;
        push_leftover(s.list, make_item("reg:", LeftoverKind::registryKey, std::move(path), 0, *confidence,
                                        k_reason_registry));
    }
}

// A value whose text contains the lower-cased install folder is high confidence whatever its name;
// otherwise the value name is matched against the keys. Only the default view of the Run key is
// read.
void scan_run_leftovers(Scan& s, RegRoot root, std::string_view root_name,
                        const std::optional<std::string>& install_lower) {
    auto key = open_reg_key(s.ports, root, k_run_subkey, RegView::Default, RegAccess::Read);
    if (!key) return;
    const bool use_folder = install_lower && install_lower->size() >= k_min_install_text_bytes;
    const std::string path = std::string(root_name) + "\\" + std::string(k_run_subkey);
    (void)(*key)->enum_values([&](const std::string& name, const RegValue& value) {
        std::optional<LeftoverConfidence> confidence;
        if (use_folder && text::to_lower(run_value_text(value)).find(*install_lower) != std::string::npos)
            confidence = LeftoverConfidence::high;
        else
            confidence = match_leftover_name(name, s.keys);
        if (confidence) {
            // Every item shares the Run key as its path. The "::name" id suffix and valueName keep
            // each value distinct, including for push_leftover's check for repeats.
            LeftoverItem item = make_item("regval:", LeftoverKind::registryValue, path, 0, *confidence, k_reason_run);
            item.id += "::" + name;
            item.valueName = name;
            push_leftover(s.list, std::move(item));
        }
        return true;
    });
}

}  // namespace

std::string_view leftover_kind_text(LeftoverKind kind) { return kind_texts()[static_cast<std::size_t>(kind)]; }

std::string_view leftover_confidence_text(LeftoverConfidence confidence) {
    return confidence_texts()[static_cast<std::size_t>(confidence)];
}

// valueName is null except for Run values.
json::Value serialize_leftover_item(const LeftoverItem& item) {
    json::Value v = json::Value::object();
    v["id"] = item.id;
    v["kind"] = std::string(leftover_kind_text(item.kind));
    v["path"] = item.path;
    v["valueName"] = item.valueName ? json::Value(*item.valueName) : json::Value(nullptr);
    v["sizeBytes"] = item.sizeBytes;
    v["confidence"] = std::string(leftover_confidence_text(item.confidence));
    v["reason"] = item.reason;
    v["selected"] = item.selected;
    return v;
}

// Eight fields, read by key or as an array of all eight in order.
json::Read<LeftoverItem> deserialize_leftover_item(const json::Value& v) {
    LeftoverItem item;
    json::RecordReader r(v, "LeftoverItem", 8);
    r.full_array();
    r.req("id", item.id, json::read_string);
    r.req("kind", item.kind, read_kind);
    r.req("path", item.path, json::read_string);
    r.opt("valueName", item.valueName, json::nullable(json::read_string), std::optional<std::string>());
    r.req("sizeBytes", item.sizeBytes, json::read_u64);
    r.req("confidence", item.confidence, read_confidence);
    r.req("reason", item.reason, json::read_string);
    r.req("selected", item.selected, json::read_bool);
    if (auto f = r.finish(); !f) return err(std::move(f).error());
    return item;
}

json::Value serialize_leftover_scan_result(const LeftoverScanResult& result) {
    json::Value v = json::Value::object();
    v["appId"] = result.appId;
    v["appName"] = result.appName;
    json::Value items = json::Value::array();
    for (const auto& item : result.items) items.push_back(serialize_leftover_item(item));
    v["items"] = std::move(items);
    v["totalSizeBytes"] = result.totalSizeBytes;
    v["scanMs"] = result.scanMs;
    return v;
}

// Example: "Foo Editor 2.1 (64-bit)" loses "(64-bit)", then the trailing version word, giving "Foo
// Editor". At least one word always remains, so "7.0" stays "7.0".
std::string normalize_app_stem(std::string_view name) {
    std::string_view s = text::trim(name);
    for (std::string_view marker : k_arch_markers)
        if (auto at = text::find_ascii_ci(s, marker); at != std::string_view::npos) s = text::trim(s.substr(0, at));
    auto words = split_whitespace(s);
    while (words.size() > 1 && is_version_word(words.back())) words.pop_back();
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return std::string(text::trim(out));
}

// Keeps ASCII letters and digits plus every non-ASCII or invalid sequence, drops ASCII spaces and
// punctuation, then lower-cases: "Foo-Bar 2" becomes "foobar2".
std::string compact_key(std::string_view s) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < s.size()) {
        auto d = text::decode_utf8(s, pos);
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        const bool ascii = d.valid && c < 0x80;
        if (!ascii || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            kept.append(s.substr(pos, d.len));
        pos += d.len;
    }
    return text::to_lower(kept);
}

bool is_generic_compact_key(std::string_view compact) {
    // Built once, on first use, from the compact forms of the generic words.
    static const std::unordered_set<std::string> generic = [] {
        std::unordered_set<std::string> set;
        for (auto word : k_generic_words) set.insert(compact_key(word));
        return set;
    }();
    return generic.contains(std::string(compact));
}

std::vector<std::string> leftover_match_keys(const InstalledApp& app) {
    std::vector<std::string> candidates;
    if (auto stem = normalize_app_stem(app.name); !stem.empty()) candidates.push_back(std::move(stem));
    candidates.emplace_back(text::trim(app.name));
    if (app.installLocation)
        if (auto folder = last_path_component(*app.installLocation); folder && text::is_valid_utf8(*folder))
            candidates.emplace_back(*folder);

    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
        std::string key = compact_key(candidate);
        if (text::char_count(key) < k_min_key_chars || is_generic_compact_key(key)) continue;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
    }
    return keys;
}

// With keys ["fooeditor"]: "FooEditor" is high, "FooEditorData" is medium, and "Foo" is nothing. A
// key such as "abc", under five characters, only ever matches an equal name.
std::optional<LeftoverConfidence> match_leftover_name(std::string_view found, const std::vector<std::string>& keys) {
    const std::string c = compact_key(found);
    if (text::char_count(c) < k_min_key_chars || is_generic_compact_key(c)) return std::nullopt;
    if (std::find(keys.begin(), keys.end(), c) != keys.end()) return LeftoverConfidence::high;
    for (const auto& key : keys)
        if (text::char_count(key) >= k_min_contained_key_chars && c.find(key) != std::string::npos)
            return LeftoverConfidence::medium;
    return std::nullopt;
}

// The key is kind, lower-cased path and lower-cased value name, for example
// "directory:c:\apps\foo::", so paths compare without case. The first item pushed is kept and
// later repeats are dropped.
void push_leftover(LeftoverList& list, LeftoverItem item) {
    std::string key(leftover_kind_text(item.kind));
    key += ':';
    key += text::to_lower(item.path);
    key += "::";
    if (item.valueName) key += text::to_lower(*item.valueName);
    if (!list.seen.insert(std::move(key)).second) return;
    list.items.push_back(std::move(item));
}

// High comes before medium, then larger before smaller; being stable, equal items keep the order
// they were found in.
void sort_leftovers(std::vector<LeftoverItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const LeftoverItem& a, const LeftoverItem& b) {
        if (a.confidence != b.confidence) return a.confidence == LeftoverConfidence::high;
        return a.sizeBytes > b.sizeBytes;
    });
}

LeftoverScanResult scan_leftover_items(const Ports& ports, const InstalledApp& app) {
    const std::int64_t started = ports.clock->now_unix_ns();
    const std::vector<std::string> keys = leftover_match_keys(app);
    const ProtectedPaths guard(*ports.env);
    Scan s{ports, guard, keys, {}};
    const bool have_keys = !keys.empty();

    scan_install_folder(s, app);

    auto roaming = ports.env->known_folder(KnownFolder::RoamingAppData);
    auto local = ports.env->known_folder(KnownFolder::LocalAppData);
    const auto program_data = ports.env->variable("ProgramData");
    if (have_keys) {
        if (roaming) scan_fs_leftovers(s, *roaming, k_reason_roaming);
        if (local) {
            scan_fs_leftovers(s, *local, k_reason_local);
            const std::string programs = winpath::join(*local, "Programs");
            // Scanned only when the Programs folder exists, that is when its metadata can be read.
            if (ports.fs->metadata(programs)) scan_fs_leftovers(s, programs, k_reason_user_programs);
        }
        if (program_data) scan_fs_leftovers(s, *program_data, k_reason_program_data);
        if (auto desktop = ports.env->known_folder(KnownFolder::Desktop))
            scan_shortcut_leftovers(s, *desktop, k_reason_desktop);
        if (roaming) scan_shortcut_leftovers(s, winpath::join(*roaming, k_start_menu_tail), k_reason_start_menu);
        if (program_data)
            scan_shortcut_leftovers(s, winpath::join(*program_data, k_start_menu_tail), k_reason_common_start_menu);
    }

    // Added for desktop programs whose uninstall key still exists, with or without match keys.
    if (app.kind == AppKind::Desktop && uninstall_key_exists(ports, app))
        push_leftover(s.list, make_item("reg:", LeftoverKind::registryKey, app.registryKeyPath, 0,
                                        LeftoverConfidence::high, k_reason_uninstall_entry));

    if (have_keys) {
        scan_registry_leftovers(s, RegRoot::CurrentUser, RegView::Default, "SOFTWARE", "HKEY_CURRENT_USER");
        scan_registry_leftovers(s, RegRoot::LocalMachine, RegView::View64, "SOFTWARE", "HKEY_LOCAL_MACHINE");
        scan_registry_leftovers(s, RegRoot::LocalMachine, RegView::View32, "SOFTWARE\\WOW6432Node",
                                "HKEY_LOCAL_MACHINE");
        std::optional<std::string> install_lower;
        // Lower-cased so it can be found inside the lower-cased Run value text.
        if (app.installLocation) install_lower = text::to_lower(*app.installLocation);
        scan_run_leftovers(s, RegRoot::CurrentUser, "HKEY_CURRENT_USER", install_lower);
        scan_run_leftovers(s, RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", install_lower);
    }

    LeftoverScanResult result;
    result.appId = app.id;
    result.appName = app.name;
    result.items = std::move(s.list.items);
    sort_leftovers(result.items);
    // Saturating sum: once the total would pass UINT64_MAX it stays there instead of wrapping.
    for (const auto& item : result.items)
        result.totalSizeBytes = item.sizeBytes > UINT64_MAX - result.totalSizeBytes ? UINT64_MAX
                                                                                   : result.totalSizeBytes + item.sizeBytes;
    const std::int64_t elapsed = ports.clock->now_unix_ns() - started;
    // A negative span, when the clock steps back, reports 0; nanoseconds are truncated, so
    // 1,999,999 ns gives 1 ms.
    result.scanMs = elapsed > 0 ? static_cast<std::uint64_t>(elapsed / 1'000'000) : 0;
    return result;
}

namespace {

// The "app" argument is read before any work; if it cannot be read, its error text is the
// rejection. The scan runs on a blocking worker with copies of the ports and the program record.
void qy_scan_leftovers(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_scan_failed, [](App& app, Invoke& inv) {
        auto program = take_app_arg(inv.args, inv.cmd, "app");
        if (!program) return inv.responder->reject(json::Value(std::move(program).error()));
        answer(*inv.responder,
               await_blocking(app, k_scan_failed, [ports = app.ports, program = std::move(program).value()]()
                                  -> CommandResult<json::Value> {
                                  return serialize_leftover_scan_result(scan_leftover_items(ports, program));
                              }));
    });
}

constexpr CommandEntry k_leftover_commands[] = {
    {"qy_scan_leftovers", qy_scan_leftovers},
};

}  // namespace

std::span<const CommandEntry> leftover_commands() { return k_leftover_commands; }

}  // namespace qy
