/*
 * Tests the leftover search of the uninstaller. Names are normalized into a stem and compacted
 * into match keys; found names match those keys with high or medium confidence. Other tests cover
 * the de-duplicating push and LeftoverItem JSON. The scan tests seed fake file system, registry
 * and environment ports, then run scan_leftover_items once. They compare one text line per item,
 * which fixes both the order and the confidence of every finding. The command test goes through
 * the fake dispatcher and checks the resolved payload, the argument error and the failed-job
 * answer when a port call aborts.
 */
#include "features/uninstaller/leftovers.hpp"

#include <gtest/gtest.h>

#include "fakes/dispatch.hpp"

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

using Conf = std::optional<LeftoverConfidence>;
// Short aliases for the two confidence levels the tables use.
constexpr auto High = LeftoverConfidence::high;
constexpr auto Medium = LeftoverConfidence::medium;

// The stem drops architecture markers such as x64, x86, 64-bit and 32-bit in any case, with or
// without parentheses, along with everything after them. It then drops trailing words that look
// like versions, with digits, dots and optional leading v's, but never the first word. "23H2" is
// no version, so "Windows 11 23H2" stays whole.
TEST(NormalizeAppStem, DropsArchitectureMarkersAndTrailingVersions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Foo Bar 1.2.3 (x64)", "Foo Bar"},
        {"  7-Zip 23.01 (x64)  ", "7-Zip"},
        {"Foo v2.0", "Foo"},
        {"Foo VV10", "Foo"},
        {"Foo 1.2 3.4", "Foo"},
        {"2024", "2024"},              // the first word stays
        {"Foo v", "Foo v"},            // a lone v is no version
        {"Windows 11 23H2", "Windows 11 23H2"},
        {"Tool (X86) extra words", "Tool"},
        {"Foox64Tool 2", "Foo"},       // a marker inside a word cuts too
        {"Bar 64-bit 1.0", "Bar"},
        {"Qux (32-bit) x86", "Qux"},   // each marker looks at what the earlier ones left
        {"A\u3000B\t\t1.0", "A B"},    // Unicode white space separates words
        {"   ", ""},
        {"x64", ""},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(normalize_app_stem(name), stem) << name;
}

// Compaction lowercases letters, including "Ä" to "ä", and removes ASCII spaces and punctuation.
// Non-ASCII characters such as full-width parentheses and CJK text are kept.
TEST(CompactKey, KeepsAsciiLettersDigitsAndAllNonAscii) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Visual C++", "visualc"},
        {"Common Files", "commonfiles"},
        {"Foo-Bar_2.0!", "foobar20"},
        {"ÄBC（测试）", "äbc（测试）"},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(compact_key(in), out) << in;
    // The generic list is checked on compacted text, so spacing and case do not matter. A longer
    // key that only starts with a generic word is not generic.
    for (const char* generic : {"Microsoft", "common files", "Visual C++", "USERS", "Program Files"})
        EXPECT_TRUE(is_generic_compact_key(compact_key(generic))) << generic;
    EXPECT_FALSE(is_generic_compact_key("microsoftedge"));
}

// A minimal desktop record for the scanner, under the Hklm64 root. Its uninstall key path under
// HKEY_LOCAL_MACHINE is built from the name, and its id has the "Hklm64:"+name form that the
// command test expects as appId.
InstalledApp desktop_app(std::string name, std::optional<std::string> location) {
    InstalledApp app;
    app.id = "Hklm64:" + name;
    app.name = std::move(name);
    app.installLocation = std::move(location);
    app.registryRoot = RegistryRoot::Hklm64;
    app.registryKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + app.name;
    return app;
}

