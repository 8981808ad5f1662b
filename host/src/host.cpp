/*
 * Hosts the page in a WebKitGTK view inside an undecorated GTK window and relays JSON lines
 * between it and the core child process. run builds the window and the view, starts the core,
 * loads the page, sends the ready event and enters the GTK loop. Page invokes must carry the
 * per-run token; kit_ and qy_ commands become core invokes whose replies wait in pending_, while
 * plugin: commands are answered here. The core's requests get responses and its notifications get
 * none. Its exit settles every pending reply, may start a new instance and quits the loop.
 */
#include "host.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/random.h>
#include <unistd.h>

#include "assets.hpp"
#include "autostart.hpp"
#include "permissions.hpp"
#include "platform/host_protocol.hpp"
#include "shortcut_keys.hpp"
#include "window_state.hpp"
#include "wine_path.hpp"

namespace qy {
// Its text holds the token marker that create_web_view replaces before injecting it.
std::string_view host_bridge_script();  // generated from bridge.js
}

namespace qyhost {
namespace proto = qy::proto;

namespace {

// The custom scheme registered with WebKit; the page and its assets are served only under it.
constexpr char k_scheme[] = "quellary";
constexpr char k_origin[] = "quellary://localhost";
constexpr char k_page_url[] = "quellary://localhost/";
constexpr char k_identifier[] = "com.orvel.quellary";
constexpr char k_version[] = "0.2.12";
constexpr char k_title[] = "澄序卸载";
// GTK logical pixels; the minimum is enforced through geometry hints and also floors a restored
// size.
constexpr int k_width = 460, k_height = 906, k_min_width = 460, k_min_height = 360;
// Window geometry is kept in this file inside the data folder.
constexpr char k_state_file[] = ".window-state.json";

// Compact output, with invalid UTF-8 replaced rather than raising an error, so a bad string from
// the core or page cannot abort a message.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void warn(const std::string& text) {
    std::fprintf(stderr, "quellary: %s\n", text.c_str());
    std::fflush(stderr);
}

bool is_own_uri(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view page(k_page_url);
    return u == k_origin || u.substr(0, page.size()) == page;
}

// Sixteen bytes from getrandom, retried after partial reads and EINTR, become 32 lowercase hex
// characters.
std::string random_token() {
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        auto n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) break;
    }
    std::string token;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

// Returns a new reference the caller must unref, or null with error set. The loader is closed on
// every path before its unref, which is why the failure branch closes it too.
GdkPixbuf* decode_png_base64(const std::string& text, std::string& error) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* err = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (size > 0 && gdk_pixbuf_loader_write(loader, bytes, size, &err) && gdk_pixbuf_loader_close(loader, &err)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (!pixbuf) error = err ? std::string("the icon cannot be decoded: ") + err->message : "the icon cannot be decoded";
    g_clear_error(&err);
    g_object_unref(loader);
    g_free(bytes);
    return pixbuf;
}

// The settings portal's colour scheme (1: prefer dark, 2: prefer light, 0: no preference,
// which keeps the theme's own) into GtkSettings, where the web view reads it. Takes `value`.
void apply_color_scheme(GVariant* value) {
    // A value can arrive wrapped in one or more variants; each layer is unwrapped and its wrapper
    // released, so the function keeps owning exactly one reference.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        guint32 scheme = g_variant_get_uint32(value);
        // 0 and any other value leave the setting as it is.
        if (scheme == 1 || scheme == 2)
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1 ? TRUE : FALSE, nullptr);
    }
    if (value) g_variant_unref(value);
}

// The pointer points into args and is valid while args lives; null when the key is absent or not a
// string.
const std::string* string_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Only the main window's label is known; any other label fails window operations.
bool main_window_arg(const Json& args) {
    auto* w = string_arg(args, proto::a_window);
    return w && *w == proto::main_window;
}

}  // namespace

// Each callback turns a tray click, a tray menu choice or a shortcut press or release into an
// event for the core.
Host::Host(HostOptions options, InstanceLock& lock)
    : options_(std::move(options)),
      lock_(lock),
      tray_({[this](const char* button, const char* state) {
                 send_event(proto::ev_tray_click, {{proto::a_id, proto::tray_id}, {proto::a_button, button}, {proto::a_state, state}});
             },
             [this](const std::string& item) {
                 trace("tray menu " + item);
                 send_event(proto::ev_tray_menu, {{proto::a_id, proto::tray_id}, {proto::a_item, item}});
             }}),
      shortcut_([this](bool pressed) {
          trace(pressed ? "shortcut pressed" : "shortcut released");
          send_event(proto::ev_shortcut, {{proto::a_state, pressed ? proto::state_pressed : proto::state_released}});
      }) {}

