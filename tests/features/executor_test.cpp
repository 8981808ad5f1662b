/*
 * Tests the uninstall executor against fake ports. Each case builds a fresh Rig whose fake job
 * port records every program it starts and can be scripted to fail, to run for a set time, or to
 * report processes still active. The case then calls run_uninstall and checks the program and
 * command line chosen, the error code and message, the polling and sleeping after the main process
 * exits, and the serialized result. Store apps go through the fake process runner with a
 * PowerShell script instead of the job port. The last test drives the same path through
 * dispatch_command and a promise-backed responder.
 */
#include "features/uninstaller/executor.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_jobs.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

using namespace std::chrono_literals;

// Registry subkey shared by the desktop entries' key paths and by the keys the tests seed into the
// fake registry.
const std::string k_uninstall_root = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string k_system = "C:\\Windows\\System32";
const std::string k_powershell = k_system + "\\WindowsPowerShell\\v1.0\\powershell.exe";

// Members are built in declaration order, so f, and with it f.clock, exists before jobs is built
// on that clock. Scripted run times and waits therefore advance the same clock that slept() reads.
struct Rig {
    fakes::FakePorts f;
    fakes::FakeProcessJobs jobs{f.clock};
    Ports ports = f.ports;

    Rig() {
        // ports is a copy of f.ports, so only this copy is pointed at the job fake; f.ports keeps
        // its own jobs pointer.
        ports.jobs = &jobs;
        // Seeds msiexec and cmd in the system folder so commands rewritten to those programs
        // resolve to an existing file.
        f.fs.add_file(k_system + "\\msiexec.exe", "");
        f.fs.add_file(k_system + "\\cmd.exe", "");
    }
    // Clock reading taken when the rig is built; it runs after f, so the fake clock already
    // exists.
    std::int64_t start_ns = f.clock.now_ns;
    // Adds up every sleep the fake clock recorded; tests use it to check how long the executor
    // polled.
    std::chrono::milliseconds slept() const {
        std::chrono::milliseconds total{0};
        for (auto d : f.clock.sleeps) total += d;
        return total;
    }
};

// Builds a machine-wide 64-bit entry named Foo; only the two command strings vary between callers.
InstalledApp desktop(std::optional<std::string> uninstall, std::optional<std::string> quiet = std::nullopt) {
    InstalledApp app;
    app.id = "Hklm64:Foo";
    app.name = "Foo";
    app.registryKeyPath = "HKEY_LOCAL_MACHINE\\" + k_uninstall_root + "\\Foo";
    app.uninstallString = std::move(uninstall);
    app.quietUninstallString = std::move(quiet);
    return app;
}

// The key path falls back to "Pkg" when no package is given, while packageFullName stays empty so
// the missing-package path can be reached.
InstalledApp store_app(std::optional<std::string> package) {
    InstalledApp app;
    app.id = "Appx:Pkg";
    app.kind = AppKind::Store;
    app.registryRoot = RegistryRoot::Appx;
    app.registryKeyPath = package.value_or("Pkg");
    app.packageFullName = std::move(package);
    return app;
}

// Flattens an error to "code message" so one string comparison covers both the kind and the text.
std::string dump(const CommandError& e) { return std::string(command_error_code(e.kind)) + " " + e.message; }