// Keys come from the compacted stem, from the compacted full name when it differs ("foobar12x64"),
// and from the last folder name of installLocation. Generic and too-short keys are dropped: "记事"
// is six bytes but two characters and gives no key. A trailing "." is skipped, while ".." and
// roots give nothing. Forward slashes also separate folders.
TEST(LeftoverMatchKeys, FromStemNameAndInstallFolder) {
    struct Case {
        std::string name;
        std::optional<std::string> location;
        std::vector<std::string> keys;
    } cases[] = {
        {"Foo Bar 1.2 (x64)", "C:\\Program Files\\FooBar\\", {"foobar", "foobar12x64"}},
        {"Notepad++", std::nullopt, {"notepad"}},
        {"Tools", "C:\\Apps\\QuickEdit", {"quickedit"}},  // a generic name gives no key
        {"记事", "D:\\记事", {}},                          // two characters are too short
        {"Tools", "C:\\", {}},                             // a drive root has no folder name
        {"Ab", "C:\\Apps\\Zed\\..", {}},
        {"Ab", "C:\\Apps\\Zed\\.", {"zed"}},
        {"Ab", "\\\\server\\share", {}},
        {"Ab", "C:/Apps/Vim", {"vim"}},
    };
    for (const auto& c : cases) EXPECT_EQ(leftover_match_keys(desktop_app(c.name, c.location)), c.keys) << c.name;
}

// The found name is compacted and compared with each key. Equal text gives high. A name that
// contains a key gives medium, but only for longer keys: "foobar" inside "FooBarData" counts,
// while "zed" inside "ZedEditor" does not.
TEST(MatchLeftoverName, ExactIsHighContainedLongKeyIsMedium) {
    const std::vector<std::string> keys = {"foobar", "zed", "microsoft"};
    const std::vector<std::pair<std::string, Conf>> cases = {
        {"FooBar", High},
        {"foo bar", High},
        {"Foo.Bar", High},
        {"FooBarData", Medium},
        {"MyFooBar", Medium},
        {"Zed", High},
        {"ZedEditor", std::nullopt},  // a key of 3 characters matches only a whole name
        {"Foo", std::nullopt},        // a found name inside a key does not count
        {"Microsoft", std::nullopt},  // generic words never match, even against an equal key
        {"ab", std::nullopt},
        {"Other", std::nullopt},
    };
    for (const auto& [found, conf] : cases) EXPECT_EQ(match_leftover_name(found, keys), conf) << found;
}

// Builds an item with id "x:"+path, size 0, high confidence and selected. The fields go in order:
// id, kind, path, valueName, sizeBytes, confidence, reason, selected.
LeftoverItem item(std::string path, LeftoverKind kind, std::optional<std::string> value, std::string reason) {
    return LeftoverItem{"x:" + path, kind, std::move(path), std::move(value), 0, High, std::move(reason), true};
}

// An item whose kind, path and value name equal an earlier one (ignoring case) is dropped and the
// first one stays, so "again" and "same value" never appear. The same path with another kind or
// another value name is kept.
TEST(PushLeftover, OneItemPerKindPathAndValueNameIgnoringCase) {
    LeftoverList list;
    push_leftover(list, item("C:\\A\\Foo", LeftoverKind::directory, std::nullopt, "first"));
    push_leftover(list, item("c:\\a\\FOO", LeftoverKind::directory, std::nullopt, "again"));
    push_leftover(list, item("C:\\A\\Foo", LeftoverKind::file, std::nullopt, "other kind"));
    push_leftover(list, item("HKEY_CURRENT_USER\\Run", LeftoverKind::registryValue, "Foo", "value"));
    push_leftover(list, item("HKEY_CURRENT_USER\\Run", LeftoverKind::registryValue, "FOO", "same value"));
    push_leftover(list, item("HKEY_CURRENT_USER\\Run", LeftoverKind::registryValue, "Bar", "other value"));
    std::vector<std::string> reasons;
    for (const auto& i : list.items) reasons.push_back(i.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{"first", "other kind", "value", "other value"}));
}

