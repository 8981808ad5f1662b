/*
 * Implements the five commands listed by system_action_commands and the helpers behind them. Each
 * handler runs its body through spawn_command and reads its argument there, if it has one; a bad
 * argument is rejected with the read error's text. Success is answered with JSON null, except for
 * the restore point: that runs on await_blocking and answers with the description actually used.
 * The restore point is made by PowerShell from a cleaned description. The registry command writes
 * regedit's LastKey first and then starts the editor, so that it opens at the wanted key.
 */
#include "features/uninstaller/system_actions.hpp"

#include "base/command_line.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/backups.hpp"
#include "features/uninstaller/reg_values.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "features/uninstaller/sizes.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Used twice by the restore-point command: as spawn_command's failure text for its body and as
// await_blocking's failure text for the PowerShell job.
constexpr std::string_view k_restore_failed = "创建还原点线程异常：{}";
// The bodies below have no job of their own; if one fails it answers as an invoke left
// without an answer would.
constexpr std::string_view k_body_failed = "命令执行异常，未返回结果";

// Counted in decoded characters, not bytes, and only for characters that are kept; a skipped quote
// does not use up any of the 64.
constexpr std::size_t k_max_description_chars = 64;
// The per-user key where the registry editor keeps its "LastKey"; it is opened under CurrentUser
// with create, so it exists afterwards.
constexpr std::string_view k_regedit_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";
constexpr std::string_view k_folder_missing = "目录不存在，可能已被移动或卸载";

// Everything PowerShell reads as a quote: the straight ones and the typographic single
// (U+2018..U+201B) and double (U+201C..U+201E) forms. None may stand inside the script's
// single-quoted string, whatever the page sends.
bool is_quote(char32_t cp) { return cp == U'\'' || cp == U'"' || (cp >= 0x2018 && cp <= 0x201E); }

// Only C0 controls and DEL; C1 controls (0x80..0x9F) and other invisible characters pass through.
bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// Re-encodes every unit that text::decode_utf8 reads, so any invalid byte run comes out as
// whatever code point the decoder reports for it; valid text comes back unchanged.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto d = text::decode_utf8(s, pos);
        text::append_utf8(out, d.cp);
        pos += d.len;
    }
    return out;
}