// program is what the job port is asked to start and command_line is the full line it receives.
// For example, "  MsiExec.exe /I{11-22}  " with quiet is trimmed, resolved into the system folder
// with its own casing kept, /I{11-22} becomes /X{11-22}, and /qb-! is appended because no quiet
// switch was present. Where /qn or /QUIET is already there, nothing is appended.
TEST(UninstallExecutor, ChoosesRewritesAndStartsTheCommand) {
    struct Case {
        std::optional<std::string> uninstall, quiet_uninstall;
        bool quiet;
        std::string program, command_line;
    } cases[] = {
        // Presence decides which command runs.
        {"\"C:\\Program Files\\Foo\\uninst.exe\" /S", std::nullopt, true, "C:\\Program Files\\Foo\\uninst.exe",
         "\"C:\\Program Files\\Foo\\uninst.exe\" /S"},
        {std::nullopt, "C:\\Foo\\un.exe /quiet", false, "C:\\Foo\\un.exe", "\"C:\\Foo\\un.exe\" /quiet"},
        {"C:\\Foo\\un.exe", "C:\\Foo\\un.exe /silent", true, "C:\\Foo\\un.exe", "\"C:\\Foo\\un.exe\" /silent"},
        {"C:\\Foo\\un.exe", "C:\\Foo\\un.exe /silent", false, "C:\\Foo\\un.exe", "\"C:\\Foo\\un.exe\""},
        // Windows Installer: /I becomes /X; quiet adds a basic UI without cancel unless already quiet.
        {"  MsiExec.exe /I{11-22}  ", std::nullopt, true, k_system + "\\MsiExec.exe",
         "\"" + k_system + "\\MsiExec.exe\" /X{11-22} /qb-!"},
        {"MsiExec.exe /i{11-22}", std::nullopt, false, k_system + "\\MsiExec.exe", "\"" + k_system + "\\MsiExec.exe\" /X{11-22}"},
        {"msiexec /i {11-22} /QUIET", std::nullopt, true, k_system + "\\msiexec.exe",
         "\"" + k_system + "\\msiexec.exe\" /X {11-22} /QUIET"},
        {"MsiExec.exe /I {AA} /I{BB} /qn", std::nullopt, true, k_system + "\\MsiExec.exe",
         "\"" + k_system + "\\MsiExec.exe\" /I {AA} /X{BB} /qn"},
        {"C:\\Setup\\setup.exe /I{11-22}", std::nullopt, true, "C:\\Setup\\setup.exe", "\"C:\\Setup\\setup.exe\" /I{11-22}"},
        // Batch files run through the command interpreter from the system folder.
        {"\"C:\\Apps\\My App\\un install.bat\" \"quoted arg\" plain", std::nullopt, false, k_system + "\\cmd.exe",
         "cmd.exe /e:ON /v:OFF /d /c \"\"C:\\Apps\\My App\\un install.bat\" \"quoted arg\" plain\""},
        {"C:\\Tools\\remove.CMD", std::nullopt, false, k_system + "\\cmd.exe",
         "cmd.exe /e:ON /v:OFF /d /c \"\"C:\\Tools\\remove.CMD\"\""},
        // A bare name is found on the search path's full paths only (the relative "." is skipped).
        {"tool /u", std::nullopt, false, "C:\\Tools\\tool.exe", "\"C:\\Tools\\tool.exe\" /u"},
    };
    // A fresh rig per case keeps starts() down to that case's single launch.
    for (const auto& c : cases) {
        Rig rig;
        // PATH lists the relative "." and a quoted full folder, and both contain tool.exe.
        // Expecting C:\Tools\tool.exe shows the relative entry is passed over and the quotes are
        // stripped.
        rig.f.env.vars["PATH"] = ".;\"C:\\Tools\"";
        rig.f.fs.add_file(".\\tool.exe", "");
        rig.f.fs.add_file("C:\\Tools\\tool.exe", "");
        auto result = run_uninstall(rig.ports, desktop(c.uninstall, c.quiet_uninstall), c.quiet);
        ASSERT_TRUE(result) << dump(result.error());
        const auto starts = rig.jobs.starts();
        ASSERT_EQ(starts.size(), 1u);
        // Labels the failure with the uninstall string, or the quiet one when the first is absent;
        // every case sets at least one.
        EXPECT_EQ(starts[0].program, c.program) << c.uninstall.value_or(*c.quiet_uninstall);
        EXPECT_EQ(starts[0].command_line, c.command_line);
        // Each launch in these cases asks for a visible window.
        EXPECT_FALSE(starts[0].hidden);
    }
}

