#include "kit/shortcut.hpp"

#include <gtest/gtest.h>

#include "kit/settings.hpp"
#include "kit/shell_fixture.hpp"

namespace qy {
namespace {

using testing::settings_json;
using testing::ShellFixture;

// A parsed value holds the canonical text, the modifier names, and a key code. Letters become
// KeyZ, digits become Digit1, and '/' becomes Slash. Text and modifier list each follow a fixed
// order whatever the input: Shift+Ctrl+F5 gives Ctrl+Shift+F5 with modifiers shift, control.
// CmdOrCtrl maps to control, and repeated modifiers collapse. Exactly one key is allowed, and it
// must come last. F keys run from F1 to F24 with no leading zero. Unknown modifiers, empty parts
// and a lone modifier are rejected.
TEST(Accelerator, ParserTable) {
    struct Case {
        const char* text;
        std::optional<Accelerator> parsed;
    } cases[] = {
        {"Alt+Z", Accelerator{"Alt+Z", {"alt"}, "KeyZ"}},
        {"alt+z", Accelerator{"Alt+Z", {"alt"}, "KeyZ"}},
        {"Alt + Z", Accelerator{"Alt+Z", {"alt"}, "KeyZ"}},
        {"Shift+Ctrl+F5", Accelerator{"Ctrl+Shift+F5", {"shift", "control"}, "F5"}},
        {"CmdOrCtrl+Alt+1", Accelerator{"Ctrl+Alt+1", {"control", "alt"}, "Digit1"}},
        {"Super+Space", Accelerator{"Super+Space", {"super"}, "Space"}},
        {"Alt+Alt+Z", Accelerator{"Alt+Z", {"alt"}, "KeyZ"}},
        {"Control+Shift+ArrowUp", Accelerator{"Ctrl+Shift+ArrowUp", {"shift", "control"}, "ArrowUp"}},
        {"Alt+/", Accelerator{"Alt+Slash", {"alt"}, "Slash"}},
        {"Ctrl+Numpad7", Accelerator{"Ctrl+Numpad7", {"control"}, "Numpad7"}},
        {"Alt+F24", Accelerator{"Alt+F24", {"alt"}, "F24"}},
        {"F1", Accelerator{"F1", {}, "F1"}},
        {"Alt", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"hello", std::nullopt},
        {"Alt+", std::nullopt},
        {"+Z", std::nullopt},
        {"Alt++Z", std::nullopt},
        {"Alt+Z+X", std::nullopt},
        {"Z+Alt", std::nullopt},
        {"Alt+F25", std::nullopt},
        {"Alt+F0", std::nullopt},
        {"Alt+F01", std::nullopt},
        {"Hyper+Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_accelerator(c.text), c.parsed) << c.text;
}

TEST(ApplyGlobalShortcut, AlwaysDropsTheOldOneFirst) {
    // Expected calls when nothing ends up registered: even then, the unregister comes first.
    const std::vector<std::string> dropped = {"unregister_all_shortcuts"};
    struct Case {
        const char* name;
        const char* text;
        std::set<std::string> failing;
        std::optional<std::string> error;
        std::vector<std::string> calls;
    } cases[] = {
        {"trimmed", " \tAlt+Z　", {}, std::nullopt, {"unregister_all_shortcuts", "register_shortcut Alt+Z"}},
        {"empty removes it", "  ", {}, std::nullopt, dropped},
        {"a failed unregister is ignored", "Alt+Z", {"unregister_all_shortcuts"}, std::nullopt,
         {"unregister_all_shortcuts", "register_shortcut Alt+Z"}},
        {"modifier without key", "Alt", {}, "快捷键格式无效，请重新录制组合键", dropped},
        {"single word", "shortcut", {}, "快捷键格式无效，请重新录制组合键", dropped},
        {"held by another program", "Alt+Z", {"register_shortcut"}, "快捷键已被其他程序占用，请更换组合键",
         {"unregister_all_shortcuts", "register_shortcut Alt+Z"}},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        f.fw.failing = c.failing;
        // The "trimmed" case ends in a full-width space, so trimming must cover blanks beyond
        // ASCII. Invalid text fails after the unregister and before any register call.
        auto applied = apply_global_shortcut(f.app, c.text);
        EXPECT_EQ(f.fw.calls(), c.calls) << c.name;
        if (c.error) {
            ASSERT_FALSE(applied.ok()) << c.name;
            // Parse failures and registration failures both use InvalidInput and differ only by
            // message.
            EXPECT_EQ(applied.error(), (CommandError{CommandErrorKind::InvalidInput, *c.error})) << c.name;
        } else {
            EXPECT_TRUE(applied.ok()) << c.name;
        }
    }
}

TEST(ShortcutSummoned, TogglesBetweenHiddenAndInFront) {
    struct Case {
        const char* name;
        bool visible, minimized, foreground;
        std::set<std::string> failing;
        bool hides;
    } cases[] = {
        {"in front", true, false, true, {}, true},
        {"visible but covered", true, false, false, {}, false},
        {"hidden", false, false, true, {}, false},
        {"minimized", true, true, true, {}, false},
        {"visibility unknown counts as hidden", true, false, true, {"is_visible"}, false},
        {"minimized unknown counts as not minimized", true, true, true, {"is_minimized"}, true},
    };
    // The window hides only when it is visible, not minimized and in front. An unknown visibility
    // counts as hidden, and an unknown minimized state counts as not minimized.
    for (const auto& c : cases) {
        ShellFixture f;
        f.fw.visible = c.visible;
        f.fw.minimized = c.minimized;
        f.fw.foreground = c.foreground;
        f.fw.failing = c.failing;
        // The flag is the pressed state; the release case below shows that false makes no calls.
        on_shortcut_summoned(f.app, true);
        EXPECT_EQ(f.fw.called("hide"), c.hides) << c.name;
        EXPECT_EQ(f.fw.called("show"), !c.hides) << c.name;
        bool summoned = f.fw.called("emit kit://summoned null");
        EXPECT_EQ(summoned, !c.hides) << c.name;
        if (summoned) {
            // The summoned event comes after the window is shown, as the last call.
            EXPECT_EQ(f.fw.calls().back(), "emit kit://summoned null") << c.name;
        }
    }

    ShellFixture released;
    on_shortcut_summoned(released.app, false);
    EXPECT_TRUE(released.fw.calls().empty());
    ShellFixture no_window;
    no_window.fw.main_window = false;
    on_shortcut_summoned(no_window.app, true);
    // Without a main window, a press makes no framework calls at all.
    EXPECT_TRUE(no_window.fw.calls().empty());
}

// Success resolves with null. Shortcut errors reject with code E1001 and a broken settings file
// with E2001, each as a code and message object. An argument of the wrong type rejects with a
// plain string instead. A missing file is created from the defaults plus the new shortcut.
TEST(SetGlobalShortcut, StoresTheTrimmedTextOnlyAfterItIsRegistered) {
    const std::string stored = settings_json(false, "Ctrl+Q");
    struct Case {
        const char* name;
        json::Value args;
        std::string settings;  // empty: no file
        std::set<std::string> failing;
        json::Value answer;     // null: resolved
        std::optional<std::string> saved_shortcut;  // none: the file is unchanged
    } cases[] = {
        {"blanks around", {{"shortcutStr", "  Alt+Z "}}, stored, {}, nullptr, "Alt+Z"},
        {"empty", {{"shortcutStr", ""}}, stored, {}, nullptr, ""},
        {"no file yet", {{"shortcutStr", "Alt+X"}}, "", {}, nullptr, "Alt+X"},
        {"invalid", {{"shortcutStr", "Alt"}}, stored, {}, {{"code", "E1001"}, {"message", "快捷键格式无效，请重新录制组合键"}},
         std::nullopt},
        {"taken", {{"shortcutStr", "Alt+Z"}}, stored, {"register_shortcut"},
         {{"code", "E1001"}, {"message", "快捷键已被其他程序占用，请更换组合键"}}, std::nullopt},
        {"unreadable settings", {{"shortcutStr", "Alt+Z"}}, "{}", {},
         {{"code", "E2001"}, {"message", "设置文件损坏：missing field `themeMode`"}}, std::nullopt},
        {"not a text", {{"shortcutStr", true}}, stored, {},
         "invalid args `shortcutStr` for command `kit_set_global_shortcut`: invalid type: boolean `true`, expected a string",
         std::nullopt},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        if (!c.settings.empty()) f.write_settings(c.settings);
        f.fw.failing = c.failing;
        auto answer = f.call("kit_set_global_shortcut", c.args);
        EXPECT_EQ(answer.payload, c.answer) << c.name;
        // A null payload marks a resolved answer; every rejection here carries a non-null payload.
        EXPECT_EQ(answer.resolved, c.answer.is_null()) << c.name;
        auto file = f.ports.fs.contents(testing::k_settings_file);
        if (c.saved_shortcut) {
            ASSERT_TRUE(file) << c.name;
            // Reparsing also checks that the saved file is still a complete settings document and
            // that the stored shortcut is marked configured.
            auto settings = deserialize_kit_settings(json::parse(*file).value()).value();
            EXPECT_EQ(settings.globalShortcut, *c.saved_shortcut) << c.name;
            EXPECT_TRUE(settings.shortcutConfigured) << c.name;
        } else {
            // On failure the file must stay byte-for-byte as written, or stay absent when none was
            // written.
            EXPECT_EQ(file.value_or(""), c.settings) << c.name;
        }
    }
}

// A failed get reads as false and still resolves. A failed set rejects with E5000 and a prefix
// that depends on the direction. If reading the state fails after a set, the answer is the
// requested value. An argument of the wrong type rejects with a plain string.
TEST(Autostart, GetAndSet) {
    struct Case {
        const char* name;
        const char* cmd;
        json::Value args;
        bool state;
        std::set<std::string> failing;
        json::Value answer;
        bool resolved;
    } cases[] = {
        {"get on", "kit_get_autostart", json::Value::object(), true, {}, true, true},
        {"get off", "kit_get_autostart", json::Value::object(), false, {}, false, true},
        {"get fails: false", "kit_get_autostart", json::Value::object(), true, {"autostart_enabled"}, false, true},
        {"enable", "kit_set_autostart", {{"enabled", true}}, false, {}, true, true},
        {"disable", "kit_set_autostart", {{"enabled", false}}, true, {}, false, true},
        {"enable fails", "kit_set_autostart", {{"enabled", true}}, false, {"set_autostart"},
         {{"code", "E5000"}, {"message", "开启开机自启失败：fake failure of set_autostart"}}, false},
        {"disable fails", "kit_set_autostart", {{"enabled", false}}, true, {"set_autostart"},
         {{"code", "E5000"}, {"message", "关闭开机自启失败：fake failure of set_autostart"}}, false},
        {"state unknown afterwards: the requested one", "kit_set_autostart", {{"enabled", true}}, false,
         {"autostart_enabled"}, true, true},
        {"not a bool", "kit_set_autostart", {{"enabled", "yes"}}, false, {},
         "invalid args `enabled` for command `kit_set_autostart`: invalid type: string \"yes\", expected a boolean", false},
    };
    for (const auto& c : cases) {
        ShellFixture f;
        // Starting autostart state of the fake, which the get cases read back and the set cases
        // change.
        f.fw.autostart = c.state;
        f.fw.failing = c.failing;
        auto answer = f.call(c.cmd, c.args);
        EXPECT_EQ(answer.resolved, c.resolved) << c.name;
        EXPECT_EQ(answer.payload, c.answer) << c.name;
    }
}

}  // namespace
}  // namespace qy
