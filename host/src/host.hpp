// The desktop host: the window with the page, the bridge between the page and the core,
// the core process, tray, shortcut, window state, autostart. Everything runs on the GTK
// main loop; nothing waits for the core.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "core_process.hpp"
#include "shortcut.hpp"
#include "single_instance.hpp"
#include "tray.hpp"

namespace qyhost {

using Json = nlohmann::json;

struct HostOptions {
    std::vector<std::string> args;  // as started, program name first
    std::string exe_path;           // this executable, for restarts and the autostart entry
    std::vector<std::string> core_command;  // wine and the core's path
    bool trace = false;             // log bridge traffic by name (never arguments)
    std::string control_path;       // test hook: a FIFO of commands, empty when off
};

class Host {
public:
    Host(HostOptions options, InstanceLock& lock);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    // Runs until the core has exited; the result is its exit code.
    int run();

private:
    struct PendingReply {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::string cmd;
    };
    struct ButtonPress {
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    };

    // ---- set-up
    void create_window();
    void create_web_view();
    void follow_desktop_color_scheme();
    bool start_core(std::string& error);
    void open_control();

    // ---- the core
    void on_core_line(const std::string& line);
    void on_core_exit(int code);
    void send_to_core(const Json& message);
    void send_event(const char* name, Json args);
    void handle_answer(const Json& message, bool resolved);
    void handle_request(const Json& message);
    void handle_notify(const Json& message);
    bool run_request(const std::string& op, const Json& args, Json& value, std::string& error);

    // ---- the page
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    void handle_page_message(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context);
    void handle_plugin(const std::string& cmd, const Json& args, WebKitScriptMessageReply* reply, JSCContext* context);
    static void settle(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const Json& value);
    void emit_to_page(const std::string& event, const Json& payload);
    bool page_is_own() const;
    void save_dialog(const Json& options, WebKitScriptMessageReply* reply, JSCContext* context);

    // ---- the window
    bool outer_rect(GdkRectangle& rect) const;
    Json monitor_json(GdkMonitor* monitor) const;
    void show_window();
    void hide_window();
    void restore_window_state();
    void save_window_state();
    std::string data_folder() const;

    // ---- the test hook
    void run_control_command(const std::string& line);
    void probe_page(const std::string& label, const char* body, GVariant* arguments);

    void trace(const std::string& text) const;

    HostOptions options_;
    InstanceLock& lock_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::string bridge_token_;
    std::unique_ptr<CoreProcess> core_;
    Tray tray_;
    GlobalShortcut shortcut_;

    std::map<std::int64_t, PendingReply> pending_;
    std::int64_t next_invoke_id_ = 1;
    std::int64_t next_listener_id_ = 1;
    ButtonPress last_press_;
    bool ready_sent_ = false;
    bool finishing_ = false;  // app.exit or app.restart arrived: nothing more goes to the core
    bool restart_ = false;
    int exit_code_ = 0;
    GdkRectangle last_rect_{};
    bool have_rect_ = false;
    int control_fd_ = -1;
    guint control_source_ = 0;
    guint kill_source_ = 0;
    std::string control_buffer_;
    GDBusConnection* session_bus_ = nullptr;
    guint portal_signal_ = 0;
};

}  // namespace qyhost
