/*
 * Tests the default-browser search helpers: percent-encoding, filling search templates, the table
 * of known browser executables and their fallback engines, and the two rules that take a program
 * path from a shell open command. It then runs resolve_default_search end to end against a fake
 * registry, file system and launcher. Machine wires those fakes into Ports and, when given a
 * command, writes the association chain the resolver follows. The last tests send the qy_ and kit_
 * search commands through dispatch_command and check what was opened or started, and the error
 * payloads.
 */
#include "kit/browser.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_launcher.hpp"
#include "fakes/fake_ports.hpp"
#include "features/uninstaller/web_search.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

// Per-user key whose ProgId value names the https handler class. Machine writes it so the resolver
// can go from ProgId to that class's shell open command.
constexpr std::string_view k_user_choice =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice";
// Must match the LocalAppData folder the fake environment reports, or profile files added under it
// are never found.
const std::string k_local = "C:\\Users\\tester\\AppData\\Local";
const std::string k_chrome_data = k_local + "\\Google\\Chrome\\User Data";

// Letters, digits and -._~ pass through. Every other byte becomes upper-case %XX, including '%'
// itself and each byte of a multi-byte UTF-8 character, so "中" gives three escapes. Empty input
// stays empty.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c", "a%20b%26c"},
        {"中", "%E4%B8%AD"},
        {"+/?=#%\"", "%2B%2F%3F%3D%23%25%22"},
        {"\t\n", "%09%0A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(BuildSearchUrl, FillsAndTidiesTemplates) {
    struct Case {
        std::string templ, query;
        std::optional<std::string> url;
    } cases[] = {
        {"{google:baseURL}search?q={searchTerms}&{google:originalQueryForSuggestion}&ie={inputEncoding}", "a b",
         "https://www.google.com/search?q=a%20b&ie=UTF-8"},
        {"{google:baseSuggestURL}search?q={searchTerms}&oe={outputEncoding}", "x",
         "https://www.google.com/complete/search?q=x&oe=UTF-8"},
        {"https://www.bing.com/search?q={searchTerms}&", "中", "https://www.bing.com/search?q=%E4%B8%AD"},
        {"https://e.example/s?{x}&&&&q={searchTerms}", "q", "https://e.example/s?q=q"},
        {"https://e.example/s?{unused}", "q", "https://e.example/s"},
        // Trailing "&" go before trailing "?": an "&" in front of the "?" stays.
        {"  https://e.example/s?q={searchTerms}&&??  ", "q", "https://e.example/s?q=q&"},
        {"https://e.example/{unclosed?q={searchTerms}", "q", "https://e.example/"},
        {"https://e.example/a}b?q={searchTerms}", "q", "https://e.example/a}b?q=q"},
        {"https://e.example/{outer{inner}tail", "q", "https://e.example/tail"},
        {"http://plain.example/?q={searchTerms}", "q", "http://plain.example/?q=q"},
        {"HTTPS://e.example/?q={searchTerms}", "q", std::nullopt},
        {"ftp://e.example/?q={searchTerms}", "q", std::nullopt},
        {"{searchTerms}", "https://x", std::nullopt},  // the query is encoded, so it cannot make an address
        {"", "q", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(build_search_url(c.templ, c.query), c.url) << c.templ;
}

// find_browser matches executable names case-insensitively and returns nullptr for unknown or
// empty names. fallback_engine still yields an engine for those names, Bing by default.
TEST(BrowserTables, HandlingFolderAndEngineByName) {
    struct Case {
        std::string name;
        std::optional<BrowserHandling> handling;
        KnownFolder folder;
        std::string data_path;
        std::string fallback_url;
    } cases[] = {
        {"firefox.exe", BrowserHandling::StartWithSearch, {}, "", "https://www.bing.com/search?q=q"},
        {"zen.exe", BrowserHandling::StartWithSearch, {}, "", "https://www.bing.com/search?q=q"},
        {"waterfox.exe", BrowserHandling::StartWithSearch, {}, "", "https://www.bing.com/search?q=q"},
        {"LibreWolf.EXE", BrowserHandling::StartWithSearch, {}, "", "https://www.bing.com/search?q=q"},
        {"opera.exe", BrowserHandling::ProfileTemplate, KnownFolder::RoamingAppData, "Opera Software\\Opera Stable",
         "https://www.bing.com/search?q=q"},
        {"brave.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData,
         "BraveSoftware\\Brave-Browser\\User Data", "https://search.brave.com/search?q=q"},
        {"chrome.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "Google\\Chrome\\User Data",
         "https://www.google.com/search?q=q&ie=UTF-8"},
        {"CHROME.EXE", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "Google\\Chrome\\User Data",
         "https://www.google.com/search?q=q&ie=UTF-8"},
        {"MSEDGE.EXE", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "Microsoft\\Edge\\User Data",
         "https://www.bing.com/search?q=q"},
        {"vivaldi.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "Vivaldi\\User Data",
         "https://www.bing.com/search?q=q"},
        {"chromium.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "Chromium\\User Data",
         "https://www.google.com/search?q=q&ie=UTF-8"},
        {"360chrome.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "360Chrome\\Chrome\\User Data",
         "https://www.so.com/s?q=q"},
        {"360chromex.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData,
         "360ChromeX\\Chrome\\User Data", "https://www.so.com/s?q=q"},
        {"centbrowser.exe", BrowserHandling::ProfileTemplate, KnownFolder::LocalAppData, "CentBrowser\\User Data",
         "https://www.bing.com/search?q=q"},
        {"360se.exe", BrowserHandling::EngineOnly, {}, "", "https://www.so.com/s?q=q"},
        {"iexplore.exe", std::nullopt, {}, "", "https://www.bing.com/search?q=q"},
        {"", std::nullopt, {}, "", "https://www.bing.com/search?q=q"},
    };
    for (const auto& c : cases) {
        const BrowserEntry* b = find_browser(c.name);
        // ASSERT stops on a presence mismatch, so *c.handling below is never read from an empty
        // optional.
        ASSERT_EQ(b != nullptr, c.handling.has_value()) << c.name;
        if (b) {
            EXPECT_EQ(b->handling, *c.handling) << c.name;
            // Only ProfileTemplate entries read profile files, so only they carry a folder and
            // data_path worth checking.
            if (b->handling == BrowserHandling::ProfileTemplate) {
                EXPECT_EQ(b->folder, c.folder) << c.name;
                EXPECT_EQ(b->data_path, c.data_path) << c.name;
            }
        }
        // Every row, known or not, must produce a fallback address for the query "q".
        EXPECT_EQ(engine_search_url(fallback_engine(c.name), "q"), c.fallback_url) << c.name;
    }
}

// kit_program_path takes a quoted part trimmed of blanks, else the text up to the first blank, and
// rejects an unclosed quote. uninstall_program_path keeps the quoted text as it is and reads an
// unquoted command up to ".exe", with the unclosed quote included. Without ".exe" it stops at the
// blank, as "browser %1" shows. Both reject empty quotes and blank commands.
TEST(BrowserProgram, PathRulesOfBothCommands) {
    struct Case {
        std::string command;
        std::optional<std::string> kit, uninstaller;
    } cases[] = {
        {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"",
         "C:\\Program Files\\Mozilla Firefox\\firefox.exe", "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
        // The two rules differ here: the kit stops at the first blank, the uninstaller at ".exe".
        {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe --single-argument %1", "C:\\Program",
         "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
        {"  \" C:\\b\\vivaldi.exe \" %1", "C:\\b\\vivaldi.exe", " C:\\b\\vivaldi.exe "},
        {"\"C:\\unclosed\\chrome.exe %1", std::nullopt, "\"C:\\unclosed\\chrome.exe"},
        {"\"\" %1", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"browser %1", "browser", "browser"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit_program_path(c.command), c.kit) << c.command;
        EXPECT_EQ(uninstall_program_path(c.command), c.uninstaller) << c.command;
    }
}

// The name is the last component after either slash kind or a drive colon. A trailing separator or
// "." is skipped. A drive root, a bare drive, a ".." tail and empty input give nullopt.
TEST(BrowserProgram, FileNameOfThePath) {
    struct Case {
        std::string path;
        std::optional<std::string> name;
    } cases[] = {
        {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", "chrome.exe"},
        {"C:/apps/firefox.exe", "firefox.exe"},
        {"firefox.exe", "firefox.exe"},
        {"C:\\apps\\", "apps"},
        {"C:\\apps\\.", "apps"},
        {"C:foo.exe", "foo.exe"},
        {"C:\\", std::nullopt},
        {"C:", std::nullopt},
        {"C:\\apps\\..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(program_file_name(c.path), c.name) << c.path;
}

// Quotes, blanks and control bytes, 0x7F included, become %XX so the address stays one shell
// argument. Existing %XX escapes and non-ASCII characters pass through unchanged.
TEST(BrowserProgram, UrlForShellKeepsOneArgument) {
    EXPECT_EQ(url_for_shell("https://e.example/s?q=a%20b"), "https://e.example/s?q=a%20b");
    EXPECT_EQ(url_for_shell("https://e.example/s?q=x\" --new-window \"y"),
              "https://e.example/s?q=x%22%20--new-window%20%22y");
    EXPECT_EQ(url_for_shell("https://e.example/\t\x7f\x01"), "https://e.example/%09%7F%01");
    EXPECT_EQ(url_for_shell("https://例子.example/"), "https://例子.example/");
}

// The registry and folders of a user whose default browser is `command`.
struct Machine {
    fakes::FakePorts fakes;
    fakes::FakeLauncher launcher;
    // Ports is copied from the fakes with the launcher swapped for this Machine's own, so tests
    // can inspect its starts and opens.
    Ports ports;

    // With no command nothing is written, which leaves the user with no https association at all.
    explicit Machine(std::optional<std::string> command = std::nullopt) {
        ports = fakes.ports;
        ports.launcher = &launcher;
        if (command) {
            // The ProgId points at a class whose shell\open\command default value holds the
            // command line; resolution follows this two-step chain.
            fakes.registry.set_string(RegRoot::CurrentUser, std::string(k_user_choice), "ProgId", "TheBrowserURL");
            fakes.registry.set_string(RegRoot::ClassesRoot, "TheBrowserURL\\shell\\open\\command", "", *command);
        }
    }
    // The uninstaller rule is the default; tests pass kit_program_path to exercise the other rule.
    CommandResult<SearchOutcome> search(std::string_view query, ProgramPathRule rule = uninstall_program_path) {
        return resolve_default_search(ports, query, rule);
    }
};

// Produces the minimal profile JSON holding default_search_provider_data.template_url_data.url.
// The url is inserted raw, so any quote in it must already be JSON-escaped.
std::string preferences(std::string_view url) {
    return std::string(R"({"default_search_provider_data":{"template_url_data":{"url":")") + std::string(url) +
           "\"}}}";
}

// A query of only blanks is rejected as InvalidInput before any registry operation or program
// start. The injected hook records each operation to prove that none happened.
TEST(DefaultSearch, BlankQueryTouchesNothing) {
    Machine m("\"C:\\ff\\firefox.exe\" %1");
    std::vector<std::string> opened;
    // Returning no error lets each operation go ahead; the hook only records it.
    m.fakes.registry.inject([&](const std::string& op, const std::string& path) -> std::optional<OsError> {
        opened.push_back(op + " " + path);
        return std::nullopt;
    });
    auto r = m.search(" \t ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CommandError{CommandErrorKind::InvalidInput, "搜索关键词为空"}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(m.launcher.starts().empty());
}

// A StartWithSearch browser is started with "--search" and the trimmed, unencoded query. Quotes
// and backslashes are kept, and no address is returned.
TEST(DefaultSearch, FirefoxFamilyIsStartedWithTheSearch) {
    Machine m("\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"");
    auto r = m.search("  \"quoted\" text \\ ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, std::nullopt);
    EXPECT_EQ(m.launcher.starts(), (std::vector<fakes::FakeLauncher::Start>{
                                       {"C:\\Program Files\\Mozilla Firefox\\firefox.exe",
                                        {"--search", "\"quoted\" text \\"}}}));

    // A failed start still succeeds, returning the engine address for the caller to open instead.
    m.launcher.start_error = OsError{2, "The system cannot find the file specified."};
    r = m.search("a b&c");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "https://www.bing.com/search?q=a%20b%26c");
}

// The profile is Local State's profile.last_used, or Default when that file is missing or
// malformed; an empty name means the data folder itself. Secure Preferences is read before
// Preferences, and a missing or blank template moves on to the next file. The template is trimmed.
// With no usable template, or one build_search_url rejects, the browser's fallback engine is used.
// EngineOnly browsers read no profile.
TEST(DefaultSearch, ChromiumProfileTemplate) {
    // The command is unquoted on purpose: the default rule reads up to ".exe", so the Chrome-named
    // entry is still found.
    const std::string chrome_unquoted = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe --single-argument %1";
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::pair<std::string, std::string>> files;
        std::string url;
    } cases[] = {
        {"last used profile, Preferences after a Secure Preferences without a template",
         chrome_unquoted,
         {{k_chrome_data + "\\Local State", R"({"profile":{"last_used":"Profile 2"}})"},
          {k_chrome_data + "\\Profile 2\\Secure Preferences", R"({"default_search_provider_data":{}})"},
          {k_chrome_data + "\\Profile 2\\Preferences", preferences("https://s.example/?q={searchTerms}&")},
          {k_chrome_data + "\\Default\\Preferences", preferences("https://wrong.example/?q={searchTerms}")}},
         "https://s.example/?q=a%20b"},
        {"Secure Preferences first",
         chrome_unquoted,
         {{k_chrome_data + "\\Default\\Secure Preferences", preferences(" https://first.example/?q={searchTerms} ")},
          {k_chrome_data + "\\Default\\Preferences", preferences("https://second.example/?q={searchTerms}")}},
         "https://first.example/?q=a%20b"},
        {"malformed Local State means Default",
         chrome_unquoted,
         {{k_chrome_data + "\\Local State", "{not json"},
          {k_chrome_data + "\\Default\\Preferences", preferences("https://d.example/?q={searchTerms}")}},
         "https://d.example/?q=a%20b"},
        {"empty profile name reads the data folder itself",
         chrome_unquoted,
         {{k_chrome_data + "\\Local State", R"({"profile":{"last_used":""}})"},
          {k_chrome_data + "\\Preferences", preferences("https://root.example/?q={searchTerms}")}},
         "https://root.example/?q=a%20b"},
        {"a template that is no web address: Google fallback",
         chrome_unquoted,
         {{k_chrome_data + "\\Default\\Preferences", preferences("chrome://search?q={searchTerms}")}},
         "https://www.google.com/search?q=a%20b&ie=UTF-8"},
        {"a blank template counts as none", chrome_unquoted,
         {{k_chrome_data + "\\Default\\Secure Preferences", preferences("  ")},
          {k_chrome_data + "\\Default\\Preferences", preferences("https://p.example/?q={searchTerms}")}},
         "https://p.example/?q=a%20b"},
        {"Edge without profile files", "\"C:\\Edge\\MSEDGE.EXE\" --single-argument %1", {},
         "https://www.bing.com/search?q=a%20b"},
        {"Opera reads the roaming folder", "\"C:\\Opera\\opera.exe\" %1",
         {{"C:\\Users\\tester\\AppData\\Roaming\\Opera Software\\Opera Stable\\Default\\Preferences",
           preferences("https://o.example/?q={searchTerms}")}},
         "https://o.example/?q=a%20b"},
        {"Brave without a template", "\"C:\\Brave\\brave.exe\" %1", {}, "https://search.brave.com/search?q=a%20b"},
        {"360se reads no profile", "\"C:\\360\\360se.exe\" %1",
         {{k_local + "\\360Chrome\\Chrome\\User Data\\Default\\Preferences",
           preferences("https://wrong.example/?q={searchTerms}")}},
         "https://www.so.com/s?q=a%20b"},
        {"unknown browser", "\"C:\\Other\\other.exe\" %1", {}, "https://www.bing.com/search?q=a%20b"},
    };
    for (const auto& c : cases) {
        Machine m(c.command);
        for (const auto& [path, bytes] : c.files) m.fakes.fs.add_file(path, bytes);
        // The query " a b " is trimmed before encoding, which is why every expected address ends
        // in a%20b.
        auto r = m.search(" a b ");
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->url, c.url) << c.name;
        // None of these browsers is started; opening the address is left to the caller.
        EXPECT_TRUE(m.launcher.starts().empty()) << c.name;
    }
}

// With no association, Bing is used. Without the LocalAppData folder the profile file cannot be
// located, so the Google fallback wins even though the file exists.
TEST(DefaultSearch, NoAssociationOrNoKnownFolderFallsBack) {
    Machine none;
    EXPECT_EQ(none.search("x")->url, "https://www.bing.com/search?q=x");

    Machine no_folder("\"C:\\Chrome\\chrome.exe\" %1");
    no_folder.fakes.env.folders.erase(KnownFolder::LocalAppData);
    no_folder.fakes.fs.add_file(k_chrome_data + "\\Default\\Preferences", preferences("https://p.example/?q={searchTerms}"));
    EXPECT_EQ(no_folder.search("x")->url, "https://www.google.com/search?q=x&ie=UTF-8");

    // The kit's rule takes "C:\Program" from an unquoted command: no browser, Bing.
    Machine unquoted("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe --single-argument %1");
    EXPECT_EQ(unquoted.search("x", kit_program_path)->url, "https://www.bing.com/search?q=x");
    EXPECT_EQ(unquoted.search("x", uninstall_program_path)->url, "https://www.google.com/search?q=x&ie=UTF-8");
}

struct Answer {
    bool resolved = false;
    json::Value payload;
};

// Builds an App on a fresh Runtime, dispatches one invoke and blocks until the responder fires. A
// second answer would make set_value throw.
Answer call(const Ports& ports, const std::string& cmd, json::Value args) {
    Runtime runtime{1, 1};
    App a{ports, &runtime};
    std::promise<Answer> done;
    auto responder = std::make_shared<Responder>([&](bool resolved, json::Value payload) {
        done.set_value({resolved, std::move(payload)});
    });
    Invoke invoke{cmd, std::move(args), responder};
    // Dropping the local handle leaves the invoke and the dispatched command as the responder's
    // only owners.
    responder.reset();
    EXPECT_TRUE(dispatch_command(a, invoke));
    invoke.responder.reset();
    // Blocks until the command answers, which may be on a runtime thread.
    return done.get_future().get();
}

// The address is opened once through the launcher. The query is percent-encoded, and the
// template's quote and blanks are encoded too, so they cannot become extra command-line arguments.
// Success resolves with a null payload.
TEST(SearchCommands, OpenTheAddressAsOneShellArgument) {
    for (std::string cmd : {"qy_search_in_default_browser", "kit_search_in_default_browser"}) {
        Machine m("\"C:\\Chrome\\chrome.exe\" %1");
        // A template with a quote and blanks must not reach the handler's command line as such.
        m.fakes.fs.add_file(k_chrome_data + "\\Default\\Preferences",
                            preferences(R"(https://s.example/?q={searchTerms}&x=\" --new-window \")"));
        auto a = call(m.ports, cmd, {{"query", "中 文"}});
        EXPECT_TRUE(a.resolved) << cmd;
        EXPECT_EQ(a.payload, nullptr) << cmd;
        EXPECT_EQ(m.launcher.opened(), (std::vector<std::string>{
                                           "https://s.example/?q=%E4%B8%AD%20%E6%96%87&x=%22%20--new-window%20%22"}))
            << cmd;
    }
}

TEST(SearchCommands, Failures) {
    for (std::string cmd : {"qy_search_in_default_browser", "kit_search_in_default_browser"}) {
        Machine m;
        // With no association the Bing address is opened, and this injected error makes that open
        // fail.
        m.launcher.open_error = OsError{1155, "No application is associated with the specified file for this operation."};
        auto a = call(m.ports, cmd, {{"query", "x"}});
        EXPECT_FALSE(a.resolved) << cmd;
        // The open failure maps to E5000: a message prefix, the OS text, then "(os error N)".
        EXPECT_EQ(a.payload["code"], "E5000") << cmd;
        EXPECT_EQ(a.payload["message"],
                  "打开浏览器失败：No application is associated with the specified file for this operation. (os error 1155)")
            << cmd;

        auto blank = call(m.ports, cmd, {{"query", "  "}});
        EXPECT_EQ(blank.payload, json::parse(R"({"code":"E1001","message":"搜索关键词为空"})").value()) << cmd;

        // A missing key is answered by the framework's plain-string text, not by a code/message
        // object.
        auto missing = call(m.ports, cmd, json::Value::object());
        EXPECT_EQ(missing.payload, "invalid args `query` for command `" + cmd + "`: command " + cmd +
                                       " missing required key query")
            << cmd;
    }

    // A browser started with the search itself: nothing is opened.
    Machine ff("\"C:\\ff\\firefox.exe\" %1");
    auto a = call(ff.ports, "kit_search_in_default_browser", {{"query", "x"}});
    EXPECT_TRUE(a.resolved);
    EXPECT_TRUE(ff.launcher.opened().empty());
    // The browser received the search directly, so exactly one start and no open.
    EXPECT_EQ(ff.launcher.starts().size(), 1u);
}

}  // namespace
}  // namespace qy
