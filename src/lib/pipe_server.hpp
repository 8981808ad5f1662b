// The core's end of the JSON-lines pipe to the host (or to a test driver): one object per
// line in each direction. Invokes are dispatched on the UI thread as soon as they are read;
// responses to the core's requests and the host's events go to the HostClient.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "kit/app.hpp"
#include "lib/host_client.hpp"

namespace qy {

class PipeServer {
public:
    // `write_line` receives one complete message without its line break.
    using WriteLine = std::function<void(std::string_view)>;

    // `host` (may be null) receives the responses and events.
    PipeServer(App& app, WriteLine write_line, HostClient* host = nullptr);

    // Handles one received line (without its line break); called by the reader thread.
    void handle_line(std::string_view line);
    // Blocks until every invoke accepted so far has been answered.
    void wait_idle();

private:
    void handle_invoke(const json::Value& message);
    void send(const json::Value& message);
    void answer(const json::Value& id, bool resolved, json::Value payload);

    App& app_;
    WriteLine write_line_;
    HostClient* host_;
    std::mutex write_mu_;
    std::mutex idle_mu_;
    std::condition_variable idle_cv_;
    std::size_t in_flight_ = 0;
};

// Reads lines until end of input, serving each; then waits for the open invokes.
void serve_lines(PipeServer& server, const std::function<bool(std::string&)>& read_line);

}  // namespace qy
