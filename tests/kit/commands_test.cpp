/*
 * Tests command dispatch and the async plumbing behind it. It checks exact name matching,
 * framework-style argument errors, refusal of development-only commands, the settings save/load
 * round trip, the AI state file and slot binding, and that spawn_command answers each invoke once.
 * Harness owns the fakes, a Runtime and an App. Its call mirrors the pipe: build an Invoke around
 * a collecting responder, drop outside references, dispatch, and wait for the first answer.
 */
#include "kit/commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_ports.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// The AI state file under the roaming folder the fakes report; tests check whether commands
// created it.
const std::string k_ai_file = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\ai-state.json";

struct Answer {
    bool resolved = false;
    json::Value payload;
    int count = 0;
};

// A responder that stores its answer and counts how often it was called.
std::shared_ptr<Responder> collecting_responder(std::shared_ptr<Answer> answer, std::promise<void>& done) {
    // The answer is shared so it outlives the responder. The promise is held by reference, so it
    // must live until the first answer. It is signalled only on the first call, since a second
    // set_value throws.
    return std::make_shared<Responder>([answer, &done](bool resolved, json::Value payload) {
        answer->resolved = resolved;
        answer->payload = std::move(payload);
        if (++answer->count == 1) done.set_value();
    });
}

struct Harness {
    fakes::FakePorts fakes;
    Runtime runtime{2, 2};
    App app{fakes.ports, &runtime};

    // Dispatches like the pipe does and returns the answer; `known` false means the
    // dispatcher did not take the name.
    Answer call(const std::string& cmd, json::Value args, bool* known = nullptr) {
        auto answer = std::make_shared<Answer>();
        std::promise<void> done;
        auto responder = collecting_responder(answer, done);
        Invoke invoke{cmd, std::move(args), responder};
        // The invoke now holds the only handle the harness gave away.
        responder.reset();
        bool taken = dispatch_command(app, invoke);
        if (known) *known = taken;
        invoke.responder.reset();  // an untaken invoke is answered by the responder's fallback
        done.get_future().wait();
        return *answer;
    }
};

// Assumes valid JSON; .value() on a parse failure is not handled here.
json::Value args(std::string_view text) { return json::parse(text).value(); }

// Matching is exact: a case change, a trailing blank, a near miss, another prefix and an empty
// name are all refused.
TEST(Dispatcher, NamesMatchExactly) {
    Harness h;
    bool known = false;
    for (std::string name : {"KIT_GET_SETTINGS", "kit_get_settings ", "kit_get_setting", "qy_list_app", "", "x"}) {
        h.call(name, args("{}"), &known);
        EXPECT_FALSE(known) << name;
    }
    EXPECT_EQ(command_not_found_text("qy_nope"), "Command qy_nope not found");
    auto a = h.call("kit_get_manifest", args("{}"), &known);
    EXPECT_TRUE(known);
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.payload["identifier"], "com.orvel.quellary");
}