// Page replies still pending are released without an answer; the D-Bus subscription goes before
// the bus, and the core is destroyed before the window.
Host::~Host() {
    for (auto& [id, p] : pending_) {
        webkit_script_message_reply_unref(p.reply);
        g_object_unref(p.context);
    }
    if (control_source_) g_source_remove(control_source_);
    if (control_fd_ >= 0) close(control_fd_);
    if (kill_source_) g_source_remove(kill_source_);
    if (portal_signal_ && session_bus_) g_dbus_connection_signal_unsubscribe(session_bus_, portal_signal_);
    if (session_bus_) g_object_unref(session_bus_);
    core_.reset();
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Trace lines go to standard output, which also carries the core's log lines.
void Host::trace(const std::string& text) const {
    if (!options_.trace) return;
    std::printf("host-trace: %s\n", text.c_str());
    std::fflush(stdout);
}

// The web view's storage and the window-state file live in this folder.
std::string Host::data_folder() const { return std::string(g_get_user_data_dir()) + "/" + k_identifier; }

// ---------------------------------------------------------------------------------------
// set-up

int Host::run() {
    trace("host started, pid " + std::to_string(getpid()));
    // The window must exist before the view is added, and the saved state is applied before
    // realize so its default size and position take effect on the first map.
    create_window();
    create_web_view();
    follow_desktop_color_scheme();
    restore_window_state();
    // Realizing creates the GdkWindow that outer_rect and the window ops need, while the window
    // itself stays hidden until shown.
    gtk_widget_realize(GTK_WIDGET(window_));

    std::string error;
    // Without a core the host has nothing to relay and returns 1 before entering the loop.
    if (!start_core(error)) {
        warn("cannot start the core: " + error);
        return 1;
    }
    // A second launch's arguments and working directory are passed to the core as an event.
    lock_.serve([this](InstanceRequest request) {
        trace("second instance handed over");
        Json args = Json::array();
        for (auto& a : request.args) args.push_back(a);
        send_event(proto::ev_second_instance, {{proto::a_args, std::move(args)}, {proto::a_cwd, request.cwd}});
    });
    // SIGINT, SIGTERM and SIGHUP all start the same graceful end: the core's input is closed, and
    // a core still running after 10 seconds is sent SIGTERM.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        g_unix_signal_add(
            sig,
            [](gpointer self_ptr) -> gboolean {
                auto* self = static_cast<Host*>(self_ptr);
                // The end of its input ends the core, whose exit ends the host.
                if (self->core_) self->core_->close_input();
                // Repeated signals do not stack timers: only one kill timeout exists at a time.
                if (!self->kill_source_)
                    self->kill_source_ = g_timeout_add_seconds(
                        10,
                        [](gpointer p) -> gboolean {
                            auto* host = static_cast<Host*>(p);
                            host->kill_source_ = 0;
                            if (host->core_) host->core_->terminate();
                            return G_SOURCE_REMOVE;
                        },
                        self);
                // The handler stays installed, so a later signal is handled the same way.
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // The control channel is opened only when a control path was given.
    if (!options_.control_path.empty()) open_control();

    webkit_web_view_load_uri(view_, k_page_url);
    // The ready event carries the protocol version and goes out right after the load starts,
    // without waiting for the page.
    send_event(proto::ev_ready, {{proto::a_protocol, proto::k_version}});
    ready_sent_ = true;
    gtk_main();
    return exit_code_;
}

void Host::create_window() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, k_title);
    gtk_window_set_default_size(window_, k_width, k_height);
    GdkGeometry hints{};
    hints.min_width = k_min_width;
    hints.min_height = k_min_height;
    // The hints allow resizing down to 460×360 while the window starts at 460×906.
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // No decorations: the page draws its own frame, dragging and resizing through the plugin
    // window commands.
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    // The close button of the page and of the desktop only ask; the core decides.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self_ptr) -> gboolean {
                         auto* self = static_cast<Host*>(self_ptr);
                         self->trace("close requested");
                         self->send_event(proto::ev_window_close_requested, {{proto::a_window, proto::main_window}});
                         // TRUE stops GTK's default destroy; the window stays until the core
                         // answers with hide or exit.
                         return TRUE;
                     }),
                     this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer self_ptr) -> gboolean {
                         auto* self = static_cast<Host*>(self_ptr);
                         GdkRectangle r{};
                         // No GdkWindow yet means no geometry, and the event passes on untouched.
                         if (!self->outer_rect(r)) return FALSE;
                         // The first event counts as both moved and resized. last_rect_ is updated
                         // even while hidden, so showing the window reports no stale move, but
                         // events go out only while it is visible.
                         bool moved = !self->have_rect_ || r.x != self->last_rect_.x || r.y != self->last_rect_.y;
                         bool resized = !self->have_rect_ || r.width != self->last_rect_.width || r.height != self->last_rect_.height;
                         self->last_rect_ = r;
                         self->have_rect_ = true;
                         if (!gtk_widget_get_visible(GTK_WIDGET(self->window_))) return FALSE;
                         if (moved)
                             self->send_event(proto::ev_window_moved, {{proto::a_window, proto::main_window}, {proto::a_x, r.x}, {proto::a_y, r.y}});
                         if (resized)
                             self->send_event(proto::ev_window_resized, {{proto::a_window, proto::main_window},
                                                                         {proto::a_width, r.width},
                                                                         {proto::a_height, r.height}});
                         // FALSE lets GTK handle the configure event as usual.
                         return FALSE;
                     }),
                     this);
}

void Host::create_web_view() {
    // Data goes under the user data directory and cache under the cache directory, both named by
    // the identifier; only the data folder is created here.
    std::string data = data_folder() + "/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + k_identifier + "/webview";
    g_mkdir_with_parents(data.c_str(), 0700);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The document-viewer model keeps WebKit's caching small, which suits a single local page.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        context, k_scheme,
        +[](WebKitURISchemeRequest* request, gpointer) {
            // Only URIs on the own origin are looked up. Any other URI, a path not in the table or
            // one that fails to decompress is answered with not found.
            auto asset = is_own_uri(webkit_uri_scheme_request_get_uri(request))
                             ? find_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request))
                             : std::nullopt;
            if (!asset) {
                GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
                webkit_uri_scheme_request_finish_error(request, err);
                g_error_free(err);
                return;
            }
            auto size = static_cast<gint64>(asset->bytes.size());
            // The decompressed bytes move into a heap string owned by the GBytes; its free
            // function deletes the string once the last reference to the bytes goes.
            auto* owned = new std::string(std::move(asset->bytes));
            GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                       +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
            webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime).c_str());
            webkit_uri_scheme_response_set_status(response, 200, "OK");
            webkit_uri_scheme_request_finish_with_response(request, response);
            // The response and the stream hold their own references; these unrefs only drop this
            // function's.
            g_object_unref(response);
            g_object_unref(stream);
            g_bytes_unref(bytes);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure gives the page a secure context; CORS-enabled lets the page fetch
    // from its own scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, k_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_scheme);

    content_ = webkit_user_content_manager_new();
    // A new token each run; handle_page_message refuses every invoke that does not echo it.
    bridge_token_ = random_token();
    std::string script(qy::host_bridge_script());
    const std::string marker = "@QY_BRIDGE_TOKEN@";
    // The marker in the generated script becomes the token.
    script.replace(script.find(marker), marker.size(), bridge_token_);
    const char* allow[] = {"quellary://localhost/*", nullptr};
    // Injected at document start into top frames whose URI matches the allow list, so subframes
    // and other origins do not get the script or its token.
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    // The signal detail matches the handler name registered next; on_script_message takes charge
    // of answering every reply.
    g_signal_connect(content_, "script-message-with-reply-received::quellary", G_CALLBACK(&Host::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quellary", nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
    // Lets the evaluate_javascript callback in emit_to_page find the Host from the view.
    g_object_set_data(G_OBJECT(view_), "qy-host", this);
    // The view holds its own reference to the context.
    g_object_unref(context);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Developer tools, swipe navigation, script-opened windows and console output are off; local
    // storage is on.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_web_view_set_zoom_level(view_, 1.0);

    // No browser menu, no zoom, no back and forward buttons: the page is the whole program.
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self_ptr) -> gboolean {
                         auto* self = static_cast<Host*>(self_ptr);
                         // Buttons 8 and 9 (back and forward) are swallowed. Every other press is
                         // recorded, because start_dragging and start_resize_dragging need the
                         // button, root position and time of the press that began the drag.
                         if (event->button == 8 || event->button == 9) return TRUE;
                         self->last_press_.button = event->button;
                         self->last_press_.x_root = event->x_root;
                         self->last_press_.y_root = event->y_root;
                         self->last_press_.time = event->time;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventScroll*, gpointer) -> gboolean {
                         // Zoom by wheel stays off whatever the web view decides.
                         webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(widget), 1.0);
                         return FALSE;
                     }),
                     nullptr);
    // Returning null from create refuses every new web view.
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer self_ptr) -> GtkWidget* {
                         static_cast<Host*>(self_ptr)->trace("refused a new window");
                         return nullptr;
                     }),
                     this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self_ptr) -> gboolean {
                         auto* self = static_cast<Host*>(self_ptr);
                         // Responses are left to WebKit; only navigations and new-window actions
                         // are decided here.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         std::string_view u(uri ? uri : "");
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             self->trace("refused a new window");
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         // Own URIs and about:blank or about:srcdoc frames load; any other
                         // navigation is ignored, so the view stays on the page.
                         if (is_own_uri(uri) || u == "about:blank" || u == "about:srcdoc") return FALSE;
                         self->trace("refused a navigation away from the page");
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
                         if (event == WEBKIT_LOAD_FINISHED && is_own_uri(webkit_web_view_get_uri(view)))
                             static_cast<Host*>(self_ptr)->trace("page loaded");
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                         warn("the page's process ended; loading the page again");
                         // The page is loaded anew in a new web process.
                         webkit_web_view_load_uri(view, k_page_url);
                     }),
                     nullptr);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Only the view is shown; the window stays hidden until show_window or a restored visible
    // state.
    gtk_widget_show(GTK_WIDGET(view_));
}

