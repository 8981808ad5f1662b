/*
 * Routes each page invoke by name to a handler, and holds the kit's own synchronous handlers.
 * Every feature exposes a span of CommandEntry rows, and k_command_lists gathers them. by_length
 * files pointers to those rows into buckets by name length once. dispatch_command then searches
 * only the bucket that matches the invoke's name length. Handlers read their arguments with
 * read_arg and answer through the invoke's shared Responder: argument failures are rejected with
 * the plain argument-error text, and everything else with a serialized CommandError.
 */
#include "kit/commands.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "features/uninstaller/broken_entries.hpp"
#include "features/uninstaller/clean.hpp"
#include "features/uninstaller/executor.hpp"
#include "features/uninstaller/export.hpp"
#include "features/uninstaller/icon.hpp"
#include "features/uninstaller/idle.hpp"
#include "features/uninstaller/inventory_commands.hpp"
#include "features/uninstaller/leftovers.hpp"
#include "features/uninstaller/locking.hpp"
#include "features/uninstaller/scanner.hpp"
#include "features/uninstaller/system_actions.hpp"
#include "features/uninstaller/web_search.hpp"
#include "kit/ai_catalog.hpp"
#include "kit/ai_state.hpp"
#include "kit/async_command.hpp"
#include "kit/browser.hpp"
#include "kit/command_table.hpp"
#include "kit/diagnostics.hpp"
#include "kit/manifest.hpp"
#include "kit/settings.hpp"

