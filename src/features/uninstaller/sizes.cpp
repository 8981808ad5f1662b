#include "features/uninstaller/sizes.hpp"

#include <limits>

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/backups.hpp"

namespace qy {
namespace {

// Entries down to this depth are visited (the folder itself is 0); folders at it are not
// listed. The nested listings of one walk stay open together, so this also bounds them
// (at most 8).
constexpr int k_max_depth = 8;

struct Walk {
    FileSystem& fs;
    std::size_t cap;
    std::size_t files = 0;
    std::uint64_t sum = 0;

    // False once the cap is reached, which ends every listing above too.
    bool folder(const std::string& path, int depth) {
        bool go_on = true;
        // A folder that cannot be listed (or stops listing half-way) adds what it gave.
        (void)fs.list_directory(path, [&](const DirEntry& e) {
            if (e.info.is_reparse_point) return true;
            if (e.info.is_directory) {
                if (depth + 1 < k_max_depth && e.name_valid) go_on = folder(winpath::join(path, e.name), depth + 1);
                return go_on;
            }
            const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - sum;
            sum += e.info.size < room ? e.info.size : room;
            go_on = ++files < cap;
            return go_on;
        });
        return go_on;
    }
};

std::string lossy_utf8(std::string_view s) {
    if (text::is_valid_utf8(s)) return std::string(s);
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        auto d = text::decode_utf8(s, pos);
        text::append_utf8(out, d.cp);
        pos += d.len;
    }
    return out;
}

}  // namespace

std::uint64_t dir_size(FileSystem& fs, const std::string& path, std::size_t cap) {
    if (path.empty() || cap == 0) return 0;
    auto info = fs.metadata(path);
    if (!info || !info->is_directory) return 0;
    Walk walk{fs, cap};
    walk.folder(path, 0);
    return walk.sum;
}

bool is_elevated(Processes& processes) {
    auto elevated = processes.is_elevated();
    return elevated && *elevated;
}

json::Read<SizeRequest> deserialize_size_request(const json::Value& v) {
    SizeRequest request;
    json::RecordReader r(v, "SizeRequest", 2);
    r.full_array();
    r.req("id", request.id, json::read_string);
    r.req("installLocation", request.installLocation, json::read_string);
    if (auto f = r.finish(); !f) return err(std::move(f).error());
    return request;
}

std::uint64_t compute_app_size(FileSystem& fs, const std::string& install_location) {
    return dir_size(fs, install_location, k_app_size_cap);
}

json::Value compute_app_sizes(FileSystem& fs, const std::vector<SizeRequest>& requests) {
    json::Value sizes = json::Value::object();
    for (const auto& request : requests) {
        const std::uint64_t size = dir_size(fs, request.installLocation, k_batch_size_cap);
        if (size > 0) sizes[request.id] = size;
    }
    return sizes;
}

json::Value serialize_system_status(const SystemStatus& status) {
    json::Value v = json::Value::object();
    v["isAdmin"] = status.isAdmin;
    v["backupRoot"] = status.backupRoot;
    return v;
}

CommandResult<SystemStatus> get_system_status(const Ports& ports) {
    auto root = backups_dir(ports);
    if (!root) return err(std::move(root).error());
    return SystemStatus{is_elevated(*ports.processes), lossy_utf8(*root)};
}

}  // namespace qy
