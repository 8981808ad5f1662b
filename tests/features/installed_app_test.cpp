/*
 * Tests how InstalledApp records are written to JSON and read back, and the argument readers built
 * on that reader. Three builders make fixture records: a minimal one, a full one with numbers at
 * their limits, and a Store one. These records are written, parsed and compared field by field. A
 * table of edits to the required-keys-only JSON fixes which inputs the reader accepts or refuses.
 * Other tests pin the exact compact text, the 22-value array form and the missing-key messages.
 * They also check how read_apps_argument and take_app_arg wrap reader errors with the command and
 * key, and how program_path_from_command cuts a program path out of command text.
 */
#include "features/uninstaller/installed_app.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "features/uninstaller/app_args.hpp"

namespace qy {
namespace {

// Parses the text and records a test failure if parsing fails, but still returns a default Value,
// so the calling test goes on and fails on a later assertion instead of dereferencing an empty
// result.
json::Value parse_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// Only the eleven required fields; everything else at its default.
InstalledApp minimal_app() {
    // Sets only id, name, registryKeyPath and registryRoot. The other required fields keep their
    // defaults, which must equal the empty strings, 0, "desktop" and false in minimal_app_json for
    // the accepted reader cases to compare equal. The name mixes CJK text and double quotes to
    // exercise escaping.
    InstalledApp app;
    app.id = "Hklm32:{0000-1111}";
    app.name = "记事本 \"Pro\"";
    app.registryKeyPath =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0000-1111}";
    app.registryRoot = RegistryRoot::Hklm32;
    return app;
}

// The same record as the page sends it back with only the required keys.
constexpr std::string_view minimal_app_json =
    R"({"id":"Hklm32:{0000-1111}","name":"记事本 \"Pro\"","version":"","publisher":"","installDate":"","sizeBytes":0,)"
    R"("registryKeyPath":)"
    R"("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0000-1111}",)"
    R"("registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false})";

// Every field present, numbers at their limits, a sub-key name holding a colon.
InstalledApp full_app() {
    InstalledApp app;
    // As the AppArgs test shows with "Hklm64:app0", app_id joins the root name and the sub-key
    // with a colon. Here the sub-key holds a colon of its own, so the whole id text must survive
    // the round trip unchanged.
    app.id = app_id(RegistryRoot::Hkcu, "Acme:Tools {1}");
    app.name = "Acme Tools 工具箱";
    app.version = "2.1.0";
    app.publisher = "Acme 软件";
    app.installDate = "2023-04-05";
    app.lastUsedDate = "2024-01-31";
    // The i64 minimum, the u32 maximum and the u64 maximum must come back exactly, so the writer
    // and reader may not pass these numbers through a narrower or floating type.
    app.lastUsedTimestamp = std::numeric_limits<std::int64_t>::min();
    app.launchCount = std::numeric_limits<std::uint32_t>::max();
    app.usageSource = "userAssist";
    app.sizeBytes = std::numeric_limits<std::uint64_t>::max();
    app.installLocation = "C:\\Program Files\\Acme";
    app.uninstallString = "\"C:\\Program Files\\Acme\\unins000.exe\"";
    app.quietUninstallString = "\"C:\\Program Files\\Acme\\unins000.exe\" /VERYSILENT";
    app.displayIcon = "C:\\Program Files\\Acme\\tools.exe,0";
    app.urlInfoAbout = "https://acme.example/";
    app.registryKeyPath = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme:Tools {1}";
    app.registryRoot = RegistryRoot::Hkcu;
    app.kind = AppKind::Desktop;
    app.isSystemComponent = true;
    app.isWindowsInstaller = true;
    app.packageFullName = "";  // present but empty is not the same as absent
    app.sourceHint = "Inno";
    return app;
}

