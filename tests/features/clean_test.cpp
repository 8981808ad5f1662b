/*
 * Checks clean_leftover_items, which removes the selected leftover files, folders, shortcuts,
 * registry keys and values of a program, along with remove_registry_entry_job and their commands.
 * Rig joins the fake file system, registry and processes and a FakeDeleter into one Ports value
 * and one log. Through it the tests see that registry items are exported to a backup folder before
 * any deletion, and which targets are refused untouched. They also cover how locked items are
 * registered for restart and how counts, freed bytes and failures are reported. The last block
 * checks that failures never turn into successes or into later deletions.
 */
#include "features/uninstaller/clean.hpp"

#include <gtest/gtest.h>

#include "fakes/dispatch.hpp"

#include <future>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "fakes/fake_deleter.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

const std::string k_roaming = "C:\\Users\\tester\\AppData\\Roaming";
const std::string k_vendor = k_roaming + "\\Vendor";
const std::string k_backups = k_roaming + "\\com.orvel.quellary\\backups";
const std::string k_run = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string k_run_subkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The OS text of a sharing violation, as wrapped inside k_locked_text for deletions that fail.
const std::string k_sharing_text =
    "The process cannot access the file because it is being used by another process. (os error 32)";
const std::string k_locked_text = "文件被占用或权限不足（" + k_sharing_text + "）";
const std::string k_protected_text = "受保护的系统路径，已自动跳过";

// Builds a high-confidence item whose id is "x:" plus the path. value_name matters only for
// registry values, and selected defaults to true.
LeftoverItem item(LeftoverKind kind, std::string path, std::uint64_t size = 0,
                  std::optional<std::string> value_name = std::nullopt, bool selected = true) {
    LeftoverItem i;
    i.id = "x:" + path;
    i.kind = kind;
    i.path = std::move(path);
    i.valueName = std::move(value_name);
    i.sizeBytes = size;
    i.confidence = LeftoverConfidence::high;
    i.reason = "test";
    i.selected = selected;
    return i;
}

// The fakes wired together, with one log of what reached reg.exe, the registry's deletions
// and the deleter, in the order it happened.
struct Rig {
    // The deleter is attached to ports here, so every file operation of a clean goes through it
    // and its hook. The fake reg.exe always exits 0 and logs "export". It writes the output file
    // only while export_works is set, which lets a test make every export produce nothing.
    Rig() {
        ports.deleter = &deleter;
        f.processes.on_run = [this](const fakes::FakeProcesses::Call& call) -> Result<ProcessOutput, OsError> {
            std::string line = call.command_line;
            line.resize(line.size() - 3);  // " /y"
            log.push_back("export");
            if (export_works) EXPECT_TRUE(f.fs.write_file(line.substr(line.rfind(' ') + 1), "\xFF\xFE"));
            return ProcessOutput{0, "", ""};
        };
        f.registry.inject([this](const std::string& op, const std::string& path) -> std::optional<OsError> {
            if (op.starts_with("delete")) log.push_back(op + " " + path);
            return std::nullopt;
        });
        deleter.inject([this](const std::string& op, const std::string& path) -> std::optional<OsError> {
            if (op != "list") log.push_back(op + " " + path);
            if (op == "delete" && locked.count(path)) return fakes::FakeFileSystem::sharing_violation();
            if (op == "schedule" && unschedulable.count(path)) return fakes::FakeFileSystem::access_denied();
            return std::nullopt;
        });
    }

    // The app name "Vendor App" gives the "_Vendor_App" label of any backup folder. An error fails
    // the test and is turned into an empty result.
    CleanResult clean(const std::vector<LeftoverItem>& items, bool permanent = true, bool schedule = true) {
        auto result = clean_leftover_items(ports, "Vendor App", items, permanent, schedule);
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : CleanResult{};
    }

