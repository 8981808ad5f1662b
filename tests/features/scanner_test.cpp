/*
 * Checks how the uninstaller finds installed apps, using fake OS ports. Seeder writes uninstall
 * entries into the fake registry, and scan_registry_apps reads them for each root from
 * uninstall_roots. Store packages come from a faked PowerShell run through parse_appx_output and
 * build_store_apps, and collect_installed_apps merges both kinds and sorts them. The helpers
 * scan_all, find_id and ids reduce results to id lists for comparison, and call_list_apps drives
 * the qy_list_apps command through dispatch_command and blocks until its responder fires. Each
 * test builds its own FakePorts, so seeded keys, injected failures and recorded process calls stay
 * inside that test.
 */
#include "features/uninstaller/scanner.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/unicode.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

// Relative uninstall key under every root. Seeder prefixes each subkey with it. The expected
// registryKeyPath strings show that the scanner inserts WOW6432Node for the 32-bit view and spells
// out the full hive name.
const std::string k_uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Program the store listing is expected to launch. The no_system case below shows that without the
// System known folder nothing is run at all.
const std::string k_powershell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// 2021-03-04 23:30:00 UTC.
constexpr std::int64_t k_created_ns = 1'614'900'600LL * 1'000'000'000;

// A root plus a registry view, which together pick one of the three uninstall locations seeded
// here.
struct Where {
    RegRoot root;
    RegView view;
};
// The first test asserts that scan_all reports these locations as Hklm64, Hklm32 and Hkcu, in that
// order.
constexpr Where k_hklm64{RegRoot::LocalMachine, RegView::View64};
constexpr Where k_hklm32{RegRoot::LocalMachine, RegView::View32};
constexpr Where k_hkcu{RegRoot::CurrentUser, RegView::Default};

// Seeds uninstall entries the way installers leave them.
struct Seeder {
    // Held by reference, so the FakePorts must outlive the Seeder that writes into it.
    fakes::FakePorts& f;

    // Writes one string value under k_uninstall\sub in the given root and view; dword below does
    // the same for a 32-bit number.
    void str(Where w, const std::string& sub, const std::string& name, const std::string& value) {
        f.registry.set_string(w.root, k_uninstall + "\\" + sub, name, value, w.view);
    }
    void dword(Where w, const std::string& sub, const std::string& name, std::uint32_t value) {
        f.registry.set_dword(w.root, k_uninstall + "\\" + sub, name, value, w.view);
    }
    // A listed entry: a name and an uninstall command.
    void app(Where w, const std::string& sub, const std::string& display_name) {
        // Writes both a name and an UninstallString. SystemEntriesOnlyWhenAsked shows that a name
        // with no uninstall command is listed only when include_system is set.
        str(w, sub, "DisplayName", display_name);
        // Builds the path from sub so each entry gets its own command; nothing checks that the
        // file exists.
        str(w, sub, "UninstallString", "C:\\Apps\\" + sub + "\\uninstall.exe");
    }
};

// Appends the rows of every root, in uninstall_roots order, into one vector. Within one root the
// expected order in SystemEntriesOnlyWhenAsked is case-insensitive by subkey name.
std::vector<InstalledApp> scan_all(fakes::FakePorts& f, bool include_system) {
    std::vector<InstalledApp> apps;
    for (const auto& root : uninstall_roots()) scan_registry_apps(f.ports, root, include_system, apps);
    return apps;
}

// Linear search. The returned pointer points into apps and is valid only while that vector is
// unchanged; nullptr is how tests assert that an entry was left out.
const InstalledApp* find_id(const std::vector<InstalledApp>& apps, const std::string& id) {
    for (const auto& a : apps)
        if (a.id == id) return &a;
    return nullptr;
}

std::vector<std::string> ids(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.id);
    return out;
}

