// Launcher port: starting a program without waiting for it, handing programs and folders to
// the shell (elevated starts, folder windows), and opening web addresses with the system's
// default handler.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace qy {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts `program` (a full path, never looked up) with `args`. Every element reaches
    // the program as exactly one argument, whatever blanks, quotes or backslashes it
    // holds (see `join_windows_command_line`), so that a text from the user can never add
    // arguments of its own. No window flags; nothing waits for the process.
    virtual Status<OsError> start_detached(const std::string& program, const std::vector<std::string>& args) = 0;
    // Opens `url` with the handler the system has for its scheme. The handler's command
    // line gets the address in place of "%1"; callers make sure it holds nothing that
    // could end that argument (see `url_for_shell` in kit/browser.hpp).
    virtual Status<OsError> open_url(const std::string& url) = 0;

    // The running program's full path (to start it again).
    virtual Result<std::string, OsError> own_program() { return err(not_supported()); }
    // Hands `file` (a full path: a program, or a folder to show) to the shell with `verb`:
    // "open", or "runas" to start a program elevated, which may ask the user and fails with
    // 1223 (ERROR_CANCELLED) when declined. The arguments are quoted as for
    // `start_detached`. Nothing waits for what is started.
    virtual Status<OsError> shell_start(const std::string& verb, const std::string& file,
                                        const std::vector<std::string>& args) {
        (void)verb, (void)file, (void)args;
        return err(not_supported());
    }

protected:
    static OsError not_supported() { return OsError{50, "The request is not supported."}; }
};

}  // namespace qy
