// The host's small file formats and text helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <brotli/encode.h>

#include "assets.hpp"
#include "autostart.hpp"
#include "line_buffer.hpp"
#include "shortcut_keys.hpp"
#include "window_state.hpp"
#include "wine_path.hpp"

namespace qyhost {
namespace {

namespace fs = std::filesystem;

// Lines are cut at "\n" with a trailing "\r" removed, and an empty line comes back as "". The
// unterminated tail stays in the buffer until take_rest, which also empties it.
TEST(LineBuffer, SplitsAcrossChunksAndKeepsTheUnfinishedLine) {
    LineBuffer b;
    EXPECT_TRUE(b.push("{\"a\":").empty());
    auto lines = b.push("1}\r\n\n{\"b\":2}\n{\"c\"");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"a\":1}");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "{\"b\":2}");
    EXPECT_EQ(b.take_rest(), "{\"c\"");
    EXPECT_EQ(b.take_rest(), "");
}

TEST(WindowStateFile, RoundTripsAndDropsBrokenRecords) {
    // A negative x checks that signed positions survive the round trip.
    WindowStates states{{"main", {-1920, 40, 460, 906, false, true, false, false}}};
    auto back = window_states_from_text(window_states_to_text(states));
    ASSERT_EQ(back.count("main"), 1u);
    const auto& s = back["main"];
    EXPECT_EQ(s.x, -1920);
    EXPECT_EQ(s.y, 40);
    EXPECT_EQ(s.width, 460u);
    EXPECT_EQ(s.height, 906u);
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.maximized);

    struct Case {
        const char* text;
        bool kept;
    };
    // Each case isolates one rule. The first is a full valid record; the others have a negative
    // width, a string flag, an x beyond int range, missing flags, truncated JSON, a non-object
    // root and empty text.
    const Case cases[] = {
        {R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})", true},
        {R"({"main":{"x":1,"y":2,"width":-3,"height":4,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})", false},
        {R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":"yes","decorated":false,"fullscreen":false}})", false},
        {R"({"main":{"x":3000000000,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})", false},
        {R"({"main":{"x":1,"y":2,"width":3,"height":4}})", false},
        {R"({"main":)", false},
        {R"([1,2])", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(window_states_from_text(c.text).count("main"), c.kept ? 1u : 0u) << c.text;
}