// REG_SZ data: UTF-16LE with its terminating NUL.
std::string reg_sz_bytes(std::string_view utf8) {
    // Each UTF-16 unit is written low byte first, so 'A' (0x0041) becomes 0x41 0x00, and a
    // surrogate pair gives four bytes.
    std::string bytes;
    for (char16_t u : text::utf8_to_utf16(utf8)) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    // The two zero bytes are the UTF-16 NUL terminator that REG_SZ data carries.
    bytes.append(2, '\0');
    return bytes;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Compares after ASCII upper-casing, so "hklm" and "HKEY_anything" count as root names; a label
// such as "Computer" or "计算机" does not.
bool is_root_key_name(std::string_view piece) {
    std::string upper(piece);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return starts_with(upper, "HKEY_") || upper == "HKU" || upper == "HKLM" || upper == "HKCU" || upper == "HKCR" ||
           upper == "HKCC";
}

// The label of an existing "LastKey" ("计算机\HKEY_..."); none when it has none.
std::optional<std::string> label_of_last_key(RegistryKey& key) {
    // The label is the text before the first backslash. For example,
    // "计算机\HKEY_LOCAL_MACHINE\SOFTWARE" gives "计算机". A value with no backslash is a label as a
    // whole, and one that starts with "HKEY_" has none.
    auto last = read_reg_string(key, "LastKey");
    if (!last) return std::nullopt;
    const std::string_view value = text::trim(*last);
    if (value.empty()) return std::nullopt;
    const std::string_view piece = text::trim(value.substr(0, value.find('\\')));
    if (piece.empty() || text::starts_with_ascii_ci(piece, "HKEY_")) return std::nullopt;
    return std::string(piece);
}

// The user's UI language tag: the first preferred UI language, else the locale name.
std::optional<std::string> ui_language(const Ports& ports) {
    // First choice: the first entry of the multi-string PreferredUILanguages, for example "zh-CN"
    // from "zh-CN\nen-US".
    if (auto desktop = ports.registry->open(RegRoot::CurrentUser, "Control Panel\\Desktop", RegView::Default,
                                            RegAccess::Read)) {
        if (auto value = (*desktop)->query("PreferredUILanguages"); value && value->type == reg_type::multi_sz) {
            // Entries are separated by "\n" once decoded; an empty text is an empty list.
            if (auto list = decode_reg_string(*value); list && !list->empty()) return list->substr(0, list->find('\n'));
        }
    }
    // Fallback: the LocaleName text. A missing key or value at both places gives none, and the
    // caller then uses "Computer".
    if (auto intl = ports.registry->open(RegRoot::CurrentUser, "Control Panel\\International", RegView::Default,
                                         RegAccess::Read))
        if (auto locale = read_reg_string(**intl, "LocaleName")) return locale;
    return std::nullopt;
}

// The deepest existing key along `path`, or `path` unchanged when it is no accepted full
// key path or not even its first part exists.
std::string deepest_existing_key(const Ports& ports, std::string_view path) {
    const auto parsed = parse_registry_path(path);
    if (!parsed) return std::string(path);
    // The written root is HKEY_CURRENT_USER only when the path starts with exactly that text and a
    // backslash; every other accepted path is written under HKEY_LOCAL_MACHINE.
    const std::string_view root =
        starts_with(path, "HKEY_CURRENT_USER\\") ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    std::string_view sub = parsed->subkey;
    // Drops one trailing segment per try. With only SOFTWARE\A existing,
    // "HKEY_LOCAL_MACHINE\SOFTWARE\A\B" first fails on SOFTWARE\A\B and then succeeds on
    // SOFTWARE\A.
    for (;;) {
        if (open_reg_key(ports, parsed->root, sub, parsed->view, RegAccess::Read))
            return std::string(root) + "\\" + std::string(sub);
        const auto cut = sub.rfind('\\');
        // One segment left that does not open (or a subkey starting with a backslash): the input
        // is returned unchanged.
        if (cut == std::string_view::npos || cut == 0) return std::string(path);
        sub = sub.substr(0, cut);
    }
}

// An argument error is answered by rejecting with the error text as a JSON string, not through
// answer.
void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

CommandResult<json::Value> as_null(Status<CommandError> status) {
    if (!status) return err(std::move(status).error());
    return json::Value(nullptr);
}

// The argument is read in the spawned body; the PowerShell work runs on await_blocking with its
// own copies of the ports and the description, and the answer is the cleaned description as JSON
// text.
void qy_create_restore_point(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_restore_failed, [](App& app, Invoke& inv) {
        auto description = read_arg(inv, "description", json::read_string);
        if (!description) return reject_arg(inv, std::move(description).error());
        answer(*inv.responder,
               await_blocking(app, k_restore_failed,
                              [ports = app.ports, description = std::move(description).value()]() -> CommandResult<json::Value> {
                                  auto used = create_restore_point_job(ports, description);
                                  if (!used) return err(std::move(used).error());
                                  return json::Value(std::move(used).value());
                              }));
    });
}

void qy_relaunch_as_admin(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_body_failed,
                  [](App& app, Invoke&) -> CommandResult<json::Value> { return as_null(relaunch_as_admin(app)); });
}

void qy_open_install_folder(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_body_failed, [](App& app, Invoke& inv) {
        auto path = read_arg(inv, "path", json::read_string);
        if (!path) return reject_arg(inv, std::move(path).error());
        answer(*inv.responder, as_null(open_folder_in_explorer(app.ports, *path)));
    });
}

// A failure to get the backup folder is passed on as it is; the folder text is made into lossy
// UTF-8 before it is checked and opened.
void qy_open_backup_dir(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_body_failed, [](App& app, Invoke&) -> CommandResult<json::Value> {
        auto dir = backups_dir(app.ports);
        if (!dir) return err(std::move(dir).error());
        return as_null(open_folder_in_explorer(app.ports, lossy_utf8(*dir)));
    });
}

void qy_open_registry_key(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_body_failed, [](App& app, Invoke& inv) {
        auto path = read_arg(inv, "registryPath", json::read_string);
        if (!path) return reject_arg(inv, std::move(path).error());
        answer(*inv.responder, as_null(open_registry_key(app.ports, *path)));
    });
}

