/*
 * Carries out the deletions chosen after a leftover scan, and the removal of one uninstall entry
 * on its own. clean_leftover_items keeps the selected items, exports every registry item's path to
 * one backup, then handles each item by kind. File-system items pass the protected-path guard and
 * go to the Deleter port, registry keys go to delete_registry_tree, and values are deleted from a
 * key opened for SetValue. Outcomes accumulate in one CleanResult, which serialize_clean_result
 * turns into the JSON answered by qy_clean_leftovers; qy_remove_registry_entry answers the backup
 * folder or null.
 */
#include "features/uninstaller/clean.hpp"

#include <limits>

#include "features/uninstaller/app_args.hpp"
#include "features/uninstaller/backups.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "features/uninstaller/safe_delete.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_clean_failed = "清理线程异常：{}";
constexpr std::string_view k_remove_entry_failed = "移除条目异常：{}";
constexpr std::string_view k_protected = "受保护的系统路径，已自动跳过";
constexpr std::string_view k_locked = "文件被占用或权限不足（{}）";
constexpr std::string_view k_unsupported_root = "不支持的注册表根路径";
constexpr std::string_view k_open_value_key_failed = "打开启动项键失败：{}";
constexpr std::string_view k_delete_value_failed = "删除启动项值失败：{}";
constexpr std::string_view k_store_entry = "商店应用不支持仅移除注册表项";

// Caps at the uint64 maximum instead of wrapping: with a at max minus 10 and b at 20, b exceeds
// max minus a, so the sum stays at max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Access denied, sharing or lock violation, or a folder kept by what is still in it.
bool is_in_use_error(const OsError& e) { return e.code == 5 || e.code == 32 || e.code == 33 || e.code == 145; }

bool is_registry_kind(LeftoverKind kind) {
    return kind == LeftoverKind::registryKey || kind == LeftoverKind::registryValue;
}

void clean_fs_item(const Ports& ports, const ProtectedPaths& guard, const LeftoverItem& item, bool permanent,
                   bool schedule_reboot_on_lock, CleanResult& result) {
    // An item already gone raises removedCount but adds nothing to freedBytes.
    if (auto info = ports.fs->symlink_metadata(item.path); !info) {
        // Only what is really gone counts as removed; anything that merely can't be looked
        // at is reported.
        if (info.error().not_found())
            ++result.removedCount;
        else
            result.failed.push_back({item.path, fill(k_locked, os_error_text(info.error()))});
        return;
    }
    // Checked as written and where it really lives: a link along the way (say "Documents
    // and Settings") can lead a harmless-looking path into a protected folder.
    auto real = ports.fs->final_path(item.path);
    if (!is_safe_to_delete(guard, item.path) || (real && !is_safe_to_delete(guard, *real))) {
        result.failed.push_back({item.path, std::string(k_protected)});
        return;
    }
    // permanent chooses between deleting outright and moving to the Recycle Bin; on success either
    // way, freedBytes grows by the item's recorded sizeBytes.
    auto removed = permanent ? ports.deleter->delete_permanently(item.path)
                             : ports.deleter->move_to_recycle_bin(item.path);
    if (removed) {
        ++result.removedCount;
        result.freedBytes = saturating_add(result.freedBytes, item.sizeBytes);
        return;
    }
    // Only what is in use waits for the restart: any other failure (a cancelled or refused
    // move to the Recycle Bin among them) must not turn into a permanent delete later.
    if (schedule_reboot_on_lock && is_in_use_error(removed.error()) && ports.deleter->delete_at_restart(item.path)) {
        ++result.scheduledRebootCount;
        return;
    }
    result.failed.push_back({item.path, fill(k_locked, os_error_text(removed.error()))});
}

Status<std::string> delete_registry_value(const Ports& ports, const std::string& path, const std::string& name) {
    auto parsed = parse_registry_path(path);
    // Paths that don't parse, or whose subkey has an empty component, are refused before any key
    // is opened.
    if (!parsed || has_empty_component(parsed->subkey)) return err(std::string(k_unsupported_root));
    // No view flag: a path through WOW6432Node reaches the 32-bit location by its name.
    auto key = open_reg_key(ports, parsed->root, parsed->subkey, RegView::Default, RegAccess::SetValue);
    if (!key) return err(fill(k_open_value_key_failed, os_error_text(key.error())));
    if (auto deleted = (*key)->delete_value(name); !deleted)
        return err(fill(k_delete_value_failed, os_error_text(deleted.error())));
    return ok_unit;
}

void clean_registry_value(const Ports& ports, const LeftoverItem& item, CleanResult& result) {
    if (!item.valueName) return;  // nothing to name: neither counted nor reported
    if (auto deleted = delete_registry_value(ports, item.path, *item.valueName); !deleted) {
        // The failure is reported under the key path joined to the value name, so two values of
        // one key stay distinguishable.
        result.failed.push_back({item.path + " -> " + *item.valueName, std::move(deleted).error()});
        return;
    }
    ++result.removedCount;
}

}  // namespace

json::Value serialize_clean_result(const CleanResult& result) {
    json::Value failed = json::Value::array();
    for (const auto& f : result.failed) {
        json::Value entry = json::Value::object();
        entry["path"] = f.path;
        entry["reason"] = f.reason;
        failed.push_back(std::move(entry));
    }
    json::Value v = json::Value::object();
    v["removedCount"] = result.removedCount;
    v["scheduledRebootCount"] = result.scheduledRebootCount;
    v["freedBytes"] = result.freedBytes;
    v["backupDir"] = result.backupDir ? json::Value(*result.backupDir) : json::Value(nullptr);
    v["failed"] = std::move(failed);
    return v;
}

