/*
 * Runs Win32Deleter and the uninstaller's cleaning, process-ending and lock-finding code against
 * real files, registry values and processes, and skips every fixture test unless it runs under
 * Wine. The test program also serves as its own helper process: started with --qy-deleter-child, a
 * static initializer plays a file holder or a small process tree and exits before any test runs.
 * Each test works in the sandbox folder beside a canary file that must survive it, and the restart
 * test removes the pending-rename entries it causes from the registry again.
 */
#include "platform/win32/win32_deleter.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/uninstaller/clean.hpp"
#include "features/uninstaller/locking.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_process_control.hpp"
#include "platform/win32/win32_processes.hpp"
#include "platform/win32/win32_registry.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

std::wstring self_exe() {
    // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles until
    // the result is shorter than it.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HANDLE start_self(const std::wstring& args, DWORD* pid = nullptr) {
    // The program path is quoted so the child's argv[1] is the first real argument even if the
    // path holds blanks.
    std::wstring line = L"\"" + self_exe() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable copy in line rather than a
    // literal.
    if (!CreateProcessW(self_exe().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return nullptr;
    // Only the process handle is kept. The caller owns it and must close it, and gets nullptr if
    // the start failed.
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

// Started as "<this program> --qy-deleter-child <mode> [path]", the test program plays a
// process that holds a file open or sits at the top of a small process tree.
const bool g_child_played = [] {
    // Runs during static initialization, before gtest sees the command line, so a child never
    // reaches the tests; an ordinary run falls through with false.
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return false;
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);
    if (args.size() < 3 || args[1] != L"--qy-deleter-child") return false;
    if (args[2] == L"hold" && args.size() > 3) {
        // Read and write sharing only: deleting it is a sharing violation.
        HANDLE h = CreateFileW(args[3].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        // Exit code 2 tells the parent the file could not be opened. Otherwise the child holds the
        // file for a minute, so tests must end it themselves.
        if (h == INVALID_HANDLE_VALUE) ExitProcess(2);
        Sleep(60'000);
        ExitProcess(0);
    }
    if (args[2] == L"tree") {
        // The sleeping grandchild makes a tree of three: test program, root, grandchild.
        HANDLE child = start_self(L"--qy-deleter-child sleep");
        if (child == nullptr) ExitProcess(3);
        Sleep(60'000);
        ExitProcess(0);
    }
    if (args[2] == L"sleep") {
        Sleep(60'000);
        ExitProcess(0);
    }
    // An unknown mode ends with 99 rather than running the suite in the child.
    ExitProcess(99);
}();

void make_file(const std::wstring& path, std::string_view bytes = "x") {
    // With share mode 0 and CREATE_ALWAYS, an existing file is truncated and replaced; the ASSERT
    // leaves the function early on failure.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class Win32DeleterTest : public test_support::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (!running_under_wine()) GTEST_SKIP() << "these tests measure Wine's behaviour";
        // Something outside every target that no deletion may touch.
        make_file(wpath("canary.txt"), "alive");
    }
    void TearDown() override {
        // The same Wine check as in SetUp: a skipped test never made the canary, so there is
        // nothing to look for.
        if (!wdir.empty() && running_under_wine()) {
            EXPECT_TRUE(exists(wpath("canary.txt")));
        }
        SandboxTest::TearDown();
    }

    Ports ports() {
        // The five core ports are passed by position; the deleter and process control are set by
        // name afterwards.
        Ports p{&fs, &env, &clock, &registry, &processes};
        p.deleter = &deleter;
        p.process_control = &control;
        return p;
    }

    // Each Ports returned points at these members, so it must not outlive the fixture.
    Win32FileSystem fs;
    Win32Environment env;
    Win32Registry registry;
    Win32Processes processes;
    Win32ProcessControl control;
    Win32Deleter deleter;
    Win32Clock clock;
};

TEST_F(Win32DeleterTest, DeletesATreeDeeperThanMaxPathAndNothingBesideIt) {
    std::wstring deep = wpath("deep");
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    make_file(wpath("deep-sibling.txt"));
    // Six levels of 60 characters each add 6 × 61 = 366 characters, past MAX_PATH's 260 whatever
    // the sandbox path is.
    for (int level = 0; level < 6; ++level) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
        make_file(deep + L"\\file.txt");
    }
    ASSERT_GT(deep.size(), 360u);
    // Read-only files are deleted too.
    SetFileAttributesW((deep + L"\\file.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    auto deleted = deleter.delete_permanently(path("deep"));
    ASSERT_TRUE(deleted) << os_error_text(deleted.error());
    EXPECT_FALSE(exists(wpath("deep")));
    EXPECT_TRUE(exists(wpath("deep-sibling.txt")));
}

// Under Wine IFileOperation is a stub; the fallback moves the folder into the prefix's
// XDG trash, which the harness puts under the build folder.
TEST_F(Win32DeleterTest, RecyclesThroughTheShellFallbackIntoTheSandboxedTrash) {
    // GetEnvironmentVariableW returns 0 for a missing variable and the needed size when the buffer
    // is too small, so both cases skip the test.
    wchar_t xdg[4096];
    const DWORD n = GetEnvironmentVariableW(L"XDG_DATA_HOME", xdg, 4096);
    if (n == 0 || n >= 4096) GTEST_SKIP() << "XDG_DATA_HOME is not set: the trash would be the real user's";
    // The build folder, as a Unix path: the harness names the build's bin folder.
    wchar_t bin[4096];
    const DWORD bin_n = GetEnvironmentVariableW(L"QY_WINE_BIN", bin, 4096);
    if (bin_n == 0 || bin_n >= 4096) GTEST_SKIP() << "QY_WINE_BIN is not set: not started by the build's test harness";
    std::string build = from_wide(std::wstring_view(bin, bin_n));
    while (build.ends_with("/")) build.pop_back();
    // Trailing slashes go first, then everything after the last one: "/w/build/bin/" becomes
    // "/w/build/".
    build = build.substr(0, build.rfind('/') + 1);  // the build folder, with its slash
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    // wine_get_dos_file_name is looked up at run time in kernel32. It turns a Unix path into a DOS
    // one in a heap buffer that the caller frees with HeapFree.
    auto dos_name = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    ASSERT_TRUE(dos_name);
    const std::string data_home = from_wide(std::wstring_view(xdg, n));
    // Skipping when the trash lies outside the build folder keeps the test from filling the real
    // user's trash.
    if (!data_home.starts_with(build))
        GTEST_SKIP() << "XDG_DATA_HOME (" << data_home << ") is not under the build folder " << build;

    // The process id keeps the name apart from entries that other runs left in the shared trash.
    const std::string name = "qy-recycled-" + std::to_string(GetCurrentProcessId());
    const std::wstring target = wpath(name);
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    make_file(target + L"\\inside.txt", "recycled");

    auto recycled = deleter.move_to_recycle_bin(path(name));
    ASSERT_TRUE(recycled) << os_error_text(recycled.error());
    EXPECT_FALSE(exists(target));

    // The trash keeps the moved folder under Trash/files by its name and a .trashinfo record under
    // Trash/info, as the freedesktop trash layout has it.
    const std::string trashed = data_home + "/Trash/files/" + name + "/inside.txt";
    WCHAR* dos = dos_name(trashed.c_str());
    ASSERT_NE(dos, nullptr);
    const std::wstring in_trash = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    EXPECT_TRUE(exists(in_trash)) << trashed;
    // Leave the trash as it was.
    std::wstring trash_folder = in_trash.substr(0, in_trash.rfind(L'\\'));
    // The file goes before its folder because RemoveDirectoryW needs an empty folder; the info
    // record follows.
    DeleteFileW(in_trash.c_str());
    RemoveDirectoryW(trash_folder.c_str());
    const std::string info = data_home + "/Trash/info/" + name + ".trashinfo";
    if (WCHAR* dos_info = dos_name(info.c_str())) {
        DeleteFileW(dos_info);
        HeapFree(GetProcessHeap(), 0, dos_info);
    }
}

// The pending operations as the session manager keeps them.
std::vector<std::wstring> pending_operations() {
    HKEY key;
    // Returns an empty list if the key cannot be opened; an absent value also gives an empty list.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    std::vector<std::wstring> out;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // The first query gives the size in bytes; one extra wchar_t leaves room if the stored
        // data lacks its final terminator.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        data.resize(size / sizeof(wchar_t));
        // Pairs of source and target; the list ends with an empty string.
        std::size_t at = 0;
        // Each NUL ends one string, so "a\0b\0\0" gives "a", "b" and the closing empty string; any
        // text after the last NUL is dropped.
        while (at < data.size()) {
            const std::size_t end = data.find(L'\0', at);
            if (end == std::wstring::npos) break;
            out.push_back(data.substr(at, end - at));
            at = end + 1;
        }
    }
    RegCloseKey(key);
    return out;
}

// Writes the pending operations back without the pairs whose source lies below `prefix`.
void drop_pending_below(const std::wstring& prefix) {
    const auto all = pending_operations();
    std::wstring kept;
    // Entries are walked two at a time, and a trailing odd entry, such as the closing empty
    // string, is not copied.
    for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
        // rfind(prefix, 0) == 0 tests whether the source starts with prefix.
        if (all[i].rfind(prefix, 0) == 0) continue;
        kept += all[i] + L'\0' + all[i + 1] + L'\0';
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return;
    // An empty list would leave only the terminator, so the value is deleted instead.
    if (kept.empty()) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    } else {
        // The extra NUL closes the REG_MULTI_SZ list; the size passed is in bytes.
        kept += L'\0';
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                       static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

TEST_F(Win32DeleterTest, AFileHeldOpenElsewhereIsRegisteredForRestartWithItsFolder) {
    const std::wstring folder = wpath("Vendor");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    make_file(folder + L"\\loose.txt");
    make_file(folder + L"\\sub\\held.dat");
    // The path is quoted so that CommandLineToArgvW in the child keeps it as one argument.
    HANDLE holder = start_self(L"--qy-deleter-child hold \"" + folder + L"\\sub\\held.dat\"");
    ASSERT_NE(holder, nullptr);
    // Wait until the holder has the file: our own exclusive open then fails with 32.
    bool held = false;
    // Up to 100 tries 50 ms apart, about five seconds.
    for (int i = 0; i < 100 && !held; ++i) {
        HANDLE probe = CreateFileW((folder + L"\\sub\\held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) held = true;
        if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
        if (!held) Sleep(50);
    }
    ASSERT_TRUE(held);

    LeftoverItem item;
    item.kind = LeftoverKind::directory;
    item.path = path("Vendor");
    item.sizeBytes = 10;
    item.selected = true;
    auto result = clean_leftover_items(ports(), "Vendor", {item}, true, true);
    // The holder is ended before the result is checked, so a failed ASSERT does not leave it
    // running for a minute.
    TerminateProcess(holder, 0);
    WaitForSingleObject(holder, 5000);
    CloseHandle(holder);
    ASSERT_TRUE(result) << result.error().message;
    // The one held file leaves the whole folder to be scheduled at restart and counted once;
    // nothing counts as removed, though loose.txt went at once.
    EXPECT_EQ(result->scheduledRebootCount, 1u);
    EXPECT_EQ(result->removedCount, 0u);
    EXPECT_TRUE(result->failed.empty());
    EXPECT_FALSE(exists(folder + L"\\loose.txt"));  // what could go went at once

    // "\??\" paths, the held file before its folders, each with an empty target.
    const std::wstring nt = L"\\??\\" + folder.substr(4);
    // Only entries under this sandbox folder are examined, since other software may have pending
    // renames of its own.
    const auto pending = pending_operations();
    std::vector<std::wstring> ours;
    for (std::size_t i = 0; i + 1 < pending.size(); i += 2)
        if (pending[i].rfind(nt, 0) == 0) {
            EXPECT_EQ(pending[i + 1], L"") << from_wide(pending[i]);
            ours.push_back(pending[i]);
        }
    // Removed before the last check, so the registry is restored even when that EXPECT fails.
    drop_pending_below(nt);
    // Deepest first, because a folder can only go once what it holds is gone.
    EXPECT_EQ(ours, (std::vector<std::wstring>{nt + L"\\sub\\held.dat", nt + L"\\sub", nt}));
}

TEST_F(Win32DeleterTest, EndsAProcessTreeWhereTaskkillCannot) {
    DWORD root_pid = 0;
    HANDLE root = start_self(L"--qy-deleter-child tree", &root_pid);
    ASSERT_NE(root, nullptr);
    // Find the grandchild through the parent ids.
    DWORD child_pid = 0;
    // Allows up to five seconds for the root to start its child; matching the test executable's
    // name keeps out unrelated children of the root.
    for (int i = 0; i < 100 && child_pid == 0; ++i) {
        auto listed = control.snapshot();
        ASSERT_TRUE(listed);
        for (const auto& p : *listed)
            if (p.parent_pid == root_pid && p.exe_name.find("qy_win32_tests") != std::string::npos) child_pid = p.pid;
        if (child_pid == 0) Sleep(50);
    }
    ASSERT_NE(child_pid, 0u);
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, child_pid);
    ASSERT_NE(child, nullptr);

    auto ended = terminate_process_tree(ports(), root_pid);
    EXPECT_TRUE(ended) << os_error_text(ended.error());
    EXPECT_EQ(WaitForSingleObject(child, 10'000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(root, 10'000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(root, &code);
    // Left alone, the root would sleep a minute and exit with 0; the test expects 1 from the
    // forced end.
    EXPECT_EQ(code, 1u);
    CloseHandle(child);
    CloseHandle(root);
}

// Wine's Restart Manager names no holder; the session is still opened and closed cleanly.
TEST_F(Win32DeleterTest, RestartManagerQueryCompletes) {
    make_file(wpath("a.dll"));
    // A file and a folder are passed together in one query.
    auto found = find_locking_processes_job(ports(), {path("a.dll"), dir});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace qy::win32