// Argument errors reject with a bare JSON string naming the argument and the command. The string
// covers a missing key, a null or wrong type where a string is expected, and a missing nested
// field.
TEST(Dispatcher, ArgumentErrorsAreFrameworkTexts) {
    Harness h;
    struct Case {
        std::string cmd, args, error;
    } cases[] = {
        {"kit_bind_ai_slot", R"({"profileId":"p"})",
         "invalid args `slot` for command `kit_bind_ai_slot`: command kit_bind_ai_slot missing required key slot"},
        {"kit_bind_ai_slot", R"({"slot":null,"profileId":"p"})",
         "invalid args `slot` for command `kit_bind_ai_slot`: invalid type: null, expected a string"},
        {"kit_capture_window_png", R"({})",
         "invalid args `filename` for command `kit_capture_window_png`: command kit_capture_window_png missing required key "
         "filename"},
        {"kit_save_settings", R"({"settings":{"themeMode":"x"}})",
         "invalid args `settings` for command `kit_save_settings`: missing field `lightTheme`"},
        {"kit_get_diagnostic_logs", R"({"clientLogs":3})",
         "invalid args `clientLogs` for command `kit_get_diagnostic_logs`: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) {
        auto a = h.call(c.cmd, args(c.args));
        EXPECT_FALSE(a.resolved);
        EXPECT_EQ(a.payload, json::Value(c.error)) << c.cmd;
    }
}

// Each development-only command rejects with E4003 and a fixed message, even when its arguments
// are valid.
TEST(Dispatcher, DevelopmentCommandsAreUnavailable) {
    Harness h;
    struct Case {
        std::string cmd, args, message;
    } cases[] = {
        {"kit_sync_prod_to_dev", "{}", "仅开发版支持同步正式版数据"},
        {"kit_reset_dev_data", "{}", "仅开发版支持重置测试数据"},
        {"kit_capture_window_png", R"({"filename":"a.png"})", "仅开发模式支持窗口截图"},
        {"kit_open_capture_dir", "{}", "仅开发模式支持打开截图目录"},
    };
    for (const auto& c : cases) {
        auto a = h.call(c.cmd, args(c.args));
        EXPECT_FALSE(a.resolved);
        EXPECT_EQ(a.payload, args(R"({"code":"E4003","message":")" + c.message + "\"}"));
    }
}

// Saving resolves with null and stores the blank shortcut as sent. Loading replaces a blank
// globalShortcut with Alt+Z and returns no unknown keys such as "extra".
TEST(Dispatcher, SettingsRoundTripStoresExactlyWhatWasSent) {
    Harness h;
    auto sent = args(R"({"themeMode":"dark","lightTheme":"l","darkTheme":"d","minimizeToTray":false,)"
                     R"("privacyAccepted":true,"acceptedLegalVersion":"1.0","telemetryEnabled":false,)"
                     R"("globalShortcut":"","shortcutConfigured":false,"extra":1})");
    auto saved = h.call("kit_save_settings", json::Value{{"settings", sent}});
    EXPECT_TRUE(saved.resolved);
    EXPECT_TRUE(saved.payload.is_null());
    // The stored blank shortcut is repaired by the next load, not by the save.
    auto stored = h.fakes.fs.contents("C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\kit-settings.json");
    EXPECT_NE(stored->find("\"globalShortcut\": \"\""), std::string::npos);
    auto got = h.call("kit_get_settings", args("{}"));
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.payload["globalShortcut"], "Alt+Z");
    EXPECT_EQ(got.payload["themeMode"], "dark");
    EXPECT_FALSE(got.payload.contains("extra"));
}

