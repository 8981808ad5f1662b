/*
 * Tests the usage evidence attached to installed apps. The text helpers cover ROT13, path keys,
 * known-folder GUIDs, FILETIME and prefetch names, and local-midnight dates. build_usage_index is
 * tested as it reads UserAssist, FeatureUsage, BAM and Prefetch through the fake ports.
 * apply_usage is tested as it merges every index entry matching an app into one UsageEvidence,
 * falling back to app-data folder times. Local helpers write raw little-endian registry bytes so
 * records take the shape the parser reads. Times are measured against k_now, the fake clock's
 * current time.
 */
#include "features/uninstaller/usage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

using fakes::FakePorts;

constexpr std::int64_t k_now = 1'700'000'000;  // the fake clock's time, 2023-11-14 22:13:20 UTC
constexpr std::int64_t k_day = 86'400;

// Converts unix seconds to FILETIME, which counts 100 ns ticks from its own epoch: shift by
// 11,644,473,600 seconds, then multiply by 10^7. Unix 0 becomes 116,444,736,000,000,000.
std::uint64_t filetime(std::int64_t unix_seconds) {
    return static_cast<std::uint64_t>(unix_seconds + 11'644'473'600) * 10'000'000;
}

// Writes the low width bytes of v, least significant first, starting at offset at; the caller must
// size bytes so at + width fits.
void put_le(std::string& bytes, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A UserAssist record: the run count at byte 4, the last run at byte 60.
RegValue user_assist_data(std::uint32_t count, std::uint64_t last_run, std::size_t size = 72) {
    std::string bytes(size, '\0');
    put_le(bytes, 4, count, 4);
    // Records shorter than 68 bytes cannot hold the eight-byte time at offset 60, so it is
    // skipped, which lets tests build truncated records.
    if (size >= 68) put_le(bytes, 60, last_run, 8);
    return {reg_type::binary, bytes};
}

RegValue le_value(std::uint64_t v, int width) {
    std::string bytes(static_cast<std::size_t>(width), '\0');
    put_le(bytes, 0, v, width);
    // Four-byte values are tagged REG_DWORD and other widths REG_BINARY, so FeatureUsage counts
    // and BAM times are stored in these types.
    return {width == 4 ? reg_type::dword : reg_type::binary, bytes};
}

// Value names under these Count keys are ROT13-encoded, which the put helper below applies.
const std::string k_user_assist =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist\\{CEBFF5CD-ACE2-4F4F-9178-9926F41749EA}\\Count";
const std::string k_user_assist2 =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist\\{F4E57C4B-2036-45F0-A9AB-443BCFE33D9F}\\Count";
const std::string k_app_switched = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FeatureUsage\\AppSwitched";
const std::string k_app_launch = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FeatureUsage\\AppLaunch";
const std::string k_bam_user = "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings\\S-1-5-21-1";
const std::string k_bam_legacy_user = "SYSTEM\\CurrentControlSet\\Services\\bam\\UserSettings\\S-1-5-21-2";

// Expected evidence in order: last-used unix time, source name, launch count.
UsageEvidence ev(std::optional<std::int64_t> t, std::optional<std::string> source, std::uint32_t count) {
    return {t, std::move(source), count};
}

// A desktop app whose id carries the Hklm64: prefix. Location and icon are what the matcher
// derives paths and executable names from.
InstalledApp desktop(std::string name, std::optional<std::string> location = std::nullopt,
                     std::optional<std::string> icon = std::nullopt) {
    InstalledApp app;
    app.id = "Hklm64:" + name;
    app.name = std::move(name);
    app.installLocation = std::move(location);
    app.displayIcon = std::move(icon);
    return app;
}

// Only ASCII letters rotate and their case is kept. Digits, punctuation and non-ASCII bytes pass
// through, and the reverse check shows applying it twice restores the input.
TEST(UsageText, Rot13) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"HRZR_PGYFRFFVBA", "UEME_CTLSESSION"},
        {"{6Q809377-6NS0-444O-8957-N3773S02200R}\\Sbb\\sbb.rkr", "{6D809377-6AF0-444B-8957-A3773F02200E}\\Foo\\foo.exe"},
        {"nmNZ", "azAM"},
        {"中文 1-_!", "中文 1-_!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rot13(c.in), c.out);
        EXPECT_EQ(rot13(c.out), c.in);
    }
}

