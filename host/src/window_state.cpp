/*
 * Writes window states as a JSON object keyed by window label, and reads such text back. Each
 * record holds a position, a size and four flags. Reading keeps a record only when all eight
 * members are present with the right JSON type and each integer fits its field. Any other record
 * is skipped, and text that does not parse as an object gives an empty map.
 */
#include "window_state.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace qyhost {

std::string window_states_to_text(const WindowStates& states) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [label, s] : states) {
        root[label] = {{"x", s.x},
                       {"y", s.y},
                       {"width", s.width},
                       {"height", s.height},
                       {"maximized", s.maximized},
                       {"visible", s.visible},
                       {"decorated", s.decorated},
                       {"fullscreen", s.fullscreen}};
    }
    // ordered_json keeps the members in the order written; a label that is not valid UTF-8 has its
    // bad bytes replaced instead of throwing.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// For a signed T, a large unsigned value fails before any conversion. For example x 3000000000
// exceeds int's 2147483647, so the record is dropped. For an unsigned T, any negative value fails,
// such as a width of -3.
template <class T>
bool read_int(const nlohmann::json& o, const char* key, T& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return false;
    if constexpr (std::is_signed_v<T>) {
        auto v = it->get<std::int64_t>();
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(v);
    } else {
        if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return false;
        auto v = it->get<std::uint64_t>();
        if (v > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(v);
    }
    return true;
}

bool read_flag(const nlohmann::json& o, const char* key, bool& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

WindowStates window_states_from_text(std::string_view text) {
    WindowStates states;
    // Parsing with exceptions off turns broken text, such as an empty string or a truncated
    // object, into a discarded value instead of throwing.
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return states;
    for (const auto& [label, o] : root.items()) {
        if (!o.is_object()) continue;
        WindowState s;
        bool ok = read_int(o, "x", s.x) && read_int(o, "y", s.y) && read_int(o, "width", s.width) &&
                  read_int(o, "height", s.height) && read_flag(o, "maximized", s.maximized) &&
                  read_flag(o, "visible", s.visible) && read_flag(o, "decorated", s.decorated) &&
                  read_flag(o, "fullscreen", s.fullscreen);
        // The && chain stops at the first failed read, and a failed record never reaches the map.
        if (ok) states[label] = s;
    }
    return states;
}

}  // namespace qyhost