namespace qy {
namespace {

// Two rejection shapes reach the page: reject_error sends the {code, message} object, while
// reject_arg sends the argument-error text from read_arg as a bare JSON string.
void reject_error(Invoke& inv, CommandError e) { inv.responder->reject(serialize_command_error(std::move(e))); }
void reject_arg(Invoke& inv, std::string text) { inv.responder->reject(json::Value(std::move(text))); }

void kit_get_manifest(App&, Invoke& inv) { inv.responder->resolve(serialize_app_manifest(app_manifest())); }

void kit_get_settings(App& app, Invoke& inv) {
    auto settings = load_kit_settings(app.ports);
    if (!settings) return reject_error(inv, std::move(settings).error());
    inv.responder->resolve(serialize_kit_settings(*settings));
}

void kit_save_settings(App& app, Invoke& inv) {
    auto settings = read_arg(inv, "settings", deserialize_kit_settings);
    // A missing or unreadable "settings" member is refused before anything is written to disk.
    if (!settings) return reject_arg(inv, std::move(settings).error());
    auto saved = save_kit_settings(app.ports, *settings);
    if (!saved) return reject_error(inv, std::move(saved).error());
    inv.responder->resolve(nullptr);
}

void kit_get_ai_state(App& app, Invoke& inv) { reply_ai_user_state(*inv.responder, load_ai_user_state(app.ports)); }

void kit_get_ai_catalog(App& app, Invoke& inv) { inv.responder->resolve(serialize_ai_catalog(load_ai_catalog(app.ports))); }

void kit_list_shared_ai_profiles(App& app, Invoke& inv) {
    // Whether shared profiles are looked for in the keychain comes from the embedded manifest's AI
    // capability, whose value defaults to true when the manifest leaves it out.
    auto shared = list_new_shared_ai_profiles(app.ports, app_manifest().capabilities.ai.sharedKeychain);
    if (!shared) return reject_error(inv, std::move(shared).error());
    inv.responder->resolve(serialize_ai_profiles(*shared));
}

void kit_bind_ai_slot(App& app, Invoke& inv) {
    auto slot = read_arg(inv, "slot", json::read_string);
    if (!slot) return reject_arg(inv, std::move(slot).error());
    auto profile_id = read_arg(inv, "profileId", json::read_string);
    if (!profile_id) return reject_arg(inv, std::move(profile_id).error());
    auto state = load_ai_user_state(app.ports);
    if (!state) return reject_error(inv, std::move(state).error());
    // The profile must already exist in the saved state. The loop keeps scanning after a match,
    // which only costs time because the result stays true.
    bool known = false;
    for (const auto& p : state->profiles) known = known || p.profileId == *profile_id;
    if (!known) return reject_error(inv, {CommandErrorKind::InvalidInput, "未找到指定的模型配置"});
    // Assigning by slot name adds a binding or replaces the slot's previous profile. The state is
    // saved before the reply, so a failed save answers with its error and the page never receives
    // the changed state.
    state->slotBindings[*slot] = *profile_id;
    auto saved = save_ai_user_state(app.ports, *state);
    if (!saved) return reject_error(inv, std::move(saved).error());
    reply_ai_user_state(*inv.responder, std::move(state));
}

void kit_get_diagnostic_logs(App& app, Invoke& inv) {
    auto client_logs = read_arg(inv, "clientLogs", json::read_string);
    if (!client_logs) return reject_arg(inv, std::move(client_logs).error());
    inv.responder->resolve(build_diagnostic_text(app.ports, *client_logs));
}

// Each message array gives a distinct instantiation, so a fixed refusal fits the table's plain
// function-pointer type without capturing anything. The arrays need static storage to be template
// arguments.
template <const char* Message>
void unavailable(App&, Invoke& inv) {
    reject_error(inv, {CommandErrorKind::Unavailable, Message});
}
constexpr char k_sync_prod_to_dev[] = "仅开发版支持同步正式版数据";
constexpr char k_reset_dev_data[] = "仅开发版支持重置测试数据";
constexpr char k_open_capture_dir[] = "仅开发模式支持打开截图目录";

void kit_capture_window_png(App& app, Invoke& inv) {
    // The filename is still read, so a missing or non-string argument gets the argument error
    // rather than the Unavailable refusal.
    auto filename = read_arg(inv, "filename", json::read_string);
    if (!filename) return reject_arg(inv, std::move(filename).error());
    reject_error(inv, {CommandErrorKind::Unavailable, "仅开发模式支持窗口截图"});
    (void)app;
}

constexpr CommandEntry k_kit_commands[] = {
    {"kit_get_manifest", kit_get_manifest},
    {"kit_get_settings", kit_get_settings},
    {"kit_save_settings", kit_save_settings},
    {"kit_get_ai_catalog", kit_get_ai_catalog},
    {"kit_get_ai_state", kit_get_ai_state},
    {"kit_list_shared_ai_profiles", kit_list_shared_ai_profiles},
    {"kit_bind_ai_slot", kit_bind_ai_slot},
    {"kit_get_diagnostic_logs", kit_get_diagnostic_logs},
    {"kit_sync_prod_to_dev", unavailable<k_sync_prod_to_dev>},
    {"kit_reset_dev_data", unavailable<k_reset_dev_data>},
    {"kit_capture_window_png", kit_capture_window_png},
    {"kit_open_capture_dir", unavailable<k_open_capture_dir>},
};

}  // namespace

std::span<const CommandEntry> kit_commands() { return k_kit_commands; }

namespace {

// Every command list of the program; a new feature adds its list here.
const std::span<const CommandEntry> k_command_lists[] = {kit_commands(), shell_commands(), inventory_commands(), listing_commands(),
                                                         idle_commands(), export_commands(), web_search_commands(), browser_commands(),
                                                         uninstall_commands(), icon_commands(), system_action_commands(),
                                                         leftover_commands(), broken_entry_commands(), clean_commands(), locking_commands()};

// Names shorter or longer than these bounds are refused before any look-up. k_max_name also sizes
// the bucket array, which is indexed directly by name length.
constexpr std::size_t k_min_name = 12;
constexpr std::size_t k_max_name = 29;

// Candidates grouped by name length, built once; a look-up neither allocates nor hashes.
const std::array<std::vector<const CommandEntry*>, k_max_name + 1>& by_length() {
    // Built on the first call. A function-local static is initialised once, even when several
    // callers arrive at the same time.
    static const auto table = [] {
        std::array<std::vector<const CommandEntry*>, k_max_name + 1> t;
        for (const auto& list : k_command_lists)
            for (const auto& c : list) t[c.name.size()].push_back(&c);
        return t;
    }();
    return table;
}

// Whole-name comparison in 8-byte blocks; the last block overlaps when the length is not
// a multiple of 8 (every name has at least 12 bytes).
bool same_name(std::string_view a, std::string_view b) {
    // Only a's length is used, because the caller compares names taken from the same length
    // bucket. For 12 bytes, the loop compares bytes 0-7 and the final block compares bytes 4-11.
    // For 16 bytes, the loop compares blocks 0 and 8, then block 8 again.
    std::size_t n = a.size();
    auto block = [](std::string_view s, std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, s.data() + at, 8);
        return v;
    };
    for (std::size_t at = 0; at + 8 <= n; at += 8)
        if (block(a, at) != block(b, at)) return false;
    return block(a, n - 8) == block(b, n - 8);
}

}  // namespace

bool dispatch_command(App& app, Invoke& invoke) {
    std::string_view name = invoke.cmd;
    // Example: "kit_get_manifest" has 16 characters, so only the 16-byte bucket is searched. A
    // 40-character name returns false without touching the table.
    if (name.size() < k_min_name || name.size() > k_max_name) return false;
    for (const CommandEntry* c : by_length()[name.size()]) {
        if (same_name(name, c->name)) {
            // The first matching row wins, in k_command_lists order and then in row order, so a
            // repeated name never reaches its later handler.
            c->handler(app, invoke);
            return true;
        }
    }
    return false;
}

// For the name "foo" this gives "Command foo not found".
std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace qy
