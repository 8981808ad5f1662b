/*
 * Ranks installed programs as candidates for removal by how long they have sat unused.
 * `collect_active_set` first gathers the programs that look in use: Run keys, startup and taskbar
 * shortcuts, automatic services, default browser, mail and PDF handlers, and running processes.
 * `judge_idle_apps` then drops runtimes, drivers, ignored ids and any app whose folder, Store
 * package or shortcut name shows up in that set, and grades the rest as medium or high by last use
 * or install age. `analyze_idle_apps` joins the two steps for the `qy_analyze_idle_apps` command,
 * whose result `serialize_idle_analysis` turns into JSON.
 */
#include "features/uninstaller/idle.hpp"

#include <algorithm>
#include <limits>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/app_args.hpp"
#include "features/uninstaller/reg_values.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "features/uninstaller/sizes.hpp"
#include "features/uninstaller/usage.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Failure message for the command; the `{}` takes the error text.
constexpr std::string_view k_idle_failed = "闲置分析异常：{}";

// Lowercase words matched against an app's lowercased name and publisher; a match in
// `judge_idle_apps` keeps the app out of the suggestions entirely. ASCII words must stand between
// non-alphanumeric bytes, so "git" does not hit "digital".
constexpr std::string_view k_runtime_words[] = {
    "visual c++", "redistributable", "microsoft .net", ".net runtime", ".net desktop", ".net sdk", "asp.net",
    "windows desktop runtime", "webview2", "directx", "vulkan", "physx", "cuda", "openal", "msxml", "windows sdk",
    "windows app runtime", "application verifier", "运行库", "运行时", "driver", "drivers", "驱动", "chipset", "芯片组",
    "realtek", "intel(r)", "intel graphics", "intel management", "intel rapid storage", "intel optane",
    "intel wireless", "thunderbolt", "nvidia", "amd software", "amd chipset", "radeon", "bluetooth", "蓝牙", "wlan",
    "wi-fi", "wifi", "ethernet", "网卡", "synaptics", "elan", "precision touchpad", "touchpad", "触控板", "fingerprint",
    "指纹", "camera", "webcam", "摄像头", "dolby", "杜比", "waves maxxaudio", "smart sound", "nahimic", "dts", "conexant",
    "printer", "打印", "scanner", "扫描仪", "epson", "canon", "brother", "wacom", "xp-pen", "huion", "logitech",
    "logi options", "罗技", "razer synapse", "icue", "steelseries", "lenovo vantage", "lenovo system",
    "lenovo service", "lenovo hotkeys", "lenovo power", "lenovo smart", "lenovo pc manager", "联想电脑管家", "联想服务",
    "联想智能", "legion", "dell update", "dell command", "dell supportassist", "dell power", "hp support", "hp system",
    "hp hotkey", "hp power", "myasus", "armoury crate", "asus system", "msi center", "dragon center",
    "huawei pc manager", "华为电脑管家", "荣耀电脑管家", "小米电脑管家", "电脑管家", "pc manager", "hotkey", "热键", "power manager", "电源管理",
    "battery", "电池", "firmware", "固件", "bios", "defender", "antivirus", "anti-virus", "杀毒", "安全卫士", "火绒", "huorong",
    "kaspersky", "eset", "norton", "mcafee", "bitdefender", "avast", "avg", "malwarebytes", "sophos", "symantec",
    "trend micro", "crowdstrike", "sentinelone", "microsoft edge", "onedrive", "microsoft office", "microsoft 365",
    "office 16", "wps office", "powershell", "windows terminal", "windows subsystem", "wsl", "update for windows",
    "security update", "hotfix", "quellary", "澄序卸载", "tailscale", "zerotier", "wireguard", "openvpn", "anyconnect",
    "globalprotect", "forticlient", "easyconnect", "sangfor", "深信服", "atrust", "vpn", "todesk", "向日葵", "sunlogin",
    "anydesk", "teamviewer", "rustdesk", "parsec", "clash", "v2ray", "mihomo", "flclash", "sing-box", "bonjour",
    "vmware", "virtualbox", "hyper-v", "docker", "bitwarden", "1password", "keepass", "坚果云", "nutstore", "dropbox",
    "google drive", "icloud", "synology", "veeam", "macrium", "输入法", "ime", "sogou", "搜狗", "rime", "小狼毫", "wetype",
    "7-zip", "winrar", "bandizip", "peazip", "nanazip", "360压缩", "git", "node.js", "python", "rust", "rustup",
    "golang", "go programming", "jdk", "jre", "openjdk", "java", "java se", "cmake", "mingw", "msys2", "cygwin",
    "llvm", "build tools", "gpg4win", "openssh"
};