// The written object follows field order, and the u64 maximum size round trips. A missing
// valueName reads as nullopt, and extra keys are ignored.
TEST(LeftoverItemJson, WritesInFieldOrderAndReadsBack) {
    const LeftoverItem value{"regval:HKEY_CURRENT_USER\\Run::Foo", LeftoverKind::registryValue,
                             "HKEY_CURRENT_USER\\Run", "Foo", 0, Medium, "开机自启动残留", false};
    const LeftoverItem dir{"fs:C:\\Foo", LeftoverKind::directory, "C:\\Foo", std::nullopt,
                           18446744073709551615ull, High, "残留安装目录", true};
    EXPECT_EQ(json::dump_compact(serialize_leftover_item(value)).value(),
              R"({"id":"regval:HKEY_CURRENT_USER\\Run::Foo","kind":"registryValue","path":"HKEY_CURRENT_USER\\Run",)"
              R"("valueName":"Foo","sizeBytes":0,"confidence":"medium","reason":"开机自启动残留","selected":false})");
    for (const auto& i : {value, dir}) {
        auto text = json::dump_compact(serialize_leftover_item(i)).value();
        EXPECT_EQ(json::parse_record(text, deserialize_leftover_item).value(), i) << text;
    }

    // The forms the reader also takes.
    auto read = [](const std::string& text) { return json::parse_record(text, deserialize_leftover_item); };
    auto plain = read(R"({"id":"f","kind":"file","path":"C:\\f","sizeBytes":3,"confidence":"high",)"
                      R"("reason":"r","selected":true,"extra":1})");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->valueName, std::nullopt);
    // The positional array form is also read, with the kind given as a single-key object and a
    // null valueName.
    auto array = read(R"(["f",{"shortcut":null},"C:\\f.lnk",null,3,"medium","r",false])");
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->kind, LeftoverKind::shortcut);

    // Each text is refused: enumeration values in other case, a negative size, a missing selected,
    // a numeric valueName, a repeated key, a key in other case, and an array of seven values
    // instead of eight.
    const char* bad[] = {
        R"({"id":"f","kind":"File","path":"p","sizeBytes":3,"confidence":"high","reason":"r","selected":true})",
        R"({"id":"f","kind":"file","path":"p","sizeBytes":3,"confidence":"High","reason":"r","selected":true})",
        R"({"id":"f","kind":"file","path":"p","sizeBytes":-1,"confidence":"high","reason":"r","selected":true})",
        R"({"id":"f","kind":"file","path":"p","sizeBytes":3,"confidence":"high","reason":"r"})",
        R"({"id":"f","kind":"file","path":"p","valueName":5,"sizeBytes":3,"confidence":"high","reason":"r","selected":true})",
        R"({"id":"f","id":"g","kind":"file","path":"p","sizeBytes":3,"confidence":"high","reason":"r","selected":true})",
        R"({"ID":"f","kind":"file","path":"p","sizeBytes":3,"confidence":"high","reason":"r","selected":true})",
        R"(["f","file","p",null,3,"high","r"])",
    };
    for (const char* text : bad) EXPECT_FALSE(read(text)) << text;
}

// The scan looks for leftovers under these user folders and builds its item ids from them, as the
// expected lines show.
const std::string k_roaming = "C:\\Users\\tester\\AppData\\Roaming";
const std::string k_local = "C:\\Users\\tester\\AppData\\Local";
const std::string k_desktop = "C:\\Users\\tester\\Desktop";
const std::string k_uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string k_run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// One line per item: confidence, size, id, reason (kind and selection checked apart).
std::vector<std::string> lines(const LeftoverScanResult& r) {
    std::vector<std::string> out;
    for (const auto& i : r.items) {
        out.push_back(std::string(leftover_confidence_text(i.confidence)) + " " + std::to_string(i.sizeBytes) + " " +
                      i.id + " | " + i.reason);
        // Selection follows confidence: high items start selected, medium ones do not.
        EXPECT_EQ(i.selected, i.confidence == High) << i.id;
    }
    return out;
}