// started records whether the job port was reached. Missing or blank commands and an unresolvable
// bare name fail before any start, while start and wait errors come after it. OS error 740 maps to
// E4001; other OS errors become E5000 with "(os error N)" appended to the system message.
TEST(UninstallExecutor, Failures) {
    struct Case {
        std::string label;
        InstalledApp app;
        fakes::FakeProcessJobs::Script script;
        std::string error;
        bool started;
    } cases[] = {
        {"no command", desktop(std::nullopt), {}, "E1001 该程序无标准卸载命令，请使用强制删除", false},
        {"blank command", desktop("  \t "), {}, "E1001 无法解析卸载命令，请使用强制删除", false},
        {"elevation", desktop("C:\\Foo\\un.exe"), {.start_error = OsError{740, "The requested operation requires elevation."}},
         "E4001 该卸载程序需要管理员权限，请点击顶部「提权」后重试", true},
        {"start", desktop("C:\\Foo\\un.exe"), {.start_error = OsError{2, "The system cannot find the file specified."}},
         "E5000 启动卸载程序失败（The system cannot find the file specified. (os error 2)），可尝试「强制删除」", true},
        // Never looked for in the working folder or beside this program.
        {"bare name nowhere", desktop("gone.exe /x"), {},
         "E5000 启动卸载程序失败（The system cannot find the file specified. (os error 2)），可尝试「强制删除」", false},
        {"wait", desktop("C:\\Foo\\un.exe"), {.wait_error = OsError{6, "The handle is invalid."}},
         "E5000 等待卸载进程异常：The handle is invalid. (os error 6)", true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.jobs.script = c.script;
        // Every failure case runs with quiet set.
        auto result = run_uninstall(rig.ports, c.app, true);
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(dump(result.error()), c.error) << c.label;
        EXPECT_EQ(rig.jobs.starts().size(), c.started ? 1u : 0u) << c.label;
    }
}

// The main process runs for 5s; then each value in active answers one query about processes still
// in the job. For "a copy lives on", the answers 2, 1, 1, 0 take four queries with a 250ms sleep
// after each non-zero answer, plus a final 300ms, for 1050ms. The limit case always answers 1:
// 2400 sleeps of 250ms make 600s, and one more query (2401) before giving up. An unanswerable job
// stops after one query, and a process outside a job is never queried.
TEST(UninstallExecutor, WaitsForWhatTheUninstallerStarted) {
    struct Case {
        std::string label;
        bool in_job;
        std::vector<std::optional<std::uint32_t>> active;
        int queries;
        std::chrono::milliseconds slept;
    } cases[] = {
        {"nothing left", true, {0}, 1, 300ms},
        {"a copy lives on for a while", true, {2, 1, 1, 0}, 4, 3 * 250ms + 300ms},
        {"the job cannot be asked", true, {std::nullopt}, 1, 300ms},
        {"not in a job", false, {1}, 0, 300ms},
        // A copy that never ends is left running after the limit.
        {"limit", true, {1}, 2401, 600s + 300ms},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.jobs.script = {.in_job = c.in_job, .exit_code = 0, .runs_for = 5s, .active = c.active};
        auto result = run_uninstall(rig.ports, desktop("C:\\Foo\\un.exe"), false);
        ASSERT_TRUE(result) << c.label;
        EXPECT_EQ(rig.jobs.queries(), c.queries) << c.label;
        EXPECT_EQ(rig.slept(), c.slept) << c.label;
        // durationMs counts the main process's run time plus every sleep, e.g. 5000 + 1050 = 6050
        // for the four-query case.
        EXPECT_EQ(result->durationMs, static_cast<std::uint64_t>((5s + c.slept) / 1ms)) << c.label;
    }
}

// stillRegistered is read after exit by looking up the entry's key under its own root and view. A
// 64-bit seed does not satisfy a 32-bit entry. The exit code 0xC0000005 is serialized as the same
// 32 bits read as a signed integer, -1073741819. The 300ms duration matches the final sleep seen
// in the waiting test.
TEST(UninstallExecutor, ResultTellsTheCodeAndWhetherTheEntryRemains) {
    struct Case {
        std::string label;
        RegistryRoot root;
        std::string key_path;
        RegRoot seeded_root;
        RegView seeded_view;
        std::uint32_t exit_code;
        std::string json;
    } cases[] = {
        {"entry gone, product unknown", RegistryRoot::Hklm64, "HKEY_LOCAL_MACHINE\\" + k_uninstall_root + "\\Foo",
         RegRoot::LocalMachine, RegView::View64, 1605,
         R"({"appId":"X","exitCode":1605,"stillRegistered":false,"durationMs":300})"},
        {"cancelled, entry still there", RegistryRoot::Hklm64, "HKEY_LOCAL_MACHINE\\" + k_uninstall_root + "\\Foo",
         RegRoot::LocalMachine, RegView::View64, 1602,
         R"({"appId":"X","exitCode":1602,"stillRegistered":true,"durationMs":300})"},
        {"32-bit view", RegistryRoot::Hklm32, "Foo", RegRoot::LocalMachine, RegView::View32, 0xC0000005,
         R"({"appId":"X","exitCode":-1073741819,"stillRegistered":true,"durationMs":300})"},
        {"other view only", RegistryRoot::Hklm32, "Foo", RegRoot::LocalMachine, RegView::View64, 0,
         R"({"appId":"X","exitCode":0,"stillRegistered":false,"durationMs":300})"},
        {"current user", RegistryRoot::Hkcu, "HKEY_CURRENT_USER\\" + k_uninstall_root + "\\Foo", RegRoot::CurrentUser,
         RegView::Default, 0, R"({"appId":"X","exitCode":0,"stillRegistered":true,"durationMs":300})"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.jobs.script.exit_code = c.exit_code;
        // Labels containing "gone" seed a sibling key, Other, so the looked-up Foo key is absent.
        const bool remains = c.label.find("gone") == std::string::npos;
        rig.f.registry.add_key(c.seeded_root, k_uninstall_root + (remains ? "\\Foo" : "\\Other"), c.seeded_view);
        InstalledApp app = desktop("C:\\Foo\\un.exe");
        app.id = "X";
        app.registryRoot = c.root;
        app.registryKeyPath = c.key_path;
        auto result = run_uninstall(rig.ports, app, false);
        ASSERT_TRUE(result) << c.label;
        EXPECT_EQ(json::dump_compact(serialize_uninstall_result(*result)).value(), c.json) << c.label;
    }
}

// The package name is wrapped in single quotes and each single-quote character is doubled. This
// covers the ASCII one and the four typographic ones PowerShell also accepts as quotes, so the
// injection case stays one literal.
TEST(UninstallExecutor, StoreScriptDoublesEveryKindOfSingleQuote) {
    struct Case {
        std::string name, script;
    } cases[] = {
        {"Maker.App_1.0_x64__abc", "Remove-AppxPackage -Package 'Maker.App_1.0_x64__abc' -ErrorAction Stop"},
        {"O'Neil", "Remove-AppxPackage -Package 'O''Neil' -ErrorAction Stop"},
        {"a\u2018b\u2019c\u201Ad\u201Be", "Remove-AppxPackage -Package 'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be' -ErrorAction Stop"},
        {"x'; Remove-Item C:\\ -Recurse; '", "Remove-AppxPackage -Package 'x''; Remove-Item C:\\ -Recurse; ''' -ErrorAction Stop"},
        {"", "Remove-AppxPackage -Package '' -ErrorAction Stop"},
    };
    for (const auto& c : cases) EXPECT_EQ(store_removal_script(c.name), c.script) << c.name;
}

// On success stdout is ignored and durationMs is 0. On a non-zero exit the trimmed stderr becomes
// the message, with the invalid byte replaced by U+FFFD; blank stderr yields the administrator
// hint. A missing package fails before any process runs, which is why such cases skip the call
// checks.
TEST(UninstallExecutor, StorePackageThroughPowerShell) {
    struct Case {
        std::string label;
        std::optional<std::string> package;
        Result<ProcessOutput, OsError> outcome;
        std::string answer;  // the JSON, or the error
    } cases[] = {
        {"removed", "Pkg'1", ProcessOutput{0, "ignored", ""},
         R"({"appId":"Appx:Pkg","exitCode":0,"stillRegistered":false,"durationMs":0})"},
        {"refused", "Pkg", ProcessOutput{1, "", "  Remove-AppxPackage : failed \xff\r\n"},
         "E5000 卸载商店应用失败：Remove-AppxPackage : failed \uFFFD"},
        {"refused silently", "Pkg", ProcessOutput{5, "", " \r\n"}, "E5000 卸载商店应用失败：请尝试以管理员身份运行"},
        {"not started", "Pkg", err(OsError{2, "The system cannot find the file specified."}),
         "E5000 调用 PowerShell 卸载失败：The system cannot find the file specified. (os error 2)"},
        {"no package", std::nullopt, ProcessOutput{}, "E1001 缺少商店应用包名"},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Every run, whatever its arguments, returns the case's scripted outcome.
        rig.f.processes.on_run = [&](const fakes::FakeProcesses::Call&) { return c.outcome; };
        auto result = run_uninstall(rig.ports, store_app(c.package), true);
        const std::string answer =
            result ? json::dump_compact(serialize_uninstall_result(*result)).value() : dump(result.error());
        EXPECT_EQ(answer, c.answer) << c.label;
        EXPECT_TRUE(rig.jobs.starts().empty());
        if (!c.package) continue;
        const auto calls = rig.f.processes.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].program, k_powershell);
        // The PowerShell call is made without a timeout.
        EXPECT_FALSE(calls[0].timeout);
    }
    Rig rig;
    // Without quiet the command line is the same; the package name with its space stays inside one
    // quoted literal.
    ASSERT_TRUE(run_uninstall(rig.ports, store_app("O'Neil Pkg"), false));
    EXPECT_EQ(rig.f.processes.calls().at(0).command_line,
              k_powershell + " -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "
                             "\"Remove-AppxPackage -Package 'O''Neil Pkg' -ErrorAction Stop\"");
}

