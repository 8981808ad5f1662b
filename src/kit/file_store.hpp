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

// A JSON file of the program read as one record: nullopt when the file is missing,
// `Storage` "{read_failed}" when it cannot be read, `Storage` "{corrupt}" when it is not a
// valid record (each text's "{}" takes the underlying error).
template <class Reader>
auto read_json_file(const Ports& ports, const std::string& path, Reader reader, std::string_view read_failed,
                    std::string_view corrupt)
    -> CommandResult<std::optional<std::remove_cvref_t<decltype(reader(std::declval<const json::Value&>()).value())>>> {
    using T = std::remove_cvref_t<decltype(reader(std::declval<const json::Value&>()).value())>;
    auto outcome = read_text_with_retry(ports, path);
    if (std::holds_alternative<ReadMissing>(outcome)) return std::optional<T>();
    if (auto* failed = std::get_if<ReadFailed>(&outcome))
        return command_error(CommandErrorKind::Storage, fill(read_failed, failed->error));
    auto parsed = json::parse_record(std::get<ReadText>(outcome).text, reader);
    if (!parsed) return command_error(CommandErrorKind::Storage, fill(corrupt, parsed.error().message));
    return std::optional<T>(std::move(parsed).value());
}

// Writes `value` as pretty JSON (two-space indent) with write_file_atomic; a value that
// cannot be written as JSON is `Internal` "{serialize_failed}".
Status<CommandError> write_json_file(const Ports& ports, const std::string& path, const json::Value& value,
                                     std::string_view serialize_failed);

}  // namespace qy
