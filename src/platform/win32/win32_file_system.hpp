// The file-system port on raw Win32 calls. Every path goes through its full `\\?\` form, so
// deep trees (past MAX_PATH) behave the same on Windows and under Wine.
#pragma once

#include <string>

#include "base/result.hpp"
#include "platform/file_system.hpp"

namespace qy::win32 {

// The form of `path` handed to the W functions: made absolute and normalised ('/' to '\',
// "." and ".." resolved) and given the `\\?\` (or `\\?\UNC\`) prefix. A path that already
// has the prefix is taken as it is.
Result<std::wstring, OsError> long_path(const std::string& path);

class Win32FileSystem : public FileSystem {
public:
    Result<FileInfo, OsError> metadata(const std::string& path) override;
    Result<FileInfo, OsError> symlink_metadata(const std::string& path) override;
    Result<std::string, OsError> read_file(const std::string& path) override;
    Status<OsError> write_file(const std::string& path, std::string_view bytes) override;
    Status<OsError> append_file(const std::string& path, std::string_view bytes) override;
    Status<OsError> rename_replace(const std::string& from, const std::string& to) override;
    Status<OsError> remove_file(const std::string& path) override;
    Status<OsError> create_directories(const std::string& path) override;
    Status<OsError> create_directory(const std::string& path) override;
    Status<OsError> remove_directory(const std::string& path) override;
    Result<std::string, OsError> final_path(const std::string& path) override;
    Status<OsError> list_directory(const std::string& path,
                                   const std::function<bool(const DirEntry&)>& visit) override;
};

}  // namespace qy::win32
