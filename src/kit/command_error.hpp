// The one error with which every failing command answers the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace qy {

enum class CommandErrorKind : std::uint8_t { InvalidInput, Storage, Network, Permission, Unavailable, Internal };

struct CommandError {
    CommandErrorKind kind;
    std::string message;  // a complete sentence shown to the user unchanged

    bool operator==(const CommandError&) const = default;
};

template <class T>
using CommandResult = Result<T, CommandError>;

inline Err<CommandError> command_error(CommandErrorKind kind, std::string message) {
    return {CommandError{kind, std::move(message)}};
}

// "E1001", "E2001", ... for the kind.
std::string_view command_error_code(CommandErrorKind kind);

// The wire form {"code", "message"}.
json::Value serialize_command_error(CommandError error);

// The text written to the log in place of the wire form, e.g. "本地读写失败：{message}".
std::string command_error_display(const CommandError& error);

// Fills the single "{}" of a message template.
std::string fill(std::string_view templ, std::string_view value);

}  // namespace qy
