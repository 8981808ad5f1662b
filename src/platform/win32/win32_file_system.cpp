/*
 * Implements the file system port on Win32, with every public method first turning its UTF-8 path
 * into an absolute `\\?\` wide path through long_path. Metadata comes from entry_info, which
 * describes the entry itself; metadata alone follows reparse points, through an opened handle.
 * Reads, writes and appends go through handles, moving at most io_chunk bytes per call. Folder
 * creation, removal and listing use root_length and trimmed, so that trailing separators are
 * dropped while roots stay intact. Failures become OsError values, from the thread's last error or
 * from a code chosen here.
 */
#include "platform/win32/win32_file_system.hpp"

#include "platform/win32/handle.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_clock.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// Lets other handles read, write, delete or rename the file while this one is open, so these opens
// neither block nor get blocked by similarly sharing openers.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Bytes per ReadFile / WriteFile call; each call's count takes a DWORD.
constexpr std::size_t io_chunk = std::size_t{1} << 20;

// Owns a search handle from FindFirstFileExW and closes it with FindClose, which search handles
// require. Copying is deleted so that the handle is closed exactly once.
class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    ~FindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

bool starts_with(std::wstring_view s, std::wstring_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
constexpr std::wstring_view verbatim_unc_prefix = L"\\\\?\\UNC\\";

// Length of the root of a `\\?\` path, separator included: "\\?\C:\", "\\?\UNC\server\share\"
// or "\\?\Volume{...}\". Nothing at or above it can be created.
std::size_t root_length(std::wstring_view p) {
    // Index just past the next backslash at or after `from`, or the end when none follows.
    auto after_component = [&](std::size_t from) {
        const std::size_t sep = p.find(L'\\', from);
        return sep == std::wstring_view::npos ? p.size() : sep + 1;
    };
    // UNC form: skip the server, then the share. E.g. `\\?\UNC\srv\share\dir` starts at 8, ends
    // the server at 12 and the share at 18.
    if (starts_with(p, verbatim_unc_prefix)) return after_component(after_component(verbatim_unc_prefix.size()));
    if (starts_with(p, verbatim_prefix)) {
        // Drive form: `\\?\C:\` is 7 characters; a bare `\\?\C:` gives 6 through the min.
        if (p.size() >= 6 && p[5] == L':') return std::min<std::size_t>(7, p.size());
        // Any other verbatim root, such as a volume name, ends after its first component.
        return after_component(verbatim_prefix.size());
    }
    // A plain drive path keeps its three-character root. Anything else gets 0, so trimmed may
    // strip every trailing separator.
    if (p.size() >= 3 && p[1] == L':' && p[2] == L'\\') return 3;
    return 0;
}

// Without trailing separators (a root keeps its own).
std::wstring trimmed(std::wstring p) {
    // E.g. `\\?\C:\dir\\` becomes `\\?\C:\dir`, while `\\?\C:\` keeps its separator because it
    // lies inside the root.
    const std::size_t root = root_length(p);
    while (p.size() > root && p.back() == L'\\') p.pop_back();
    return p;
}

// Serves WIN32_FILE_ATTRIBUTE_DATA, WIN32_FIND_DATAW and BY_HANDLE_FILE_INFORMATION alike, since
// all three use these field names.
template <class Data>
FileInfo info_from(const Data& d) {
    FileInfo info;
    info.attributes = d.dwFileAttributes;
    info.is_directory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.is_reparse_point = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The size arrives as two 32-bit halves; e.g. high 1 and low 16 give 4294967312.
    info.size = (std::uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow;
    info.modified_unix_ns = filetime_to_unix_ns(d.ftLastWriteTime);
    info.created_unix_ns = filetime_to_unix_ns(d.ftCreationTime);
    return info;
}

// False both for files and for paths whose attributes cannot be read.
bool is_directory(const std::wstring& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The entry itself, links not followed.
Result<FileInfo, OsError> entry_info(const std::wstring& p) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return info_from(data);
    // Captured at once, before FindFirstFileExW can overwrite it, so the original error is the one
    // reported when the fallback also fails.
    const DWORD code = GetLastError();
    // Files that the system holds open without sharing (the page file) refuse even this;
    // their folder's listing still describes them.
    if (code == ERROR_SHARING_VIOLATION) {
        WIN32_FIND_DATAW found;
        FindHandle find(FindFirstFileExW(p.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
        if (find.get() != INVALID_HANDLE_VALUE) return info_from(found);
    }
    return err(os_error_from(code));
}

Status<OsError> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        // At most io_chunk bytes per call, so the DWORD count never overflows, even for inputs
        // over 4 GiB.
        const DWORD want = static_cast<DWORD>(std::min(bytes.size(), io_chunk));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), want, &written, nullptr)) return err(last_os_error());
        // A short write without an error is treated as a failure, not retried.
        if (written != want) return err(os_error_from(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return ok_unit;
}

}  // namespace

Result<std::wstring, OsError> long_path(const std::string& path) {
    // Empty paths and embedded NULs are rejected as invalid names, since the wide string would end
    // at the first NUL.
    if (path.empty() || path.find('\0') != std::string::npos) return err(os_error_from(ERROR_INVALID_NAME));
    const std::wstring wide = to_wide(path);
    // Paths already in verbatim form pass unchanged, with no normalization.
    if (starts_with(wide, verbatim_prefix)) return wide;
    // GetFullPathNameW does what the `\\?\` form skips: '/' to '\', "." and "..", relative
    // paths against the current folder.
    std::wstring full(std::max<std::size_t>(wide.size() + 16, MAX_PATH), L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return err(last_os_error());
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);  // too small: n is the size needed
    }
    // Device paths (`\\.\`) and results already in verbatim form stay as they are.
    if (starts_with(full, verbatim_prefix) || starts_with(full, L"\\\\.\\")) return full;
    // E.g. `C:\a\b` becomes `\\?\C:\a\b`.
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return std::wstring(verbatim_prefix) + full;
    // E.g. `\\srv\share\x` becomes `\\?\UNC\srv\share\x`.
    if (starts_with(full, L"\\\\")) return std::wstring(verbatim_unc_prefix) + full.substr(2);
    return full;
}