// High items come before medium ones, and within each level the file system places come before the
// registry. A directory's size is the sum of its files, and registry items count 0. The decoys are
// the partial name MyFoo, generic names, a .url file, an extension-less file, keys below a direct
// sub-key and an unrelated Other folder.
TEST(ScanLeftovers, FindsEveryPlaceAndLeavesTheDecoys) {
    fakes::FakePorts f;
    f.env.vars["ProgramData"] = "C:\\ProgramData";
    auto& fs = f.fs;
    fs.add_file("C:\\Program Files\\FooBar\\app.exe", std::string(1000, 'x'));
    fs.add_file(k_roaming + "\\FooBar\\settings.json", std::string(50, 'x'));
    fs.add_file(k_roaming + "\\FooBarSync\\state", std::string(300, 'x'));
    fs.add_file(k_roaming + "\\MyFoo\\decoy", "x");           // holds only part of the name
    fs.add_file(k_roaming + "\\Microsoft\\decoy", "x");       // a generic word
    fs.add_file(k_local + "\\foobar.log", std::string(7, 'x'));
    fs.add_file(k_local + "\\Programs\\Other\\decoy", "x");
    fs.add_file("C:\\ProgramData\\FooBar\\cache.bin", std::string(20, 'x'));
    fs.add_file(k_desktop + "\\Foo Bar.LNK", "xxx");
    fs.add_file(k_desktop + "\\Foo Bar.url", "x");            // not a shortcut file
    fs.add_file(k_desktop + "\\FooBar", "x");                 // no extension at all
    fs.add_file(k_desktop + "\\Other.lnk", "x");
    fs.add_file(k_roaming + "\\Microsoft\\Windows\\Start Menu\\Programs\\Foo Bar\\Foo Bar.lnk", "xxxx");
    fs.add_file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\FooBar Help.lnk", "xx");

    auto& reg = f.registry;
    reg.add_key(RegRoot::LocalMachine, k_uninstall + "FooBar");
    reg.add_key(RegRoot::CurrentUser, "Software\\FooBar\\Settings");
    reg.add_key(RegRoot::CurrentUser, "Software\\Microsoft\\FooBar");  // only direct sub-keys count
    reg.add_key(RegRoot::CurrentUser, "Software\\Unrelated");
    reg.add_key(RegRoot::LocalMachine, "Software\\FooBar Updater");
    // A key seeded in the 32-bit view is reported under the WOW6432Node path, and root paths are
    // written as "SOFTWARE" whatever case the key had.
    reg.add_key(RegRoot::LocalMachine, "Software\\FooBar", RegView::View32);
    reg.set_string(RegRoot::CurrentUser, k_run, "FooBar", "\"C:\\Elsewhere\\fb.exe\" --tray");
    // This Run value is found by its command line, which points into the install folder in other
    // case; the FooBar value above is found by its name instead.
    reg.set_string(RegRoot::CurrentUser, k_run, "Helper", "\"C:\\PROGRAM FILES\\FOOBAR\\helper.exe\"");
    reg.set_string(RegRoot::CurrentUser, k_run, "OneDrive", "C:\\Apps\\onedrive.exe");
    reg.set_dword(RegRoot::LocalMachine, k_run, "FooBarAgent", 1);

    InstalledApp app = desktop_app("Foo Bar 2.1 (x64)", "C:\\Program Files\\FooBar");
    app.registryKeyPath = "HKEY_LOCAL_MACHINE\\" + k_uninstall + "FooBar";
    const auto result = scan_leftover_items(f.ports, app);

    const std::string run = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(lines(result), (std::vector<std::string>{
                                 "high 1000 fs:C:\\Program Files\\FooBar | 残留安装目录",
                                 "high 50 fs:" + k_roaming + "\\FooBar | AppData Roaming 残留",
                                 "high 20 fs:C:\\ProgramData\\FooBar | ProgramData 残留",
                                 "high 4 lnkdir:" + k_roaming + "\\Microsoft\\Windows\\Start Menu\\Programs\\Foo Bar | 开始菜单快捷方式",
                                 "high 3 lnk:" + k_desktop + "\\Foo Bar.LNK | 桌面快捷方式",
                                 "high 0 reg:HKEY_LOCAL_MACHINE\\" + k_uninstall + "FooBar | 注册表卸载项",
                                 "high 0 reg:HKEY_CURRENT_USER\\SOFTWARE\\FooBar | 注册表配置残留",
                                 "high 0 reg:HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\FooBar | 注册表配置残留",
                                 "high 0 regval:" + run + "::FooBar | 开机自启动残留",
                                 "high 0 regval:" + run + "::Helper | 开机自启动残留",
                                 "medium 300 fs:" + k_roaming + "\\FooBarSync | AppData Roaming 残留",
                                 // A data file's name is matched with its extension.
                                 "medium 7 fs:" + k_local + "\\foobar.log | AppData Local 残留",
                                 "medium 2 lnk:C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\FooBar Help.lnk | 公共开始菜单",
                                 "medium 0 reg:HKEY_LOCAL_MACHINE\\SOFTWARE\\FooBar Updater | 注册表配置残留",
                                 "medium 0 regval:HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run::FooBarAgent | 开机自启动残留",
                             }));
    // Sums the sizes of every high and medium item: 1000+50+20+7+4+3+300+2 = 1386.
    EXPECT_EQ(result.totalSizeBytes, 1000u + 50 + 20 + 7 + 4 + 3 + 300 + 2);
    EXPECT_EQ(result.appName, "Foo Bar 2.1 (x64)");

    auto kind_of = [&](std::string_view id) {
        for (const auto& i : result.items)
            if (i.id == id) return i.kind;
        ADD_FAILURE() << id;
        return LeftoverKind::file;
    };
    EXPECT_EQ(kind_of("fs:" + k_local + "\\foobar.log"), LeftoverKind::file);
    EXPECT_EQ(kind_of("lnk:" + k_desktop + "\\Foo Bar.LNK"), LeftoverKind::shortcut);
    EXPECT_EQ(kind_of("regval:" + run + "::Helper"), LeftoverKind::registryValue);
    // Index 8 is the FooBar Run value in the expected order, while directories carry no value
    // name.
    EXPECT_EQ(result.items[8].valueName, "FooBar");
    EXPECT_EQ(result.items[1].valueName, std::nullopt);

    // The scan only reads.
    EXPECT_TRUE(f.fs.calls().empty());
    EXPECT_TRUE(f.registry.calls().empty());
}

