// The page's access to the host's plug-ins: the granted command keys and the opener's scope.
#pragma once

#include <span>
#include <string_view>

namespace qyhost {

// "plugin:<plug-in>|<command>" keys the page may call, in byte order.
std::span<const std::string_view> granted_keys();

// True for a key in the table. Everything else (an unknown plug-in, a global-shortcut
// command) is refused; the core's own kit_/qy_ commands never come here.
bool is_granted(std::string_view key);

// The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*". The scheme is
// compared without regard to case, as URL schemes are.
bool opener_allows(std::string_view url);

}  // namespace qyhost
