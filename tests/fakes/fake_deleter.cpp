/*
 * Implements the Deleter's raw operations over a shared FakeFileSystem. Each operation is logged
 * as "op path" and the optional injector is asked before the fake is touched. Links are kept as
 * lower-cased paths in a set beside the file system. entry_info and list add reparse-point flags
 * on top of what the file system reports, so walks treat those folders as links. remove_link and
 * recycle erase a whole subtree at once. delete_file and remove_empty_folder follow the file
 * system's one-node rules. schedule_delete only records the call.
 */
#include "fakes/fake_deleter.hpp"

#include "base/unicode.hpp"
#include "base/win_path.hpp"

namespace qy::fakes {
namespace {

constexpr std::uint32_t k_link_attributes = 0x410;  // DIRECTORY | REPARSE_POINT

}  // namespace

// add_dir also makes any missing ancestors. The key is lower-cased so that is_link matches
// whatever case a walk uses later.
void FakeDeleter::add_link(const std::string& path) {
    fs_.add_dir(path);
    links_.insert(text::ascii_lower(path));
}

bool FakeDeleter::is_link(const std::string& path) const { return links_.count(text::ascii_lower(path)) != 0; }

// Matching the op plus a space keeps one name from matching a longer one that starts with it. For
// example, calls "delete C:\a" and "rmdir C:\b" give calls_of("delete") = {"C:\a"}.
std::vector<std::string> FakeDeleter::calls_of(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.starts_with(op + " ")) out.push_back(c.substr(op.size() + 1));
    return out;
}

// The call is recorded before the injector is asked, so failed operations still show in calls().
// nullopt lets the caller go on.
std::optional<OsError> FakeDeleter::step(const std::string& op, const std::string& path) {
    calls_.push_back(op + " " + path);
    if (!injector_) return std::nullopt;
    return injector_(op, path);
}

Result<FileInfo, OsError> FakeDeleter::entry_info(const std::string& path) {
    auto info = fs_.metadata(path);
    // The overlay applies only when the stat succeeded. A failed stat, including one injected as
    // "stat" on the file system, passes through unchanged.
    if (info && is_link(path)) {
        info->is_reparse_point = true;
        info->attributes = k_link_attributes;
    }
    return info;
}

Status<OsError> FakeDeleter::list(const std::string& folder, const std::function<void(const DirEntry&)>& visit) {
    if (auto e = step("list", folder)) return err(*e);
    // The callback always returns true, so the file system never stops early. Each child's full
    // path is rebuilt from folder and name to look it up in the link set.
    return fs_.list_directory(folder, [&](const DirEntry& e) {
        DirEntry entry = e;
        if (is_link(winpath::join(folder, e.name))) {
            entry.info.is_reparse_point = true;
            entry.info.attributes = k_link_attributes;
        }
        visit(entry);
        return true;
    });
}

Status<OsError> FakeDeleter::delete_file(const std::string& path) {
    if (auto e = step("delete", path)) return err(*e);
    return fs_.remove_file(path);
}

Status<OsError> FakeDeleter::remove_empty_folder(const std::string& path) {
    if (auto e = step("rmdir", path)) return err(*e);
    return fs_.remove_directory(path);
}

Status<OsError> FakeDeleter::remove_link(const std::string& path, const FileInfo&) {
    if (auto e = step("remove_link", path)) return err(*e);
    // The link goes; its target (elsewhere) is not the fake's to model.
    fs_.erase(path);
    // The link set is cleared as well, so a folder added later at the same path is not taken for a
    // link.
    links_.erase(text::ascii_lower(path));
    return ok_unit;
}

Status<OsError> FakeDeleter::schedule_delete(const std::string& path) {
    if (auto e = step("schedule", path)) return err(*e);
    return ok_unit;
}

Status<OsError> FakeDeleter::recycle(const std::string& path) {
    if (auto e = step("recycle", path)) return err(*e);
    if (!fs_.exists(path)) return err(FakeFileSystem::not_found());
    // erase also drops every node below path.
    fs_.erase(path);  // moved away as one unit
    return ok_unit;
}

}  // namespace qy::fakes
