// The backup folder and the export of registry keys to .reg files before they are deleted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/command_error.hpp"
#include "platform/ports.hpp"

namespace qy {

// How long one "reg.exe export" may run before it is ended and its key counted as not
// exported.
inline constexpr std::chrono::milliseconds k_reg_export_timeout{120'000};

// "backups" in the application data folder, created with its parents when missing. Fails
// with the error of `app_data_dir`, or `Storage` "创建备份目录失败：{}".
CommandResult<std::string> backups_dir(const Ports& ports);

// The label part of a backup's folder name: the first 36 characters of `label`, each ASCII
// letter, digit and "-" kept and every other character replaced by "_", then leading and
// trailing "_" removed; "app" when nothing is left.
std::string backup_label_text(std::string_view label);

// "reg_00.reg", "reg_01.reg", ... "reg_100.reg": the file of the key at `index`.
std::string backup_file_name(std::size_t index);

// Exports each of `keys` (full key paths) with "reg.exe export <key> <file> /y", reg.exe
// taken from the system folder, into a new folder "<%Y%m%d_%H%M%S>_<label text>" of the
// backup folder (local time). A folder of that name that already exists (a backup of the
// same label in the same second) is never reused: the new one gets "_2", "_3", ... A key
// whose export fails (reg.exe not started, timed out, ended with a non-zero code, or left
// no file) is skipped and its position left as a gap in the numbering. Answers the folder
// when at least one key was exported; otherwise removes the folder again and answers
// nullopt, as it does at once for an empty list. Fails only with the error of
// `backups_dir`, or `Storage` "创建备份子目录失败：{}".
CommandResult<std::optional<std::string>> export_registry_backup(const Ports& ports, std::string_view label,
                                                                 const std::vector<std::string>& keys);

}  // namespace qy
