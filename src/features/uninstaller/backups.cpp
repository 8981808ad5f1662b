#include "features/uninstaller/backups.hpp"

#include <cstdio>

#include "base/command_line.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "kit/file_store.hpp"

namespace qy {
namespace {

constexpr std::string_view k_backups_dir_failed = "创建备份目录失败：{}";
constexpr std::string_view k_backup_dir_failed = "创建备份子目录失败：{}";

constexpr std::size_t k_label_chars = 36;
// Backups of one label within one second; past this something else is wrong.
constexpr int k_max_same_name = 1000;

bool already_exists(const OsError& e) { return e.code == 183 || e.code == 80; }

std::string time_stamp(const Ports& ports) {
    const std::int64_t ns = ports.clock->now_unix_ns();
    std::int64_t seconds = ns / 1'000'000'000;
    if (ns % 1'000'000'000 < 0) --seconds;
    const CivilTime t = ports.clock->local_time(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

// Takes a folder of its own below `backups`: the first of "<base>", "<base>_2", ... that
// did not exist yet.
CommandResult<std::string> create_backup_folder(const Ports& ports, const std::string& backups,
                                                const std::string& base) {
    for (int n = 1;; ++n) {
        const std::string dir = winpath::join(backups, n == 1 ? base : base + "_" + std::to_string(n));
        auto made = ports.fs->create_directory(dir);
        if (made) return dir;
        if (!already_exists(made.error()) || n == k_max_same_name)
            return command_error(CommandErrorKind::Storage, fill(k_backup_dir_failed, os_error_text(made.error())));
    }
}

// Removes the files of a backup that exported nothing, then the folder. Only plain files
// are removed; anything else keeps the folder in place. Failures are ignored.
void remove_backup_folder(const Ports& ports, const std::string& dir) {
    std::vector<std::string> files;
    (void)ports.fs->list_directory(dir, [&](const DirEntry& e) {
        if (!e.info.is_directory && !e.info.is_reparse_point) files.push_back(winpath::join(dir, e.name));
        return true;
    });
    for (const auto& file : files) (void)ports.fs->remove_file(file);
    (void)ports.fs->remove_directory(dir);
}

bool export_key(const Ports& ports, const std::string& reg_exe, const std::string& key, const std::string& file) {
    RunOptions options;
    options.timeout = k_reg_export_timeout;
    // "/y" always: without it reg.exe prompts before overwriting, and Wine's prompt loops.
    auto run = ports.processes->run(reg_exe, join_windows_command_line(reg_exe, {"export", key, file, "/y"}), options);
    if (!run || run->exit_code != 0) return false;
    auto info = ports.fs->metadata(file);
    return info && !info->is_directory;
}

}  // namespace

CommandResult<std::string> backups_dir(const Ports& ports) {
    auto data = app_data_dir(ports);
    if (!data) return err(std::move(data).error());
    std::string dir = winpath::join(*data, "backups");
    if (auto made = ports.fs->create_directories(dir); !made)
        return command_error(CommandErrorKind::Storage, fill(k_backups_dir_failed, os_error_text(made.error())));
    return dir;
}

std::string backup_label_text(std::string_view label) {
    std::string out;
    const std::string_view head = text::first_chars(label, k_label_chars);
    for (std::size_t at = 0; at < head.size();) {
        const text::Decoded d = text::decode_utf8(head, at);
        const char32_t cp = d.cp;
        const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-';
        out += keep ? static_cast<char>(cp) : '_';
        at += d.len;
    }
    std::string trimmed(text::trim_char(out, '_'));
    return trimmed.empty() ? "app" : trimmed;
}

std::string backup_file_name(std::size_t index) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "reg_%02zu.reg", index);
    return buffer;
}

CommandResult<std::optional<std::string>> export_registry_backup(const Ports& ports, std::string_view label,
                                                                 const std::vector<std::string>& keys) {
    if (keys.empty()) return std::optional<std::string>();
    auto backups = backups_dir(ports);
    if (!backups) return err(std::move(backups).error());
    auto dir = create_backup_folder(ports, *backups, time_stamp(ports) + "_" + backup_label_text(label));
    if (!dir) return err(std::move(dir).error());

    // Taken from the system folder by full path: never a reg.exe found on the search path
    // or in the working folder.
    auto system = ports.env->known_folder(KnownFolder::System);
    std::size_t exported = 0;
    if (system) {
        const std::string reg_exe = winpath::join(*system, "reg.exe");
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (export_key(ports, reg_exe, keys[i], winpath::join(*dir, backup_file_name(i)))) ++exported;
    }
    if (exported > 0) return std::optional<std::string>(*dir);
    remove_backup_folder(ports, *dir);
    return std::optional<std::string>();
}

}  // namespace qy
