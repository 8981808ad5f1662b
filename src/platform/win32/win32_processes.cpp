#include "platform/win32/win32_processes.hpp"

#include "platform/win32/handle.hpp"

#include "base/win_path.hpp"

#include "platform/win32/inherit_list.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_error.hpp"

namespace qy::win32 {
namespace {

// After the process has exited, how long the readers may take to drain what it wrote before
// a reader still blocked (a child of the process holds the pipe open) is cut short.
constexpr DWORD k_drain_grace_ms = 250;
// How long to keep cutting short a reader that will not stop. Past that it is left running
// on its own; it owns everything it touches.
constexpr int k_cancel_attempts = 250;
constexpr DWORD k_cancel_interval_ms = 20;
constexpr DWORD k_read_chunk = 64 * 1024;
constexpr DWORD k_terminate_wait_ms = 10'000;

// One output pipe and the thread that drains it. Shared with that thread, so that a thread
// that cannot be stopped never outlives what it writes to.
struct PipeReader {
    Handle pipe;  // the read end
    Handle thread;
    std::atomic<bool> process_exited{false};
    std::mutex mu;
    std::string data;

    void append(const char* bytes, DWORD count) {
        std::lock_guard lock(mu);
        data.append(bytes, count);
    }
    std::string take() {
        std::lock_guard lock(mu);
        return std::move(data);
    }

    // Reads what the pipe holds right now, without waiting for more.
    void drain_available(std::vector<char>& buffer) {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
            DWORD got = 0;
            const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
            if (!ReadFile(pipe.get(), buffer.data(), want, &got, nullptr) || got == 0) return;
            append(buffer.data(), got);
        }
    }

    void read_all() {
        std::vector<char> buffer(k_read_chunk);
        for (;;) {
            if (process_exited.load()) {
                drain_available(buffer);
                return;
            }
            DWORD got = 0;
            if (!ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                // A broken pipe means every writer is gone. An aborted read means the process
                // has exited and a child of it still holds the pipe: take what is there.
                if (GetLastError() == ERROR_OPERATION_ABORTED) drain_available(buffer);
                return;
            }
            append(buffer.data(), got);
        }
    }
};

DWORD WINAPI reader_main(void* arg) {
    std::unique_ptr<std::shared_ptr<PipeReader>> reader(static_cast<std::shared_ptr<PipeReader>*>(arg));
    (*reader)->read_all();
    return 0;
}

Status<OsError> start_reader(const std::shared_ptr<PipeReader>& reader) {
    auto* arg = new std::shared_ptr<PipeReader>(reader);
    HANDLE thread = CreateThread(nullptr, 0, reader_main, arg, 0, nullptr);
    if (thread == nullptr) {
        const OsError e = last_os_error();
        delete arg;
        return err(e);
    }
    reader->thread.reset(thread);
    return ok_unit;
}

// Lets the readers finish what the exited process left in the pipes, then cuts short those
// still waiting on a pipe that someone else holds open.
void finish_readers(const std::vector<std::shared_ptr<PipeReader>>& readers) {
    std::vector<HANDLE> threads;
    for (const auto& r : readers) {
        r->process_exited.store(true);
        if (r->thread.valid()) threads.push_back(r->thread.get());
    }
    if (threads.empty()) return;
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, k_drain_grace_ms);
    for (HANDLE thread : threads) {
        // Repeated, since a cancel that comes between two reads finds nothing to cancel.
        for (int attempt = 0; attempt < k_cancel_attempts; ++attempt) {
            if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) break;
            CancelSynchronousIo(thread);
            if (WaitForSingleObject(thread, k_cancel_interval_ms) == WAIT_OBJECT_0) break;
        }
    }
}

Result<std::shared_ptr<PipeReader>, OsError> make_pipe(SECURITY_ATTRIBUTES& inheritable, Handle& write_end) {
    auto reader = std::make_shared<PipeReader>();
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return err(last_os_error());
    reader->pipe.reset(read);
    write_end.reset(write);
    // Only the child's end is inherited.
    if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return err(last_os_error());
    return reader;
}


// Where the attribute list is ignored (Wine), runs started one at a time at least do not
// hand each other pipe ends that are inheritable only during the start.
std::mutex g_start_mutex;

}  // namespace

Result<ProcessOutput, OsError> Win32Processes::run(const std::string& program, const std::string& command_line,
                                                   const RunOptions& options) {
    if (!winpath::is_full_path(program)) return err(os_error_from(ERROR_BAD_PATHNAME));
    for (std::string_view text : {std::string_view(program), std::string_view(command_line),
                                  std::string_view(options.working_dir ? *options.working_dir : std::string())})
        if (text.find('\0') != std::string_view::npos) return err(os_error_from(ERROR_INVALID_PARAMETER));

    const std::wstring application = to_wide(program);
    std::wstring line = to_wide(command_line);  // CreateProcessW may write into it
    const std::wstring folder = options.working_dir ? to_wide(*options.working_dir) : std::wstring();

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_write, err_write, null_in;
    std::vector<std::shared_ptr<PipeReader>> readers;
    PROCESS_INFORMATION pi{};
    {
        std::lock_guard lock(g_start_mutex);
        auto out = make_pipe(inheritable, out_write);
        if (!out) return err(std::move(out).error());
        auto error = make_pipe(inheritable, err_write);
        if (!error) return err(std::move(error).error());
        readers = {*out, *error};
        null_in.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
        if (!null_in.valid()) return err(last_os_error());

        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = null_in.get();
        si.StartupInfo.hStdOutput = out_write.get();
        si.StartupInfo.hStdError = err_write.get();
        InheritList inherit({null_in.get(), out_write.get(), err_write.get()});
        DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
        if (inherit.get() != nullptr) {
            si.lpAttributeList = inherit.get();
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        } else {
            si.StartupInfo.cb = sizeof(STARTUPINFOW);
        }
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi))
            return err(last_os_error());
        // The child has its copies; ours would keep the pipes from ever reporting their end.
        out_write.reset();
        err_write.reset();
        null_in.reset();
    }
    Handle process(pi.hProcess);
    Handle main_thread(pi.hThread);

    std::optional<OsError> failure;
    for (const auto& reader : readers) {
        if (auto started = start_reader(reader); !started) {
            failure = started.error();
            break;
        }
    }

    DWORD wait_ms = INFINITE;
    if (options.timeout)
        wait_ms = static_cast<DWORD>(std::clamp<long long>(options.timeout->count(), 0, INFINITE - 1));
    if (failure) wait_ms = 0;
    const DWORD waited = WaitForSingleObject(process.get(), wait_ms);
    if (waited != WAIT_OBJECT_0) {
        if (!failure) failure = waited == WAIT_TIMEOUT ? os_error_from(ERROR_TIMEOUT) : last_os_error();
        TerminateProcess(process.get(), ERROR_TIMEOUT);
        WaitForSingleObject(process.get(), k_terminate_wait_ms);
    }
    finish_readers(readers);
    if (failure) return err(*failure);

    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return err(last_os_error());
    return ProcessOutput{code, readers[0]->take(), readers[1]->take()};
}

Result<bool, OsError> Win32Processes::is_elevated() {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return err(last_os_error());
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
        return err(last_os_error());
    return elevation.TokenIsElevated != 0;
}

}  // namespace qy::win32
