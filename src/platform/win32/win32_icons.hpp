// Icons of files through the shell (ExtractIconExW, SHGetFileInfoW) read back as pixels.
#pragma once

#include "platform/icons.hpp"

namespace qy::win32 {

class Win32Icons : public Icons {
public:
    std::optional<IconBitmaps> file_icon(const std::string& path, std::int32_t index) override;
};

}  // namespace qy::win32
