// Last-use evidence of installed programs: the shell's and the system's traces of program
// starts (UserAssist, FeatureUsage, BAM, Prefetch), read once per listing into an index and
// matched against every record; the app-data folders are the last resort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/uninstaller/installed_app.hpp"
#include "platform/ports.hpp"

namespace qy {

// The evidence of one index key, or what one program has gathered.
struct UsageEvidence {
    std::optional<std::int64_t> last_used;  // Unix seconds, UTC
    std::optional<std::string> source;      // "userAssist", "bam", "prefetch" or "appData"
    std::uint32_t launch_count = 0;         // additions saturate

    bool operator==(const UsageEvidence&) const = default;
};

// One listing's evidence. Keys are in `normalize_path_key` form or lower case.
struct UsageIndex {
    using Entries = std::vector<std::pair<std::string, UsageEvidence>>;
    Entries path_entries;         // full paths (UserAssist, FeatureUsage)
    Entries volume_path_entries;  // BAM paths without the device and volume
    Entries package_entries;      // application user model ids and other non-file names
    std::unordered_map<std::string, UsageEvidence> exe_names;       // executable name without extension
    std::unordered_map<std::string, UsageEvidence> shortcut_names;  // .lnk name without extension
};

// Reads every source once; never fails (a source that cannot be read adds nothing).
UsageIndex build_usage_index(const Ports& ports);

// Overwrites the four usage fields of `app` (lastUsedTimestamp, lastUsedDate, launchCount,
// usageSource) from the index, falling back to the app-data folders when the index gives
// no time.
void apply_usage(InstalledApp& app, const UsageIndex& index, const Ports& ports);

// The whole step of a listing: builds the index and applies it to every record.
void collect_usage_evidence(const Ports& ports, std::vector<InstalledApp>& apps);

// Comparison form of a path: trimmed, outer double quotes and trailing backslashes
// removed, "/" as "\", ASCII letters lower-cased.
std::string normalize_path_key(std::string_view path);

// Unix seconds of 00:00 local time on an "%Y-%m-%d" date (the earlier instant when that
// local time occurs twice); none when the text does not parse or the time does not exist.
std::optional<std::int64_t> install_date_timestamp(std::string_view install_date, Clock& clock);

// A FILETIME as Unix seconds, when it lies between 2005-01-01 and a week after `now_unix`.
std::optional<std::int64_t> filetime_to_unix(std::uint64_t filetime, std::int64_t now_unix);

// Replaces a leading known-folder GUID ("{6D809377-...}\Foo") by the folder it stands for.
std::string map_known_folder_path(std::string_view path, Environment& env);

// Installers, launchers, shells and other generic executables that say nothing about which
// program was used.
bool helper_exe_names(std::string_view lower_name);

// UserAssist value names: ASCII letters rotated by 13.
std::string rot13(std::string_view s);

// The executable name of a Prefetch file ("NOTEPAD.EXE-D8414F97.pf" -> "notepad"); none for
// other names and for helper executables.
std::optional<std::string> prefetch_exe_name(std::string_view file_name);

// "%Y-%m-%d" of a Unix time in local time.
std::string local_date_text(std::int64_t unix_seconds, Clock& clock);

}  // namespace qy