// An id is the root tag, a colon, then the subkey. The same subkey Acme in both HKLM views gives
// two rows, and an HKCU subkey that contains a colon is kept whole after the prefix.
TEST(RegistryScan, EachRootGivesItsIdAndKeyPath) {
    fakes::FakePorts f;
    Seeder s{f};
    s.app(k_hklm64, "Acme", "Acme 64");
    s.app(k_hklm32, "Acme", "Acme 32");
    s.app(k_hkcu, "Acme:User", "Acme user");

    auto apps = scan_all(f, false);
    ASSERT_EQ(ids(apps), (std::vector<std::string>{"Hklm64:Acme", "Hklm32:Acme", "Hkcu:Acme:User"}));
    EXPECT_EQ(apps[0].name, "Acme 64");
    EXPECT_EQ(apps[0].registryKeyPath, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme");
    EXPECT_EQ(apps[0].registryRoot, RegistryRoot::Hklm64);
    EXPECT_EQ(apps[1].name, "Acme 32");
    EXPECT_EQ(apps[1].registryKeyPath,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme");
    EXPECT_EQ(apps[1].registryRoot, RegistryRoot::Hklm32);
    EXPECT_EQ(apps[2].registryKeyPath,
              "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme:User");
    EXPECT_EQ(apps[2].registryRoot, RegistryRoot::Hkcu);
}

// Denying open on one entry drops only that entry. Denying it on every HKCU path makes the whole
// current-user root unreadable. Neither failure stops the scan or surfaces an error, so only Good
// is left even with include_system on.
TEST(RegistryScan, UnreadableRootsAndEntriesAreLeftOut) {
    fakes::FakePorts f;
    Seeder s{f};
    s.app(k_hklm64, "Good", "Good");
    s.app(k_hklm64, "Locked", "Locked");
    s.app(k_hkcu, "Mine", "Mine");
    f.registry.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "open" && (path.ends_with("\\Locked") || path.starts_with("HKCU")))
            return OsError{5, "Access is denied."};
        return std::nullopt;
    });
    EXPECT_EQ(ids(scan_all(f, true)), (std::vector<std::string>{"Hklm64:Good"}));
}

// System flags come from SystemComponent, ParentKeyName and ReleaseType. Without include_system,
// flagged rows are hidden, and so are rows with no usable uninstall command even though they are
// not flagged. With include_system, 11 of the 12 seeded subkeys come back.
TEST(RegistryScan, SystemEntriesOnlyWhenAsked) {
    fakes::FakePorts f;
    Seeder s{f};
    s.app(k_hklm64, "Plain", "Plain");
    s.app(k_hklm64, "Component", "Component");
    s.dword(k_hklm64, "Component", "SystemComponent", 1);
    s.app(k_hklm64, "ComponentTwo", "ComponentTwo");
    // Only the value 1 marks a component: the 2 here leaves ComponentTwo unflagged and visible.
    s.dword(k_hklm64, "ComponentTwo", "SystemComponent", 2);
    s.app(k_hklm64, "Child", "Child");
    s.str(k_hklm64, "Child", "ParentKeyName", "OfficeSuite");
    s.app(k_hklm64, "BlankParent", "BlankParent");
    // A ParentKeyName made only of blanks does not flag the entry as a child.
    s.str(k_hklm64, "BlankParent", "ParentKeyName", "  ");
    s.app(k_hklm64, "Hotfix", "Hotfix");
    // ReleaseType is matched without regard to case: hotfix and SECURITY UPDATE both flag their
    // entries.
    s.str(k_hklm64, "Hotfix", "ReleaseType", "hotfix");
    s.app(k_hklm64, "Security", "Security");
    s.str(k_hklm64, "Security", "ReleaseType", "SECURITY UPDATE");
    s.app(k_hklm64, "PaddedUpdate", "PaddedUpdate");
    // The leading blank stops this ReleaseType from matching, so PaddedUpdate stays unflagged and
    // visible.
    s.str(k_hklm64, "PaddedUpdate", "ReleaseType", " Update");
    s.str(k_hklm64, "NoUninstaller", "DisplayName", "NoUninstaller");
    s.str(k_hklm64, "QuietOnly", "DisplayName", "QuietOnly");
    // A QuietUninstallString alone is enough to list the entry without include_system.
    s.str(k_hklm64, "QuietOnly", "QuietUninstallString", "C:\\q.exe /S");
    s.str(k_hklm64, "BlankUninstaller", "DisplayName", "BlankUninstaller");
    s.str(k_hklm64, "BlankUninstaller", "UninstallString", "   ");
    s.app(k_hklm64, "BlankName", " \t ");
    // The blank name alone drops this entry from both scans, whatever SystemComponent holds.
    s.dword(k_hklm64, "BlankName", "SystemComponent", 0);

    auto hidden = scan_all(f, false);
    std::vector<std::string> expected_hidden = {"Hklm64:BlankParent", "Hklm64:ComponentTwo", "Hklm64:PaddedUpdate",
                                                "Hklm64:Plain", "Hklm64:QuietOnly"};
    std::sort(expected_hidden.begin(), expected_hidden.end(),
              [](const std::string& a, const std::string& b) { return text::ascii_lower(a) < text::ascii_lower(b); });
    EXPECT_EQ(ids(hidden), expected_hidden);
    // Every row that survives the default scan is unflagged.
    for (const auto& a : hidden) EXPECT_FALSE(a.isSystemComponent) << a.id;

    auto all = scan_all(f, true);
    EXPECT_EQ(all.size(), 11u);
    EXPECT_EQ(find_id(all, "Hklm64:BlankName"), nullptr);
    struct Flag {
        const char* id;
        bool system;
    } flags[] = {
        {"Hklm64:Plain", false},          {"Hklm64:Component", true},   {"Hklm64:ComponentTwo", false},
        {"Hklm64:Child", true},           {"Hklm64:BlankParent", false}, {"Hklm64:Hotfix", true},
        {"Hklm64:Security", true},        {"Hklm64:PaddedUpdate", false}, {"Hklm64:NoUninstaller", false},
        {"Hklm64:BlankUninstaller", false}, {"Hklm64:QuietOnly", false},
    };
    for (const auto& fl : flags) {
        auto* a = find_id(all, fl.id);
        ASSERT_NE(a, nullptr) << fl.id;
        EXPECT_EQ(a->isSystemComponent, fl.system) << fl.id;
    }
    // An UninstallString of only blanks is stored as no value rather than as whitespace.
    EXPECT_EQ(find_id(all, "Hklm64:BlankUninstaller")->uninstallString, std::nullopt);
}

