/*
 * Gathers when and how often each installed program was last started. build_usage_index reads
 * UserAssist and FeatureUsage values from the current user's registry, BAM values from the machine
 * registry and file times in the Prefetch folder, and files each finding into one UsageIndex of
 * path, volume-path, package, executable-name and shortcut-name entries. apply_usage then matches
 * one InstalledApp against that index by package name, install folder, executable names and
 * display name, and merges every hit into one UsageEvidence. Only when no hit carries a time does
 * it probe the app's data folders. collect_usage_evidence builds the index once and applies it to
 * every record.
 */
#include "features/uninstaller/usage.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "base/unicode.hpp"
#include "base/win_path.hpp"

namespace qy {
namespace {

// Source labels stored in UsageEvidence::source; FeatureUsage evidence is also labelled with
// k_user_assist.
constexpr std::string_view k_user_assist = "userAssist";
constexpr std::string_view k_bam = "bam";
constexpr std::string_view k_prefetch = "prefetch";
constexpr std::string_view k_app_data = "appData";

// 2005-01-01 00:00:00 UTC: older times are clock errors or zeroed data, not use.
constexpr std::int64_t k_earliest_plausible = 1'104'537'600;
// Registry and Prefetch times are accepted up to a week past the current time; app-data folders
// allow only k_day.
constexpr std::int64_t k_week = 604'800;
constexpr std::int64_t k_day = 86'400;
// App-data folders are written by the installer itself; activity within three days of
// the install says nothing about use.
constexpr std::int64_t k_install_grace = 259'200;
// At most this many entries of a data folder are examined, besides the folder's own modification
// time.
constexpr std::size_t k_app_data_entries = 16;

// Both UserAssist Count subkeys are read; their value names are rotated with rot13 before use, and
// each value must be at least 68 bytes.
constexpr std::string_view k_user_assist_keys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist\\{CEBFF5CD-ACE2-4F4F-9178-9926F41749EA}\\Count",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist\\{F4E57C4B-2036-45F0-A9AB-443BCFE33D9F}\\Count",
};
// FeatureUsage value names are used as they are, not rotated, and their data starts with a 32-bit
// count.
constexpr std::string_view k_feature_usage_keys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FeatureUsage\\AppSwitched",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FeatureUsage\\AppLaunch",
};
// Two BAM layouts are tried; each holds one subkey per account, whose values are device paths or
// other names with a FILETIME in the first eight bytes.
constexpr std::string_view k_bam_keys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings",
    "SYSTEM\\CurrentControlSet\\Services\\bam\\UserSettings",
};
constexpr std::string_view k_prefetch_dir = "C:\\Windows\\Prefetch";

// Compared by exact equality against lower-case names, so every entry must stay lower case.
constexpr std::string_view k_helper_exe_names[] = {
    "unins000", "unins001", "unins002", "uninstall", "uninst", "setup", "install", "installer", "update",
    "updater", "launcher", "helper", "crashpad", "crashpad_handler", "crashreporter", "msiexec", "cmd",
    "powershell", "pwsh", "explorer", "rundll32", "regsvr32", "dotnet", "java", "javaw", "python", "pythonw",
    "node", "electron", "nw", "app", "main", "client", "service", "daemon", "agent", "bootstrap", "elevate",
    "start", "run", "bin",
};

