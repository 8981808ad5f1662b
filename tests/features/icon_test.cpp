/*
 * Tests the uninstaller's icon lookup from the bottom up. It covers parsing DisplayIcon text into
 * a path and index, scoring and picking Store package logos, and picking an icon file from an
 * install folder. It also covers turning icon bitmaps into a PNG data URL, and resolve_app_icons,
 * which tries several sources per request against fake file-system and icon ports and keeps
 * outcomes in an IconCache. Each fake icon is a single pixel whose blue channel differs per
 * source, and the helpers decode the returned data URL back into RGBA, so a test can tell which
 * source answered. The last test drives the same lookup through dispatch_command and a Responder.
 */
#include "features/uninstaller/icon.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/base64.hpp"
#include "base/png.hpp"
#include "fakes/fake_icons.hpp"
#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

// Every icon URL is expected to start with this prefix. image_of rejects strings without it, and
// Store logos are expected to be exactly this prefix plus base64 of the raw file.
constexpr std::string_view k_prefix = "data:image/png;base64,";

// The cases fix the parsing rules. A leading quote takes the path up to the closing quote, or to
// the end if the quote never closes, and ignores text that is not a comma and number. Unquoted
// text splits at the last comma only when what follows is a signed integer within 32-bit range.
// Otherwise the whole text is the path with index 0, so "C:\My,Folder\app.exe", a trailing comma
// and 99999999999 all stay in the path. Environment variables are not expanded, a path of 3 bytes
// or less gives nullopt, and so does blank text.
TEST(ParseDisplayIcon, PathAndIndex) {
    struct Case {
        std::string text;
        std::optional<IconLocation> want;
    } cases[] = {
        {R"("C:\App\app.exe",-101)", IconLocation{"C:\\App\\app.exe", -101}},
        {R"(  "C:\App\app.exe"  ,, 3 )", IconLocation{"C:\\App\\app.exe", 3}},
        {R"("C:\App\app.exe" junk)", IconLocation{"C:\\App\\app.exe", 0}},
        {R"("C:\App\app.exe)", IconLocation{"C:\\App\\app.exe", 0}},  // never closed
        {R"(C:\App\app.exe,0)", IconLocation{"C:\\App\\app.exe", 0}},
        {R"(C:\App\app.exe , +7)", IconLocation{"C:\\App\\app.exe", 7}},
        {R"(C:\My,Folder\app.exe)", IconLocation{"C:\\My,Folder\\app.exe", 0}},
        {R"(C:\App\app.exe,99999999999)", IconLocation{"C:\\App\\app.exe,99999999999", 0}},  // out of range
        {R"(C:\App\app.exe,-2147483648)", IconLocation{"C:\\App\\app.exe", -2147483648}},
        {R"(C:\App\app.exe,)", IconLocation{"C:\\App\\app.exe,", 0}},
        {R"(%SystemRoot%\system32\app.exe)", IconLocation{"%SystemRoot%\\system32\\app.exe", 0}},
        {R"(C:\App\app.exe",1)", IconLocation{"C:\\App\\app.exe", 1}},  // stray quote trimmed off the path
        {R"(C:\,0)", std::nullopt},                                      // 3 bytes: not tried
        {R"("C:\")", std::nullopt},
        {R"("",5)", std::nullopt},
        {"   ", std::nullopt},
    };
    // Streaming the input text names the failing case in the gtest message.
    for (const auto& c : cases) EXPECT_EQ(parse_display_icon(c.text), c.want) << c.text;
}