// Tray and helper tools that may run without leaving launch records; a match never removes the
// app, but it caps the tier at medium and picks the reason text.
constexpr std::string_view k_tray_tool_words[] = {
    "everything", "snipaste", "pixpin", "powertoys", "quicklook", "autohotkey", "listary", "utools", "raycast",
    "f.lux", "twinkle tray", "trafficmonitor", "translucenttb", "ditto", "sharex", "flameshot", "wox", "keyviz",
    "rainmeter"
};

// A candidate app folder ending in any of these is too broad to stand for one program, so
// `add_app_folder` refuses it.
constexpr std::string_view k_generic_folder_suffixes[] = {
    "\\program files", "\\program files (x86)", "\\programdata", "\\common files", "\\appdata\\local",
    "\\appdata\\roaming", "\\appdata\\local\\programs", "\\appdata\\local\\microsoft",
    "\\appdata\\local\\microsoft\\windowsapps", "\\windows", "\\users"
};

// Seconds in a day, used to turn timestamp differences into whole days.
constexpr std::int64_t k_day = 86'400;
// Apps installed fewer than this many days ago are never suggested, whatever their usage data.
constexpr std::uint32_t k_min_age_days = 14;
// Lowest install age, in days, for suggesting an app with no usage record unless only never-used
// apps are asked for.
constexpr std::uint32_t k_never_used_floor = 30;
// Days added to the user's minimum to give the limit below which some apps stay medium rather than
// high.
constexpr std::uint32_t k_medium_extra_days = 30;
// Size limit for a "quiet" app that may stay medium; `<=` against this value means strictly under
// 100 MiB.
constexpr std::uint64_t k_small_program = 104'857'599;  // below 100 MiB
// An app without a last-used time but with more launches than this is treated as used and skipped.
constexpr std::uint32_t k_max_quiet_launches = 4;
// Normalized paths shorter than this many characters are dropped, so roots like "c:\" never act as
// prefixes.
constexpr std::size_t k_min_path_chars = 7;
// Shortcuts larger than 256 KiB are not read.
constexpr std::size_t k_max_shortcut_bytes = 262'144;
// Longest path candidate, in bytes or UTF-16 units, taken from shortcut data.
constexpr std::size_t k_max_candidate = 260;
// Passed to the process list as its limit.
constexpr std::size_t k_max_process_ids = 2'048;

// Root name and path of each Run key; `root_of` maps "HKCU" to the current user and anything else
// to the local machine.
constexpr std::string_view k_run_keys[][2] = {
    {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"HKLM", "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"HKCU", "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
};

// UserChoice keys whose ProgId names the handler for https, http, mailto and .pdf.
constexpr std::string_view k_default_handler_keys[] = {
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\UserChoice",
};

// Each subkey here is one service, read for its Start and ImagePath values.
constexpr std::string_view k_services_key = "SYSTEM\\CurrentControlSet\\Services";

// Locale-free checks on single bytes, so UTF-8 lead and trail bytes are never letters or digits.
bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when any byte is 0x80 or above, that is, the text holds a non-ASCII UTF-8 character.
bool has_non_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// True when any word hits `text` under `contains_word`'s boundary rules.
bool contains_any(std::string_view text, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains_word(text, w); });
}

// A shortcut candidate counts when it names an ".exe"; it is cut right after the first.
void keep_exe_candidate(std::vector<std::string>& out, std::string candidate) {
    // Lowercasing ASCII keeps byte positions, so the offset found here is valid in the original
    // string. Example: "C:\App\Run.EXE /s" is cut to "C:\App\Run.EXE".
    const std::size_t at = text::ascii_lower(candidate).find(".exe");
    if (at == std::string::npos) return;
    candidate.resize(at + 4);
    out.push_back(std::move(candidate));
}

