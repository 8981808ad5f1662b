// The smoke test's hook, off unless QY_HOST_TEST_CONTROL names a FIFO: commands that
// act as the desktop or the page would, and report through the trace.
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include "host.hpp"

namespace qyhost {

// Opening read-write makes this process a writer itself, so the open does not wait for one.
// O_NONBLOCK keeps the read in the callback from stalling the main loop.
void Host::open_control() {
    control_fd_ = open(options_.control_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // On failure the hook stays off: no source is added and the host carries on.
    if (control_fd_ < 0) {
        std::fprintf(stderr, "quellary: cannot open the test control FIFO\n");
        return;
    }
    control_source_ = g_unix_fd_add(
        control_fd_, G_IO_IN,
        +[](gint fd, GIOCondition, gpointer self_ptr) -> gboolean {
            auto* self = static_cast<Host*>(self_ptr);
            char buf[1024];
            auto n = read(fd, buf, sizeof buf);
            // A read of zero or less, meaning nothing is available or an error occurred, leaves
            // the source in place until the next wakeup.
            if (n <= 0) return G_SOURCE_CONTINUE;
            // Bytes pile up until a newline arrives. For example "tray-" followed by "menu quit\n"
            // runs the single command "tray-menu quit".
            self->control_buffer_.append(buf, static_cast<std::size_t>(n));
            // Each complete line is cut off the front before it runs, and any unfinished tail
            // stays buffered.
            for (auto nl = self->control_buffer_.find('\n'); nl != std::string::npos; nl = self->control_buffer_.find('\n')) {
                std::string line = self->control_buffer_.substr(0, nl);
                self->control_buffer_.erase(0, nl + 1);
                self->run_control_command(line);
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

// Runs `body` in the page as an async function whose named parameters come from `arguments`, and
// traces "probe <label> -> <result>" when it settles. The heap copy of the label is owned by the
// callback, which frees it through unique_ptr.
void Host::probe_page(const std::string& label, const char* body, GVariant* arguments) {
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, arguments, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> name(static_cast<std::string*>(data));
            // The Host is fetched from data stored on the view under "qy-host", because the
            // callback data holds only the label. Without that data nothing is traced.
            auto* self = static_cast<Host*>(g_object_get_data(source, "qy-host"));
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
            gchar* text = value ? jsc_value_to_string(value) : nullptr;
            // The trace shows the result's string form, else the error message, else "nothing".
            if (self) self->trace("probe " + *name + " -> " + (text ? text : (err ? err->message : "nothing")));
            g_free(text);
            if (value) g_object_unref(value);
            g_clear_error(&err);
        },
        new std::string(label));
}

// Splits at the first space. For example "invoke kit_get_manifest {}" gives verb "invoke" and arg
// "kit_get_manifest {}". A line with no space is all verb with an empty arg.
void Host::run_control_command(const std::string& line) {
    auto space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    // Builds a one-entry dictionary {key: arg}, so the page sees `arg` under that parameter name.
    auto one_arg = [&](const char* key) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, key, "s", arg.c_str());
        return g_variant_dict_end(&dict);
    };
    if (verb == "tray-menu") {
        // Only a miss is traced here; a hit acts through the tray's own menu callback.
        if (!tray_.activate(arg)) trace("probe tray-menu -> no such item");
    } else if (verb == "close") {
        // As the desktop's close button would.
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
        // The event needs the window's own GdkWindow, and it takes a reference because
        // gdk_event_free releases it. send_event marks the event as synthetic.
        event->any.window = w ? GDK_WINDOW(g_object_ref(w)) : nullptr;
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
    } else if (verb == "plugin") {
        probe_page("plugin", "return await window.__QUELLARY__.invoke(key, {}).then(() => 'resolved', (e) => 'rejected');",
                   one_arg("key"));
    } else if (verb == "invoke") {
        // invoke <cmd> <JSON args>: a command as the page would send it.
        auto gap = arg.find(' ');
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "cmd", "s", arg.substr(0, gap).c_str());
        // "invoke <cmd>" with no JSON after it sends "{}" as the args.
        g_variant_dict_insert(&dict, "args", "s", gap == std::string::npos ? "{}" : arg.substr(gap + 1).c_str());
        probe_page("invoke " + arg.substr(0, gap),
                   "return await window.__QUELLARY__.invoke(cmd, JSON.parse(args))"
                   ".then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + JSON.stringify(e));",
                   g_variant_dict_end(&dict));
    } else if (verb == "foreign-invoke") {
        // A frame with an opaque origin posts straight to the host's channel.
        probe_page("foreign-invoke",
                   "const f = document.createElement('iframe');"
                   "f.setAttribute('sandbox', 'allow-scripts');"
                   "f.srcdoc = `<script>const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quellary;"
                   "if (h) h.postMessage(JSON.stringify({token: 'x', origin: location.origin, cmd: 'kit_get_manifest', args: {}}))"
                   ".then(() => parent.postMessage('resolved', '*'), () => parent.postMessage('rejected', '*'));"
                   "else parent.postMessage('no channel', '*');</` + `script>`;"
                   "const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), {once: true}));"
                   "document.body.appendChild(f);"
                   "const text = await answer; f.remove(); return text;",
                   nullptr);
    } else if (verb == "navigate") {
        // Returns 'asked' as soon as the navigation is requested, not when it finishes.
        probe_page("navigate", "window.location.href = url; return 'asked';", one_arg("url"));
    } else if (verb == "event-status") {
        probe_page("event-status",
                   "const e = document.getElementById('event-status'); return e ? (e.dataset.lastEvent || '') + ' ' + (e.dataset.lastPayload || '') : 'none';",
                   nullptr);
    } else if (verb == "page-rendered") {
        probe_page("page-rendered", "return document.body && document.body.innerText.trim() ? 'yes' : 'no';", nullptr);
    } else if (verb == "location") {
        probe_page("location", "return window.location.origin + window.location.pathname;", nullptr);
    } else if (verb == "color-scheme") {
        probe_page("color-scheme", "return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';", nullptr);
    } else if (verb == "local-storage") {
        // Reports the stored value from before, or 'empty', and then stores 'kept'. A later run of
        // this probe therefore shows whether storage survived in between.
        probe_page("local-storage",
                   "const before = localStorage.getItem('qy.probe'); localStorage.setItem('qy.probe', 'kept'); return before ?? 'empty';",
                   nullptr);
    } else if (verb == "tray-embedded") {
        trace(std::string("probe tray-embedded -> ") + (tray_.embedded() ? "yes" : "no"));
    } else {
        // Unknown verbs are traced rather than ignored, so a mistyped command shows up in the
        // trace.
        trace("probe " + verb + " -> unknown command");
    }
}

}  // namespace qyhost
