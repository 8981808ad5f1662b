/*
 * The test program also plays the child processes that Win32Processes runs. During static
 * initialisation g_child_played looks for --qy-child, runs play_child for the given mode and exits
 * with its return value as the exit code. The fixture's run_child puts --qy-child before the
 * arguments, builds the command line with join_windows_command_line and calls Win32Processes::run
 * with a 30 s timeout unless one is given. The tests then check captured output and error streams,
 * exit codes, argument passing, the working folder, pipes held by a grandchild, error codes and
 * elevation.
 */
#include "platform/win32/win32_processes.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/command_line.hpp"
#include "platform/win32/wide.hpp"

namespace qy::win32 {
namespace {

// Started as "<this program> --qy-child <mode> ...", the test program plays the child
// process instead of running tests; this runs before main.
void write(DWORD which, std::string_view bytes) {
    // Writes the whole view in one call; a failure is ignored.
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring self_path() {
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

// args[2] selects the mode. The value returned becomes the process exit code, and an unknown mode
// gives 99.
UINT play_child(const std::vector<std::wstring>& args) {
    const std::wstring& mode = args[2];
    if (mode == L"streams") {
        char byte;
        // got starts at 1 so that a failed read is not taken for end of input. A successful read
        // of 0 bytes means standard input is at its end.
        DWORD got = 1;
        const BOOL read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
        write(STD_OUTPUT_HANDLE, read && got == 0 ? "stdin at end\n" : "stdin not at end\n");
        write(STD_ERROR_HANDLE, "err line\n");
        write(STD_OUTPUT_HANDLE, "out line\nlast, no line end");
        return 7;
    }
    if (mode == L"big") {
        // Standard error first: a parent that read standard output to its end before
        // touching standard error would never see this child finish.
        write(STD_ERROR_HANDLE, std::string(1 << 20, 'e'));
        write(STD_OUTPUT_HANDLE, std::string(1 << 20, 'o'));
        return 0;
    }
    if (mode == L"args") {
        std::string listed;
        // Brackets make empty arguments and the argument boundaries visible.
        for (std::size_t i = 3; i < args.size(); ++i) listed.append("[").append(from_wide(args[i])).append("]\n");
        write(STD_OUTPUT_HANDLE, listed);
        return 0;
    }
    if (mode == L"cwd") {
        wchar_t buffer[MAX_PATH];
        // n counts characters without the terminator.
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
        write(STD_OUTPUT_HANDLE, from_wide(std::wstring_view(buffer, n)));
        return 0;
    }
    if (mode == L"grandchild") {
        // A child of ours that keeps our output pipes open long after we are gone.
        std::wstring line = L"\"" + self_path() + L"\" --qy-child sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self_path().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi))
            return 100;
        write(STD_OUTPUT_HANDLE, "pid=" + std::to_string(pi.dwProcessId) + "\n");
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return 3;
    }
    if (mode == L"sleep") {
        Sleep(60'000);
        return 0;
    }
    return 99;
}

const bool g_child_played = [] {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return false;
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);
    if (args.size() < 3 || args[1] != L"--qy-child") return false;
    // ExitProcess ends the program here, before main and any test.
    ExitProcess(play_child(args));
    return true;
}();

class Win32ProcessesTest : public ::testing::Test {
protected:
    // options is taken by value, so filling in the default timeout leaves the caller's copy
    // untouched.
    Result<ProcessOutput, OsError> run_child(const std::vector<std::string>& args, RunOptions options = {}) {
        std::vector<std::string> all = {"--qy-child"};
        all.insert(all.end(), args.begin(), args.end());
        // A hang shows as a failed run rather than a stuck suite.
        if (!options.timeout) options.timeout = std::chrono::seconds(30);
        // self serves both as the program to start and as the first token of the command line.
        return processes.run(self, join_windows_command_line(self, all), options);
    }

    std::string self = from_wide(self_path());
    Win32Processes processes;
};

TEST_F(Win32ProcessesTest, CapturesBothStreamsAndTheExitCode) {
    auto run = run_child({"streams"});
    ASSERT_TRUE(run) << os_error_text(run.error());
    EXPECT_EQ(run->exit_code, 7u);
    // The first line shows the run gave the child a standard input already at its end. The last
    // output line keeps its missing line end.
    EXPECT_EQ(run->out, "stdin at end\nout line\nlast, no line end");
    EXPECT_EQ(run->err, "err line\n");
}

TEST_F(Win32ProcessesTest, DrainsBothPipesTogether) {
    auto run = run_child({"big"});
    ASSERT_TRUE(run) << os_error_text(run.error());
    EXPECT_EQ(run->exit_code, 0u);
    // 1 MiB on each stream must arrive complete.
    EXPECT_EQ(run->out, std::string(1 << 20, 'o'));
    EXPECT_EQ(run->err, std::string(1 << 20, 'e'));
}

TEST_F(Win32ProcessesTest, ArgumentsArriveAsGiven) {
    // "\\\\\"" is two backslashes then a quote, a sequence whose quoting depends on the
    // backslashes before it.
    const std::vector<std::string> args = {"plain", "", "two words", "quote\"inside", "back\\slash\\",
                                           "C:\\Program Files\\", "\\\\\"", "中文 路径", "tab\there"};
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), args.begin(), args.end());
    auto run = run_child(all);
    ASSERT_TRUE(run) << os_error_text(run.error());
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(run->out, expected);
}

TEST_F(Win32ProcessesTest, RunsInTheGivenFolder) {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    RunOptions options;
    // n counts characters without the terminator, so the folder text has no trailing NUL.
    options.working_dir = from_wide(std::wstring_view(windows, n));
    auto run = run_child({"cwd"}, options);
    ASSERT_TRUE(run) << os_error_text(run.error());
    // The child's current folder must equal working_dir exactly.
    EXPECT_EQ(run->out, *options.working_dir);
}

TEST_F(Win32ProcessesTest, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
    auto run = run_child({"grandchild"});
    ASSERT_TRUE(run) << os_error_text(run.error());
    EXPECT_EQ(run->exit_code, 3u);
    ASSERT_TRUE(run->out.starts_with("pid=")) << run->out;
    // The pid is parsed from the text after "pid=".
    const DWORD pid = static_cast<DWORD>(std::stoul(run->out.substr(4)));
    HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(grandchild, nullptr);
    // Still running, and so still holding the pipes: the run ended without their end.
    EXPECT_EQ(WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Cleanup: the grandchild would otherwise sleep on for 60 s.
    TerminateProcess(grandchild, 0);
    WaitForSingleObject(grandchild, 10'000);
    CloseHandle(grandchild);
}

TEST_F(Win32ProcessesTest, FailuresAreOsErrors) {
    RunOptions quick;
    quick.timeout = std::chrono::milliseconds(300);
    // The sleep mode lasts 60 s, so the 300 ms timeout must end the run with code 1460,
    // ERROR_TIMEOUT.
    auto timed_out = run_child({"sleep"}, quick);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().code, 1460u);

    struct Case {
        std::string program;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {self + ".missing.exe", ERROR_FILE_NOT_FOUND},
        // Never looked up on the search path or in the working folder.
        {"cmd.exe", ERROR_BAD_PATHNAME},
        {"qy_win32_tests.exe", ERROR_BAD_PATHNAME},
    };
    // Each run uses the default options, with no timeout set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto run = processes.run(c.program, join_windows_command_line(c.program, {}), {});
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().code, c.code);
    }
}

TEST_F(Win32ProcessesTest, WineRunsEverythingElevated) {
    // The test requires is_elevated to succeed and to report true.
    auto elevated = processes.is_elevated();
    ASSERT_TRUE(elevated) << os_error_text(elevated.error());
    EXPECT_TRUE(*elevated);
}

}  // namespace
}  // namespace qy::win32