// The web view takes its prefers-color-scheme from GtkSettings (the dark-theme preference
// and the theme's name). Desktops that announce their choice only through the settings
// portal get it copied into the preference, now and on every change.
void Host::follow_desktop_color_scheme() {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;  // never autolaunch a bus for this
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer self_ptr) {
            auto* self = static_cast<Host*>(self_ptr);
            // Without a connection nothing is applied, and GTK's theme keeps its own preference.
            self->session_bus_ = g_bus_get_finish(result, nullptr);
            if (!self->session_bus_) return;
            // The current value is read once, with a 2-second timeout; a failed call leaves the
            // setting as it is.
            g_dbus_connection_call(self->session_bus_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Settings", "Read",
                                   g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                   +[](GObject* source, GAsyncResult* res, gpointer) {
                                       GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                                       if (!reply) return;
                                       GVariant* value = nullptr;
                                       // The v out-argument is a new reference, which
                                       // apply_color_scheme takes over and releases.
                                       g_variant_get(reply, "(v)", &value);
                                       apply_color_scheme(value);
                                       g_variant_unref(reply);
                                   },
                                   nullptr);
            // The subscription lasts until the destructor. It matches only the appearance
            // namespace, and of its keys only color-scheme is applied.
            self->portal_signal_ = g_dbus_connection_signal_subscribe(
                self->session_bus_, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer) {
                    const gchar* ns = nullptr;
                    const gchar* key = nullptr;
                    GVariant* value = nullptr;
                    // &s borrows the strings from parameters; v is a new reference, released here
                    // when the key differs.
                    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
                    if (g_strcmp0(key, "color-scheme") == 0) apply_color_scheme(value);
                    else if (value) g_variant_unref(value);
                },
                nullptr, nullptr);
        },
        this);
}

bool Host::start_core(std::string& error) {
    std::vector<std::string> argv = options_.core_command;
    // The host's own argv[0] is skipped and the rest follows the core command; core_command [cmd,
    // core.exe] with args [quellary, --x] gives [cmd, core.exe, --x].
    argv.insert(argv.end(), options_.args.begin() + (options_.args.empty() ? 0 : 1), options_.args.end());

    std::vector<std::string> env;
    gchar** environ_list = g_get_environ();
    // WINEDEBUG=-all silences Wine's debug channels, so standard error carries only the core's
    // log.
    environ_list = g_environ_setenv(environ_list, "WINEDEBUG", "-all", TRUE);
    // No Mono/Gecko download prompts when Wine makes a new prefix, no menu entries written.
    environ_list = g_environ_setenv(environ_list, "WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", TRUE);
    for (gchar** e = environ_list; *e; ++e) env.emplace_back(*e);
    g_strfreev(environ_list);

    // Output lines are protocol messages, error lines are log records, and the exit callback ends
    // the host.
    core_ = std::make_unique<CoreProcess>(CoreProcess::Callbacks{
        [this](std::string line) { on_core_line(line); },
        [](std::string line) {
            // The core's log records belong with the program's output.
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        },
        [this](int code) { on_core_exit(code); },
    });
    return core_->start(argv, env, error);
}

// ---------------------------------------------------------------------------------------
// the core

void Host::send_to_core(const Json& message) {
    // After app.exit or app.restart was announced, or once the core has stopped, messages are
    // dropped.
    if (finishing_ || !core_ || !core_->running()) return;
    core_->send_line(dump(message));
}

void Host::send_event(const char* name, Json args) {
    send_to_core({{proto::k_type, proto::type_event}, {proto::k_name, name}, {proto::k_args, std::move(args)}});
}

void Host::on_core_line(const std::string& line) {
    // Parsing without exceptions: a bad line becomes a discarded value and only causes a warning.
    auto message = Json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        warn("ignored a line of the core that is not a JSON object");
        return;
    }
    auto* type = string_arg(message, proto::k_type);
    if (!type) return warn("ignored a message of the core without a type");
    // The type decides the handler: resolve and reject answer page invokes, request wants a
    // response, notify wants none.
    if (*type == proto::type_resolve) return handle_answer(message, true);
    if (*type == proto::type_reject) return handle_answer(message, false);
    if (*type == proto::type_request) return handle_request(message);
    if (*type == proto::type_notify) return handle_notify(message);
    warn("ignored a message of the core of type " + *type);
}