    // The deleter's calls that change something.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const auto& c : deleter.calls())
            if (!c.starts_with("list ")) out.push_back(c);
        return out;
    }

    fakes::FakePorts f;
    // Declared after f because it wraps f.fs. ports, declared next, copies f.ports, and the
    // constructor then points it at this deleter.
    fakes::FakeDeleter deleter{f.fs};
    Ports ports = f.ports;
    std::vector<std::string> log;
    bool export_works = true;
    std::set<std::string> locked;         // deleting these fails with 32
    std::set<std::string> unschedulable;  // registering these fails
};

// Whatever the options, each of these is refused whole: nothing deleted, recycled or
// registered for restart, and the item is listed with its reason.
TEST(CleanRefusalTest, RefusesProtectedAndMalformedTargetsWithoutTouchingThem) {
    struct Case {
        std::string name;
        LeftoverItem target;
        std::string inside;  // a file that must survive ("" for registry items)
        std::string reason;
        bool link = false;
    };
    // This is the link case's reason. With wine set, the folder holding the link is refused whole
    // and reported with this OS text, instead of being emptied as in the next test.
    const std::string link_text = "文件被占用或权限不足（The file cannot be accessed by the system. (os error 1920)）";
    // The cases cover several kinds of path. System folders are matched regardless of letter case.
    // Relative paths and a desktop path with a trailing separator are refused as protected. A
    // registry path must use a full root name, have no empty component and not be a top-level key.
    const std::vector<Case> cases = {
        {"program files", item(LeftoverKind::directory, "C:\\Program Files", 10), "C:\\Program Files\\Vendor\\a.dll",
         k_protected_text},
        {"drivers", item(LeftoverKind::directory, "C:\\windows\\system32\\drivers", 10),
         "C:\\windows\\system32\\drivers\\disk.sys", k_protected_text},
        {"relative", item(LeftoverKind::directory, "Vendor\\data", 10), "Vendor\\data\\a.txt", k_protected_text},
        {"desktop with a trailing separator", item(LeftoverKind::shortcut, "C:\\Users\\tester\\Desktop\\", 10),
         "C:\\Users\\tester\\Desktop\\x.lnk", k_protected_text},
        {"link inside a folder", item(LeftoverKind::directory, k_vendor, 10), k_vendor + "\\docs\\precious.txt",
         link_text, true},
        {"top-level key", item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software"), "", "禁止删除顶层注册表键"},
        {"trailing backslash", item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\"), "",
         "不支持的注册表根路径"},
        {"doubled backslash", item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\\\Vendor"), "",
         "不支持的注册表根路径"},
        {"short root", item(LeftoverKind::registryKey, "HKCU\\Software\\Vendor"), "", "不支持的注册表根路径"},
    };
    // Both delete modes run, so neither the delete route nor the Recycle Bin route may touch a
    // refused target.
    for (bool permanent : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (permanent ? " (permanent)" : " (recycle)"));
            Rig r;
            r.deleter.wine = true;
            // This key must outlive every case, including the malformed paths that name it.
            r.f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
            if (!c.inside.empty()) {
                r.f.fs.add_file(c.inside, "keep");
                r.f.fs.add_file(winpath::join(winpath::parent(c.inside), "other.txt"), "also kept");
            }
            if (c.link) r.deleter.add_link(k_vendor + "\\docs");

            const CleanResult result = r.clean({c.target}, permanent, true);
            EXPECT_EQ(result.removedCount, 0u);
            EXPECT_EQ(result.scheduledRebootCount, 0u);
            EXPECT_EQ(result.freedBytes, 0u);
            EXPECT_EQ(result.failed, (std::vector<CleanFailure>{{c.target.path, c.reason}}));
            // No deleter call that makes a change is allowed. A listing may happen, but never of
            // the link's contents.
            EXPECT_EQ(r.changes(), std::vector<std::string>{});
            for (const auto& call : r.deleter.calls()) EXPECT_EQ(call.find("docs"), std::string::npos) << call;
            if (!c.inside.empty()) EXPECT_EQ(r.f.fs.contents(c.inside), "keep");
            EXPECT_TRUE(r.f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor"));
            for (const auto& call : r.f.registry.calls()) EXPECT_FALSE(call.starts_with("delete")) << call;
        }
    }
}