// A Store record whose registryKeyPath holds the package full name rather than a registry path. It
// checks that the Appx root, the Store kind and a positive timestamp round trip.
InstalledApp store_app() {
    InstalledApp app;
    app.id = app_id(RegistryRoot::Appx, "Acme.Notes_1.2.3.0_x64__8wekyb3d8bbwe");
    app.name = "Acme Notes";
    app.version = "1.2.3.0";
    app.publisher = "CN=Acme";
    app.registryKeyPath = "Acme.Notes_1.2.3.0_x64__8wekyb3d8bbwe";
    app.registryRoot = RegistryRoot::Appx;
    app.kind = AppKind::Store;
    app.lastUsedTimestamp = 1700000000;
    app.packageFullName = "Acme.Notes_1.2.3.0_x64__8wekyb3d8bbwe";
    app.sourceHint = "Store";
    return app;
}

// Writes all three fixtures as one list and reads it back element by element. Every field,
// including the optional ones that minimal_app leaves absent, must come back equal. An empty list
// writes as "[]".
TEST(InstalledApp, WrittenListReadsBackEqual) {
    const std::vector<InstalledApp> apps{full_app(), minimal_app(), store_app()};
    auto read = json::read_vector<InstalledApp>(parse_json(serialize_installed_apps(apps)), deserialize_installed_app);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, apps);
    EXPECT_EQ(serialize_installed_apps({}), "[]");
}

TEST(InstalledApp, ArrayFormHoldsTheFieldsInDeclarationOrder) {
    for (const auto& app : {full_app(), minimal_app()}) {
        json::Value array = json::Value::array();
        // Iterating the written object yields its values in declaration order. Copying them into
        // an array gives the positional form that the reader also accepts.
        for (const auto& member : serialize_installed_app(app)) array.push_back(member);
        ASSERT_EQ(array.size(), 22u);
        auto read = deserialize_installed_app(array);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, app);

        // The positional form has an exact length: one trailing null is already refused, even
        // though null is a valid value for the optional last field.
        json::Value longer = array;
        longer.push_back(nullptr);
        EXPECT_FALSE(deserialize_installed_app(longer)) << "23 values";
        // The last two fields are optional texts, yet a short array has no defaults.
        json::Value shorter = array;
        shorter.erase(shorter.size() - 1);
        EXPECT_FALSE(deserialize_installed_app(shorter)) << "21 values";
    }
}

// Pins key order and the spelling of absent values. Absent optionals are written as null, while
// lastUsedDate is written as "" and launchCount as 0. In the reader table below, those two may be
// missing from the input but may not be null.
TEST(InstalledApp, CompactFormIsPinned) {
    const std::string expected =
        R"({"id":"Hklm32:{0000-1111}","name":"记事本 \"Pro\"","version":"","publisher":"","installDate":"",)"
        R"("lastUsedDate":"","lastUsedTimestamp":null,"launchCount":0,"usageSource":null,"sizeBytes":0,)"
        R"("installLocation":null,"uninstallString":null,"quietUninstallString":null,"displayIcon":null,)"
        R"("urlInfoAbout":null,)"
        R"("registryKeyPath":)"
        R"("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0000-1111}",)"
        R"("registryRoot":"hklm32","kind":"desktop","isSystemComponent":false,"isWindowsInstaller":false,)"
        R"("packageFullName":null,"sourceHint":null})";
    // dump_compact returns an expected-like result, so a failed dump stops the test before the
    // text is compared.
    auto text = json::dump_compact(serialize_installed_app(minimal_app()));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(serialize_installed_apps({minimal_app()}), "[" + expected + "]");

    // Embedded as one member of a record that is being written.
    json::Value idle = json::Value::object();
    idle["reason"] = "idle";
    // Writes the record under the key "app" at the point of the call. The output keeps insertion
    // order, which gives reason, app, score.
    serialize_app_field(idle, minimal_app());
    idle["score"] = 3;
    auto embedded = json::dump_compact(idle);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(*embedded, R"({"reason":"idle","app":)" + expected + R"(,"score":3})");
}

// One row of the reader table. edit changes a fresh parse of minimal_app_json, and accepted says
// whether deserialize must succeed. expect turns minimal_app() into the record the reader must
// produce. When expect is empty, the result must equal minimal_app() unchanged, as for nulls that
// read as absent optionals.
struct ReaderCase {
    const char* what;
    std::function<void(json::Value&)> edit;  // applied to the required-keys-only object
    bool accepted;
    std::function<void(InstalledApp&)> expect = {};  // applied to minimal_app() when accepted
};