void Host::handle_answer(const Json& message, bool resolved) {
    auto id = message.find(proto::k_id);
    // An id that is missing, not an integer or unknown (already settled or never sent) is ignored.
    if (id == message.end() || !id->is_number_integer()) return;
    auto it = pending_.find(id->get<std::int64_t>());
    if (it == pending_.end()) return;
    // The entry is copied and erased before settling, so each reply is settled once. The
    // references taken in handle_page_message are released after it.
    auto p = it->second;
    pending_.erase(it);
    auto value = message.find(resolved ? proto::k_value : proto::k_error);
    trace("answer " + p.cmd + (resolved ? " resolved" : " rejected"));
    // A missing value or error field is sent to the page as null.
    settle(p.reply, p.context, resolved, value == message.end() ? Json(nullptr) : *value);
    webkit_script_message_reply_unref(p.reply);
    g_object_unref(p.context);
}

void Host::handle_request(const Json& message) {
    auto id = message.find(proto::k_id);
    if (id == message.end() || !id->is_number_integer()) return warn("ignored a request without an integer id");
    auto* op = string_arg(message, proto::k_op);
    auto args_it = message.find(proto::k_args);
    // A missing or non-object args counts as an empty object.
    Json args = args_it != message.end() && args_it->is_object() ? *args_it : Json::object();
    Json value = nullptr;
    std::string error;
    // run_request runs only with an op; a request without one is answered with ok false and an
    // error.
    bool ok = op && run_request(*op, args, value, error);
    if (!op) error = "a request needs an op";
    // Every request with an integer id gets a response echoing that id.
    Json response = {{proto::k_type, proto::type_response}, {proto::k_id, *id}, {proto::k_ok, ok}};
    if (ok) response[proto::k_value] = std::move(value);
    else response[proto::k_error] = error;
    send_to_core(response);
}

bool Host::run_request(const std::string& op, const Json& args, Json& value, std::string& error) {
    // fail stores the text and returns false, so each branch can end with return fail(...).
    auto fail = [&](std::string text) {
        error = std::move(text);
        return false;
    };
    // Every window. op first needs the main window's label; an unknown window. op fails only after
    // that check.
    if (op.rfind("window.", 0) == 0) {
        if (!main_window_arg(args)) return fail("no window with that label");
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        // The comma expression stores the value, then returns true.
        if (op == proto::op_window_is_visible) return value = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))), true;
        if (op == proto::op_window_is_minimized)
            return value = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0, true;
        if (op == proto::op_window_is_focused) return value = static_cast<bool>(gtk_window_is_active(window_)), true;
        if (op == proto::op_window_is_foreground) {
            GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
            // Foreground needs X11 with _NET_ACTIVE_WINDOW support; other desktops get an error
            // rather than a guess.
            if (!GDK_IS_X11_SCREEN(screen) || !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
                return fail("the desktop does not tell its active window");
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GdkWindow* active = gdk_screen_get_active_window(screen);
            G_GNUC_END_IGNORE_DEPRECATIONS
            bool ours = active && gdk_window && gdk_window_get_toplevel(active) == gdk_window_get_toplevel(gdk_window);
            if (active) g_object_unref(active);
            return value = ours, true;
        }
        if (op == proto::op_window_outer_position || op == proto::op_window_outer_size) {
            GdkRectangle r{};
            // Before realize there is no GdkWindow and so no geometry.
            if (!outer_rect(r)) return fail("the window has no geometry yet");
            if (op == proto::op_window_outer_position) value = {{proto::a_x, r.x}, {proto::a_y, r.y}};
            else value = {{proto::a_width, r.width}, {proto::a_height, r.height}};
            return true;
        }
        if (op == proto::op_window_available_monitors) {
            value = Json::array();
            for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
                value.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            return true;
        }
        if (op == proto::op_window_current_monitor) {
            GdkMonitor* m = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
            // Null when there is no GdkWindow yet or no monitor holds it.
            return value = m ? monitor_json(m) : Json(nullptr), true;
        }
        if (op == proto::op_window_primary_monitor) {
            GdkMonitor* m = gdk_display_get_primary_monitor(display);
            return value = m ? monitor_json(m) : Json(nullptr), true;
        }
        return fail("unknown op " + op);
    }
    // The three tray ops share the id check and icon decoding. Only tray_id is known, and set_icon
    // and set_tooltip need a tray that exists.
    if (op == proto::op_tray_create || op == proto::op_tray_set_icon || op == proto::op_tray_set_tooltip) {
        auto* id = string_arg(args, proto::a_id);
        if (!id || *id != proto::tray_id) return fail("no tray icon with that id");
        if (op != proto::op_tray_create && !tray_.exists()) return fail("no tray icon with that id");
        GdkPixbuf* image = nullptr;
        if (op != proto::op_tray_set_tooltip) {
            auto* png = string_arg(args, proto::a_icon_png_base64);
            if (!png) return fail("missing icon_png_base64");
            // The decoder fills error itself, so this failure returns false without calling fail.
            image = decode_png_base64(*png, error);
            if (!image) return false;
        }
        auto* tooltip = string_arg(args, proto::a_tooltip);
        if (op == proto::op_tray_create) {
            auto menu_it = args.find(proto::a_menu);
            auto left = args.find(proto::a_show_menu_on_left_click);
            std::vector<TrayMenuEntry> menu;
            // A create without a tooltip, a menu array or a boolean left-click flag is bad, and
            // then an empty array is walked instead of the menu.
            bool bad = !tooltip || menu_it == args.end() || !menu_it->is_array() || left == args.end() || !left->is_boolean();
            for (const auto& e : bad ? Json::array() : *menu_it) {
                auto* kind = e.is_object() ? string_arg(e, proto::a_kind) : nullptr;
                if (kind && *kind == proto::menu_separator) {
                    // Separators carry no id or label.
                    menu.push_back({true, {}, {}});
                    continue;
                }
                // An entry that is neither a separator nor an item with both id and label makes
                // the whole create bad; an item without a label stops the loop.
                auto* item_id = kind && *kind == proto::menu_item ? string_arg(e, proto::a_id) : nullptr;
                auto* label = item_id ? string_arg(e, proto::a_label) : nullptr;
                if (!label) {
                    bad = true;
                    break;
                }
                menu.push_back({false, *item_id, *label});
            }
            if (bad) {
                // The decoded icon is released before failing, since the tray never received it.
                g_object_unref(image);
                return fail("tray.create needs tooltip, menu and show_menu_on_left_click");
            }
            // The tray gets the image while this function still owns its reference, which is
            // dropped after the branch.
            tray_.create(image, *tooltip, menu, left->get<bool>());
            trace(std::string("tray created, embedded: ") + (tray_.embedded() ? "yes" : "not yet"));
        } else if (op == proto::op_tray_set_icon) {
            tray_.set_image(image);
        } else {
            if (!tooltip) return fail("missing tooltip");
            tray_.set_tooltip(*tooltip);
        }
        // image is null for set_tooltip.
        if (image) g_object_unref(image);
        return true;
    }
    if (op == proto::op_shortcut_unregister_all) {
        shortcut_.release();
        return true;
    }
    if (op == proto::op_shortcut_register) {
        auto mods_it = args.find(proto::a_modifiers);
        auto* key = string_arg(args, proto::a_key);
        std::vector<std::string> mods;
        if (mods_it == args.end() || !mods_it->is_array() || !key) return fail("shortcut.register needs modifiers and key");
        for (const auto& m : *mods_it) {
            if (!m.is_string()) return fail("modifiers must be texts");
            mods.push_back(m.get<std::string>());
        }
        // Unknown or repeated modifier names and unknown key codes are both rejected before any
        // grab is tried.
        auto mask = modifier_mask(mods);
        auto sym = keysym_for_code(*key);
        if (!mask) return fail("unknown or repeated modifier");
        if (!sym) return fail("unknown key " + *key);
        // grab fills error itself on failure.
        if (!shortcut_.grab(*sym, *mask, error)) return false;
        trace("shortcut registered");
        return true;
    }
    if (op == proto::op_autostart_is_enabled) {
        gchar* text = nullptr;
        // A missing or unreadable entry file counts as disabled; an existing file is enabled
        // unless its own keys switch it off.
        bool enabled = g_file_get_contents(autostart_entry_path().c_str(), &text, nullptr, nullptr) && autostart_entry_enabled(text);
        g_free(text);
        return value = enabled, true;
    }
    if (op == proto::op_autostart_set) {
        auto enabled = args.find(proto::a_enabled);
        if (enabled == args.end() || !enabled->is_boolean()) return fail("autostart.set needs enabled");
        std::string path = autostart_entry_path();
        if (enabled->get<bool>()) {
            gchar* folder = g_path_get_dirname(path.c_str());
            // The autostart folder is created with private permissions before the entry is
            // written.
            int made = g_mkdir_with_parents(folder, 0700);
            g_free(folder);
            GError* err = nullptr;
            std::string text = autostart_entry_text(options_.exe_path);
            // The errno text is used only when creating the folder failed and so no GError exists.
            if (made != 0 || !g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &err)) {
                error = err ? err->message : std::strerror(errno);
                g_clear_error(&err);
                return false;
            }
        } else if (g_unlink(path.c_str()) != 0 && errno != ENOENT) {
            // A missing file is not an error, so disabling twice succeeds.
            return fail(std::string("cannot remove ") + path + ": " + std::strerror(errno));
        }
        return true;
    }
    return fail("unknown op " + op);
}

