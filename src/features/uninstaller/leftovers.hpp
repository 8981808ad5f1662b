// What a program leaves behind: its install folder, folders and files named after it in the
// data folders, its shortcuts, its uninstall entry, registry keys named after it and its
// start-up values. The scan only reads; the clean deletes what the user keeps selected.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "features/uninstaller/installed_app.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

enum class LeftoverKind : std::uint8_t { directory, file, registryKey, registryValue, shortcut };
enum class LeftoverConfidence : std::uint8_t { high, medium };

// JSON texts: "directory", "file", "registryKey", "registryValue", "shortcut"; "high", "medium".
std::string_view leftover_kind_text(LeftoverKind kind);
std::string_view leftover_confidence_text(LeftoverConfidence confidence);

struct LeftoverItem {
    std::string id;  // "fs:", "lnkdir:", "lnk:", "reg:" or "regval:" and the path
    LeftoverKind kind = LeftoverKind::file;
    std::string path;  // file-system path, or a full key path "HKEY_CURRENT_USER\..."
    std::optional<std::string> valueName;  // registry values only
    std::uint64_t sizeBytes = 0;
    LeftoverConfidence confidence = LeftoverConfidence::medium;
    std::string reason;  // where it was found, shown to the user
    bool selected = false;

    bool operator==(const LeftoverItem&) const = default;
};

// The eight members in field order, `valueName` null when absent.
json::Value serialize_leftover_item(const LeftoverItem& item);
// By key (exact case; unknown keys ignored; `valueName` missing or null = absent) or as an
// array of the eight values; enumeration texts are matched exactly.
json::Read<LeftoverItem> deserialize_leftover_item(const json::Value& v);

struct LeftoverScanResult {
    std::string appId;
    std::string appName;
    std::vector<LeftoverItem> items;
    std::uint64_t totalSizeBytes = 0;
    std::uint64_t scanMs = 0;
};

json::Value serialize_leftover_scan_result(const LeftoverScanResult& result);

// A program name without its architecture marker and trailing version words
// ("Foo Bar 1.2.3 (x64)" -> "Foo Bar"); empty for a blank name.
std::string normalize_app_stem(std::string_view name);

// ASCII letters and digits and every non-ASCII character, lower-cased; the rest dropped.
std::string compact_key(std::string_view text);

// Whether `compact` (a compact_key) is one of the words that name no program in particular
// ("microsoft", "common files", "tools", ...).
bool is_generic_compact_key(std::string_view compact);

// The distinct comparison keys of a program: from its name's stem, its trimmed name and its
// install folder's name, each of at least 3 characters and not a generic word.
std::vector<std::string> leftover_match_keys(const InstalledApp& app);

// `high` when the found name's key equals a key; `medium` when a key of 5 or more
// characters occurs inside it; nullopt otherwise.
std::optional<LeftoverConfidence> match_leftover_name(std::string_view found, const std::vector<std::string>& keys);

// The scan's item list with the keys already taken; an item is taken once per kind, path
// and value name (letter case ignored), the first finding winning.
struct LeftoverList {
    std::vector<LeftoverItem> items;
    std::set<std::string> seen;
};
void push_leftover(LeftoverList& list, LeftoverItem item);

// High before medium, larger first within each; equal items keep their order.
void sort_leftovers(std::vector<LeftoverItem>& items);

// Every place, in order; never fails (what cannot be read is skipped).
LeftoverScanResult scan_leftover_items(const Ports& ports, const InstalledApp& app);

// qy_scan_leftovers.
std::span<const CommandEntry> leftover_commands();

}  // namespace qy