TEST(ShortcutKeys, ProtocolNamesMapToKeysyms) {
    struct Case {
        const char* code;
        unsigned long sym;
    };
    const Case cases[] = {
        {"KeyA", XK_a}, {"KeyZ", XK_z}, {"Digit0", XK_0}, {"Digit9", XK_9}, {"F1", XK_F1}, {"F12", XK_F12},
        {"F24", XK_F24}, {"Numpad5", XK_KP_5}, {"NumpadEnter", XK_KP_Enter}, {"Space", XK_space},
        {"Enter", XK_Return}, {"PageDown", XK_Page_Down}, {"Quote", XK_apostrophe}, {"Backquote", XK_grave},
        {"PrintScreen", XK_Print}, {"MediaPlayPause", XF86XK_AudioPlay}, {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    };
    for (const auto& c : cases) EXPECT_EQ(keysym_for_code(c.code), std::optional<unsigned long>(c.sym)) << c.code;
    // Rejected are wrong case, leading zeros, function keys outside 1 to 24, two-digit digits,
    // bare prefixes and names without a mapping.
    for (const char* bad : {"", "Key", "KeyAA", "Keya", "F0", "F25", "F01", "Digit10", "Numpad", "Z", "Alt", "NumpadPlus"})
        EXPECT_FALSE(keysym_for_code(bad).has_value()) << bad;
}

TEST(ShortcutKeys, ModifiersMapToMasksWithoutRepeats) {
    EXPECT_EQ(modifier_mask(std::vector<std::string>{}), std::optional<unsigned>(0u));
    EXPECT_EQ(modifier_mask(std::vector<std::string>{"alt"}), std::optional<unsigned>(Mod1Mask));
    EXPECT_EQ(modifier_mask(std::vector<std::string>{"control", "shift", "super"}),
              std::optional<unsigned>(ControlMask | ShiftMask | Mod4Mask));
    // A repeated modifier is refused, and the names must be lower case.
    EXPECT_FALSE(modifier_mask(std::vector<std::string>{"alt", "alt"}).has_value());
    EXPECT_FALSE(modifier_mask(std::vector<std::string>{"Alt"}).has_value());
    EXPECT_FALSE(modifier_mask(std::vector<std::string>{"meta"}).has_value());
}

TEST(Autostart, EntryRunsThisProgramWithTheLaunchArgument) {
    auto text = autostart_entry_text("/opt/my apps/quellary");
    EXPECT_NE(text.find("Exec=\"/opt/my apps/quellary\" --autostart\n"), std::string::npos);
    EXPECT_TRUE(autostart_entry_enabled(text));
    EXPECT_EQ(desktop_exec_quote("/a/$b\"c`d\\e%f"), "\"/a/\\$b\\\"c\\`d\\\\e%%f\"");
    // In the file, the key file's escapes come on top of the Exec quoting.
    EXPECT_NE(autostart_entry_text("/a/$b\nc").find("Exec=\"/a/\\\\$b\\nc\" --autostart\n"), std::string::npos);
    EXPECT_FALSE(autostart_entry_enabled(text + "Hidden=true\n"));
    // Either key set to turn the entry off disables it, and CRLF line ends are read too.
    EXPECT_FALSE(autostart_entry_enabled("[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n"));
    // Keys of another group do not count.
    EXPECT_TRUE(autostart_entry_enabled(text + "[Desktop Action x]\nHidden=true\n"));
}

class WinePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process id so parallel runs do not collide. It is cleared
        // first in case an earlier run left it behind.
        root_ = fs::temp_directory_path() / ("qy-wine-path-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "prefix/dosdevices");
        fs::create_directories(root_ / "prefix/drive_c/users");
        fs::create_directories(root_ / "home/docs");
        fs::create_directories(root_ / "elsewhere");
        // c: is a relative link and is resolved against dosdevices. h: and d: are absolute, with
        // d: nested inside h:, so their roots overlap.
        fs::create_directory_symlink("../drive_c", root_ / "prefix/dosdevices/c:");
        fs::create_directory_symlink(root_ / "home", root_ / "prefix/dosdevices/h:");
        fs::create_directory_symlink(root_ / "home/docs", root_ / "prefix/dosdevices/d:");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(WinePathTest, DeepestDriveWins) {
    std::string prefix = (root_ / "prefix").string();
    EXPECT_EQ(windows_path_for(prefix, (root_ / "prefix/drive_c/users/list.csv").string()), "C:\\users\\list.csv");
    EXPECT_EQ(windows_path_for(prefix, (root_ / "home/list.csv").string()), "H:\\list.csv");
    // A non-ASCII file name passes through unchanged under the deeper D: drive.
    EXPECT_EQ(windows_path_for(prefix, (root_ / "home/docs/程序.csv").string()), "D:\\程序.csv");
    // The ".." is resolved before matching, so docs/../list.csv lands on H: and not D:.
    EXPECT_EQ(windows_path_for(prefix, (root_ / "home/docs/../list.csv").string()), "H:\\list.csv");
    EXPECT_FALSE(windows_path_for(prefix, (root_ / "elsewhere/list.csv").string()).has_value());
    // A missing folder cannot be resolved, so no drive is even tried.
    EXPECT_FALSE(windows_path_for(prefix, (root_ / "missing/list.csv").string()).has_value());
    EXPECT_FALSE(windows_path_for(prefix, "relative/list.csv").has_value());
}

// Compresses at default settings into a buffer sized from the encoder's bound. A failed compress
// fails the calling test.
std::string brotli(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(Assets, ServedDecompressedByPathWithTheirType) {
    const std::string html = "<!doctype html><div id=\"root\"></div>", js = "console.log('澄序');";
    const std::string html_br = brotli(html), js_br = brotli(js);
    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // Each entry lists the path, the compressed bytes, the compressed size and the raw size.
    // truncated.css drops the last 3 compressed bytes so its decompression fails.
    const EmbeddedAsset table[] = {
        {"/assets/index-1a2b.js", bytes(js_br), js_br.size(), js.size()},
        {"/index.html", bytes(html_br), html_br.size(), html.size()},
        {"/truncated.css", bytes(html_br), html_br.size() - 3, html.size()},
    };
    struct Case {
        const char* path;
        const std::string* body;
        const char* mime;
    };
    // "" and "/" both serve the index, and a query or fragment is ignored. A trailing slash, an
    // unknown path and a broken entry give nothing.
    const Case cases[] = {
        {"/", &html, "text/html"},
        {"", &html, "text/html"},
        {"/index.html", &html, "text/html"},
        {"/index.html?x=1#top", &html, "text/html"},
        {"/assets/index-1a2b.js", &js, "text/javascript"},
        {"/assets/index-1a2b.js/", nullptr, nullptr},
        {"/missing.js", nullptr, nullptr},
        {"/truncated.css", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto got = find_asset(table, c.path);
        ASSERT_EQ(got.has_value(), c.body != nullptr) << c.path;
        if (!got) continue;
        EXPECT_EQ(got->bytes, *c.body) << c.path;
        EXPECT_EQ(got->mime, c.mime) << c.path;
    }
    // The extension is matched regardless of case, and a name with no extension falls back to
    // octet-stream.
    EXPECT_EQ(mime_type_for("/app-icon.SVG"), "image/svg+xml");
    EXPECT_EQ(mime_type_for("/index-a.css"), "text/css");
    EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace qyhost