void Host::handle_notify(const Json& message) {
    auto* op_ptr = string_arg(message, proto::k_op);
    // Notifications never get an answer; one without an op is dropped silently.
    if (!op_ptr) return;
    const std::string& op = *op_ptr;
    auto args_it = message.find(proto::k_args);
    Json args = args_it != message.end() && args_it->is_object() ? *args_it : Json::object();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // The core speaks in device pixels; dividing by the scale gives GTK's logical pixels.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));

    // Exit and restart only record the code and mode and stop further messages to the core; the
    // host ends when the core exits, in on_core_exit.
    if (op == proto::op_app_exit || op == proto::op_app_restart) {
        auto code = args.find(proto::a_code);
        // A missing or non-integer code keeps the current exit code.
        if (code != args.end() && code->is_number_integer()) exit_code_ = code->get<int>();
        restart_ = op == proto::op_app_restart;
        finishing_ = true;
        trace(restart_ ? "restart announced" : "exit announced");
        return;
    }
    if (op == proto::op_page_emit) {
        auto* event = string_arg(args, proto::a_event);
        auto payload = args.find(proto::a_payload);
        // An event without a name is dropped; a missing payload is sent as null.
        if (event) emit_to_page(*event, payload == args.end() ? Json(nullptr) : *payload);
        return;
    }
    // save_state needs no window label, unlike every op after it.
    if (op == proto::op_window_save_state) return save_window_state();
    if (!main_window_arg(args)) return warn("ignored a window operation for an unknown window");
    if (op == proto::op_window_show) return show_window();
    if (op == proto::op_window_hide) return hide_window();
    if (op == proto::op_window_unminimize) return gtk_window_deiconify(window_);
    if (op == proto::op_window_set_position || op == proto::op_window_set_size) {
        bool pos = op == proto::op_window_set_position;
        auto a = args.find(pos ? proto::a_x : proto::a_width);
        auto b = args.find(pos ? proto::a_y : proto::a_height);
        if (a == args.end() || b == args.end() || !a->is_number_integer() || !b->is_number_integer()) return;
        if (pos) {
            // Integer division: x 1001 at scale 2 moves to logical 500.
            gtk_window_move(window_, a->get<int>() / scale, b->get<int>() / scale);
        } else {
            // The outer size minus what the frame adds to the inner one.
            GdkRectangle r{};
            int w = 0, h = 0;
            gtk_window_get_size(window_, &w, &h);
            int extra_w = 0, extra_h = 0;
            if (outer_rect(r)) {
                // Frame extents include decorations: an outer width of 960 at scale 2 with an
                // inner width of 470 gives extra_w 10.
                extra_w = std::max(0, r.width / scale - w);
                extra_h = std::max(0, r.height / scale - h);
            }
            // Never below 1: a requested width of 960 at scale 2 with extra_w 10 sets the inner
            // width to 470.
            gtk_window_resize(window_, std::max(1, a->get<int>() / scale - extra_w), std::max(1, b->get<int>() / scale - extra_h));
        }
        return;
    }
    if (op == proto::op_window_bring_to_front) {
        trace("window brought to front");
        // On X11 the server time lets the request pass focus-stealing prevention; elsewhere the
        // current time is used.
        guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window_, time);
        return;
    }
    if (op == proto::op_window_set_focus) {
        // Focus moves only while the window is realized and shown.
        if (gdk_window && gtk_widget_get_visible(GTK_WIDGET(window_)))
            gdk_window_focus(gdk_window, GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME);
        return;
    }
    if (op == proto::op_webview_set_focus) return gtk_widget_grab_focus(GTK_WIDGET(view_));
    if (op == proto::op_window_set_icon) {
        auto* png = string_arg(args, proto::a_icon_png_base64);
        std::string error;
        GdkPixbuf* icon = png ? decode_png_base64(*png, error) : nullptr;
        // A missing icon and an icon that fails to decode are both only warned about.
        if (!icon) return warn("window icon: " + (png ? error : std::string("missing icon")));
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
        return;
    }
    warn("ignored an unknown notification " + op);
}

