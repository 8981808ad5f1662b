/*
 * Finds which processes hold the files under given paths and ends processes on request, both
 * exposed as commands. collect_lock_candidates turns the given paths into a capped,
 * case-insensitively distinct file list, with walk_folder gathering files with telling extensions
 * ahead of the others. find_locking_processes_job hands that list to a Restart Manager session on
 * the process-control port, reads its records in two calls and ends the session before returning.
 * The two command handlers read their JSON argument, run the job through await_blocking and answer
 * with its JSON result.
 */
#include "features/uninstaller/locking.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_find_failed = "检测占用进程异常：{}";
constexpr std::string_view k_kill_failed = "结束进程异常：{}";
// The {} here is filled with the return code that rm_start_session gave.
constexpr std::string_view k_rm_start_failed = "启动 Restart Manager 失败（错误码 {}）";

// Folders at depths 0 to 4 below a given path are listed, and a folder at depth 5 is not entered.
constexpr std::size_t k_max_depth = 5;
// This limit applies across the whole walk of one given path, not to each folder. Priority files
// stop only at k_lock_file_cap.
constexpr std::size_t k_other_files_per_folder = 40;
constexpr std::uint32_t k_rm_extra_records = 4;
// This is the code the first list call answers when records exist but no room was given. With the
// needed count, it sizes a second call that asks for 4 records more than needed.
constexpr std::uint32_t k_error_more_data = 234;
constexpr std::uint32_t k_killed_exit_code = 1;
constexpr std::chrono::milliseconds k_after_kill_pause{250};

// The match is exact and in lower case. extension_of lowers the text first, so "Foo.DLL" matches
// through "dll".
bool is_priority_extension(std::string_view ext) {
    static constexpr std::string_view k_priority[] = {"db", "exe", "dll", "sys", "ocx", "pyd", "node", "lock", "sqlite"};
    return std::find(std::begin(k_priority), std::end(k_priority), ext) != std::end(k_priority);
}

// The extension is the text after the last dot, ASCII lower-cased, so "data.Tar.GZ" gives "gz". An
// entry whose name is not valid has no extension and so is never a priority file.
std::string extension_of(const DirEntry& e) {
    if (!e.name_valid) return {};
    const std::size_t dot = e.name.rfind('.');
    // A name that is all extension (".gitignore") has none, as a path's extension goes.
    if (dot == std::string::npos || dot == 0) return {};
    return text::ascii_lower(std::string_view(e.name).substr(dot + 1));
}

bool is_plain_file(const FileInfo& info) { return !info.is_directory && !info.is_reparse_point; }

// Files found below one given path. collect_lock_candidates takes the priority ones first and the
// others after them.
struct FolderFiles {
    std::vector<std::string> priority;
    std::vector<std::string> others;
};

// Depth first in listing order; `folder` sits at `depth`. Returns false once the priority
// list is full, which ends the walk.
bool walk_folder(FileSystem& fs, const std::string& folder, std::size_t depth, FolderFiles& files) {
    // Reaching depth 5 stops only this branch. Returning true lets the sibling entries carry on.
    if (depth >= k_max_depth) return true;
    // The listing is read whole and closed before descending, so one listing is open at a time.
    std::vector<DirEntry> entries;
    // A folder that cannot be listed is skipped, and the walk goes on with the rest.
    if (!fs.list_directory(folder, [&](const DirEntry& e) {
            entries.push_back(e);
            return true;
        }))
        return true;
    for (const auto& e : entries) {
        const std::string child = winpath::join(folder, e.name);
        // Links, whether to folders or to files, are neither entered nor kept.
        if (e.info.is_reparse_point) continue;
        if (e.info.is_directory) {
            if (!walk_folder(fs, child, depth + 1, files)) return false;
            continue;
        }
        if (is_priority_extension(extension_of(e))) {
            files.priority.push_back(child);
            // Reaching 120 priority files returns false up through every level of recursion, so no
            // further entries are looked at.
            if (files.priority.size() >= k_lock_file_cap) return false;
        } else if (files.others.size() < k_other_files_per_folder) {
            files.others.push_back(child);
        }
    }
    return true;
}