// Compares one whole record, so every field left unset in expected must equal its default. Strings
// are trimmed, including the ideographic space before the publisher. EstimatedSize counts KiB, and
// 0xFFFFFFFF times 1024 gives 4,398,046,510,080 without 32-bit overflow. WindowsInstaller 1 sets
// isWindowsInstaller and the MSI hint. Blank QuietUninstallString and URLInfoAbout yield no
// values, and with URLInfoAbout present but blank, HelpLink is not used.
TEST(RegistryScan, ValuesBecomeTheRecord) {
    fakes::FakePorts f;
    Seeder s{f};
    const std::string sub = "{A1B2}";
    s.str(k_hklm32, sub, "DisplayName", "  Acme Tools 工具  ");
    s.str(k_hklm32, sub, "DisplayVersion", " 2.1.0 ");
    s.str(k_hklm32, sub, "Publisher", "\u3000Acme Ltd");
    s.str(k_hklm32, sub, "InstallDate", " 20230105 ");
    s.dword(k_hklm32, sub, "EstimatedSize", 0xFFFFFFFFu);
    s.dword(k_hklm32, sub, "WindowsInstaller", 1);
    s.str(k_hklm32, sub, "UninstallString", " MsiExec.exe /X{A1B2} ");
    s.str(k_hklm32, sub, "QuietUninstallString", "  ");
    s.str(k_hklm32, sub, "DisplayIcon", " C:\\Program Files (x86)\\Acme\\acme.exe,0 ");
    // Stored as expand_sz to show that this type is read like a plain string; its quotes and
    // trailing backslashes are stripped the same way.
    f.registry.set(RegRoot::LocalMachine, k_uninstall + "\\" + sub, "InstallLocation",
                   RegValue{reg_type::expand_sz, fakes::reg_sz(" \"C:\\Program Files (x86)\\Acme\\\\\" ")}, RegView::View32);
    s.str(k_hklm32, sub, "URLInfoAbout", " ");
    s.str(k_hklm32, sub, "HelpLink", "https://help.example/");

    InstalledApp expected;
    expected.id = "Hklm32:{A1B2}";
    expected.name = "Acme Tools 工具";
    expected.version = "2.1.0";
    expected.publisher = "Acme Ltd";
    expected.installDate = "2023-01-05";
    expected.sizeBytes = 0xFFFFFFFFull * 1024;
    expected.installLocation = "C:\\Program Files (x86)\\Acme";
    expected.uninstallString = "MsiExec.exe /X{A1B2}";
    expected.displayIcon = "C:\\Program Files (x86)\\Acme\\acme.exe,0";
    expected.registryKeyPath =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A1B2}";
    expected.registryRoot = RegistryRoot::Hklm32;
    expected.kind = AppKind::Desktop;
    expected.isWindowsInstaller = true;
    expected.sourceHint = "MSI";
    auto apps = scan_all(f, false);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0], expected);

    // Without URLInfoAbout the help link stands in.
    f.registry.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        // A failed query of URLInfoAbout alone is what lets HelpLink fill urlInfoAbout.
        if (op == "query" && path.ends_with(":URLInfoAbout")) return OsError{2, "missing"};
        return std::nullopt;
    });
    EXPECT_EQ(scan_all(f, false)[0].urlInfoAbout, "https://help.example/");
}