CommandResult<CleanResult> clean_leftover_items(const Ports& ports, std::string_view app_name,
                                                const std::vector<LeftoverItem>& items, bool permanent,
                                                bool schedule_reboot_on_lock) {
    std::vector<const LeftoverItem*> kept;
    // Unselected items are ignored entirely: not counted, not reported and not backed up.
    for (const auto& item : items)
        if (item.selected) kept.push_back(&item);
    CleanResult result;
    // With nothing selected, no backup folder is made and the result is all zeros.
    if (kept.empty()) return result;

    // One backup of every registry item first; duplicates stay, and a value exports its key.
    std::vector<std::string> keys;
    for (const auto* item : kept)
        if (is_registry_kind(item->kind)) keys.push_back(item->path);
    // app_name becomes the backup label; with no registry items among the selection the key list
    // is empty, no folder is created and backupDir stays empty.
    auto backup = export_registry_backup(ports, app_name, keys);
    if (!backup) return err(std::move(backup).error());
    result.backupDir = std::move(backup).value();

    // The guard is built once from the environment port and shared by every file-system item.
    const ProtectedPaths guard(*ports.env);
    for (const auto* item : kept) {
        // Items are handled in the order given, and a failure in one never stops the rest.
        switch (item->kind) {
            case LeftoverKind::directory:
            case LeftoverKind::file:
            case LeftoverKind::shortcut:
                clean_fs_item(ports, guard, *item, permanent, schedule_reboot_on_lock, result);
                break;
            case LeftoverKind::registryKey:
                // A registry key is deleted with its whole subtree; the error text from
                // delete_registry_tree becomes the reported reason.
                if (auto deleted = delete_registry_tree(ports, item->path); !deleted)
                    result.failed.push_back({item->path, std::move(deleted).error()});
                else
                    ++result.removedCount;
                break;
            case LeftoverKind::registryValue:
                clean_registry_value(ports, *item, result);
                break;
        }
    }
    return result;
}

CommandResult<std::optional<std::string>> remove_registry_entry_job(const Ports& ports, const InstalledApp& app) {
    // Entries under the Appx root are refused as InvalidInput before any backup is made.
    if (app.registryRoot == RegistryRoot::Appx)
        return command_error(CommandErrorKind::InvalidInput, std::string(k_store_entry));
    // The single uninstall key is exported with the program's name as the backup label.
    auto backup = export_registry_backup(ports, app.name, {app.registryKeyPath});
    if (!backup) return err(std::move(backup).error());
    // A backup written above stays even when the deletion then fails.
    if (auto deleted = delete_registry_tree(ports, app.registryKeyPath); !deleted)
        return command_error(CommandErrorKind::Storage, std::move(deleted).error());
    // The answer may be nullopt when the export produced no file, even though the key has been
    // deleted.
    return std::move(backup).value();
}

namespace {

void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

void qy_clean_leftovers(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_clean_failed, [](App& app, Invoke& inv) {
        // Arguments are read in the order appName, items, permanent, scheduleRebootOnLock; the
        // first bad one rejects the invoke and the rest are not read.
        auto app_name = read_arg(inv, "appName", json::read_string);
        if (!app_name) return reject_arg(inv, std::move(app_name).error());
        auto items = read_arg(inv, "items", [](const json::Value& v) {
            return json::read_vector<LeftoverItem>(v, deserialize_leftover_item);
        });
        if (!items) return reject_arg(inv, std::move(items).error());
        auto permanent = read_arg(inv, "permanent", json::read_bool);
        if (!permanent) return reject_arg(inv, std::move(permanent).error());
        auto schedule = read_arg(inv, "scheduleRebootOnLock", json::read_bool);
        if (!schedule) return reject_arg(inv, std::move(schedule).error());
        // Everything the blocking job needs is captured by value or moved into the lambda handed
        // to await_blocking, so it does not depend on the invoke afterwards.
        answer(*inv.responder,
               await_blocking(app, k_clean_failed,
                              [ports = app.ports, name = std::move(app_name).value(), items = std::move(items).value(),
                               permanent = *permanent, schedule = *schedule]() -> CommandResult<json::Value> {
                                  auto result = clean_leftover_items(ports, name, items, permanent, schedule);
                                  if (!result) return err(std::move(result).error());
                                  return serialize_clean_result(*result);
                              }));
    });
}

void qy_remove_registry_entry(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_remove_entry_failed, [](App& app, Invoke& inv) {
        auto entry = take_app_arg(inv.args, inv.cmd, "app");
        if (!entry) return reject_arg(inv, std::move(entry).error());
        answer(*inv.responder,
               await_blocking(app, k_remove_entry_failed,
                              [ports = app.ports, entry = std::move(entry).value()]() -> CommandResult<json::Value> {
                                  auto backup = remove_registry_entry_job(ports, entry);
                                  if (!backup) return err(std::move(backup).error());
                                  // The answer is the backup folder as a JSON string, or JSON null
                                  // when nothing was exported.
                                  return *backup ? json::Value(**backup) : json::Value(nullptr);
                              }));
    });
}

constexpr CommandEntry k_clean_commands[] = {
    {"qy_clean_leftovers", qy_clean_leftovers},
    {"qy_remove_registry_entry", qy_remove_registry_entry},
};

}  // namespace

// Exposes the static command table as a span.
std::span<const CommandEntry> clean_commands() { return k_clean_commands; }

}  // namespace qy