void Host::on_core_exit(int code) {
    exit_code_ = code;  // the process's own status, also after app.exit announced one
    trace("core exited with " + std::to_string(code));
    // Every page invoke still waiting is rejected, and then its references are released.
    for (auto& [id, p] : pending_) {
        settle(p.reply, p.context, false, "the core has ended");
        webkit_script_message_reply_unref(p.reply);
        g_object_unref(p.context);
    }
    pending_.clear();
    if (restart_) {
        // The next instance must find the lock free.
        lock_.release();
        // The new instance gets exe_path and the host's arguments after argv[0]. Without
        // SEARCH_PATH the executable path is used as given.
        std::vector<char*> argv;
        std::string exe = options_.exe_path;
        argv.push_back(exe.data());
        for (std::size_t i = 1; i < options_.args.size(); ++i) argv.push_back(options_.args[i].data());
        argv.push_back(nullptr);
        GError* err = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err))
            warn(std::string("cannot restart: ") + (err ? err->message : "unknown error"));
        g_clear_error(&err);
    }
    // Ends gtk_main in run, which then returns exit_code_.
    gtk_main_quit();
}

// ---------------------------------------------------------------------------------------
// the page

bool Host::page_is_own() const { return is_own_uri(webkit_web_view_get_uri(view_)); }

void Host::settle(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const Json& value) {
    // The page always gets a JSON text, {"ok":true,"value":...} or {"ok":false,"error":...}; only
    // the refusal in handle_page_message uses WebKit's error reply.
    Json answer = {{"ok", ok}, {ok ? "value" : "error", value}};
    JSCValue* text = jsc_value_new_string(context, dump(answer).c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
}

gboolean Host::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<Host*>(self_ptr);
    // A non-string message becomes an empty text, which then fails the checks in
    // handle_page_message.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    self->handle_page_message(text ? text : "", reply, jsc_value_get_context(value));
    g_free(text);
    // TRUE tells WebKit this handler answers the reply, now or later.
    return TRUE;
}

void Host::handle_page_message(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
    auto message = Json::parse(text, nullptr, false);
    auto* token = message.is_object() ? string_arg(message, "token") : nullptr;
    auto* origin = message.is_object() ? string_arg(message, "origin") : nullptr;
    auto* cmd = message.is_object() ? string_arg(message, "cmd") : nullptr;
    // Only the document the host injected its bridge into, on the page's own origin.
    if (!token || *token != bridge_token_ || !origin || *origin != k_origin || !page_is_own() || !cmd) {
        trace("refused an invoke from outside the page");
        webkit_script_message_reply_return_error_message(reply, "invoke refused: not from the application's page");
        return;
    }
    auto args_it = message.find("args");
    Json args = args_it != message.end() && args_it->is_object() ? *args_it : Json::object();

    // kit_ and qy_ commands belong to the core: the reply and context are referenced and kept
    // under a new id until handle_answer or on_core_exit settles them.
    if (cmd->rfind("kit_", 0) == 0 || cmd->rfind("qy_", 0) == 0) {
        trace("invoke " + *cmd);
        // After an announced exit, or once the core has ended, the invoke is rejected at once
        // rather than kept in pending_.
        if (!core_ || !core_->running() || finishing_) {
            settle(reply, context, false, "the core has ended");
            return;
        }
        // Each invoke takes the next id from the counter.
        auto id = next_invoke_id_++;
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
        pending_[id] = {reply, context, *cmd};
        send_to_core({{proto::k_type, proto::type_invoke}, {proto::k_id, id}, {proto::k_cmd, *cmd}, {proto::k_args, std::move(args)}});
        return;
    }
    if (cmd->rfind("plugin:", 0) == 0) {
        // The permission table is checked before any plugin command runs.
        if (!is_granted(*cmd)) {
            trace("refused " + *cmd);
            settle(reply, context, false, *cmd + " is not allowed by the permission table");
            return;
        }
        trace("plugin " + *cmd);
        return handle_plugin(*cmd, args, reply, context);
    }
    trace("refused an unknown command");
    // Any other command name is refused with a not-found message.
    settle(reply, context, false, "Command " + *cmd + " not found");
}