// InstallLocation is taken after stripping quotes and trailing backslashes, even when that folder
// is absent. If it is a system folder, or empty after stripping, the DisplayIcon's folder is
// tried, then the folder of the UninstallString's program. Each fallback must exist. A protected
// folder such as Program Files is refused, and when nothing qualifies the location is no value. In
// the system-folder case both fallbacks exist and the icon's folder wins.
TEST(RegistryScan, InstallFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> location, icon, uninstall;
        std::vector<std::string> existing;
        std::optional<std::string> expected;
    } cases[] = {
        {"quotes and trailing backslashes go", "\"C:\\Program Files\\Acme\\\\\"", {}, {}, {}, "C:\\Program Files\\Acme"},
        {"existence of the given folder not tested", "D:\\Gone", {}, {}, {}, "D:\\Gone"},
        {"system folder replaced by the icon's folder", "C:\\Windows\\System32", "\"C:\\Tools\\Acme\\acme.exe\",0",
         "C:\\Other\\u.exe", {"C:\\Tools\\Acme", "C:\\Other"}, "C:\\Tools\\Acme"},
        {"icon folder missing: the uninstaller's folder", std::nullopt, "C:\\Tools\\Acme\\acme.exe",
         "\"D:\\Apps\\Foo\\unins000.exe\" /SILENT", {"D:\\Apps\\Foo"}, "D:\\Apps\\Foo"},
        {"only quotes: fallbacks", "\"\"", std::nullopt, "C:\\Apps\\Bar\\u.exe", {"C:\\Apps\\Bar"}, "C:\\Apps\\Bar"},
        {"program in a protected folder", std::nullopt, "C:\\Program Files\\acme.exe", std::nullopt,
         {"C:\\Program Files"}, std::nullopt},
        {"nothing exists", std::nullopt, "C:\\Tools\\Acme\\acme.exe", "C:\\Apps\\Bar\\u.exe", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        Seeder s{f};
        s.str(k_hklm64, "E", "DisplayName", "E");
        // Keeps the entry listed in cases that give no UninstallString.
        s.str(k_hklm64, "E", "QuietUninstallString", "q.exe");
        if (c.location) s.str(k_hklm64, "E", "InstallLocation", *c.location);
        if (c.icon) s.str(k_hklm64, "E", "DisplayIcon", *c.icon);
        if (c.uninstall) s.str(k_hklm64, "E", "UninstallString", *c.uninstall);
        // Only these folders exist in the fake file system, which decides which fallback a case
        // reaches.
        for (const auto& dir : c.existing) f.fs.add_dir(dir);
        auto apps = scan_all(f, false);
        ASSERT_EQ(apps.size(), 1u) << c.what;
        EXPECT_EQ(apps[0].installLocation, c.expected) << c.what;
    }
}

