// The shell's logic against fakes: the OS ports, the framework, the runtime and the log.
#pragma once

#include <memory>
#include <string>

#include "base/log.hpp"
#include "base/runtime.hpp"
#include "fakes/fake_framework.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/app.hpp"
#include "kit/commands.hpp"

#include <gtest/gtest.h>

namespace qy::testing {

inline const std::string k_settings_file = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\kit-settings.json";

// A settings file with everything required and the given tray switch and shortcut.
inline std::string settings_json(bool minimize_to_tray, const std::string& shortcut = "Alt+Z") {
    return std::string(R"({"themeMode":"system","lightTheme":"light-sage","darkTheme":"dark-forest","minimizeToTray":)") +
           (minimize_to_tray ? "true" : "false") +
           R"(,"privacyAccepted":true,"acceptedLegalVersion":"1.0","telemetryEnabled":false,"globalShortcut":")" +
           shortcut + R"(","shortcutConfigured":true})";
}

struct ShellFixture {
    fakes::FakePorts ports;
    fakes::FakeFramework fw;
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(2, 2);
    App app{ports.ports, runtime.get(), &fw};
    std::string log;

    ShellFixture() {
        log::set_sinks({std::make_shared<log::StreamSink>([this](std::string_view r) { log += r; })}, &ports.clock);
    }
    ~ShellFixture() {
        drain();
        log::set_sinks({}, nullptr);
    }
    // Waits for every task spawned so far (the set-up's show task runs on a worker).
    void drain() { runtime.reset(); }

    void write_settings(const std::string& text) { ports.fs.add_file(k_settings_file, text); }

    struct Answer {
        bool resolved = false;
        json::Value payload;
        int count = 0;
    };
    // Dispatches a synchronous command as the pipe does and returns its answer.
    Answer call(const std::string& cmd, json::Value args) {
        auto answer = std::make_shared<Answer>();
        Invoke invoke{cmd, std::move(args), std::make_shared<Responder>([answer](bool resolved, json::Value payload) {
                          answer->resolved = resolved;
                          answer->payload = std::move(payload);
                          ++answer->count;
                      })};
        EXPECT_TRUE(dispatch_command(app, invoke)) << cmd;
        invoke.responder.reset();
        return *answer;
    }
};

}  // namespace qy::testing
