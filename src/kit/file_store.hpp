// The application's data folder and the two file operations every file of the program
// goes through: reading with retries and writing by atomic replacement.
#pragma once

#include <string>
#include <variant>

#include "kit/command_error.hpp"
#include "platform/ports.hpp"

namespace qy {

// The roaming application-data folder joined with the manifest's identifier; created
// with its parents when missing.
CommandResult<std::string> app_data_dir(const Ports& ports);

struct ReadText {
    std::string text;
};
struct ReadMissing {};
struct ReadFailed {
    std::string error;  // the last read error's text
};
using ReadTextOutcome = std::variant<ReadText, ReadMissing, ReadFailed>;

// Whole file as UTF-8 text. A file whose metadata cannot be read is missing; other read
// failures (locks, access, bad UTF-8) are retried: three attempts 100 ms apart.
ReadTextOutcome read_text_with_retry(const Ports& ports, const std::string& path);

// Writes `bytes` to "<name>.tmp" beside the target and renames it over the target (three
// attempts 60 ms apart). The target keeps its old content until the rename replaces it;
// when every attempt fails the temporary file is removed and the error returned.
Status<CommandError> write_file_atomic(const Ports& ports, const std::string& path, std::string_view bytes);

}  // namespace qy
