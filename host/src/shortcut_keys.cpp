/*
 * Translates the protocol's key names and modifier names into X keysyms and modifier masks.
 * Letters, digits, numpad digits and F1 to F24 are computed as an offset from a base keysym, and
 * the other keys come from a fixed table. Both functions return nullopt for anything they do not
 * recognise, so a caller can refuse a shortcut before it tries a grab.
 */
#include "shortcut_keys.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace qyhost {

std::optional<unsigned long> keysym_for_code(std::string_view code) {
    // Accepts the prefix followed by one or two decimal digits with no leading zero, within
    // [first, last]. "F12" gives 12, while "F012", "F05", "F0" and "F25" all give nullopt.
    auto numbered = [&](std::string_view prefix, int first, int last) -> std::optional<int> {
        // Using <= also refuses the bare prefix, such as "F" or "Numpad".
        if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return std::nullopt;
        auto digits = code.substr(prefix.size());
        if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n < first || n > last) return std::nullopt;
        return n;
    };
    // XK_a to XK_z are consecutive, so "KeyC" gives XK_a + 2, which is XK_c. Lowercase "Keyc" is
    // not matched.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return XK_a + (code[3] - 'A');
    if (auto n = numbered("Digit", 0, 9)) return XK_0 + *n;
    // "NumpadAdd" and the other named numpad keys fail here at their first non-digit and reach the
    // table below.
    if (auto n = numbered("Numpad", 0, 9)) return XK_KP_0 + *n;
    // The offset is n - 1 because F1 must map to XK_F1 itself; F1 to F24 are consecutive keysyms.
    if (auto n = numbered("F", 1, 24)) return XK_F1 + (*n - 1);

    struct Named {
        std::string_view code;
        unsigned long sym;
    };
    static constexpr Named k_named[] = {
        {"NumpadAdd", XK_KP_Add}, {"NumpadSubtract", XK_KP_Subtract}, {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadDivide", XK_KP_Divide}, {"NumpadDecimal", XK_KP_Decimal}, {"NumpadEnter", XK_KP_Enter},
        {"Space", XK_space}, {"Enter", XK_Return}, {"Tab", XK_Tab}, {"Escape", XK_Escape},
        {"Backspace", XK_BackSpace}, {"Delete", XK_Delete}, {"Insert", XK_Insert}, {"Home", XK_Home},
        {"End", XK_End}, {"PageUp", XK_Page_Up}, {"PageDown", XK_Page_Down}, {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down}, {"ArrowLeft", XK_Left}, {"ArrowRight", XK_Right}, {"Minus", XK_minus},
        {"Equal", XK_equal}, {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
        {"Backslash", XK_backslash}, {"Semicolon", XK_semicolon}, {"Quote", XK_apostrophe},
        {"Comma", XK_comma}, {"Period", XK_period}, {"Slash", XK_slash}, {"Backquote", XK_grave},
        {"CapsLock", XK_Caps_Lock}, {"NumLock", XK_Num_Lock}, {"ScrollLock", XK_Scroll_Lock},
        {"PrintScreen", XK_Print}, {"Pause", XK_Pause}, {"ContextMenu", XK_Menu},
        {"AudioVolumeMute", XF86XK_AudioMute}, {"AudioVolumeDown", XF86XK_AudioLowerVolume},
        {"AudioVolumeUp", XF86XK_AudioRaiseVolume}, {"MediaTrackNext", XF86XK_AudioNext},
        {"MediaTrackPrevious", XF86XK_AudioPrev}, {"MediaStop", XF86XK_AudioStop},
        {"MediaPlayPause", XF86XK_AudioPlay},
    };
    // The search is linear and case-sensitive, so only exact names match, and a name missing from
    // the table gives nullopt.
    for (const auto& n : k_named)
        if (n.code == code) return n.sym;
    return std::nullopt;
}

std::optional<unsigned> modifier_mask(std::span<const std::string> names) {
    unsigned mask = 0;
    for (const auto& name : names) {
        unsigned bit = name == "shift"     ? ShiftMask
                       : name == "control" ? ControlMask
                       : name == "alt"     ? Mod1Mask
                       : name == "super"   ? Mod4Mask
                                           : 0;
        // An unknown name, or one given twice, refuses the whole list. {"control", "shift"} gives
        // ControlMask | ShiftMask, {"shift", "shift"} gives nullopt, and an empty list gives 0,
        // meaning no modifiers.
        if (bit == 0 || (mask & bit)) return std::nullopt;
        mask |= bit;
    }
    return mask;
}

}  // namespace qyhost
