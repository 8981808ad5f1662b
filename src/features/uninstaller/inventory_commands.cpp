/*
 * Registers the three inventory commands: two compute folder sizes on a blocking worker and one
 * reports system status. Each runs through spawn_command with its own failure text. An argument
 * that is missing or malformed rejects the invoke with the reader's error text before any work
 * starts; otherwise the result is answered as JSON.
 */
#include "features/uninstaller/inventory_commands.hpp"

#include "features/uninstaller/sizes.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_app_size_failed = "计算体积异常：{}";
constexpr std::string_view k_batch_size_failed = "批量计算体积异常：{}";
// The status body has no job of its own; if it fails it answers as an invoke left without
// an answer would.
constexpr std::string_view k_status_failed = "命令执行异常，未返回结果";

// The rejection payload is the reader's message as a JSON string.
void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

void qy_calculate_app_size(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_app_size_failed, [](App& app, Invoke& inv) {
        auto location = read_arg(inv, "installLocation", json::read_string);
        if (!location) return reject_arg(inv, std::move(location).error());
        // The blocking task captures the filesystem port and the argument by value, so it holds
        // nothing from the invocation.
        answer(*inv.responder,
               await_blocking(app, k_app_size_failed, [fs = app.ports.fs, location = std::move(location).value()]()
                                  -> CommandResult<json::Value> { return json::Value(compute_app_size(*fs, location)); }));
    });
}

void qy_calculate_app_sizes_batch(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_batch_size_failed, [](App& app, Invoke& inv) {
        auto requests = read_arg(inv, "requests", [](const json::Value& v) {
            return json::read_vector<SizeRequest>(v, deserialize_size_request);
        });
        if (!requests) return reject_arg(inv, std::move(requests).error());
        answer(*inv.responder,
               await_blocking(app, k_batch_size_failed, [fs = app.ports.fs, requests = std::move(requests).value()]()
                                  -> CommandResult<json::Value> { return compute_app_sizes(*fs, requests); }));
    });
}

void qy_get_system_status(App& app, Invoke& invoke) {
    // An error from get_system_status is returned to spawn_command rather than answered here.
    spawn_command(app, std::move(invoke), k_status_failed, [](App& app, Invoke&) -> CommandResult<json::Value> {
        auto status = get_system_status(app.ports);
        if (!status) return err(std::move(status).error());
        return serialize_system_status(*status);
    });
}

// The first member of each entry is the command name the page invokes.
constexpr CommandEntry k_inventory_commands[] = {
    {"qy_calculate_app_size", qy_calculate_app_size},
    {"qy_calculate_app_sizes_batch", qy_calculate_app_sizes_batch},
    {"qy_get_system_status", qy_get_system_status},
};

}  // namespace

std::span<const CommandEntry> inventory_commands() { return k_inventory_commands; }

}  // namespace qy