// An InstallDate that does not parse, or is out of range, is replaced by the creation day of the
// InstallLocation folder in local time. With k_created_ns at 23:30 UTC and a one-hour offset, that
// day is one after the UTC day. When the folder cannot be stat'ed the date is an empty string.
TEST(RegistryScan, InstallDateFallsBackToTheFolderCreationDay) {
    struct Case {
        const char* what;
        const char* install_date;
        bool folder;
        std::string expected;
    } cases[] = {
        {"parsed date wins", "2023/1/5", true, "2023-01-05"},
        {"year out of range", "19890105", true, "2021-03-05"},
        {"no month 13", "2023/13/45", true, "2021-03-05"},
        {"no folder", "garbage", false, ""},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        f.clock.utc_offset_seconds = 3600;  // the folder was made at 00:30 local time
        Seeder s{f};
        s.app(k_hkcu, "E", "E");
        s.str(k_hkcu, "E", "InstallDate", c.install_date);
        s.str(k_hkcu, "E", "InstallLocation", "C:\\Apps\\E");
        if (c.folder) {
            f.fs.add_dir("C:\\Apps\\E");
            f.fs.set_created("C:\\Apps\\E", k_created_ns);
        } else {
            // Every stat fails, so no creation time can be read and the fallback yields nothing.
            f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
                if (op == "stat") return OsError{5, "Access is denied."};
                return std::nullopt;
            });
        }
        auto apps = scan_all(f, false);
        ASSERT_EQ(apps.size(), 1u) << c.what;
        EXPECT_EQ(apps[0].installDate, c.expected) << c.what;
    }
}

// parse_install_date reads compact eight-digit dates, CJK year/month/day markers amid other text,
// slash, dot and dash separators, and English month names or abbreviations in any case. In numeric
// day/month forms the first number is taken as the day unless it exceeds 12 only in the second
// slot, as 01/25 shows. Day ranges are not checked per month (February 30 passes). A year of 1989,
// month 13, too few or too many parts, signs, trailing letters, unknown month words and empty text
// all give no value.
TEST(InstallDate, Readings) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"20230105", "2023-01-05"},
        {"2023年1月5日", "2023-01-05"},
        {"安装于 2023 年 1 月 5 日 12 时", "2023-01-05"},
        {"2023年99999999999月1日5", "2023-01-05"},  // a run past 32 bits is passed over
        {"2023/1/5", "2023-01-05"},
        {"2023.01.05 10:00:00", "2023-01-05"},
        {"2023-1-5", "2023-01-05"},
        {"05/01/2023", "2023-01-05"},
        {"01/25/2023", "2023-01-25"},
        {"13/12/2023", "2023-12-13"},
        {"Jan 5, 2023", "2023-01-05"},
        {"5 January 2023", "2023-01-05"},
        {"SEPT 30 2023", "2023-09-30"},
        {"5-sep-2023", "2023-09-05"},
        {"2023-02-30", "2023-02-30"},
        {"19890105", std::nullopt},
        {"2023/13/45", std::nullopt},
        {"2023/1", std::nullopt},
        {"2023/1/5/7", std::nullopt},
        {"2023/+1/5", std::nullopt},
        {"20230105x", std::nullopt},
        {"Smarch 5 2023", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_install_date(c.text), c.expected) << c.text;
}