// Printable ASCII minus `" * < > ? |`, so an ANSI path run ends at a quote, a control byte or any
// byte of 0x7F and up.
bool is_path_byte(unsigned c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '*' && c != '<' && c != '>' && c != '?' && c != '|';
}

// The same exclusions for UTF-16 units; non-ASCII units are allowed, so wide paths keep their
// non-Latin names.
bool is_path_unit(unsigned u) {
    return u >= 0x20 && u != '"' && u != '*' && u != '<' && u != '>' && u != '?' && u != '|';
}

RegRoot root_of(std::string_view name) { return name == "HKCU" ? RegRoot::CurrentUser : RegRoot::LocalMachine; }

// Opens a key in the default view for reading; any failure gives null and the caller skips that
// source.
std::unique_ptr<RegistryKey> open_for_reading(const Ports& ports, RegRoot root, std::string_view path) {
    auto key = open_reg_key(ports, root, path, RegView::Default, RegAccess::Read);
    if (!key) return nullptr;
    return std::move(key).value();
}

// Every value of each Run key counts, whatever its name; string, DWORD and QWORD values are turned
// into text first.
void add_run_entries(const Ports& ports, std::unordered_set<std::string>& programs) {
    for (const auto& [root, path] : k_run_keys) {
        auto key = open_for_reading(ports, root_of(root), path);
        if (!key) continue;
        (void)key->enum_values([&](const std::string&, const RegValue& value) {
            if (auto text = run_value_text(value)) add_active_program(programs, *text);
            return true;
        });
    }
}

// Follows the UserChoice ProgId to the default value of `HKCR\<ProgId>\shell\open\command` and
// adds the program that command starts. A missing key or value at any step adds nothing.
void add_default_handler_program(const Ports& ports, std::unordered_set<std::string>& programs, std::string_view path) {
    auto choice = open_for_reading(ports, RegRoot::CurrentUser, path);
    if (!choice) return;
    auto prog_id = read_reg_string(*choice, "ProgId");
    if (!prog_id) return;
    auto command = open_for_reading(ports, RegRoot::ClassesRoot, *prog_id + "\\shell\\open\\command");
    if (!command) return;
    if (auto text = read_reg_string(*command, "")) add_active_program(programs, *text);
}

// Subkey names are all collected before any service key is opened, so each service is read after
// enumeration has finished.
void add_automatic_services(const Ports& ports, std::unordered_set<std::string>& programs) {
    auto services = open_for_reading(ports, RegRoot::LocalMachine, k_services_key);
    if (!services) return;
    std::vector<std::string> names;
    (void)services->enum_subkeys([&](const std::string& name) {
        names.push_back(name);
        return true;
    });
    for (const auto& name : names) {
        auto service = open_for_reading(ports, RegRoot::LocalMachine, std::string(k_services_key) + "\\" + name);
        if (!service) continue;
        // Boot, system and automatic start.
        auto start = read_reg_dword(*service, "Start");
        // A missing Start value or one above 2 skips the service.
        if (!start || *start > 2) continue;
        if (auto image = read_reg_string(*service, "ImagePath")) add_active_program(programs, *image);
    }
}

