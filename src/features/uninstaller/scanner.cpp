/*
 * Lists installed programs from the three registry Uninstall keys and, when asked, from Store
 * packages read by running PowerShell. collect_installed_apps scans each root in k_roots order
 * through scan_registry_apps, appends the Store list built by list_store_apps, parse_appx_output
 * and build_store_apps, keeps the first app of each id, gathers usage evidence and sorts by
 * lower-cased name. Each registry entry gets its install folder through a ProtectedPaths guard, a
 * date parsed from InstallDate or taken from that folder's creation time, and a source hint.
 * qy_list_apps serves the list as a command with two required boolean arguments.
 */
#include "features/uninstaller/scanner.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include "base/command_line.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/reg_values.hpp"
#include "features/uninstaller/safe_delete.hpp"
#include "features/uninstaller/sizes.hpp"
#include "features/uninstaller/usage.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Scanned in this order, so with drop_duplicate_ids keeping the first of each id and the stable
// name sort, 64-bit machine entries come before 32-bit ones, then per-user ones, then Store
// packages.
constexpr UninstallRoot k_roots[] = {
    {RegRoot::LocalMachine, RegView::View64, RegistryRoot::Hklm64,
     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegRoot::LocalMachine, RegView::View32, RegistryRoot::Hklm32,
     "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegRoot::CurrentUser, RegView::Default, RegistryRoot::Hkcu,
     "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// Message template for a failed listing; the {} takes the error text.
constexpr std::string_view k_list_failed = "读取软件列表异常：{}";

// A missing value and a blank one both give "", so callers test only for emptiness.
std::string trimmed(const std::optional<std::string>& s) { return s ? std::string(text::trim(*s)) : std::string(); }

bool is_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accumulates in 64 bits and gives up as soon as the value passes 0xFFFFFFFF, so "4294967296"
// gives nullopt instead of wrapping; "0042" gives 42, and an empty or non-digit string gives
// nullopt.
std::optional<std::uint32_t> digits_u32(std::string_view s) {
    if (!is_ascii_digits(s)) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// A plain unsigned number as a text-to-number reading takes it: an optional "+" sign,
// then digits.
std::optional<std::uint32_t> number_u32(std::string_view s) {
    // Only one sign is taken off: "+5" reads as 5, while "++5" leaves "+5" and fails.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return digits_u32(s);
}

std::string date_text(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// Each field is checked against its own range only, so day 31 passes with any month; the result is
// always "YYYY-MM-DD".
std::optional<std::string> valid_date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
    if (year < 1990 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return date_text(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

// Splits at every character for which `is_sep` holds (code points), dropping empty pieces.
template <class Pred>
std::vector<std::string_view> split_on(std::string_view s, Pred is_sep) {
    // Pieces are byte slices of `s`; an invalid UTF-8 sequence is never a separator, and runs of
    // separators leave no empty piece: "a--b" split on '-' gives "a" and "b".
    std::vector<std::string_view> pieces;
    size_t start = 0, pos = 0;
    while (pos < s.size()) {
        auto d = text::decode_utf8(s, pos);
        if (d.valid && is_sep(d.cp)) {
            if (pos > start) pieces.push_back(s.substr(start, pos - start));
            start = pos + d.len;
        }
        pos += d.len;
    }
    if (s.size() > start) pieces.push_back(s.substr(start));
    return pieces;
}

// Matches a full English month name or its first three letters, ASCII case ignored, plus "sept":
// "Sep", "sept" and "September" all give 9.
std::optional<std::uint32_t> month_number(std::string_view word) {
    static constexpr std::array<std::string_view, 12> full = {"january", "february", "march",     "april",
                                                              "may",     "june",     "july",      "august",
                                                              "september", "october", "november", "december"};
    std::string w = text::ascii_lower(word);
    for (size_t i = 0; i < full.size(); ++i)
        if (w == full[i] || w == full[i].substr(0, 3)) return static_cast<std::uint32_t>(i + 1);
    if (w == "sept") return 9;
    return std::nullopt;
}

// C++ division truncates toward zero, so a negative remainder steps the second back one: -1 ns
// gives secs -1, not 0, and dates before 1970 land on the right day.
std::string local_date(Clock& clock, std::int64_t unix_ns) {
    std::int64_t secs = unix_ns / 1'000'000'000;
    if (unix_ns % 1'000'000'000 < 0) --secs;
    CivilTime t = clock.local_time(secs);
    return date_text(t.year, t.month, t.day);
}

// The creation date of a folder in local time; none when its metadata cannot be read.
std::optional<std::string> folder_created_date(const Ports& ports, const std::string& path) {
    auto info = ports.fs->metadata(path);
    if (!info) return std::nullopt;
    return local_date(*ports.clock, info->created_unix_ns);
}

// InstallLocation wins when the guard allows it, even if the folder does not exist; otherwise the
// folder of the program named by DisplayIcon, then by UninstallString, is used, but only if the
// guard allows it and its metadata can be read. A value of "\"C:\\Program Files\\\"" trims to
// "C:\\Program Files", is protected, and falls through to the commands.
std::optional<std::string> resolve_install_location(const Ports& ports, const ProtectedPaths& guard,
                                                    const std::optional<std::string>& location,
                                                    const std::optional<std::string>& display_icon,
                                                    const std::optional<std::string>& uninstall_string) {
    if (location) {
        std::string_view s = text::trim_char(*location, '"');
        while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
        if (!s.empty() && is_safe_to_delete(guard, s)) return std::string(s);
    }
    for (const auto* command : {&display_icon, &uninstall_string}) {
        if (!*command) continue;
        auto program = program_path_from_command(**command);
        if (!program) continue;
        std::string folder(winpath::parent(*program));
        if (folder.empty() || !is_safe_to_delete(guard, folder)) continue;
        if (ports.fs->metadata(folder)) return folder;
    }
    return std::nullopt;
}

}  // namespace

// Writes UTF-8 JSON of non-framework, non-resource, non-system-signed packages; prints "[]" when
// there are none, and one package comes out as a bare object, which parse_appx_output also
// accepts.
const std::string_view k_appx_script =
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $pkgs = @(Get-AppxPackage | Where-Object { -not "
    "$_.IsFramework -and -not $_.IsResourcePackage -and $_.SignatureKind -ne 'System' } | Select-Object Name, "
    "PackageFullName, Version, Publisher, InstallLocation); if ($pkgs.Count -eq 0) { '[]' } else { $pkgs | "
    "ConvertTo-Json -Compress }";

std::span<const UninstallRoot> uninstall_roots() { return k_roots; }

// System when SystemComponent is 1, when ParentKeyName is not blank, or when ReleaseType is
// "Update", "Security Update" or "Hotfix" with ASCII case ignored.
bool is_system_entry(std::optional<std::uint32_t> system_component, std::string_view parent_key_name,
                     std::string_view release_type) {
    if (system_component == 1u) return true;
    if (!text::trim(parent_key_name).empty()) return true;
    return text::iequals_ascii(release_type, "Update") || text::iequals_ascii(release_type, "Security Update") ||
           text::iequals_ascii(release_type, "Hotfix");
}

// Forms are tried in order and the first valid date wins: "20230105" gives "2023-01-05", while
// "20231399" fails its range check and moves on to the later forms.
std::optional<std::string> parse_install_date(std::string_view s) {
    // 20230105
    if (s.size() == 8 && is_ascii_digits(s)) {
        // The dereferences hold because all eight bytes were checked as digits just above.
        auto y = digits_u32(s.substr(0, 4)), m = digits_u32(s.substr(4, 2)), d = digits_u32(s.substr(6, 2));
        if (auto date = valid_date(*y, *m, *d)) return date;
    }
    // 2023年1月5日: the first three runs of digits anywhere in the text.
    if (s.find("年") != std::string_view::npos) {
        // Collects every run of ASCII digits: "2023年1月5日" yields 2023, 1, 5; only the first three
        // are used, and a run too large for 32 bits is skipped.
        std::vector<std::uint32_t> numbers;
        for (size_t i = 0; i < s.size();) {
            if (s[i] < '0' || s[i] > '9') {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            if (auto n = digits_u32(s.substr(i, j - i))) numbers.push_back(*n);
            i = j;
        }
        if (numbers.size() >= 3)
            if (auto date = valid_date(numbers[0], numbers[1], numbers[2])) return date;
    }
    // 2023/1/5, 2023.01.05 10:00:00, 05/01/2023, 01/25/2023
    {
        // Only the first whitespace-separated word is read, so a time after the date is ignored.
        auto words = split_on(s, text::is_whitespace);
        if (!words.empty()) {
            auto pieces = split_on(words[0], [](char32_t c) { return c == '-' || c == '/' || c == '.'; });
            if (pieces.size() == 3) {
                auto a = digits_u32(pieces[0]), b = digits_u32(pieces[1]), c = digits_u32(pieces[2]);
                if (a && b && c) {
                    // A four-digit first piece is year, month, day: "2023.01.05" gives
                    // "2023-01-05".
                    if (pieces[0].size() == 4)
                        if (auto date = valid_date(*a, *b, *c)) return date;
                    if (pieces[2].size() == 4) {
                        // With the year last, month comes first only when the first piece is at
                        // most 12 and the second at least 13: "01/25/2023" gives "2023-01-25",
                        // while "05/01/2023" is read day first as "2023-01-05".
                        bool month_first = *a <= 12 && *b >= 13;
                        if (auto date = month_first ? valid_date(*c, *a, *b) : valid_date(*c, *b, *a)) return date;
                    }
                }
            }
        }
    }
    // Jan 5, 2023 / 5 January 2023
    {
        // Commas and hyphens split words too, so "Jan 5, 2023" gives "Jan", "5", "2023"; the year
        // is always the third word, and "5 January 2023" is matched by the day-first retry.
        auto words = split_on(s, [](char32_t c) { return text::is_whitespace(c) || c == ',' || c == '-'; });
        if (words.size() >= 3) {
            auto m = month_number(words[0]);
            auto d = number_u32(words[1]), y = number_u32(words[2]);
            if (m && d && y)
                if (auto date = valid_date(*y, *m, *d)) return date;
            d = number_u32(words[0]);
            m = month_number(words[1]);
            if (m && d && y)
                if (auto date = valid_date(*y, *m, *d)) return date;
        }
    }
    return std::nullopt;
}

// Folder markers are checked first, so a Scoop or Chocolatey folder wins over the WindowsInstaller
// flag; "unins0" matches Inno Setup's uninstaller names such as unins000.exe.
std::optional<std::string> source_hint(const std::optional<std::string>& install_location, bool windows_installer,
                                       const std::optional<std::string>& uninstall_string) {
    if (install_location) {
        std::string lower = text::ascii_lower(*install_location);
        if (lower.find("\\scoop\\apps\\") != std::string::npos) return "Scoop";
        if (lower.find("\\chocolatey\\") != std::string::npos) return "Choco";
    }
    if (windows_installer) return "MSI";
    if (uninstall_string) {
        std::string lower = text::ascii_lower(*uninstall_string);
        if (lower.find("msiexec") != std::string::npos) return "MSI";
        if (lower.find("unins0") != std::string::npos) return "Inno";
    }
    return std::nullopt;
}

void scan_registry_apps(const Ports& ports, const UninstallRoot& root, bool include_system,
                        std::vector<InstalledApp>& apps) {
    // A root that cannot be opened adds nothing.
    auto uninstall = ports.registry->open(root.root, k_uninstall_subkey, root.view, RegAccess::Read);
    if (!uninstall) return;
    std::vector<std::string> names;
    // An enumeration that breaks off still yields the entries read so far.
    (void)(*uninstall)->enum_subkeys([&](const std::string& name) {
        names.push_back(name);
        return true;
    });
    // All subkey names are read first and the parent key is closed before any entry is opened.
    uninstall->reset();
    // One guard per root, reused for every entry under it.
    ProtectedPaths guard(*ports.env);

    for (const auto& sub : names) {
        auto opened = ports.registry->open(root.root, std::string(k_uninstall_subkey) + "\\" + sub, root.view,
                                           RegAccess::Read);
        if (!opened) continue;
        RegistryKey& key = **opened;

        std::string name = trimmed(read_reg_string(key, "DisplayName"));
        if (name.empty()) continue;
        auto system_component = read_reg_dword(key, "SystemComponent");
        auto parent_key_name = read_reg_string(key, "ParentKeyName");
        auto release_type = read_reg_string(key, "ReleaseType");
        bool system = is_system_entry(system_component, parent_key_name.value_or(""), release_type.value_or(""));
        auto uninstall_string = read_reg_text(key, "UninstallString");
        auto quiet_uninstall_string = read_reg_text(key, "QuietUninstallString");
        // With system entries left out, an entry is also dropped when it has neither an uninstall
        // nor a quiet uninstall command.
        if (!include_system && (system || (!uninstall_string && !quiet_uninstall_string))) continue;

        InstalledApp app;
        app.name = std::move(name);
        // True only when system entries were asked for, since otherwise they were skipped above.
        app.isSystemComponent = include_system && system;
        app.version = trimmed(read_reg_string(key, "DisplayVersion"));
        app.publisher = trimmed(read_reg_string(key, "Publisher"));
        std::string install_date = trimmed(read_reg_string(key, "InstallDate"));
        // EstimatedSize is in KiB and is widened before the multiplication so it cannot overflow:
        // 2048 gives 2,097,152 bytes, and a missing value gives 0.
        app.sizeBytes = static_cast<std::uint64_t>(read_reg_dword(key, "EstimatedSize").value_or(0)) * 1024;
        app.isWindowsInstaller = read_reg_dword(key, "WindowsInstaller") == 1u;
        app.displayIcon = read_reg_text(key, "DisplayIcon");
        auto install_location = read_reg_text(key, "InstallLocation");
        // A URLInfoAbout that is there but blank does not fall back to HelpLink.
        if (auto about = read_reg_string(key, "URLInfoAbout")) {
            std::string_view t = text::trim(*about);
            if (!t.empty()) app.urlInfoAbout = std::string(t);
        } else {
            app.urlInfoAbout = read_reg_text(key, "HelpLink");
        }
        app.uninstallString = std::move(uninstall_string);
        app.quietUninstallString = std::move(quiet_uninstall_string);

        app.installLocation = resolve_install_location(ports, guard, install_location, app.displayIcon, app.uninstallString);
        // Without a parseable InstallDate the folder's creation date is used, "" when its metadata
        // cannot be read; with no folder either, the date stays unset.
        if (auto date = parse_install_date(install_date)) {
            app.installDate = std::move(*date);
        } else if (app.installLocation) {
            app.installDate = folder_created_date(ports, *app.installLocation).value_or("");
        }
        app.sourceHint = source_hint(app.installLocation, app.isWindowsInstaller, app.uninstallString);

        app.id = app_id(root.registry_root, sub);
        // The full key path, usable by delete_registry_tree.
        app.registryKeyPath = std::string(root.key_path_prefix) + "\\" + sub;
        app.registryRoot = root.registry_root;
        app.kind = AppKind::Desktop;
        apps.push_back(std::move(app));
    }
}

// Each of the five fields may be absent or null, as PowerShell writes null for an empty
// InstallLocation; the error from finish() becomes the read error.
json::Read<RawAppxItem> read_raw_appx_item(const json::Value& v) {
    RawAppxItem item;
    json::RecordReader r(v, "RawAppxItem", 5);
    auto text = json::nullable(json::read_string);
    r.opt("Name", item.Name, text, std::optional<std::string>{});
    r.opt("PackageFullName", item.PackageFullName, text, std::optional<std::string>{});
    r.opt("Version", item.Version, text, std::optional<std::string>{});
    r.opt("Publisher", item.Publisher, text, std::optional<std::string>{});
    r.opt("InstallLocation", item.InstallLocation, text, std::optional<std::string>{});
    auto done = r.finish();
    if (!done) return err(std::move(done).error());
    return item;
}

std::optional<std::vector<RawAppxItem>> parse_appx_output(std::string_view output) {
    // Lossy UTF-8: invalid sequences become U+FFFD.
    std::string decoded = text::utf16_to_utf8(text::utf8_to_utf16(output));
    std::string_view s = text::trim(decoded);
    // An empty output or a literal "null" is treated the same as a failed parse.
    if (s.empty() || s == "null") return std::nullopt;
    if (s.front() != '[' && s.front() != '{') return std::nullopt;
    auto v = json::parse(s);
    if (!v) return std::nullopt;
    if (s.front() == '[') {
        auto items = json::read_vector<RawAppxItem>(*v, read_raw_appx_item);
        if (!items) return std::nullopt;
        return std::move(items).value();
    }
    auto item = read_raw_appx_item(*v);
    if (!item) return std::nullopt;
    return std::vector<RawAppxItem>{std::move(item).value()};
}

// Entries with a blank Name or PackageFullName are skipped.
std::vector<InstalledApp> build_store_apps(const Ports& ports, const std::vector<RawAppxItem>& items) {
    std::vector<InstalledApp> apps;
    for (const auto& item : items) {
        std::string name = trimmed(item.Name);
        std::string full_name = trimmed(item.PackageFullName);
        if (name.empty() || full_name.empty()) continue;

        InstalledApp app;
        size_t dot = name.rfind('.');
        std::string_view tail = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
        // Uses the part after the last dot when it has at least three characters:
        // "Vendor.Calculator" shows as "Calculator", while "Vendor.UI" keeps the full name.
        app.name = tail.size() >= 3 ? std::string(tail) : name;
        app.id = app_id(RegistryRoot::Appx, full_name);
        app.registryKeyPath = full_name;
        app.packageFullName = full_name;
        app.version = item.Version.value_or("");
        if (item.Publisher) {
            std::string_view p = *item.Publisher;
            // Keeps the text before the first comma and strips leading "CN=": "CN=Example,
            // O=Example" gives "Example".
            p = p.substr(0, p.find(','));
            while (p.substr(0, 3) == "CN=") p.remove_prefix(3);
            app.publisher = std::string(text::trim(p));
        }
        std::string location = trimmed(item.InstallLocation);
        if (!location.empty()) {
            app.installDate = folder_created_date(ports, location).value_or("");
            // The size is counted by dir_size with the k_store_size_cap limit.
            app.sizeBytes = dir_size(*ports.fs, location, k_store_size_cap);
            app.installLocation = std::move(location);
        }
        app.sourceHint = "Store";
        app.kind = AppKind::Store;
        app.registryRoot = RegistryRoot::Appx;
        apps.push_back(std::move(app));
    }
    return apps;
}

// PowerShell is run by its full path under the System folder; a missing System folder, a failed
// launch, a nonzero exit or unreadable output all give an empty list.
std::vector<InstalledApp> list_store_apps(const Ports& ports) {
    auto system = ports.env->known_folder(KnownFolder::System);
    if (!system) return {};
    std::string program = winpath::join(*system, "WindowsPowerShell\\v1.0\\powershell.exe");
    std::string line = join_windows_command_line(
        program, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(k_appx_script)});
    auto out = ports.processes->run(program, line, RunOptions{});
    if (!out || out->exit_code != 0) return {};
    auto items = parse_appx_output(out->out);
    if (!items) return {};
    return build_store_apps(ports, *items);
}

// Keeps the first app of each id in list order and removes later ones.
void drop_duplicate_ids(std::vector<InstalledApp>& apps) {
    std::unordered_set<std::string> seen;
    std::erase_if(apps, [&](const InstalledApp& app) { return !seen.insert(app.id).second; });
}

// Sorts indices keyed by lower-cased name, then moves each app once into its place; the stable
// sort leaves equal names in scan order.
void sort_apps_by_name(std::vector<InstalledApp>& apps) {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(apps.size());
    for (size_t i = 0; i < apps.size(); ++i) keys.emplace_back(text::to_lower(apps[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApp> sorted;
    sorted.reserve(apps.size());
    for (auto& k : keys) sorted.push_back(std::move(apps[k.second]));
    apps = std::move(sorted);
}

std::vector<InstalledApp> collect_installed_apps(const Ports& ports, bool include_system, bool include_store) {
    std::vector<InstalledApp> apps;
    for (const auto& root : k_roots) scan_registry_apps(ports, root, include_system, apps);
    if (include_store) {
        auto store = list_store_apps(ports);
        apps.insert(apps.end(), std::make_move_iterator(store.begin()), std::make_move_iterator(store.end()));
    }
    // Duplicates go before usage evidence is collected, so no app is examined twice; sorting comes
    // last so it orders the final list.
    drop_duplicate_ids(apps);
    collect_usage_evidence(ports, apps);
    sort_apps_by_name(apps);
    return apps;
}

namespace {

void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

// Both arguments must be booleans; a missing or wrong one rejects the call with read_arg's message
// before any scanning starts.
void qy_list_apps(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_list_failed, [](App& app, Invoke& inv) {
        auto include_system = read_arg(inv, "includeSystem", json::read_bool);
        if (!include_system) return reject_arg(inv, std::move(include_system).error());
        auto include_store = read_arg(inv, "includeStore", json::read_bool);
        if (!include_store) return reject_arg(inv, std::move(include_store).error());
        answer(*inv.responder,
               await_blocking(app, k_list_failed,
                              [ports = app.ports, system = *include_system, store = *include_store]()
                                  -> CommandResult<json::Value> {
                                  json::Value list = json::Value::array();
                                  for (const auto& a : collect_installed_apps(ports, system, store))
                                      list.push_back(serialize_installed_app(a));
                                  return list;
                              }));
    });
}

// The command names this file registers, each with its handler.
constexpr CommandEntry k_listing_commands[] = {
    {"qy_list_apps", qy_list_apps},
};

}  // namespace

std::span<const CommandEntry> listing_commands() { return k_listing_commands; }

}  // namespace qy
