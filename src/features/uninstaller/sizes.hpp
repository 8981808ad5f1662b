// Folder sizes (the install folders the page asks about, Store packages, leftovers) and
// the process's standing for the status bar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "kit/command_error.hpp"
#include "platform/ports.hpp"

namespace qy {

// Files counted by each caller of `dir_size`.
inline constexpr std::size_t k_app_size_cap = 10000;
inline constexpr std::size_t k_batch_size_cap = 4000;
inline constexpr std::size_t k_store_size_cap = 1500;

// The summed length of the plain files below `path`, 8 levels deep at most. Links met
// inside the tree are neither entered nor counted (a link given as `path` is followed);
// what cannot be read is skipped; the walk stops once `cap` files are counted. The sum
// saturates. 0 for anything that is not a readable folder.
std::uint64_t dir_size(FileSystem& fs, const std::string& path, std::size_t cap);

// Whether the process token is elevated; every failure counts as not elevated.
bool is_elevated(Processes& processes);

struct SizeRequest {
    std::string id;
    std::string installLocation;

    bool operator==(const SizeRequest&) const = default;
};

// By key (other keys ignored) or as an array of exactly the two texts.
json::Read<SizeRequest> deserialize_size_request(const json::Value& v);

// The size of one install folder, the text used as given.
std::uint64_t compute_app_size(FileSystem& fs, const std::string& install_location);

// Program id -> size for the requests whose folder measured above 0; a later non-zero
// size of the same id replaces the earlier one.
json::Value compute_app_sizes(FileSystem& fs, const std::vector<SizeRequest>& requests);

struct SystemStatus {
    bool isAdmin = false;
    std::string backupRoot;
};

json::Value serialize_system_status(const SystemStatus& status);

// The status record; fails only when the backup folder cannot be had.
CommandResult<SystemStatus> get_system_status(const Ports& ports);

}  // namespace qy