Result<FileInfo, OsError> Win32FileSystem::metadata(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    auto info = entry_info(*p);
    // Failures and entries that are not links return the entry's own data.
    if (!info || !info->is_reparse_point) return info;
    // A link: ask the target through a handle, which the open resolves.
    Handle h(CreateFileW(p->c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Backup semantics let folders open too. Without FILE_FLAG_OPEN_REPARSE_POINT the open follows
    // the link, so a link whose target is missing fails here.
    if (!h.valid()) return err(last_os_error());
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h.get(), &data)) return err(last_os_error());
    FileInfo target = info_from(data);
    // The reparse bit is cleared so that callers see the result as the target, never as a link.
    target.attributes &= ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_REPARSE_POINT);
    target.is_reparse_point = false;
    return target;
}

Result<FileInfo, OsError> Win32FileSystem::symlink_metadata(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    return entry_info(*p);
}

Result<std::string, OsError> Win32FileSystem::read_file(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    Handle h(CreateFileW(p->c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr));
    if (!h.valid()) return err(last_os_error());

    std::string bytes;
    LARGE_INTEGER size{};
    // Stays 0 when the size cannot be read, is zero, or is 2^40 bytes or more, so no huge
    // reservation is made. All reading then goes through tail.
    std::size_t expected = 0;
    if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 &&
        static_cast<std::uint64_t>(size.QuadPart) < (std::uint64_t{1} << 40))
        expected = static_cast<std::size_t>(size.QuadPart);
    bytes.reserve(expected);
    // Read straight into the string up to the size the file had; then keep reading until
    // ReadFile reports the end, since a writer may have added more meanwhile.
    char tail[4096];
    for (;;) {
        DWORD got = 0;
        // Reads into the string's own storage up to expected, at most io_chunk per call, then
        // shrinks the string to the count actually read.
        if (bytes.size() < expected) {
            const std::size_t at = bytes.size();
            const DWORD want = static_cast<DWORD>(std::min(expected - at, io_chunk));
            bytes.resize(at + want);
            if (!ReadFile(h.get(), bytes.data() + at, want, &got, nullptr)) return err(last_os_error());
            bytes.resize(at + got);
        } else {
            if (!ReadFile(h.get(), tail, sizeof tail, &got, nullptr)) return err(last_os_error());
            bytes.append(tail, got);
        }
        // ReadFile succeeding with zero bytes marks the end of the file, in either branch.
        if (got == 0) break;
    }
    return bytes;
}