// The shortcuts of one folder: their names, and the programs they point at.
void add_shortcut_folder(FileSystem& fs, const std::string& folder, ActiveSet& active) {
    // Only valid names with an extension of "lnk" in any case and a dot after the first character
    // count, so a name like ".lnk" is skipped.
    std::vector<DirEntry> shortcuts;
    (void)fs.list_directory(folder, [&](const DirEntry& e) {
        const std::size_t dot = e.name.rfind('.');
        if (e.name_valid && dot != std::string::npos && dot > 0 && text::iequals_ascii(e.name.substr(dot + 1), "lnk"))
            shortcuts.push_back(e);
        return true;
    });
    for (const auto& e : shortcuts) {
        // The name without its extension, trimmed and lowercased, e.g. "My Editor.lnk" gives "my
        // editor"; it is recorded even when the file itself is too large to read.
        const std::string name = text::to_lower(text::trim(std::string_view(e.name).substr(0, e.name.rfind('.'))));
        if (is_meaningful_name(name)) active.shortcut_names.insert(name);
        // Size is checked from the listing and again on the bytes read, since the file may have
        // changed in between.
        if (e.info.size > k_max_shortcut_bytes) continue;
        auto bytes = fs.read_file(winpath::join(folder, e.name));
        if (!bytes || bytes->size() > k_max_shortcut_bytes) continue;
        for (const auto& path : shortcut_program_paths(*bytes)) add_active_program(active.programs, path);
    }
}

// Shortcut folders: the user's Startup, pinned taskbar items, each subfolder of
// ImplicitAppShortcuts, and the all-users StartUp. A missing environment variable drops its
// folders.
void add_shortcuts(const Ports& ports, ActiveSet& active) {
    std::vector<std::string> folders;
    if (auto appdata = ports.env->variable("APPDATA")) {
        folders.push_back(winpath::join(*appdata, "Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
        folders.push_back(winpath::join(*appdata, "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar"));
        const std::string implicit =
            winpath::join(*appdata, "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\ImplicitAppShortcuts");
        (void)ports.fs->list_directory(implicit, [&](const DirEntry& e) {
            if (e.info.is_directory && e.name_valid) folders.push_back(winpath::join(implicit, e.name));
            return true;
        });
    }
    if (auto program_data = ports.env->variable("ProgramData"))
        folders.push_back(winpath::join(*program_data, "Microsoft\\Windows\\Start Menu\\Programs\\StartUp"));
    for (const auto& folder : folders) add_shortcut_folder(*ports.fs, folder, active);
}

// Adds the image path of each listed process; if the list cannot be read, nothing is added.
void add_running_processes(const Ports& ports, std::unordered_set<std::string>& programs) {
    auto running = ports.process_list->list_processes(k_max_process_ids);
    if (!running) return;
    for (const auto& p : *running) add_active_program(programs, p.image_path);
}

// Whole days, rounded down and clamped to the uint32 range; e.g. 1,300,000 seconds gives 15.
std::uint32_t saturating_days(std::int64_t seconds) {
    const std::int64_t days = seconds / k_day;
    return days > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(days);
}

// Puts the number in place of the first `{}` of the template.
std::string days_text(std::string_view templ, std::uint32_t days) {
    std::string out(templ);
    out.replace(out.find("{}"), 2, std::to_string(days));
    return out;
}

// True when any active program path begins with one of the app's folder prefixes; the prefixes end
// in a backslash, so "c:\tools\app\" does not match "c:\tools\app2\x.exe".
bool any_starts_with(const std::unordered_set<std::string>& paths, const std::vector<std::string>& prefixes) {
    for (const auto& p : paths)
        for (const auto& prefix : prefixes)
            if (p.starts_with(prefix)) return true;
    return false;
}

// Step 5: a Store package whose package name shows up in a running or pinned WindowsApps path.
bool store_package_active(const InstalledApp& app, const std::unordered_set<std::string>& paths) {
    if (app.kind != AppKind::Store || !app.packageFullName) return false;
    // The package name is the part of the full name before the first '_': "Pub.App_1.0_x64__k"
    // gives "pub.app". Names of three bytes or fewer are too loose to match.
    const std::string name = text::ascii_lower(std::string_view(*app.packageFullName).substr(0, app.packageFullName->find('_')));
    if (name.size() <= 3) return false;
    for (const auto& p : paths)
        if (p.find("\\windowsapps\\") != std::string::npos && p.find(name) != std::string::npos) return true;
    return false;
}

// Matches the app name against shortcut names exactly, or where one is the other followed by a
// space: "notepad plus" matches a "notepad" shortcut, but "notepadx" does not.
bool pinned(const std::string& name, const std::unordered_set<std::string>& shortcuts) {
    if (!is_meaningful_name(name)) return false;
    for (const auto& s : shortcuts) {
        if (s == name) return true;
        if (name.size() > s.size() && name.starts_with(s) && name[s.size()] == ' ') return true;
        if (s.size() > name.size() && s.starts_with(name) && s[name.size()] == ' ') return true;
    }
    return false;
}

// A missing day count becomes JSON null.
json::Value nullable_days(const std::optional<std::uint32_t>& days) {
    return days ? json::Value(*days) : json::Value(nullptr);
}

std::int64_t now_ns(Clock& clock) { return clock.now_unix_ns(); }

// Reads the apps list, `minInactiveDays`, `neverUsedOnly` and `ignoredIds` in that order; the
// first argument that fails rejects the call with its error text. The analysis itself then runs
// through `await_blocking` on moved copies of the arguments and the ports.
void qy_analyze_idle_apps(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_idle_failed, [](App& app, Invoke& inv) {
        auto reject_arg = [&](std::string text) { inv.responder->reject(json::Value(std::move(text))); };
        auto apps = read_apps_argument(inv.args, inv.cmd, "apps");
        if (!apps) return reject_arg(std::move(apps).error());
        auto min_days = read_arg(inv, "minInactiveDays", json::read_u32);
        if (!min_days) return reject_arg(std::move(min_days).error());
        auto never_used_only = read_arg(inv, "neverUsedOnly", json::read_bool);
        if (!never_used_only) return reject_arg(std::move(never_used_only).error());
        auto ignored = read_arg(inv, "ignoredIds", json::read_string_list);
        if (!ignored) return reject_arg(std::move(ignored).error());
        IdleOptions options{*min_days, *never_used_only, std::move(ignored).value()};
        answer(*inv.responder, await_blocking(app, k_idle_failed,
                                              [ports = app.ports, apps = std::move(apps).value(),
                                               options = std::move(options)]() -> CommandResult<json::Value> {
                                                  return serialize_idle_analysis(analyze_idle_apps(ports, apps, options));
                                              }));
    });
}

// Command table exported through `idle_commands`.
constexpr CommandEntry k_idle_commands[] = {
    {"qy_analyze_idle_apps", qy_analyze_idle_apps},
};

}  // namespace

