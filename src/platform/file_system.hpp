// File-system port. Paths are Windows paths in UTF-8 ("C:\\Users\\x\\file.txt").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

struct FileInfo {
    bool is_directory = false;
    bool is_reparse_point = false;  // a link or junction (only seen without following links)
    std::uint64_t size = 0;
    std::int64_t modified_unix_ns = 0;  // last write time
    std::int64_t created_unix_ns = 0;   // creation time (under Wine: the last write time)
    std::uint32_t attributes = 0;       // FILE_ATTRIBUTE_* bits
};

struct DirEntry {
    std::string name;        // file name only
    bool name_valid = true;  // false when the name is not valid Unicode (U+FFFD stands in)
    FileInfo info;     // as the listing reports it (links not followed)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Metadata following links / of the entry itself.
    virtual Result<FileInfo, OsError> metadata(const std::string& path) = 0;
    virtual Result<FileInfo, OsError> symlink_metadata(const std::string& path) = 0;

    // The whole file as bytes; opened with read, write and delete sharing so that files
    // other writers keep open (the log) can be read.
    virtual Result<std::string, OsError> read_file(const std::string& path) = 0;
    // Creates or truncates the file and writes all bytes; a short write is an error.
    virtual Status<OsError> write_file(const std::string& path, std::string_view bytes) = 0;
    // Appends to the file, creating it when missing.
    virtual Status<OsError> append_file(const std::string& path, std::string_view bytes) = 0;
    // Renames `from` over `to`, replacing an existing `to`.
    virtual Status<OsError> rename_replace(const std::string& from, const std::string& to) = 0;
    virtual Status<OsError> remove_file(const std::string& path) = 0;
    // Creates the folder and every missing parent; an existing folder is success.
    virtual Status<OsError> create_directories(const std::string& path) = 0;
    // Creates one folder whose parent exists. Fails with 183 (ERROR_ALREADY_EXISTS) when
    // anything of that name exists, so that two creators never both take the same folder.
    virtual Status<OsError> create_directory(const std::string& path) = 0;
    // Removes an empty folder. A link is never removed (under Wine the removal would act on
    // its target): it fails with 1920 (ERROR_CANT_ACCESS_FILE).
    virtual Status<OsError> remove_directory(const std::string& path) = 0;
    // The path the entry really lives at, every link and junction along the way followed
    // ("C:\\Documents and Settings\\x" -> "C:\\Users\\x").
    virtual Result<std::string, OsError> final_path(const std::string& path) = 0;
    // Streams the direct entries of a folder ("." and ".." left out); `visit` returns false
    // to stop early.
    virtual Status<OsError> list_directory(const std::string& path,
                                           const std::function<bool(const DirEntry&)>& visit) = 0;
};

}  // namespace qy
