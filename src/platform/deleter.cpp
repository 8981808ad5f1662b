#include "platform/deleter.hpp"

#include <vector>

#include "base/win_path.hpp"

namespace qy {
namespace {

void keep_first(std::optional<OsError>& first, OsError e) {
    if (!first) first = std::move(e);
}

Status<OsError> outcome(std::optional<OsError>& first) {
    if (first) return err(std::move(*first));
    return ok_unit;
}

}  // namespace

// Where links cannot be removed, an item that holds one is refused whole, before anything of
// it is deleted or registered: half a folder gone and the rest kept for a link helps nobody.
Status<OsError> Deleter::refuse_held_links(const std::string& path, const FileInfo& info) {
    if (can_remove_links()) return ok_unit;
    if (info.is_reparse_point) return err(link_left_in_place());
    if (!info.is_directory) return ok_unit;
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        bool link = false;
        // A folder that cannot be listed is not refused here; the walk itself fails on it.
        (void)list(folder, [&](const DirEntry& e) {
            if (e.info.is_reparse_point)
                link = true;
            else if (e.info.is_directory)
                folders.push_back(winpath::join(folder, e.name));
        });
        if (link) return err(link_left_in_place());
    }
    return ok_unit;
}

Status<OsError> Deleter::delete_permanently(const std::string& path) {
    auto info = entry_info(path);
    if (!info) return err(std::move(info).error());
    if (auto refused = refuse_held_links(path, *info); !refused) return refused;
    if (info->is_reparse_point) return remove_link(path, *info);
    if (!info->is_directory) return delete_file(path);
    std::optional<OsError> first;
    delete_tree(path, first);
    return outcome(first);
}

// Children first and without recursion, so that no depth of folders can exhaust the stack.
// Every folder's listing is read whole before anything in it is touched.
void Deleter::walk_children_first(const std::string& root, std::optional<OsError>& first,
                                  const std::function<void(const std::string&, const DirEntry&)>& leaf,
                                  const std::function<void(const std::string&, bool listed)>& folder_done) {
    struct Frame {
        std::string folder;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        bool listed = true;
    };
    std::vector<Frame> stack;
    auto open = [&](std::string folder) {
        Frame frame{std::move(folder), {}, 0, true};
        if (auto listed = list(frame.folder, [&](const DirEntry& e) { frame.entries.push_back(e); }); !listed) {
            keep_first(first, std::move(listed).error());
            frame.listed = false;
        }
        stack.push_back(std::move(frame));
    };
    open(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.entries.size()) {
            const DirEntry& e = top.entries[top.next++];
            std::string child = winpath::join(top.folder, e.name);
            // A link is a leaf: never entered.
            if (e.info.is_directory && !e.info.is_reparse_point)
                open(std::move(child));
            else
                leaf(child, e);
            continue;
        }
        Frame done = std::move(top);
        stack.pop_back();
        folder_done(done.folder, done.listed);
    }
}

void Deleter::delete_tree(const std::string& root, std::optional<OsError>& first) {
    walk_children_first(
        root, first,
        [&](const std::string& path, const DirEntry& e) {
            Status<OsError> removed = ok_unit;
            if (!e.info.is_reparse_point)
                removed = delete_file(path);
            else if (can_remove_links())
                removed = remove_link(path, e.info);
            else
                removed = err(link_left_in_place());
            if (!removed) keep_first(first, std::move(removed).error());
        },
        [&](const std::string& folder, bool listed) {
            // A folder that could not be listed is not empty as far as anyone knows.
            if (!listed) return;
            if (auto removed = remove_empty_folder(folder); !removed) keep_first(first, std::move(removed).error());
        });
}

Status<OsError> Deleter::move_to_recycle_bin(const std::string& path) {
    auto info = entry_info(path);
    if (!info) return err(std::move(info).error());
    if (auto refused = refuse_held_links(path, *info); !refused) return refused;
    return recycle(path);
}

Status<OsError> Deleter::delete_at_restart(const std::string& path) {
    auto info = entry_info(path);
    if (!info) return err(std::move(info).error());
    if (auto refused = refuse_held_links(path, *info); !refused) return refused;
    if (!info->is_directory || info->is_reparse_point) return schedule_delete(path);
    std::optional<OsError> first;
    schedule_tree(path, first);
    return outcome(first);
}

void Deleter::schedule_tree(const std::string& root, std::optional<OsError>& first) {
    walk_children_first(
        root, first,
        [&](const std::string& path, const DirEntry& e) {
            if (e.info.is_reparse_point && !can_remove_links()) {
                keep_first(first, link_left_in_place());
                return;
            }
            if (auto scheduled = schedule_delete(path); !scheduled) keep_first(first, std::move(scheduled).error());
        },
        // Each folder after its contents, even when a part failed: the item already counts
        // as failed, and a folder the restart cannot empty simply stays.
        [&](const std::string& folder, bool) {
            if (auto scheduled = schedule_delete(folder); !scheduled) keep_first(first, std::move(scheduled).error());
        });
}

}  // namespace qy