// Folder patterns are checked before installer traits: a Scoop or Chocolatey location wins even
// when msi is set. The msi flag beats an Inno-style uninstaller. An msiexec command or a quoted
// UNINS000.EXE in any case is recognised. A location ending at scoop\apps with nothing below it is
// not taken as Scoop.
TEST(SourceHint, ByFolderThenInstaller) {
    struct Case {
        std::optional<std::string> location;
        bool msi;
        std::optional<std::string> uninstall;
        std::optional<std::string> expected;
    } cases[] = {
        {"C:\\Users\\u\\Scoop\\Apps\\git\\current", true, "msiexec /x", "Scoop"},
        {"C:\\ProgramData\\Chocolatey\\lib\\x", true, std::nullopt, "Choco"},
        {"C:\\Apps\\X", true, "unins000.exe", "MSI"},
        {std::nullopt, false, "MsiExec.exe /X{1}", "MSI"},
        {std::nullopt, false, "\"C:\\X\\UNINS000.EXE\"", "Inno"},
        {"C:\\scoop\\apps", false, "C:\\X\\uninstall.exe", std::nullopt},
        {std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(source_hint(c.location, c.msi, c.uninstall), c.expected) << c.location.value_or("-");
}

// parse_appx_output accepts one object or an array, with whitespace around it; an empty array is
// an empty list, not a failure. Null, empty or blank output, plain error text, trailing text,
// malformed JSON, a non-object element or a wrongly typed known field reject the whole output.
// Null InstallLocation is accepted.
TEST(StoreOutput, Parsing) {
    const std::string notes =
        R"({"Name":"Acme.Notes","PackageFullName":"Acme.Notes_1.0.0.0_x64__abc","Version":"1.0.0.0","Publisher":"CN=Acme","InstallLocation":null})";
    struct Case {
        const char* what;
        std::string output;
        std::optional<size_t> items;
    } cases[] = {
        {"one object", notes, 1},
        {"array", "[" + notes + "," + notes + "]", 2},
        {"padded", " \r\n[" + notes + "]\r\n", 1},
        {"empty array", "[]", 0},
        {"null", "null", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", " \r\n", std::nullopt},
        {"error text", "Get-AppxPackage : not supported", std::nullopt},
        {"numeric Version spoils all", "[" + notes + R"(,{"Name":"X","PackageFullName":"Y","Version":1}])", std::nullopt},
        {"text after the array", "[" + notes + "] x", std::nullopt},
        {"malformed", "[" + notes, std::nullopt},
        {"element not an object", "[" + notes + ",5]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto items = parse_appx_output(c.output);
        ASSERT_EQ(items.has_value(), c.items.has_value()) << c.what;
        if (items) {
            EXPECT_EQ(items->size(), *c.items) << c.what;
        }
    }

    // Keys match exactly; other keys are ignored; invalid UTF-8 is replaced, not fatal.
    auto items = parse_appx_output("{\"name\":\"x\",\"Name\":\"A\xFF\",\"Extra\":[1]}");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // Fields run name, full package name, version, publisher, location. The lowercase name key is
    // ignored, and the invalid byte becomes the UTF-8 replacement character.
    EXPECT_EQ((*items)[0], (RawAppxItem{"A\xEF\xBF\xBD", {}, {}, {}, {}}));
}

// Items without a full package name or with a blank name are dropped, leaving three rows. Name,
// full package name, publisher and location are trimmed; the version is kept as given. Publisher
// loses leading CN= prefixes and keeps the first comma-separated part. Size sums every file below
// the location (300 + 200 = 500), and the date is the folder's creation day (no UTC offset is set
// here, so the UTC day of k_created_ns). Both are empty for a missing folder.
TEST(StoreApps, RecordsFromItems) {
    fakes::FakePorts f;
    f.fs.add_file("C:\\Program Files\\WindowsApps\\Notes\\a.dll", std::string(300, 'x'));
    f.fs.add_file("C:\\Program Files\\WindowsApps\\Notes\\sub\\b.bin", std::string(200, 'x'));
    f.fs.set_created("C:\\Program Files\\WindowsApps\\Notes", k_created_ns);
    std::vector<RawAppxItem> items = {
        {" Acme.Notes ", " Acme.Notes_1.0_x64__abc ", " 1.0 ", "CN=CN=Acme Ltd, O=Acme Ltd, C=US",
         " C:\\Program Files\\WindowsApps\\Notes "},
        {"Acme.Go", "Acme.Go_2_x64__abc", std::nullopt, " CN=Acme", "C:\\Gone"},
        {"NoFullName", std::nullopt, {}, {}, {}},
        {"  ", "Blank_1_x64__abc", {}, {}, {}},
        {"Acme.", "Dot_1_x64__abc", {}, "O=X", "  "},
    };
    // The expected names show that the last dotted segment is used for the first item but not for
    // the second or fifth.
    auto apps = build_store_apps(f.ports, items);
    ASSERT_EQ(apps.size(), 3u);

    InstalledApp notes;
    notes.id = "Appx:Acme.Notes_1.0_x64__abc";
    notes.name = "Notes";
    notes.version = " 1.0 ";
    notes.publisher = "Acme Ltd";
    notes.installDate = "2021-03-04";
    notes.sizeBytes = 500;
    notes.installLocation = "C:\\Program Files\\WindowsApps\\Notes";
    notes.registryKeyPath = "Acme.Notes_1.0_x64__abc";
    notes.registryRoot = RegistryRoot::Appx;
    notes.kind = AppKind::Store;
    notes.packageFullName = "Acme.Notes_1.0_x64__abc";
    notes.sourceHint = "Store";
    EXPECT_EQ(apps[0], notes);

    EXPECT_EQ(apps[1].name, "Acme.Go");
    EXPECT_EQ(apps[1].publisher, "CN=Acme");  // the blank stops "CN=" from being seen as leading
    EXPECT_EQ(apps[1].installLocation, "C:\\Gone");
    EXPECT_EQ(apps[1].installDate, "");
    EXPECT_EQ(apps[1].sizeBytes, 0u);
    EXPECT_EQ(apps[2].name, "Acme.");
    EXPECT_EQ(apps[2].publisher, "O=X");
    EXPECT_EQ(apps[2].installLocation, std::nullopt);
}

// The script text is checked character for character, with its length as a guard against edits. It
// writes an empty JSON array when no packages remain after filtering. The command line quotes it
// after the non-interactive flags. A single returned object becomes one row whose id is Appx: plus
// the full package name.
TEST(StoreApps, PowerShellFromTheSystemFolder) {
    const std::string script =
        "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $pkgs = @(Get-AppxPackage | Where-Object { -not "
        "$_.IsFramework -and -not $_.IsResourcePackage -and $_.SignatureKind -ne 'System' } | Select-Object Name, "
        "PackageFullName, Version, Publisher, InstallLocation); if ($pkgs.Count -eq 0) { '[]' } else { $pkgs | "
        "ConvertTo-Json -Compress }";
    ASSERT_EQ(script.size(), 337u);

    fakes::FakePorts f;
    f.processes.on_run = [](const fakes::FakeProcesses::Call&) -> Result<ProcessOutput, OsError> {
        return ProcessOutput{0, R"({"Name":"Acme.Notes","PackageFullName":"Acme.Notes_1_x64__abc"})", ""};
    };
    auto apps = list_store_apps(f.ports);
    ASSERT_EQ(ids(apps), (std::vector<std::string>{"Appx:Acme.Notes_1_x64__abc"}));
    auto calls = f.processes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, k_powershell);
    EXPECT_EQ(calls[0].command_line, k_powershell +
                                         " -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command \"" + script +
                                         "\"");
}

// A launch error, a non-zero exit code even with valid JSON, and empty output each give an empty
// list rather than an error.
TEST(StoreApps, FailingPowerShellGivesNoRows) {
    using Outcome = Result<ProcessOutput, OsError>;
    struct Case {
        const char* what;
        std::function<Outcome(const fakes::FakeProcesses::Call&)> run;
    } cases[] = {
        {"not started", [](const auto&) -> Outcome { return err(OsError{2, "not found"}); }},
        {"exit code", [](const auto&) -> Outcome { return ProcessOutput{1, R"({"Name":"A","PackageFullName":"B"})"}; }},
        {"stub without output", [](const auto&) -> Outcome { return ProcessOutput{}; }},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        f.processes.on_run = c.run;
        EXPECT_TRUE(list_store_apps(f.ports).empty()) << c.what;
    }

    fakes::FakePorts no_system;
    // Without the System known folder, no PowerShell path can be formed, so no process is started.
    no_system.env.folders.erase(KnownFolder::System);
    EXPECT_TRUE(list_store_apps(no_system.ports).empty());
    EXPECT_TRUE(no_system.processes.calls().empty());
}

// Sorting ignores ASCII case, and equal names (Tool, tool, TOOL) keep their input order. Éclair
// sorts after zeta, so accented letters are not folded to their base letter, and Greek and CJK
// names come last.
TEST(Listing, SortByName) {
    std::vector<std::pair<std::string, std::string>> names = {
        {"1", "zeta"}, {"2", "Éclair"}, {"3", "工具"}, {"4", "Tool"}, {"5", "Beta"},
        {"6", "alpha"}, {"7", "tool"}, {"8", "TOOL"}, {"9", "ΣΑΣ"}, {"10", "Zebra"},
    };
    std::vector<InstalledApp> apps;
    for (const auto& [id, name] : names) {
        InstalledApp a;
        a.id = id;
        a.name = name;
        apps.push_back(a);
    }
    sort_apps_by_name(apps);
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"6", "5", "4", "7", "8", "10", "1", "2", "9", "3"}));
}

