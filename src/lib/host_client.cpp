/*
 * Implements the Framework by exchanging JSON lines with a host process. Each request gets an
 * increasing id and a shared Pending slot in pending_, then blocks on cv_. The slot is filled by
 * handle_response on the reader thread, or with an error by disconnect; otherwise the time-out
 * ends the wait. Notifications are written without waiting. handle_event turns host events into
 * FrameworkEvents via read_event and posts them to the UI executor. connected_ and finished_,
 * guarded by mu_, gate sending: requests and notifications fail before the first ready event,
 * after the input ends, and after exit or restart.
 */
#include "lib/host_client.hpp"

#include <limits>

#include "base/base64.hpp"
#include "base/log.hpp"

namespace qy {
namespace {

constexpr std::string_view k_target = "quellary_lib::kit::runtime";
constexpr char k_not_connected[] = "the host is not connected";

// The argument object naming the main window, which the window operations carry.
json::Value window_args() { return json::Value{{proto::a_window, proto::main_window}}; }

// Error text for an answer that arrived but has the wrong shape, as opposed to a transport
// failure.
std::string shape_error(std::string_view op, std::string_view what) {
    return "unexpected answer to " + std::string(op) + ": " + std::string(what);
}

// Members of answers and events; nothing when missing or of another type or range.
const json::Value* member(const json::Value& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Reads the value as 64-bit and rejects anything outside the int32 range, so 3000000000 gives
// nothing instead of wrapping.
std::optional<std::int32_t> get_i32(const json::Value& obj, std::string_view key) {
    const json::Value* v = member(obj, key);
    if (!v) return std::nullopt;
    auto n = json::read_i64(*v);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

std::optional<std::uint32_t> get_u32(const json::Value& obj, std::string_view key) {
    const json::Value* v = member(obj, key);
    if (!v) return std::nullopt;
    auto n = json::read_u32(*v);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<std::string> get_string(const json::Value& obj, std::string_view key) {
    const json::Value* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// All four members are required; one missing or out of range rejects the area.
std::optional<MonitorArea> read_area(const json::Value& v) {
    auto x = get_i32(v, proto::a_x), y = get_i32(v, proto::a_y);
    auto w = get_u32(v, proto::a_width), h = get_u32(v, proto::a_height);
    if (!x || !y || !w || !h) return std::nullopt;
    return MonitorArea{*x, *y, *w, *h};
}

std::optional<Monitor> read_monitor(const json::Value& v) {
    auto area = read_area(v);
    if (!area) return std::nullopt;
    Monitor m;
    m.area = *area;
    // The work area defaults to the full area. The name may be absent or null, but a present name,
    // work area or scale of the wrong type rejects the whole monitor rather than being dropped.
    m.work_area = *area;
    if (const json::Value* name = member(v, proto::a_monitor_name); name && !name->is_null()) {
        if (!name->is_string()) return std::nullopt;
        m.name = name->get<std::string>();
    }
    if (const json::Value* work = member(v, proto::a_work_area)) {
        auto wa = read_area(*work);
        if (!wa) return std::nullopt;
        m.work_area = *wa;
    }
    if (const json::Value* scale = member(v, proto::a_scale_factor)) {
        if (!scale->is_number()) return std::nullopt;
        m.scale_factor = scale->get<double>();
    }
    return m;
}

// Returns nothing for an unknown name and for any missing or mistyped required argument; extra
// arguments are ignored.
std::optional<FrameworkEvent> read_event(std::string_view name, const json::Value& args) {
    using Kind = FrameworkEvent::Kind;
    FrameworkEvent e;
    if (name == proto::ev_ready) {
        e.kind = Kind::Ready;
        return e;
    }
    // The three window events first require the window name, then their own fields.
    if (name == proto::ev_window_moved || name == proto::ev_window_resized || name == proto::ev_window_close_requested) {
        auto window = get_string(args, proto::a_window);
        if (!window) return std::nullopt;
        e.window = *window;
        if (name == proto::ev_window_moved) {
            e.kind = Kind::WindowMoved;
            auto x = get_i32(args, proto::a_x), y = get_i32(args, proto::a_y);
            if (!x || !y) return std::nullopt;
            e.position = {*x, *y};
        } else if (name == proto::ev_window_resized) {
            e.kind = Kind::WindowResized;
            auto w = get_u32(args, proto::a_width), h = get_u32(args, proto::a_height);
            if (!w || !h) return std::nullopt;
            e.size = {*w, *h};
        } else {
            e.kind = Kind::CloseRequested;
        }
        return e;
    }
    if (name == proto::ev_tray_click) {
        // Both strings must be known spellings; e.g. button "left" with state "double" gives Left
        // and Double, while any other button fails the event.
        e.kind = Kind::TrayClick;
        auto button = get_string(args, proto::a_button), state = get_string(args, proto::a_state);
        if (!button || !state) return std::nullopt;
        if (*button == proto::button_left) e.button = FrameworkEvent::Button::Left;
        else if (*button == proto::button_right) e.button = FrameworkEvent::Button::Right;
        else if (*button == proto::button_middle) e.button = FrameworkEvent::Button::Middle;
        else return std::nullopt;
        if (*state == proto::state_down) e.button_state = FrameworkEvent::ButtonState::Down;
        else if (*state == proto::state_up) e.button_state = FrameworkEvent::ButtonState::Up;
        else if (*state == proto::state_double) e.button_state = FrameworkEvent::ButtonState::Double;
        else return std::nullopt;
        return e;
    }
    if (name == proto::ev_tray_menu) {
        e.kind = Kind::TrayMenu;
        auto item = get_string(args, proto::a_item);
        if (!item) return std::nullopt;
        e.item = *item;
        return e;
    }
    if (name == proto::ev_shortcut) {
        e.kind = Kind::Shortcut;
        auto state = get_string(args, proto::a_state);
        // Only pressed or released are accepted; pressed maps to true.
        if (!state || (*state != proto::state_pressed && *state != proto::state_released)) return std::nullopt;
        e.pressed = *state == proto::state_pressed;
        return e;
    }
    if (name == proto::ev_second_instance) {
        e.kind = Kind::SecondInstance;
        const json::Value* list = member(args, proto::a_args);
        auto cwd = get_string(args, proto::a_cwd);
        if (!list || !cwd) return std::nullopt;
        // Every element must be a string, or the event is rejected.
        auto strings = json::read_string_list(*list);
        if (!strings) return std::nullopt;
        e.args = std::move(strings).value();
        e.cwd = *cwd;
        return e;
    }
    if (name == proto::ev_page_exit) {
        e.kind = Kind::PageExit;
        auto code = get_i32(args, proto::a_code);
        if (!code) return std::nullopt;
        e.code = *code;
        return e;
    }
    if (name == proto::ev_page_restart) {
        e.kind = Kind::PageRestart;
        return e;
    }
    return std::nullopt;
}

}  // namespace

HostClient::HostClient(WriteLine write_line, Executor& ui, std::chrono::milliseconds timeout)
    : write_line_(std::move(write_line)), ui_(ui), timeout_(timeout) {}

void HostClient::set_event_handler(EventHandler handler) {
    std::lock_guard lock(mu_);
    on_event_ = std::move(handler);
}

void HostClient::set_exit_handler(ExitHandler handler) {
    std::lock_guard lock(mu_);
    on_exit_ = std::move(handler);
}

// Only a serialisation failure can be reported here; write_line_ returns nothing.
FwStatus HostClient::write(const json::Value& message) {
    auto text = json::dump_compact(message);
    if (!text) return err(std::move(text).error().message);
    write_line_(*text);
    return ok_unit;
}

// The slot is registered under mu_ before the message is written, so a response that arrives at
// once still finds it. Ids come from next_id_, starting at 1, and are never reused.
FwResult<json::Value> HostClient::request(std::string_view op, json::Value args) {
    auto pending = std::make_shared<Pending>();
    std::int64_t id;
    {
        std::lock_guard lock(mu_);
        if (!connected_ || finished_) return err(std::string(k_not_connected));
        id = next_id_++;
        pending_[id] = pending;
    }
    json::Value message{{proto::k_type, proto::type_request}, {proto::k_id, id}, {proto::k_op, op}, {proto::k_args, std::move(args)}};
    if (auto sent = write(message); !sent) {
        std::lock_guard lock(mu_);
        // A failed write removes the slot, so no answer can later land in it.
        pending_.erase(id);
        return err(std::move(sent).error());
    }
    std::unique_lock lock(mu_);
    // cv_ is shared by every request, so the predicate checks this request's own slot; it also
    // absorbs spurious wakeups and wakeups meant for others.
    bool answered = cv_.wait_for(lock, timeout_, [&] { return pending->result.has_value(); });
    // The slot is erased whether the request was answered or timed out, so a response arriving
    // after the time-out finds no entry and is dropped.
    pending_.erase(id);
    if (!answered)
        return err("no answer from the host to " + std::string(op) + " within " + std::to_string(timeout_.count()) + " ms");
    // The local shared_ptr keeps the slot alive after the erase.
    return std::move(*pending->result);
}

// Fire-and-forget: success means only that the line was written, not that the host acted on it.
FwStatus HostClient::notify(std::string_view op, json::Value args) {
    {
        std::lock_guard lock(mu_);
        if (!connected_ || finished_) return err(std::string(k_not_connected));
    }
    return write(json::Value{{proto::k_type, proto::type_notify}, {proto::k_op, op}, {proto::k_args, std::move(args)}});
}

// The message is parsed before the lock is taken. A missing or non-boolean ok, ok true without a
// value, or ok false without a string error all wake the caller with the malformed-response error.
void HostClient::handle_response(const json::Value& message) {
    auto id_it = message.find(proto::k_id);
    if (id_it == message.end() || !id_it->is_number_integer()) {
        log::warn(k_target, "ignored a host response without an integer id");
        return;
    }
    std::int64_t id = id_it->get<std::int64_t>();
    FwResult<json::Value> result = err(std::string("malformed response from the host"));
    auto ok = message.find(proto::k_ok);
    if (ok != message.end() && ok->is_boolean()) {
        if (ok->get<bool>()) {
            // The value may be any JSON, including null; the typed helpers check its shape.
            if (auto value = message.find(proto::k_value); value != message.end()) result = *value;
        } else if (auto error = message.find(proto::k_error); error != message.end() && error->is_string()) {
            result = err(error->get<std::string>());
        }
    }
    {
        std::lock_guard lock(mu_);
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            log::debug(k_target, "dropped a host response that nobody waits for (late or unknown id)");
            return;
        }
        it->second->result = std::move(result);
    }
    // notify_all because all waiters share cv_; each one rechecks its own slot.
    cv_.notify_all();
}

void HostClient::handle_event(const json::Value& message) {
    auto name = message.find(proto::k_name);
    if (name == message.end() || !name->is_string()) {
        log::warn(k_target, "ignored a host event without a name");
        return;
    }
    // A missing args member becomes an empty object, so events without arguments, such as ready,
    // still parse.
    json::Value args = json::Value::object();
    if (auto a = message.find(proto::k_args); a != message.end()) args = *a;
    auto event = read_event(name->get<std::string>(), args);
    if (!event) {
        log::warn(k_target, "ignored the host event " + name->get<std::string>() + ": unknown or malformed");
        return;
    }
    EventHandler handler;
    {
        std::lock_guard lock(mu_);
        // A ready event while already connected, or after finish, is dropped entirely and does not
        // reach the handler. After disconnect, a new ready connects again.
        if (event->kind == FrameworkEvent::Kind::Ready) {
            if (connected_ || finished_) return;  // only the first one counts
            connected_ = true;
        }
        // The handler is copied under the lock and then posted, so it runs on the UI executor and
        // never on the reader thread; the event is moved into the task.
        handler = on_event_;
    }
    if (handler) ui_.post([handler, event = std::move(*event)] { handler(event); });
}

// Fails every slot still waiting; slots already answered keep their result. Entries stay in
// pending_ because each waiting request erases its own.
void HostClient::disconnect() {
    {
        std::lock_guard lock(mu_);
        connected_ = false;
        for (auto& [id, pending] : pending_)
            if (!pending->result) pending->result = err(std::string(k_not_connected));
    }
    cv_.notify_all();
}

// Answers from local state only, without a round trip to the host.
bool HostClient::has_main_window() {
    std::lock_guard lock(mu_);
    return connected_;
}

FwResult<bool> HostClient::request_bool(std::string_view op, json::Value args) {
    auto value = request(op, std::move(args));
    if (!value) return err(std::move(value).error());
    // A transport or host error passes through unchanged; only a successful answer of the wrong
    // type becomes a shape error.
    if (!value->is_boolean()) return err(shape_error(op, "expected a bool"));
    return value->get<bool>();
}

FwStatus HostClient::request_null(std::string_view op, json::Value args) {
    auto value = request(op, std::move(args));
    if (!value) return err(std::move(value).error());
    if (!value->is_null()) return err(shape_error(op, "expected null"));
    return ok_unit;
}

FwResult<std::optional<Monitor>> HostClient::request_monitor(std::string_view op) {
    auto value = request(op, window_args());
    if (!value) return err(std::move(value).error());
    // Null means there is no such monitor, which is a success with an empty optional; anything
    // else must parse as a monitor.
    if (value->is_null()) return std::optional<Monitor>{};
    auto monitor = read_monitor(*value);
    if (!monitor) return err(shape_error(op, "expected a monitor or null"));
    return std::optional<Monitor>{std::move(*monitor)};
}

FwResult<bool> HostClient::is_visible() { return request_bool(proto::op_window_is_visible, window_args()); }
FwResult<bool> HostClient::is_minimized() { return request_bool(proto::op_window_is_minimized, window_args()); }
FwResult<bool> HostClient::is_focused() { return request_bool(proto::op_window_is_focused, window_args()); }
FwResult<bool> HostClient::is_foreground() { return request_bool(proto::op_window_is_foreground, window_args()); }

FwResult<WindowPosition> HostClient::outer_position() {
    auto value = request(proto::op_window_outer_position, window_args());
    if (!value) return err(std::move(value).error());
    auto x = get_i32(*value, proto::a_x), y = get_i32(*value, proto::a_y);
    if (!x || !y) return err(shape_error(proto::op_window_outer_position, "expected {x, y}"));
    return WindowPosition{*x, *y};
}

FwResult<WindowSize> HostClient::outer_size() {
    auto value = request(proto::op_window_outer_size, window_args());
    if (!value) return err(std::move(value).error());
    auto w = get_u32(*value, proto::a_width), h = get_u32(*value, proto::a_height);
    if (!w || !h) return err(shape_error(proto::op_window_outer_size, "expected {width, height}"));
    return WindowSize{*w, *h};
}

FwResult<std::vector<Monitor>> HostClient::available_monitors() {
    auto value = request(proto::op_window_available_monitors, window_args());
    if (!value) return err(std::move(value).error());
    if (!value->is_array()) return err(shape_error(proto::op_window_available_monitors, "expected a list"));
    std::vector<Monitor> monitors;
    // One malformed entry fails the whole list.
    for (const auto& v : *value) {
        auto m = read_monitor(v);
        if (!m) return err(shape_error(proto::op_window_available_monitors, "expected monitors"));
        monitors.push_back(std::move(*m));
    }
    return monitors;
}

FwResult<std::optional<Monitor>> HostClient::current_monitor() { return request_monitor(proto::op_window_current_monitor); }
FwResult<std::optional<Monitor>> HostClient::primary_monitor() { return request_monitor(proto::op_window_primary_monitor); }

FwStatus HostClient::show() { return notify(proto::op_window_show, window_args()); }
FwStatus HostClient::hide() { return notify(proto::op_window_hide, window_args()); }
FwStatus HostClient::unminimize() { return notify(proto::op_window_unminimize, window_args()); }
FwStatus HostClient::bring_to_front() { return notify(proto::op_window_bring_to_front, window_args()); }
FwStatus HostClient::set_focus() { return notify(proto::op_window_set_focus, window_args()); }
FwStatus HostClient::focus_webview() { return notify(proto::op_webview_set_focus, window_args()); }
// Unlike the other window operations, this one sends no window name.
FwStatus HostClient::save_window_state() { return notify(proto::op_window_save_state, json::Value::object()); }

FwStatus HostClient::set_position(WindowPosition p) {
    auto args = window_args();
    args[proto::a_x] = p.x;
    args[proto::a_y] = p.y;
    return notify(proto::op_window_set_position, std::move(args));
}

FwStatus HostClient::set_size(WindowSize s) {
    auto args = window_args();
    args[proto::a_width] = s.width;
    args[proto::a_height] = s.height;
    return notify(proto::op_window_set_size, std::move(args));
}

// PNG bytes go base64-encoded because the message is a single JSON text line.
FwStatus HostClient::set_icon(const std::string& png) {
    auto args = window_args();
    args[proto::a_icon_png_base64] = base64_encode(png);
    return notify(proto::op_window_set_icon, std::move(args));
}

FwStatus HostClient::create_tray(const TraySpec& spec) {
    json::Value menu = json::Value::array();
    for (const auto& entry : spec.menu) {
        // A separator entry sends only its kind; its id and label are not sent.
        if (entry.separator)
            menu.push_back(json::Value{{proto::a_kind, proto::menu_separator}});
        else
            menu.push_back(json::Value{{proto::a_kind, proto::menu_item}, {proto::a_id, entry.id}, {proto::a_label, entry.label}});
    }
    json::Value args{{proto::a_id, spec.id},
                     {proto::a_tooltip, spec.tooltip},
                     {proto::a_icon_png_base64, base64_encode(spec.icon_png)},
                     {proto::a_menu, std::move(menu)},
                     {proto::a_show_menu_on_left_click, spec.show_menu_on_left_click}};
    // Sent as a request rather than a notification, so the id is recorded in trays_ only after the
    // host confirms with null.
    auto created = request_null(proto::op_tray_create, std::move(args));
    if (created) {
        std::lock_guard lock(mu_);
        trays_.insert(spec.id);
    }
    return created;
}

bool HostClient::has_tray(const std::string& id) {
    std::lock_guard lock(mu_);
    return trays_.count(id) != 0;
}

FwStatus HostClient::set_tray_icon(const std::string& id, const std::string& png) {
    return request_null(proto::op_tray_set_icon, json::Value{{proto::a_id, id}, {proto::a_icon_png_base64, base64_encode(png)}});
}

FwStatus HostClient::set_tray_tooltip(const std::string& id, const std::string& tooltip) {
    return request_null(proto::op_tray_set_tooltip, json::Value{{proto::a_id, id}, {proto::a_tooltip, tooltip}});
}

FwStatus HostClient::unregister_all_shortcuts() { return request_null(proto::op_shortcut_unregister_all, json::Value::object()); }

// The accelerator is sent both as text and as separate modifiers and key.
FwStatus HostClient::register_shortcut(const Accelerator& a) {
    return request_null(proto::op_shortcut_register,
                        json::Value{{proto::a_accelerator, a.text}, {proto::a_modifiers, a.modifiers}, {proto::a_key, a.key}});
}

FwResult<bool> HostClient::autostart_enabled() { return request_bool(proto::op_autostart_is_enabled, json::Value::object()); }

FwStatus HostClient::set_autostart(bool enabled) {
    return request_null(proto::op_autostart_set, json::Value{{proto::a_enabled, enabled}});
}

FwStatus HostClient::emit(const std::string& event, const json::Value& payload) {
    return notify(proto::op_page_emit, json::Value{{proto::a_event, event}, {proto::a_payload, payload}});
}

// Runs at most once: the first exit or restart wins. The code is sent only with app.exit, and
// restart hands 0 to the exit handler. The message is written only while connected, under mu_,
// before finished_ is set. disconnect then fails pending requests, and the exit handler runs
// outside the lock.
void HostClient::finish(std::string_view op, int code) {
    ExitHandler on_exit;
    json::Value args = json::Value::object();
    if (op == proto::op_app_exit) args[proto::a_code] = code;
    {
        std::lock_guard lock(mu_);
        if (finished_) return;
        if (connected_) (void)write(json::Value{{proto::k_type, proto::type_notify}, {proto::k_op, op}, {proto::k_args, args}});
        finished_ = true;
        on_exit = on_exit_;
    }
    // Whoever waits for a response now gets none.
    disconnect();
    if (on_exit) on_exit(code);
}

void HostClient::exit(int code) { finish(proto::op_app_exit, code); }
void HostClient::restart() { finish(proto::op_app_restart, 0); }

}  // namespace qy
