/*
 * Runs one installed program's removal and reports how it ended, and exposes that as the
 * "qy_uninstall_app" command. A Store package is removed by a PowerShell Remove-AppxPackage run
 * whose error output becomes the failure text. Any other program has its registered command
 * chosen, rewritten for Windows Installer, split, resolved to a full path and started in a job.
 * The run then waits for the uninstaller to exit, waits for the processes it left in the job,
 * pauses, and checks whether the uninstall key still opens. Failures before or during the start
 * come back as command errors, while a finished run always yields a result with its exit code.
 */
#include "features/uninstaller/executor.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/command_line.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/app_args.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "features/uninstaller/uninstall_command.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Message templates; each "{}" is filled through fill with an OS error text or the trimmed error
// output of PowerShell.
constexpr std::string_view k_job_failed = "卸载执行线程异常：{}";
constexpr std::string_view k_no_package = "缺少商店应用包名";
constexpr std::string_view k_powershell_failed = "调用 PowerShell 卸载失败：{}";
constexpr std::string_view k_store_failed = "卸载商店应用失败：{}";
constexpr std::string_view k_store_failed_hint = "请尝试以管理员身份运行";
constexpr std::string_view k_no_command = "该程序无标准卸载命令，请使用强制删除";
constexpr std::string_view k_unparsable = "无法解析卸载命令，请使用强制删除";
constexpr std::string_view k_needs_elevation = "该卸载程序需要管理员权限，请点击顶部「提权」后重试";
constexpr std::string_view k_start_failed = "启动卸载程序失败（{}），可尝试「强制删除」";
constexpr std::string_view k_wait_failed = "等待卸载进程异常：{}";

// The entry's own key name (the last part of registryKeyPath) is appended to this to reopen the
// key after the run.
constexpr std::string_view k_uninstall_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// A start failing with this OS code is reported as a Permission error asking for elevation rather
// than as an internal failure.
constexpr std::uint32_t k_error_elevation_required = 740;
// How often the job is asked for its live process count while waiting for what the uninstaller
// started.
constexpr std::chrono::milliseconds k_job_poll{250};
// Lets the uninstaller's last registry writes land before the entry is looked at.
constexpr std::chrono::milliseconds k_settle{300};

// Milliseconds since `start_ns`, truncated: 1,999,999 ns gives 1. A clock that went backwards
// gives 0 instead of a wrapped unsigned value.
std::uint64_t elapsed_ms(Clock& clock, std::int64_t start_ns) {
    const std::int64_t ns = clock.now_unix_ns() - start_ns;
    return ns > 0 ? static_cast<std::uint64_t>(ns / 1'000'000) : 0;
}

// Copies valid UTF-8 sequences as they are and writes U+FFFD for each invalid one, so PowerShell's
// error bytes can go into a UTF-8 message.
std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto d = text::decode_utf8(bytes, at);
        if (d.valid)
            out.append(bytes.substr(at, d.len));
        else
            text::append_utf8(out, text::replacement_char);
        // An invalid byte can report length 0; stepping at least one byte keeps the loop moving
        // and makes one replacement per bad byte.
        at += std::max<std::size_t>(d.len, 1);
    }
    return out;
}

// Removes a Store package by running Windows PowerShell from the System folder with no profile, no
// prompts and the execution policy bypassed. Success is judged by exit code 0 alone.
CommandResult<UninstallResult> remove_store_package(const Ports& ports, const InstalledApp& app, std::int64_t start_ns) {
    if (!app.packageFullName) return command_error(CommandErrorKind::InvalidInput, std::string(k_no_package));
    auto system = ports.env->known_folder(KnownFolder::System);
    if (!system) return command_error(CommandErrorKind::Internal, fill(k_powershell_failed, os_error_text(system.error())));
    const std::string program = winpath::join(*system, "WindowsPowerShell\\v1.0\\powershell.exe");
    const std::string line =
        join_windows_command_line(program, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                            store_removal_script(*app.packageFullName)});
    auto out = ports.processes->run(program, line, RunOptions{});
    if (!out) return command_error(CommandErrorKind::Internal, fill(k_powershell_failed, os_error_text(out.error())));
    // On failure the message carries PowerShell's trimmed error output; when that is empty, a hint
    // to run as administrator is shown instead.
    if (out->exit_code != 0) {
        const std::string err = decode_lossy(out->err);
        const std::string_view reason = text::trim(err);
        return command_error(CommandErrorKind::Internal, fill(k_store_failed, reason.empty() ? k_store_failed_hint : reason));
    }
    // There is no uninstaller process here, so the exit code is reported as 0, and stillRegistered
    // is false without any registry check.
    return UninstallResult{app.id, 0, false, elapsed_ms(*ports.clock, start_ns)};
}