// Read-only views of the word and suffix tables.
std::span<const std::string_view> runtime_words() { return k_runtime_words; }
std::span<const std::string_view> tray_tool_words() { return k_tray_tool_words; }
std::span<const std::string_view> generic_folder_suffixes() { return k_generic_folder_suffixes; }

// Non-ASCII words match as plain substrings, since CJK text has no spaces to mark word edges.
// ASCII words need non-alphanumeric neighbours or the text's ends; after a failed hit the search
// restarts at the hit's end. Example: "git" in "digital": the hit at 2 follows 'i', the search
// restarts at 5, and no hit remains, so the result is false.
bool contains_word(std::string_view text, std::string_view word) {
    if (has_non_ascii(word)) return text.find(word) != std::string_view::npos;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(word, from)) != std::string_view::npos;) {
        const std::size_t end = at + word.size();
        const bool clear_before = at == 0 || !is_ascii_alnum(static_cast<unsigned char>(text[at - 1]));
        const bool clear_after = end >= text.size() || !is_ascii_alnum(static_cast<unsigned char>(text[end]));
        if (clear_before && clear_after) return true;
        // `max` keeps the search moving even for an empty word, whose end equals its start.
        from = std::max(end, at + 1);
    }
    return false;
}

// Name and publisher joined by a space and lowercased, the text every word table is checked
// against.
std::string app_match_text(const InstalledApp& app) { return text::to_lower(app.name + " " + app.publisher); }

// Three characters in all, or two when one of them is non-ASCII, so short CJK names still count
// while two-letter ASCII names do not.
bool is_meaningful_name(std::string_view name) {
    const std::size_t chars = text::char_count(name);
    return chars >= 3 || (chars >= 2 && has_non_ascii(name));
}