// Trims, strips quotes at both ends, turns / into \, drops trailing backslashes, and lowercases
// ASCII letters. The result is the key that path entries are stored and looked up under, and a
// string of only backslashes becomes empty.
TEST(UsageText, NormalizePathKey) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  \"C:/Program Files/Foo/\"  ", "c:\\program files\\foo"},
        {"\"\"C:\\Foo\\\\\"", "c:\\foo"},
        {"C:\\ÄBC\\Foo.EXE", "c:\\Äbc\\foo.exe"},  // only ASCII letters are folded
        {" \" C:\\x\" ", " c:\\x"},                   // quotes removed after trimming, not before
        {"\\\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path_key(c.in), c.out) << c.in;
}

TEST(UsageText, KnownFolderGuids) {
    fakes::FakeEnvironment env;
    env.vars = {{"LOCALAPPDATA", "C:\\Users\\t\\AppData\\Local"}, {"APPDATA", "C:\\Users\\t\\AppData\\Roaming"},
                {"USERPROFILE", "C:\\Users\\t"}};
    struct Case {
        std::string in, out;
    } cases[] = {
        {"{6D809377-6AF0-444B-8957-A3773F02200E}\\Foo\\foo.exe", "C:\\Program Files\\Foo\\foo.exe"},
        {"{6d809377-6af0-444b-8957-a3773f02200e}\\Foo", "C:\\Program Files\\Foo"},
        {"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}\\Bar", "C:\\Program Files (x86)\\Bar"},
        {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}\\x.exe", "C:\\Users\\t\\AppData\\Local\\x.exe"},
        {"{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}\\y.exe", "C:\\Users\\t\\AppData\\Local\\Programs\\y.exe"},
        {"{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}\\z.lnk",
         "C:\\Users\\t\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\z.lnk"},
        {"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}\\d.lnk", "C:\\Users\\t\\Desktop\\d.lnk"},
        {"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\notepad.exe", "C:\\Windows\\System32\\notepad.exe"},
        {"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}\\p.exe", "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}\\p.exe"},  // unset
        {"{00000000-0000-0000-0000-000000000000}\\q.exe", "{00000000-0000-0000-0000-000000000000}\\q.exe"},
        {"{6D809377}\\Foo", "{6D809377}\\Foo"},
        {"C:\\{6D809377-6AF0-444B-8957-A3773F02200E}", "C:\\{6D809377-6AF0-444B-8957-A3773F02200E}"},
    };
    for (const auto& c : cases) EXPECT_EQ(map_known_folder_path(c.in, env), c.out) << c.in;
    env.vars["ProgramFiles"] = "D:\\Apps\\";
    EXPECT_EQ(map_known_folder_path("{905E63B6-C1BF-494E-B29C-65B732D3D21A}\\Foo", env), "D:\\Apps\\Foo");
}

