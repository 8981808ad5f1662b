// The program list saved as a report: an HTML page, a CSV table (with byte-order mark) or
// a Markdown document, chosen by the target's extension and written through a temporary
// file that replaces the target only once every byte of it is on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "features/uninstaller/installed_app.hpp"
#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

enum class ExportFormat : std::uint8_t { Html, Csv, Markdown };

// The extension of the path's file name, lower-cased (ASCII); none when the name has no
// dot other than a leading one. "report." has the empty extension.
std::optional<std::string> export_extension(std::string_view path);

// "csv" -> CSV, "md" / "markdown" -> Markdown, anything else (none included) -> HTML.
ExportFormat export_format(std::string_view path);

// Where the content goes first: the extension replaced by its lower-cased form plus
// ".tmp" ("清单.CSV" -> "清单.csv.tmp"), or ".html.tmp" appended when there is none.
std::string export_temp_path(std::string_view path);

// "—" for 0, "512 B", then KB..TB with 2, 1 or 0 decimals below 10, below 100 and above
// ("1.50 KB", "10.0 KB", "150 MB").
std::string format_size(std::uint64_t bytes);

// Cell escaping of each format.
std::string csv_cell(std::string_view s);
std::string markdown_cell(std::string_view s);
std::string escape_html(std::string_view s);

// The whole file; `timestamp` is the local "%Y-%m-%d %H:%M" of the export.
std::string render_app_list(ExportFormat format, const std::vector<InstalledApp>& apps, std::string_view timestamp);

// Writes the report to `path` (its folder must exist) and answers the number of programs.
// Failures are `Storage`: "写入导出文件失败：{}" when the temporary file cannot be written
// in full, "保存导出文件失败：{}" when it cannot replace the target. Either way the
// temporary file is removed and an existing target is left as it was.
CommandResult<std::uint64_t> write_app_list_export(const Ports& ports, const std::vector<InstalledApp>& apps,
                                                   const std::string& path);

// qy_export_app_list.
std::span<const CommandEntry> export_commands();

}  // namespace qy
