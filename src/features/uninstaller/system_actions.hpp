// Actions on the system around an uninstall: a restore point, the elevated relaunch, and
// opening folders and the registry editor.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kit/app.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"

namespace qy {

inline constexpr std::string_view k_default_restore_point_description = "Quellary Batch Uninstall";

// The description as it goes into the restore point: trimmed, then every character that
// could end or open a PowerShell string removed (straight and typographic quotes of both
// kinds) together with control characters, then cut to 64 characters; the default when
// nothing is left.
std::string clean_restore_point_description(std::string_view description);

// The PowerShell script that creates the restore point; `description` must be cleaned.
std::string restore_point_script(std::string_view description);

// The error of a failed Checkpoint-Computer, chosen by its standard error bytes.
CommandError classify_restore_point_failure(std::string_view error_output);

// Creates the restore point through PowerShell from the system folder and answers the
// description used. Refused with `Permission` when the process is not elevated.
CommandResult<std::string> create_restore_point_job(const Ports& ports, std::string_view description);

// Starts the running program again elevated and asks the framework (when there is one) to
// end this instance with code 0.
Status<CommandError> relaunch_as_admin(App& app);

// Shows a folder in the file manager. Only an existing folder is opened: anything else
// (a file, which the shell would run) is refused with `InvalidInput`.
Status<CommandError> open_folder_in_explorer(const Ports& ports, std::string_view path);

// The registry editor's name of its top node for a UI language tag ("zh-CN" -> "计算机").
std::string regedit_root_label(std::string_view language_tag);

// A key path in the form the editor's "LastKey" takes after its label: white space and
// leading backslashes trimmed, a leading label ("Computer\") dropped and HKLM/HKCU/HKCR
// written out.
std::string normalize_regedit_target(std::string_view path);

// Points the registry editor's "LastKey" at the deepest existing key of `registry_path`
// and starts the editor.
Status<CommandError> open_registry_key(const Ports& ports, std::string_view registry_path);

// qy_create_restore_point, qy_relaunch_as_admin, qy_open_install_folder, qy_open_backup_dir,
// qy_open_registry_key.
std::span<const CommandEntry> system_action_commands();

}  // namespace qy
