/*
 * Tests the uninstaller's system actions. The restore-point tests cover how a description is
 * cleaned and wrapped in a PowerShell script, how failures are classified, and how the job runs.
 * The registry tests cover how a path is rewritten into the editor's LastKey value before the
 * editor starts. Others cover opening existing folders, relaunching elevated, and answering these
 * actions as dispatched commands. Each test builds a FakePorts bundle, sometimes pointing its
 * launcher at a FakeLauncher. It then checks the returned Result, the recorded process or shell
 * starts, and the fake registry or file system afterwards. Most cases are tables, with the input
 * streamed into each failure message.
 */
#include "features/uninstaller/system_actions.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/command_line.hpp"
#include "fakes/fake_framework.hpp"
#include "fakes/fake_launcher.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

using fakes::FakeLauncher;
using fakes::reg_sz;

// Concatenates s n times, so n of zero or less yields an empty string. Used for inputs past the
// 64-character cap: 70 copies of a three-byte UTF-8 character cut to 64 copies shows the cap
// counts characters, not bytes.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cases fix the cleaning order. Whitespace is trimmed first, then ASCII and typographic quotes
// and control characters are removed, then the text is cut to 64 characters. The default
// description is used only when nothing is left. For "''" followed by 64 x and a y, the quotes go
// first, so the cut keeps the 64 x and drops the y.
TEST(RestorePointDescription, Cleaned) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Before cleanup  ", "Before cleanup"},
        {" \"''\"\t", "Quellary Batch Uninstall"},
        {"' '", " "},  // blanks the removal brings to an end stay
        {"", "Quellary Batch Uninstall"},
        {"it's \"done\"", "its done"},
        {"' a b '", " a b "},  // trimmed before the quotes go
        {repeat("卸", 70), repeat("卸", 64)},
        {"''" + repeat("x", 64) + "y", repeat("x", 64)},  // the cut counts what is kept
        // Typographic quotes would end the string just as well in PowerShell.
        {"‘a’ ‚b‛ “c” „d", "a b c d"},
        {"a\nb\x01" "c\x7F", "abc"},
        {"$(calc) `n ; x", "$(calc) `n ; x"},  // harmless inside single quotes
    };
    // Streaming c.in names the failing input, since the table gives no case index.
    for (const auto& c : cases) EXPECT_EQ(clean_restore_point_description(c.in), c.out) << c.in;
}

// Whatever the page sends, the description stays one literal inside the script's single
// quotes: the only quotes of the script are the two around it and those around the type.
TEST(RestorePointDescription, NeverLeavesItsQuotes) {
    // Each input tries to close the literal with an ASCII or typographic quote and then append
    // another command.
    const std::string hostile[] = {
        "x'; Remove-Item C:\\ -Recurse; '",
        "x’; Remove-Item C:\\ -Recurse; ‘",
        "x‛;calc;‚",
        "\"; calc; \"",
        "x'+'y",
    };
    // The fixed parts around the description: console output is set to UTF-8 before
    // Checkpoint-Computer runs, and -ErrorAction Stop makes a failed checkpoint a terminating
    // error rather than a warning.
    const std::string head = "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Checkpoint-Computer -Description '";
    const std::string tail = "' -RestorePointType 'APPLICATION_UNINSTALL' -ErrorAction Stop";
    for (const auto& h : hostile) {
        const std::string cleaned = clean_restore_point_description(h);
        const std::string script = restore_point_script(cleaned);
        // ASSERT stops at the first mismatch, so the quote scan below never runs against an
        // unexpected script shape.
        ASSERT_EQ(script, head + cleaned + tail) << h;
        for (std::string_view q : {"'", "\"", "‘", "’", "‚", "‛", "“", "”", "„"})
            EXPECT_EQ(cleaned.find(q), std::string::npos) << h;
    }
}

