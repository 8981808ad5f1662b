/*
 * Tests the idle-app analysis. It covers word matching against the runtime/vendor and tray-tool
 * tables and pulling program paths out of shortcut bytes. It covers collecting the active set of
 * programs and shortcut names from Run keys, auto-start services, default-handler commands, pinned
 * and startup shortcuts and running processes. It also covers judge_idle_apps, which turns
 * installed apps into suggestions with a tier, days inactive and reason. Apps are built via
 * AppFields and make_app with times relative to k_now, which the fake clock reports, so day counts
 * come out exact. The last test runs the analysis through dispatch_command, with JSON in and out.
 */
#include "features/uninstaller/idle.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/civil_time.hpp"
#include "fakes/fake_launcher.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

using fakes::reg_sz;

// FakeClock's now: 2023-11-14 22:13:20 UTC; local time is UTC.
constexpr std::int64_t k_now = 1'700'000'000;
// Seconds per day, used to place install dates and last-use times whole days before k_now.
constexpr std::int64_t k_day = 86'400;
constexpr std::uint64_t k_mib = 1024 * 1024;

// The install date `days` days before now: its local midnight lies `days` whole days back.
std::string date_days_ago(int days) {
    // Local time equals UTC here, so the civil date of k_now minus days × 86400 is exactly `days`
    // days back. The output has the YYYY-MM-DD form that installDate is parsed from.
    const CivilTime t = civil_from_unix(k_now - days * k_day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

// Every field defaults to empty or zero, so a case sets only what matters through designated
// initializers. last_used_days_ago stays unset for a never-used app, and a negative value puts the
// last use in the future.
struct AppFields {
    std::string name = "Sample Tool";
    std::string publisher;
    std::string installDate;
    std::optional<int> last_used_days_ago;
    std::uint32_t launchCount = 0;
    std::optional<std::string> usageSource;
    std::uint64_t sizeBytes = 0;
    std::optional<std::string> installLocation;
    std::optional<std::string> displayIcon;
    bool isSystemComponent = false;
};

// The id is "Hkcu:" plus the name, which is the form ignoredIds refer to, as with "Hkcu:Ignored".
// Equal fields give equal apps, so a suggestion's app can be compared with a second make_app call.
InstalledApp make_app(const AppFields& s) {
    InstalledApp a;
    a.id = "Hkcu:" + s.name;
    a.name = s.name;
    a.publisher = s.publisher;
    a.installDate = s.installDate;
    if (s.last_used_days_ago) a.lastUsedTimestamp = k_now - *s.last_used_days_ago * k_day;
    a.launchCount = s.launchCount;
    a.usageSource = s.usageSource;
    a.sizeBytes = s.sizeBytes;
    a.installLocation = s.installLocation;
    a.displayIcon = s.displayIcon;
    a.isSystemComponent = s.isSystemComponent;
    a.registryKeyPath = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + s.name;
    a.registryRoot = RegistryRoot::Hkcu;
    return a;
}

// Each call uses fresh fakes, an empty active set unless one is given, and k_now as the current
// time.
IdleAnalysis judge(const std::vector<InstalledApp>& apps, IdleOptions options, const ActiveSet& active = {}) {
    fakes::FakePorts p;
    return judge_idle_apps(p.ports, apps, options, active, k_now);
}

// An ASCII word must be bounded by non-alphanumeric characters or by non-ASCII ones: "-" counts,
// "x" in "xvpn" does not, and "elan" is not found in "elantra". A non-ASCII word matches anywhere
// as a substring.
TEST(IdleWords, ContainsWord) {
    struct Case {
        std::string text, word;
        bool match;
    } cases[] = {
        {"geforce experience nvidia corporation", "nvidia", true},
        {"touchpad elan microelectronics", "elan", true},
        {"elantra tools ", "elan", false},
        {"显卡驱动程序 ", "驱动", true},  // non-ASCII words match anywhere
        {"xvpn client", "vpn", false},
        {"my-vpn client", "vpn", true},
        {"vpnvpn vpn", "vpn", true},  // the search goes on after a failed occurrence
        {"git", "git", true},
        {"gitkraken", "git", false},
        {"中git中", "git", true},  // non-ASCII neighbours are boundaries
        {"visual c++ 2015", "visual c++", true},
        {"node.js runtime", "node.js", true},
        {"everything 1.4", "everything", true},
        {"", "git", false},
    };
    for (const auto& c : cases) EXPECT_EQ(contains_word(c.text, c.word), c.match) << c.text << " / " << c.word;
}

// Pinning table sizes and both ends makes any edit to the word lists fail here first.
TEST(IdleWords, TablesAsGiven) {
    EXPECT_EQ(runtime_words().size(), 224u);
    EXPECT_EQ(runtime_words().front(), "visual c++");
    EXPECT_EQ(runtime_words().back(), "openssh");
    EXPECT_EQ(tray_tool_words().size(), 19u);
    EXPECT_EQ(tray_tool_words().back(), "rainmeter");
    EXPECT_EQ(generic_folder_suffixes().size(), 11u);
}

// The rule is not a byte count: "abc" and "微" are both 3 bytes, yet only "abc" is meaningful,
// while two Chinese characters suffice.
TEST(IdleWords, MeaningfulNames) {
    EXPECT_TRUE(is_meaningful_name("abc"));
    EXPECT_FALSE(is_meaningful_name("ab"));
    EXPECT_TRUE(is_meaningful_name("微信"));
    EXPECT_FALSE(is_meaningful_name("微"));
    EXPECT_FALSE(is_meaningful_name(""));
}

// The bytes are scanned twice, first as single bytes and then as UTF-16LE, and single-byte results
// come first. A candidate starts at a drive letter, colon and backslash. It is cut after the first
// ".exe", dropped if it has none, and ended by a quote. A candidate over 260 bytes yields nothing.
// A start is tried only while at least 8 bytes remain: in the 9-byte "xyC:\.exe" the path starts
// with 7 bytes left, one byte earlier it has 8.
TEST(IdleShortcuts, ByteScans) {
    // Writes each code unit low byte first, which is UTF-16LE.
    auto utf16 = [](std::u16string s) {
        std::string b;
        for (char16_t c : s) {
            b.push_back(static_cast<char>(c & 0xFF));
            b.push_back(static_cast<char>(c >> 8));
        }
        return b;
    };
    // Arbitrary binary bytes placed around each path so the scan has to find it inside non-text
    // data.
    const std::string junk("\x4c\x00\x00\x00\x01\x14\x02\x00", 8);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> paths;
    } cases[] = {
        {"single-byte path between binary data",
         junk + "C:\\Program Files\\Foo\\Foo.EXE" + std::string("\0\0", 2) + junk,
         {"C:\\Program Files\\Foo\\Foo.EXE"}},
        {"cut after the first .exe", junk + "d:\\a.exe.exe --flag" + junk, {"d:\\a.exe"}},
        {"a path without .exe is dropped", junk + "C:\\Docs\\readme.txt" + junk, {}},
        {"a quote ends the candidate", junk + "C:\\x\\y.ex\"e.exe" + junk, {}},
        {"both passes, single bytes first",
         junk + utf16(u"E:\\工具\\编辑器.exe /x") + std::string("\0\0", 2) + "C:\\w\\v.exe" + junk,
         {"C:\\w\\v.exe", "E:\\工具\\编辑器.exe"}},
        {"candidates stop at 260 bytes", junk + "C:\\" + std::string(257, 'a') + ".exe" + junk, {}},
        {"a path in the last 7 bytes is not examined", "xyC:\\.exe", {}},
        {"one byte earlier it is", "xC:\\.exe!", {"C:\\.exe"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcut_program_paths(c.bytes), c.paths) << c.name;
}

TEST(IdleActiveSet, ProgramsAndFolders) {
    std::unordered_set<std::string> programs;
    add_active_program(programs, "  \\??\\C:\\Tools\\x.exe");
    add_active_program(programs, "\"C:\\Program Files\\Foo\\foo.exe\" --tray");
    add_active_program(programs, "C:\\a\\b");                        // 6 characters: too short
    add_active_program(programs, "C:\\Windows\\System32\\svc.exe");  // system programs are no evidence
    add_active_program(programs, "no path here");
    EXPECT_EQ(programs, (std::unordered_set<std::string>{"c:\\tools\\x.exe", "c:\\program files\\foo\\foo.exe"}));

    const ProtectedPaths guard;
    std::vector<std::string> prefixes;
    for (std::string_view path : {"C:\\Program Files\\Foo\\\\", "c:/program files/foo", "C:\\Program Files",
                                  "D:\\Program Files (x86)", "D:\\Games", "E:\\x\\Common Files", "C:\\a\\b", "C:\\ab\\c",
                                  "D:\\Apps\\Bar", "C:\\Users\\tester\\AppData\\Local\\Programs"})
        add_app_folder(guard, prefixes, path);
    EXPECT_EQ(prefixes, (std::vector<std::string>{"c:\\program files\\foo\\", "c:\\ab\\c\\", "d:\\apps\\bar\\"}));
}

// Strings are returned unexpanded, and multi_sz items are joined by newlines. dword and qword
// values are read little-endian and printed in decimal: 0x2a is 42, and the qword with 1 in both
// 32-bit halves is 4294967296 + 1. A dword shorter than 4 bytes and any binary value give nullopt.
TEST(IdleActiveSet, RunValueText) {
    auto value = [](std::uint32_t type, std::string data) {
        RegValue v;
        v.type = type;
        v.data = std::move(data);
        return v;
    };
    struct Case {
        RegValue value;
        std::optional<std::string> text;
    } cases[] = {
        {value(reg_type::sz, reg_sz("C:\\a.exe")), "C:\\a.exe"},
        {value(reg_type::expand_sz, reg_sz("%ProgramFiles%\\b.exe")), "%ProgramFiles%\\b.exe"},
        {value(reg_type::multi_sz, reg_sz(std::string("C:\\a.exe\0C:\\b.exe", 17)) + std::string(2, '\0')),
         "C:\\a.exe\nC:\\b.exe"},
        {value(reg_type::dword, std::string("\x2a\x00\x00\x00", 4)), "42"},
        {value(reg_type::dword, std::string("\x2a\x00", 2)), std::nullopt},
        {value(reg_type::qword, std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8)), "4294967297"},
        {value(reg_type::binary, "C:\\a.exe"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(run_value_text(c.value), c.text);
}

// Every source of the active set, seeded into the fakes.
TEST(IdleActiveSet, CollectsEverySource) {
    fakes::FakePorts p;
    fakes::FakeProcessList processes;
    Ports ports = p.ports;
    ports.process_list = &processes;
    // These variables locate the roaming and program-data Start Menu and pinned folders, which the
    // fake file system seeds below.
    p.env.vars["APPDATA"] = "C:\\Users\\tester\\AppData\\Roaming";
    p.env.vars["ProgramData"] = "C:\\ProgramData";
    auto& reg = p.registry;

    reg.set_string(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Chat",
                   "\"C:\\Apps\\Chat\\chat.exe\" --minimized");
    reg.set(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Sync",
            {reg_type::expand_sz, reg_sz("D:\\Sync\\sync.exe /background")});
    reg.set_string(RegRoot::LocalMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "Old",
                   "C:\\Old App\\old.exe");
    reg.set_dword(RegRoot::CurrentUser, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "Num", 7);

    const std::string services = "SYSTEM\\CurrentControlSet\\Services\\";
    reg.set_dword(RegRoot::LocalMachine, services + "AutoSvc", "Start", 2);
    reg.set_string(RegRoot::LocalMachine, services + "AutoSvc", "ImagePath", "\\??\\C:\\Tools\\x.exe");
    reg.set_dword(RegRoot::LocalMachine, services + "ManualSvc", "Start", 3);
    reg.set_string(RegRoot::LocalMachine, services + "ManualSvc", "ImagePath", "C:\\Manual\\m.exe");
    reg.set_string(RegRoot::LocalMachine, services + "NoStart", "ImagePath", "C:\\NoStart\\n.exe");

    reg.set_string(RegRoot::CurrentUser,
                   "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice", "ProgId",
                   "MailURL");
    reg.set_string(RegRoot::ClassesRoot, "MailURL\\shell\\open\\command", "", "\"C:\\Mail\\mail.exe\" /m \"%1\"");
    reg.set_string(RegRoot::CurrentUser,
                   "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\UserChoice", "ProgId",
                   "MissingProgId");

    const std::string pinned = "C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned";
    p.fs.add_file(pinned + "\\TaskBar\\Foo Bar.lnk", std::string(16, '\0') + "C:\\Apps\\Foo\\foo.exe" + std::string(8, '\0'));
    p.fs.add_file(pinned + "\\TaskBar\\ab.lnk", "");
    p.fs.add_file(pinned + "\\TaskBar\\notes.txt", "");
    p.fs.add_file(pinned + "\\TaskBar\\Huge.lnk", std::string(262'145, 'x') + "C:\\Huge\\huge.exe" + std::string(8, '\0'));
    p.fs.add_file(pinned + "\\ImplicitAppShortcuts\\abc123\\Editor.LNK", "");
    p.fs.add_file("C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Tray Clock.lnk",
                  "");
    p.fs.add_file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\ 微信 .lnk", "");

    processes.processes = {{4, "C:\\Program Files\\Foo\\bin\\foo.exe"}, {0, "C:\\Idle\\idle.exe"}};

    const ActiveSet active = collect_active_set(ports);
    EXPECT_EQ(active.programs, (std::unordered_set<std::string>{
                                   "c:\\apps\\chat\\chat.exe", "d:\\sync\\sync.exe", "c:\\old app\\old.exe",
                                   "c:\\tools\\x.exe", "c:\\mail\\mail.exe", "c:\\apps\\foo\\foo.exe",
                                   "c:\\program files\\foo\\bin\\foo.exe"}));
    EXPECT_EQ(active.shortcut_names,
              (std::unordered_set<std::string>{"foo bar", "huge", "editor", "tray clock", "微信"}));
}

// days is nullopt when an app has neither a last-use time nor an install date.
struct Expect {
    IdleTier tier;
    std::optional<std::uint32_t> days;
    std::string reason;
};

// In never-used mode, an app without a last-use time is suggested once installed at least 14 days
// or when it has no date. In threshold mode it needs an install age at or above the minimum, and a
// date in the future has no age. Five launches without a time count as use. For used apps, 60
// days, 100 MiB or at most two launches give High, but a time from app data needs the days. Tray
// tools and never-used apps stay Medium. A future last use counts as 0 days.
TEST(IdleJudging, ThresholdsTiersAndReasons) {
    // The fields are the minimum days, never-used-only mode and ignored ids, matching the
    // command's minInactiveDays, neverUsedOnly and ignoredIds.
    const IdleOptions idle30{30, false, {}};
    const IdleOptions idle90{90, false, {}};
    const IdleOptions never{0, true, {}};
    const auto M = IdleTier::Medium;
    const auto H = IdleTier::High;
    struct Case {
        const char* name;
        AppFields app;
        IdleOptions options;
        std::optional<Expect> expect;
    } cases[] = {
        {"installed 13 days ago, never used", {.installDate = date_days_ago(13)}, never, std::nullopt},
        {"installed 13 days ago, used long ago", {.installDate = date_days_ago(13), .last_used_days_ago = 100}, idle30,
         std::nullopt},
        {"installed 14 days ago, never used", {.installDate = date_days_ago(14)}, never,
         Expect{M, 14, "安装 14 天无使用记录（建议核对）"}},
        {"29 days without use under 30", {.installDate = date_days_ago(29)}, idle30, std::nullopt},
        {"30 days without use under 30", {.installDate = date_days_ago(30)}, idle30,
         Expect{M, 30, "安装 30 天无使用记录（建议核对）"}},
        {"89 days without use under 90", {.installDate = date_days_ago(89)}, idle90, std::nullopt},
        {"90 days without use under 90", {.installDate = date_days_ago(90)}, idle90,
         Expect{M, 90, "安装 90 天无使用记录（建议核对）"}},
        {"never used, no install date", {}, never, Expect{M, std::nullopt, "未检测到使用记录（建议核对）"}},
        {"never used tray tool", {.name = "Everything"}, never, Expect{M, std::nullopt, "无启动记录（可能后台或右键调用）"}},
        {"no install date outside never-used mode", {}, idle30, std::nullopt},
        {"future install date has no age", {.installDate = "2099-01-01"}, idle30, std::nullopt},
        {"five launches without a time", {.launchCount = 5}, never, std::nullopt},
        {"four launches without a time", {.launchCount = 4}, never, Expect{M, std::nullopt, "未检测到使用记录（建议核对）"}},
        {"40 days, 50 MiB, 3 launches", {.last_used_days_ago = 40, .launchCount = 3, .sizeBytes = 50 * k_mib}, idle30,
         Expect{M, 40, "40 天未使用"}},
        {"40 days, 50 MiB, one launch", {.last_used_days_ago = 40, .launchCount = 1, .sizeBytes = 50 * k_mib}, idle30,
         Expect{H, 40, "仅启动 1 次 · 40 天未用"}},
        {"40 days, 50 MiB, two launches", {.last_used_days_ago = 40, .launchCount = 2, .sizeBytes = 50 * k_mib},
         idle30, Expect{H, 40, "40 天未使用"}},
        {"40 days, 100 MiB, 3 launches", {.last_used_days_ago = 40, .launchCount = 3, .sizeBytes = 100 * k_mib},
         idle30, Expect{H, 40, "40 天未使用"}},
        {"40 days, 200 MiB, 3 launches", {.last_used_days_ago = 40, .launchCount = 3, .sizeBytes = 200 * k_mib},
         idle30, Expect{H, 40, "40 天未使用"}},
        {"60 days reaches the medium limit", {.last_used_days_ago = 60, .launchCount = 3}, idle30,
         Expect{H, 60, "60 天未使用"}},
        {"29 days used under 30", {.last_used_days_ago = 29}, idle30, std::nullopt},
        {"app-data time, 70 days", {.last_used_days_ago = 70, .launchCount = 3, .usageSource = "appData"}, idle30,
         Expect{H, 70, "70 天未使用"}},
        {"app-data time, 50 days, one launch",
         {.last_used_days_ago = 50, .launchCount = 1, .usageSource = "appData"}, idle30,
         Expect{M, 50, "仅启动 1 次 · 50 天未用"}},
        {"tray tool used long ago", {.name = "Everything", .last_used_days_ago = 400, .sizeBytes = 500 * k_mib},
         idle30, Expect{M, 400, "400 天未使用"}},
        {"last use in the future, minimum 0", {.last_used_days_ago = -3}, IdleOptions{0, false, {}},
         Expect{M, 0, "0 天未使用"}},
        {"last use in the future, minimum 1", {.last_used_days_ago = -3}, IdleOptions{1, false, {}}, std::nullopt},
        {"used programs in never-used mode", {.last_used_days_ago = 400}, never, std::nullopt},
        {"ignored id", {.name = "Ignored"}, IdleOptions{0, true, {"Hkcu:Ignored"}}, std::nullopt},
        {"system component", {.isSystemComponent = true}, never, std::nullopt},
        {"vendor word in the publisher", {.name = "GeForce Experience", .publisher = "NVIDIA Corporation"}, never,
         std::nullopt},
        {"Chinese runtime word inside a name", {.name = "显卡驱动程序"}, never, std::nullopt},
        {"ELAN as publisher", {.name = "Touch Tool", .publisher = "ELAN Microelectronics"}, never, std::nullopt},
        {"Elantra is not ELAN", {.name = "Elantra Tools"}, never, Expect{M, std::nullopt, "未检测到使用记录（建议核对）"}},
    };
    // Each app is judged alone with an empty active set. neverUsed must mirror the absence of a
    // last-use time, selected must be true exactly for High, and the app must come back unchanged.
    for (const auto& c : cases) {
        const IdleAnalysis r = judge({make_app(c.app)}, c.options);
        if (!c.expect) {
            EXPECT_TRUE(r.suggestions.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(r.suggestions.size(), 1u) << c.name;
        const IdleSuggestion& s = r.suggestions[0];
        EXPECT_EQ(s.tier, c.expect->tier) << c.name;
        EXPECT_EQ(s.daysInactive, c.expect->days) << c.name;
        EXPECT_EQ(s.reason, c.expect->reason) << c.name;
        EXPECT_EQ(s.neverUsed, !c.app.last_used_days_ago.has_value()) << c.name;
        EXPECT_EQ(s.selected, s.tier == IdleTier::High) << c.name;
        EXPECT_EQ(s.app, make_app(c.app)) << c.name;
    }
}

// A running program protects an app when it lies under the app's install folder or under its
// icon's folder. The folder ends in '\', so "C:\Apps\Ba" does not cover "bar". A generic folder
// protects nothing. A pinned shortcut name protects an app when one name contains the other at
// word boundaries and the app's name is meaningful.
TEST(IdleJudging, ActiveProgramsProtectTheirOwners) {
    ActiveSet active;
    active.programs = {"c:\\program files\\foo\\bin\\foo.exe", "c:\\apps\\bar\\bar.exe",
                       "c:\\program files\\windowsapps\\contoso.notes_1.0.0.0_x64__abc\\notes.exe"};
    active.shortcut_names = {"foo bar"};
    struct Case {
        const char* name;
        AppFields app;
        bool kept_out;
    } cases[] = {
        {"install folder with a running program", {.name = "Foo", .installLocation = "C:\\Program Files\\Foo\\"}, true},
        {"generic install folder protects nothing", {.name = "Zed", .installLocation = "C:\\Program Files"}, false},
        {"icon folder with a running program", {.name = "Baz", .displayIcon = "\"C:\\Apps\\Bar\\bar.exe\",0"}, true},
        {"a sibling folder", {.name = "Qux", .installLocation = "C:\\Apps\\Ba"}, false},
        {"pinned name", {.name = "Foo"}, true},
        {"pinned name with more words", {.name = " Foo Bar Pro "}, true},
        {"not a word boundary", {.name = "Foobar"}, false},
        {"too short to match a shortcut", {.name = "Fo"}, false},
    };
    for (const auto& c : cases) {
        const IdleAnalysis r = judge({make_app(c.app)}, IdleOptions{0, true, {}}, active);
        EXPECT_EQ(r.suggestions.empty(), c.kept_out) << c.name;
    }

    InstalledApp store = make_app({.name = "Notes"});
    store.kind = AppKind::Store;
    store.packageFullName = "Contoso.Notes_1.0.0.0_x64__abc";
    // A Store app is protected by a running program inside a WindowsApps folder that starts with
    // its package name.
    EXPECT_TRUE(judge({store}, IdleOptions{0, true, {}}, active).suggestions.empty());
    store.packageFullName = "Abc_1.0.0.0_x64__abc";  // a package name of 3 bytes is too vague
    // This program would match the package "Abc" by prefix, yet the suggestion remains, because a
    // name that short is not used.
    active.programs.insert("c:\\program files\\windowsapps\\abc_1\\a.exe");
    EXPECT_EQ(judge({store}, IdleOptions{0, true, {}}, active).suggestions.size(), 1u);
}

// High comes before Medium. Within a tier, more days come first, then larger size, then name:
// "Alpha" before "beta" at equal days and size. The total counts only the four High apps, 200 +
// 400 + 300 + 300 = 1200 MiB. The 10-byte Medium app is left out.
TEST(IdleJudging, OrderAndTotal) {
    auto used = [](std::string name, int days, std::uint64_t size, std::uint32_t launches) {
        return make_app({.name = std::move(name), .last_used_days_ago = days, .launchCount = launches, .sizeBytes = size});
    };
    const std::vector<InstalledApp> apps = {
        used("medium small", 40, 10, 3),           // medium
        used("beta", 100, 300 * k_mib, 3),         // high
        make_app({.name = "Never", .installDate = date_days_ago(500)}),  // medium, 500 days
        used("Alpha", 100, 300 * k_mib, 3),        // high, same days and size as beta
        used("gamma", 200, 200 * k_mib, 3),        // high, more days
        used("big", 100, 400 * k_mib, 3),          // high, bigger
    };
    const IdleAnalysis r = judge(apps, IdleOptions{30, false, {}});
    std::vector<std::string> names;
    for (const auto& s : r.suggestions) names.push_back(s.app.name);
    EXPECT_EQ(names, (std::vector<std::string>{"gamma", "big", "Alpha", "beta", "Never", "medium small"}));
    EXPECT_EQ(r.totalReclaimableBytes, (200 + 400 + 300 + 300) * k_mib);
}

// Busy is kept out because the fake process list runs a program under its install folder. New is
// in ignoredIds. Idle, unused for 90 days, is High and selected. The elevated fake process port is
// reported back as usedAdminSources.
TEST(IdleCommand, AnswersTheAnalysis) {
    fakes::FakePorts p;
    fakes::FakeProcessList processes;
    Ports ports = p.ports;
    ports.process_list = &processes;
    p.processes.elevated = true;
    processes.processes = {{8, "C:\\Apps\\Busy\\busy.exe"}};

    json::Value apps = json::Value::array();
    apps.push_back(serialize_installed_app(make_app({.name = "Busy", .last_used_days_ago = 90, .installLocation = "C:\\Apps\\Busy"})));
    apps.push_back(serialize_installed_app(make_app({.name = "Idle", .last_used_days_ago = 90, .sizeBytes = 2048})));
    apps.push_back(serialize_installed_app(make_app({.name = "New", .last_used_days_ago = 90})));

    Runtime runtime{1, 1};
    App app{ports, &runtime};
    std::promise<std::pair<bool, json::Value>> done;
    auto responder = std::make_shared<Responder>(
        [&](bool resolved, json::Value payload) { done.set_value({resolved, std::move(payload)}); });
    Invoke invoke{"qy_analyze_idle_apps",
                  {{"apps", apps}, {"minInactiveDays", 30u}, {"neverUsedOnly", false}, {"ignoredIds", {"Hkcu:New"}}},
                  responder};
    responder.reset();
    ASSERT_TRUE(dispatch_command(app, invoke));
    invoke.responder.reset();
    auto [resolved, payload] = done.get_future().get();
    ASSERT_TRUE(resolved) << json::dump_compact(payload).value();

    json::Value expected_suggestion = json::Value::object();
    // The suggestion echoes the app in the same serialized form the request sent.
    expected_suggestion["app"] = apps[1];
    expected_suggestion["tier"] = "high";
    expected_suggestion["daysInactive"] = 90;
    expected_suggestion["neverUsed"] = false;
    expected_suggestion["reason"] = "90 天未使用";
    expected_suggestion["selected"] = true;
    json::Value expected = json::Value::object();
    expected["suggestions"] = json::Value::array({expected_suggestion});
    expected["totalReclaimableBytes"] = 2048;
    expected["usedAdminSources"] = true;
    expected["scanMs"] = 0;  // the fake clock stands still
    EXPECT_EQ(json::dump_compact(payload).value(), json::dump_compact(expected).value());
}

}  // namespace
}  // namespace qy