// Compared ASCII case-insensitively, so "Setup.CMD" counts as a batch file and is started through
// cmd.exe.
bool is_batch(std::string_view program) {
    return text::ends_with_ascii_ci(program, ".bat") || text::ends_with_ascii_ci(program, ".cmd");
}

// The folders a program named without a folder is looked for in: the system folders, then
// the full paths on the search path. Never the working folder or this program's own.
std::vector<std::string> search_folders(const Ports& ports, std::optional<OsError>& first_error) {
    std::vector<std::string> folders;
    // The System folder is searched before the Windows folder; a folder that cannot be found is
    // skipped, and only the first such error is kept.
    for (KnownFolder f : {KnownFolder::System, KnownFolder::Windows}) {
        auto path = ports.env->known_folder(f);
        if (path)
            folders.push_back(std::move(path).value());
        else if (!first_error)
            first_error = path.error();
    }
    if (auto search = ports.env->variable("PATH")) {
        std::string_view rest = *search;
        while (!rest.empty()) {
            // PATH is split on ';' with spaces and surrounding quotes trimmed: `C:\Tools;"D:\Bin";
            // tools` gives C:\Tools and D:\Bin, while the relative "tools" is dropped. The last
            // entry has no ';', so find's npos is clamped to the length.
            const std::size_t semi = std::min(rest.find(';'), rest.size());
            std::string_view entry = text::trim_char(text::trim(rest.substr(0, semi)), '"');
            rest.remove_prefix(std::min(semi + 1, rest.size()));
            if (winpath::is_full_path(entry)) folders.emplace_back(entry);
        }
    }
    return folders;
}

// The full path of the uninstaller. A program given with a folder is taken as it is (the
// start refuses one that is not a full path, rather than resolving it against the working
// folder); a bare name is looked up, with ".exe" added when it has no extension. A name found
// nowhere fails with the first look-up's error (or, when nothing could be looked at, goes on
// unresolved for the start to refuse).
Result<std::string, OsError> resolve_program(const Ports& ports, const std::string& program) {
    // Any backslash, slash or colon means the program was given with a folder or drive, so no
    // search is made.
    if (program.find_first_of("\\/:") != std::string::npos) return program;
    // Only a name with no dot at all gets ".exe": "msiexec" is searched as "msiexec.exe", but
    // "setup.v2" is searched unchanged.
    const std::string name = program.find('.') == std::string::npos ? program + ".exe" : program;
    std::optional<OsError> first_error;
    for (const auto& folder : search_folders(ports, first_error)) {
        const std::string candidate = winpath::join(folder, name);
        auto info = ports.fs->metadata(candidate);
        // The first folder holding a non-directory entry of that name wins. A folder's metadata
        // error is kept only if no earlier error was recorded.
        if (info && !info->is_directory) return candidate;
        if (!info && !first_error) first_error = info.error();
    }
    if (first_error) return err(std::move(*first_error));
    return program;
}

Result<JobStart, OsError> launch_for(const Ports& ports, const SplitCommand& split) {
    auto program = resolve_program(ports, split.program);
    if (!program) return err(std::move(program).error());
    // The program is always quoted so a path with spaces stays one token; the arguments follow
    // exactly as the split produced them.
    std::string line = "\"" + *program + "\"";
    if (!split.arguments.empty()) line += " " + split.arguments;
    if (!is_batch(*program)) return JobStart{std::move(program).value(), std::move(line), false};
    auto system = ports.env->known_folder(KnownFolder::System);
    if (!system) return err(std::move(system).error());
    // A batch file runs through the System folder's cmd.exe: /d skips AutoRun commands, /e:ON
    // enables extensions, /v:OFF keeps "!" in arguments literal. The whole quoted line gets an
    // extra pair of outer quotes, because cmd /c strips the first and last quote and the inner
    // ones must survive.
    return JobStart{winpath::join(*system, "cmd.exe"), "cmd.exe /e:ON /v:OFF /d /c \"" + line + "\"", false};
}

