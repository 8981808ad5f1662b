#include "platform/win32/win32_jobs.hpp"

#include "platform/win32/handle.hpp"

#include "base/win_path.hpp"

#include "platform/win32/inherit_list.hpp"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

std::wstring system_path(UINT (*folder)(LPWSTR, UINT), const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    const UINT n = folder(buffer, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return {};
    return std::wstring(buffer, n) + L"\\" + name;
}

UINT windows_folder(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }
UINT system_folder(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

// Processes in the job that host others rather than do the uninstall: the console host that
// a console program gets, and (under Wine) the desktop process that the first window of the
// session starts. Both are counted in the job, yet the desktop one never ends, so they are
// not waited for.
std::uint32_t hosts_in(HANDLE job) {
    // Wine keeps its explorer.exe in the system folder.
    static const std::string k_host_images[] = {from_wide(system_path(system_folder, L"conhost.exe")),
                                              from_wide(system_path(windows_folder, L"explorer.exe")),
                                              from_wide(system_path(system_folder, L"explorer.exe"))};
    constexpr DWORD k_slots = 256;
    std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + k_slots * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()), nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return 0;
    std::uint32_t hosts = 0;
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(list->ProcessIdList[i])));
        if (!process.valid()) continue;
        std::wstring image(MAX_PATH * 4, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
        image.resize(size);
        const std::string path = from_wide(image);
        for (const auto& host : k_host_images) {
            if (!host.empty() && text::iequals_ascii(path, host)) {
                ++hosts;
                break;
            }
        }
    }
    return hosts;
}

class Win32JobProcess : public JobProcess {
public:
    Win32JobProcess(HANDLE process, HANDLE job) : process_(process), job_(job) {}

    bool in_job() const override { return job_.valid(); }

    Result<std::uint32_t, OsError> wait_exit() override {
        if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return err(last_os_error());
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) return err(last_os_error());
        return static_cast<std::uint32_t>(code);
    }

    std::optional<std::uint32_t> active_processes() override {
        if (!job_.valid()) return std::nullopt;
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
            return std::nullopt;
        if (info.ActiveProcesses == 0) return 0u;
        const std::uint32_t hosts = hosts_in(job_.get());
        return hosts >= info.ActiveProcesses ? 0u : static_cast<std::uint32_t>(info.ActiveProcesses - hosts);
    }

private:
    Handle process_;
    Handle job_;
};

// Standard handles for the started program: the null device. This process's own standard
// output is the host's pipe, which an uninstaller must neither write into nor keep open.
class NullHandles {
public:
    NullHandles() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        in_.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                              nullptr));
        out_.reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                               nullptr));
    }
    bool valid() const { return in_.valid() && out_.valid(); }
    HANDLE in() const { return in_.get(); }
    HANDLE out() const { return out_.get(); }

private:
    Handle in_, out_;
};


}  // namespace

Result<std::unique_ptr<JobProcess>, OsError> Win32ProcessJobs::start(const JobStart& spec) {
    if (!winpath::is_full_path(spec.program)) return err(os_error_from(ERROR_BAD_PATHNAME));
    if (spec.program.find('\0') != std::string::npos || spec.command_line.find('\0') != std::string::npos)
        return err(os_error_from(ERROR_INVALID_PARAMETER));
    const std::wstring application = to_wide(spec.program);
    std::wstring line = to_wide(spec.command_line);  // CreateProcessW may write into it

    NullHandles null;
    if (!null.valid()) return err(last_os_error());
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null.in();
    si.StartupInfo.hStdOutput = null.out();
    si.StartupInfo.hStdError = null.out();
    InheritList inherit({null.in(), null.out()});
    DWORD flags = CREATE_SUSPENDED | (spec.hidden ? CREATE_NO_WINDOW : 0);
    if (inherit.get() != nullptr) {
        si.lpAttributeList = inherit.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        si.StartupInfo.cb = sizeof(STARTUPINFOW);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi))
        return err(last_os_error());
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);

    // In the job before its first instruction, so that nothing it starts can escape the
    // wait. Without a job the process still runs; only the wait for its children is lost.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.valid() && !AssignProcessToJobObject(job.get(), process.get())) job.reset();

    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const OsError e = last_os_error();
        TerminateProcess(process.get(), 1);
        return err(e);
    }
    return std::unique_ptr<JobProcess>(std::make_unique<Win32JobProcess>(process.release(), job.release()));
}

}  // namespace qy::win32
