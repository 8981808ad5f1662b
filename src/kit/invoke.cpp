/*
 * Implements the single-answer Responder and the argument-error text.
 */
#include "kit/invoke.hpp"

#include "base/log.hpp"
#include "kit/command_error.hpp"

namespace qy {

Responder::~Responder() {
    if (!answered_.load()) {
        log::error("quellary_lib::kit::runtime", "an invoke ended without an answer");
        answer(false, serialize_command_error({CommandErrorKind::Internal, "命令执行异常，未返回结果"}));
    }
}

void Responder::answer(bool resolved, json::Value payload) {
    // exchange lets only the first caller through, even across threads; any later answer,
    // including the destructor's fallback, is dropped.
    if (answered_.exchange(true)) return;  // a second answer would confuse the page
    if (send_) send_(resolved, std::move(payload));
}

std::string arg_error_text(std::string_view command, std::string_view key, std::string_view reason) {
    // Example: key "slot", command "kit_bind_ai_slot" and reason "x" give "invalid args `slot` for
    // command `kit_bind_ai_slot`: x".
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return out;
}

}  // namespace qy
