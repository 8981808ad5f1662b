/*
 * Turns each line read from the host into an action: invokes are checked and posted to the UI
 * thread for command dispatch, while responses and events go to the host client when one is set.
 * Each accepted invoke raises an in-flight count under idle_mu_. Its answer is written as one
 * compact JSON line under write_mu_, then lowers the count and wakes wait_idle. serve_lines reads
 * until input ends, then waits for those answers.
 */
#include "lib/pipe_server.hpp"

#include "base/log.hpp"
#include "kit/command_error.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {
constexpr std::string_view k_target = "quellary_lib::kit::runtime";
}

PipeServer::PipeServer(App& app, WriteLine write_line, HostClient* host)
    : app_(app), write_line_(std::move(write_line)), host_(host) {}

void PipeServer::send(const json::Value& message) {
    auto text = json::dump_compact(message);
    if (!text) {
        log::error(k_target, "a message could not be written as JSON: " + text.error().message);
        return;
    }
    std::lock_guard lock(write_mu_);
    write_line_(*text);
}

// The count is lowered even when the fallback reject cannot be serialized either, so wait_idle
// never waits on an answer that could not be written.
void PipeServer::answer(const json::Value& id, bool resolved, json::Value payload) {
    json::Value message = json::Value::object();
    message["type"] = resolved ? "resolve" : "reject";
    message["id"] = id;
    message[resolved ? "value" : "error"] = std::move(payload);
    auto text = json::dump_compact(message);
    if (!text) {
        // A result that is not valid JSON text rejects the call with the writer's complaint.
        message = json::Value{{"type", "reject"}, {"id", id}, {"error", text.error().message}};
        text = json::dump_compact(message);
    }
    {
        std::lock_guard lock(write_mu_);
        if (text) write_line_(*text);
    }
    {
        std::lock_guard lock(idle_mu_);
        --in_flight_;
    }
    idle_cv_.notify_all();
}

void PipeServer::handle_line(std::string_view line) {
    // Strips one trailing '\r' so CRLF input parses. A line of only "\r" becomes empty and is
    // skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    auto message = json::parse(line);
    if (!message || !message->is_object()) {
        // Nothing in it can be answered; the content is not logged, it may hold keys.
        log::warn(k_target, "ignored a pipe message that is not a JSON object");
        return;
    }
    auto type = message->find("type");
    if (type != message->end() && *type == proto::type_invoke) return handle_invoke(*message);
    // Without a host client, responses and events fall through to the debug log.
    if (host_ && type != message->end() && *type == proto::type_response) return host_->handle_response(*message);
    if (host_ && type != message->end() && *type == proto::type_event) return host_->handle_event(*message);
    log::debug(k_target, "ignored a pipe message of an unhandled type");
}

void PipeServer::handle_invoke(const json::Value& message) {
    auto id_it = message.find("id");
    if (id_it == message.end() || !id_it->is_number_integer()) {
        log::warn(k_target, "ignored an invoke without an integer id");
        return;
    }
    json::Value id = *id_it;
    {
        std::lock_guard lock(idle_mu_);
        ++in_flight_;
    }
    auto responder = std::make_shared<Responder>(
        [this, id](bool resolved, json::Value payload) { answer(id, resolved, std::move(payload)); });

    auto cmd = message.find("cmd");
    auto args = message.find("args");
    if (cmd == message.end() || !cmd->is_string()) {
        responder->reject(json::Value("invalid invoke: `cmd` must be a string"));
        return;
    }
    // Args default to an empty object when absent. Present args that are not an object reject the
    // invoke.
    Invoke invoke{cmd->get<std::string>(), json::Value::object(), responder};
    if (args != message.end()) {
        if (!args->is_object()) {
            responder->reject(json::Value("invalid args for command `" + invoke.cmd + "`: expected an object"));
            return;
        }
        invoke.args = *args;
    }
    app_.runtime->ui().post([this, invoke = std::move(invoke)]() mutable {
        try {
            auto dispatch = [&] { return dispatch_command(app_, invoke); };
            // A false result from the guarded dispatch is answered as an unknown command.
            if (!run_guarded(dispatch)) invoke.responder->reject(json::Value(command_not_found_text(invoke.cmd)));
        } catch (const FatalError& e) {
            invoke.responder->reject(serialize_command_error(
                {CommandErrorKind::Internal, fill("命令执行异常：{}", failed_job_text(e))}));
        }
    });
}

void PipeServer::wait_idle() {
    std::unique_lock lock(idle_mu_);
    // The predicate is rechecked after every wake, which covers spurious wakes and notifications
    // from answers that leave other invokes open.
    idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
}

void serve_lines(PipeServer& server, const std::function<bool(std::string&)>& read_line) {
    std::string line;
    while (read_line(line)) server.handle_line(line);
    // Invokes already posted may still be running on the UI thread, so this waits for their
    // answers.
    server.wait_idle();
}

}  // namespace qy
