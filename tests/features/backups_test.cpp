/*
 * Checks the helpers that export registry keys through reg.exe into a per-run folder under the
 * backups directory of the roaming data folder. The fake ports supply the file system, clock,
 * environment and processes. ExportTest's SetUp makes the process fake act like reg.exe: it writes
 * the output file for each key listed in `exported`. The tests pin down several things: how a
 * program name becomes a folder label, how folders are named and numbered within one second, which
 * failures become storage errors, and that a run exporting nothing leaves no folder behind.
 */
#include "features/uninstaller/backups.hpp"

#include <gtest/gtest.h>

#include "base/unicode.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

// The fake clock's time, 2023-11-14 22:13:20 UTC, in the fake's data folder.
const std::string k_backups = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\backups";
// This is the program path every export call must use. It is checked both as the call's program
// and as the start of its command line.
const std::string k_reg_exe = "C:\\Windows\\System32\\reg.exe";

// Each case is an input followed by the expected label. The cut keeps 36 characters, so 40 'a'
// become 36. Any character other than an ASCII letter, digit or hyphen becomes one '_', non-ASCII
// ones included. Leading and trailing '_' are then trimmed, so "__x__" gives "x". "记事本" becomes
// "___", trims to nothing and falls back to "app".
TEST(BackupLabelTest, KeepsLettersDigitsAndHyphens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Google Chrome", "Google_Chrome"},
        {"Visual Studio Code 1.85", "Visual_Studio_Code_1_85"},
        {std::string(40, 'a'), std::string(36, 'a')},
        {"-", "-"},
        {"__x__", "x"},
        {"记事本", "app"},
        {"", "app"},
        // Runs are not merged; each character (not byte) is one "_".
        {"A  中B", "A___B"},
        // The cut comes before the replacement: 35 letters, a blank and more.
        {std::string(35, 'b') + " tail", std::string(35, 'b')},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(backup_label_text(label), text);
    }
    // trim_char strips the given character only at the two ends; the inner one stays.
    EXPECT_EQ(text::trim_char("__a_b__", '_'), "a_b");
    // File numbers start at zero and have at least two digits: 9 gives "09", while 100 keeps all
    // three.
    EXPECT_EQ(backup_file_name(0), "reg_00.reg");
    EXPECT_EQ(backup_file_name(9), "reg_09.reg");
    EXPECT_EQ(backup_file_name(10), "reg_10.reg");
    EXPECT_EQ(backup_file_name(100), "reg_100.reg");
}

// backups_dir creates the folder and returns its path. A denied mkdir and a missing roaming data
// folder each give a Storage error with their own message, and the first carries the OS text.
TEST(BackupsDirTest, CreatesTheFolderOrSaysWhyNot) {
    fakes::FakePorts f;
    auto dir = backups_dir(f.ports);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, k_backups);
    EXPECT_TRUE(f.fs.is_dir(k_backups));

    fakes::FakePorts denied;
    // Only the mkdir of the backups folder itself fails; every other operation goes through.
    denied.fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
        if (op == "mkdir" && path.ends_with("\\backups")) return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    EXPECT_EQ(backups_dir(denied.ports).error(),
              (CommandError{CommandErrorKind::Storage, "创建备份目录失败：Access is denied. (os error 5)"}));

    fakes::FakePorts no_data;
    // Without the roaming data folder there is nothing to build the backups path on.
    no_data.env.folders.erase(KnownFolder::RoamingAppData);
    EXPECT_EQ(backups_dir(no_data.ports).error(),
              (CommandError{CommandErrorKind::Storage, "无法定位系统应用数据目录"}));
}

// Plays reg.exe: exports the keys named in `exported` by writing the file it was given.
class ExportTest : public ::testing::Test {
protected:
    // The fake reads the command line from the end. It drops " /y", and the last blank-separated
    // token is the output file. A key counts as exported when it appears between blanks or inside
    // quotes, which covers both the bare and the quoted form. The file gets a two-byte prefix
    // followed by the key, so tests can tell which key landed in which file. Any other key ends
    // with exit 1 and reg.exe's error text.
    void SetUp() override {
        f.processes.on_run = [this](const fakes::FakeProcesses::Call& call) -> Result<ProcessOutput, OsError> {
            std::string line = call.command_line;
            EXPECT_TRUE(line.ends_with(" /y")) << line;
            line.resize(line.size() - 3);
            const std::string file = line.substr(line.rfind(' ') + 1);  // test paths hold no blanks
            for (const auto& key : exported)
                if (line.find(" " + key + " ") != std::string::npos || line.find("\"" + key + "\"") != std::string::npos) {
                    EXPECT_TRUE(f.fs.write_file(file, "\xFF\xFE" + key));
                    return ProcessOutput{0, "", ""};
                }
            return ProcessOutput{1, "", "ERROR: The system was unable to find the specified registry key or value.\r\n"};
        };
    }

