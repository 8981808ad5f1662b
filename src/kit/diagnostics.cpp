/*
 * Assembles the feedback diagnostic text: an environment line, the page's trimmed log lines and
 * the tail of the newest .log file in log_dir. Each section after the environment line is added
 * only when it is non-empty. User paths are redacted, and then the whole text is cut to
 * diagnostic_max_chars.
 */
#include "kit/diagnostics.hpp"

#include <algorithm>
#include <vector>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "kit/log_dir.hpp"
#include "kit/manifest.hpp"
#include "kit/redact.hpp"

namespace qy {
namespace {

constexpr std::size_t app_log_tail_chars = 4000;
constexpr std::size_t diagnostic_max_chars = 7500;

// The newest log file's last characters, or nothing.
std::optional<std::string> app_log_tail(const Ports& ports) {
    auto folder = log_dir(ports);
    if (!folder.ok()) return std::nullopt;

    std::vector<LogFileEntry> logs;
    // The callback returns true for every entry, so the whole folder is listed; entries that are
    // not logs are simply skipped.
    auto listed = ports.fs->list_directory(*folder, [&](const DirEntry& entry) {
        if (auto log = is_log_file(*folder, entry)) logs.push_back(std::move(*log));
        return true;
    });
    if (!listed.ok() || logs.empty()) return std::nullopt;

    // Newest first; equal times keep the listing's order.
    std::stable_sort(logs.begin(), logs.end(),
                     [](const LogFileEntry& a, const LogFileEntry& b) { return a.modified_unix_ns > b.modified_unix_ns; });

    // Only the newest counts: when it cannot be read, older files would mislead.
    auto bytes = ports.fs->read_file(logs.front().path);
    // Invalid UTF-8 drops the tail entirely, so last_chars only ever receives valid text.
    if (!bytes.ok() || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::string(text::last_chars(*bytes, app_log_tail_chars));
}

}  // namespace

std::optional<LogFileEntry> is_log_file(std::string_view folder, const DirEntry& entry) {
    // A name whose only dot leads it (".log") has no extension.
    const auto dot = entry.name.rfind('.');
    // Example: "app.log.1" takes the extension "1", and ".log" has its dot at index 0; both return
    // nullopt. The comparison is exact, so "LOG" fails too.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (std::string_view(entry.name).substr(dot + 1) != "log") return std::nullopt;
    return LogFileEntry{winpath::join(folder, entry.name), entry.info.modified_unix_ns};
}

std::string build_diagnostic_text(const Ports& ports, std::string_view client_logs) {
    const AppManifest& manifest = app_manifest();
    std::string out = "[Env] app=" + manifest.appId + " v=" + manifest.version +
                      " platform=windows os=windows arch=x86_64";

    const std::string_view web = text::trim(client_logs);
    if (!web.empty()) out.append("\n\n[WebLog]\n").append(web);

    if (auto tail = app_log_tail(ports)) {
        const std::string_view app = text::trim(*tail);
        if (!app.empty()) out.append("\n\n[AppLog]\n").append(app);
    }

    // Redacting before cutting means the cut cannot leave part of a path that redaction would no
    // longer recognise.
    return std::string(text::first_chars(redact_user_paths(out, *ports.env), diagnostic_max_chars));
}

}  // namespace qy