void Host::handle_plugin(const std::string& cmd, const Json& args, WebKitScriptMessageReply* reply, JSCContext* context) {
    // ok and fail settle at once; open_url and dialog|save settle later from their own callbacks.
    auto ok = [&](const Json& v = nullptr) { settle(reply, context, true, v); };
    auto fail = [&](const std::string& text) { settle(reply, context, false, text); };
    // The part after "plugin:", such as "window|show".
    auto name = cmd.substr(std::strlen("plugin:"));

    if (name.rfind("window|", 0) == 0) {
        auto* label = string_arg(args, "label");
        // A missing label means the main window; any other label fails.
        if (label && *label != proto::main_window) return fail("window not found");
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        // The comma expression runs the action, then settles with null.
        if (name == "window|show") return show_window(), ok();
        if (name == "window|hide") return hide_window(), ok();
        if (name == "window|minimize") return gtk_window_iconify(window_), ok();
        if (name == "window|unminimize") return gtk_window_deiconify(window_), ok();
        if (name == "window|center") {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
            GdkMonitor* m = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
            if (!m) return fail("no monitor");
            GdkRectangle area{};
            gdk_monitor_get_workarea(m, &area);
            int w = 0, h = 0;
            gtk_window_get_size(window_, &w, &h);
            // Centered in the work area of the window's monitor, or of the primary one before
            // realize, using the logical size. Work area 0,0 1920×1040 and size 460×906 give
            // 730,67.
            gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
            return ok();
        }
        // Presenting shows and raises the window as well as focusing it.
        if (name == "window|set_focus") return gtk_window_present(window_), ok();
        if (name == "window|close") {
            // A close request like the desktop's: the core answers with hide or exit.
            send_event(proto::ev_window_close_requested, {{proto::a_window, proto::main_window}});
            return ok();
        }
        if (name == "window|set_always_on_top") {
            auto v = args.find("value");
            if (v == args.end() || !v->is_boolean()) return fail("invalid args `value` for command `set_always_on_top`");
            return gtk_window_set_keep_above(window_, v->get<bool>()), ok();
        }
        if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize") {
            if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
            else gtk_window_maximize(window_);
            return ok();
        }
        if (name == "window|start_dragging") {
            // Without a recorded press (button 0) there is nothing to start a drag from.
            if (last_press_.button == 0) return fail("no mouse button is down");
            gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                                       static_cast<gint>(last_press_.y_root), last_press_.time);
            return ok();
        }
        if (name == "window|start_resize_dragging") {
            auto* dir = string_arg(args, "value");
            static const std::pair<const char*, GdkWindowEdge> k_edges[] = {
                {"East", GDK_WINDOW_EDGE_EAST},          {"North", GDK_WINDOW_EDGE_NORTH},
                {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
                {"South", GDK_WINDOW_EDGE_SOUTH},        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
                {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST},
            };
            // The value must be one of the eight edge names; a missing or unknown name ends at the
            // error below.
            for (const auto& [text, edge] : k_edges) {
                if (!dir || *dir != text) continue;
                if (last_press_.button == 0) return fail("no mouse button is down");
                gtk_window_begin_resize_drag(window_, edge, static_cast<gint>(last_press_.button),
                                             static_cast<gint>(last_press_.x_root), static_cast<gint>(last_press_.y_root),
                                             last_press_.time);
                return ok();
            }
            return fail("invalid args `value` for command `start_resize_dragging`");
        }
        if (name == "window|is_visible") return ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))));
        if (name == "window|is_minimized")
            return ok(gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
        if (name == "window|is_maximized") return ok(static_cast<bool>(gtk_window_is_maximized(window_)));
        if (name == "window|is_focused") return ok(static_cast<bool>(gtk_window_is_active(window_)));
        if (name == "window|title") return ok(gtk_window_get_title(window_));
        if (name == "window|scale_factor") return ok(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
        return fail(cmd + " is not available on this desktop");
    }
    if (name == "event|listen") {
        auto* event = string_arg(args, "event");
        if (!event) return fail("invalid args `event` for command `listen`");
        trace("listen " + *event);
        // No listener is stored here, so unlisten has nothing to undo.
        return ok(next_listener_id_++);
    }
    if (name == "event|unlisten") return ok();
    if (name == "process|exit") {
        auto code = args.find("code");
        // A missing or non-integer code gives 0; the core decides what to do with the event.
        int c = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
        send_event(proto::ev_page_exit, {{proto::a_code, c}});
        return ok();
    }
    if (name == "process|restart") {
        send_event(proto::ev_page_restart, Json::object());
        return ok();
    }
    if (name == "opener|open_url") {
        auto* url = string_arg(args, "url");
        if (!url) return fail("invalid args `url` for command `open_url`");
        // Only URLs whose scheme opener_allows accepts are opened.
        if (!opener_allows(*url)) return fail("the URL's scheme is not allowed to be opened");
        struct Call {
            WebKitScriptMessageReply* reply;
            JSCContext* context;
        };
        // The reply and context are referenced for the async launch; the callback settles,
        // releases them and frees the Call.
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
        g_app_info_launch_default_for_uri_async(
            url->c_str(), nullptr, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<Call*>(data);
                GError* err = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &err)) settle(call->reply, call->context, true, nullptr);
                else settle(call->reply, call->context, false, std::string("cannot open the URL: ") + (err ? err->message : ""));
                g_clear_error(&err);
                webkit_script_message_reply_unref(call->reply);
                g_object_unref(call->context);
                delete call;
            },
            new Call{reply, context});
        return;
    }
    if (name == "clipboard-manager|write_text") {
        auto* text = string_arg(args, "text");
        if (!text) return fail("invalid args `text` for command `write_text`");
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<gint>(text->size()));
        return ok();
    }
    if (name == "dialog|save") {
        auto options = args.find("options");
        // A missing or non-object options gives a dialog with default settings.
        return save_dialog(options != args.end() && options->is_object() ? *options : Json::object(), reply, context);
    }
    if (name == "autostart|is_enabled" || name == "autostart|enable" || name == "autostart|disable") {
        Json value = nullptr;
        std::string error;
        // The autostart commands reuse the core's request handling, so both paths read and write
        // the same entry.
        bool done = name == "autostart|is_enabled"
                        ? run_request(proto::op_autostart_is_enabled, Json::object(), value, error)
                        : run_request(proto::op_autostart_set, {{proto::a_enabled, name == "autostart|enable"}}, value, error);
        return done ? ok(value) : fail(error);
    }
    if (name == "app|version") return ok(k_version);
    if (name == "app|identifier") return ok(k_identifier);
    if (name == "app|framework_version") return ok(std::string("quellary-host ") + k_version);
    return fail(cmd + " is not available on this desktop");
}