    // Returns the names of the entries in a folder. A listing error is discarded, leaving whatever
    // names were collected.
    std::vector<std::string> files(const std::string& dir) {
        std::vector<std::string> names;
        (void)f.fs.list_directory(dir, [&](const DirEntry& e) {
            names.push_back(e.name);
            return true;
        });
        return names;
    }

    fakes::FakePorts f;
    // Keys the fake reg.exe will export; tests set this before calling and may change it between
    // calls.
    std::vector<std::string> exported;
};

// A key holding a blank is passed in quotes, while the output path, which has no blank here, is
// passed bare. The folder name is the fake clock's stamp followed by the label, and the first
// key's file is reg_00.reg.
TEST_F(ExportTest, StartsRegFromTheSystemFolderWithQuotedArguments) {
    exported = {"HKEY_CURRENT_USER\\Software\\Acme Tools"};
    auto backup = export_registry_backup(f.ports, "Acme Tools", exported);
    ASSERT_TRUE(backup) << backup.error().message;
    const std::string dir = k_backups + "\\20231114_221320_Acme_Tools";
    EXPECT_EQ(*backup, dir);
    auto calls = f.processes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, k_reg_exe);
    EXPECT_EQ(calls[0].command_line,
              k_reg_exe + " export \"HKEY_CURRENT_USER\\Software\\Acme Tools\" " + dir + "\\reg_00.reg /y");
    // The call carries k_reg_export_timeout as its time limit.
    EXPECT_EQ(calls[0].timeout, k_reg_export_timeout);
}