TEST(InstalledApp, ReaderAcceptsAndRefuses) {
    const std::vector<ReaderCase> cases{
        {"required keys only", [](json::Value&) {}, true},
        {"null timestamp is absent", [](json::Value& v) { v["lastUsedTimestamp"] = nullptr; }, true},
        {"negative timestamp", [](json::Value& v) { v["lastUsedTimestamp"] = -1; }, true,
         [](InstalledApp& a) { a.lastUsedTimestamp = -1; }},
        {"timestamp at i64 max",
         [](json::Value& v) { v["lastUsedTimestamp"] = std::numeric_limits<std::int64_t>::max(); }, true,
         [](InstalledApp& a) { a.lastUsedTimestamp = std::numeric_limits<std::int64_t>::max(); }},
        {"null usageSource is absent", [](json::Value& v) { v["usageSource"] = nullptr; }, true},
        {"empty optional text stays present", [](json::Value& v) { v["displayIcon"] = ""; }, true,
         [](InstalledApp& a) { a.displayIcon = ""; }},
        {"launchCount at u32 max", [](json::Value& v) { v["launchCount"] = 4294967295u; }, true,
         [](InstalledApp& a) { a.launchCount = 4294967295u; }},
        {"sizeBytes at u64 max", [](json::Value& v) { v["sizeBytes"] = parse_json("18446744073709551615"); }, true,
         [](InstalledApp& a) { a.sizeBytes = std::numeric_limits<std::uint64_t>::max(); }},
        {"extra keys of the page are ignored",
         [](json::Value& v) {
             v["iconDataUrl"] = "data:image/png;base64,AAAA";
             v["measuredSize"] = 1.5;
             v["Name"] = 7;  // keys match with their case
         },
         true},
        {"enumerations as single-key objects",
         [](json::Value& v) {
             // An enumeration may also come as an object with one key and a null value, and it
             // maps like the plain lower-case string. The rows below refuse the same object with a
             // non-null value, the "Hklm64" id spelling and other letter case.
             v["registryRoot"] = parse_json(R"({"appx":null})");
             v["kind"] = parse_json(R"({"store":null})");
         },
         true,
         [](InstalledApp& a) {
             a.registryRoot = RegistryRoot::Appx;
             a.kind = AppKind::Store;
         }},

        {"null lastUsedDate", [](json::Value& v) { v["lastUsedDate"] = nullptr; }, false},
        {"null launchCount", [](json::Value& v) { v["launchCount"] = nullptr; }, false},
        {"null required text", [](json::Value& v) { v["version"] = nullptr; }, false},
        {"sizeBytes 1.0", [](json::Value& v) { v["sizeBytes"] = parse_json("1.0"); }, false},
        {"sizeBytes -1", [](json::Value& v) { v["sizeBytes"] = -1; }, false},
        {"sizeBytes past u64", [](json::Value& v) { v["sizeBytes"] = parse_json("18446744073709551616"); }, false},
        {"launchCount 4294967296", [](json::Value& v) { v["launchCount"] = 4294967296ull; }, false},
        {"launchCount -1", [](json::Value& v) { v["launchCount"] = -1; }, false},
        {"timestamp past i64",
         [](json::Value& v) { v["lastUsedTimestamp"] = parse_json("9223372036854775808"); }, false},
        {"timestamp with exponent", [](json::Value& v) { v["lastUsedTimestamp"] = parse_json("1e3"); }, false},
        {"root in its id form", [](json::Value& v) { v["registryRoot"] = "Hklm64"; }, false},
        {"kind in other case", [](json::Value& v) { v["kind"] = "Desktop"; }, false},
        {"enumeration object with a value", [](json::Value& v) { v["kind"] = parse_json(R"({"store":1})"); }, false},
        {"string for a boolean", [](json::Value& v) { v["isSystemComponent"] = "false"; }, false},
        {"number for an optional text", [](json::Value& v) { v["installLocation"] = 5; }, false},
        {"not an object", [](json::Value& v) { v = "Hklm32:{0000-1111}"; }, false},
    };
    // Each row starts from a fresh parse, so no edit leaks into the next row. A refused row checks
    // only the failure; an accepted row compares the whole record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json::Value v = parse_json(minimal_app_json);
        c.edit(v);
        auto read = deserialize_installed_app(v);
        // On a mismatch the message shows either "accepted" or the reader's own error text.
        ASSERT_EQ(read.ok(), c.accepted) << (read ? std::string("accepted") : read.error().message);
        if (!c.accepted) continue;
        InstalledApp expected = minimal_app();
        if (c.expect) c.expect(expected);
        EXPECT_EQ(*read, expected);
    }
}

