// The registry port on the Reg* functions. Views map to KEY_WOW64_64KEY / KEY_WOW64_32KEY;
// Read opens with KEY_READ, Write with KEY_READ | KEY_WRITE, All with KEY_ALL_ACCESS.
#pragma once

#include "platform/registry.hpp"

namespace qy::win32 {

class Win32Registry : public Registry {
public:
    Result<std::unique_ptr<RegistryKey>, OsError> open(RegRoot root, std::string_view path, RegView view,
                                                       RegAccess access) override;
    Result<std::unique_ptr<RegistryKey>, OsError> create(RegRoot root, std::string_view path, RegView view) override;
};

}  // namespace qy::win32
