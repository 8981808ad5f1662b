// Idle-program suggestions: programs unused for a chosen number of days, or never used
// since installation, minus everything that shows a program in active use without a
// recorded launch (start-up entries, pinned and start-up shortcuts, automatic services,
// default handlers, running processes). Nothing on the machine is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "features/uninstaller/safe_delete.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

enum class IdleTier : std::uint8_t { High, Medium };

struct IdleSuggestion {
    InstalledApp app;
    IdleTier tier = IdleTier::Medium;
    std::optional<std::uint32_t> daysInactive;
    bool neverUsed = false;
    std::string reason;
    bool selected = false;

    bool operator==(const IdleSuggestion&) const = default;
};

struct IdleAnalysis {
    std::vector<IdleSuggestion> suggestions;
    std::uint64_t totalReclaimableBytes = 0;
    bool usedAdminSources = false;
    std::uint64_t scanMs = 0;
};

json::Value serialize_idle_analysis(const IdleAnalysis& analysis);

struct IdleOptions {
    std::uint32_t min_inactive_days = 0;
    bool never_used_only = false;
    std::vector<std::string> ignored_ids;
};

// What shows programs in active use, gathered once per analysis.
struct ActiveSet {
    std::unordered_set<std::string> programs;        // normalize_path_key form, >= 7 characters
    std::unordered_set<std::string> shortcut_names;  // lower-case .lnk names of start-up and taskbar folders
};

// The word tables. A match of `runtime_words` keeps a program out of the suggestions; a
// match of `tray_tool_words` caps it at "medium".
std::span<const std::string_view> runtime_words();
std::span<const std::string_view> tray_tool_words();
std::span<const std::string_view> generic_folder_suffixes();

// A non-ASCII word matches anywhere; an ASCII word only where neither neighbour is an
// ASCII letter or digit (after a failed occurrence the search resumes at its end).
bool contains_word(std::string_view text, std::string_view word);

// "{name} {publisher}", fully lower-cased.
std::string app_match_text(const InstalledApp& app);

// At least 3 characters, or 2 when any is non-ASCII.
bool is_meaningful_name(std::string_view name);

// The program path of a command text (leading "\??\" removed) in comparison form, added
// when it has at least 7 characters.
void add_active_program(std::unordered_set<std::string>& programs, std::string_view command);

// Adds the folder `path` as a prefix ("...\") unless it is short, refused by the delete
// guard, shallow, one of the generic folders or already listed.
void add_app_folder(const ProtectedPaths& guard, std::vector<std::string>& prefixes, std::string_view path);

// The program paths inside a shortcut file's bytes: drive paths as single bytes, then as
// UTF-16LE, each cut after its first ".exe" (candidates without one are dropped).
std::vector<std::string> shortcut_program_paths(std::string_view bytes);

// A Run value's data as text: strings (NULs of a multi-string as line breaks), 32- and
// 64-bit numbers in decimal; none for other types and numbers of the wrong length.
std::optional<std::string> run_value_text(const RegValue& value);

// Reads every active-use source; what cannot be read is skipped.
ActiveSet collect_active_set(const Ports& ports);

// Judges, sorts and sums against a collected active set. `now_unix` is the current time.
IdleAnalysis judge_idle_apps(const Ports& ports, const std::vector<InstalledApp>& apps, const IdleOptions& options,
                             const ActiveSet& active, std::int64_t now_unix);

// The whole analysis; never fails.
IdleAnalysis analyze_idle_apps(const Ports& ports, const std::vector<InstalledApp>& apps, const IdleOptions& options);

// qy_analyze_idle_apps.
std::span<const CommandEntry> idle_commands();

}  // namespace qy
