/*
 * Tests how PipeServer answers "invoke" lines. serve() builds a fresh App and PipeServer, feeds
 * the given lines through serve_lines as the reader thread would, and gathers each line written
 * back. The answers are then sorted by id so each test can index them. Every invoke with an id
 * must get exactly one resolve or reject. Lines that are not invokes with an id get no answer.
 */
#include "lib/pipe_server.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

// Feeds lines through the server as the reader thread does and collects what it writes.
std::vector<json::Value> serve(const std::vector<std::string>& input) {
    fakes::FakePorts fakes;
    Runtime runtime{2, 2};
    App app{fakes.ports, &runtime};
    std::mutex mu;
    std::vector<json::Value> out;
    PipeServer server(app, [&](std::string_view line) {
        // Each answer must be one line; an embedded newline would split it for the host.
        EXPECT_EQ(line.find('\n'), std::string_view::npos);
        std::lock_guard lock(mu);
        out.push_back(json::parse(line).value());
    });
    std::deque<std::string> lines(input.begin(), input.end());
    // Returning false ends serve_lines once the input runs out.
    serve_lines(server, [&](std::string& line) {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
    });
    // Sorted by id so each test can pick answers by position rather than by the order they were
    // written.
    std::sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) { return a["id"] < b["id"]; });
    return out;
}

// A trailing carriage return is tolerated (id 2). An unknown command and a missing key are
// rejected with plain text, and a missing args object counts as empty (id 5). Args given as an
// array are rejected. Non-JSON, an invoke without an id, events and blank lines get no answer,
// which leaves six answers.
TEST(PipeServer, AnswersEveryInvokeOnceByItsId) {
    auto out = serve({
        R"({"type":"invoke","id":1,"cmd":"kit_get_manifest","args":{}})",
        R"({"type":"invoke","id":2,"cmd":"kit_bind_ai_slot","args":{"slot":"inspector","profileId":"nope"}})" "\r",
        R"({"type":"invoke","id":3,"cmd":"qy_not_built","args":{}})",
        R"({"type":"invoke","id":4,"cmd":"kit_bind_ai_slot","args":{"slot":"inspector"}})",
        R"({"type":"invoke","id":5,"cmd":"kit_get_settings"})",
        R"({"type":"invoke","id":6,"cmd":"kit_get_settings","args":[]})",
        R"(not json)",
        R"({"type":"invoke","cmd":"kit_get_settings","args":{}})",
        R"({"type":"event","name":"ready","args":{}})",
        "",
    });
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0]["type"], "resolve");
    EXPECT_EQ(out[0]["value"]["appId"], "quellary");
    EXPECT_EQ(json::dump_compact(out[1]).value(),
              R"({"type":"reject","id":2,"error":{"code":"E1001","message":"未找到指定的模型配置"}})");
    EXPECT_EQ(out[2]["error"], "Command qy_not_built not found");
    EXPECT_EQ(out[3]["error"],
              "invalid args `profileId` for command `kit_bind_ai_slot`: command kit_bind_ai_slot missing required key "
              "profileId");
    EXPECT_EQ(out[4]["type"], "resolve");
    EXPECT_EQ(out[4]["id"], 5);
    EXPECT_EQ(out[5]["error"], "invalid args for command `kit_get_settings`: expected an object");
}

}  // namespace
}  // namespace qy
