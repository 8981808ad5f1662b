/*
 * Checks how uninstall entries are judged broken and how broken entries are removed.
 * detect_broken_entries checks InstalledApp values against the fake file system. It reports an
 * entry when the install folder and uninstaller it names are missing, giving a reason and marking
 * it selected. remove_broken_entries_job first exports every non-Store key through the fake
 * reg.exe into one backup folder, and only then deletes the keys, listing refusals and failures.
 * RemoveBrokenTest records exports and registry deletions in one log so their order can be
 * checked. The last test reaches both functions through their command names with JSON arguments.
 */
#include "features/uninstaller/broken_entries.hpp"

#include <gtest/gtest.h>

#include "fakes/dispatch.hpp"

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

// The HKLM path that entry() appends the app's name to; the fakes also match on it.
const std::string k_uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string k_backups = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\backups";

// Builds an Hklm64 entry whose id, name and key path all come from name. Install location and
// uninstall string stay unset when given nullopt.
InstalledApp entry(std::string name, std::optional<std::string> location, std::optional<std::string> uninstall) {
    InstalledApp app;
    app.id = "Hklm64:" + name;
    app.name = name;
    app.installLocation = std::move(location);
    app.uninstallString = std::move(uninstall);
    app.registryRoot = RegistryRoot::Hklm64;
    app.registryKeyPath = "HKEY_LOCAL_MACHINE\\" + k_uninstall + name;
    return app;
}

// The reason depends on what was named: only a folder, only an uninstaller, or both. An uninstall
// string that starts with a quoted path takes its path from the quotes; a bare word names no file.
// Store apps, system components, entries flagged as Windows Installer, and msiexec uninstall
// strings are never reported. The msiexec check holds in any letter case and with a folder in
// front.
TEST(DetectBrokenEntries, BrokenOnlyWhenEverythingNamedIsGone) {
    fakes::FakePorts f;
    // Only these two paths exist, so every other path in the cases is missing.
    f.fs.add_file("C:\\Apps\\Live\\uninst.exe", "x");
    f.fs.add_dir("C:\\Apps\\Kept");

    struct Case {
        InstalledApp app;
        std::optional<std::string> reason;  // nullopt: not reported
    };
    InstalledApp store = entry("Store", "C:\\Gone", std::nullopt);
    store.kind = AppKind::Store;
    InstalledApp system = entry("System", "C:\\Gone", std::nullopt);
    system.isSystemComponent = true;
    InstalledApp msi_flag = entry("MsiFlag", "C:\\Gone", std::nullopt);
    msi_flag.isWindowsInstaller = true;
    const std::vector<Case> cases = {
        {entry("FolderGone", "C:\\Apps\\Gone", std::nullopt), "安装目录已不存在"},
        {entry("BothGone", "C:\\Apps\\Gone", "\"C:\\Apps\\Gone\\uninst.exe\" /S"), "安装目录与卸载程序均已丢失"},
        {entry("UninstallerGone", std::nullopt, "C:\\Apps\\Gone\\uninst.exe"), "卸载程序文件已不存在"},
        // An empty folder text is named and missing.
        {entry("EmptyFolder", "", std::nullopt), "安装目录已不存在"},
        // A bare program name gives no uninstaller path: only the folder counts.
        {entry("BareName", "C:\\Apps\\Gone", "uninstall"), "安装目录已不存在"},
        {entry("FolderKept", "C:\\Apps\\Kept", "C:\\Apps\\Gone\\uninst.exe"), std::nullopt},
        {entry("UninstallerKept", "C:\\Apps\\Gone", "C:\\Apps\\Live\\uninst.exe"), std::nullopt},
        {entry("NothingNamed", std::nullopt, std::nullopt), std::nullopt},
        {entry("Msi", "C:\\Apps\\Gone", "MSIEXEC.EXE /X{1234}"), std::nullopt},
        {entry("MsiInside", "C:\\Apps\\Gone", "C:\\Windows\\System32\\msiexec /x {1}"), std::nullopt},
        {store, std::nullopt},
        {system, std::nullopt},
        {msi_flag, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = detect_broken_entries(f.ports, {c.app});
        SCOPED_TRACE(c.app.name);
        if (!c.reason) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        // A reported entry copies the app, carries the reason and starts selected.
        EXPECT_EQ(found[0], (BrokenEntry{c.app, *c.reason, true}));
    }

    // The given order is kept.
    const auto b = entry("B", "C:\\B", std::nullopt), c = entry("C", "C:\\Apps\\Kept", std::nullopt),
               a = entry("A", "C:\\A", std::nullopt);
    // B and A have missing folders while C's folder exists, so the result holds B then A, in input
    // order.
    auto found = detect_broken_entries(f.ports, {b, c, a});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].app.name, "B");
    EXPECT_EQ(found[1].app.name, "A");

    // Serialisation puts the app object first and ends with reason, then selected.
    auto json = json::dump_compact(serialize_broken_entry(found[0])).value();
    EXPECT_TRUE(json.starts_with(R"({"app":{"id":"Hklm64:B",)")) << json;
    EXPECT_TRUE(json.ends_with(R"(},"reason":"安装目录已不存在","selected":true})")) << json;
}

