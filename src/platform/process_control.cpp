/*
 * Ends a process and everything below it, trying the system's taskkill first and a tree walk when
 * that fails. The walk takes one snapshot of parent ids, maps each parent to its children, lists
 * the descendants deepest first and terminates them before the root. Only the root's termination
 * decides the result.
 */
#include "platform/process_control.hpp"

#include <chrono>
#include <map>
#include <set>

#include "base/command_line.hpp"
#include "base/win_path.hpp"
#include "platform/ports.hpp"

namespace qy {
namespace {

// A taskkill that runs past this fails with a timeout, which sends the call on to the fallback
// walk.
constexpr std::chrono::milliseconds k_taskkill_timeout{30'000};
constexpr std::uint32_t k_killed_exit_code = 1;

bool taskkill_tree(const Ports& ports, std::uint32_t pid) {
    auto system = ports.env->known_folder(KnownFolder::System);
    if (!system) return false;
    const std::string program = winpath::join(*system, "taskkill.exe");
    const std::string line = join_windows_command_line(program, {"/PID", std::to_string(pid), "/T", "/F"});
    RunOptions options;
    options.timeout = k_taskkill_timeout;
    auto ran = ports.processes->run(program, line, options);
    return ran && ran->exit_code == 0;
}

// Post-order: each process after everything below it. `seen` guards against the cycles that
// reused parent ids can make.
void descendants(const std::multimap<std::uint32_t, std::uint32_t>& children, std::uint32_t pid,
                 std::set<std::uint32_t>& seen, std::vector<std::uint32_t>& out) {
    auto [from, to] = children.equal_range(pid);
    for (auto it = from; it != to; ++it) {
        // A pid already seen is skipped along with its subtree, so each pid is listed once; for
        // 10→20→30, out gets 30, then 20.
        if (!seen.insert(it->second).second) continue;
        descendants(children, it->second, seen, out);
        out.push_back(it->second);
    }
}

}  // namespace

Status<OsError> terminate_process_tree(const Ports& ports, std::uint32_t pid) {
    auto& control = *ports.process_control;
    const std::uint32_t own = control.own_pid();
    if (pid == 0 || pid == own) return err(OsError{87, "The parameter is incorrect."});
    if (taskkill_tree(ports, pid)) return ok_unit;

    auto processes = control.snapshot();
    if (!processes) return err(std::move(processes).error());
    std::multimap<std::uint32_t, std::uint32_t> children;
    for (const auto& p : *processes)
        if (p.pid != 0 && p.pid != p.parent_pid) children.emplace(p.parent_pid, p.pid);
    // Seeding keeps the root, the own process and id 0 out of the list even where reused ids place
    // them below the root.
    std::set<std::uint32_t> seen{pid, own, 0};
    std::vector<std::uint32_t> order;
    descendants(children, pid, seen, order);
    // A child that has exited meanwhile is no failure of the tree.
    for (std::uint32_t child : order) (void)control.terminate(child, k_killed_exit_code);
    return control.terminate(pid, k_killed_exit_code);
}

}  // namespace qy