Result<std::unique_ptr<JobProcess>, OsError> start_uninstaller(const Ports& ports, const SplitCommand& split) {
    auto spec = launch_for(ports, split);
    if (!spec) return err(std::move(spec).error());
    return ports.jobs->start(*spec);
}

// Waits while processes that the uninstaller started are still running in its job, for at
// most the limit after the uninstaller itself ended. A job that cannot be asked ends the wait.
void wait_for_job(Clock& clock, JobProcess& process) {
    // The deadline is taken when this is called, which is after the uninstaller itself exited, so
    // the limit counts from its end.
    const std::int64_t deadline =
        clock.now_unix_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(k_uninstall_child_wait).count();
    for (;;) {
        const auto active = process.active_processes();
        // Returns as soon as the job is empty or its count cannot be read.
        if (!active || *active == 0) return;
        if (clock.now_unix_ns() >= deadline) return;
        clock.sleep_for(k_job_poll);
    }
}

void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

// Reads the "app" and "quiet" arguments up front and rejects the call with the reader's message
// when either is bad. Only then does the uninstall run through await_blocking, whose result or
// error answers the call.
void qy_uninstall_app(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_job_failed, [](App& app, Invoke& inv) {
        auto target = take_app_arg(inv.args, inv.cmd, "app");
        if (!target) return reject_arg(inv, std::move(target).error());
        auto quiet = read_arg(inv, "quiet", json::read_bool);
        if (!quiet) return reject_arg(inv, std::move(quiet).error());
        answer(*inv.responder, await_blocking(app, k_job_failed,
                                              [ports = app.ports, target = std::move(target).value(),
                                               quiet = *quiet]() -> CommandResult<json::Value> {
                                                  auto result = run_uninstall(ports, target, quiet);
                                                  if (!result) return err(std::move(result).error());
                                                  return serialize_uninstall_result(*result);
                                              }));
    });
}

constexpr CommandEntry k_uninstall_commands[] = {
    {"qy_uninstall_app", qy_uninstall_app},
};

}  // namespace

// exitCode becomes JSON null when the result carries no code.
json::Value serialize_uninstall_result(const UninstallResult& result) {
    json::Value v = json::Value::object();
    v["appId"] = result.appId;
    v["exitCode"] = result.exitCode ? json::Value(*result.exitCode) : json::Value(nullptr);
    v["stillRegistered"] = result.stillRegistered;
    v["durationMs"] = result.durationMs;
    return v;
}

// With quiet set and both commands present, the quiet one is taken; with quiet set and only the
// normal one present, the normal one is used. Only presence is tested, so a present empty string
// still wins.
std::optional<std::string> choose_uninstall_command(const InstalledApp& app, bool quiet) {
    const auto& first = quiet ? app.quietUninstallString : app.uninstallString;
    const auto& second = quiet ? app.uninstallString : app.quietUninstallString;
    return first ? first : second;
}

// The search runs on a lower-cased copy, but edits go into the original text at the same offsets,
// so the rest of its casing is kept. For example, "MsiExec.exe /I{ABC}" with quiet gives
// "MsiExec.exe /X{ABC} /qb-!".
std::string rewrite_installer_command(std::string command, bool quiet) {
    const std::string lower = text::ascii_lower(command);
    if (lower.find("msiexec") == std::string::npos) return command;
    std::size_t at = lower.find("/i{");
    if (at == std::string::npos) at = lower.find("/i {");
    // Only the two characters of the switch are replaced, so "/I {ABC}" becomes "/X {ABC}" with
    // its space intact.
    if (at != std::string::npos) command.replace(at, 2, "/X");
    if (quiet && lower.find("/qn") == std::string::npos && lower.find("/quiet") == std::string::npos)
        command += " /qb-!";
    return command;
}