// reg.exe exports the keys that exist; exports and deletions go to one log, in order.
class RemoveBrokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake reg.exe succeeds only for names in existing: it logs the export and writes an
        // output file. The registry hook logs each delete_tree by the last part of the key path
        // and lets it proceed.
        f.processes.on_run = [this](const fakes::FakeProcesses::Call& call) -> Result<ProcessOutput, OsError> {
            std::string line = call.command_line.substr(0, call.command_line.size() - 3);  // " /y"
            const std::string file = line.substr(line.rfind(' ') + 1);
            for (const auto& name : existing)
                if (line.find(k_uninstall + name) != std::string::npos) {
                    log.push_back("export " + name);
                    EXPECT_TRUE(f.fs.write_file(file, "\xFF\xFE"));
                    return ProcessOutput{0, "", ""};
                }
            return ProcessOutput{1, "", ""};
        };
        f.registry.inject([this](const std::string& op, const std::string& path) -> std::optional<OsError> {
            if (op == "delete_tree") log.push_back("delete " + path.substr(path.rfind('\\') + 1));
            return std::nullopt;
        });
    }

    // Each seeded key gets a subkey, so only a tree deletion can remove it.
    void seed(std::vector<std::string> names) {
        existing = std::move(names);
        for (const auto& n : existing) f.registry.add_key(RegRoot::LocalMachine, k_uninstall + n + "\\Sub");
    }

    fakes::FakePorts f;
    std::vector<std::string> existing;
    std::vector<std::string> log;
};

// Every export runs before the first deletion. Gone has no key, so its export fails, but its
// deletion is still tried and its failure is reported under the app name. Top and Blank are
// exported and then refused for their paths, which leaves SOFTWARE in place. The Store package is
// skipped in both phases, which is why reg.exe sees five calls for six entries.
TEST_F(RemoveBrokenTest, BacksUpEveryKeyFirstThenDeletesAndListsFailures) {
    seed({"One", "Two"});
    InstalledApp store = entry("Pkg", std::nullopt, std::nullopt);
    store.registryRoot = RegistryRoot::Appx;
    store.registryKeyPath = "Pkg_1.0_x64__abc";
    InstalledApp top = entry("Top", std::nullopt, std::nullopt);
    top.registryKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    InstalledApp blank = entry("Blank", std::nullopt, std::nullopt);
    blank.registryKeyPath = "";

    auto result = remove_broken_entries_job(
        f.ports, {entry("One", {}, {}), store, entry("Gone", {}, {}), top, blank, entry("Two", {}, {})});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(log, (std::vector<std::string>{"export One", "export Two", "delete One", "delete Gone", "delete Two"}));
    // Only One and Two count as removed, and registry work frees no bytes.
    EXPECT_EQ(result->removedCount, 2u);
    EXPECT_EQ(result->scheduledRebootCount, 0u);
    EXPECT_EQ(result->freedBytes, 0u);
    ASSERT_TRUE(result->backupDir);
    // The run folder carries the label broken_entries, not an app name.
    EXPECT_TRUE(result->backupDir->starts_with(k_backups + "\\20231114_221320_broken_entries")) << *result->backupDir;
    ASSERT_EQ(result->failed.size(), 3u);
    EXPECT_EQ(result->failed[0].path, "Gone");
    EXPECT_TRUE(result->failed[0].reason.starts_with("删除注册表项失败：")) << result->failed[0].reason;
    EXPECT_EQ(result->failed[1], (CleanFailure{"Top", "禁止删除顶层注册表键"}));
    EXPECT_EQ(result->failed[2], (CleanFailure{"Blank", "不支持的注册表根路径"}));
    EXPECT_FALSE(f.registry.has_key(RegRoot::LocalMachine, k_uninstall + "One"));
    EXPECT_FALSE(f.registry.has_key(RegRoot::LocalMachine, k_uninstall + "Two"));
    EXPECT_TRUE(f.registry.has_key(RegRoot::LocalMachine, "SOFTWARE\\Microsoft"));
    // Store packages are neither exported nor deleted.
    EXPECT_EQ(f.processes.calls().size(), 5u);
}

