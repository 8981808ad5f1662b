// quellary: the Linux desktop host. Takes the single-instance lock, opens the window with
// the page and runs the core under Wine, whose exit code becomes the program's.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <unistd.h>

#include "host.hpp"
#include "single_instance.hpp"

namespace {

std::string self_path() {
    gchar* path = g_file_read_link("/proc/self/exe", nullptr);
    std::string out = path ? path : "quellary";
    g_free(path);
    return out;
}

// The core: $QY_CORE_EXE as given (it may be a Windows path such as q:\quellary-core.exe),
// else quellary-core.exe next to this program, else the cross build beside this build tree.
std::string core_path(const std::string& exe) {
    if (const char* env = std::getenv("QY_CORE_EXE"); env && *env) return env;
    gchar* dir = g_path_get_dirname(exe.c_str());
    std::string here = std::string(dir) + "/quellary-core.exe";
    std::string cross = std::string(dir) + "/../../win64/bin/quellary-core.exe";
    g_free(dir);
    if (g_file_test(here.c_str(), G_FILE_TEST_IS_REGULAR)) return here;
    gchar* canonical = g_canonicalize_filename(cross.c_str(), nullptr);
    std::string out = canonical;
    g_free(canonical);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    std::string exe = self_path();

    qyhost::InstanceLock lock;
    std::string error;
    std::string folder = qyhost::instance_folder();
    switch (lock.acquire(folder, error)) {
        case qyhost::InstanceLock::Outcome::primary:
            break;
        case qyhost::InstanceLock::Outcome::secondary: {
            gchar* cwd = g_get_current_dir();
            qyhost::InstanceRequest request{args, cwd};
            g_free(cwd);
            if (qyhost::hand_over(folder, request, error)) return 0;
            std::fprintf(stderr, "quellary: another instance is running but did not answer: %s\n", error.c_str());
            return 1;
        }
        case qyhost::InstanceLock::Outcome::failed:
            std::fprintf(stderr, "quellary: %s\n", error.c_str());
            return 1;
    }

    // The tray, the global shortcut and the foreground test speak X11 (XWayland included).
    gdk_set_allowed_backends("x11");
    g_set_prgname("quellary");
    g_set_application_name("Quellary");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "quellary: cannot open the X display (set DISPLAY, or run under xvfb-run)\n");
        return 1;
    }

    qyhost::HostOptions options;
    options.args = args;
    options.exe_path = exe;
    const char* wine = std::getenv("QY_WINE");
    options.core_command = {wine && *wine ? wine : "wine", core_path(exe)};
    const char* trace = std::getenv("QY_HOST_TRACE");
    options.trace = trace && std::string(trace) == "1";
    if (const char* control = std::getenv("QY_HOST_TEST_CONTROL"); control && *control) {
        options.control_path = control;
        options.trace = true;
    }
    int code = 0;
    {
        qyhost::Host host(std::move(options), lock);
        code = host.run();
    }
    return code;
}