void add_active_program(std::unordered_set<std::string>& programs, std::string_view command) {
    std::string_view s = text::trim(command);
    while (s.starts_with("\\??\\")) s.remove_prefix(4);
    auto path = program_path_from_command(s);
    if (!path) return;
    std::string key = normalize_path_key(*path);
    // Only normalized keys of at least `k_min_path_chars` characters are kept; commands with no
    // program path add nothing.
    if (text::char_count(key) >= k_min_path_chars) programs.insert(std::move(key));
}

// Adds one folder prefix for matching active programs. The folder is rejected when it is too
// short, fails `is_safe_to_delete`, has fewer than two backslashes (e.g. "c:\games"), or ends in a
// generic folder. Accepted folders get one trailing backslash and are added once.
void add_app_folder(const ProtectedPaths& guard, std::vector<std::string>& prefixes, std::string_view path) {
    std::string folder = normalize_path_key(path);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (text::char_count(folder) < k_min_path_chars) return;
    if (!is_safe_to_delete(guard, folder)) return;
    if (std::count(folder.begin(), folder.end(), '\\') < 2) return;
    for (std::string_view suffix : k_generic_folder_suffixes)
        if (folder.ends_with(suffix)) return;
    folder += '\\';
    if (std::find(prefixes.begin(), prefixes.end(), folder) == prefixes.end()) prefixes.push_back(std::move(folder));
}

// Pulls program paths out of raw shortcut bytes without parsing the format. The first pass takes
// ANSI runs that start with a drive letter, colon and backslash; the second pass takes UTF-16LE
// runs with the same start. Each run is kept only if it holds ".exe", so both encodings of one
// path may be returned.
std::vector<std::string> shortcut_program_paths(std::string_view bytes) {
    std::vector<std::string> out;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };

    if (n >= 8) {
        // `i + 7 < n` needs eight bytes from `i`, room for the shortest "X:\a.exe".
        for (std::size_t i = 0; i + 7 < n;) {
            if (!(is_ascii_alpha(at(i)) && at(i + 1) == ':' && at(i + 2) == '\\')) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < n && end - i < k_max_candidate && is_path_byte(at(end))) ++end;
            keep_exe_candidate(out, std::string(bytes.substr(i, end - i)));
            // The scan resumes after the run, so the same path is not found again from a later
            // offset.
            i = end;
        }
    }

    // Fifteen bytes from `i` are required before a wide run is tried.
    if (n >= 15) {
        for (std::size_t i = 0; i + 14 < n;) {
            if (!(is_ascii_alpha(at(i)) && at(i + 1) == 0 && at(i + 2) == ':' && at(i + 3) == 0 && at(i + 4) == '\\' &&
                  at(i + 5) == 0)) {
                ++i;
                continue;
            }
            std::u16string units;
            std::size_t end = i;
            while (end + 1 < n && units.size() < k_max_candidate) {
                // Bytes are read as little-endian UTF-16 units; a trailing odd byte is never read.
                const unsigned u = at(end) | (at(end + 1) << 8);
                if (!is_path_unit(u)) break;
                units.push_back(static_cast<char16_t>(u));
                end += 2;
            }
            keep_exe_candidate(out, text::utf16_to_utf8(units));
            i = end;
        }
    }
    return out;
}

// String values are decoded as text; DWORD and QWORD values of exactly 4 or 8 bytes become decimal
// text, read little-endian (bytes 01 00 00 00 give "1"); all other values give none.
std::optional<std::string> run_value_text(const RegValue& value) {
    switch (value.type) {
        case reg_type::sz:
        case reg_type::expand_sz:
        case reg_type::multi_sz:
            return decode_reg_string(value);
        case reg_type::dword: {
            if (value.data.size() != 4) return std::nullopt;
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
            return std::to_string(v);
        }
        case reg_type::qword: {
            if (value.data.size() != 8) return std::nullopt;
            std::uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
            return std::to_string(v);
        }
        default:
            return std::nullopt;
    }
}

// Every source adds to sets, so their order does not change the result; only shortcut folders fill
// `shortcut_names`.
ActiveSet collect_active_set(const Ports& ports) {
    ActiveSet active;
    add_run_entries(ports, active.programs);
    add_shortcuts(ports, active);
    add_automatic_services(ports, active.programs);
    for (std::string_view key : k_default_handler_keys) add_default_handler_program(ports, active.programs, key);
    add_running_processes(ports, active.programs);
    return active;
}

