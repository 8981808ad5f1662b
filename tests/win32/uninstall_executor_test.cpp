// Uninstallers run through the job adapter under the real system: a copy that outlives the
// first process, the Windows Installer with an unknown product, a batch file through cmd.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "features/uninstaller/executor.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_jobs.hpp"
#include "platform/win32/win32_processes.hpp"
#include "platform/win32/win32_registry.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

// The per-user uninstall list under HKEY_CURRENT_USER, where each test adds its own entry.
const std::string k_uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The result is the folder of the running test program plus `name`. If the path has no separator,
// npos + 1 wraps to 0 and only `name` is returned.
std::string beside_this_program(const std::string& name) {
    wchar_t self[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::string path = from_wide(std::wstring(self, n));
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

// `path` in double quotes, then a blank and `arguments`: an uninstall command as installers write it.
std::string command(const std::string& path, const std::string& arguments) {
    std::string line = "\"";
    line += path;
    line += "\" ";
    line += arguments;
    return line;
}

// A test's own uninstall entry below HKCU, removed before and after the test.
class UninstallExecutorTest : public test_support::SandboxTest {
protected:
    // The base SetUp runs first so `dir` exists. A leftover entry from an interrupted run is then
    // removed before the ports are wired to the real adapters.
    void SetUp() override {
        SandboxTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        entry = std::string("QuellaryTest.") + info->test_suite_name() + "." + info->name();
        entry_key = k_uninstall + "\\" + entry;
        remove_entry();
        ports.fs = &fs;
        ports.env = &env;
        ports.clock = &clock;
        ports.registry = &registry;
        ports.processes = &processes;
        ports.jobs = &jobs;
    }
    // The registry entry is removed before the sandbox folder that the base TearDown deletes.
    void TearDown() override {
        remove_entry();
        SandboxTest::TearDown();
    }

    void create_entry() {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(entry_key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // Tests use this to tell whether an uninstaller actually ran and removed the entry.
    bool entry_exists() {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(entry_key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // Returns quietly when the uninstall list itself cannot be opened.
    void remove_entry() {
        HKEY parent = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(k_uninstall).c_str(), 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
            return;
        RegDeleteTreeW(parent, to_wide(entry).c_str());
        RegDeleteKeyW(parent, to_wide(entry).c_str());
        RegCloseKey(parent);
    }

    // Points the app at this test's HKCU entry. The stillRegistered results expected below follow
    // whether that key is still present after the run.
    InstalledApp app(std::string uninstall) const {
        InstalledApp a;
        a.id = "Hkcu:" + entry;
        a.name = entry;
        a.registryRoot = RegistryRoot::Hkcu;
        a.registryKeyPath = "HKEY_CURRENT_USER\\" + entry_key;
        a.uninstallString = std::move(uninstall);
        return a;
    }

    std::string entry, entry_key;
    Win32FileSystem fs;
    Win32Environment env;
    Win32Clock clock;
    Win32Registry registry;
    Win32Processes processes;
    Win32ProcessJobs jobs;
    // Filled in SetUp. Each pointer refers to a member of this fixture, so the ports live exactly
    // as long as the test.
    Ports ports;
};

// The fixture is given entry_key as its argument. A duration of at least 2000 ms together with a
// removed entry shows the wait lasted until the copy had exited.
TEST_F(UninstallExecutorTest, WaitCoversTheCopyThatTheUninstallerStarts) {
    create_entry();
    // The first process exits at once; its copy removes the entry 2 s later.
    auto result = run_uninstall(ports, app(command(beside_this_program("uninstaller_fixture.exe"), entry_key)), false);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_FALSE(result->stillRegistered);
    EXPECT_GE(result->durationMs, 2000u);
}

TEST_F(UninstallExecutorTest, WindowsInstallerWithAnUnknownProduct) {
    create_entry();
    // Named without a folder: found in the system folder; /I becomes /X.
    auto result = run_uninstall(ports, app("MsiExec.exe /I{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), true);
    ASSERT_TRUE(result) << result.error().message;
    // 1605 is the Windows Installer code for an unknown product. It comes through as the exit
    // code, not as an error.
    EXPECT_EQ(result->exitCode, 1605);
    // The entry exists and msiexec removed nothing, so it counts as still registered.
    EXPECT_TRUE(result->stillRegistered);
}

// A space in both the folder and the file name makes the command line depend on the quoting around
// the script path.
TEST_F(UninstallExecutorTest, BatchFileThroughTheCommandInterpreter) {
    ASSERT_TRUE(CreateDirectoryW(wpath("un install").c_str(), nullptr));
    // The script exits with 7 only when %~1, the first argument without its quotes, is "quoted
    // arg" and %2 is plain. Any other split gives 3.
    const std::string script = "@echo off\r\nif \"%~1\"==\"quoted arg\" if \"%2\"==\"plain\" exit /b 7\r\nexit /b 3\r\n";
    ASSERT_TRUE(fs.write_file(path("un install\\un install.bat"), script));
    auto result = run_uninstall(ports, app(command(path("un install\\un install.bat"), "\"quoted arg\" plain")), false);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exitCode, 7);
    // No entry was created for this test, so nothing is left registered.
    EXPECT_FALSE(result->stillRegistered);
}

// A copy of the fixture is placed in the sandbox, which then becomes the working folder. None of
// the three commands may start it or the fixture beside the test program.
TEST_F(UninstallExecutorTest, NeverStartsAProgramFromTheWorkingOrOwnFolder) {
    const std::string copy = "qy-working-folder-uninstaller.exe";
    ASSERT_TRUE(CopyFileW(to_wide(beside_this_program("uninstaller_fixture.exe")).c_str(), wpath(copy).c_str(), FALSE));
    const std::wstring before = test_support::current_folder();
    ASSERT_TRUE(SetCurrentDirectoryW(to_wide(dir).c_str()));
    struct Case {
        std::string command, error;
    } cases[] = {
        {"uninstaller_fixture " + entry_key, "(os error 2)"},                     // beside this program
        {"qy-working-folder-uninstaller.exe " + entry_key, "(os error 2)"},       // in the working folder
        {".\\qy-working-folder-uninstaller.exe " + entry_key, "(os error 161)"},  // relative to it
    };
    // The entry is created after the working folder changes, and the Sleep below checks that no
    // case removed it.
    create_entry();
    for (const auto& c : cases) {
        auto result = run_uninstall(ports, app(c.command), false);
        ASSERT_FALSE(result) << c.command;
        // A refused start is reported as an Internal error whose message carries the OS error code
        // from each case.
        EXPECT_EQ(result.error().kind, CommandErrorKind::Internal);
        EXPECT_TRUE(result.error().message.starts_with("启动卸载程序失败（")) << result.error().message;
        EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
    }
    // The working folder is put back before the wait, so the sandbox can be removed in TearDown.
    SetCurrentDirectoryW(before.c_str());
    Sleep(2500);  // a copy started by mistake would have removed the entry by now
    EXPECT_TRUE(entry_exists());
}

}  // namespace
}  // namespace qy::win32
