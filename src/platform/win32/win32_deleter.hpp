// The deletion port on raw Win32 calls: `\\?\` paths throughout, the Recycle Bin through the
// shell's file operation object (SHFileOperationW with undo where that object is a stub, as
// under Wine), and deletion at restart through MoveFileExW.
#pragma once

#include <string>

#include "platform/deleter.hpp"
#include "platform/win32/win32_file_system.hpp"

namespace qy::win32 {

// True when running under Wine (ntdll exports wine_get_version).
bool running_under_wine();

class Win32Deleter : public Deleter {
protected:
    Status<OsError> recycle(const std::string& path) override;
    bool can_remove_links() override;
    Result<FileInfo, OsError> entry_info(const std::string& path) override;
    Status<OsError> list(const std::string& folder, const std::function<void(const DirEntry&)>& visit) override;
    Status<OsError> delete_file(const std::string& path) override;
    Status<OsError> remove_empty_folder(const std::string& path) override;
    Status<OsError> remove_link(const std::string& path, const FileInfo& info) override;
    Status<OsError> schedule_delete(const std::string& path) override;

private:
    Win32FileSystem fs_;
};

}  // namespace qy::win32
