// The shape shared by asynchronous commands: the body runs on a worker, its OS work as one
// job on the blocking pool, and the invoke is answered exactly once whatever happens.
#pragma once

#include <string_view>

#include "kit/app.hpp"
#include "kit/command_error.hpp"
#include "kit/invoke.hpp"

namespace qy {

// Answers the invoke with a body's outcome: the value resolves, the error rejects.
inline void answer(Responder& responder, CommandResult<json::Value> outcome) {
    if (outcome)
        responder.resolve(std::move(outcome).value());
    else
        responder.reject(serialize_command_error(std::move(outcome).error()));
}

// Spawns `body(app, invoke)` (returning CommandResult<json::Value>, or answering the
// invoke itself and returning nothing) on a worker. A body that fails fatally answers
// `Internal` with `failed_text` filled.
template <class Body>
void spawn_command(App& app, Invoke invoke, std::string_view failed_text, Body body) {
    app.runtime->spawn([&app, invoke = std::move(invoke), failed_text, body = std::move(body)]() mutable {
        auto responder = invoke.responder;
        try {
            auto call = [&] { return body(app, invoke); };
            if constexpr (std::is_void_v<decltype(call())>) {
                run_guarded(call);
            } else {
                answer(*responder, run_guarded(call));
            }
        } catch (const FatalError& e) {
            responder->reject(serialize_command_error({CommandErrorKind::Internal, fill(failed_text, failed_job_text(e))}));
        }
    });
}

// Runs `job` (returning CommandResult<T>) on the blocking pool and waits for it. A job that
// does not complete becomes `Internal` with `failed_text` filled with its error text.
template <class Job>
auto await_blocking(App& app, std::string_view failed_text, Job job) -> std::invoke_result_t<Job&> {
    auto future = app.runtime->spawn_blocking(std::move(job));
    try {
        return future.get();
    } catch (const FatalError& e) {
        return command_error(CommandErrorKind::Internal, fill(failed_text, failed_job_text(e)));
    }
}

}  // namespace qy
