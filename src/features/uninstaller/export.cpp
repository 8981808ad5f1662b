/*
 * Turns a list of installed programs into a report file and exposes that as the
 * "qy_export_app_list" command. The target path's extension picks CSV, Markdown or HTML, with HTML
 * for anything else. A local timestamp is taken from the clock, and the whole content is rendered
 * in memory before any disk access. The content is written to a temporary path beside the target
 * and then renamed over it. Each format has its own cell escaping, and sizes are shown in a
 * binary-unit form shared by all three.
 */
#include "features/uninstaller/export.hpp"

#include <charconv>
#include <limits>

#include "base/unicode.hpp"
#include "features/uninstaller/app_args.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

// Message templates whose "{}" receives the OS error text.
constexpr std::string_view k_export_failed = "导出清单异常：{}";
constexpr std::string_view k_write_failed = "写入导出文件失败：{}";
constexpr std::string_view k_save_failed = "保存导出文件失败：{}";
// Shown for a missing version, date or publisher and for a size of 0 bytes.
constexpr std::string_view k_dash = "—";
// Rough byte estimate per HTML table row, used only to reserve the rows buffer up front.
constexpr std::size_t k_html_row_reserve = 180;

// Where the file name starts: after the last separator.
std::size_t name_start(std::string_view path) {
    // Either separator counts: for "a/b\c.txt" the name starts after the backslash.
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// Position of the extension's dot in `path`, or npos.
std::size_t extension_dot(std::string_view path) {
    const std::size_t start = name_start(path);
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name is not the extension: "v1.2\report" has none, and ".gitignore"
    // has none either.
    if (dot == std::string_view::npos || dot <= start) return std::string_view::npos;  // none, or a leading dot only
    return dot;
}

std::string dash_if_empty(const std::string& s) { return s.empty() ? std::string(k_dash) : s; }

// Sums all sizes, clamping at the largest uint64 instead of wrapping, so the report total never
// comes out smaller than one of its rows.
std::uint64_t total_size(const std::vector<InstalledApp>& apps) {
    std::uint64_t total = 0;
    for (const auto& a : apps)
        total = a.sizeBytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                                : total + a.sizeBytes;
    return total;
}

std::string render_csv(const std::vector<InstalledApp>& apps) {
    // The file starts with a UTF-8 byte-order mark, and rows end in CRLF. Every field goes through
    // csv_cell, and a missing install folder becomes an empty cell.
    std::string out = "\xEF\xBB\xBF程序名称,版本,大小,安装日期,发布者,安装目录\r\n";
    for (const auto& a : apps) {
        out += csv_cell(a.name) + ',' + csv_cell(a.version) + ',' + csv_cell(format_size(a.sizeBytes)) + ',' +
               csv_cell(a.installDate) + ',' + csv_cell(a.publisher) + ',' + csv_cell(a.installLocation.value_or(""));
        out += "\r\n";
    }
    return out;
}

std::string render_markdown(const std::vector<InstalledApp>& apps, std::string_view timestamp) {
    std::string out = "# 已安装软件清单\n\n> 生成时间：";
    out += timestamp;
    // The header line gives the program count and the saturated total size; the timestamp is
    // inserted as given, without escaping.
    out += " · 共 " + std::to_string(apps.size()) + " 项 · 总计 " + format_size(total_size(apps)) + "\n\n";
    out += "| 程序名称 | 版本 | 大小 | 安装日期 | 发布者 |\n";
    // Size and date columns are right-aligned. The size cell is not escaped, since format_size
    // only produces digits, units and the dash.
    out += "| :--- | :--- | ---: | ---: | :--- |\n";
    for (const auto& a : apps) {
        out += "| " + markdown_cell(a.name) + " | " + markdown_cell(dash_if_empty(a.version)) + " | " +
               format_size(a.sizeBytes) + " | " + markdown_cell(dash_if_empty(a.installDate)) + " | " +
               markdown_cell(dash_if_empty(a.publisher)) + " |\n";
    }
    return out;
}

std::string render_html(const std::vector<InstalledApp>& apps, std::string_view timestamp) {
    std::string rows;
    // Rows are built first into their own buffer and spliced into the fixed page text further
    // down. Each text cell is escaped, with the dash standing in for empty ones.
    rows.reserve(apps.size() * k_html_row_reserve);
    for (const auto& a : apps) {
        rows += "<tr><td>" + escape_html(a.name) + "</td><td class=\"mono\">" + escape_html(dash_if_empty(a.version)) +
                "</td><td class=\"num\">" + format_size(a.sizeBytes) + "</td><td class=\"num\">" +
                escape_html(dash_if_empty(a.installDate)) + "</td><td class=\"muted\">" + escape_html(dash_if_empty(a.publisher)) +
                "</td></tr>\n";
    }
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"zh-CN\">\n"
        "<head>\n"
        "<meta charset=\"UTF-8\" />\n"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\" />\n"
        "<title>已安装软件清单 — 澄序卸载</title>\n"
        "<style>\n"
        "  body{font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;margin:0;padding:24px;"
        "background:#f5f7f6;color:#14211c;font-size:13px}\n"
        "  .wrap{max-width:1040px;margin:0 auto;background:#fff;border:1px solid #dce3df;border-radius:10px;"
        "overflow:hidden}\n"
        "  header{padding:16px 20px;border-bottom:1px solid #e5ebe8;display:flex;justify-content:space-between;"
        "align-items:baseline}\n"
        "  h1{margin:0;font-size:16px}\n"
        "  .meta{color:#6b7a73;font-size:12px}\n"
        "  table{width:100%;border-collapse:collapse}\n"
        "  th,td{padding:7px 14px;text-align:left;border-bottom:1px solid #eef2f0}\n"
        "  th{background:#f8faf9;color:#5a6b64;font-weight:600;font-size:12px}\n"
        "  tr:nth-child(even) td{background:#fafcfb}\n"
        "  .mono,.num{font-family:ui-monospace,SFMono-Regular,Consolas,monospace;font-size:12px}\n"
        "  .num{text-align:right;white-space:nowrap}\n"
        "  .muted{color:#6b7a73}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<div class=\"wrap\">\n"
        "  <header>\n"
        "    <h1>已安装软件清单</h1>\n"
        "    <div class=\"meta\">共 ";
    // The count, total and timestamp go into the header's meta line; none of them is escaped,
    // since all are built from digits, units and punctuation.
    out += std::to_string(apps.size()) + " 项 · 总计 " + format_size(total_size(apps)) + " · 生成于 ";
    out += timestamp;
    out +=
        "</div>\n"
        "  </header>\n"
        "  <table>\n"
        "    <thead><tr><th>程序名称</th><th>版本</th><th class=\"num\">大小</th><th class=\"num\">安装日期</th>"
        "<th>发布者</th></tr></thead>\n"
        "    <tbody>\n"
        "      ";
    out += rows;
    out +=
        "\n"
        "    </tbody>\n"
        "  </table>\n"
        "</div>\n"
        "</body>\n"
        "</html>\n";
    return out;
}

// Pads to two digits: 5 gives "05", while 12 stays "12".
std::string two_digits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// "%Y-%m-%d %H:%M" of the local time now.
std::string export_timestamp(Clock& clock) {
    const std::int64_t ns = clock.now_unix_ns();
    // The seconds are floored rather than truncated toward zero, so -1 ns gives second -1, not 0.
    std::int64_t secs = ns / 1'000'000'000;
    if (ns % 1'000'000'000 < 0) --secs;
    const CivilTime t = clock.local_time(secs);
    std::string year = std::to_string(t.year);
    while (year.size() < 4) year.insert(year.begin(), '0');
    return year + "-" + two_digits(t.month) + "-" + two_digits(t.day) + " " + two_digits(t.hour) + ":" +
           two_digits(t.minute);
}

// Validates the "apps" and "path" arguments, rejecting the call with the reader's message on the
// first bad one. The export then runs through await_blocking and answers with the number of
// programs written.
void qy_export_app_list(App& app, Invoke& invoke) {
    spawn_command(app, std::move(invoke), k_export_failed, [](App& app, Invoke& inv) {
        auto apps = read_apps_argument(inv.args, inv.cmd, "apps");
        if (!apps) return inv.responder->reject(json::Value(std::move(apps).error()));
        auto path = read_arg(inv, "path", json::read_string);
        if (!path) return inv.responder->reject(json::Value(std::move(path).error()));
        answer(*inv.responder,
               await_blocking(app, k_export_failed,
                              [ports = app.ports, apps = std::move(apps).value(),
                               path = std::move(path).value()]() -> CommandResult<json::Value> {
                                  auto written = write_app_list_export(ports, apps, path);
                                  if (!written) return err(std::move(written).error());
                                  return json::Value(*written);
                              }));
    });
}

constexpr CommandEntry k_export_commands[] = {
    {"qy_export_app_list", qy_export_app_list},
};

}  // namespace

std::optional<std::string> export_extension(std::string_view path) {
    const std::size_t dot = extension_dot(path);
    if (dot == std::string_view::npos) return std::nullopt;
    // The extension is lower-cased but may be empty: "report." gives "".
    return text::ascii_lower(path.substr(dot + 1));
}

ExportFormat export_format(std::string_view path) {
    const auto ext = export_extension(path);
    // No extension, and any unrecognized one such as "txt", both fall back to HTML.
    if (!ext) return ExportFormat::Html;
    if (*ext == "csv") return ExportFormat::Csv;
    if (*ext == "md" || *ext == "markdown") return ExportFormat::Markdown;
    return ExportFormat::Html;
}

std::string export_temp_path(std::string_view path) {
    const std::size_t dot = extension_dot(path);
    if (dot == std::string_view::npos) return std::string(path) + ".html.tmp";
    // Everything before and including the dot keeps its case, and only the extension is
    // lower-cased: "report." gives "report..tmp".
    return std::string(path.substr(0, dot + 1)) + text::ascii_lower(path.substr(dot + 1)) + ".tmp";
}

std::string format_size(std::uint64_t bytes) {
    // Zero is shown as the dash, not "0 B".
    if (bytes == 0) return std::string(k_dash);
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    std::size_t divisions = 0;
    do {
        v /= 1024.0;
        ++divisions;
    } while (v >= 1024.0 && divisions < 4);
    // Decimals shrink as the value grows: 1536 bytes is 1.5 after one division, so it prints "1.50
    // KB"; 157286400 bytes is 150 after two divisions, so it prints "150 MB".
    const int decimals = v >= 100.0 ? 0 : v >= 10.0 ? 1 : 2;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string out(buf, res.ptr);
    out += ' ';
    out += units[divisions - 1];
    return out;
}

std::string csv_cell(std::string_view s) {
    // Only a field holding a comma, quote, CR or LF is quoted, and its quotes are doubled: a"b
    // gives "a""b".
    if (s.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string markdown_cell(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Escaping the pipe keeps a name from splitting the row into extra columns, and line
        // breaks become spaces so one program stays on one row.
        if (c == '|')
            out += "\\|";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string escape_html(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Handles the four characters that matter in element text and double-quoted attributes; all
    // others, the single quote included, pass through unchanged.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string render_app_list(ExportFormat format, const std::vector<InstalledApp>& apps, std::string_view timestamp) {
    switch (format) {
        case ExportFormat::Csv: return render_csv(apps);
        case ExportFormat::Markdown: return render_markdown(apps, timestamp);
        // Html breaks out of the switch, so it and any value outside the enum both render as HTML.
        case ExportFormat::Html: break;
    }
    return render_html(apps, timestamp);
}

CommandResult<std::uint64_t> write_app_list_export(const Ports& ports, const std::vector<InstalledApp>& apps,
                                                   const std::string& path) {
    // The content is fully rendered before the disk is touched, so a rendering step never leaves a
    // temporary file behind.
    const std::string content = render_app_list(export_format(path), apps, export_timestamp(*ports.clock));
    const std::string temp = export_temp_path(path);
    // The target is touched only by the rename, after the whole temporary file (every
    // byte and its flush) was written; a partly written temporary file is not left behind.
    if (auto written = ports.fs->write_file(temp, content); !written) {
        (void)ports.fs->remove_file(temp);
        return command_error(CommandErrorKind::Storage, fill(k_write_failed, os_error_text(written.error())));
    }
    if (auto renamed = ports.fs->rename_replace(temp, path); !renamed) {
        (void)ports.fs->remove_file(temp);
        return command_error(CommandErrorKind::Storage, fill(k_save_failed, os_error_text(renamed.error())));
    }
    // On success the count of programs is returned, not the number of bytes written.
    return static_cast<std::uint64_t>(apps.size());
}

std::span<const CommandEntry> export_commands() { return k_export_commands; }

}  // namespace qy