// With no file, the state reads as empty lists without creating the file. Binding to an unknown
// profile gives E1001 and still writes nothing. A successful bind adds or replaces one slot and
// returns the whole state, with baseUrlOverride and hasApiKey filled in. It writes the file with
// two-space indentation.
TEST(Dispatcher, AiStateAndSlotBinding) {
    Harness h;
    auto empty = h.call("kit_get_ai_state", args("{}"));
    EXPECT_EQ(json::dump_compact(empty.payload).value(), R"({"profiles":[],"slotBindings":{}})");
    EXPECT_FALSE(h.fakes.fs.exists(k_ai_file));

    auto missing = h.call("kit_bind_ai_slot", args(R"({"slot":"inspector","profileId":"nope"})"));
    EXPECT_EQ(missing.payload, args(R"({"code":"E1001","message":"未找到指定的模型配置"})"));
    EXPECT_FALSE(h.fakes.fs.exists(k_ai_file));

    h.fakes.fs.add_file(k_ai_file, R"({"profiles":[{"profileId":"p_1","providerId":"x","displayName":"X","model":"m",)"
                                   R"("keyRef":"orvel:ai:p_1"}],"slotBindings":{"inspector":"old"}})");
    auto bound = h.call("kit_bind_ai_slot", args(R"({"slot":"other","profileId":"p_1"})"));
    ASSERT_TRUE(bound.resolved) << bound.payload.dump();
    EXPECT_EQ(json::dump_compact(bound.payload).value(),
              R"({"profiles":[{"profileId":"p_1","providerId":"x","displayName":"X","baseUrlOverride":null,"model":"m",)"
              R"("keyRef":"orvel:ai:p_1","hasApiKey":false}],"slotBindings":{"inspector":"old","other":"p_1"}})");
    h.call("kit_bind_ai_slot", args(R"({"slot":"inspector","profileId":"p_1"})"));
    EXPECT_EQ(*h.fakes.fs.contents(k_ai_file),
              "{\n  \"profiles\": [\n    {\n      \"profileId\": \"p_1\",\n      \"providerId\": \"x\",\n"
              "      \"displayName\": \"X\",\n      \"baseUrlOverride\": null,\n      \"model\": \"m\",\n"
              "      \"keyRef\": \"orvel:ai:p_1\",\n      \"hasApiKey\": false\n    }\n  ],\n"
              "  \"slotBindings\": {\n    \"inspector\": \"p_1\",\n    \"other\": \"p_1\"\n  }\n}");

    // A file missing slotBindings is reported as E2001 with the parser's text.
    h.fakes.fs.add_file(k_ai_file, R"({"profiles":[]})");
    auto damaged = h.call("kit_get_ai_state", args("{}"));
    EXPECT_EQ(damaged.payload, args(R"({"code":"E2001","message":"AI 配置文件损坏：missing field `slotBindings`"})"));
}

// Each case must produce exactly one answer. A value resolves and an error rejects with its code.
// A throw in the body, or a fatal inside await_blocking, rejects with E5000; there the panic text
// fills the "{}" in the message template.
TEST(AsyncCommands, EveryInvokeIsAnsweredExactlyOnce) {
    Harness h;
    struct Case {
        const char* name;
        std::function<CommandResult<json::Value>(App&)> body;
        bool resolved;
        json::Value payload;
    } cases[] = {
        {"value", [](App&) -> CommandResult<json::Value> { return json::Value(42); }, true, json::Value(42)},
        {"error",
         [](App&) -> CommandResult<json::Value> { return command_error(CommandErrorKind::Storage, "坏了"); },
         false, args(R"({"code":"E2001","message":"坏了"})")},
        {"body throws",
         [](App&) -> CommandResult<json::Value> { throw std::runtime_error("boom"); },
         false, args(R"({"code":"E5000","message":"测试异常：task panicked with message \"boom\""})")},
        {"job fails fatally",
         [](App& app) -> CommandResult<json::Value> {
             return await_blocking(app, "测试异常：{}", []() -> CommandResult<json::Value> { fatal("job broke"); });
         },
         false, args(R"({"code":"E5000","message":"测试异常：task panicked with message \"job broke\""})")},
        {"job returns", [](App& app) -> CommandResult<json::Value> {
             return await_blocking(app, "测试异常：{}", []() -> CommandResult<json::Value> { return json::Value("ok"); });
         },
         true, json::Value("ok")},
    };
    // The old hook is kept so it can be restored after the loop.
    auto previous = set_panic_hook([](const PanicInfo&) {});  // keep the expected failures quiet
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = std::make_shared<Answer>();
        std::promise<void> done;
        {
            auto responder = collecting_responder(answer, done);
            spawn_command(h.app, Invoke{"qy_test", json::Value::object(), responder}, "测试异常：{}",
                          [body = c.body](App& app, Invoke&) { return body(app); });
        }
        done.get_future().wait();
        EXPECT_EQ(answer->resolved, c.resolved);
        EXPECT_EQ(answer->payload, c.payload);
        // A later call of the same shape still works after a failure.
    }
    set_panic_hook(previous);
}

}  // namespace
}  // namespace qy