Status<OsError> Win32FileSystem::write_file(const std::string& path, std::string_view bytes) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    Handle h(CreateFileW(p->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    // CREATE_ALWAYS truncates an existing file. Only reading is shared, so other writers and
    // deleters are kept out while the file is written.
    if (!h.valid()) return err(last_os_error());
    if (auto written = write_all(h.get(), bytes); !written) return written;
    // Whole-file writes are saves, usually followed by a rename over the old file: the data
    // must be on disk before the rename is, or a crash leaves an empty file in its place.
    if (!FlushFileBuffers(h.get())) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32FileSystem::append_file(const std::string& path, std::string_view bytes) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    // Append-only access: every write lands at the current end, even with other appenders.
    Handle h(CreateFileW(p->c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    // OPEN_ALWAYS creates the file when it is missing, so the first append needs no separate
    // create.
    if (!h.valid()) return err(last_os_error());
    return write_all(h.get(), bytes);
}

Status<OsError> Win32FileSystem::rename_replace(const std::string& from, const std::string& to) {
    auto source = long_path(from);
    if (!source) return err(std::move(source).error());
    auto target = long_path(to);
    if (!target) return err(std::move(target).error());
    // REPLACE_EXISTING lets the move overwrite the target; WRITE_THROUGH makes the call return
    // only once the move is on disk.
    if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32FileSystem::remove_file(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    if (!DeleteFileW(p->c_str())) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32FileSystem::create_directories(const std::string& path) {
    auto full = long_path(path);
    if (!full) return err(std::move(full).error());
    // Trimming first keeps a trailing separator from adding an empty step to the walk or hiding
    // the root from the size check.
    const std::wstring target = trimmed(std::move(*full));
    const std::size_t root = root_length(target);
    // The path is only a root, which cannot be created: it succeeds if the root exists as a
    // folder, else reports ERROR_PATH_NOT_FOUND.
    if (target.size() <= root) {
        if (is_directory(target)) return ok_unit;
        return err(os_error_from(ERROR_PATH_NOT_FOUND));
    }

    // Walk up until a folder can be made or already exists, then make the missing ones
    // below it on the way back down.
    std::vector<std::size_t> missing;  // lengths of the prefixes still to create, deepest first
    std::size_t length = target.size();
    for (;;) {
        // E.g. for `\\?\C:\a\b\c` with only `C:\` present: c and b fail as not found, and their
        // lengths are recorded; a is created, which breaks the loop. The second loop then makes b,
        // then c.
        const std::wstring current = target.substr(0, length);
        if (CreateDirectoryW(current.c_str(), nullptr)) break;
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS) {
            if (is_directory(current)) break;
            return err(os_error_from(ERROR_ALREADY_EXISTS));  // a file is in the way
        }
        if (code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND) return err(os_error_from(code));
        const std::size_t cut = current.find_last_of(L'\\');
        // cut < root means the failing folder sits directly below the root, e.g. `\\?\C:\a` has
        // cut 6 against root 7, so there is no parent left to create.
        if (cut == std::wstring::npos || cut < root) return err(os_error_from(code));  // parent is the root
        missing.push_back(length);
        length = cut;
    }
    // Reverse order creates the shallowest missing folder first, so each parent exists before its
    // child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::wstring current = target.substr(0, *it);
        if (CreateDirectoryW(current.c_str(), nullptr)) continue;
        const DWORD code = GetLastError();
        // Another creator got there first.
        if (code == ERROR_ALREADY_EXISTS && is_directory(current)) continue;
        return err(os_error_from(code));
    }
    return ok_unit;
}

Status<OsError> Win32FileSystem::create_directory(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    // Only the last component is created; a missing parent fails with the system's error.
    if (!CreateDirectoryW(trimmed(std::move(*p)).c_str(), nullptr)) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32FileSystem::remove_directory(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    const std::wstring folder = trimmed(std::move(*p));
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return err(last_os_error());
    // A folder that is a reparse point is refused with ERROR_CANT_ACCESS_FILE rather than removed.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(os_error_from(ERROR_CANT_ACCESS_FILE));
    if (!RemoveDirectoryW(folder.c_str())) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32FileSystem::list_directory(const std::string& path,
                                                const std::function<bool(const DirEntry&)>& visit) {
    auto full = long_path(path);
    if (!full) return err(std::move(full).error());
    const std::wstring folder = trimmed(std::move(*full));
    // A root keeps its separator after trimming, so only `*` is added there: `\\?\C:\` gives
    // `\\?\C:\*`, while `\\?\C:\dir` gives `\\?\C:\dir\*`.
    const std::wstring pattern = folder + (folder.back() == L'\\' ? L"*" : L"\\*");

    WIN32_FIND_DATAW found;
    FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A drive root has no "." entry, so an empty one matches nothing.
        if (code == ERROR_FILE_NOT_FOUND && is_directory(folder)) return ok_unit;
        return err(os_error_from(code));
    }
    do {
        const std::wstring_view name = found.cFileName;
        // The self and parent entries are skipped, so visit sees only real children.
        if (name == L"." || name == L"..") continue;
        // A false from visit stops the listing early, and that still counts as success.
        // wide_is_valid flags names that cannot convert losslessly.
        if (!visit(DirEntry{from_wide(name), wide_is_valid(name), info_from(found)})) return ok_unit;
    } while (FindNextFileW(find.get(), &found));
    // A failing FindNextFileW is normal only when it has run out of entries.
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) return err(os_error_from(code));
    return ok_unit;
}

Result<std::string, OsError> Win32FileSystem::final_path(const std::string& path) {
    auto wide = long_path(path);
    if (!wide) return err(std::move(wide).error());
    // No access asked for: only the name is wanted. Backup semantics open folders too.
    HANDLE h = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_os_error());
    // Starts at 512 characters. When that is too small, the call returns the size it needs, and
    // one retry is made with a larger buffer.
    std::wstring buffer(512, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    // Read before CloseHandle, which could change the thread's last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    // A second too-small result, e.g. when the name grew between the calls, is reported as
    // ERROR_INSUFFICIENT_BUFFER.
    if (n == 0 || n >= buffer.size()) return err(os_error_from(n == 0 ? code : ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(n);
    return from_wide(buffer);
}

}  // namespace qy::win32