// Filters and grades each app; each skip below drops the app from the result entirely. `now_unix`
// is in seconds and `scanMs` measures only this function.
IdleAnalysis judge_idle_apps(const Ports& ports, const std::vector<InstalledApp>& apps, const IdleOptions& options,
                             const ActiveSet& active, std::int64_t now_unix) {
    const std::int64_t started = now_ns(*ports.clock);
    IdleAnalysis result;
    const ProtectedPaths guard(*ports.env);
    const std::unordered_set<std::string> ignored(options.ignored_ids.begin(), options.ignored_ids.end());
    const std::uint32_t min_days = options.min_inactive_days;
    // With a minimum of 7 days the never-used threshold is 30 and the medium limit 37; with 60
    // they are 60 and 90.
    const std::uint32_t never_used_threshold = std::max(min_days, k_never_used_floor);
    // Adding the extra days saturates at the uint32 maximum instead of wrapping round to a small
    // limit.
    const std::uint32_t medium_limit = min_days > std::numeric_limits<std::uint32_t>::max() - k_medium_extra_days
                                           ? std::numeric_limits<std::uint32_t>::max()
                                           : min_days + k_medium_extra_days;

    for (const auto& app : apps) {
        if (ignored.count(app.id) || app.isSystemComponent) continue;
        const std::string match = app_match_text(app);
        if (contains_any(match, k_runtime_words)) continue;

        // Folder prefixes come from the install location and from the folder of the program named
        // by DisplayIcon.
        std::vector<std::string> own_folders;
        if (app.installLocation) add_app_folder(guard, own_folders, *app.installLocation);
        if (app.displayIcon)
            if (auto program = program_path_from_command(*app.displayIcon))
                add_app_folder(guard, own_folders, winpath::parent(*program));
        if (any_starts_with(active.programs, own_folders)) continue;
        if (store_package_active(app, active.programs)) continue;
        if (pinned(text::to_lower(text::trim(app.name)), active.shortcut_names)) continue;

        std::optional<std::uint32_t> age;
        // Age is known only when the install date parses and is not in the future; a future date
        // leaves the age unknown rather than negative.
        if (auto installed = install_date_timestamp(app.installDate, *ports.clock); installed && *installed <= now_unix) {
            age = saturating_days(now_unix - *installed);
            if (*age < k_min_age_days) continue;
        }
        const bool tray = contains_any(match, k_tray_tool_words);

        IdleSuggestion s;
        s.app = app;
        if (app.lastUsedTimestamp) {
            // An app with a last-used time is never "never used", so it is skipped when only those
            // are asked for.
            if (options.never_used_only) continue;
            const std::int64_t last = *app.lastUsedTimestamp;
            // A last-use time in the future counts as 0 days, which falls below any nonzero
            // minimum.
            const std::uint32_t days = last < now_unix ? saturating_days(now_unix - last) : 0;
            if (days < min_days) continue;
            s.daysInactive = days;
            s.neverUsed = false;
            if (tray) {
                s.tier = IdleTier::Medium;
            } else if (app.usageSource && *app.usageSource == "appData") {
                s.tier = days < medium_limit ? IdleTier::Medium : IdleTier::High;
            } else {
                // A quiet app stays medium: under the medium limit, under 100 MiB, and not
                // launched exactly once or twice. Example: with a minimum of 30, an app of 50 MB
                // with 3 launches last used 45 days ago is medium; at 70 days it is high, and with
                // 1 launch it is high at any age.
                const bool quiet = days < medium_limit && app.sizeBytes <= k_small_program && app.launchCount != 1 &&
                                   app.launchCount != 2;
                s.tier = quiet ? IdleTier::Medium : IdleTier::High;
            }
            // An app launched once gets the launched-once reason text; all others get the plain
            // days-unused text.
            s.reason = app.launchCount == 1 ? days_text("仅启动 1 次 · {} 天未用", days) : days_text("{} 天未使用", days);
        } else {
            if (app.launchCount > k_max_quiet_launches) continue;
            if (options.never_used_only) {
                // Without a minimum-age check here, an app with an unknown install age would still
                // be suggested when only never-used apps are asked for.
                if (age && *age < k_min_age_days) continue;
            } else {
                // Otherwise a known age of at least the never-used threshold is required.
                if (!age || *age < never_used_threshold) continue;
            }
            s.daysInactive = age;
            s.neverUsed = true;
            s.tier = IdleTier::Medium;
            s.reason = tray  ? std::string("无启动记录（可能后台或右键调用）")
                       : age ? days_text("安装 {} 天无使用记录（建议核对）", *age)
                             : std::string("未检测到使用记录（建议核对）");
        }
        // Only high-tier suggestions start selected and add to the reclaimable total.
        s.selected = s.tier == IdleTier::High;
        result.suggestions.push_back(std::move(s));
    }

    // Each lowercase name is computed once for the final tie-break. Order: high before medium,
    // then more idle days (none counts as 0), then larger size, then name; `stable_sort` keeps
    // input order among full ties.
    std::vector<std::pair<std::string, IdleSuggestion>> keyed;
    keyed.reserve(result.suggestions.size());
    for (auto& s : result.suggestions) keyed.emplace_back(text::to_lower(s.app.name), std::move(s));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const IdleSuggestion& x = a.second;
        const IdleSuggestion& y = b.second;
        if (x.tier != y.tier) return x.tier == IdleTier::High;
        const std::uint32_t dx = x.daysInactive.value_or(0), dy = y.daysInactive.value_or(0);
        if (dx != dy) return dx > dy;
        if (x.app.sizeBytes != y.app.sizeBytes) return x.app.sizeBytes > y.app.sizeBytes;
        return a.first < b.first;
    });
    result.suggestions.clear();
    for (auto& [name, s] : keyed) {
        if (s.selected) {
            // The selected sizes are added with saturation at the uint64 maximum instead of
            // overflowing.
            const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - result.totalReclaimableBytes;
            result.totalReclaimableBytes += std::min(room, s.app.sizeBytes);
        }
        result.suggestions.push_back(std::move(s));
    }
    const std::int64_t elapsed = now_ns(*ports.clock) - started;
    // A clock that steps backwards yields 0 ms rather than a wrapped value.
    result.scanMs = elapsed > 0 ? static_cast<std::uint64_t>(elapsed / 1'000'000) : 0;
    return result;
}