// Where links may be removed (Windows), the link itself goes and the walk never lists it.
TEST(CleanRefusalTest, OnWindowsRemovesALinkItselfWithoutEnteringIt) {
    Rig r;
    r.f.fs.add_file(k_vendor + "\\a.txt", "x");
    r.deleter.add_link(k_vendor + "\\docs");
    r.f.fs.add_file(k_vendor + "\\docs\\precious.txt", "keep");

    // freedBytes is the item's declared size, 7, not a measured one.
    const CleanResult result = r.clean({item(LeftoverKind::directory, k_vendor, 7)});
    EXPECT_EQ(result.removedCount, 1u);
    EXPECT_EQ(result.freedBytes, 7u);
    // The walk lists the folder, deletes the plain file, removes the link as a single entry, and
    // then removes the emptied folder.
    EXPECT_EQ(r.deleter.calls(), (std::vector<std::string>{"list " + k_vendor, "delete " + k_vendor + "\\a.txt",
                                                           "remove_link " + k_vendor + "\\docs", "rmdir " + k_vendor}));
    // The fake's own file removals: only the plain file.
    for (const auto& call : r.f.fs.calls())
        if (call.starts_with("remove ")) EXPECT_EQ(call, "remove " + k_vendor + "\\a.txt");
}

TEST(CleanTest, BacksUpTheRegistryItemsOnceBeforeAnyDeletion) {
    Rig r;
    r.f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
    r.f.registry.set_string(RegRoot::CurrentUser, k_run_subkey, "Vendor", "C:\\x.exe");
    r.f.fs.add_file(k_vendor + "\\a.txt", "x");

    const CleanResult result = r.clean({item(LeftoverKind::file, k_vendor + "\\a.txt", 1),
                                        item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\Vendor"),
                                        item(LeftoverKind::registryValue, k_run, 0, "Vendor"),
                                        item(LeftoverKind::registryValue, k_run, 0, std::nullopt)});
    // The log holds six lines: three exports and three deletions. The value item without a name is
    // exported but never deleted.
    ASSERT_EQ(r.log.size(), 6u);
    // Three registry items, exported in list order (the one without a value name included),
    // then the deletions in list order.
    EXPECT_EQ(std::vector<std::string>(r.log.begin(), r.log.begin() + 3),
              (std::vector<std::string>{"export", "export", "export"}));
    EXPECT_EQ(r.log[3], "delete " + k_vendor + "\\a.txt");
    EXPECT_TRUE(r.log[4].starts_with("delete_tree ")) << r.log[4];
    EXPECT_TRUE(r.log[5].starts_with("delete_value ")) << r.log[5];
    ASSERT_TRUE(result.backupDir);
    EXPECT_TRUE(result.backupDir->starts_with(k_backups + "\\")) << *result.backupDir;
    // The label comes from "Vendor App".
    EXPECT_TRUE(result.backupDir->ends_with("_Vendor_App")) << *result.backupDir;
    EXPECT_EQ(result.removedCount, 3u);  // the value without a name is neither counted nor reported
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(r.f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor"));
    EXPECT_FALSE(r.f.registry.value(RegRoot::CurrentUser, k_run_subkey, "Vendor"));
}

// If either the backups folder or the run's subfolder cannot be made, the run stops with a Storage
// error before the deleter is called at all. Even the file item, which needs no backup, survives.
TEST(CleanTest, ABackupFolderThatCannotBeMadeStopsEverything) {
    struct Case {
        std::string op;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"mkdir", "创建备份目录失败：Access is denied. (os error 5)"},
        {"mkdir_one", "创建备份子目录失败：Access is denied. (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        Rig r;
        r.f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
        r.f.fs.add_file(k_vendor + "\\a.txt", "x");
        r.f.fs.inject([&](const std::string& op, const std::string& path) -> std::optional<OsError> {
            // Only the chosen creation fails, and only under the backups folder.
            if (op == c.op && path.starts_with(k_backups)) return fakes::FakeFileSystem::access_denied();
            return std::nullopt;
        });
        auto result = clean_leftover_items(r.ports, "Vendor",
                                           {item(LeftoverKind::file, k_vendor + "\\a.txt", 1),
                                            item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\Vendor")},
                                           true, true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::Storage, c.message}));
        EXPECT_EQ(r.deleter.calls(), std::vector<std::string>{});
        EXPECT_TRUE(r.f.fs.exists(k_vendor + "\\a.txt"));
        EXPECT_TRUE(r.f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor"));
    }
}

// Failed exports leave no backup folder, but they do not block the deletion of the key.
TEST(CleanTest, ExportsThatAllFailLeaveNoBackupAndTheKeysAreStillDeleted) {
    Rig r;
    r.export_works = false;
    r.f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
    const CleanResult result = r.clean({item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\Vendor")});
    EXPECT_EQ(result.backupDir, std::nullopt);
    EXPECT_EQ(result.removedCount, 1u);
    EXPECT_FALSE(r.f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor"));
}

// A locked file or folder: registered for restart when asked, contents before their folder;
// counted as scheduled only when every part was registered.
TEST(CleanTest, LockedItemsAreRegisteredForRestartChildrenFirst) {
    const std::string sub = k_vendor + "\\sub";
    struct Case {
        std::string name;
        bool schedule;
        std::set<std::string> unschedulable;
        std::uint64_t scheduled;
        std::vector<CleanFailure> failed;
        std::vector<std::string> registered;
    };
    // The fields are whether restart registration was asked, which paths refuse it, the expected
    // scheduled count, the failures, and the registered paths in order. The locked file is
    // registered first, then its folder sub, then the item folder. If sub refuses, the other two
    // are still registered, but nothing counts as scheduled and the folder is reported as locked.
    const std::vector<Case> cases = {
        {"scheduled", true, {}, 1, {}, {sub + "\\locked.dll", sub, k_vendor}},
        {"not asked", false, {}, 0, {{k_vendor, k_locked_text}}, {}},
        {"partly scheduled", true, {sub}, 0, {{k_vendor, k_locked_text}}, {sub + "\\locked.dll", sub, k_vendor}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.f.fs.add_file(k_vendor + "\\a.txt", "x");
        r.f.fs.add_file(sub + "\\b.txt", "x");
        r.f.fs.add_file(sub + "\\locked.dll", "x");
        r.locked = {sub + "\\locked.dll"};
        r.unschedulable = c.unschedulable;

        const CleanResult result = r.clean({item(LeftoverKind::directory, k_vendor, 100)}, true, c.schedule);
        EXPECT_EQ(result.removedCount, 0u);
        EXPECT_EQ(result.freedBytes, 0u);
        // A locked folder never counts as removed, and its declared 100 bytes are not freed, even
        // when scheduled.
        EXPECT_EQ(result.scheduledRebootCount, c.scheduled);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(r.deleter.calls_of("schedule"), c.registered);
        // The rest of the tree went on the first pass.
        EXPECT_FALSE(r.f.fs.exists(k_vendor + "\\a.txt"));
        EXPECT_FALSE(r.f.fs.exists(sub + "\\b.txt"));
        EXPECT_TRUE(r.f.fs.exists(sub + "\\locked.dll"));
    }
}

// The declared sizes max-1 and 5 would wrap past the 64-bit maximum, so the sum stops at max
// instead. The already-gone path counts as removed without adding bytes. The unselected item is
// skipped, which leaves three removed.
TEST(CleanTest, CountsWhatIsGoneAndSaturatesTheFreedBytes) {
    Rig r;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    r.f.fs.add_file(k_vendor + "\\big.bin", "x");
    r.f.fs.add_file(k_roaming + "\\Other\\big.bin", "x");
    const CleanResult result = r.clean({
        item(LeftoverKind::file, k_vendor + "\\big.bin", max - 1),
        item(LeftoverKind::file, k_roaming + "\\Other\\big.bin", 5),
        // Already gone: removed, no bytes, even on a protected path.
        item(LeftoverKind::directory, "C:\\Windows\\gone", 99),
        item(LeftoverKind::file, k_vendor + "\\unselected.txt", 1, std::nullopt, false),
    });
    EXPECT_EQ(result.removedCount, 3u);
    EXPECT_EQ(result.freedBytes, max);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(r.f.processes.calls().empty());  // no registry items, no reg.exe
    EXPECT_EQ(result.backupDir, std::nullopt);
}

// With permanent off, each folder is handed to the Recycle Bin whole, with no per-file delete. The
// canceled recycle is reported with its OS text and is neither counted nor freed.
TEST(CleanTest, WithoutPermanentItemsGoToTheRecycleBin) {
    Rig r;
    r.f.fs.add_file(k_vendor + "\\a.txt", "x");
    r.f.fs.add_file(k_roaming + "\\Stuck\\b.txt", "x");
    r.deleter.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "recycle" && path.ends_with("Stuck")) return OsError{1223, "The operation was canceled by the user."};
        return std::nullopt;
    });
    const CleanResult result = r.clean(
        {item(LeftoverKind::directory, k_vendor, 3), item(LeftoverKind::directory, k_roaming + "\\Stuck", 4)}, false,
        false);
    EXPECT_EQ(r.deleter.calls_of("recycle"), (std::vector<std::string>{k_vendor, k_roaming + "\\Stuck"}));
    EXPECT_EQ(r.deleter.calls_of("delete"), std::vector<std::string>{});
    EXPECT_EQ(result.removedCount, 1u);
    EXPECT_EQ(result.freedBytes, 3u);
    EXPECT_EQ(result.failed,
              (std::vector<CleanFailure>{{k_roaming + "\\Stuck",
                                          "文件被占用或权限不足（The operation was canceled by the user. (os error 1223)）"}}));
}

// Value failures are listed as "key -> value", and each reason prefix shows which step failed. The
// three cases are a value missing under an existing key, an unsupported root, and a key that
// cannot be opened.
TEST(CleanTest, ARegistryValueThatCannotBeDeletedNamesKeyAndValue) {
    Rig r;
    r.f.registry.add_key(RegRoot::CurrentUser, k_run_subkey);
    const CleanResult result = r.clean({item(LeftoverKind::registryValue, k_run, 0, "Gone"),
                                        item(LeftoverKind::registryValue, "HKEY_CLASSES_ROOT\\x", 0, "v"),
                                        item(LeftoverKind::registryValue, "HKEY_CURRENT_USER\\Software\\Nope", 0, "v")});
    ASSERT_EQ(result.failed.size(), 3u);
    EXPECT_EQ(result.failed[0].path, k_run + " -> Gone");
    EXPECT_TRUE(result.failed[0].reason.starts_with("删除启动项值失败：")) << result.failed[0].reason;
    EXPECT_EQ(result.failed[1], (CleanFailure{"HKEY_CLASSES_ROOT\\x -> v", "不支持的注册表根路径"}));
    EXPECT_TRUE(result.failed[2].reason.starts_with("打开启动项键失败：")) << result.failed[2].reason;
}

// Unselected items are ignored: the result is the default and nothing is exported, so the log
// stays empty. The JSON keeps its field order and prints a missing backupDir as null. The second
// result checks that quotes and backslashes are escaped.
TEST(CleanTest, NothingSelectedAnswersZerosAndWritesNoBackup) {
    Rig r;
    r.f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
    const CleanResult result =
        r.clean({item(LeftoverKind::registryKey, "HKEY_CURRENT_USER\\Software\\Vendor", 0, std::nullopt, false)});
    EXPECT_EQ(result, CleanResult{});
    EXPECT_TRUE(r.log.empty());
    auto text = json::dump_compact(serialize_clean_result(result));
    EXPECT_EQ(*text, R"({"removedCount":0,"scheduledRebootCount":0,"freedBytes":0,"backupDir":null,"failed":[]})");

    CleanResult full{1, 2, 3, "C:\\备份", {{"HKEY_CURRENT_USER\\x -> \"v\"", "原因"}}};
    EXPECT_EQ(*json::dump_compact(serialize_clean_result(full)),
              R"({"removedCount":1,"scheduledRebootCount":2,"freedBytes":3,"backupDir":"C:\\备份",)"
              R"("failed":[{"path":"HKEY_CURRENT_USER\\x -> \"v\"","reason":"原因"}]})");
}