std::string trimmed_text(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace

// A missing serviceName is written as JSON null, so the key is always present.
json::Value serialize_locking_process(const LockingProcess& process) {
    json::Value v = json::Value::object();
    v["pid"] = process.pid;
    v["name"] = process.name;
    v["serviceName"] = process.serviceName ? json::Value(*process.serviceName) : json::Value(nullptr);
    return v;
}

std::vector<std::string> collect_lock_candidates(FileSystem& fs, const std::vector<std::string>& paths) {
    std::vector<std::string> list;
    std::set<std::string> seen;
    // A path is kept only while fewer than 120 are kept and its lower-cased form is new. C:\A.dll
    // and c:\a.DLL give one entry, in the first spelling met.
    auto take = [&](const std::string& path) {
        if (list.size() < k_lock_file_cap && seen.insert(text::to_lower(path)).second) list.push_back(path);
    };
    for (const auto& path : paths) {
        if (list.size() >= k_lock_file_cap) break;
        // A path whose metadata cannot be read is skipped.
        auto info = fs.metadata(path);
        if (!info) continue;
        if (is_plain_file(*info)) {
            take(path);
            continue;
        }
        // Anything that is not a plain file is walked. Its priority files are taken before its
        // others, so near the cap the telling files win.
        FolderFiles files;
        walk_folder(fs, path, 0, files);
        for (const auto& f : files.priority) take(f);
        for (const auto& f : files.others) take(f);
    }
    return list;
}

CommandResult<std::vector<LockingProcess>> find_locking_processes_job(const Ports& ports,
                                                                      const std::vector<std::string>& paths) {
    const std::vector<std::string> files = collect_lock_candidates(*ports.fs, paths);
    // With no files, no session is started at all.
    if (files.empty()) return std::vector<LockingProcess>{};

    auto& control = *ports.process_control;
    std::uint32_t session = 0;
    if (const std::uint32_t rc = control.rm_start_session(session); rc != 0)
        return command_error(CommandErrorKind::Internal, fill(k_rm_start_failed, std::to_string(rc)));

    // Every failure inside this lambda answers an empty list rather than an error. Whatever it
    // returns, the session is ended right after it.
    auto listed = [&]() -> std::vector<LockingProcess> {
        if (control.rm_register_files(session, files) != 0) return {};
        const RmListAnswer sized = control.rm_get_list(session, 0);
        // The first call asks for zero records. Any code other than more-data, or a needed count
        // of zero, gives an empty list.
        if (sized.code != k_error_more_data || sized.needed == 0) return {};
        const RmListAnswer answer = control.rm_get_list(session, sized.needed + k_rm_extra_records);
        if (answer.code != 0) return {};
        const std::uint32_t own = control.own_pid();
        std::set<std::uint32_t> taken;
        std::vector<LockingProcess> out;
        for (const auto& record : answer.records) {
            // Id 0, the own process and repeated ids are skipped, so the first record of each id
            // is the one kept.
            if (record.pid == 0 || record.pid == own || !taken.insert(record.pid).second) continue;
            LockingProcess p{record.pid, trimmed_text(record.app_name), std::nullopt};
            // A blank application name falls back to, for example, "PID 1234" for id 1234.
            if (p.name.empty()) p.name = "PID " + std::to_string(record.pid);
            if (std::string service = trimmed_text(record.service_short_name); !service.empty())
                p.serviceName = std::move(service);
            out.push_back(std::move(p));
        }
        // The sort ignores letter case and is stable, so equal names keep the Restart Manager's
        // order.
        std::stable_sort(out.begin(), out.end(), [](const LockingProcess& a, const LockingProcess& b) {
            return text::to_lower(a.name) < text::to_lower(b.name);
        });
        return out;
    }();
    control.rm_end_session(session);
    return listed;
}

std::uint64_t kill_processes_job(const Ports& ports, const std::vector<std::uint32_t>& pids) {
    auto& control = *ports.process_control;
    const std::uint32_t own = control.own_pid();
    std::uint64_t count = 0;
    for (std::uint32_t pid : pids) {
        // Id 0 and the own process are passed over without counting. Only terminations the port
        // reports as done are counted.
        if (pid == 0 || pid == own) continue;
        if (control.terminate(pid, k_killed_exit_code)) ++count;
    }
    // Gives the system a moment to release what the ended processes held.
    if (count > 0) ports.clock->sleep_for(k_after_kill_pause);
    return count;
}

namespace {

// Rejects the call with the argument's error text as a JSON string, before any blocking work
// starts.
void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

void qy_find_locking_processes(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_find_failed, [](App& app, Invoke& inv) {
        // When "paths" cannot be read as a string list, the call is rejected with that error
        // instead of answered.
        auto paths = read_arg(inv, "paths", json::read_string_list);
        if (!paths) return reject_arg(inv, std::move(paths).error());
        answer(*inv.responder,
               await_blocking(app, k_find_failed,
                              [ports = app.ports, paths = std::move(paths).value()]() -> CommandResult<json::Value> {
                                  // A failed session start becomes the command's error. Otherwise
                                  // the processes become an array of objects in their sorted
                                  // order.
                                  auto found = find_locking_processes_job(ports, paths);
                                  if (!found) return err(std::move(found).error());
                                  json::Value list = json::Value::array();
                                  for (const auto& p : *found) list.push_back(serialize_locking_process(p));
                                  return list;
                              }));
    });
}

void qy_kill_processes(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_kill_failed, [](App& app, Invoke& inv) {
        // Each id must read as an unsigned 32-bit number, or the whole call is rejected.
        auto pids = read_arg(inv, "pids", [](const json::Value& v) {
            return json::read_vector<std::uint32_t>(v, json::read_u32);
        });
        if (!pids) return reject_arg(inv, std::move(pids).error());
        answer(*inv.responder,
               await_blocking(app, k_kill_failed,
                              [ports = app.ports, pids = std::move(pids).value()]() -> CommandResult<json::Value> {
                                  // The answer is the count of ended processes as a JSON number.
                                  return json::Value(kill_processes_job(ports, pids));
                              }));
    });
}

// The names under which the two handlers are registered; locking_commands hands out this table.
constexpr CommandEntry k_locking_commands[] = {
    {"qy_find_locking_processes", qy_find_locking_processes},
    {"qy_kill_processes", qy_kill_processes},
};

}  // namespace

std::span<const CommandEntry> locking_commands() { return k_locking_commands; }

}  // namespace qy