// Failure text is matched without regard to letter case, and protection-off markers are checked
// first. So "Service is DISABLED and frequency 1440" gives Unavailable even though it also
// contains "frequency". Texts with the recent-point markers give Internal with the 24-hour
// message, even after invalid UTF-8 bytes. Anything else, including empty text, gives Internal
// with the generic message.
TEST(RestorePointFailure, ClassifiedByErrorText) {
    // The three expected messages: protection off, a point already created recently, and the
    // generic failure.
    const std::string off = "系统保护未开启，请先在「系统属性 → 系统保护」中为系统盘启用";
    const std::string recent = "24 小时内已创建过还原点，Windows 限制短时间重复创建";
    const std::string other = "创建系统还原点失败，请检查系统保护是否已开启或取消勾选后继续";
    struct Case {
        std::string err;
        CommandErrorKind kind;
        std::string message;
    } cases[] = {
        {"Service is DISABLED and frequency 1440", CommandErrorKind::Unavailable, off},
        {"error 0x80070422 (1058)", CommandErrorKind::Unavailable, off},
        {"System Restore is turned off", CommandErrorKind::Unavailable, off},
        {"系统还原已禁用", CommandErrorKind::Unavailable, off},
        {"A restore point has Already Been Created", CommandErrorKind::Internal, recent},
        {"code 2405", CommandErrorKind::Internal, recent},
        {"\xFF\xFE frequency", CommandErrorKind::Internal, recent},
        {"Access denied", CommandErrorKind::Internal, other},
        {"", CommandErrorKind::Internal, other},
    };
    for (const auto& c : cases) {
        const CommandError e = classify_restore_point_failure(c.err);
        EXPECT_EQ(e.kind, c.kind) << c.err;
        EXPECT_EQ(e.message, c.message) << c.err;
    }
}

// The job must run powershell.exe by its full path under System32, so no PATH search takes part.
// The arguments are joined with Windows command-line quoting, and the script gets the cleaned
// description. Exit code 0 is success even when stderr holds text the classifier would read as
// protection off.
TEST(RestorePointJob, RunsPowerShellFromTheSystemFolder) {
    fakes::FakePorts f;
    f.processes.elevated = true;
    f.processes.on_run = [](const fakes::FakeProcesses::Call&) -> Result<ProcessOutput, OsError> {
        return ProcessOutput{0, "", "disabled 1440"};  // ignored on exit code 0
    };
    // Surrounding blanks and quotes are removed before the script is built, and the job returns
    // the cleaned text it actually used.
    auto used = create_restore_point_job(f.ports, " Batch 'A' ");
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, "Batch A");
    const auto calls = f.processes.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string ps = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    EXPECT_EQ(calls[0].program, ps);
    EXPECT_EQ(calls[0].command_line,
              join_windows_command_line(ps, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                             restore_point_script("Batch A")}));
}

// The run count shows where each failure stops. The elevation check comes before any process
// starts, so 0 runs. A start error is wrapped with its OS message and code after 1 run. A nonzero
// exit sends stderr through the classifier, which here matches the disabled-service marker.
TEST(RestorePointJob, Failures) {
    struct Case {
        std::string label;
        bool elevated;
        std::optional<OsError> start_error;
        std::uint32_t exit_code;
        CommandErrorKind kind;
        std::string message;
        std::size_t runs;
    } cases[] = {
        {"not elevated", false, std::nullopt, 0, CommandErrorKind::Permission,
         "创建系统还原点需要管理员权限，请先点击顶栏盾牌提权", 0},
        {"not started", true, OsError{2, "The system cannot find the file specified."}, 0, CommandErrorKind::Internal,
         "调用系统还原服务失败：The system cannot find the file specified. (os error 2)", 1},
        {"protection off", true, std::nullopt, 1, CommandErrorKind::Unavailable,
         "系统保护未开启，请先在「系统属性 → 系统保护」中为系统盘启用", 1},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        f.processes.elevated = c.elevated;
        // Captures the case by reference; the callback is only invoked within this iteration,
        // while c is still alive.
        f.processes.on_run = [&](const fakes::FakeProcesses::Call&) -> Result<ProcessOutput, OsError> {
            if (c.start_error) return err(*c.start_error);
            return ProcessOutput{c.exit_code, "", "Checkpoint-Computer : service is disabled"};
        };
        auto used = create_restore_point_job(f.ports, "x");
        ASSERT_FALSE(used) << c.label;
        EXPECT_EQ(used.error().kind, c.kind) << c.label;
        EXPECT_EQ(used.error().message, c.message) << c.label;
        EXPECT_EQ(f.processes.calls().size(), c.runs) << c.label;
    }
}