TEST(RemoveRegistryEntryTest, BacksUpThenDeletesOrSaysWhy) {
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vendor";
    InstalledApp app;
    app.name = "Vendor";
    app.registryKeyPath = key;

    {
        Rig r;
        r.f.registry.add_key(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vendor");
        // On success the job exports first, deletes, and answers the backup folder labelled with
        // the app name.
        auto backup = remove_registry_entry_job(r.ports, app);
        ASSERT_TRUE(backup) << backup.error().message;
        ASSERT_TRUE(*backup);
        EXPECT_TRUE((*backup)->ends_with("_Vendor"));
        EXPECT_FALSE(r.f.registry.has_key(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vendor"));
        EXPECT_EQ(r.log.front(), "export");
    }
    {
        Rig r;  // the key is gone: nothing exported, the deletion fails
        r.f.registry.add_key(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
        r.export_works = false;
        // The deletion error comes back as Storage; the failed export did not stop the deletion
        // from being tried.
        auto backup = remove_registry_entry_job(r.ports, app);
        ASSERT_FALSE(backup);
        EXPECT_EQ(backup.error().kind, CommandErrorKind::Storage);
        EXPECT_TRUE(backup.error().message.starts_with("删除注册表项失败：")) << backup.error().message;
    }
    {
        Rig r;
        InstalledApp store = app;
        store.registryRoot = RegistryRoot::Appx;
        // A Store app is rejected as InvalidInput before any export.
        auto backup = remove_registry_entry_job(r.ports, store);
        ASSERT_FALSE(backup);
        EXPECT_EQ(backup.error(), (CommandError{CommandErrorKind::InvalidInput, "商店应用不支持仅移除注册表项"}));
        EXPECT_TRUE(r.log.empty());
    }
}

// Works like the other call, but returns the payload and reports resolution through resolved.
json::Value call(const Ports& ports, const std::string& cmd, const json::Value& args, bool& resolved) {
    auto answer = fakes::call_command(ports, cmd, args);
    resolved = answer.resolved;
    return answer.payload;
}

// A missing scheduleRebootOnLock rejects the whole call, naming the key, and the file is left in
// place. With the key set, the file is removed and its declared 4 bytes are counted. The Store
// refusal comes back unresolved, as a code and message object.
TEST(CleanCommands, ReadTheirArgumentsAndAnswerJson) {
    Rig r;
    r.f.fs.add_file(k_vendor + "\\a.txt", "x");
    json::Value args = {{"appName", "Vendor"},
                        {"items", {serialize_leftover_item(item(LeftoverKind::file, k_vendor + "\\a.txt", 4))}},
                        {"permanent", true}};
    bool resolved = true;
    json::Value missing = call(r.ports, "qy_clean_leftovers", args, resolved);
    EXPECT_FALSE(resolved);
    EXPECT_EQ(missing, "invalid args `scheduleRebootOnLock` for command `qy_clean_leftovers`: "
                       "command qy_clean_leftovers missing required key scheduleRebootOnLock");
    EXPECT_TRUE(r.f.fs.exists(k_vendor + "\\a.txt"));

    args["scheduleRebootOnLock"] = false;
    json::Value cleaned = call(r.ports, "qy_clean_leftovers", args, resolved);
    EXPECT_TRUE(resolved);
    EXPECT_EQ(cleaned.dump(), R"({"removedCount":1,"scheduledRebootCount":0,"freedBytes":4,"backupDir":null,"failed":[]})");

    InstalledApp store;
    store.name = "Pkg";
    store.registryRoot = RegistryRoot::Appx;
    store.kind = AppKind::Store;
    json::Value refused = call(r.ports, "qy_remove_registry_entry", {{"app", serialize_installed_app(store)}}, resolved);
    EXPECT_FALSE(resolved);
    EXPECT_EQ(refused.dump(), R"({"code":"E1001","message":"商店应用不支持仅移除注册表项"})");
}

}  // namespace
}  // namespace qy

namespace qy {
namespace {

// Only what is in use waits for the restart, only what is gone counts as removed, and a
// value is never deleted from a root key.
TEST(CleanFailureTest, FailuresStayFailures) {
    {
        SCOPED_TRACE("a refused move to the Recycle Bin is not turned into a later delete");
        Rig r;
        r.f.fs.add_file(k_vendor + "\\a.txt", "data");
        r.deleter.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
            if (op == "recycle") return OsError{1223, "The operation was canceled by the user."};
            return std::nullopt;
        });
        // Scheduling is allowed in this run, yet a canceled recycle leads to no schedule call and
        // the file stays.
        auto result = r.clean({item(LeftoverKind::directory, k_vendor, 4)}, false, true);
        EXPECT_EQ(result.removedCount, 0u);
        EXPECT_EQ(result.scheduledRebootCount, 0u);
        ASSERT_EQ(result.failed.size(), 1u);
        for (const auto& c : r.changes()) EXPECT_FALSE(c.starts_with("schedule")) << c;
        EXPECT_TRUE(r.f.fs.exists(k_vendor + "\\a.txt"));
    }
    {
        SCOPED_TRACE("an item that can't be looked at is reported, not counted");
        Rig r;
        r.f.fs.add_file(k_vendor + "\\a.txt", "data");
        // stat is denied for every path, so the item cannot be examined. It is reported with the
        // OS text and nothing is changed.
        r.f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
            if (op == "stat") return fakes::FakeFileSystem::access_denied();
            return std::nullopt;
        });
        auto result = r.clean({item(LeftoverKind::directory, k_vendor, 4)});
        EXPECT_EQ(result.removedCount, 0u);
        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_EQ(result.failed[0].reason, "文件被占用或权限不足（Access is denied. (os error 5)）");
        EXPECT_TRUE(r.changes().empty());
    }
    {
        SCOPED_TRACE("a path that a link along the way leads into a protected folder");
        Rig r;
        r.f.fs.add_file("C:\\Users\\tester\\Documents\\thesis.docx", "keep");
        r.f.fs.add_dir("C:\\Legacy\\Profile\\tester\\Documents");  // what the listing shows through the link
        // The link maps the Legacy profile onto the real user profile. The listed path looks
        // unprotected by its text, but it resolves into the user's Documents folder and is
        // refused.
        r.f.fs.add_link("C:\\Legacy\\Profile\\tester", "C:\\Users\\tester");
        const std::string through_link = "C:\\Legacy\\Profile\\tester\\Documents";
        auto result = r.clean({item(LeftoverKind::directory, through_link, 4)});
        EXPECT_EQ(result.failed, (std::vector<CleanFailure>{{through_link, k_protected_text}}));
        EXPECT_TRUE(r.changes().empty());
        EXPECT_TRUE(r.f.fs.exists("C:\\Users\\tester\\Documents\\thesis.docx"));
    }
    {
        SCOPED_TRACE("a value under a key path with an empty component");
        Rig r;
        // The value sits directly under the root. A key path with an empty part after the root is
        // refused rather than read as the root itself, so the value survives.
        r.f.registry.set_string(RegRoot::CurrentUser, "", "Vendor", "x");
        auto result = r.clean({item(LeftoverKind::registryValue, "HKEY_CURRENT_USER\\", 0, "Vendor")});
        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_EQ(result.failed[0].reason, "不支持的注册表根路径");
        EXPECT_TRUE(r.f.registry.value(RegRoot::CurrentUser, "", "Vendor").has_value());
    }
}

}  // namespace
}  // namespace qy