void Host::save_dialog(const Json& options, WebKitScriptMessageReply* reply, JSCContext* context) {
    auto* title = string_arg(options, "title");
    // Without a title the dialog uses its fixed default text.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title ? title->c_str() : "保存", window_,
                                                                 GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto* path = string_arg(options, "defaultPath")) {
        std::string p = *path;
        // Backslashes become slashes. "C:\out\list.csv" suggests the name "list.csv" but no
        // folder, because the result does not start with "/".
        for (char& c : p)
            if (c == '\\') c = '/';
        auto slash = p.rfind('/');
        if (slash != std::string::npos && p[0] == '/') gtk_file_chooser_set_current_folder(chooser, p.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(chooser, (slash == std::string::npos ? p : p.substr(slash + 1)).c_str());
    }
    auto filters = options.find("filters");
    if (filters != options.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            auto* fname = f.is_object() ? string_arg(f, "name") : nullptr;
            auto exts = f.is_object() ? f.find("extensions") : f.end();
            if (!fname || exts == f.end() || !exts->is_array()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, fname->c_str());
            for (const auto& e : *exts) {
                if (!e.is_string()) continue;
                auto ext = e.get<std::string>();
                // Each extension is added in lower and upper case, so "csv" gives "*.csv" and
                // "*.CSV".
                gchar* lower = g_utf8_strdown(ext.c_str(), -1);
                gchar* upper = g_utf8_strup(ext.c_str(), -1);
                gtk_file_filter_add_pattern(filter, (std::string("*.") + lower).c_str());
                gtk_file_filter_add_pattern(filter, (std::string("*.") + upper).c_str());
                g_free(lower);
                g_free(upper);
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    struct Call {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // The Call hangs on the dialog as data, so its references are released when the dialog is
    // finalized.
    g_object_set_data_full(G_OBJECT(dialog), "qy-call", new Call{reply, context}, +[](gpointer p) {
        auto* call = static_cast<Call*>(p);
        webkit_script_message_reply_unref(call->reply);
        g_object_unref(call->context);
        delete call;
    });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                         auto* call = static_cast<Call*>(g_object_get_data(G_OBJECT(d), "qy-call"));
                         // A cancel, or an accept without a file, resolves with null rather than
                         // rejecting.
                         gchar* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)) : nullptr;
                         if (!file) {
                             settle(call->reply, call->context, true, nullptr);
                         } else {
                             // The core is a Windows program: it gets the path through Wine's drives.
                             auto windows = windows_path_for(wine_prefix(), file);
                             if (windows) settle(call->reply, call->context, true, *windows);
                             else settle(call->reply, call->context, false, std::string("该位置不在 Wine 的任何驱动器上：") + file);
                         }
                         g_free(file);
                         // Drops the dialog's creation reference; its finalization frees the Call.
                         g_object_unref(d);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Host::emit_to_page(const std::string& event, const Json& payload) {
    // Events go only to the own page; a page without the bridge object evaluates the script to 0.
    if (!page_is_own()) return;
    // The event and payload are embedded as a JSON literal, so all quoting comes from the JSON
    // encoder.
    std::string script = "window.__QUELLARY__ ? window.__QUELLARY__.__emit(" + dump({{"event", event}, {"payload", payload}}) + ") : 0";
    // The event name reaches the callback on the heap, and the callback takes ownership of it
    // through unique_ptr.
    auto* name = new std::string(event);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> event_name(static_cast<std::string*>(data));
            // The Host is found through the view's data instead of being captured.
            Host* self = static_cast<Host*>(g_object_get_data(source, "qy-host"));
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
            if (self && self->options_.trace) {
                // A number result is read as the listener count; anything else, an error included,
                // is traced as not delivered.
                int count = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : -1;
                self->trace("emit " + *event_name + " -> " + (count < 0 ? std::string("not delivered") : std::to_string(count) + " listener(s)"));
            }
            if (value) g_object_unref(value);
            g_clear_error(&err);
        },
        name);
}

// ---------------------------------------------------------------------------------------
// the window

bool Host::outer_rect(GdkRectangle& rect) const {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!w) return false;
    // Frame extents include decorations and come in logical pixels. Scaling turns them into device
    // pixels, so 460 wide at scale 2 reports 920.
    gdk_window_get_frame_extents(w, &rect);
    int scale = gdk_window_get_scale_factor(w);
    rect.x *= scale;
    rect.y *= scale;
    rect.width *= scale;
    rect.height *= scale;
    return true;
}

// Geometry and work area are scaled to device pixels like outer_rect; a monitor without a model
// gets a null name.
Json Host::monitor_json(GdkMonitor* monitor) const {
    GdkRectangle g{}, work{};
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &work);
    int s = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {{proto::a_monitor_name, model ? Json(model) : Json(nullptr)},
            {proto::a_x, g.x * s},
            {proto::a_y, g.y * s},
            {proto::a_width, g.width * s},
            {proto::a_height, g.height * s},
            {proto::a_work_area, {{proto::a_x, work.x * s}, {proto::a_y, work.y * s}, {proto::a_width, work.width * s}, {proto::a_height, work.height * s}}},
            {proto::a_scale_factor, s}};
}

void Host::show_window() {
    // The trace marks only a real change of visibility; showing or hiding twice is harmless.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) trace("window shown");
    gtk_widget_show(GTK_WIDGET(window_));
}

void Host::hide_window() {
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) trace("window hidden");
    gtk_widget_hide(GTK_WIDGET(window_));
}

void Host::restore_window_state() {
    gchar* text = nullptr;
    std::string path = data_folder() + "/" + k_state_file;
    // Without a state file the defaults from create_window stay.
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return;
    auto states = window_states_from_text(text);
    g_free(text);
    auto it = states.find(proto::main_window);
    if (it == states.end()) return;
    const auto& s = it->second;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Stored sizes are device pixels, divided by the current scale and floored at the minimum:
    // 1840×1200 at scale 2 gives a default of 920×600.
    if (s.width > 0 && s.height > 0)
        gtk_window_set_default_size(window_, std::max<int>(k_min_width, static_cast<int>(s.width) / scale),
                                    std::max<int>(k_min_height, static_cast<int>(s.height) / scale));
    // Centering is turned off so the saved position wins.
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, s.x / scale, s.y / scale);
    gtk_window_set_decorated(window_, s.decorated);
    if (s.maximized) gtk_window_maximize(window_);
    if (s.fullscreen) gtk_window_fullscreen(window_);
    // The window is shown only if it was visible when saved; otherwise it stays hidden until the
    // core shows it.
    if (s.visible) show_window();
}

void Host::save_window_state() {
    GdkRectangle r{};
    // Nothing is saved before realize.
    if (!outer_rect(r)) return;
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
    auto state = gdk_window_get_state(w);
    WindowState s;
    s.x = r.x;
    s.y = r.y;
    s.width = static_cast<unsigned>(std::max(0, r.width));
    s.height = static_cast<unsigned>(std::max(0, r.height));
    s.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
    s.decorated = gtk_window_get_decorated(window_);
    if (s.maximized || s.fullscreen) {
        // Keep the normal geometry to come back to.
        gchar* old_text = nullptr;
        std::string path = data_folder() + "/" + k_state_file;
        // The previous file's rectangle is reused; without one, the maximized or fullscreen
        // rectangle itself is saved.
        if (g_file_get_contents(path.c_str(), &old_text, nullptr, nullptr)) {
            auto old = window_states_from_text(old_text);
            if (auto o = old.find(proto::main_window); o != old.end()) {
                s.x = o->second.x;
                s.y = o->second.y;
                s.width = o->second.width;
                s.height = o->second.height;
            }
        }
        g_free(old_text);
    }
    std::string folder = data_folder();
    g_mkdir_with_parents(folder.c_str(), 0700);
    // Only the main window's entry is written, and it replaces the whole file.
    std::string text = window_states_to_text({{proto::main_window, s}});
    std::string path = folder + "/" + k_state_file;
    GError* err = nullptr;
    // g_file_set_contents writes a temporary file and renames it over the old one.
    if (!g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &err))
        warn(std::string("cannot save the window state: ") + (err ? err->message : ""));
    g_clear_error(&err);
}

}  // namespace qyhost
