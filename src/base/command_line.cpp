#include "base/command_line.hpp"

namespace qy {

std::string quote_windows_arg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n backslashes read back as n; the odd one makes the quote literal.
            out.append(2 * backslashes + 1, '\\');
        } else {
            // Backslashes not before a quote are taken literally.
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Before the closing quote they must be doubled, or the quote would be escaped.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::string join_windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line;
    if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
        line += '"';
        line += program;
        line += '"';
    } else {
        line += program;
    }
    for (const auto& arg : args) {
        line += ' ';
        line += quote_windows_arg(arg);
    }
    return line;
}

}  // namespace qy
