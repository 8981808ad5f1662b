#include "features/uninstaller/uninstall_command.hpp"

#include "base/unicode.hpp"

namespace qy {

std::optional<SplitCommand> split_uninstall_command(std::string_view command) {
    const std::string_view s = text::trim(command);
    if (s.empty()) return std::nullopt;

    // An opening quote without a partner falls through, and the quote then stays part of the
    // program text.
    if (s.front() == '"') {
        if (const std::size_t close = s.find('"', 1); close != std::string_view::npos)
            return SplitCommand{std::string(s.substr(1, close - 1)), std::string(text::trim(s.substr(close + 1)))};
    }

    const std::string lower = text::ascii_lower(s);
    for (std::string_view ext : {".exe", ".msi", ".bat", ".cmd"}) {
        if (const std::size_t at = lower.find(ext); at != std::string::npos) {
            const std::size_t end = at + ext.size();
            return SplitCommand{std::string(text::trim(s.substr(0, end))), std::string(text::trim(s.substr(end)))};
        }
    }

    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto d = text::decode_utf8(s, pos);
        // Bytes that fail to decode are never taken as white space; the split happens at the first
        // valid white-space character.
        if (d.valid && text::is_whitespace(d.cp)) {
            return SplitCommand{std::string(s.substr(0, pos)), std::string(text::trim(s.substr(pos + d.len)))};
        }
        pos += d.len;
    }
    return SplitCommand{std::string(s), std::string()};
}

}  // namespace qy