// Registry rows and store rows are sorted together by name. When two names tie, the registry row
// comes first. Store rows with the same trimmed full package name collapse to the first one, which
// is why the publisher stays First. With include_store false, PowerShell is never run.
TEST(Listing, RegistryAndStoreRowsTogether) {
    fakes::FakePorts f;
    Seeder s{f};
    s.app(k_hklm64, "Zed", "Zed");
    s.app(k_hkcu, "Notes", "Notes");
    s.app(k_hkcu, "Dup", "Acme Desk");
    f.processes.on_run = [](const fakes::FakeProcesses::Call&) -> Result<ProcessOutput, OsError> {
        return ProcessOutput{0,
                             R"([{"Name":"Acme.Notes","PackageFullName":"P_1__x","Publisher":"First"},)"
                             R"({"Name":"Acme.Calc","PackageFullName":"Q_1__x"},)"
                             R"({"Name":"Acme.Other","PackageFullName":" P_1__x ","Publisher":"Second"}])",
                             ""};
    };
    auto apps = collect_installed_apps(f.ports, false, true);
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"Hkcu:Dup", "Appx:Q_1__x", "Hkcu:Notes", "Appx:P_1__x", "Hklm64:Zed"}));
    EXPECT_EQ(find_id(apps, "Appx:P_1__x")->publisher, "First");

    fakes::FakePorts desktop_only;
    Seeder{desktop_only}.app(k_hklm64, "Zed", "Zed");
    EXPECT_EQ(ids(collect_installed_apps(desktop_only.ports, false, false)), (std::vector<std::string>{"Hklm64:Zed"}));
    EXPECT_TRUE(desktop_only.processes.calls().empty());
}

