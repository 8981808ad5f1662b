// The export and the default-browser search against the real file system and registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "features/uninstaller/export.hpp"
#include "features/uninstaller/web_search.hpp"
#include "kit/browser.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_registry.hpp"
#include "win32/registry_sandbox.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

// Builds a minimal InstalledApp with version 1.0 and an id of "Hkcu:" plus the name; the name is
// moved only after the id has been built from it.
InstalledApp program(std::string name, std::uint64_t size) {
    InstalledApp a;
    a.id = "Hkcu:" + name;
    a.name = std::move(name);
    a.version = "1.0";
    a.sizeBytes = size;
    return a;
}

class Win32ExportTest : public test_support::SandboxTest {
protected:
    Win32FileSystem fs;
    Win32Environment env;
    Win32Clock clock;
    // Only the file system, environment and clock are given; the other ports stay unset.
    Ports ports{&fs, &env, &clock};
};

TEST_F(Win32ExportTest, ReplacesTheTargetInItsFolder) {
    // The old content is longer than the new report, so a leftover tail would show in the
    // comparison below.
    ASSERT_TRUE(fs.write_file(path("清单.CSV"), "an older, longer report that must disappear"));
    auto written = write_app_list_export(ports, {program("编辑器, \"Pro\"", 2048)}, path("清单.CSV"));
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 1u);
    // The expected text begins with a UTF-8 byte order mark and ends rows with CR LF. It quotes
    // the field that holds a comma, doubles the quotes inside it, and shows 2048 bytes as 2.00 KB;
    // the empty fields end the row with commas.
    EXPECT_EQ(fs.read_file(path("清单.CSV")).value(),
              "\xEF\xBB\xBF程序名称,版本,大小,安装日期,发布者,安装目录\r\n\"编辑器, \"\"Pro\"\"\",1.0,2.00 KB,,,\r\n");

    std::vector<std::string> names;
    ASSERT_TRUE(fs.list_directory(dir, [&](const DirEntry& e) {
        names.push_back(e.name);
        return true;
    }));
    // Only the target remains in the folder, so no temporary file was left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"清单.CSV"});
}

TEST_F(Win32ExportTest, ATargetThatCannotBeReplacedStaysAsItWas) {
    ASSERT_TRUE(fs.write_file(path("list.html"), "old"));
    // Held open without delete sharing, the target cannot be replaced.
    HANDLE held = CreateFileW(wpath("list.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto written = write_app_list_export(ports, {program("x", 1)}, path("list.html"));
    CloseHandle(held);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, CommandErrorKind::Storage);
    EXPECT_TRUE(written.error().message.starts_with("保存导出文件失败：")) << written.error().message;
    EXPECT_EQ(fs.read_file(path("list.html")).value(), "old");
    // The temporary name is the target's name plus .tmp.
    EXPECT_FALSE(fs.metadata(path("list.html.tmp"))) << "the temporary file was left behind";
}

// The user's registry with HKEY_CURRENT_USER moved below a test key, so that the search
// reads a UserChoice of the test's own; the other roots are the real ones.
class RebasedRegistry : public Registry {
public:
    // Holds the inner registry by reference, so that registry must outlive this one.
    RebasedRegistry(Registry& inner, std::string base) : inner_(inner), base_(std::move(base)) {}
    Result<std::unique_ptr<RegistryKey>, OsError> open(RegRoot root, std::string_view path, RegView view,
                                                       RegAccess access) override {
        // Only CurrentUser paths are rebased, so "Software\\X" opens "<base>\\Software\\X"; every
        // other root passes through unchanged.
        if (root != RegRoot::CurrentUser) return inner_.open(root, path, view, access);
        return inner_.open(root, base_ + "\\" + std::string(path), view, access);
    }
    Result<std::unique_ptr<RegistryKey>, OsError> create(RegRoot root, std::string_view path, RegView view) override {
        if (root != RegRoot::CurrentUser) return inner_.create(root, path, view);
        return inner_.create(root, base_ + "\\" + std::string(path), view);
    }

private:
    Registry& inner_;
    std::string base_;
};

// Known folders inside the sandbox.
class SandboxEnvironment : public Environment {
public:
    std::string root;
    // No variable is ever set, so anything read from the environment comes back empty.
    std::optional<std::string> variable(const std::string&) override { return std::nullopt; }
    Result<std::string, OsError> known_folder(KnownFolder folder) override {
        // Only the two application data folders exist; any other folder fails with
        // ERROR_FILE_NOT_FOUND.
        if (folder == KnownFolder::LocalAppData) return root + "\\Local";
        if (folder == KnownFolder::RoamingAppData) return root + "\\Roaming";
        return err(OsError{ERROR_FILE_NOT_FOUND, "not in the sandbox"});
    }
};

class RecordingLauncher : public Launcher {
public:
    // The program and its arguments go into one flat list, program first, so a test can compare a
    // whole start with one vector.
    Status<OsError> start_detached(const std::string& program, const std::vector<std::string>& args) override {
        std::lock_guard lock(mu);
        starts.push_back(program);
        for (const auto& a : args) starts.push_back(a);
        return ok_unit;
    }
    // URLs are accepted without being recorded.
    Status<OsError> open_url(const std::string&) override { return ok_unit; }

    std::mutex mu;
    std::vector<std::string> starts;
};

class Win32DefaultBrowserTest : public test_support::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The fake known folders lie inside the sandbox folder, so the browser data a test writes
        // there is what the search reads.
        env.root = dir;
        ports.fs = &fs;
        ports.env = &env;
        ports.clock = &clock;
        ports.registry = &user_registry;
        ports.launcher = &launcher;
        // The leaf of the test keys makes the ProgId unique to this test. Any tree of that name is
        // deleted from HKEY_CLASSES_ROOT here and again in TearDown.
        prog_id = "QuellaryTest." + keys.leaf;
        RegDeleteTreeW(HKEY_CLASSES_ROOT, to_wide(prog_id).c_str());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, to_wide(prog_id).c_str());
        SandboxTest::TearDown();
    }

    // The https association of the test's user, and the open command of its ProgId in the
    // real HKEY_CLASSES_ROOT.
    void associate(const std::string& command) {
        // UserChoice goes through the rebased registry into the test key, while the open command
        // goes through the plain one into the real HKEY_CLASSES_ROOT.
        auto choice = user_registry.create(
            RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
            RegView::Default);
        ASSERT_TRUE(choice);
        ASSERT_TRUE((*choice)->set("ProgId", {reg_type::sz, utf16z(prog_id)}));
        auto open = registry.create(RegRoot::ClassesRoot, prog_id + "\\shell\\open\\command", RegView::Default);
        ASSERT_TRUE(open) << os_error_text(open.error());
        ASSERT_TRUE((*open)->set("", {reg_type::expand_sz, utf16z(command)}));
    }

    static std::string utf16z(const std::string& utf8) {
        // Registry strings are stored as little-endian UTF-16 with a two-byte terminator, so "A"
        // becomes the bytes 41 00 00 00.
        std::string bytes;
        for (char16_t c : text::utf8_to_utf16(utf8)) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        bytes.append(2, '\0');
        return bytes;
    }

    test_support::TestKeys keys;
    std::string prog_id;
    Win32Registry registry;
    // Declared after keys and registry, so both exist when it is constructed.
    RebasedRegistry user_registry{registry, keys.key};
    Win32FileSystem fs;
    SandboxEnvironment env;
    Win32Clock clock;
    RecordingLauncher launcher;
    // Filled in SetUp once env.root is known.
    Ports ports;
};

