// Registry deletion and .reg backups against the real registry and reg.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "features/uninstaller/backups.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_processes.hpp"
#include "platform/win32/win32_registry.hpp"
#include "win32/registry_sandbox.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

// The real environment, but with the application data inside the test's own folder.
class SandboxEnvironment : public Environment {
public:
    // Set in SetUp to the test's sandbox folder, so backups are written there.
    std::string roaming;
    std::optional<std::string> variable(const std::string& name) override { return real.variable(name); }
    // Only RoamingAppData is redirected. Every other known folder comes from the real environment.
    Result<std::string, OsError> known_folder(KnownFolder folder) override {
        if (folder == KnownFolder::RoamingAppData) return roaming;
        return real.known_folder(folder);
    }
    Win32Environment real;
};

// 2023-11-14 22:13:20, standing still, so that backups fall into the same second.
class StillClock : public Clock {
public:
    // 1.7e9 seconds since the Unix epoch, in nanoseconds, and the same on every call.
    std::int64_t now_unix_ns() override { return 1'700'000'000'000'000'000; }
    // Returns at once, so any wait that goes through the clock costs no time.
    void sleep_for(std::chrono::milliseconds) override {}
    // Breaks the seconds down as UTC, so the backup folder name does not depend on the machine's
    // time zone.
    CivilTime local_time(std::int64_t unix_seconds) override { return civil_from_unix(unix_seconds); }
};

class UninstallRegistryTest : public test_support::SandboxTest {
protected:
    // The base SetUp must run first, because it sets the `dir` that env.roaming copies.
    void SetUp() override {
        SandboxTest::SetUp();
        env.roaming = dir;
    }

    // Records a failed create and returns nullptr, so the caller's ASSERT_TRUE ends the test
    // before the key is used.
    std::unique_ptr<RegistryKey> create(const std::string& path, RegRoot root = RegRoot::CurrentUser,
                                        RegView view = RegView::Default) {
        auto k = registry.create(root, path, view);
        EXPECT_TRUE(k) << os_error_text(k.error());
        return k ? std::move(k).value() : nullptr;
    }

    // The listing result is ignored, so a folder that cannot be listed yields an empty set.
    std::set<std::string> files(const std::string& folder) {
        std::set<std::string> names;
        (void)fs.list_directory(folder, [&](const DirEntry& e) {
            names.insert(e.name);
            return true;
        });
        return names;
    }

    // Gives the registry tests their own key, cleaned before and after the test, next to the
    // folder from SandboxTest.
    test_support::TestKeys keys;
    Win32FileSystem fs;
    SandboxEnvironment env;
    StillClock clock;
    Win32Registry registry;
    Win32Processes processes;
    // Aggregate initialisation, so the pointers fill the first five members of Ports in
    // declaration order.
    Ports ports{&fs, &env, &clock, &registry, &processes};
};

TEST_F(UninstallRegistryTest, DeletesOnlyInTheViewThePathNames) {
    // The same key and value are created in both HKEY_LOCAL_MACHINE views, so a delete in one view
    // can be checked against the other.
    for (RegView view : {RegView::View64, RegView::View32}) {
        auto k = create(keys.key + "\\Tool\\Sub", RegRoot::LocalMachine, view);
        ASSERT_TRUE(k);
        ASSERT_TRUE(k->set("v", RegValue{reg_type::dword, std::string(4, '\7')}));
    }
    // A path through WOW6432Node names the 32-bit view. Only the 32-bit Tool goes, and its parent
    // stays.
    ASSERT_TRUE(delete_registry_tree(ports, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\QuellaryTest\\" + keys.leaf +
                                                "\\Tool"));
    EXPECT_FALSE(test_support::key_exists(HKEY_LOCAL_MACHINE, keys.key + "\\Tool", KEY_WOW64_32KEY));
    EXPECT_TRUE(test_support::key_exists(HKEY_LOCAL_MACHINE, keys.key + "\\Tool\\Sub", KEY_WOW64_64KEY));
    EXPECT_TRUE(test_support::key_exists(HKEY_LOCAL_MACHINE, keys.key, KEY_WOW64_32KEY));

    // The plain path names the 64-bit view and removes Tool there as well.
    ASSERT_TRUE(delete_registry_tree(ports, "HKEY_LOCAL_MACHINE\\" + keys.key + "\\Tool"));
    EXPECT_FALSE(test_support::key_exists(HKEY_LOCAL_MACHINE, keys.key + "\\Tool", KEY_WOW64_64KEY));
}

