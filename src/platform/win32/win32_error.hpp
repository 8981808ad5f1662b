// The one source of OS error texts: every Win32 adapter turns a failing call into an
// OsError here, so that users always see "{system message} (os error N)".
#pragma once

#include <windows.h>

#include "platform/os_error.hpp"

namespace qy::win32 {

// The calling thread's GetLastError() with its system message. Call it right after the
// failing function, before anything else can overwrite the thread's last error.
OsError last_os_error();

// `code` with the system's message for it (trailing white space and line ends removed).
OsError os_error_from(DWORD code);

// A failing HRESULT: the code is the HRESULT's bit pattern, the message the system's text
// for it (or for its Win32 code, when it wraps one).
OsError os_error_from_hresult(HRESULT hr);

}  // namespace qy::win32