// Doubles each quote character so the name cannot close the single-quoted string: "A'B" gives
// Remove-AppxPackage -Package 'A''B' -ErrorAction Stop.
std::string store_removal_script(std::string_view package_full_name) {
    std::string quoted;
    quoted.reserve(package_full_name.size() + 8);
    for (std::size_t at = 0; at < package_full_name.size();) {
        const auto d = text::decode_utf8(package_full_name, at);
        const std::size_t len = std::max<std::size_t>(d.len, 1);
        const std::string_view ch = package_full_name.substr(at, len);
        quoted.append(ch);
        // Bytes that are not valid UTF-8 are copied one at a time and never doubled.
        if (d.valid && (d.cp == U'\'' || (d.cp >= U'\u2018' && d.cp <= U'\u201B'))) quoted.append(ch);
        at += len;
    }
    return "Remove-AppxPackage -Package '" + quoted + "' -ErrorAction Stop";
}

// Only the last part of registryKeyPath is used, and it is reopened under the standard Uninstall
// path: "...\Uninstall\{GUID}" checks "{GUID}".
bool uninstall_key_exists(const Ports& ports, const InstalledApp& app) {
    if (app.kind == AppKind::Store) return false;
    RegRoot root = RegRoot::LocalMachine;
    RegView view = RegView::Default;
    // Hklm64 and Hklm32 pick the 64-bit or 32-bit registry view under local machine. Hkcu switches
    // to the current user with the default view, and Appx entries are never checked.
    switch (app.registryRoot) {
        case RegistryRoot::Hklm64: view = RegView::View64; break;
        case RegistryRoot::Hklm32: view = RegView::View32; break;
        case RegistryRoot::Hkcu: root = RegRoot::CurrentUser; break;
        case RegistryRoot::Appx: return false;
    }
    const std::string_view path = app.registryKeyPath;
    const std::size_t slash = path.rfind('\\');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return static_cast<bool>(open_reg_key(ports, root, std::string(k_uninstall_key) + std::string(name), view, RegAccess::Read));
}

// The steps run in a fixed order: time the start, choose, trim, rewrite, split, start, wait for
// exit, wait for the job, release the job, pause, then check the key. The reported duration covers
// all of these, the pause included.
CommandResult<UninstallResult> run_uninstall(const Ports& ports, const InstalledApp& app, bool quiet) {
    Clock& clock = *ports.clock;
    const std::int64_t start_ns = clock.now_unix_ns();
    if (app.kind == AppKind::Store) return remove_store_package(ports, app, start_ns);

    auto chosen = choose_uninstall_command(app, quiet);
    if (!chosen) return command_error(CommandErrorKind::InvalidInput, std::string(k_no_command));
    // The chosen command is trimmed before the rewrite, so leading spaces cannot hide "msiexec"
    // from the split that follows.
    const std::string command = rewrite_installer_command(std::string(text::trim(*chosen)), quiet);
    auto split = split_uninstall_command(command);
    if (!split) return command_error(CommandErrorKind::InvalidInput, std::string(k_unparsable));

    auto process = start_uninstaller(ports, *split);
    if (!process) {
        // Only a failure to start is mapped to the elevation message; errors while waiting are
        // always reported as internal.
        if (process.error().code == k_error_elevation_required)
            return command_error(CommandErrorKind::Permission, std::string(k_needs_elevation));
        return command_error(CommandErrorKind::Internal, fill(k_start_failed, os_error_text(process.error())));
    }
    std::unique_ptr<JobProcess> job = std::move(process).value();
    auto code = job->wait_exit();
    if (!code) return command_error(CommandErrorKind::Internal, fill(k_wait_failed, os_error_text(code.error())));
    // Only an uninstaller that runs inside a job has its leftover processes waited for; otherwise
    // the exit of the process itself ends the wait.
    if (job->in_job()) wait_for_job(clock, *job);
    // The job is released before the settle pause, so it is not held during the pause and the
    // registry check.
    job.reset();

    clock.sleep_for(k_settle);
    // The exit code is stored as a signed 32-bit value, so a large unsigned code such as
    // 0xC0000005 shows up negative. stillRegistered reflects the key only after the pause.
    return UninstallResult{app.id, static_cast<std::int32_t>(*code), uninstall_key_exists(ports, app),
                           elapsed_ms(clock, start_ns)};
}

// Registers the single handler above under its command name.
std::span<const CommandEntry> uninstall_commands() { return k_uninstall_commands; }

}  // namespace qy