// Region tags TW, HK and MO and the Hant script pick the traditional label, and any other zh tag
// picks the simplified one. ja and ko get their own labels. Everything else, including a lone "z"
// and an empty tag, gets the English fallback. ZH-HK shows the tag check ignores letter case.
TEST(RegeditLabel, ByLanguageTag) {
    struct Case {
        std::string tag, label;
    } cases[] = {
        {"zh-TW", "電腦"}, {"zh-Hant-TW", "電腦"}, {"ZH-HK", "電腦"},     {"zh-MO", "電腦"},
        {"zh-CN", "计算机"}, {"zh-Hans", "计算机"}, {"zh", "计算机"},     {"ja-JP", "コンピューター"},
        {"ko-KR", "컴퓨터"}, {"en-US", "Computer"}, {"z", "Computer"}, {"", "Computer"},
    };
    for (const auto& c : cases) EXPECT_EQ(regedit_root_label(c.tag), c.label) << c.tag;
}

// Input is trimmed and leading backslashes dropped. Only the uppercase short forms HKLM, HKCU and
// HKCR are expanded, and only when a backslash follows, so a bare HKLM stays. A leading label
// piece is dropped from three-piece inputs such as Computer\HKLM\SOFTWARE and
// A\B\HKEY_CURRENT_USER, but two-piece inputs like hklm\SOFTWARE keep theirs. A trailing backslash
// survives.
TEST(RegeditTarget, Normalized) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Computer\\HKLM\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE"},
        {"  \\\\HKCU\\Software\\X\\", "HKEY_CURRENT_USER\\Software\\X\\"},
        {"HKCR\\.txt", "HKEY_CLASSES_ROOT\\.txt"},
        {"hklm\\SOFTWARE", "hklm\\SOFTWARE"},  // other letter cases are not expanded
        {"HKU\\S-1-5-18", "HKU\\S-1-5-18"},
        {"HKCC\\System", "HKCC\\System"},
        {"hkey_users\\x", "hkey_users\\x"},
        {"A\\B\\HKEY_CURRENT_USER", "B\\HKEY_CURRENT_USER"},  // one piece only
        {"计算机\\HKEY_CURRENT_USER\\Software", "HKEY_CURRENT_USER\\Software"},
        {"HKLM", "HKLM"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_regedit_target(c.in), c.out) << c.in;
}

// The editor's own settings key under the current user; its LastKey value is what the tests read
// back.
constexpr const char* k_regedit = "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";
const std::string k_uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Keeps every fake port but routes shell starts to a local FakeLauncher. The lambda runs during
// member initialization, after f and launcher, which are declared earlier, so both the copied
// ports and the launcher's address are valid.
struct RegeditFixture : ::testing::Test {
    fakes::FakePorts f;
    FakeLauncher launcher;
    Ports ports = [this] {
        Ports p = f.ports;
        p.launcher = &launcher;
        return p;
    }();

    // Returns the raw data of LastKey and fails the test if the value is not REG_SZ; callers
    // compare it against reg_sz(...) to match the fake's string encoding.
    std::optional<std::string> last_key() const {
        auto v = f.registry.value(RegRoot::CurrentUser, k_regedit, "LastKey");
        if (!v) return std::nullopt;
        EXPECT_EQ(v->type, reg_type::sz);
        return v->data;
    }
};

