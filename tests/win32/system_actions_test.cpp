// The registry editor's "LastKey" in the real registry, and the shell start behind the
// elevated relaunch. Neither regedit.exe nor explorer.exe is ever started here: headless,
// they never exit and would hold the test's output pipes (a recording launcher stands in).
#include "features/uninstaller/system_actions.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/fake_launcher.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_launcher.hpp"
#include "platform/win32/win32_registry.hpp"
#include "win32/registry_sandbox.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

const wchar_t* const k_regedit = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";

std::optional<std::wstring> read_last_key() {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, k_regedit, L"LastKey", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, k_regedit, L"LastKey", RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

void write_last_key(const std::optional<std::wstring>& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, k_regedit, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExW(key, L"LastKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"LastKey");
    RegCloseKey(key);
}

// The user's "LastKey" as it was before the test, put back after it.
class RegeditLastKeyTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = read_last_key(); }
    void TearDown() override { write_last_key(saved_); }

    std::optional<std::wstring> saved_;
    test_support::TestKeys keys;
    Win32Registry registry;
    Win32Environment env;
    fakes::FakeLauncher launcher;
    Ports ports() {
        Ports p;
        p.registry = &registry;
        p.env = &env;
        p.launcher = &launcher;
        return p;
    }
};

TEST_F(RegeditLastKeyTest, WritesTheDeepestExistingKeyUnderTheEditorsOwnLabel) {
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(keys.key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &made, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(made);
    write_last_key(L"电脑测试\\HKEY_CURRENT_USER\\Software");

    ASSERT_TRUE(open_registry_key(ports(), "HKEY_CURRENT_USER\\" + keys.key + "\\Gone\\Deeper"));
    EXPECT_EQ(read_last_key(), to_wide("电脑测试\\HKEY_CURRENT_USER\\" + keys.key));
    auto windows = env.known_folder(KnownFolder::Windows);
    ASSERT_TRUE(windows);
    EXPECT_EQ(launcher.shell_starts(),
              (std::vector<fakes::FakeLauncher::ShellStart>{{"open", *windows + "\\regedit.exe", {"-m"}}}));
    EXPECT_TRUE(launcher.starts().empty());
}

std::optional<std::string> wait_for(const std::wstring& path) {
    for (int i = 0; i < 300; ++i) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            std::string bytes(64 * 1024, '\0');
            DWORD got = 0;
            ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
            CloseHandle(h);
            bytes.resize(got);
            return bytes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

class ShellStartTest : public test_support::SandboxTest {};

// A file would be run by the shell, not shown: only the folder reaches the launcher.
TEST_F(ShellStartTest, OpenFolderRefusesAFile) {
    Win32FileSystem fs;
    fakes::FakeLauncher launcher;
    Ports p;
    p.fs = &fs;
    p.launcher = &launcher;
    ASSERT_TRUE(fs.write_file(path("tool.exe"), "MZ"));
    auto refused = open_folder_in_explorer(p, path("tool.exe"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CommandErrorKind::InvalidInput);
    ASSERT_TRUE(open_folder_in_explorer(p, dir));
    EXPECT_EQ(launcher.shell_starts(), (std::vector<fakes::FakeLauncher::ShellStart>{{"open", dir, {}}}));
}

// Wine runs everything elevated, so "runas" is a plain start here: this checks the own
// path and that every argument arrives whole through the shell. The test program, started
// with "--qy-launched <file> <args...>", writes its arguments and exits at once.
TEST_F(ShellStartTest, RunasStartsTheOwnProgramWithItsArguments) {
    Win32Launcher launcher;
    auto own = launcher.own_program();
    ASSERT_TRUE(own) << os_error_text(own.error());
    EXPECT_TRUE(own->ends_with(".exe")) << *own;
    const std::vector<std::string> args = {"--qy-launched", path("args.txt"), "a \"quoted\" text\\", "", "中文 x"};
    auto started = launcher.shell_start("runas", *own, args);
    ASSERT_TRUE(started) << os_error_text(started.error());
    auto written = wait_for(wpath("args.txt"));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "[a \"quoted\" text\\]\n[]\n[中文 x]\n");
}

}  // namespace
}  // namespace qy::win32