constexpr CommandEntry k_system_action_commands[] = {
    {"qy_create_restore_point", qy_create_restore_point},
    {"qy_relaunch_as_admin", qy_relaunch_as_admin},
    {"qy_open_install_folder", qy_open_install_folder},
    {"qy_open_backup_dir", qy_open_backup_dir},
    {"qy_open_registry_key", qy_open_registry_key},
};

}  // namespace

// Trimming comes before removal, so a removed quote can leave white space at either end: "' x"
// becomes " x". Nothing is trimmed after the cut to 64.
std::string clean_restore_point_description(std::string_view description) {
    const std::string_view trimmed = text::trim(description);
    std::string kept;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < trimmed.size() && chars < k_max_description_chars;) {
        const auto d = text::decode_utf8(trimmed, pos);
        pos += d.len;
        if (is_quote(d.cp) || is_control(d.cp)) continue;
        text::append_utf8(kept, d.cp);
        ++chars;
    }
    if (kept.empty()) return std::string(k_default_restore_point_description);
    return kept;
}

// The description sits unescaped inside single quotes, which is why it must come from
// clean_restore_point_description. UTF-8 console output is set before Checkpoint-Computer runs.
std::string restore_point_script(std::string_view description) {
    return "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Checkpoint-Computer -Description '" +
           std::string(description) + "' -RestorePointType 'APPLICATION_UNINSTALL' -ErrorAction Stop";
}

// Substring tests on the trimmed, ASCII-lowered text, checked in order: a text with both "1058"
// and "1440" is Unavailable. The second test matches any text that contains "24".
CommandError classify_restore_point_failure(std::string_view error_output) {
    const std::string text = text::ascii_lower(text::trim(lossy_utf8(error_output)));
    auto has = [&](std::initializer_list<std::string_view> parts) {
        for (auto p : parts)
            if (text.find(p) != std::string::npos) return true;
        return false;
    };
    if (has({"1058", "disabled", "turned off", "未启用", "禁用"}))
        return {CommandErrorKind::Unavailable, "系统保护未开启，请先在「系统属性 → 系统保护」中为系统盘启用"};
    if (has({"1440", "frequency", "already been created", "24"}))
        return {CommandErrorKind::Internal, "24 小时内已创建过还原点，Windows 限制短时间重复创建"};
    return {CommandErrorKind::Internal, "创建系统还原点失败，请检查系统保护是否已开启或取消勾选后继续"};
}

CommandResult<std::string> create_restore_point_job(const Ports& ports, std::string_view description) {
    // Checked before any process is started, so an unelevated call costs nothing.
    if (!is_elevated(*ports.processes))
        return command_error(CommandErrorKind::Permission, "创建系统还原点需要管理员权限，请先点击顶栏盾牌提权");
    std::string cleaned = clean_restore_point_description(description);
    const auto start_failed = [](const OsError& e) {
        return command_error(CommandErrorKind::Internal, fill("调用系统还原服务失败：{}", os_error_text(e)));
    };
    // By full path from the system folder: never a powershell.exe found elsewhere.
    auto system = ports.env->known_folder(KnownFolder::System);
    if (!system) return start_failed(system.error());
    const std::string powershell = winpath::join(*system, "WindowsPowerShell\\v1.0\\powershell.exe");
    // The script travels as one -Command argument, quoted for the Windows command line by
    // join_windows_command_line.
    const std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                           "-Command", restore_point_script(cleaned)};
    auto run = ports.processes->run(powershell, join_windows_command_line(powershell, args), RunOptions{});
    if (!run) return start_failed(run.error());
    // A non-zero exit is classified by its standard error; the answer on success is the
    // description as it was written into the script.
    if (run->exit_code != 0) return err(classify_restore_point_failure(run->err));
    return cleaned;
}

// The program starts itself with the "runas" verb and no arguments; a refused or failed start is
// reported as Permission. After a successful start, this instance asks the framework to exit with
// 0. Without a framework it only logs and keeps running, and either way the answer is ok.
Status<CommandError> relaunch_as_admin(App& app) {
    Launcher* launcher = app.ports.launcher;
    auto program = launcher->own_program();
    if (!program)
        return command_error(CommandErrorKind::Internal, fill("获取程序路径失败：{}", os_error_text(program.error())));
    if (!launcher->shell_start("runas", *program, {}))
        return command_error(CommandErrorKind::Permission, "已取消管理员提权，部分系统目录将无法删除");
    if (app.framework != nullptr)
        app.framework->exit(0);
    else
        log::warn("quellary_lib::kit::runtime", "elevated instance started; no framework to end this one");
    return ok_unit;
}