// Removes each of the eleven required keys in turn. The error must name that key in backquotes.
// Optional keys such as lastUsedDate are already missing from minimal_app_json, and that text is
// accepted.
TEST(InstalledApp, MissingRequiredKeyIsNamed) {
    for (const char* key : {"id", "name", "version", "publisher", "installDate", "sizeBytes", "registryKeyPath",
                            "registryRoot", "kind", "isSystemComponent", "isWindowsInstaller"}) {
        SCOPED_TRACE(key);
        json::Value v = parse_json(minimal_app_json);
        v.erase(key);
        auto read = deserialize_installed_app(v);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("`" + std::string(key) + "`"), std::string::npos) << read.error().message;
    }
}

// Builds {"apps":[...]} with count minimal records whose ids run Hklm64:app0, Hklm64:app1 and so
// on. With last_without_kind the last record loses its required kind key; callers pass a count of
// at least one.
json::Value apps_args(std::size_t count, bool last_without_kind) {
    json::Value list = json::Value::array();
    for (std::size_t i = 0; i < count; ++i) {
        InstalledApp app = minimal_app();
        app.id = app_id(RegistryRoot::Hklm64, "app" + std::to_string(i));
        list.push_back(serialize_installed_app(app));
    }
    if (last_without_kind) list.back().erase("kind");
    json::Value args = json::Value::object();
    args["apps"] = list;
    return args;
}

TEST(AppArgs, AppsAreReadInOrder) {
    // The command name and key only feed error text. On success the records come back in list
    // order, for example app0 at index 0 and app2 at index 2.
    auto read = read_apps_argument(apps_args(3, false), "qy_export_app_list", "apps");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].id, "Hklm64:app0");
    EXPECT_EQ((*read)[2].id, "Hklm64:app2");

    auto empty = read_apps_argument(parse_json(R"({"apps":[]})"), "qy_export_app_list", "apps");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The inner messages are taken from the reader itself, so the cases check only the wrapping:
// "invalid args `key` for command `cmd`: " followed by either the reader error or "command cmd
// missing required key key" when the key is absent.
TEST(AppArgs, ArgumentErrorsCarryTheFrameworkText) {
    const std::string no_kind = deserialize_installed_app(apps_args(1, true)["apps"][0]).error().message;
    const std::string null_app = deserialize_installed_app(json::Value()).error().message;
    const std::string not_a_list = json::read_vector<InstalledApp>(json::Value::object(), deserialize_installed_app)
                                       .error()
                                       .message;
    struct Case {
        const char* args;
        bool list;
        const char* command;
        std::string expected;
    };
    // Only the third of the three records lacks kind. The expected text is the prefix plus the
    // error of a lone record, so the list reader adds no element position to the message.
    const json::Value third_lacks_kind = apps_args(3, true);
    const std::vector<Case> cases{
        {"{}", false, "qy_uninstall_app",
         "invalid args `app` for command `qy_uninstall_app`: command qy_uninstall_app missing required key app"},
        // Keys match exactly: neither "apps" nor "App" is "app".
        {R"({"apps":[],"App":{}})", false, "qy_scan_leftovers",
         "invalid args `app` for command `qy_scan_leftovers`: command qy_scan_leftovers missing required key app"},
        {R"({"app":null})", false, "qy_remove_registry_entry",
         "invalid args `app` for command `qy_remove_registry_entry`: " + null_app},
        {R"({"app":[]})", true, "qy_find_broken_entries",
         "invalid args `apps` for command `qy_find_broken_entries`: "
         "command qy_find_broken_entries missing required key apps"},
        {R"({"apps":{}})", true, "qy_analyze_idle_apps",
         "invalid args `apps` for command `qy_analyze_idle_apps`: " + not_a_list},
        {nullptr, true, "qy_remove_broken_entries",
         "invalid args `apps` for command `qy_remove_broken_entries`: " + no_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A null args text selects the prebuilt three-record list.
        const json::Value args = c.args ? parse_json(c.args) : third_lacks_kind;
        std::string error;
        if (c.list) {
            auto r = read_apps_argument(args, c.command, "apps");
            ASSERT_FALSE(r);
            error = r.error();
        } else {
            auto r = take_app_arg(args, c.command, "app");
            ASSERT_FALSE(r);
            error = r.error();
        }
        EXPECT_EQ(error, c.expected);
    }
    // Also confirms that the inner message names the missing kind key, so the wrapped texts above
    // really come from the missing field.
    EXPECT_NE(no_kind.find("`kind`"), std::string::npos) << no_kind;
}

// The record sits under "app" next to an unrelated "force" key; take_app_arg ignores the other
// keys and returns a record equal to full_app().
TEST(AppArgs, AppIsReadFromItsKey) {
    json::Value args = json::Value::object();
    args["force"] = true;
    serialize_app_field(args, full_app());
    auto read = take_app_arg(args, "qy_uninstall_app", "app");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, full_app());
}

