// Deleting user data: a file or a folder tree for good, to the Recycle Bin, or at the next
// restart. The walks live here, over a few raw operations that each platform supplies, so
// that what they refuse is the same everywhere and tested against fakes.
//
// A link or junction (a reparse point) is never entered. On Windows the link itself is
// removed; under Wine a delete of a link acts on its target, so there the link is left in
// place and the whole item fails before anything of it is touched.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"

namespace qy {

class Deleter {
public:
    virtual ~Deleter() = default;

    // Deletes a file, or a folder with everything below it. After a failure the rest of
    // the tree is still deleted; the first error is answered.
    Status<OsError> delete_permanently(const std::string& path);

    // Registers the item for deletion at the next restart: a folder's contents first,
    // deepest first, then the folder, so that the restart finds each folder empty when it
    // comes to it. Fails unless every part of the item was registered.
    Status<OsError> delete_at_restart(const std::string& path);

    // Moves a file or folder to the Recycle Bin, as one unit. Where links may not be
    // removed, an item holding one is refused too: the shell's fallback for an item it
    // cannot recycle is a permanent delete that follows links.
    Status<OsError> move_to_recycle_bin(const std::string& path);

    // The error of an item that holds a link which may not be removed here.
    static OsError link_left_in_place() { return OsError{1920, "The file cannot be accessed by the system."}; }

protected:
    // False where removing a link would act on its target (Wine).
    virtual bool can_remove_links() = 0;
    // The entry itself, links not followed.
    virtual Result<FileInfo, OsError> entry_info(const std::string& path) = 0;
    // The direct entries of a folder ("." and ".." left out), links not followed.
    virtual Status<OsError> list(const std::string& folder, const std::function<void(const DirEntry&)>& visit) = 0;
    virtual Status<OsError> delete_file(const std::string& path) = 0;
    virtual Status<OsError> remove_empty_folder(const std::string& path) = 0;
    // Removes a link itself; only called where can_remove_links().
    virtual Status<OsError> remove_link(const std::string& path, const FileInfo& info) = 0;
    // Moves one item to the Recycle Bin.
    virtual Status<OsError> recycle(const std::string& path) = 0;
    // Registers one entry (a file, an empty-by-then folder or a link) for deletion at restart.
    virtual Status<OsError> schedule_delete(const std::string& path) = 0;

private:
    Status<OsError> refuse_held_links(const std::string& path, const FileInfo& info);
    void walk_children_first(const std::string& root, std::optional<OsError>& first,
                             const std::function<void(const std::string&, const DirEntry&)>& leaf,
                             const std::function<void(const std::string&, bool listed)>& folder_done);
    void delete_tree(const std::string& root, std::optional<OsError>& first);
    void schedule_tree(const std::string& root, std::optional<OsError>& first);
};

}  // namespace qy