Status<CommandError> open_folder_in_explorer(const Ports& ports, std::string_view path) {
    const std::string folder(path);
    // A file given here would be run by the shell, not shown: folders only.
    auto info = ports.fs->metadata(folder);
    // A metadata failure and an existing non-folder both give the same InvalidInput "folder
    // missing" text.
    if (!info || !info->is_directory) return command_error(CommandErrorKind::InvalidInput, std::string(k_folder_missing));
    // Through the shell, which resolves the folder as a whole; explorer.exe's own command
    // line would split the path at commas and read the pieces as switches.
    if (auto opened = ports.launcher->shell_start("open", folder, {}); !opened)
        return command_error(CommandErrorKind::Internal, fill("打开资源管理器失败：{}", os_error_text(opened.error())));
    return ok_unit;
}

// The traditional-Chinese tags are tested before plain "zh", since "zh-tw" also starts with "zh".
// So "zh-TW" gives 電腦, "zh-CN" gives 计算机 and "en-US" gives Computer.
std::string regedit_root_label(std::string_view language_tag) {
    const std::string tag = text::ascii_lower(language_tag);
    for (std::string_view p : {"zh-tw", "zh-hk", "zh-mo", "zh-hant"})
        if (starts_with(tag, p)) return "電腦";
    if (starts_with(tag, "zh")) return "计算机";
    if (starts_with(tag, "ja")) return "コンピューター";
    if (starts_with(tag, "ko")) return "컴퓨터";
    return "Computer";
}

// Only one leading label piece is dropped. For example, " \计算机\HKLM\SOFTWARE" becomes
// "HKEY_LOCAL_MACHINE\SOFTWARE". HKU and HKCC count as root names but are left short.
std::string normalize_regedit_target(std::string_view path) {
    std::string_view t = text::trim(path);
    while (!t.empty() && t.front() == '\\') t.remove_prefix(1);
    if (const auto slash = t.find('\\'); slash != std::string_view::npos && !is_root_key_name(t.substr(0, slash)))
        t.remove_prefix(slash + 1);
    for (auto [short_form, long_form] : {std::pair<std::string_view, std::string_view>{"HKLM\\", "HKEY_LOCAL_MACHINE\\"},
                                         {"HKCU\\", "HKEY_CURRENT_USER\\"},
                                         {"HKCR\\", "HKEY_CLASSES_ROOT\\"}})
        if (starts_with(t, short_form)) return std::string(long_form) + std::string(t.substr(short_form.size()));
    return std::string(t);
}

Status<CommandError> open_registry_key(const Ports& ports, std::string_view registry_path) {
    auto key = ports.registry->create(RegRoot::CurrentUser, k_regedit_key, RegView::Default);
    if (!key)
        return command_error(CommandErrorKind::Storage, fill("写入 Regedit 定位键失败：{}", os_error_text(key.error())));
    std::string label;
    // An existing label is kept first, so the editor's own wording stays; after that comes the
    // label for the UI language, and "Computer" is the last resort.
    if (auto existing = label_of_last_key(**key))
        label = std::move(*existing);
    else if (auto tag = ui_language(ports))
        label = regedit_root_label(*tag);
    else
        label = "Computer";

    // The deepest existing key is found first and then normalized, so a missing tail still lands
    // the editor on its nearest existing parent.
    const std::string target = normalize_regedit_target(deepest_existing_key(ports, registry_path));
    if (auto set = (*key)->set("LastKey", RegValue{reg_type::sz, reg_sz_bytes(label + "\\" + target)}); !set)
        return command_error(CommandErrorKind::Storage, fill("设置 LastKey 失败：{}", os_error_text(set.error())));

    // By full path from the Windows folder; through the shell, since the editor asks for
    // elevation.
    auto windows = ports.env->known_folder(KnownFolder::Windows);
    // A missing Windows folder and a declined or failed start both answer Permission; the editor
    // is started with "-m".
    if (!windows || !ports.launcher->shell_start("open", winpath::join(*windows, "regedit.exe"), {"-m"}))
        return command_error(CommandErrorKind::Permission, "启动注册表编辑器被取消或权限不足");
    return ok_unit;
}

std::span<const CommandEntry> system_action_commands() { return k_system_action_commands; }

}  // namespace qy