// A key path given with its hive prefix or as a bare subkey under the uninstall root is found
// under the entry's root and view. Store entries and the Appx root report false even when a
// matching key exists.
TEST(UninstallExecutor, KeyExistsLooksInTheEntrysRootAndView) {
    Rig rig;
    rig.f.registry.add_key(RegRoot::CurrentUser, k_uninstall_root + "\\Mine");
    rig.f.registry.add_key(RegRoot::LocalMachine, k_uninstall_root + "\\Wow", RegView::View32);
    struct Case {
        RegistryRoot root;
        AppKind kind;
        std::string key_path;
        bool exists;
    } cases[] = {
        {RegistryRoot::Hkcu, AppKind::Desktop, "HKEY_CURRENT_USER\\" + k_uninstall_root + "\\Mine", true},
        {RegistryRoot::Hkcu, AppKind::Desktop, "Mine", true},
        {RegistryRoot::Hklm64, AppKind::Desktop, "Mine", false},
        {RegistryRoot::Hklm32, AppKind::Desktop, "Wow", true},
        {RegistryRoot::Hklm64, AppKind::Desktop, "Wow", false},
        {RegistryRoot::Hkcu, AppKind::Store, "Mine", false},
        {RegistryRoot::Appx, AppKind::Desktop, "Mine", false},
    };
    for (const auto& c : cases) {
        InstalledApp app = desktop("x");
        app.registryRoot = c.root;
        app.kind = c.kind;
        app.registryKeyPath = c.key_path;
        EXPECT_EQ(uninstall_key_exists(rig.ports, app), c.exists) << c.key_path << " " << registry_root_text(c.root);
    }
}

