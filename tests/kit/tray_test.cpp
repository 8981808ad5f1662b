/*
 * Tests the `kit_set_tray_color` command, through a fresh ShellFixture for each call, and the
 * pixel rule behind it. The first table checks which colour texts are accepted and what each
 * rejection looks like. The second test checks that the tint reaches the fake framework's tray
 * icon only when a tray exists, and that a failure from the framework comes back as a rejection.
 * The last table calls recolor_tray_icon on single pixels.
 */
#include "kit/tray.hpp"

#include <gtest/gtest.h>

#include "kit/icons.hpp"
#include "kit/shell_fixture.hpp"

namespace qy {
namespace {

using testing::ShellFixture;

// Leading hashes are stripped however many there are, and case does not matter. After stripping, a
// length other than six gives the format message, while six characters that are not all hex digits
// give the parse message. The non-ASCII text is six bytes, so it passes the length check and then
// fails to parse. A leading sign is refused as well. A non-string argument is rejected with a
// plain text error, not a coded object.
TEST(TrayColor, ArgumentTable) {
    struct Case {
        const char* name;
        json::Value args;
        json::Value answer;  // null: resolved with null
    } cases[] = {
        {"two hashes", {{"color", "##2E7D5B"}}, nullptr},
        {"no hash, lower case", {{"color", "2e7d5b"}}, nullptr},
        {"five digits", {{"color", "#2E7D5"}}, {{"code", "E1001"}, {"message", "主题色格式无效"}}},
        {"not hexadecimal", {{"color", "#2E7D5G"}}, {{"code", "E1001"}, {"message", "主题色解析失败"}}},
        {"sign is not a digit", {{"color", "#+E7D5B"}}, {{"code", "E1001"}, {"message", "主题色解析失败"}}},
        {"six bytes of non-ASCII", {{"color", "#颜色"}}, {{"code", "E1001"}, {"message", "主题色解析失败"}}},
        {"empty", {{"color", ""}}, {{"code", "E1001"}, {"message", "主题色格式无效"}}},
        {"only hashes", {{"color", "###"}}, {{"code", "E1001"}, {"message", "主题色格式无效"}}},
        {"inner hash", {{"color", "#2E#D5B"}}, {{"code", "E1001"}, {"message", "主题色解析失败"}}},
        {"not a text", {{"color", 5}},
         "invalid args `color` for command `kit_set_tray_color`: invalid type: integer `5`, expected a string"},
    };
    // A new fixture for each case, so no call or state carries over between rows.
    for (const auto& c : cases) {
        ShellFixture f;
        auto answer = f.call("kit_set_tray_color", c.args);
        EXPECT_EQ(answer.count, 1) << c.name;
        // A call resolves exactly when the expected answer is null; otherwise it rejects with that
        // payload.
        EXPECT_EQ(answer.resolved, c.answer.is_null()) << c.name;
        EXPECT_EQ(answer.payload, c.answer) << c.name;
    }
}

// The expected pixels come from running recolor_tray_icon on the bundled icon, so this test checks
// the wiring and the TintRule test checks the arithmetic.
TEST(TrayColor, TintsTheLiveTrayIconOnly) {
    ShellFixture f;
    f.fw.trays.insert("tray");
    auto answer = f.call("kit_set_tray_color", {{"color", "#FF0000"}});
    ASSERT_TRUE(answer.resolved);
    ASSERT_TRUE(f.fw.called("set_tray_icon tray"));
    auto tinted = decode_png_rgba(f.fw.last_tray_icon_png).value();
    auto original = decode_png_rgba(tray_icon_png()).value();
    // The bundled icon decodes to 32 pixels wide.
    ASSERT_EQ(tinted.width, 32u);
    recolor_tray_icon(original, {255, 0, 0});
    EXPECT_EQ(tinted, original);

    // Without a tray icon nothing is set, and the call still succeeds.
    ShellFixture none;
    EXPECT_TRUE(none.call("kit_set_tray_color", {{"color", "#FF0000"}}).resolved);
    EXPECT_FALSE(none.fw.called("set_tray_icon tray"));

    ShellFixture failing;
    failing.fw.trays.insert("tray");
    failing.fw.failing.insert("set_tray_icon");
    auto refused = failing.call("kit_set_tray_color", {{"color", "#FF0000"}});
    // A failing set_tray_icon turns into an E5000 rejection that carries the framework's error
    // text.
    EXPECT_EQ(refused.payload, json::Value({{"code", "E5000"}, {"message", "fake failure of set_tray_icon"}}));
}

// Per these rows, a pixel with alpha below 10 becomes all zero. A pixel with saturation
// (max−min)/max below 0.15 is left alone, which covers white, grey and black. Any other pixel
// takes the target colour scaled by its largest channel, and alpha is kept. For example, {128,0,0}
// with {46,125,91} gives 46·128/255=23.09→23, 125·128/255=62.7→62 and 91·128/255=45.7→45.
// {100,85,85} has saturation 15/100=0.15 exactly, so it is tinted.
TEST(TrayColor, TintRule) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> in;
        Rgb color;
        std::array<std::uint8_t, 4> out;
    } cases[] = {
        {"green to red keeps brightness", {0, 200, 0, 255}, {255, 0, 0}, {200, 0, 0, 255}},
        {"alpha 9 becomes transparent black", {0, 200, 0, 9}, {255, 0, 0}, {0, 0, 0, 0}},
        {"alpha 9 white too", {255, 255, 255, 9}, {255, 0, 0}, {0, 0, 0, 0}},
        {"alpha 10 is tinted, alpha kept", {0, 200, 0, 10}, {255, 0, 0}, {200, 0, 0, 10}},
        {"white stays", {255, 255, 255, 255}, {255, 0, 0}, {255, 255, 255, 255}},
        {"grey stays", {128, 128, 128, 200}, {255, 0, 0}, {128, 128, 128, 200}},
        {"black stays", {0, 0, 0, 255}, {255, 0, 0}, {0, 0, 0, 255}},
        {"saturation 0.145 stays", {200, 171, 171, 255}, {46, 125, 91}, {200, 171, 171, 255}},
        {"saturation exactly 0.15 is tinted", {100, 85, 85, 255}, {255, 255, 255}, {100, 100, 100, 255}},
        {"truncated, not rounded", {128, 0, 0, 255}, {46, 125, 91}, {23, 62, 45, 255}},
    };
    for (const auto& c : cases) {
        // A 1×1 image, so each row tests exactly one pixel.
        RgbaImage image{1, 1, {c.in.begin(), c.in.end()}};
        recolor_tray_icon(image, c.color);
        EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(c.out.begin(), c.out.end())) << c.name;
    }
}

}  // namespace
}  // namespace qy
