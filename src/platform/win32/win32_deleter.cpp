#include "platform/win32/win32_deleter.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <thread>
#include <vector>

#include "base/win_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_ALLOWUNDO |
// FOF_WANTNUKEWARNING. Undo is what makes it the Recycle Bin; the nuke warning asks before
// an item that cannot be recycled would be deleted for good instead of doing so silently.
constexpr DWORD k_recycle_flags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI |
                                  FOF_ALLOWUNDO | FOF_WANTNUKEWARNING;
static_assert(k_recycle_flags == 0x4654);

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The path as the shell takes it: absolute, without the `\\?\` prefix.
Result<std::wstring, OsError> shell_path(const std::string& path) {
    auto full = long_path(path);
    if (!full) return err(std::move(full).error());
    std::wstring p = std::move(full).value();
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + p.substr(8);
    if (p.rfind(L"\\\\?\\", 0) == 0) return p.substr(4);
    return p;
}

enum class ShellOutcome { done, not_implemented };

// IFileOperation, on the calling thread (an STA). E_NOTIMPL from any step means the object is
// a stub (Wine) and nothing was done.
Result<ShellOutcome, OsError> recycle_with_file_operation(const std::wstring& path) {
    auto check = [](HRESULT hr) -> Result<bool, OsError> {
        if (hr == E_NOTIMPL) return false;
        if (FAILED(hr)) return err(os_error_from_hresult(hr));
        return true;
    };
    ComPtr<IFileOperation> op;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  reinterpret_cast<void**>(op.out()));
    if (hr == E_NOTIMPL || hr == REGDB_E_CLASSNOTREG) return ShellOutcome::not_implemented;
    auto step = check(hr);
    if (step && *step) step = check(op->SetOperationFlags(k_recycle_flags));
    ComPtr<IShellItem> item;
    if (step && *step)
        step = check(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                                 reinterpret_cast<void**>(item.out())));
    if (step && *step) step = check(op->DeleteItem(item.p, nullptr));
    if (step && *step) step = check(op->PerformOperations());
    BOOL aborted = FALSE;
    if (step && *step) step = check(op->GetAnyOperationsAborted(&aborted));
    if (!step) return err(std::move(step).error());
    if (!*step) return ShellOutcome::not_implemented;
    if (aborted) return err(os_error_from(ERROR_CANCELLED));
    return ShellOutcome::done;
}

// What SHFileOperationW would do with an item it cannot recycle is a permanent delete that
// follows links and, past MAX_PATH, wipes the current folder (measured under Wine). So it is
// only handed items in which neither can happen.
Status<OsError> check_fit_for_shell(Win32FileSystem& fs, const std::string& path, const std::wstring& shell) {
    auto info = fs.symlink_metadata(path);
    if (!info) return err(std::move(info).error());
    if (info->is_reparse_point) return err(Deleter::link_left_in_place());
    std::vector<std::pair<std::string, std::size_t>> folders;
    if (info->is_directory) folders.emplace_back(path, shell.size());
    if (shell.size() >= MAX_PATH) return err(os_error_from(ERROR_FILENAME_EXCED_RANGE));
    while (!folders.empty()) {
        auto [folder, length] = std::move(folders.back());
        folders.pop_back();
        std::optional<OsError> refused;
        auto listed = fs.list_directory(folder, [&](const DirEntry& e) {
            const std::size_t child_length = length + 1 + to_wide(e.name).size();
            if (e.info.is_reparse_point)
                refused = Deleter::link_left_in_place();
            else if (child_length >= MAX_PATH)
                refused = os_error_from(ERROR_FILENAME_EXCED_RANGE);
            else if (e.info.is_directory)
                folders.emplace_back(winpath::join(folder, e.name), child_length);
            return !refused;
        });
        if (!listed) return err(std::move(listed).error());
        if (refused) return err(std::move(*refused));
    }
    return ok_unit;
}

Status<OsError> recycle_with_shell_operation(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // the list ends with an empty name
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = static_cast<FILEOP_FLAGS>(k_recycle_flags);
    static_assert((k_recycle_flags & FOF_ALLOWUNDO) != 0, "never a permanent shell delete");
    const int rc = SHFileOperationW(&op);
    if (rc != 0) return err(os_error_from(static_cast<DWORD>(rc)));
    if (op.fAnyOperationsAborted) return err(os_error_from(ERROR_CANCELLED));
    return ok_unit;
}

}  // namespace

bool running_under_wine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

bool Win32Deleter::can_remove_links() { return !running_under_wine(); }

Result<FileInfo, OsError> Win32Deleter::entry_info(const std::string& path) { return fs_.symlink_metadata(path); }

Status<OsError> Win32Deleter::list(const std::string& folder, const std::function<void(const DirEntry&)>& visit) {
    return fs_.list_directory(folder, [&](const DirEntry& e) {
        visit(e);
        return true;
    });
}

Status<OsError> Win32Deleter::delete_file(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    if (DeleteFileW(p->c_str())) return ok_unit;
    const DWORD code = GetLastError();
    // A read-only file refuses deletion until the flag is cleared.
    const DWORD attributes = GetFileAttributesW(p->c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        SetFileAttributesW(p->c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (DeleteFileW(p->c_str())) return ok_unit;
        const DWORD again = GetLastError();
        SetFileAttributesW(p->c_str(), attributes);
        return err(os_error_from(again));
    }
    return err(os_error_from(code));
}

Status<OsError> Win32Deleter::remove_empty_folder(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    // Looked at again right before: a folder replaced by a link since the listing must not
    // be removed where that acts on the link's target.
    const DWORD attributes = GetFileAttributesW(p->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !can_remove_links())
        return err(link_left_in_place());
    if (!RemoveDirectoryW(p->c_str())) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32Deleter::remove_link(const std::string& path, const FileInfo& info) {
    if (!can_remove_links()) return err(link_left_in_place());
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    // On Windows both remove the link and leave its target alone.
    const BOOL removed = info.is_directory ? RemoveDirectoryW(p->c_str()) : DeleteFileW(p->c_str());
    if (!removed) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32Deleter::schedule_delete(const std::string& path) {
    auto p = long_path(path);
    if (!p) return err(std::move(p).error());
    if (!MoveFileExW(p->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return err(last_os_error());
    return ok_unit;
}

Status<OsError> Win32Deleter::recycle(const std::string& path) {
    auto shell = shell_path(path);
    if (!shell) return err(std::move(shell).error());
    // A thread of its own, so that COM is a single-threaded apartment whatever the caller's
    // thread already is.
    Status<OsError> outcome = ok_unit;
    std::thread sta([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(init)) {
            outcome = err(os_error_from_hresult(init));
            return;
        }
        auto done = recycle_with_file_operation(*shell);
        if (!done) {
            outcome = err(std::move(done).error());
        } else if (*done == ShellOutcome::not_implemented) {
            outcome = check_fit_for_shell(fs_, path, *shell);
            if (outcome) outcome = recycle_with_shell_operation(*shell);
        }
        CoUninitialize();
    });
    sta.join();
    return outcome;
}

}  // namespace qy::win32