// Both local references to the responder are dropped, leaving it owned only by whatever
// dispatch_command kept. The future then blocks until the callback sets the promise.
std::pair<bool, std::string> invoke(App& app, json::Value args) {
    std::promise<std::pair<bool, json::Value>> done;
    auto responder = std::make_shared<Responder>(
        [&](bool resolved, json::Value payload) { done.set_value({resolved, std::move(payload)}); });
    Invoke inv{"qy_uninstall_app", std::move(args), responder};
    responder.reset();
    EXPECT_TRUE(dispatch_command(app, inv));
    inv.responder.reset();
    auto [resolved, payload] = done.get_future().get();
    return {resolved, json::dump_compact(payload).value()};
}

// A failing exit code, 3, still resolves the command; only executor errors and bad arguments
// reject it. A missing quiet argument is rejected with a message naming the key and the command.
TEST(UninstallExecutor, CommandAnswersTheResultOrTheError) {
    Rig rig;
    rig.jobs.script.exit_code = 3;
    Runtime runtime{1, 1};
    App app{rig.ports, &runtime};
    const json::Value target = serialize_installed_app(desktop("C:\\Foo\\un.exe"));

    EXPECT_EQ(invoke(app, {{"app", target}, {"quiet", false}}),
              std::make_pair(true, std::string(R"({"appId":"Hklm64:Foo","exitCode":3,"stillRegistered":false,"durationMs":300})")));
    EXPECT_EQ(invoke(app, {{"app", serialize_installed_app(desktop(std::nullopt))}, {"quiet", true}}),
              std::make_pair(false, std::string(R"({"code":"E1001","message":"该程序无标准卸载命令，请使用强制删除"})")));
    const auto missing = invoke(app, {{"app", target}});
    EXPECT_FALSE(missing.first);
    EXPECT_NE(missing.second.find("invalid args `quiet` for command `qy_uninstall_app`"), std::string::npos) << missing.second;
}

}  // namespace
}  // namespace qy
