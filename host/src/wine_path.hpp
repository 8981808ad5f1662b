// Linux paths as the core (a Windows program under Wine) must see them.
#pragma once

#include <optional>
#include <string>

namespace qyhost {

// The Windows form of `unix_path` through the drive links of the prefix
// (<prefix>/dosdevices/<letter>:), the drive with the deepest matching root winning; the
// file itself need not exist yet, its folder must. nullopt when no drive reaches it (a
// hardened prefix has no z: drive for the whole file system).
std::optional<std::string> windows_path_for(const std::string& prefix, const std::string& unix_path);

// The prefix the core runs in: $WINEPREFIX, else Wine's default ~/.wine.
std::string wine_prefix();

}  // namespace qyhost