// A missing tail is cut back to the deepest existing key, so Uninstall\Gone becomes Uninstall.
// When no key below the hive exists, the whole path is written unchanged. The key added under the
// 32-bit view counts as existing. Each written value carries the Computer label, and an empty path
// still gives "Computer\".
TEST_F(RegeditFixture, LastKeyPointsAtTheDeepestExistingKey) {
    f.registry.add_key(RegRoot::LocalMachine, k_uninstall);
    f.registry.add_key(RegRoot::CurrentUser, "Software\\Vendor");
    f.registry.add_key(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Old", RegView::View32);
    struct Case {
        std::string path, last_key;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\" + k_uninstall + "\\Gone", "Computer\\HKEY_LOCAL_MACHINE\\" + k_uninstall},
        {"HKEY_LOCAL_MACHINE\\Nothing\\There", "Computer\\HKEY_LOCAL_MACHINE\\Nothing\\There"},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\App\\Sub", "Computer\\HKEY_CURRENT_USER\\Software\\Vendor"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Old\\Gone", "Computer\\HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Old"},
        {"Computer\\HKLM\\SOFTWARE", "Computer\\HKEY_LOCAL_MACHINE\\SOFTWARE"},
        {"hklm\\SOFTWARE", "Computer\\hklm\\SOFTWARE"},
        {"", "Computer\\"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open_registry_key(ports, c.path)) << c.path;
        EXPECT_EQ(last_key(), reg_sz(c.last_key)) << c.path;
    }
    const FakeLauncher::ShellStart regedit{"open", "C:\\Windows\\regedit.exe", {"-m"}};
    // Every call starts the editor the same way whatever was written, so exactly one identical
    // start per case is expected.
    EXPECT_EQ(launcher.shell_starts(), std::vector<FakeLauncher::ShellStart>(std::size(cases), regedit));
}

// The label comes from the existing LastKey when its first piece is not a hive name, trimmed so "
// PC " gives PC. Otherwise it comes from the first PreferredUILanguages entry. When that value is
// missing, empty or not REG_MULTI_SZ, LocaleName is used, and failing that Computer. An empty
// first language gives Computer instead of falling through to the locale.
TEST_F(RegeditFixture, LabelFromTheLastKeyElseTheLanguage) {
    // Builds multi-string data: each entry with the terminator reg_sz adds, then two zero bytes
    // that close the list.
    auto multi = [](std::initializer_list<std::string> entries) {
        std::string data;
        for (const auto& e : entries) data += reg_sz(e);
        data.append(2, '\0');
        return RegValue{reg_type::multi_sz, data};
    };
    struct Case {
        std::string label;
        std::optional<std::string> last_key;
        std::optional<RegValue> preferred;
        std::optional<std::string> locale;
        std::string want;
    } cases[] = {
        {"own label kept", "计算机\\HKEY_CURRENT_USER\\Software", multi({"ja-JP"}), "ko-KR", "计算机"},
        {"short piece kept", " PC \\HKEY_CURRENT_USER", std::nullopt, std::nullopt, "PC"},
        {"no label: language", "HKEY_CURRENT_USER\\Software", multi({"zh-TW", "en-US"}), "ko-KR", "電腦"},
        {"empty first language", std::nullopt, multi({"", "ja-JP"}), "ko-KR", "Computer"},
        {"empty list: locale", std::nullopt, RegValue{reg_type::multi_sz, std::string(2, '\0')}, "ko-KR", "컴퓨터"},
        {"not a multi-string: locale", std::nullopt, RegValue{reg_type::sz, reg_sz("ja-JP")}, "zh-CN", "计算机"},
        {"nothing", "  ", std::nullopt, std::nullopt, "Computer"},
    };
    for (const auto& c : cases) {
        // A fresh fake per case keeps one case's registry values from reaching the next; the
        // fixture's launcher is reused because only LastKey is checked.
        fakes::FakePorts fresh;
        Ports p = fresh.ports;
        p.launcher = &launcher;
        if (c.last_key) fresh.registry.set_string(RegRoot::CurrentUser, k_regedit, "LastKey", *c.last_key);
        if (c.preferred) fresh.registry.set(RegRoot::CurrentUser, "Control Panel\\Desktop", "PreferredUILanguages", *c.preferred);
        if (c.locale) fresh.registry.set_string(RegRoot::CurrentUser, "Control Panel\\International", "LocaleName", *c.locale);
        // Normalization leaves this path unchanged, so the written value is the chosen label, a
        // backslash, then the path.
        ASSERT_TRUE(open_registry_key(p, "HKU\\S-1-5-18")) << c.label;
        EXPECT_EQ(fresh.registry.value(RegRoot::CurrentUser, k_regedit, "LastKey")->data, reg_sz(c.want + "\\HKU\\S-1-5-18"))
            << c.label;
    }
}

