#include "lib/run.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "kit/log_dir.hpp"
#include "kit/manifest.hpp"
#include "kit/shell.hpp"
#include "kit/telemetry.hpp"
#include "lib/host_client.hpp"
#include "lib/pipe_server.hpp"

namespace qy {
namespace {

// Everything the pipe's reader thread touches; shared with it, so that it stays alive when
// run returns while the reader is still blocked on its input.
struct Session {
    Session(const Ports& ports, PipeIo io_in, std::vector<std::string> args)
        : io(std::move(io_in)),
          runtime(std::make_unique<Runtime>()),
          host([this](std::string_view line) { write(line); }, runtime->ui(), io.request_timeout),
          app{ports, runtime.get(), &host},
          server(app, [this](std::string_view line) { write(line); }, &host),
          shell(quellary_shell_config(std::move(args))) {
        host.set_event_handler([this](const FrameworkEvent& e) { on_framework_event(app, shell, e); });
        host.set_exit_handler([this](int code) {
            std::lock_guard lock(done_mu);
            if (!exit_code) exit_code = code;
            done_cv.notify_all();
        });
    }

    // The threads go first: their queued tasks still use the members below.
    ~Session() { runtime.reset(); }

    void write(std::string_view line) {
        std::lock_guard lock(write_mu);
        io.write_line(line);
    }

    PipeIo io;
    std::mutex write_mu;
    std::unique_ptr<Runtime> runtime;
    HostClient host;
    App app;
    PipeServer server;
    ShellConfig shell;

    std::mutex done_mu;
    std::condition_variable done_cv;
    std::optional<int> exit_code;
    bool input_ended = false;
};

}  // namespace

int run(const Ports& ports, PipeIo io, std::vector<std::string> args) {
    install_panic_hook();

    std::vector<std::shared_ptr<log::Sink>> sinks;
    sinks.push_back(std::make_shared<log::StreamSink>(io.write_stderr));
    if (auto dir = log_dir(ports)) sinks.push_back(std::make_shared<log::FileSink>(*ports.fs, *dir, std::string(log_file_name)));
    log::set_sinks(std::move(sinks), ports.clock);

    try {
        (void)app_manifest();  // a broken build stops here, before anything is served
    } catch (const FatalError&) {
        return 101;
    }

    log::info("quellary_lib::kit::runtime", "core " + app_manifest().version + " started");
    auto session = std::make_shared<Session>(ports, std::move(io), std::move(args));
    std::thread reader([session] {
        std::string line;
        while (session->io.read_line(line)) session->server.handle_line(line);
        // The host is gone: nobody will answer a request any more.
        session->host.disconnect();
        session->server.wait_idle();
        std::lock_guard lock(session->done_mu);
        session->input_ended = true;
        session->done_cv.notify_all();
    });

    int code = 0;
    bool ended;
    {
        std::unique_lock lock(session->done_mu);
        session->done_cv.wait(lock, [&] { return session->input_ended || session->exit_code.has_value(); });
        ended = session->input_ended;
        code = session->exit_code.value_or(0);
    }
    if (ended)
        reader.join();
    else
        reader.detach();  // blocked on the host's pipe; the process ends without it
    session.reset();
    log::set_sinks({}, nullptr);
    return code;
}

}  // namespace qy
