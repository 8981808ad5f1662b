/*
 * The test program doubles as the program being launched. During static initialisation k_launched
 * looks for --qy-launched, writes the arguments it received to the named file and exits before any
 * test runs. The launcher test starts this program through Win32Launcher::start_detached and polls
 * for that file, so the arguments are checked after a real process boundary. A second test checks
 * that Win32ProcessList reports this process with its image path.
 */
#include "platform/win32/win32_launcher.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_process_list.hpp"
#include "win32/sandbox.hpp"

namespace qy::win32 {
namespace {

// GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so the
// buffer doubles (260, 520, ...) until n is smaller than the size.
std::wstring own_path() {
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

// Started as "<this program> --qy-launched <file> <args...>", the test program writes the
// arguments it received, one "[arg]" line each, to <file> (through a rename, so that the
// file appears complete) and exits before any test runs.
const bool k_launched = [] {
    int count = 0;
    // args[0] is the program, args[1] the flag and args[2] the output file. LocalFree releases the
    // block CommandLineToArgvW allocated.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return false;
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);
    if (args.size() < 3 || args[1] != L"--qy-launched") return false;
    std::string text;
    for (std::size_t i = 3; i < args.size(); ++i) text += "[" + from_wide(args[i]) + "]\n";
    const std::wstring partial = args[2] + L".part";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    // The reader can open the target name only after this rename, so it never sees partly written
    // content.
    MoveFileExW(partial.c_str(), args[2].c_str(), MOVEFILE_REPLACE_EXISTING);
    ExitProcess(0);
    return true;
}();

// Polls up to 300 times at 100 ms, about 30 s in all. It reads at most 64 KiB in a single
// ReadFile.
std::optional<std::string> wait_for_file(const std::wstring& path) {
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

class Win32LauncherTest : public test_support::SandboxTest {};

// A search text full of quotes, blanks and backslashes reaches the browser as one argument.
TEST_F(Win32LauncherTest, EveryArgumentArrivesWhole) {
    Win32Launcher launcher;
    const std::string out = path("args.txt");
    // The list includes embedded quotes, a trailing backslash, an argument with a blank, an empty
    // argument and CJK text. Each must come back as one bracketed line.
    const std::vector<std::string> args = {
        "--qy-launched", out, "--search", "a \"quoted\" text\\", "--new-window x", "", "C:\\dir\\", "中文 搜索"};
    auto started = launcher.start_detached(from_wide(own_path()), args);
    ASSERT_TRUE(started) << os_error_text(started.error());
    auto written = wait_for_file(wpath("args.txt"));
    ASSERT_TRUE(written) << "the started program wrote nothing";
    // The flag and the output path are consumed by the child, so only the arguments from --search
    // onward are echoed.
    EXPECT_EQ(*written, "[--search]\n[a \"quoted\" text\\]\n[--new-window x]\n[]\n[C:\\dir\\]\n[中文 搜索]\n");
}

TEST_F(Win32LauncherTest, MissingProgramFails) {
    Win32Launcher launcher;
    auto started = launcher.start_detached(path("missing.exe"), {"--search", "x"});
    ASSERT_FALSE(started);
    // 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(started.error().code, 2u);
}

TEST(Win32ProcessListTest, ListsThisProcessWithItsImagePath) {
    Win32ProcessList list;
    // The limit of 2048 caps how many processes are returned. The call with a limit of 1 below
    // must return at most one.
    auto running = list.list_processes(2048);
    ASSERT_TRUE(running) << os_error_text(running.error());
    // Paths are compared after ASCII lower-casing, since the same path can be reported with
    // different case.
    const std::string self = text::ascii_lower(from_wide(own_path()));
    bool found = false;
    for (const auto& p : *running) {
        EXPECT_NE(p.pid, 0u);
        if (p.pid == GetCurrentProcessId()) {
            found = true;
            EXPECT_EQ(text::ascii_lower(p.image_path), self);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_LE(list.list_processes(1)->size(), 1u);
}

}  // namespace
}  // namespace qy::win32