TEST_F(RegeditFixture, Failures) {
    // This launcher's shell_error stays set for the second half too; that call must fail on the
    // registry write before it would reach the launcher.
    launcher.shell_error = OsError{1223, "The operation was canceled by the user."};
    auto declined = open_registry_key(ports, "HKEY_CURRENT_USER\\Software");
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error().kind, CommandErrorKind::Permission);
    EXPECT_EQ(declined.error().message, "启动注册表编辑器被取消或权限不足");
    EXPECT_EQ(last_key(), reg_sz("Computer\\HKEY_CURRENT_USER\\Software"));  // written all the same

    fakes::FakePorts denied;
    // Fails only key creation and value writes, so reads still succeed and the failure lands on
    // the LastKey write itself.
    denied.registry.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "create" || op == "set") return OsError{5, "Access is denied."};
        return std::nullopt;
    });
    Ports p = denied.ports;
    p.launcher = &launcher;
    auto refused = open_registry_key(p, "HKEY_CURRENT_USER\\Software");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CommandErrorKind::Storage);
    // rfind(prefix, 0) == 0 checks that the message starts with this prefix, allowing more text
    // after the OS error.
    EXPECT_EQ(refused.error().message.rfind("写入 Regedit 定位键失败：Access is denied. (os error 5)", 0), 0u)
        << refused.error().message;
    EXPECT_EQ(launcher.shell_starts().size(), 1u);  // only the first call started the editor
}

// Only existing directories are opened. An empty path, a missing path and a file are all refused
// as InvalidInput before the launcher is touched. The folder, comma included, is passed whole to
// the open verb with no arguments, and the plain process start is never used.
TEST(OpenFolder, OnlyExistingFoldersAreOpened) {
    fakes::FakePorts f;
    FakeLauncher launcher;
    f.ports.launcher = &launcher;
    f.fs.add_dir("C:\\Program Files\\App, Inc");
    f.fs.add_file("C:\\Program Files\\App\\app.exe", "MZ");
    for (std::string refused : {"", "C:\\Gone", "C:\\Program Files\\App\\app.exe"}) {
        auto r = open_folder_in_explorer(f.ports, refused);
        ASSERT_FALSE(r) << refused;
        EXPECT_EQ(r.error().kind, CommandErrorKind::InvalidInput);
        EXPECT_EQ(r.error().message, "目录不存在，可能已被移动或卸载");
    }
    EXPECT_TRUE(launcher.shell_starts().empty());

    ASSERT_TRUE(open_folder_in_explorer(f.ports, "C:\\Program Files\\App, Inc"));
    EXPECT_EQ(launcher.shell_starts(),
              (std::vector<FakeLauncher::ShellStart>{{"open", "C:\\Program Files\\App, Inc", {}}}));
    EXPECT_TRUE(launcher.starts().empty());

    // A shell failure after the existence check becomes Internal, with the OS text and code
    // appended.
    launcher.shell_error = OsError{2, "The system cannot find the file specified."};
    auto failed = open_folder_in_explorer(f.ports, "C:\\Program Files\\App, Inc");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CommandErrorKind::Internal);
    EXPECT_EQ(failed.error().message, "打开资源管理器失败：The system cannot find the file specified. (os error 2)");
}