TEST(ScanLeftovers, InstallFolderFoundAgainInProgramsStaysOneItem) {
    fakes::FakePorts f;
    f.fs.add_file(k_local + "\\Programs\\Foo Bar\\app.exe", "xx");
    // A Store program with the same key name gets no uninstall-entry item.
    f.registry.add_key(RegRoot::CurrentUser, k_uninstall + "Foo Bar");
    // The install folder is given in lower case but equals Local\Programs\Foo Bar, so finding it
    // again under Programs still yields one item. The id uses the record's own location text.
    InstalledApp app = desktop_app("Foo Bar", "c:\\users\\tester\\appdata\\local\\programs\\FOO BAR");
    app.kind = AppKind::Store;
    app.registryRoot = RegistryRoot::Hkcu;
    const auto result = scan_leftover_items(f.ports, app);
    EXPECT_EQ(lines(result), (std::vector<std::string>{"high 2 fs:" + *app.installLocation + " | 残留安装目录"}));
}

// "记事" is too short to give a key, so only the install folder and the uninstall key (in the 32-bit
// view, for Hklm32) are found. The Run value pointing into "D:\记事" is not matched, because that
// folder text is too short to search for.
TEST(ScanLeftovers, WithoutKeysOnlyTheInstallFolderAndTheEntry) {
    fakes::FakePorts f;
    f.env.vars["ProgramData"] = "C:\\ProgramData";
    f.fs.add_file("D:\\记事\\a.exe", "x");
    f.fs.add_dir(k_roaming + "\\记事");
    f.registry.add_key(RegRoot::LocalMachine, k_uninstall + "记事", RegView::View32);
    f.registry.set_string(RegRoot::CurrentUser, k_run, "记事", "D:\\记事\\a.exe");
    InstalledApp app = desktop_app("记事", "D:\\记事");
    app.registryRoot = RegistryRoot::Hklm32;
    EXPECT_EQ(lines(scan_leftover_items(f.ports, app)),
              (std::vector<std::string>{"high 1 fs:D:\\记事 | 残留安装目录",
                                        "high 0 reg:" + app.registryKeyPath + " | 注册表卸载项"}));

    // A protected install folder, a file given as the folder and a missing entry give nothing.
    f.fs.add_file("D:\\zz", "x");
    // "C:\Program Files" is protected and "D:\zz" is a file, not a folder. The uninstall key
    // exists only in the 32-bit view, so the Hklm64 record has no entry either.
    for (std::string location : {"C:\\Program Files", "D:\\zz"}) {
        InstalledApp other = desktop_app("记事", location);
        other.registryRoot = RegistryRoot::Hklm64;
        EXPECT_TRUE(scan_leftover_items(f.ports, other).items.empty()) << location;
    }
}