TEST_F(UninstallRegistryTest, RefusesPathsThatWouldEmptyAParent) {
    auto k = create(keys.key);
    ASSERT_TRUE(k);
    // The kept value and Vendor\Deep must both survive every refused case checked at the end.
    ASSERT_TRUE(k->set("kept", RegValue{reg_type::dword, std::string(4, '\1')}));
    ASSERT_TRUE(create(keys.key + "\\Vendor\\Deep"));

    struct Case {
        std::string path, message;
    };
    // A trailing backslash or an empty component is refused as an unsupported root path, because
    // deleting an empty name would empty the parent. Software alone is refused as a top-level key.
    // Below the missing Gone, Gone\Tool fails on opening its parent, while Gone fails at the
    // delete itself. Both carry the not-found error text.
    const std::vector<Case> cases = {
        {"HKEY_CURRENT_USER\\Software\\", "不支持的注册表根路径"},
        {"HKEY_CURRENT_USER\\" + keys.key + "\\", "不支持的注册表根路径"},
        {"HKEY_CURRENT_USER\\" + keys.key + "\\\\Vendor", "不支持的注册表根路径"},
        {"HKEY_CURRENT_USER\\Software", "禁止删除顶层注册表键"},
        {"HKEY_CURRENT_USER\\" + keys.key + "\\Gone\\Tool",
         "打开注册表失败（可能需要管理员权限）：" + os_error_text(os_error_from(ERROR_FILE_NOT_FOUND))},
        {"HKEY_CURRENT_USER\\" + keys.key + "\\Gone",
         "删除注册表项失败：" + os_error_text(os_error_from(ERROR_FILE_NOT_FOUND))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto deleted = delete_registry_tree(ports, c.path);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), c.message);
    }
    EXPECT_TRUE(test_support::key_exists(HKEY_CURRENT_USER, keys.key + "\\Vendor\\Deep"));
    EXPECT_TRUE(k->query("kept"));
}

// Pairs bytes low byte first and drops an odd trailing byte. The caller strips the byte order mark
// before calling.
std::string utf16le_to_utf8(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text::utf16_to_utf8(units);
}

TEST_F(UninstallRegistryTest, ExportsEachKeyThatExistsWithRegExe) {
    auto a = create(keys.key + "\\Key A");
    ASSERT_TRUE(a);
    const std::u16string name = u"名字", value = u"值";
    std::string sz;
    // The value's UTF-16LE bytes plus a two-byte terminator, as REG_SZ data needs.
    for (char16_t c : value + u'\0') sz += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    ASSERT_TRUE(a->set(text::utf16_to_utf8(name), RegValue{reg_type::sz, sz}));
    ASSERT_TRUE(create(keys.key + "\\Key C"));
    const std::string base = "HKEY_CURRENT_USER\\" + keys.key;
    // Key B is never created, so the export must skip it.
    const std::vector<std::string> paths = {base + "\\Key A", base + "\\Key B", base + "\\Key C"};

    auto backup = export_registry_backup(ports, "Wine Test", paths);
    ASSERT_TRUE(backup) << backup.error().message;
    // The folder is the roaming folder plus the app folder and backups, then the still clock's
    // time and the label with its space turned into an underscore.
    const std::string folder = dir + "\\com.orvel.quellary\\backups\\20231114_221320_Wine_Test";
    ASSERT_EQ(*backup, folder);
    // Files are numbered by their position in `paths`. The missing Key B gets no file, and its
    // number 01 is not reused.
    EXPECT_EQ(files(folder), (std::set<std::string>{"reg_00.reg", "reg_02.reg"}));
    for (const auto& [file, key_path] : {std::pair{"reg_00.reg", paths[0]}, std::pair{"reg_02.reg", paths[2]}}) {
        SCOPED_TRACE(file);
        auto bytes = fs.read_file(folder + "\\" + file);
        ASSERT_TRUE(bytes);
        ASSERT_GE(bytes->size(), 2u);
        // reg.exe output starts with the UTF-16LE byte order mark FF FE.
        EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
        const std::string content = utf16le_to_utf8(std::string_view(*bytes).substr(2));
        EXPECT_TRUE(content.starts_with("Windows Registry Editor Version 5.00\r\n")) << content;
        EXPECT_NE(content.find("[" + key_path + "]"), std::string::npos) << content;
    }
    auto exported = fs.read_file(folder + "\\reg_00.reg");
    // The non-ASCII value name and data must appear intact in the exported text.
    EXPECT_NE(utf16le_to_utf8(std::string_view(*exported).substr(2)).find("\"名字\"=\"值\""), std::string::npos);

    // The same label in the same second: a removal that exports nothing leaves the first
    // backup alone, and a later one gets a folder of its own.
    auto nothing = export_registry_backup(ports, "Wine Test", {base + "\\Key B"});
    ASSERT_TRUE(nothing);
    // An export that finds no existing key returns no folder at all.
    EXPECT_EQ(*nothing, std::nullopt);
    // Because nothing was exported, no second folder was made for that same second.
    EXPECT_FALSE(fs.metadata(folder + "_2"));
    EXPECT_EQ(files(folder).size(), 2u);
    auto second = export_registry_backup(ports, "Wine Test", {paths[2]});
    ASSERT_TRUE(second && *second);
    // The first folder already exists for this second and label, so the next backup gets the _2
    // suffix.
    EXPECT_EQ(**second, folder + "_2");
    // Numbering restarts for each backup, so the only key exported here is reg_00.
    EXPECT_EQ(files(folder + "_2"), std::set<std::string>{"reg_00.reg"});
}

}  // namespace
}  // namespace qy::win32