TEST_F(Win32DefaultBrowserTest, ChromiumProfileTemplateFromTheSeededAssociation) {
    associate("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe --single-argument %1");
    const std::string data = dir + "\\Local\\Google\\Chrome\\User Data";
    ASSERT_TRUE(fs.create_directories(data + "\\Profile 1"));
    ASSERT_TRUE(fs.write_file(data + "\\Local State", R"({"profile":{"last_used":"Profile 1"}})"));
    ASSERT_TRUE(fs.write_file(data + "\\Profile 1\\Preferences",
                              R"({"default_search_provider_data":{"template_url_data":{"url":)"
                              R"("{google:baseURL}search?q={searchTerms}&{google:RLZ}ie={inputEncoding}"}}})"));

    auto r = resolve_default_search(ports, " 卸载 工具 ", uninstall_program_path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "https://www.google.com/search?q=%E5%8D%B8%E8%BD%BD%20%E5%B7%A5%E5%85%B7&ie=UTF-8");

    // The kit's rule stops at the blank in "Program Files": no browser, Bing.
    r = resolve_default_search(ports, "x", kit_program_path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "https://www.bing.com/search?q=x");
}

TEST_F(Win32DefaultBrowserTest, FirefoxFromAQuotedCommandIsStarted) {
    associate("\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"");
    // Both path rules must read the quoted program path in full. So both must launch the browser
    // with --search and the trimmed term, & left as it is, and return no URL.
    for (ProgramPathRule rule : {uninstall_program_path, kit_program_path}) {
        launcher.starts.clear();
        auto r = resolve_default_search(ports, " a&b ", rule);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->url, std::nullopt);
        EXPECT_EQ(launcher.starts, (std::vector<std::string>{"C:\\Program Files\\Mozilla Firefox\\firefox.exe",
                                                             "--search", "a&b"}));
    }
}

TEST_F(Win32DefaultBrowserTest, NoAssociationMeansBing) {
    // With no UserChoice under the test key the search falls back to Bing, with the blank encoded
    // as %20.
    auto r = resolve_default_search(ports, "a b", uninstall_program_path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "https://www.bing.com/search?q=a%20b");
}

}  // namespace
}  // namespace qy::win32