// Ticks are divided by 10^7, dropping the remainder, and the epoch shift is subtracted. Zero,
// anything below 1,104,537,600 seconds, and anything later than seven days after now give no time.
// The upper bound is inclusive: now plus seven days passes and one second more fails. The maximum
// tick value is rejected too.
TEST(UsageText, FiletimeWindow) {
    struct Case {
        std::uint64_t filetime;
        std::optional<std::int64_t> unix_seconds;
    } cases[] = {
        {0, std::nullopt},
        {filetime(1'104'537'599), std::nullopt},  // 2004-12-31 23:59:59
        {filetime(1'104'537'600), 1'104'537'600},
        {filetime(1'104'537'600) + 9'999'999, 1'104'537'600},  // 100 ns ticks are cut, not rounded
        {filetime(k_now + 6 * k_day), k_now + 6 * k_day},
        {filetime(k_now + 7 * k_day), k_now + 7 * k_day},
        {filetime(k_now + 7 * k_day + 1), std::nullopt},
        {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(filetime_to_unix(c.filetime, k_now), c.unix_seconds) << c.filetime;
}

// The part after the last hyphen must be exactly eight hex digits and the extension .pf in any
// case. The name is trimmed and lowercased, and .exe is removed. Setup helpers and names shorter
// than three characters give nothing.
TEST(UsageText, PrefetchNames) {
    struct Case {
        std::string file;
        std::optional<std::string> exe;
    } cases[] = {
        {"NOTEPAD.EXE-D8414F97.pf", "notepad"},
        {" Foo Bar.exe-0a1b2c3d.PF ", "foo bar"},
        {"MY-TOOL.EXE-12345678.pf", "my-tool"},  // the last "-" separates the hash
        {"SETUP.EXE-0A1B2C3D.pf", std::nullopt},  // helper
        {"FOO-1234567.pf", std::nullopt},
        {"FOO-1234567G.pf", std::nullopt},
        {"FOO-123456789.pf", std::nullopt},
        {"AB.EXE-12345678.pf", std::nullopt},  // too short
        {"FOO.EXE-12345678.db", std::nullopt},
        {"FOO12345678.pf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(prefetch_exe_name(c.file), c.exe) << c.file;
}

// Local time with one change of offset at `change` (UTC), as a zone that moves its clocks
// at midnight does.
class ShiftingClock : public fakes::FakeClock {
public:
    std::int64_t change = 0, before = 0, after = 0;
    // Adds before to instants earlier than change and after to the rest, so local time jumps once
    // at change.
    CivilTime local_time(std::int64_t t) override { return civil_from_unix(t + (t < change ? before : after)); }
};

// The text must be year-month-day with hyphens, allow one-digit month and day, and name a real
// calendar day. The result is the unix time of local midnight, so at UTC+8 it is eight hours
// before UTC midnight. With the twice clock, jan5 - 3600 is the first instant the one-hour earlier
// offset reads as midnight.
TEST(UsageText, InstallDateIsLocalMidnight) {
    const std::int64_t jan5 = 1'672'876'800;  // 2023-01-05 00:00 UTC
    fakes::FakeClock clock;
    struct Case {
        std::int64_t offset;
        std::string text;
        std::optional<std::int64_t> unix_seconds;
    } cases[] = {
        {0, "2023-01-05", jan5},
        {8 * 3600, " 2023-01-05 ", jan5 - 8 * 3600},
        {-5 * 3600, "2023-01-05", jan5 + 5 * 3600},
        {0, "2023-1-5", jan5},
        {0, "2024-02-29", 1'709'164'800},
        {0, "2023-02-29", std::nullopt},
        {0, "2023-02-30", std::nullopt},
        {0, "2023-13-01", std::nullopt},
        {0, "2023/01/05", std::nullopt},
        {0, "20230105", std::nullopt},
        {0, "2023-01-05x", std::nullopt},
        {0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        clock.utc_offset_seconds = c.offset;
        EXPECT_EQ(install_date_timestamp(c.text, clock), c.unix_seconds) << c.text << " " << c.offset;
    }

    ShiftingClock gap;  // 00:00 jumps to 01:00 on 2023-01-05: that midnight never happens
    gap.change = jan5;
    gap.after = 3600;
    EXPECT_EQ(install_date_timestamp("2023-01-05", gap), std::nullopt);
    // On the next day the new offset applies, so local midnight falls one hour before UTC
    // midnight.
    EXPECT_EQ(install_date_timestamp("2023-01-06", gap), jan5 + k_day - 3600);

    ShiftingClock twice;  // 00:30 goes back to 23:30: midnight happens twice, the first counts
    twice.change = jan5 - 1800;
    twice.before = 3600;
    EXPECT_EQ(install_date_timestamp("2023-01-05", twice), jan5 - 3600);
}

// Returns the local calendar day of t: 20:00 UTC is the next day at UTC+8 and the previous day at
// UTC-21, where the local time is 23:00.
TEST(UsageText, LocalDate) {
    fakes::FakeClock clock;
    const std::int64_t t = 1'672'948'800;  // 2023-01-05 20:00 UTC
    struct Case {
        std::int64_t offset;
        std::string date;
    } cases[] = {{0, "2023-01-05"}, {8 * 3600, "2023-01-06"}, {-21 * 3600, "2023-01-04"}};
    for (const auto& c : cases) {
        clock.utc_offset_seconds = c.offset;
        EXPECT_EQ(local_date_text(t, clock), c.date) << c.offset;
    }
}

// Names are ROT13-decoded and known-folder GUIDs expanded. Absolute paths go to path_entries,
// package ids with "!" to package_entries, and .lnk names also to shortcut_names. Bare executable
// names go only to exe_names, and Setup is left out of exe_names. Records under 68 bytes, UEME_
// names in any case, and zero-count records with out-of-range times are dropped. A counted record
// with an out-of-range or zero time keeps its count and loses the time.
TEST(UsageIndexSources, UserAssistRecords) {
    FakePorts p;
    p.env.vars["ProgramFiles"] = "C:\\Program Files";
    const std::int64_t t = k_now - 10 * k_day;
    auto put = [&](const std::string& key, const std::string& name, RegValue v) {
        p.registry.set(RegRoot::CurrentUser, key, rot13(name), std::move(v));
    };
    put(k_user_assist, "{6D809377-6AF0-444B-8957-A3773F02200E}\\Foo\\foo.exe", user_assist_data(2, filetime(t)));
    put(k_user_assist, "C:\\Short\\67.exe", user_assist_data(9, filetime(t), 67));
    put(k_user_assist, "C:\\Old\\old.exe", user_assist_data(0, filetime(1'000'000'000), 68));
    put(k_user_assist, "C:\\Counted\\counted.exe", user_assist_data(3, filetime(1'000'000'000), 68));
    put(k_user_assist, "UEME_CTLSESSION", user_assist_data(5, filetime(t)));
    put(k_user_assist, "ueme_RunPath:C:\\x\\x.exe", user_assist_data(5, filetime(t)));
    put(k_user_assist2, "C:\\Users\\t\\Desktop\\My Editor.lnk", user_assist_data(4, filetime(t + 5)));
    put(k_user_assist2, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", user_assist_data(1, filetime(t)));
    put(k_user_assist2, "C:\\Tools\\Setup.exe", user_assist_data(1, filetime(t)));
    put(k_user_assist2, "plain.exe", user_assist_data(6, 0));
    put(k_user_assist2, "C:\\Odd!Dir\\oddtool.exe", user_assist_data(1, 0));  // a path, though it has "!"

    const UsageIndex index = build_usage_index(p.ports);
    const UsageIndex::Entries paths{
        {"c:\\counted\\counted.exe", ev(std::nullopt, "userAssist", 3)},
        {"c:\\program files\\foo\\foo.exe", ev(t, "userAssist", 2)},
        {"c:\\odd!dir\\oddtool.exe", ev(std::nullopt, "userAssist", 1)},
        {"c:\\tools\\setup.exe", ev(t, "userAssist", 1)},
        {"c:\\users\\t\\desktop\\my editor.lnk", ev(t + 5, "userAssist", 4)},
    };
    EXPECT_EQ(index.path_entries, paths);
    EXPECT_EQ(index.package_entries, (UsageIndex::Entries{{"microsoft.windowscalculator_8wekyb3d8bbwe!app",
                                                           ev(t, "userAssist", 1)}}));
    const std::unordered_map<std::string, UsageEvidence> exes{
        {"counted", ev(std::nullopt, "userAssist", 3)},
        {"foo", ev(t, "userAssist", 2)},
        {"oddtool", ev(std::nullopt, "userAssist", 1)},
        {"plain", ev(std::nullopt, "userAssist", 6)},
    };
    EXPECT_EQ(index.exe_names, exes);
    EXPECT_EQ(index.shortcut_names,
              (std::unordered_map<std::string, UsageEvidence>{{"my editor", ev(t + 5, "userAssist", 4)}}));
}

// FeatureUsage values hold a four-byte count. A zero count or a shorter value is skipped. Paths
// from both AppSwitched and AppLaunch become untimed path entries under the userAssist source, and
// ids with "!" become package entries. BAM values hold an eight-byte FILETIME. Paths under
// \Device\HarddiskVolumeN lose that prefix and go to volume_path_entries, and out-of-range times
// are dropped.
TEST(UsageIndexSources, FeatureUsageBamAndPrefetch) {
    FakePorts p;
    const std::int64_t t = k_now - 3 * k_day;
    p.registry.set(RegRoot::CurrentUser, k_app_switched, "C:\\Program Files\\Foo\\foo.exe", le_value(5, 4));
    p.registry.set(RegRoot::CurrentUser, k_app_switched, "C:\\Zero\\zero.exe", le_value(0, 4));
    p.registry.set(RegRoot::CurrentUser, k_app_switched, "C:\\Short\\short.exe", {reg_type::binary, "\x01\x00\x00"});
    p.registry.set(RegRoot::CurrentUser, k_app_launch, "Acme.App_abc!Main", le_value(2, 4));
    p.registry.set(RegRoot::CurrentUser, k_app_launch, "C:\\Program Files\\Foo\\foo.exe", le_value(1, 4));

    p.registry.set(RegRoot::LocalMachine, k_bam_user, "\\Device\\HarddiskVolume3\\Program Files\\Foo\\foo.exe",
                   le_value(filetime(t), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "\\Device\\HarddiskVolume3\\Tools\\cmd.exe",
                   le_value(filetime(t), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "\\Device\\HarddiskVolume2\\Qux\\qux.exe",
                   le_value(filetime(t), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "\\Device\\HarddiskVolume3", le_value(filetime(t), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "SequenceNumber", le_value(filetime(t), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "Version", le_value(2, 4));
    p.registry.set(RegRoot::LocalMachine, k_bam_user, "Old", le_value(filetime(1'000'000'000), 8));
    p.registry.set(RegRoot::LocalMachine, k_bam_legacy_user, "Microsoft.Acme_8w!App", le_value(filetime(t + 1), 8));

    const std::int64_t ns = 1'000'000'000;
    // File modification times are in nanoseconds, and each prefetch file adds one launch for its
    // executable name. A time past the seven-day window drops BAR, and SETUP is a helper. Merging
    // sums the counts, foo getting 5 + 1 + 1 + 2 = 9, and keeps the latest time with its source, t
    // + 60 from prefetch. On qux's tie the earlier-merged BAM stays.
    p.fs.add_file("C:\\Windows\\Prefetch\\FOO.EXE-0A1B2C3D.pf", "", (t + 60) * ns);
    p.fs.add_file("C:\\Windows\\Prefetch\\FOO.EXE-11111111.pf", "", (t - 60) * ns);
    p.fs.add_file("C:\\Windows\\Prefetch\\BAR.EXE-22222222.pf", "", (k_now + 8 * k_day) * ns);  // future
    p.fs.add_file("C:\\Windows\\Prefetch\\SETUP.EXE-33333333.pf", "", t * ns);
    p.fs.add_file("C:\\Windows\\Prefetch\\QUX.EXE-44444444.pf", "", t * ns);  // same time as BAM: BAM came first

    const UsageIndex index = build_usage_index(p.ports);
    EXPECT_EQ(index.path_entries, (UsageIndex::Entries{
                                      {"c:\\program files\\foo\\foo.exe", ev(std::nullopt, "userAssist", 5)},
                                      {"c:\\program files\\foo\\foo.exe", ev(std::nullopt, "userAssist", 1)},
                                  }));
    EXPECT_EQ(index.volume_path_entries, (UsageIndex::Entries{
                                             {"qux\\qux.exe", ev(t, "bam", 1)},
                                             {"program files\\foo\\foo.exe", ev(t, "bam", 1)},
                                             {"tools\\cmd.exe", ev(t, "bam", 1)},
                                         }));
    EXPECT_EQ(index.package_entries, (UsageIndex::Entries{
                                         {"acme.app_abc!main", ev(std::nullopt, "userAssist", 2)},
                                         {"\\device\\harddiskvolume3", ev(t, "bam", 1)},
                                         {"microsoft.acme_8w!app", ev(t + 1, "bam", 1)},
                                     }));
    // 5 + 1 from FeatureUsage, 1 from BAM, 2 from Prefetch; the latest time wins.
    EXPECT_EQ(index.exe_names, (std::unordered_map<std::string, UsageEvidence>{{"foo", ev(t + 60, "prefetch", 9)},
                                                                              {"qux", ev(t, "bam", 2)}}));
}

// Lets each case fill only the index fields it needs.
UsageIndex index_with(std::function<void(UsageIndex&)> fill) {
    UsageIndex index;
    fill(index);
    return index;
}

// Every matching entry is merged. Counts are summed and saturate at the 32-bit maximum. The latest
// time and its source are kept, ties keep the first merged source, and an untimed entry never
// replaces a timed one. Path entries match only under the install folder as a whole component, and
// only when that folder is at least seven characters long. BAM paths ignore the drive letter.
TEST(UsageMatching, RoutesAndWhichEvidenceWins) {
    const std::int64_t t = k_now - 20 * k_day;
    InstalledApp calculator;
    calculator.name = "Calculator";
    calculator.kind = AppKind::Store;
    calculator.packageFullName = "Microsoft.WindowsCalculator_11.2307.4.0_x64__8wekyb3d8bbwe";

    InstalledApp short_package = calculator;
    short_package.packageFullName = "Abc_1.0_x64__8w";  // "abc" is too short to match by itself

    // Store apps match by package family, with or without an "!" suffix, while a family too short
    // to stand alone must match the full name. Shortcuts match the trimmed, lowercased app name.
    // Executable names come from the icon and the install folder's name, except helpers and names
    // with spaces, and each distinct name counts once.
    struct Case {
        std::string what;
        InstalledApp app;
        UsageIndex index;
        UsageEvidence expected;
    } cases[] = {
        {"path and exe name both count",
         desktop("Foo", "C:\\Program Files\\Foo", "\"C:\\Program Files\\Foo\\foo.exe\",0"),
         index_with([](UsageIndex& i) {
             i.path_entries = {{"c:\\program files\\foo\\foo.exe", ev(std::nullopt, "userAssist", 5)}};
             i.exe_names = {{"foo", ev(std::nullopt, "userAssist", 5)}};
         }),
         ev(std::nullopt, "userAssist", 10)},
        {"bam ignores the drive", desktop("Foo", "D:\\Program Files\\Foo\\"),
         index_with([&](UsageIndex& i) { i.volume_path_entries = {{"program files\\foo\\foo.exe", ev(t, "bam", 1)}}; }),
         ev(t, "bam", 1)},
        {"a sibling folder is no match", desktop("Foo", "C:\\Program Files\\Foo"),
         index_with([&](UsageIndex& i) {
             i.path_entries = {{"c:\\program files\\foobar\\x.exe", ev(t, "userAssist", 1)}};
             i.volume_path_entries = {{"program files\\foo", ev(t, "bam", 1)}};
         }),
         ev(std::nullopt, std::nullopt, 0)},
        {"install folder of six characters", desktop("Zed", "C:\\App"),
         index_with([&](UsageIndex& i) { i.path_entries = {{"c:\\app\\x.exe", ev(t, "userAssist", 1)}}; }),
         ev(std::nullopt, std::nullopt, 0)},
        {"install folder of seven characters", desktop("Zed", "C:\\Apps"),
         index_with([&](UsageIndex& i) { i.path_entries = {{"c:\\apps\\x.exe", ev(t, "userAssist", 1)}}; }),
         ev(t, "userAssist", 1)},
        {"later time wins", desktop("Foo", "C:\\Program Files\\Foo"),
         index_with([&](UsageIndex& i) {
             i.path_entries = {{"c:\\program files\\foo\\foo.exe", ev(t, "userAssist", 2)}};
             i.exe_names = {{"foo", ev(t + 1, "prefetch", 1)}};
         }),
         ev(t + 1, "prefetch", 3)},
        {"equal time keeps the first merged source", desktop("Foo", "C:\\Program Files\\Foo"),
         index_with([&](UsageIndex& i) {
             i.path_entries = {{"c:\\program files\\foo\\foo.exe", ev(t, "userAssist", 1)}};
             i.exe_names = {{"foo", ev(t, "bam", 1)}};
         }),
         ev(t, "userAssist", 2)},
        {"a count without time does not replace a timed source", desktop("Foo", "C:\\Program Files\\Foo"),
         index_with([&](UsageIndex& i) {
             i.volume_path_entries = {{"program files\\foo\\foo.exe", ev(t, "bam", 1)}};
             i.exe_names = {{"foo", ev(std::nullopt, "userAssist", 4)}};
         }),
         ev(t, "bam", 5)},
        {"store package by name", calculator,
         index_with([&](UsageIndex& i) {
             i.package_entries = {{"microsoft.windowscalculator_8wekyb3d8bbwe!app", ev(std::nullopt, "userAssist", 3)},
                                  {"microsoft.windowscalculator_8wekyb3d8bbwe", ev(t, "bam", 1)},
                                  {"microsoft.windowsnotepad_8wekyb3d8bbwe!app", ev(t + 5, "userAssist", 1)}};
         }),
         ev(t, "bam", 4)},
        {"short package names match only the full name", short_package,
         index_with([&](UsageIndex& i) {
             i.package_entries = {{"abc_x!app", ev(t, "bam", 1)}, {"abc_1.0_x64__8w", ev(t, "bam", 1)}};
         }),
         ev(t, "bam", 1)},
        {"shortcut by program name", desktop("  My Editor "),
         index_with([&](UsageIndex& i) { i.shortcut_names = {{"my editor", ev(t, "userAssist", 7)}}; }),
         ev(t, "userAssist", 7)},
        {"helper and spaced folder names are not executable names",
         desktop("Tk", "C:\\Program Files\\Tool Kit", "C:\\Program Files\\Tool Kit\\Setup.exe"),
         index_with([&](UsageIndex& i) {
             i.exe_names = {{"setup", ev(t, "prefetch", 1)}, {"tool kit", ev(t, "prefetch", 1)}};
         }),
         ev(std::nullopt, std::nullopt, 0)},
        {"the icon's name and the folder name count once each when equal", desktop("X", "C:\\Games\\Foo", "C:\\Games\\Foo\\FOO.EXE"),
         index_with([&](UsageIndex& i) { i.exe_names = {{"foo", ev(std::nullopt, "userAssist", 2)}}; }),
         ev(std::nullopt, "userAssist", 2)},
        {"counts saturate", desktop("Foo", "C:\\Program Files\\Foo"),
         index_with([&](UsageIndex& i) {
             i.path_entries = {{"c:\\program files\\foo\\foo.exe", ev(t, "userAssist", 4294967295u)}};
             i.exe_names = {{"foo", ev(t, "userAssist", 1)}};
         }),
         ev(t, "userAssist", 4294967295u)},
    };
    for (auto& c : cases) {
        FakePorts p;
        InstalledApp app = c.app;
        // The stale values set here show apply_usage overwrites both, clearing the date whenever
        // no time is found.
        app.lastUsedDate = "stale";
        app.launchCount = 99;
        apply_usage(app, c.index, p.ports);
        EXPECT_EQ(app.lastUsedTimestamp, c.expected.last_used) << c.what;
        EXPECT_EQ(app.usageSource, c.expected.source) << c.what;
        EXPECT_EQ(app.launchCount, c.expected.launch_count) << c.what;
        EXPECT_EQ(app.lastUsedDate, c.expected.last_used ? local_date_text(*c.expected.last_used, p.clock) : "")
            << c.what;
    }
}

// Folder times in a listing are what the app-data probe reads; the fake keeps no times for
// folders, so this one adds them.
class TimedFs : public fakes::FakeFileSystem {
public:
    // Keyed by the exact path string passed to metadata, so a lookup must use the same spelling;
    // files keep the times given to add_file.
    std::map<std::string, std::int64_t> folder_times;  // path as written -> unix seconds

    // Only successful lookups are adjusted; errors for missing paths pass through as the base
    // returns them.
    Result<FileInfo, OsError> metadata(const std::string& path) override {
        auto info = FakeFileSystem::metadata(path);
        if (info)
            if (auto it = folder_times.find(path); it != folder_times.end()) info->modified_unix_ns = it->second * 1'000'000'000;
        return info;
    }
};

// With an empty index, apply_usage looks under APPDATA and LOCALAPPDATA for folders named after
// the app or its install folder, and for a store app's package-family LocalState. It takes the
// latest time among each folder and its first 16 listed entries, reported as appData. A time two
// days after the install date is ignored while ten days counts, and times later than tomorrow are
// ignored.
TEST(UsageMatching, AppDataFallback) {
    const std::int64_t install = 1'690'848'000;  // 2023-08-01 00:00 UTC
    const std::string roaming = "C:\\Users\\t\\AppData\\Roaming";
    const std::string local = "C:\\Users\\t\\AppData\\Local";
    const std::int64_t ns = 1'000'000'000;

    struct Case {
        std::string what;
        std::function<void(TimedFs&)> seed;
        InstalledApp app;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"written two days after the install",
         [&](TimedFs& fs) {
             fs.add_file(roaming + "\\Foo\\cfg", "", (install + 2 * k_day) * ns);
             fs.folder_times[roaming + "\\Foo"] = install + 2 * k_day;
         },
         desktop("Foo"), std::nullopt},
        {"written ten days after the install",
         [&](TimedFs& fs) {
             fs.add_file(roaming + "\\Foo\\cfg", "", (install + 10 * k_day) * ns);
             fs.folder_times[roaming + "\\Foo"] = install + 5 * k_day;
         },
         desktop("Foo"), install + 10 * k_day},
        {"later than tomorrow", [&](TimedFs& fs) { fs.folder_times[roaming + "\\Foo"] = k_now + 2 * k_day; fs.add_dir(roaming + "\\Foo"); },
         desktop("Foo"), std::nullopt},
        {"only the first 16 entries count",
         [&](TimedFs& fs) {
             for (int i = 10; i < 26; ++i) fs.add_file(roaming + "\\Foo\\f" + std::to_string(i), "", (install + 10 * k_day) * ns);
             fs.add_file(roaming + "\\Foo\\z", "", (install + 20 * k_day) * ns);
         },
         desktop("Foo"), install + 10 * k_day},
        {"the latest of both bases and the folder's own name",
         [&](TimedFs& fs) {
             fs.add_file(local + "\\Foo\\a", "", (install + 30 * k_day) * ns);
             fs.add_file(roaming + "\\FooData\\b", "", (install + 40 * k_day) * ns);
         },
         desktop("Foo", "C:\\Program Files\\FooData"), install + 40 * k_day},
        {"store package LocalState",
         [&](TimedFs& fs) {
             fs.add_file(local + "\\Packages\\Acme.Notes_8wekyb3d8bbwe\\LocalState\\db", "", (install + 30 * k_day) * ns);
         },
         [] {
             InstalledApp a = desktop("Notes");
             a.kind = AppKind::Store;
             a.packageFullName = "Acme.Notes_1.0.0.0_x64__8wekyb3d8bbwe";
             return a;
         }(),
         install + 30 * k_day},
    };
    for (auto& c : cases) {
        TimedFs fs;
        fakes::FakeEnvironment env;
        env.vars = {{"APPDATA", roaming}, {"LOCALAPPDATA", local}};
        fakes::FakeClock clock;
        fakes::FakeRegistry registry;
        // Ports are built by hand so the timed file system replaces the default fake one.
        Ports ports{&fs, &env, &clock, &registry, nullptr};
        c.seed(fs);
        InstalledApp app = c.app;
        // This install date corresponds to install, from which the day offsets in the cases are
        // counted.
        app.installDate = "2023-08-01";
        apply_usage(app, UsageIndex{}, ports);
        EXPECT_EQ(app.lastUsedTimestamp, c.expected) << c.what;
        EXPECT_EQ(app.usageSource, c.expected ? std::optional<std::string>("appData") : std::nullopt) << c.what;
    }
}

// collect_usage_evidence builds the index from the ports and applies it to each app in the vector.
// Foo's UserAssist count of 3 is merged twice, giving 6, and its date is the local day at UTC+8.
// An app nothing matches has its previous evidence cleared rather than kept.
TEST(UsageMatching, CollectFromTheRegistryWithLocalDates) {
    FakePorts p;
    p.env.vars["ProgramFiles"] = "C:\\Program Files";
    p.clock.utc_offset_seconds = 8 * 3600;
    const std::int64_t t = 1'696'096'800;  // 2023-09-30 18:00 UTC, 2023-10-01 in UTC+8
    p.registry.set(RegRoot::CurrentUser, k_user_assist, rot13("{6D809377-6AF0-444B-8957-A3773F02200E}\\Foo\\foo.exe"),
                   user_assist_data(3, filetime(t)));
    std::vector<InstalledApp> apps{desktop("Foo", "C:\\Program Files\\Foo"), desktop("Unused", "C:\\Program Files\\Unused")};
    apps[1].lastUsedTimestamp = 5;
    apps[1].usageSource = "bam";
    collect_usage_evidence(p.ports, apps);
    EXPECT_EQ(apps[0].lastUsedTimestamp, t);
    EXPECT_EQ(apps[0].lastUsedDate, "2023-10-01");
    EXPECT_EQ(apps[0].launchCount, 6u);  // through its folder and through the executable name foo
    EXPECT_EQ(apps[0].usageSource, "userAssist");
    EXPECT_EQ(apps[1].lastUsedTimestamp, std::nullopt);
    EXPECT_EQ(apps[1].lastUsedDate, "");
    EXPECT_EQ(apps[1].launchCount, 0u);
    EXPECT_EQ(apps[1].usageSource, std::nullopt);
}

}  // namespace
}  // namespace qy