// The relaunch looks up the program's own path and starts it with the runas verb. The framework
// exits with code 0 only when that start succeeds. A declined prompt gives Permission and a failed
// path lookup gives Internal, and neither exits.
TEST(Relaunch, StartsElevatedThenExits) {
    struct Case {
        std::string label;
        std::optional<OsError> own_error, shell_error;
        std::optional<CommandError> want;
        bool exits;
    } cases[] = {
        {"started", std::nullopt, std::nullopt, std::nullopt, true},
        {"declined", std::nullopt, OsError{1223, "The operation was canceled by the user."},
         CommandError{CommandErrorKind::Permission, "已取消管理员提权，部分系统目录将无法删除"}, false},
        {"no path", OsError{122, "The data area passed to a system call is too small."}, std::nullopt,
         CommandError{CommandErrorKind::Internal, "获取程序路径失败：The data area passed to a system call is too small. (os error 122)"},
         false},
    };
    for (const auto& c : cases) {
        fakes::FakePorts f;
        FakeLauncher launcher;
        launcher.own_program_error = c.own_error;
        launcher.shell_error = c.shell_error;
        fakes::FakeFramework framework;
        f.ports.launcher = &launcher;
        // No runtime is given; the relaunch only uses the ports and the framework.
        App app{f.ports, nullptr, &framework};
        auto r = relaunch_as_admin(app);
        EXPECT_EQ(r ? std::nullopt : std::optional<CommandError>(r.error()), c.want) << c.label;
        EXPECT_EQ(framework.called("exit 0"), c.exits) << c.label;
        // When the path lookup fails nothing is started, so the start is only checked in the other
        // cases; the expected path is the fake launcher's own program path.
        if (!c.own_error) {
            EXPECT_EQ(launcher.shell_starts(), (std::vector<FakeLauncher::ShellStart>{
                                                   {"runas", "C:\\Program Files\\Quellary\\quellary.exe", {}}}))
                << c.label;
        }
    }
}

// Each command goes through dispatch_command, and its answer comes back through the Responder
// callback, which fulfils a promise. The test blocks on the future until a handler answers.
// Failures arrive as a JSON object with code and message. A missing argument arrives as a plain
// string naming the key.
TEST(SystemActionCommands, AnsweredThroughTheDispatcher) {
    fakes::FakePorts f;
    FakeLauncher launcher;
    f.ports.launcher = &launcher;
    Runtime runtime{2, 2};
    App app{f.ports, &runtime};
    auto call = [&](const std::string& cmd, std::string_view args) {
        std::promise<std::pair<bool, json::Value>> done;
        auto responder = std::make_shared<Responder>(
            [&done](bool resolved, json::Value payload) { done.set_value({resolved, std::move(payload)}); });
        Invoke invoke{cmd, json::parse(args).value(), responder};
        // Both local references to the responder are dropped before waiting, so the test holds
        // none of its own while the command runs.
        responder.reset();
        EXPECT_TRUE(dispatch_command(app, invoke)) << cmd;
        invoke.responder.reset();
        return done.get_future().get();
    };
    // Opening the backup directory creates it first, as the is_dir check after the call shows.
    const std::string backups = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\backups";
    auto opened = call("qy_open_backup_dir", "{}");
    EXPECT_TRUE(opened.first);
    EXPECT_EQ(opened.second, nullptr);
    EXPECT_TRUE(f.fs.is_dir(backups));
    EXPECT_EQ(launcher.shell_starts(), (std::vector<FakeLauncher::ShellStart>{{"open", backups, {}}}));

    auto missing = call("qy_open_install_folder", R"({"path":"C:\\Nope"})");
    EXPECT_FALSE(missing.first);
    EXPECT_EQ(missing.second.dump(), R"({"code":"E1001","message":"目录不存在，可能已被移动或卸载"})");

    // Elevation is never set on these fakes, and only the error code of the restore-point failure
    // is checked.
    auto restore = call("qy_create_restore_point", R"({"description":"x"})");
    EXPECT_FALSE(restore.first);
    EXPECT_EQ(restore.second["code"], "E4001");

    auto relaunch = call("qy_relaunch_as_admin", "{}");
    EXPECT_TRUE(relaunch.first);

    // The dispatcher rejects the missing required key before any handler runs, and the payload is
    // the error text itself.
    auto no_arg = call("qy_open_registry_key", "{}");
    EXPECT_EQ(no_arg.second,
              "invalid args `registryPath` for command `qy_open_registry_key`: command qy_open_registry_key missing "
              "required key registryPath");
}

}  // namespace
}  // namespace qy