// The test pins exact scores rather than just an order. A name with neither "logo" nor "icon" gets
// nullopt. A negative score, such as -5 for Wide310x150Logo, is still a score and differs from
// nullopt.
TEST(StoreLogo, ScoresByName) {
    struct Case {
        std::string name;
        std::optional<int> score;
    } cases[] = {
        {"Square44x44Logo.targetsize-48.png", 55},
        {"StoreLogo.scale-100.png", 45},
        {"Square44x44Logo.targetsize-48_contrast-white.png", 30},
        {"AppList.png", 40},
        {"Square150x150Logo.png", 30},
        {"SmallLogo.targetsize-32.png", 35},
        {"AppIcon.png", 20},
        {"SplashScreen.scale-100.png", std::nullopt},  // neither logo nor icon
        {"Wide310x150Logo.png", -5},
        {"background.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store_logo_score(c.name), c.score) << c.name;
}

// Only name and name_valid are set. Passing false stands for a name that did not come through
// intact, and the pickers skip such entries.
DirEntry file(std::string name, bool valid = true) {
    DirEntry e;
    e.name = std::move(name);
    e.name_valid = valid;
    return e;
}
DirEntry dir(std::string name) {
    DirEntry e = file(std::move(name));
    e.info.is_directory = true;
    return e;
}
// Sets the reparse-point flag, which the "files only" case shows is skipped like a directory.
DirEntry link(std::string name) {
    DirEntry e = file(std::move(name));
    e.info.is_reparse_point = true;
    return e;
}

// pick_store_logo keeps the highest score and, on a tie, the first entry listed. It matches ".png"
// in any letter case and needs a non-empty stem, so ".png" alone is rejected. It skips
// directories, reparse points and entries with invalid names. A negative score still wins when it
// is the only candidate.
TEST(StoreLogo, PicksTheBestPngFile) {
    struct Case {
        std::string label;
        std::vector<DirEntry> entries;
        std::optional<std::string> want;
    } cases[] = {
        {"best score", {file("StoreLogo.scale-100.png"), file("Square44x44Logo.targetsize-48.png"),
                        file("Square44x44Logo.targetsize-48_contrast-white.png")},
         "Square44x44Logo.targetsize-48.png"},
        {"first of equals", {file("a-logo.png"), file("b-logo.png")}, "a-logo.png"},
        {"any letter case", {file("LOGO.PNG")}, "LOGO.PNG"},
        {"png only", {file("Square44x44Logo.jpg"), file("logo.png.txt")}, std::nullopt},
        {"files only", {dir("logo.png"), link("Square44x44Logo.png"), file("icon.png")}, "icon.png"},
        {"no extension", {file(".png"), file("logo")}, std::nullopt},
        {"unreadable name", {file("Square44x44Logo\xEF\xBF\xBD.png", false), file("icon.png")}, "icon.png"},
        {"negative still wins", {file("wide-logo.png")}, "wide-logo.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_store_logo(c.entries), c.want) << c.label;
}

TEST(InstallFolderIcon, IcoFirstThenMatchingProgramThenFallback) {
    struct Case {
        std::string label, name;
        std::vector<DirEntry> entries;
        std::optional<std::string> want;
    } cases[] = {
        {"matching program", "App", {file("unins000.exe"), file("App.exe"), file("AppUpdate.exe")}, "App.exe"},
        {"ico before", "App", {file("app.ico"), file("App.exe")}, "app.ico"},
        {"ico after a match", "App", {file("App.exe"), file("app.ico")}, "App.exe"},
        {"fallback", "Zeta", {file("Uninstall.exe"), file("helper.exe"), file("tool.exe")}, "helper.exe"},
        {"key inside stem", "Foo Bar 2", {file("x.exe"), file("FooBar2Launcher.exe")}, "FooBar2Launcher.exe"},
        {"stem inside key", "Notepad++ Editor", {file("tool.exe"), file("notepad.exe")}, "notepad.exe"},
        {"unicode key", "微信 WeChat", {file("setup.exe"), file("微信wechat.exe")}, "微信wechat.exe"},
        // The stem "a" lies inside the key "微信wechat": a short stem matches too.
        {"short stem", "微信 WeChat", {file("a.exe"), file("微信wechat.exe")}, "a.exe"},
        {"empty key: fallback only", "++", {file("a.exe"), file("b.exe")}, "a.exe"},
        {"updaters and folders skipped", "App", {dir("App.exe"), file("update.exe"), file("UNINS001.EXE")}, std::nullopt},
        {"extension any case", "App", {file("App.EXE")}, "App.EXE"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_install_folder_icon(c.entries, c.name), c.want) << c.label;
}

// Pixels given as blue-green-red-alpha quadruples.
IconBitmap bitmap(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bgra) { return {w, h, std::move(bgra)}; }

// A minimal decoder for the tests. Each alphabet character adds 6 bits, and a byte is emitted
// whenever 8 or more are buffered. Four characters therefore give three bytes: after 6, 12, 10 and
// 8 buffered bits, outputs happen on the 2nd, 3rd and 4th characters. The first character outside
// the alphabet, such as '=' padding, ends decoding.
std::string base64_decode(std::string_view s) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : s) {
        const int v = value(c);
        if (v < 0) break;
        // Old bits shift off the top of the unsigned buffer with defined wrap-around. Only the low
        // bits + 8 are ever read, so the overflow does not matter.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Returns nullopt when there is no URL, when the prefix is wrong, or when the payload does not
// decode as a PNG.
std::optional<RgbaImage> image_of(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    if (url->substr(0, k_prefix.size()) != k_prefix) return std::nullopt;
    auto png = decode_png_rgba(base64_decode(std::string_view(*url).substr(k_prefix.size())));
    if (!png) return std::nullopt;
    return *png;
}

// icon_data_url swaps BGRA to RGBA. If any color pixel has nonzero alpha, that alpha is kept and
// the mask is ignored. With all alpha zero, a black mask pixel becomes opaque and a white one
// transparent, and an unreadable mask makes every pixel opaque. Without a color bitmap, the mask
// is twice the icon's height and its top half gives the image. Any side over 256, a one-row
// monochrome mask, empty pixels or no bitmaps all yield nullopt.
TEST(IconPixels, ConvertedToRgbaPng) {
    // Two mask pixels in BGRA order: the first is white, the second black.
    const std::vector<std::uint8_t> white_black_mask = {255, 255, 255, 0, 0, 0, 0, 0};
    struct Case {
        std::string label;
        IconBitmaps icon;
        std::optional<RgbaImage> want;
    } cases[] = {
        {"alpha kept, channels swapped",
         {bitmap(2, 1, {1, 2, 3, 128, 10, 20, 30, 0}), bitmap(2, 1, {0, 0, 0, 0, 0, 0, 0, 0})},
         RgbaImage{2, 1, {3, 2, 1, 128, 30, 20, 10, 0}}},
        {"no alpha: mask black opaque, white transparent",
         {bitmap(2, 1, {1, 2, 3, 0, 4, 5, 6, 0}), bitmap(2, 1, white_black_mask)},
         RgbaImage{2, 1, {3, 2, 1, 0, 6, 5, 4, 255}}},
        {"no alpha, mask unreadable: opaque",
         {bitmap(2, 1, {1, 2, 3, 0, 4, 5, 6, 0}), bitmap(2, 1, {})},
         RgbaImage{2, 1, {3, 2, 1, 255, 6, 5, 4, 255}}},
        {"monochrome: the top half of the mask",
         {std::nullopt, bitmap(1, 2, {0, 0, 0, 0, 255, 255, 255, 0})},
         RgbaImage{1, 1, {0, 0, 0, 255}}},
        {"256 wide is fine",
         {bitmap(256, 1, std::vector<std::uint8_t>(256 * 4, 255)), std::nullopt},
         RgbaImage{256, 1, std::vector<std::uint8_t>(256 * 4, 255)}},
        {"257 wide", {bitmap(257, 1, std::vector<std::uint8_t>(257 * 4, 255)), std::nullopt}, std::nullopt},
        {"257 tall", {bitmap(1, 257, std::vector<std::uint8_t>(257 * 4, 255)), std::nullopt}, std::nullopt},
        {"monochrome of one row", {std::nullopt, bitmap(1, 1, {0, 0, 0, 0})}, std::nullopt},
        {"pixels unreadable", {bitmap(2, 2, {}), std::nullopt}, std::nullopt},
        {"no bitmap", {}, std::nullopt},
    };
    // Presence is compared first, and pixels only when both sides have an image. A missing image
    // therefore fails one expectation instead of crashing.
    for (const auto& c : cases) {
        const auto url = icon_data_url(c.icon);
        EXPECT_EQ(url.has_value(), c.want.has_value()) << c.label;
        if (url && c.want) {
            EXPECT_EQ(image_of(url), c.want) << c.label;
        }
    }
}

// A 1×1 opaque icon whose blue value tags which source produced it.
IconBitmaps one_pixel(std::uint8_t blue) { return {bitmap(1, 1, {blue, 0, 0, 255}), std::nullopt}; }

// Reads the blue channel back at index 2 of the decoded RGBA pixel. Returns nullopt when the id is
// absent or its URL does not decode.
std::optional<std::uint8_t> blue_of(const json::Value& icons, const std::string& id) {
    if (!icons.contains(id)) return std::nullopt;
    auto image = image_of(icons[id].get<std::string>());
    if (!image) return std::nullopt;
    return image->pixels[2];
}

// fakes and icons are declared before ports, so the initializing lambda sees constructed members.
// ports shares fakes.ports except that icon extraction goes to this fixture's FakeIcons. The cache
// lives as long as the test, so repeated resolve calls share it.
struct IconFixture : ::testing::Test {
    fakes::FakePorts fakes;
    fakes::FakeIcons icons;
    IconCache cache;
    Ports ports = [this] {
        Ports p = fakes.ports;
        p.icons = &icons;
        return p;
    }();

    json::Value resolve(std::vector<IconRequest> requests) { return resolve_app_icons(ports, cache, requests); }
};

// Each request is id, name, DisplayIcon, install folder and uninstall command. The DisplayIcon is
// tried first whenever its file exists, even a non-program file, through the shell icon. Next
// comes the install folder: unins000.exe there loses to the name match app.exe at index 0, giving
// blue 2. Last comes the uninstall command's quoted program. "none" has a 3-byte DisplayIcon, no
// folder and an MsiExec command, so the map holds only the four hits.
TEST_F(IconFixture, SourcesTriedInOrder) {
    auto& fs = fakes.fs;
    fs.add_file("C:\\App\\app.exe", "MZ");
    fs.add_file("C:\\App\\unins000.exe", "MZ");
    fs.add_file("C:\\Other\\other.exe", "MZ");
    fs.add_file("C:\\NoIcon\\tool.dat", "x");
    icons.add("C:\\App\\app.exe", -101, one_pixel(1));
    icons.add("C:\\App\\app.exe", 0, one_pixel(2));
    icons.add("C:\\App\\unins000.exe", 0, one_pixel(3));
    icons.add("C:\\NoIcon\\tool.dat", 0, one_pixel(4));  // the shell's icon for a plain file

    auto got = resolve({
        {"display", "App", R"("C:\App\app.exe",-101)", "C:\\App", std::nullopt},
        {"display-file", "X", "C:\\NoIcon\\tool.dat", "C:\\App", std::nullopt},
        // Not expanded: the path does not exist as written, the folder is next.
        {"folder", "App", "%SystemRoot%\\app.exe", "C:\\App", "C:\\App\\unins000.exe"},
        {"uninstaller", "Nothing", std::nullopt, "C:\\Missing", "\"C:\\App\\unins000.exe\" /S"},
        {"none", "Other", "C:\\", std::nullopt, "MsiExec.exe /X{1}"},
    });
    EXPECT_EQ(blue_of(got, "display"), 1);
    EXPECT_EQ(blue_of(got, "display-file"), 4);
    EXPECT_EQ(blue_of(got, "folder"), 2);
    EXPECT_EQ(blue_of(got, "uninstaller"), 3);
    EXPECT_FALSE(got.contains("none"));
    EXPECT_EQ(got.size(), 4u);
}

// Logos are searched below the package folder, including Assets and Images subfolders, and sent as
// the file's own bytes in base64. The higher-scored Square44x44 file beats StoreLogo. A 0-byte
// logo is passed over, and a file of exactly 512 KiB is accepted while one byte more is rejected.
// Big has no other icon source, so it is left out of the map.
TEST_F(IconFixture, StoreLogoSentAsItIsWithinItsSizeBounds) {
    auto& fs = fakes.fs;
    const std::string pkg = "C:\\Program Files\\WindowsApps\\Pkg_1.0_x64__abc";
    // Arbitrary content of 104 bytes. Only a byte-for-byte pass-through is checked.
    const std::string logo = std::string("\x89PNG") + std::string(100, 'p');
    fs.add_file(pkg + "\\Assets\\StoreLogo.scale-100.png", "small");
    fs.add_file(pkg + "\\Assets\\Square44x44Logo.targetsize-48.png", logo);
    const std::string empty = "C:\\Program Files\\WindowsApps\\Empty";
    fs.add_file(empty + "\\Images\\logo.png", "");
    fs.add_file(empty + "\\Empty.exe", "MZ");
    icons.add(empty + "\\Empty.exe", 0, one_pixel(9));
    const std::string big = "C:\\Program Files\\WindowsApps\\Big";
    fs.add_file(big + "\\logo.png", std::string(512 * 1024 + 1, 'b'));
    const std::string edge = "C:\\Program Files\\WindowsApps\\Edge";
    fs.add_file(edge + "\\logo.png", std::string(512 * 1024, 'e'));

    auto got = resolve({{"pkg", "Pkg", std::nullopt, pkg, std::nullopt},
                        {"empty", "Empty", std::nullopt, empty, std::nullopt},
                        {"big", "Big", std::nullopt, big, std::nullopt},
                        {"edge", "Edge", std::nullopt, edge, std::nullopt}});
    EXPECT_EQ(got["pkg"], std::string(k_prefix) + base64_encode(logo));
    EXPECT_EQ(blue_of(got, "empty"), 9);  // a 0-byte logo: the install folder is looked at next
    EXPECT_FALSE(got.contains("big"));
    EXPECT_EQ(got["edge"], std::string(k_prefix) + base64_encode(std::string(512 * 1024, 'e')));
}

// The 40 .txt files fill the whole window, so z.ico, listed after them, is never examined. In Few
// the same file is the only entry and is found.
TEST_F(IconFixture, InstallFolderLooksAtItsFirstFortyEntries) {
    auto& fs = fakes.fs;
    for (int i = 0; i < 40; ++i) fs.add_file("C:\\Many\\a" + std::to_string(100 + i) + ".txt", "x");
    fs.add_file("C:\\Many\\z.ico", "icon");
    icons.add("C:\\Many\\z.ico", 0, one_pixel(5));
    fs.add_file("C:\\Few\\z.ico", "icon");
    icons.add("C:\\Few\\z.ico", 0, one_pixel(6));
    auto got = resolve({{"many", "M", std::nullopt, "C:\\Many", std::nullopt},
                        {"few", "F", std::nullopt, "C:\\Few", std::nullopt}});
    EXPECT_FALSE(got.contains("many"));
    EXPECT_EQ(blue_of(got, "few"), 6);
}

// A miss is cached as well as a hit. After the file and icons change, the same cache returns the
// first answer without file-system or icon calls. A new cache sees the new state.
TEST_F(IconFixture, OutcomesAreCachedMissesIncluded) {
    fakes.fs.add_file("C:\\App\\app.exe", "MZ");
    icons.add("C:\\App\\app.exe", 0, one_pixel(7));
    int disk = 0;
    // The hook runs on each file-system access and returns nullopt, so it injects no error and
    // only counts.
    fakes.fs.inject([&](const std::string&, const std::string&) -> std::optional<OsError> {
        ++disk;
        return std::nullopt;
    });
    const std::vector<IconRequest> requests = {{"hit", "App", "C:\\App\\app.exe", std::nullopt, std::nullopt},
                                               {"miss", "Gone", "C:\\Gone\\gone.exe", "C:\\Gone", std::nullopt}};
    auto first = resolve(requests);
    ASSERT_EQ(blue_of(first, "hit"), 7);
    const int disk_after_first = disk;
    const auto icon_requests = icons.requests().size();

    // The files change, but the cache answers without looking.
    icons.add("C:\\App\\app.exe", 0, one_pixel(8));
    fakes.fs.add_file("C:\\Gone\\gone.exe", "MZ");
    icons.add("C:\\Gone\\gone.exe", 0, one_pixel(8));
    auto again = resolve(requests);
    // The whole map, including the absence of "miss", is unchanged.
    EXPECT_EQ(again, first);
    EXPECT_EQ(disk, disk_after_first);
    EXPECT_EQ(icons.requests().size(), icon_requests);

    // Another cache knows nothing of these.
    IconCache fresh;
    auto other = resolve_app_icons(ports, fresh, requests);
    EXPECT_EQ(blue_of(other, "miss"), 8);
}

// The command takes "requests" as an array in which each entry is a 5-element array or an object.
// An object with only id and name, plus an unknown "extra" field, is accepted but yields no icon,
// so the map has one entry. An object without a name rejects the whole call with the quoted
// message prefix, and so does a 4-element array.
TEST(IconCommand, ReadsRequestsAndAnswersTheMap) {
    fakes::FakePorts fakes;
    fakes::FakeIcons icons;
    fakes.ports.icons = &icons;
    fakes.fs.add_file("C:\\Cmd\\cmd-test.exe", "MZ");
    icons.add("C:\\Cmd\\cmd-test.exe", 0, one_pixel(1));
    Runtime runtime{2, 2};
    App app{fakes.ports, &runtime};
    // The promise is fulfilled by the responder callback. Both local references to the responder
    // are released after dispatch, and get() blocks until the callback delivers the outcome.
    auto call = [&](std::string_view args) {
        std::promise<std::pair<bool, json::Value>> done;
        auto responder = std::make_shared<Responder>(
            [&done](bool resolved, json::Value payload) { done.set_value({resolved, std::move(payload)}); });
        Invoke invoke{"qy_get_app_icons", json::parse(args).value(), responder};
        responder.reset();
        EXPECT_TRUE(dispatch_command(app, invoke));
        invoke.responder.reset();
        return done.get_future().get();
    };
    // Ids unique to this test: the command uses the process-wide cache.
    auto [ok, map] = call(R"({"requests":[["IconCommand:a","cmd-test","C:\\Cmd\\cmd-test.exe",null,null],
                                          {"id":"IconCommand:b","name":"x","extra":1}]})");
    ASSERT_TRUE(ok) << map.dump();
    EXPECT_EQ(blue_of(map, "IconCommand:a"), 1);
    EXPECT_EQ(map.size(), 1u);

    auto [bad_ok, bad] = call(R"({"requests":[{"id":"IconCommand:c"}]})");
    EXPECT_FALSE(bad_ok);
    // rfind with position 0 returning 0 checks that the message starts with the prefix.
    EXPECT_EQ(bad.get<std::string>().rfind("invalid args `requests` for command `qy_get_app_icons`: ", 0), 0u) << bad.dump();
    auto [short_ok, short_array] = call(R"({"requests":[["IconCommand:d","x",null,null]]})");
    EXPECT_FALSE(short_ok) << short_array.dump();
}

}  // namespace
}  // namespace qy
