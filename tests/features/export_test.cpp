/*
 * Tests the app-list export. It covers size text, the choice of format and temporary name from the
 * extension, per-format cell escaping, and full renders compared with golden files compiled into
 * the test. Writing goes to a temporary file that is renamed over the target. Failure tests inject
 * faults into the fake file system, or use a subclass that writes half and then fails, and check
 * that the old target survives and no temporary file is left. The last test runs
 * qy_export_app_list through dispatch_command and a promise-backed responder.
 */
#include "features/uninstaller/export.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_ports.hpp"
#include "kit/commands.hpp"

namespace qy {

// Compiled in from tests/features/golden.
std::string_view golden_app_list_csv();
std::string_view golden_app_list_md();
std::string_view golden_app_list_html();
std::string_view golden_empty_list_csv();
std::string_view golden_empty_list_md();
std::string_view golden_empty_list_html();

namespace {

// The id is "Hklm64:" plus the name; the remaining fields are copied as given.
InstalledApp app(std::string name, std::string version, std::uint64_t size, std::string date, std::string publisher,
                 std::optional<std::string> location) {
    InstalledApp a;
    a.id = "Hklm64:" + name;
    a.name = std::move(name);
    a.version = std::move(version);
    a.sizeBytes = size;
    a.installDate = std::move(date);
    a.publisher = std::move(publisher);
    a.installLocation = std::move(location);
    return a;
}

// The cells each format has to escape: a comma, quote and line break in a name, markup
// characters, "|" and a CR LF in a publisher, and a program with nothing but a name.
std::vector<InstalledApp> tricky_apps() {
    // Three entries, so a successful export reports a count of 3.
    return {
        app("Foo, \"Bar\"\nBaz", "1.0", 1536, "2024-01-02", "Foo Inc", "C:\\Program Files\\Foo"),
        app("<Tag> & Co", "", 0, "", "", std::nullopt),
        app("Pipe", "2|3", 157286400, "2023-05-06", "A|B\r\nC", "D:\\Tools, Inc\\Pipe"),
    };
}

// FakeClock's now, 2023-11-14 22:13:20 UTC, with local time = UTC.
constexpr std::string_view k_timestamp = "2023-11-14 22:13";

// Zero shows a dash and sizes under 1024 are plain bytes. Larger sizes are divided by 1024 per
// unit up to TB, with two decimals below 10, one below 100 and none from 100. Rounding decides the
// digits, so 1048575 bytes, 1023.999 KB, prints as 1024 KB rather than moving to MB, and 2^64-1
// bytes rounds to 16777216 TB.
TEST(ExportFormat, SizeText) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    } cases[] = {
        {0, "—"},
        {1, "1 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10239, "10.00 KB"},  // 9.999 KB rounds up but keeps two decimals
        {10240, "10.0 KB"},
        {102400, "100 KB"},
        {1048575, "1024 KB"},
        {157286400, "150 MB"},
        {5ull << 30, "5.00 GB"},
        {1ull << 40, "1.00 TB"},
        {1ull << 50, "1024 TB"},  // no unit past TB
        {~0ull, "16777216 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// The extension is matched without regard to case: csv, md and markdown select their formats and
// anything else selects HTML. The temporary name lower-cases the extension and adds .tmp. A name
// with no extension, including one that is only a leading dot, gets .html first. The trailing dot
// in "report." counts as an empty extension, so nothing is added before .tmp.
TEST(ExportFormat, ExtensionChoosesFormatAndTemporaryName) {
    struct Case {
        std::string path;
        ExportFormat format;
        std::string temp;
    } cases[] = {
        {"C:\\out\\清单.CSV", ExportFormat::Csv, "C:\\out\\清单.csv.tmp"},
        {"C:\\out\\list.md", ExportFormat::Markdown, "C:\\out\\list.md.tmp"},
        {"C:\\out\\list.MD", ExportFormat::Markdown, "C:\\out\\list.md.tmp"},
        {"C:\\out\\list.Markdown", ExportFormat::Markdown, "C:\\out\\list.markdown.tmp"},
        {"C:\\out\\list.txt", ExportFormat::Html, "C:\\out\\list.txt.tmp"},
        {"C:\\out\\list.htm", ExportFormat::Html, "C:\\out\\list.htm.tmp"},
        {"C:\\out\\report", ExportFormat::Html, "C:\\out\\report.html.tmp"},
        {"C:\\out\\.csv", ExportFormat::Html, "C:\\out\\.csv.html.tmp"},  // only a leading dot
        {"C:\\my.dir\\report", ExportFormat::Html, "C:\\my.dir\\report.html.tmp"},
        {"C:\\out\\a.b.csv", ExportFormat::Csv, "C:\\out\\a.b.csv.tmp"},
        {"C:\\out\\report.", ExportFormat::Html, "C:\\out\\report..tmp"},  // the empty extension
    };
    for (const auto& c : cases) {
        EXPECT_EQ(export_format(c.path), c.format) << c.path;
        EXPECT_EQ(export_temp_path(c.path), c.temp) << c.path;
    }
}

// CSV quotes a cell holding a comma, quote, LF or CR and doubles inner quotes. Markdown escapes
// pipes and turns CR and LF into one space each, hence two spaces in "b  c". HTML escapes &, <, >
// and double quotes but leaves single quotes.
TEST(ExportFormat, CellEscaping) {
    EXPECT_EQ(csv_cell("plain text"), "plain text");
    EXPECT_EQ(csv_cell("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_cell("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_cell("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csv_cell("cr\r"), "\"cr\r\"");
    EXPECT_EQ(markdown_cell("a|b\r\nc"), "a\\|b  c");
    EXPECT_EQ(escape_html("<a href=\"x\">Tom & 'Jerry'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
    EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");  // ampersands first, so entities are not doubled up
}

TEST(ExportFormat, GoldenFiles) {
    struct Case {
        ExportFormat format;
        std::vector<InstalledApp> apps;
        std::string_view golden;
        const char* name;
    } cases[] = {
        {ExportFormat::Csv, tricky_apps(), golden_app_list_csv(), "csv"},
        {ExportFormat::Markdown, tricky_apps(), golden_app_list_md(), "md"},
        {ExportFormat::Html, tricky_apps(), golden_app_list_html(), "html"},
        {ExportFormat::Csv, {}, golden_empty_list_csv(), "empty csv"},
        {ExportFormat::Markdown, {}, golden_empty_list_md(), "empty md"},
        {ExportFormat::Html, {}, golden_empty_list_html(), "empty html"},
    };
    // The empty-list goldens show that each format still renders its frame when no rows are
    // present.
    for (const auto& c : cases) EXPECT_EQ(render_app_list(c.format, c.apps, k_timestamp), c.golden) << c.name;
}

// Every field comes back from the page and may hold any text, the date included.
TEST(ExportFormat, EveryFieldIsEscaped) {
    InstalledApp app;
    app.name = "n";
    app.installDate = "<img src=x onerror=alert(1)>|";
    // The date cell goes through HTML escaping, and through Markdown pipe escaping in the next
    // check.
    const auto html = render_app_list(ExportFormat::Html, {app}, k_timestamp);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;|"), std::string::npos);
    EXPECT_NE(render_app_list(ExportFormat::Markdown, {app}, k_timestamp).find("alert(1)>\\|"), std::string::npos);
}

// Writes part of the content and then fails, as a full disk would.
class ShortWriteFs : public fakes::FakeFileSystem {
public:
    // Writes the first half of the bytes through the base class and then reports a disk-full
    // error. A partial temporary file therefore exists and must be cleaned up by the exporter.
    Status<OsError> write_file(const std::string& path, std::string_view bytes) override {
        auto partial = FakeFileSystem::write_file(path, bytes.substr(0, bytes.size() / 2));
        if (!partial) return partial;
        return err(OsError{112, "There is not enough space on the disk."});
    }
};

TEST(ExportWrite, ReplacesTheTargetThroughATemporaryFile) {
    fakes::FakePorts p;
    p.fs.add_file("C:\\out\\list.csv", "old");
    auto written = write_app_list_export(p.ports, tricky_apps(), "C:\\out\\list.csv");
    ASSERT_TRUE(written);
    // The result is the number of rows written; the recorded calls show one temporary write and
    // one rename, never a direct write to the target.
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(p.fs.contents("C:\\out\\list.csv"), std::string(golden_app_list_csv()));
    EXPECT_FALSE(p.fs.exists("C:\\out\\list.csv.tmp"));
    EXPECT_EQ(p.fs.calls(), (std::vector<std::string>{"write C:\\out\\list.csv.tmp",
                                                      "rename C:\\out\\list.csv.tmp -> C:\\out\\list.csv"}));
}

// Write failures and rename failures get different message prefixes but the same Storage kind.
TEST(ExportWrite, FailuresLeaveTheTargetAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<std::optional<OsError>(const std::string&, const std::string&)> inject;
        bool short_write;
        std::string message;
    } cases[] = {
        {"short write", nullptr, true, "写入导出文件失败：There is not enough space on the disk. (os error 112)"},
        {"write refused",
         [](const std::string& op, const std::string&) -> std::optional<OsError> {
             if (op == "write") return fakes::FakeFileSystem::access_denied();
             return std::nullopt;
         },
         false, "写入导出文件失败：Access is denied. (os error 5)"},
        {"rename refused",
         [](const std::string& op, const std::string&) -> std::optional<OsError> {
             if (op == "rename") return fakes::FakeFileSystem::sharing_violation();
             return std::nullopt;
         },
         false,
         "保存导出文件失败：The process cannot access the file because it is being used by another process. (os error "
         "32)"},
    };
    for (const auto& c : cases) {
        ShortWriteFs short_fs;
        fakes::FakePorts p;
        Ports ports = p.ports;
        // The reference selects which fake the ports use, and the same one is seeded and inspected
        // afterwards.
        fakes::FakeFileSystem& fs = c.short_write ? short_fs : p.fs;
        ports.fs = &fs;
        fs.add_file("C:\\out\\list.md", "old report");
        if (c.inject) fs.inject(c.inject);

        auto written = write_app_list_export(ports, tricky_apps(), "C:\\out\\list.md");
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error(), (CommandError{CommandErrorKind::Storage, c.message})) << c.name;
        EXPECT_EQ(fs.contents("C:\\out\\list.md"), "old report") << c.name;
        EXPECT_FALSE(fs.exists("C:\\out\\list.md.tmp")) << c.name;
    }
}

// No folder was seeded, so the temporary write fails and the exporter does not create the folder.
TEST(ExportWrite, MissingFolderIsNotCreated) {
    fakes::FakePorts p;
    auto written = write_app_list_export(p.ports, {}, "C:\\nowhere\\list.html");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, CommandErrorKind::Storage);
    EXPECT_FALSE(p.fs.exists("C:\\nowhere"));
}

struct Answer {
    bool resolved = false;
    json::Value payload;
};

// Same responder pattern as the executor tests: local ownership is dropped and the future waits
// for the answer.
Answer call(const Ports& ports, const std::string& cmd, json::Value args) {
    Runtime runtime{1, 1};
    App a{ports, &runtime};
    std::promise<Answer> done;
    auto responder = std::make_shared<Responder>([&](bool resolved, json::Value payload) {
        done.set_value({resolved, std::move(payload)});
    });
    Invoke invoke{cmd, std::move(args), responder};
    responder.reset();
    EXPECT_TRUE(dispatch_command(a, invoke));
    invoke.responder.reset();
    return done.get_future().get();
}

// Apps go through serialize_installed_app as the page would send them. The upper-case .MD path
// still selects Markdown and the file keeps the exact name given. The rename failure maps to
// E2001, and missing arguments reject with a plain string payload.
TEST(ExportCommand, AnswersTheCountOrTheStorageError) {
    fakes::FakePorts p;
    p.fs.add_dir("C:\\out");
    json::Value apps = json::Value::array();
    for (const auto& a : tricky_apps()) apps.push_back(serialize_installed_app(a));

    auto ok = call(p.ports, "qy_export_app_list", {{"apps", apps}, {"path", "C:\\out\\list.MD"}});
    EXPECT_TRUE(ok.resolved);
    EXPECT_EQ(ok.payload, 3);
    EXPECT_EQ(p.fs.contents("C:\\out\\list.MD"), std::string(golden_app_list_md()));

    p.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
        if (op == "rename") return fakes::FakeFileSystem::access_denied();
        return std::nullopt;
    });
    auto failed = call(p.ports, "qy_export_app_list", {{"apps", apps}, {"path", "C:\\out\\list.MD"}});
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.payload, json::parse(R"j({"code":"E2001","message":"保存导出文件失败：Access is denied. (os error 5)"})j").value());

    auto bad = call(p.ports, "qy_export_app_list", {{"apps", apps}});
    EXPECT_EQ(bad.payload, "invalid args `path` for command `qy_export_app_list`: command qy_export_app_list missing "
                           "required key path");
}

}  // namespace
}  // namespace qy
