// The protocol's key names and modifiers in X11 terms.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qyhost {

// The X keysym of a key name (the W3C KeyboardEvent.code names of the protocol).
std::optional<unsigned long> keysym_for_code(std::string_view code);

// The X modifier mask of "shift", "control", "alt", "super"; nullopt for any other name
// or a repeat.
std::optional<unsigned> modifier_mask(std::span<const std::string> names);

}  // namespace qyhost