// The file number is the key's position in the list, not a running count of successes. The second
// key fails, so reg_01.reg is missing; the third key is still tried and lands in reg_02.reg.
TEST_F(ExportTest, AFailedKeyLeavesAGapAndTheOthersGoOn) {
    const std::vector<std::string> keys = {"HKEY_CURRENT_USER\\Software\\A", "HKEY_CURRENT_USER\\Software\\Gone",
                                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\C"};
    exported = {keys[0], keys[2]};
    auto backup = export_registry_backup(f.ports, "Acme", keys);
    // One exported key is enough for the run to answer a folder.
    ASSERT_TRUE(backup && *backup);
    EXPECT_EQ(f.processes.calls().size(), 3u);
    EXPECT_EQ(files(**backup), (std::vector<std::string>{"reg_00.reg", "reg_02.reg"}));
    EXPECT_EQ(f.fs.contents(**backup + "\\reg_02.reg"), "\xFF\xFE" + keys[2]);
}

TEST_F(ExportTest, NothingExportedLeavesNoFolder) {
    struct Case {
        std::string name;
        std::function<Result<ProcessOutput, OsError>(const fakes::FakeProcesses::Call&)> run;
    };
    // The four ways reg.exe can fail are a bad exit, not being started, timing out, or exiting 0
    // without writing the file. Each of them still gives success, just with no folder.
    const std::vector<Case> cases = {
        {"non-zero exit", [](const auto&) -> Result<ProcessOutput, OsError> { return ProcessOutput{1, "", ""}; }},
        {"not started", [](const auto&) -> Result<ProcessOutput, OsError> {
             return err(OsError{2, "The system cannot find the file specified."});
         }},
        {"timed out", [](const auto&) -> Result<ProcessOutput, OsError> {
             return err(OsError{1460, "This operation returned because the timeout period expired."});
         }},
        // Exit 0 but no file: it does not count.
        {"no file", [](const auto&) -> Result<ProcessOutput, OsError> { return ProcessOutput{0, "", ""}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePorts ports;
        ports.processes.on_run = c.run;
        auto backup = export_registry_backup(ports.ports, "Acme", {"HKEY_CURRENT_USER\\Software\\A", "HKEY_CURRENT_USER\\Software\\B"});
        ASSERT_TRUE(backup) << backup.error().message;
        EXPECT_EQ(*backup, std::nullopt);
        // Both keys are tried even after the first one fails.
        EXPECT_EQ(ports.processes.calls().size(), 2u);
        // The backups folder stays; only this run's subfolder is removed, so the listing is empty.
        EXPECT_TRUE(ports.fs.is_dir(k_backups));
        std::vector<std::string> left;
        (void)ports.fs.list_directory(k_backups, [&](const DirEntry& e) {
            left.push_back(e.name);
            return true;
        });
        // The streamed name is evaluated only when the check fails, which is exactly when left has
        // an entry.
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// The partial reg_00.reg is removed, but the foreign "sub" folder is neither removed nor entered.
// The run folder therefore survives, holding only "sub".
TEST_F(ExportTest, CleanupRemovesOnlyPlainFilesOfItsOwnFolder) {
    // reg.exe fails after writing a file, and something else put a folder there.
    f.processes.on_run = [this](const fakes::FakeProcesses::Call& call) -> Result<ProcessOutput, OsError> {
        // This uses the same parsing as SetUp: drop " /y" and take the last token as the output
        // file.
        const std::string line = call.command_line.substr(0, call.command_line.size() - 3);
        const std::string file = line.substr(line.rfind(' ') + 1);
        EXPECT_TRUE(f.fs.write_file(file, "partial"));
        // The parent of the output file is the run folder, so "sub" is placed beside the partial
        // file.
        f.fs.add_dir(std::string(file.substr(0, file.rfind('\\'))) + "\\sub");
        return ProcessOutput{1, "", ""};
    };
    auto backup = export_registry_backup(f.ports, "Acme", {"HKEY_CURRENT_USER\\Software\\A"});
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, std::nullopt);
    const std::string dir = k_backups + "\\20231114_221320_Acme";
    EXPECT_EQ(files(dir), std::vector<std::string>{"sub"});
    // No recorded file-system call ends with the foreign folder's path.
    for (const auto& call : f.fs.calls()) EXPECT_FALSE(call.ends_with("\\sub")) << call;
}

// An empty key list returns no folder before anything else is done. Even with the roaming data
// folder missing, which would otherwise be an error, no file or process call is made.
TEST_F(ExportTest, AnEmptyListTouchesNothing) {
    f.env.folders.erase(KnownFolder::RoamingAppData);
    auto backup = export_registry_backup(f.ports, "Acme", {});
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, std::nullopt);
    EXPECT_TRUE(f.fs.calls().empty());
    EXPECT_TRUE(f.processes.calls().empty());
}

// Folder names that collide within one second get a numeric suffix counting up from 2. A failed
// run removes its folder, which frees that name again.
TEST_F(ExportTest, BackupsInTheSameSecondNeverShareAFolder) {
    const std::string key = "HKEY_CURRENT_USER\\Software\\A";
    exported = {key};
    auto first = export_registry_backup(f.ports, "Acme", {key});
    ASSERT_TRUE(first && *first);
    // A later removal of the same program that exports nothing must neither write into the
    // first backup nor remove it.
    exported.clear();
    auto failed = export_registry_backup(f.ports, "Acme", {key});
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::nullopt);
    // The failed run was given the "_2" folder rather than the first one. Its key has no blank, so
    // it is passed unquoted.
    EXPECT_EQ(f.processes.calls().back().command_line,
              k_reg_exe + " export " + key + " " + k_backups + "\\20231114_221320_Acme_2\\reg_00.reg /y");
    // The first backup's file still holds its key, untouched by the failed run.
    EXPECT_EQ(f.fs.contents(**first + "\\reg_00.reg"), "\xFF\xFE" + key);

    // With exports working again, "_2" is free because the failed run removed its folder. The next
    // two runs therefore take "_2" and "_3".
    exported = {key};
    auto second = export_registry_backup(f.ports, "Acme", {key});
    auto third = export_registry_backup(f.ports, "Acme", {key});
    ASSERT_TRUE(second && *second && third && *third);
    EXPECT_EQ(**first, k_backups + "\\20231114_221320_Acme");
    EXPECT_EQ(**second, k_backups + "\\20231114_221320_Acme_2");
    EXPECT_EQ(**third, k_backups + "\\20231114_221320_Acme_3");
}

// A denied creation of the run's own subfolder is a Storage error, raised before reg.exe is
// started.
TEST_F(ExportTest, FolderFailuresAreStorageErrors) {
    f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "mkdir_one") return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    auto backup = export_registry_backup(f.ports, "Acme", {"HKEY_CURRENT_USER\\Software\\A"});
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error(),
              (CommandError{CommandErrorKind::Storage, "创建备份子目录失败：Access is denied. (os error 5)"}));
    EXPECT_TRUE(f.processes.calls().empty());

    // A missing roaming data folder gives the same message as backups_dir.
    fakes::FakePorts no_data;
    no_data.env.folders.erase(KnownFolder::RoamingAppData);
    EXPECT_EQ(export_registry_backup(no_data.ports, "Acme", {"HKEY_CURRENT_USER\\Software\\A"}).error().message,
              "无法定位系统应用数据目录");
}

// The folder stamp uses local time: an offset of eight hours moves the hour from 22 to 06 of the
// next day. The label comes from "谷歌 Chrome": the two CJK characters and the blank become "___",
// trimming drops them, and "Chrome" is left.
TEST_F(ExportTest, LocalTimeNamesTheFolder) {
    f.clock.utc_offset_seconds = 8 * 3600;
    exported = {"HKEY_CURRENT_USER\\Software\\A"};
    auto backup = export_registry_backup(f.ports, "谷歌 Chrome", exported);
    ASSERT_TRUE(backup && *backup);
    EXPECT_EQ(**backup, k_backups + "\\20231115_061320_Chrome");
}

}  // namespace
}  // namespace qy