// A Run value matches high when its text contains the install folder (ignoring case) or its name
// equals a key, and medium when its name only contains a key. Multi-string data is checked string
// by string; binary data is compared as text such as "[1, 2, 3]", and numbers as decimal text. A
// number whose data is shorter than its type gives no text and no match.
TEST(ScanLeftovers, RunValuesByCommandLineOrName) {
    struct Case {
        std::string location;
        std::string value_name;
        RegValue value;
        Conf conf;
    } cases[] = {
        {"C:\\Apps\\Quill", "Launcher", {reg_type::sz, fakes::reg_sz("\"c:\\apps\\QUILL\\q.exe\" /min")}, High},
        {"C:\\Apps\\Quill", "Launcher", {reg_type::expand_sz, fakes::reg_sz("C:\\Apps\\Quill\\q.exe")}, High},
        {"C:\\Apps\\Quill", "Launcher",
         {reg_type::multi_sz, fakes::reg_sz("x") + fakes::reg_sz("C:\\Apps\\Quill\\q.exe")}, High},
        {"C:\\Apps\\Quill", "Launcher", {reg_type::sz, fakes::reg_sz("C:\\Apps\\Other\\o.exe")}, std::nullopt},
        {"C:\\Apps\\Quill", "Quill", {reg_type::sz, fakes::reg_sz("C:\\Elsewhere\\q.exe")}, High},
        {"C:\\Apps\\Quill", "QuillSync", {reg_type::binary, "\x01\x02"}, Medium},
        // Too short a folder text to look for: only the name counts.
        {"C:\\Qu", "Launcher", {reg_type::sz, fakes::reg_sz("C:\\Qu\\q.exe")}, std::nullopt},
        {"C:\\Qu", "Quill", {reg_type::sz, fakes::reg_sz("C:\\Qu\\q.exe")}, High},
        // Numbers are compared as their decimal text; a folder of digits finds them.
        {"1234567", "Launcher", {reg_type::dword, std::string("\x87\xD6\x12\x00", 4)}, High},
        {"1234567", "Launcher", {reg_type::qword, std::string("\x87\xD6\x12\x00\x00\x00\x00\x00", 8)}, High},
        {"1234567", "Launcher", {reg_type::dword, std::string("\x87\xD6\x12", 3)}, std::nullopt},
        {"[1, 2, 3]", "Launcher", {reg_type::binary, "\x01\x02\x03"}, High},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        f.registry.set(RegRoot::LocalMachine, k_run, c.value_name, c.value, RegView::Default);
        const auto result = scan_leftover_items(f.ports, desktop_app("Quill", c.location));
        SCOPED_TRACE(c.location + " " + c.value_name);
        if (!c.conf) {
            EXPECT_TRUE(result.items.empty());
            continue;
        }
        ASSERT_EQ(result.items.size(), 1u);
        const auto& i = result.items[0];
        EXPECT_EQ(i.confidence, *c.conf);
        EXPECT_EQ(i.path, "HKEY_LOCAL_MACHINE\\" + k_run);
        EXPECT_EQ(i.valueName, c.value_name);
        EXPECT_EQ(i.reason, "开机自启动残留");
    }
}