// Elevation is read before the sources are collected and only reported back in `usedAdminSources`;
// the current time is cut to whole seconds to match the usage timestamps.
IdleAnalysis analyze_idle_apps(const Ports& ports, const std::vector<InstalledApp>& apps, const IdleOptions& options) {
    const bool elevated = is_elevated(*ports.processes);
    const ActiveSet active = collect_active_set(ports);
    std::int64_t now = now_ns(*ports.clock) / 1'000'000'000;
    IdleAnalysis result = judge_idle_apps(ports, apps, options, active, now);
    result.usedAdminSources = elevated;
    return result;
}

// One object per suggestion, in sorted order; `daysInactive` is null when no day count is known.
json::Value serialize_idle_analysis(const IdleAnalysis& analysis) {
    json::Value list = json::Value::array();
    for (const auto& s : analysis.suggestions) {
        json::Value v = json::Value::object();
        v["app"] = serialize_installed_app(s.app);
        v["tier"] = s.tier == IdleTier::High ? "high" : "medium";
        v["daysInactive"] = nullable_days(s.daysInactive);
        v["neverUsed"] = s.neverUsed;
        v["reason"] = s.reason;
        v["selected"] = s.selected;
        list.push_back(std::move(v));
    }
    json::Value out = json::Value::object();
    out["suggestions"] = std::move(list);
    out["totalReclaimableBytes"] = analysis.totalReclaimableBytes;
    out["usedAdminSources"] = analysis.usedAdminSources;
    out["scanMs"] = analysis.scanMs;
    return out;
}

std::span<const CommandEntry> idle_commands() { return k_idle_commands; }

}  // namespace qy
