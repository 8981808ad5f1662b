/*
 * Runs one command through the real dispatcher on a private runtime and blocks until its responder
 * fires. It then returns a copy of the resolved flag and payload that the responder stored.
 */
#include "fakes/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "kit/commands.hpp"

namespace qy::fakes {

CommandAnswer call_command(const Ports& ports, const std::string& cmd, const json::Value& args) {
    Runtime runtime{2, 2};
    App app{ports, &runtime};
    auto answer = std::make_shared<CommandAnswer>();
    auto done = std::make_shared<std::promise<void>>();
    auto responder = std::make_shared<Responder>([answer, done](bool resolved, json::Value payload) {
        answer->resolved = resolved;
        answer->payload = std::move(payload);
        done->set_value();
    });
    Invoke invoke{cmd, args, responder};
    // After this, the invoke holds the responder, so resetting invoke.responder below is what
    // releases this copy of the handle.
    responder.reset();
    EXPECT_TRUE(dispatch_command(app, invoke)) << cmd;
    invoke.responder.reset();  // an untaken invoke is answered by the responder's fallback
    done->get_future().wait();
    return *answer;
}

}  // namespace qy::fakes