// The cases fix the cutting rules. Blanks around the text are trimmed, a quoted path ends at its
// closing quote, and ".exe" in any case ends the path even across spaces. Results are refused when
// they have no backslash, are shorter than four characters, or mention msiexec in any case, even
// inside a folder name. Paths under System32, SysWOW64 or Windows\Installer (any case) are refused
// too, while System32x is accepted.
TEST(ProgramPath, FromCommandText) {
    struct Case {
        std::string_view command;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {R"("C:\Program Files\Acme\app.exe" /S)", R"(C:\Program Files\Acme\app.exe)"},
        {R"(C:\Acme\app.exe,0)", R"(C:\Acme\app.exe)"},
        {R"(C:\Acme\Uninstall App.EXE /remove)", R"(C:\Acme\Uninstall App.EXE)"},
        {"MsiExec.exe /X{0000}", std::nullopt},
        {"app.exe", std::nullopt},
        {R"(C:\Windows\System32\rundll32.exe x.dll)", std::nullopt},
        // Without a closing quote the whole rest counts, arguments included.
        {R"("C:\Acme\app.exe /S)", R"(C:\Acme\app.exe /S)"},
        {R"(  " C:\Acme\app.exe "  -x)", R"(C:\Acme\app.exe)"},
        {R"(""C:\Acme\app.exe")", std::nullopt},
        {R"(C:\Acme\My Icons\App.ICO,2)", R"(C:\Acme\My Icons\App.ICO)"},
        {R"(C:\Acme\icons.ico\tool.exe)", R"(C:\Acme\icons.ico\tool.exe)"},  // ".exe" is looked for first
        {R"(C:\Acme\run.exe.bak\x.exe)", R"(C:\Acme\run.exe)"},              // cut after the first ".exe"
        {R"(C:\Acme\data,x.exe)", R"(C:\Acme\data)"},                        // nothing after the comma counts
        {R"(C:\Acme\run.bat" /quiet)", R"(C:\Acme\run.bat)"},
        {"C:\\程序\\工具\u3000参数", "C:\\程序\\工具"},
        {" \t\n", std::nullopt},
        {"", std::nullopt},
        {R"(C:\)", std::nullopt},  // too short
        {R"(C:\x)", R"(C:\x)"},
        {"abcdef.exe /S", std::nullopt},  // no backslash
        {R"(C:\Tools\MSIEXEC-helper\setup.exe)", std::nullopt},
        {R"(c:\windows\SysWOW64\unins.exe)", std::nullopt},
        {R"(C:\WINDOWS\Installer\{0000}\icon.ico)", std::nullopt},
        {R"(C:\Windows\System32x\app.exe)", R"(C:\Windows\System32x\app.exe)"},
    };
    // Each case is traced by its command text, so a failing row names its input.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        EXPECT_EQ(program_path_from_command(c.command), c.expected);
    }
}

}  // namespace
}  // namespace qy
