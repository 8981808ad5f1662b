/*
 * Finds uninstall entries whose named install folder and uninstaller are all missing, and removes
 * a given list of entries after exporting their keys to one registry backup. Each of the two
 * commands reads the apps argument and rejects the invoke when it is bad. Otherwise it runs the
 * file-system or registry work through await_blocking, with its own copy of the ports and the
 * decoded list, and answers JSON.
 */
#include "features/uninstaller/broken_entries.hpp"

#include "base/unicode.hpp"
#include "features/uninstaller/app_args.hpp"
#include "features/uninstaller/backups.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_find_failed = "扫描失效条目异常：{}";
constexpr std::string_view k_remove_failed = "清理失效条目异常：{}";
constexpr std::string_view k_backup_label = "broken_entries";

constexpr std::string_view k_folder_missing = "安装目录已不存在";
constexpr std::string_view k_both_missing = "安装目录与卸载程序均已丢失";
constexpr std::string_view k_uninstaller_missing = "卸载程序文件已不存在";

// An empty path counts as missing without asking the file system; any successful metadata lookup,
// file or folder, counts as present.
bool path_exists(FileSystem& fs, const std::string& path) { return !path.empty() && fs.metadata(path); }

}  // namespace

json::Value serialize_broken_entry(const BrokenEntry& entry) {
    json::Value v = json::Value::object();
    serialize_app_field(v, entry.app);
    v["reason"] = entry.reason;
    v["selected"] = entry.selected;
    return v;
}

std::vector<BrokenEntry> detect_broken_entries(const Ports& ports, const std::vector<InstalledApp>& apps) {
    std::vector<BrokenEntry> broken;
    for (const auto& app : apps) {
        if (app.kind == AppKind::Store || app.isSystemComponent || app.isWindowsInstaller) continue;
        std::optional<std::string> uninstaller;
        if (app.uninstallString) {
            // MsiExec entries name no file of the program; their state is the installer's.
            if (text::ascii_lower(*app.uninstallString).find("msiexec") != std::string::npos) continue;
            // When no program path can be taken from the uninstall string, the entry is judged by
            // its install folder alone.
            uninstaller = program_path_from_command(*app.uninstallString);
        }
        const bool folder_named = app.installLocation.has_value();
        const bool uninstaller_named = uninstaller.has_value();
        // An entry naming neither a folder nor an uninstaller can't be judged and is not reported.
        if (!folder_named && !uninstaller_named) continue;
        // Any named path that still exists keeps the entry out; an entry is reported only when
        // every path it names is missing.
        if (folder_named && path_exists(*ports.fs, *app.installLocation)) continue;
        if (uninstaller_named && path_exists(*ports.fs, *uninstaller)) continue;
        // The reason tells which paths were named: the folder alone gives k_folder_missing, both
        // give k_both_missing, and the uninstaller alone gives k_uninstaller_missing.
        const std::string_view reason = !uninstaller_named ? k_folder_missing
                                        : folder_named     ? k_both_missing
                                                           : k_uninstaller_missing;
        broken.push_back(BrokenEntry{app, std::string(reason), true});
    }
    return broken;
}

CommandResult<CleanResult> remove_broken_entries_job(const Ports& ports, const std::vector<InstalledApp>& apps) {
    std::vector<const InstalledApp*> kept;
    std::vector<std::string> keys;
    for (const auto& app : apps) {
        // Entries under the Appx root are dropped; keys stays parallel to kept, one key per
        // remaining program, in input order.
        if (app.registryRoot == RegistryRoot::Appx) continue;
        kept.push_back(&app);
        keys.push_back(app.registryKeyPath);
    }
    CleanResult result;
    // With nothing left, the result is all zeros and no backup folder is created.
    if (kept.empty()) return result;

    // A failed backup aborts before any deletion; a backup that exported nothing leaves backupDir
    // empty, but deletion still goes ahead.
    auto backup = export_registry_backup(ports, k_backup_label, keys);
    if (!backup) return err(std::move(backup).error());
    result.backupDir = std::move(backup).value();

    for (const InstalledApp* app : kept) {
        // Each key is deleted on its own; a failure is recorded under the program's name and the
        // loop continues.
        if (auto deleted = delete_registry_tree(ports, app->registryKeyPath); deleted)
            ++result.removedCount;
        else
            result.failed.push_back(CleanFailure{app->name, std::move(deleted).error()});
    }
    return result;
}

namespace {

void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

void qy_find_broken_entries(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_find_failed, [](App& app, Invoke& inv) {
        auto apps = read_apps_argument(inv.args, inv.cmd, "apps");
        if (!apps) return reject_arg(inv, std::move(apps).error());
        // The decoded list is moved into the lambda and ports copied, so the blocking work holds
        // no reference to the invoke.
        answer(*inv.responder, await_blocking(app, k_find_failed,
                                              [ports = app.ports, apps = std::move(apps).value()]()
                                                  -> CommandResult<json::Value> {
                                                  json::Value list = json::Value::array();
                                                  for (const auto& e : detect_broken_entries(ports, apps))
                                                      list.push_back(serialize_broken_entry(e));
                                                  return list;
                                              }));
    });
}

void qy_remove_broken_entries(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_remove_failed, [](App& app, Invoke& inv) {
        auto apps = read_apps_argument(inv.args, inv.cmd, "apps");
        if (!apps) return reject_arg(inv, std::move(apps).error());
        answer(*inv.responder, await_blocking(app, k_remove_failed,
                                              [ports = app.ports, apps = std::move(apps).value()]()
                                                  -> CommandResult<json::Value> {
                                                  auto result = remove_broken_entries_job(ports, apps);
                                                  if (!result) return err(std::move(result).error());
                                                  return serialize_clean_result(*result);
                                              }));
    });
}

constexpr CommandEntry k_broken_entry_commands[] = {
    {"qy_find_broken_entries", qy_find_broken_entries},
    {"qy_remove_broken_entries", qy_remove_broken_entries},
};

}  // namespace

// Exposes the static command table as a span.
std::span<const CommandEntry> broken_entry_commands() { return k_broken_entry_commands; }

}  // namespace qy