// Rounds toward negative infinity, unlike plain division: floor_div(-7, 2) is -3 - 1 = -4, because
// the remainder -1 is non-zero and the signs differ. Negative nanosecond times therefore map to
// the earlier second.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Whole seconds of the clock, rounded down.
std::int64_t now_unix(Clock& clock) { return floor_div(clock.now_unix_ns(), 1'000'000'000); }

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    // Clamps instead of wrapping: with a = 0xFFFFFFF0 and b = 0x20, b exceeds max - a = 0xF, so
    // the result is 0xFFFFFFFF.
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Little-endian read of four bytes starting at `at`; nothing here checks bounds, so each caller
// tests the data size first.
std::uint32_t le32(const std::string& d, std::size_t at) {
    std::uint32_t v = 0;
    // Walks from the highest byte down, so the byte at `at` ends up in the lowest position.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

std::uint64_t le64(const std::string& d, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A later time wins; an equal one keeps the source that came first.
void add_time(UsageEvidence& e, std::int64_t t, std::string_view source) {
    if (!e.last_used || *e.last_used < t) {
        e.last_used = t;
        e.source = std::string(source);
    }
}

// The file name without its last extension, as a path's stem ("a\foo.exe" -> "foo",
// ".hidden" stays whole).
std::string_view file_stem(std::string_view path) {
    std::string_view name = winpath::file_name(path);
    // ".." is kept whole; otherwise its last dot would cut it to ".".
    if (name == "..") return name;
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The last component of a folder path, trailing separators ignored.
std::string_view last_component(std::string_view path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    return winpath::file_name(path);
}

// Evidence fed into a name map by a UserAssist or FeatureUsage entry.
void feed_name(UsageEvidence& entry, const UsageEvidence& e) {
    // Counts always add. A time goes through add_time, so only a later time replaces both time and
    // source. A count without a time sets the source only when none is set yet.
    entry.launch_count = saturating_add(entry.launch_count, e.launch_count);
    if (e.last_used)
        add_time(entry, *e.last_used, k_user_assist);
    else if (e.launch_count != 0 && !entry.source)
        entry.source = std::string(k_user_assist);
}

// What UserAssist and FeatureUsage do with one decoded name (`shortcuts` only for UserAssist).
void add_shell_entry(UsageIndex& index, std::string key, const UsageEvidence& e, bool shortcuts) {
    // A key with '!' and no backslash is treated as a package id and goes only to package_entries.
    // A key with a backslash is indexed both by its file name below and in full in path_entries.
    const bool has_backslash = contains(key, "\\");
    if (contains(key, "!") && !has_backslash) {
        index.package_entries.emplace_back(std::move(key), e);
        return;
    }
    // Shortcut names are taken only from UserAssist. A FeatureUsage .lnk key feeds no name map,
    // but it still lands in path_entries if it has a backslash.
    if (shortcuts && key.ends_with(".lnk")) {
        const std::string name(text::trim(file_stem(key)));
        // Names of at most two characters never enter the name maps.
        if (name.size() > 2) feed_name(index.shortcut_names[name], e);
    } else if (key.ends_with(".exe")) {
        const std::string name(file_stem(key));
        if (name.size() > 2 && !helper_exe_names(name)) feed_name(index.exe_names[name], e);
    }
    if (has_backslash) index.path_entries.emplace_back(std::move(key), e);
}

void read_user_assist(const Ports& ports, UsageIndex& index) {
    for (std::string_view path : k_user_assist_keys) {
        // A key that cannot be opened adds nothing.
        auto key = ports.registry->open(RegRoot::CurrentUser, path, RegView::Default, RegAccess::Read);
        if (!key) continue;
        (void)(*key)->enum_values([&](const std::string& name, const RegValue& value) {
            // 68 bytes covers both fields read here: the count at offset 4 and the 8-byte time at
            // offset 60, since 60 + 8 = 68.
            if (value.data.size() < 68) return true;
            const std::uint32_t count = le32(value.data, 4);
            // A time outside the plausible window comes back empty, so the value then counts only
            // through its count.
            const auto time = filetime_to_unix(le64(value.data, 60), now_unix(*ports.clock));
            if (count == 0 && !time) return true;
            // The name is rotated back, a leading known-folder GUID is replaced, and the result is
            // normalized to lower case; that is why the ueme_ test uses lower case.
            std::string decoded = normalize_path_key(map_known_folder_path(rot13(name), *ports.env));
            if (decoded.empty() || decoded.starts_with("ueme_")) return true;
            add_shell_entry(index, std::move(decoded), UsageEvidence{time, std::string(k_user_assist), count}, true);
            return true;
        });
    }
}

void read_feature_usage(const Ports& ports, UsageIndex& index) {
    for (std::string_view path : k_feature_usage_keys) {
        auto key = ports.registry->open(RegRoot::CurrentUser, path, RegView::Default, RegAccess::Read);
        if (!key) continue;
        (void)(*key)->enum_values([&](const std::string& name, const RegValue& value) {
            if (value.data.size() < 4) return true;
            const std::uint32_t count = le32(value.data, 0);
            // FeatureUsage gives no time here, so a zero count carries nothing and is dropped.
            if (count == 0) return true;
            add_shell_entry(index, normalize_path_key(map_known_folder_path(name, *ports.env)),
                            UsageEvidence{std::nullopt, std::string(k_user_assist), count}, false);
            return true;
        });
    }
}

void read_bam(const Ports& ports, UsageIndex& index) {
    for (std::string_view path : k_bam_keys) {
        auto key = ports.registry->open(RegRoot::LocalMachine, path, RegView::Default, RegAccess::Read);
        if (!key) continue;
        // Account names are collected first, and each is opened afterwards by its full path
        // outside the subkey callback.
        std::vector<std::string> accounts;
        (void)(*key)->enum_subkeys([&](const std::string& name) {
            accounts.push_back(name);
            return true;
        });
        for (const auto& account : accounts) {
            auto user = ports.registry->open(RegRoot::LocalMachine, std::string(path) + "\\" + account, RegView::Default,
                                             RegAccess::Read);
            if (!user) continue;
            (void)(*user)->enum_values([&](const std::string& raw_name, const RegValue& value) {
                // Values shorter than eight bytes and values with implausible times are skipped.
                if (value.data.size() < 8) return true;
                const auto time = filetime_to_unix(le64(value.data, 0), now_unix(*ports.clock));
                if (!time) return true;
                const UsageEvidence e{time, std::string(k_bam), 1};
                std::string name = normalize_path_key(raw_name);
                // \device\harddiskvolume3\program files\foo\foo.exe -> program files\foo\foo.exe
                const auto volume_end = name.starts_with("\\device\\") ? name.find('\\', 8) : std::string::npos;
                // Something must follow the volume; the rest is the drive-less path stored in
                // volume_path_entries.
                if (volume_end != std::string::npos && volume_end + 1 < name.size()) {
                    std::string volume_path = name.substr(volume_end + 1);
                    const std::string exe(file_stem(volume_path));
                    // Each BAM value counts one launch for its executable name, together with the
                    // BAM time.
                    if (exe.size() > 2 && !helper_exe_names(exe)) {
                        auto& entry = index.exe_names[exe];
                        entry.launch_count = saturating_add(entry.launch_count, 1);
                        add_time(entry, *time, k_bam);
                    }
                    index.volume_path_entries.emplace_back(std::move(volume_path), e);
                } else if (!name.empty() && name != "sequencenumber" && name != "version") {
                    index.package_entries.emplace_back(std::move(name), e);
                }
                return true;
            });
        }
    }
}

void read_prefetch(const Ports& ports, UsageIndex& index) {
    (void)ports.fs->list_directory(std::string(k_prefetch_dir), [&](const DirEntry& entry) {
        // Entries whose names could not be decoded are skipped.
        if (!entry.name_valid) return true;
        auto exe = prefetch_exe_name(entry.name);
        if (!exe) return true;
        // The Prefetch file's modification time is used as the last run, and each file adds one
        // launch to its executable name.
        const std::int64_t t = floor_div(entry.info.modified_unix_ns, 1'000'000'000);
        // Same window as filetime_to_unix: from 2005 to a week past now.
        if (t < k_earliest_plausible || t > now_unix(*ports.clock) + k_week) return true;
        auto& e = index.exe_names[*exe];
        e.launch_count = saturating_add(e.launch_count, 1);
        add_time(e, t, k_prefetch);
        return true;
    });
}

// Merges one index entry into what a program has gathered.
void merge(UsageEvidence& into, const UsageEvidence& e) {
    // Unlike feed_name, the source comes from the merged entry itself; on an equal time, the
    // source merged earlier stays.
    into.launch_count = saturating_add(into.launch_count, e.launch_count);
    if (e.last_used) {
        if (!into.last_used || *into.last_used < *e.last_used) {
            into.last_used = e.last_used;
            into.source = e.source;
        }
    } else if (!into.source && e.launch_count != 0) {
        into.source = e.source;
    }
}

// Keeps the later of a and the given nanosecond time in seconds, and ignores times before 2005. No
// upper bound is applied here; probe_app_data_folder applies it.
std::optional<std::int64_t> latest_plausible(std::optional<std::int64_t> a, std::int64_t unix_ns) {
    const std::int64_t t = floor_div(unix_ns, 1'000'000'000);
    if (t < k_earliest_plausible) return a;
    return a && *a >= t ? a : std::optional<std::int64_t>(t);
}

// The latest write in a data folder (itself and its first entries) when it lies after the
// install grace and not in the future; `found` keeps the latest over several folders.
void probe_app_data_folder(FileSystem& fs, const std::string& folder, std::int64_t upper,
                           std::optional<std::int64_t> install, std::optional<std::int64_t>& found) {
    // Paths that are not folders, or whose metadata cannot be read, add nothing.
    auto info = fs.metadata(folder);
    if (!info || !info->is_directory) return;
    std::optional<std::int64_t> latest = latest_plausible(std::nullopt, info->modified_unix_ns);
    std::size_t seen = 0;
    (void)fs.list_directory(folder, [&](const DirEntry& e) {
        latest = latest_plausible(latest, e.info.modified_unix_ns);
        // Returning false after the sixteenth entry stops the listing, so at most
        // k_app_data_entries entries count, taken in listing order.
        return ++seen < k_app_data_entries;
    });
    // A latest write past upper discards the whole folder, not just that entry.
    if (!latest || *latest > upper) return;
    // Writes within three days after the install date are ignored.
    if (install && *latest <= *install + k_install_grace) return;
    if (!found || *found < *latest) found = latest;
}

std::optional<std::int64_t> app_data_time(const InstalledApp& app, const Ports& ports) {
    // Data folder times may lie up to a day ahead of now.
    const std::int64_t upper = now_unix(*ports.clock) + k_day;
    const auto install = install_date_timestamp(app.installDate, *ports.clock);
    std::optional<std::int64_t> found;
    if (app.kind == AppKind::Store) {
        auto local = ports.env->variable("LOCALAPPDATA");
        if (!local || !app.packageFullName) return found;
        const std::string_view full = *app.packageFullName;
        const auto first = full.find('_');
        if (first == std::string_view::npos) return found;
        const std::string family = std::string(full.substr(0, first)) + "_" + std::string(full.substr(full.rfind('_') + 1));
        probe_app_data_folder(*ports.fs, winpath::join(winpath::join(winpath::join(*local, "Packages"), family), "LocalState"),
                              upper, install, found);
        return found;
    }
    const std::string_view name = text::trim(app.name);
    // Names under three characters are not probed.
    if (name.size() < 3) return found;
    // Both roots are probed, and found keeps the latest accepted time over every folder.
    for (const char* variable : {"LOCALAPPDATA", "APPDATA"}) {
        auto base = ports.env->variable(variable);
        if (!base) continue;
        probe_app_data_folder(*ports.fs, winpath::join(*base, name), upper, install, found);
        if (!app.installLocation) continue;
        const std::string_view component = last_component(*app.installLocation);
        // The install folder's own name is probed as well, unless it equals the display name
        // ignoring ASCII case, which was probed already.
        if (component.size() >= 3 && text::is_valid_utf8(component) && !text::iequals_ascii(component, name))
            probe_app_data_folder(*ports.fs, winpath::join(*base, component), upper, install, found);
    }
    return found;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of the year; January and
    // February belong to the previous year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days; yoe is the year within the era, from 0 to 399.
    const std::int64_t era = floor_div(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: (153 * month-from-March + 2) / 5 gives the days before
    // that month.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from March 1 of year 0 to the Unix epoch, so the result counts
    // days since 1970.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t unix_from_civil(const CivilTime& c) {
    return days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * k_day +
           c.hour * 3600 + c.minute * 60 + c.second;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; install_date_timestamp checks the month before calling.
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Reads 1 to `max_digits` ASCII digits at `pos`.
std::optional<int> read_digits(std::string_view s, std::size_t& pos, std::size_t max_digits) {
    int v = 0;
    std::size_t n = 0;
    // At most max_digits digits are read, so four digits cannot overflow int; pos is left just
    // past the last digit.
    while (pos < s.size() && n < max_digits && s[pos] >= '0' && s[pos] <= '9') {
        v = v * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return v;
}

}  // namespace

// Exact comparison, so callers must pass the name already in lower case.
bool helper_exe_names(std::string_view lower_name) {
    for (std::string_view helper : k_helper_exe_names)
        if (helper == lower_name) return true;
    return false;
}

std::string rot13(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters rotate; other bytes, including UTF-8 sequences, pass through, so
        // applying it twice restores the input.
        if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M'))
            c = static_cast<char>(c + 13);
        else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z'))
            c = static_cast<char>(c - 13);
    }
    return out;
}

std::string normalize_path_key(std::string_view path) {
    // Trims first and strips quotes afterwards, so the quoted text "C:/Foo/" with spaces around it
    // becomes c:\foo.
    std::string_view s = text::trim(path);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c == '/') c = '\\';
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return text::ascii_lower(out);
}

std::string map_known_folder_path(std::string_view path, Environment& env) {
    if (!path.starts_with('{')) return std::string(path);
    const auto close = path.find('}');
    if (close == std::string_view::npos) return std::string(path);
    const std::string_view guid = path.substr(0, close + 1);
    // A braced GUID is 38 characters, 36 plus two braces; anything else is returned unchanged.
    if (text::char_count(guid) != 38) return std::string(path);

    auto var = [&](const char* name) { return env.variable(name); };
    auto with = [](std::optional<std::string> base, std::string_view tail) {
        return base ? std::optional<std::string>(*base + std::string(tail)) : std::nullopt;
    };
    std::optional<std::string> folder;
    auto is = [&](std::string_view known) { return text::iequals_ascii(guid, known); };
    // Matching ignores ASCII case. The Program Files folders fall back to fixed defaults when
    // their variable is missing. The per-user folders give nothing without their variable.
    if (is("{6D809377-6AF0-444B-8957-A3773F02200E}") || is("{905E63B6-C1BF-494E-B29C-65B732D3D21A}"))
        folder = var("ProgramFiles").value_or("C:\\Program Files");
    else if (is("{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}"))
        folder = var("ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
    else if (is("{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}"))
        folder = var("LOCALAPPDATA");
    else if (is("{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}"))
        folder = var("APPDATA");
    else if (is("{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}"))
        folder = var("ProgramData");
    else if (is("{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}"))
        folder = with(var("LOCALAPPDATA"), "\\Programs");
    else if (is("{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}"))
        folder = with(var("APPDATA"), "\\Microsoft\\Windows\\Start Menu\\Programs");
    else if (is("{0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8}"))
        folder = with(var("ProgramData"), "\\Microsoft\\Windows\\Start Menu\\Programs");
    else if (is("{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}"))
        folder = with(var("USERPROFILE"), "\\Desktop");
    else if (is("{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}"))
        folder = "C:\\Windows\\System32";
    else if (is("{F38BF404-1D43-42F2-9305-67DE0B28FC23}"))
        folder = "C:\\Windows";
    // Unknown GUIDs, and known ones whose variable is missing, leave the path unchanged.
    if (!folder) return std::string(path);
    while (!folder->empty() && folder->back() == '\\') folder->pop_back();
    // The text after '}' is appended as it is. For example, with ProgramFiles set to C:\Program
    // Files\, a Program Files GUID followed by \Foo\foo.exe becomes C:\Program Files\Foo\foo.exe.
    return *folder + std::string(path.substr(close + 1));
}

std::optional<std::int64_t> filetime_to_unix(std::uint64_t filetime, std::int64_t now) {
    // A FILETIME counts 100-nanosecond intervals since 1601. Dividing by 10^7 gives seconds, and
    // 11,644,473,600 is the number of seconds from 1601 to 1970.
    const std::int64_t t = static_cast<std::int64_t>(filetime / 10'000'000) - 11'644'473'600;
    if (t <= 0 || t < k_earliest_plausible || t > now + k_week) return std::nullopt;
    return t;
}

std::optional<std::string> prefetch_exe_name(std::string_view file_name) {
    const std::string name = text::ascii_lower(text::trim(file_name));
    if (!name.ends_with(".pf")) return std::nullopt;
    // Dropping three characters removes ".pf".
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 3);
    const auto dash = stem.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view hash = stem.substr(dash + 1);
    // The part after the last dash must be exactly eight hex digits, and they are lower case
    // because the whole name was lower-cased.
    if (hash.size() != 8) return std::nullopt;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::string_view exe = stem.substr(0, dash);
    // ".exe" is stripped only when present, so foo.com-0123abcd.pf yields foo.com.
    if (exe.ends_with(".exe")) exe.remove_suffix(4);
    exe = text::trim(exe);
    if (exe.size() < 3 || helper_exe_names(exe)) return std::nullopt;
    return std::string(exe);
}

std::optional<std::int64_t> install_date_timestamp(std::string_view install_date, Clock& clock) {
    const std::string_view s = text::trim(install_date);
    std::size_t pos = 0;
    // The year has one to four digits and the month and day one or two each, separated by '-' with
    // nothing after them; text with a trailing time fails.
    auto year = read_digits(s, pos, 4);
    if (!year || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    auto month = read_digits(s, pos, 2);
    if (!month || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    auto day = read_digits(s, pos, 2);
    if (!day || pos != s.size()) return std::nullopt;
    // The month is range-checked before days_in_month indexes its table.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;

    // Local midnight: try the offsets in force around that day and keep the earliest
    // instant whose local time is exactly midnight of that day (none inside a gap).
    const CivilTime midnight{*year, *month, *day, 0, 0, 0};
    const std::int64_t as_utc = unix_from_civil(midnight);
    std::optional<std::int64_t> best;
    for (std::int64_t probe : {as_utc - k_day, as_utc, as_utc + k_day}) {
        // The offset in force at probe is local civil time read as UTC, minus probe. Probing a day
        // on either side catches an offset change near midnight.
        const std::int64_t offset = unix_from_civil(clock.local_time(probe)) - probe;
        const std::int64_t candidate = as_utc - offset;
        // Only candidates that really show local midnight count. When midnight occurs twice, the
        // earlier one wins; when it is skipped, the result is none.
        if (clock.local_time(candidate) == midnight && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

std::string local_date_text(std::int64_t unix_seconds, Clock& clock) {
    const CivilTime c = clock.local_time(unix_seconds);
    // Years outside 0 to 9999 give empty text, which keeps the output within the 16-byte buffer.
    if (c.year < 0 || c.year > 9999) return {};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

UsageIndex build_usage_index(const Ports& ports) {
    UsageIndex index;
    // Order matters: on equal times add_time keeps the earlier source, so UserAssist wins over
    // BAM, and BAM over Prefetch, for the same executable name.
    read_user_assist(ports, index);
    read_feature_usage(ports, index);
    read_bam(ports, index);
    read_prefetch(ports, index);
    return index;
}

void apply_usage(InstalledApp& app, const UsageIndex& index, const Ports& ports) {
    UsageEvidence got;

    if (app.kind == AppKind::Store && app.packageFullName) {
        const std::string full = text::ascii_lower(*app.packageFullName);
        // The package name is the full name up to the first '_', or the whole name when there is
        // none.
        const std::string package = full.substr(0, full.find('_'));
        for (const auto& [key, e] : index.package_entries)
            if ((package.size() >= 4 && contains(key, package)) || contains(key, full)) merge(got, e);
    }

    if (app.installLocation) {
        const std::string folder = normalize_path_key(*app.installLocation);
        // At least seven characters, so folder[1] and folder[2] below exist and very short folders
        // match nothing.
        if (text::char_count(folder) >= 7) {
            // The added backslash keeps c:\foo from matching keys under c:\foobar.
            const std::string prefix = folder + "\\";
            for (const auto& [key, e] : index.path_entries)
                if (key.starts_with(prefix)) merge(got, e);
            const bool has_drive = ((folder[0] >= 'a' && folder[0] <= 'z') || (folder[0] >= 'A' && folder[0] <= 'Z')) &&
                                   folder[1] == ':' && folder[2] == '\\';
            if (has_drive) {
                // BAM volume paths have no drive, so the first three characters are cut:
                // c:\program files\foo gives program files\foo\.
                const std::string volume_prefix = prefix.substr(3);
                for (const auto& [key, e] : index.volume_path_entries)
                    if (key.starts_with(volume_prefix)) merge(got, e);
            }
        }
    }

    std::vector<std::string> exe_names;
    // Collects candidate executable names: each must be at least three characters, not a helper,
    // and not already listed.
    auto add_name = [&](std::string name) {
        if (name.size() < 3 || helper_exe_names(name)) return;
        for (const auto& known : exe_names)
            if (known == name) return;
        exe_names.push_back(std::move(name));
    };
    if (app.displayIcon)
        if (auto program = program_path_from_command(*app.displayIcon)) add_name(text::ascii_lower(file_stem(*program)));
    if (app.installLocation) {
        std::string component = text::ascii_lower(text::trim(last_component(*app.installLocation)));
        // Folder names containing spaces are not used as executable names.
        if (!contains(component, " ")) add_name(std::move(component));
    }
    for (const auto& name : exe_names)
        if (auto it = index.exe_names.find(name); it != index.exe_names.end()) merge(got, it->second);

    const std::string shortcut = text::ascii_lower(text::trim(app.name));
    if (shortcut.size() >= 3)
        if (auto it = index.shortcut_names.find(shortcut); it != index.shortcut_names.end()) merge(got, it->second);

    // App-data times are consulted only when no index entry gave a time; the launch count keeps
    // whatever the index gave.
    if (!got.last_used) {
        if (auto t = app_data_time(app, ports)) {
            got.last_used = t;
            got.source = std::string(k_app_data);
        }
    }

    app.lastUsedTimestamp = got.last_used;
    // Empty text when there is no time.
    app.lastUsedDate = got.last_used ? local_date_text(*got.last_used, *ports.clock) : std::string();
    app.launchCount = got.launch_count;
    app.usageSource = got.source;
}

void collect_usage_evidence(const Ports& ports, std::vector<InstalledApp>& apps) {
    // The index is built once and shared read-only by every record.
    const UsageIndex index = build_usage_index(ports);
    for (auto& app : apps) apply_usage(app, index, ports);
}

}  // namespace qy