// resolved stays false until the responder runs; payload then holds either the result or the
// rejection text.
struct Answer {
    bool resolved = false;
    json::Value payload;
};

// The promise is captured by reference, which holds only because this function waits on it before
// returning. Both local responder handles are dropped after dispatch, so only what
// dispatch_command kept holds the responder.
Answer call_list_apps(fakes::FakePorts& f, json::Value args) {
    Runtime runtime{2, 2};
    App app{f.ports, &runtime};
    auto answer = std::make_shared<Answer>();
    std::promise<void> done;
    auto responder = std::make_shared<Responder>([answer, &done](bool resolved, json::Value payload) {
        answer->resolved = resolved;
        answer->payload = std::move(payload);
        done.set_value();
    });
    Invoke invoke{"qy_list_apps", std::move(args), responder};
    responder.reset();
    EXPECT_TRUE(dispatch_command(app, invoke));
    invoke.responder.reset();
    done.get_future().wait();
    return *answer;
}

// The command returns a JSON array sorted by name, with registryRoot written in lower case. A
// missing key or a non-boolean flag rejects with the exact message shown.
TEST(Listing, Command) {
    fakes::FakePorts f;
    Seeder s{f};
    s.app(k_hklm64, "B", "b");
    s.app(k_hklm32, "A", "a");

    auto ok = call_list_apps(f, json::parse(R"({"includeSystem":false,"includeStore":false})").value());
    ASSERT_TRUE(ok.resolved);
    ASSERT_TRUE(ok.payload.is_array());
    ASSERT_EQ(ok.payload.size(), 2u);
    EXPECT_EQ(ok.payload[0]["id"], "Hklm32:A");
    EXPECT_EQ(ok.payload[0]["registryRoot"], "hklm32");
    EXPECT_EQ(ok.payload[1]["id"], "Hklm64:B");

    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"includeSystem":false})",
         "invalid args `includeStore` for command `qy_list_apps`: command qy_list_apps missing required key includeStore"},
        {R"({"includeSystem":"yes","includeStore":false})",
         "invalid args `includeSystem` for command `qy_list_apps`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto a = call_list_apps(f, json::parse(c.args).value());
        EXPECT_FALSE(a.resolved) << c.args;
        EXPECT_EQ(a.payload, c.error) << c.args;
    }
}

}  // namespace
}  // namespace qy