// If the backups folder cannot be made, the job fails with a Storage error before any export or
// deletion, and the key stays.
TEST_F(RemoveBrokenTest, NoBackupFolderMeansNothingIsDeleted) {
    seed({"One"});
    f.fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "mkdir" && path.ends_with("\\backups")) return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    auto result = remove_broken_entries_job(f.ports, {entry("One", {}, {})});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::Storage, "创建备份目录失败：Access is denied. (os error 5)"}));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(f.registry.has_key(RegRoot::LocalMachine, k_uninstall + "One"));
}

TEST_F(RemoveBrokenTest, NothingToExportStillDeletes) {
    seed({});
    f.registry.add_key(RegRoot::LocalMachine, k_uninstall + "Unexportable");
    auto result = remove_broken_entries_job(f.ports, {entry("Unexportable", {}, {})});
    ASSERT_TRUE(result);
    // The export failed, yet the key is still deleted and counted. With no file exported there is
    // no backup folder.
    EXPECT_EQ(*result, (CleanResult{1, 0, 0, std::nullopt, {}}));

    InstalledApp store = entry("Pkg", std::nullopt, std::nullopt);
    store.registryRoot = RegistryRoot::Appx;
    // An empty list and a Store-only list both give the default result without reaching reg.exe.
    // The single process call seen afterwards comes from the first job.
    for (const auto& apps : {std::vector<InstalledApp>{}, std::vector<InstalledApp>{store}}) {
        auto none = remove_broken_entries_job(f.ports, apps);
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, CleanResult{});
    }
    EXPECT_EQ(f.processes.calls().size(), 1u);
}

using Answer = fakes::CommandAnswer;

// Runs a command by name through the fake dispatcher, answering whether it resolved and its
// payload.
Answer call(fakes::FakePorts& fakes, const std::string& cmd, const json::Value& args) {
    return fakes::call_command(fakes.ports, cmd, args);
}

// The list command answers an array of serialised broken entries. The remove command answers a
// clean result, here with nothing removed and the failure listed under the app's name. A call
// without "apps" is rejected with a message naming both the key and the command.
TEST(BrokenEntryCommands, AnswerTheListAndTheCleanResult) {
    fakes::FakePorts f;
    json::Value args = json::Value::object();
    args["apps"] = json::Value::array({serialize_installed_app(entry("Gone", "C:\\Gone", std::nullopt))});

    auto found = call(f, "qy_find_broken_entries", args);
    ASSERT_TRUE(found.resolved) << found.payload.dump();
    ASSERT_EQ(found.payload.size(), 1u);
    EXPECT_EQ(found.payload[0]["reason"], "安装目录已不存在");

    auto removed = call(f, "qy_remove_broken_entries", args);
    ASSERT_TRUE(removed.resolved) << removed.payload.dump();
    EXPECT_EQ(removed.payload["removedCount"], 0);
    EXPECT_EQ(removed.payload["backupDir"], nullptr);
    EXPECT_EQ(removed.payload["failed"][0]["path"], "Gone");

    auto bad = call(f, "qy_remove_broken_entries", json::Value::object());
    EXPECT_FALSE(bad.resolved);
    EXPECT_EQ(bad.payload, "invalid args `apps` for command `qy_remove_broken_entries`: command "
                           "qy_remove_broken_entries missing required key apps");
}

}  // namespace
}  // namespace qy
