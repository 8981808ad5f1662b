#include "lib/run.hpp"

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "kit/log_dir.hpp"
#include "kit/manifest.hpp"
#include "kit/telemetry.hpp"
#include "lib/pipe_server.hpp"

namespace qy {

int run(const Ports& ports, PipeIo& io) {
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
    Runtime runtime;
    App app{ports, &runtime};
    PipeServer server(app, io.write_line);
    serve_lines(server, io.read_line);
    log::set_sinks({}, nullptr);
    return 0;
}

}  // namespace qy