// A listing refused with access denied skips the Roaming folder, and a missing Desktop folder
// skips desktop shortcuts. Neither stops the scan, so Local and registry items are still reported.
TEST(ScanLeftovers, UnreadablePlacesAreSkipped) {
    fakes::FakePorts f;
    f.fs.add_file(k_roaming + "\\Quill\\a", "x");
    f.fs.add_file(k_local + "\\Quill\\a", "xy");
    f.fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "list" && path.ends_with("Roaming")) return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    f.registry.add_key(RegRoot::CurrentUser, "Software\\Quill");
    f.env.folders.erase(KnownFolder::Desktop);
    const auto result = scan_leftover_items(f.ports, desktop_app("Quill", std::nullopt));
    EXPECT_EQ(lines(result), (std::vector<std::string>{"high 2 fs:" + k_local + "\\Quill | AppData Local 残留",
                                                       "high 0 reg:HKEY_CURRENT_USER\\SOFTWARE\\Quill | 注册表配置残留"}));
}

using Answer = fakes::CommandAnswer;

// Runs one command through the fake dispatcher with parsed arguments; the args text must be valid
// JSON.
Answer call(fakes::FakePorts& fakes, const std::string& cmd, std::string_view args) {
    return fakes::call_command(fakes.ports, cmd, json::parse(args).value());
}

// A successful scan resolves with the written result, including scanMs 0. Missing arguments reject
// with the plain argument message.
TEST(ScanLeftoversCommand, AnswersTheResultOrTheFailedJob) {
    fakes::FakePorts f;
    f.fs.add_file(k_roaming + "\\Quill\\a", "xyz");
    const std::string app = json::dump_compact(serialize_installed_app(desktop_app("Quill", std::nullopt))).value();
    auto a = call(f, "qy_scan_leftovers", R"({"app":)" + app + "}");
    ASSERT_TRUE(a.resolved) << a.payload.dump();
    json::Value expected = json::Value::object();
    expected["appId"] = "Hklm64:Quill";
    expected["appName"] = "Quill";
    expected["items"] = json::Value::array({serialize_leftover_item(
        {"fs:" + k_roaming + "\\Quill", LeftoverKind::directory, k_roaming + "\\Quill", std::nullopt, 3, High,
         "AppData Roaming 残留", true})});
    expected["totalSizeBytes"] = 3;
    expected["scanMs"] = 0;
    EXPECT_EQ(a.payload.dump(), expected.dump());

    auto missing = call(f, "qy_scan_leftovers", "{}");
    EXPECT_FALSE(missing.resolved);
    EXPECT_EQ(missing.payload, "invalid args `app` for command `qy_scan_leftovers`: command qy_scan_leftovers missing "
                               "required key app");

    // A fatal abort inside a port call must turn into a failed answer with code E5000 and a
    // message that starts with the scan-error prefix, not escape the command.
    f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "list") fatal("listing broke");
        return std::nullopt;
    });
    auto failed = call(f, "qy_scan_leftovers", R"({"app":)" + app + "}");
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.payload["code"], "E5000");
    EXPECT_TRUE(failed.payload["message"].get<std::string>().starts_with("残留扫描异常：")) << failed.payload.dump();
}

}  // namespace
}  // namespace qy
