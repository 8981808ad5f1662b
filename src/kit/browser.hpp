// Web search in the user's default browser, with the search engine that browser is set
// to. One implementation serves `kit_search_in_default_browser` and the uninstaller's
// `qy_search_in_default_browser`; they differ only in how the browser's program path is
// taken out of its open command.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/command_error.hpp"
#include "kit/command_table.hpp"
#include "platform/ports.hpp"

namespace qy {

// Every byte of the UTF-8 text except ASCII letters, digits and "-._~" as "%XX" (upper
// case); a blank is "%20".
std::string percent_encode(std::string_view text);

// A Chromium-family search template filled with `query`: the Google placeholders, the
// search terms and encodings replaced, other "{...}" placeholders dropped, doubled "&"
// and "?&" collapsed, trailing "&" and "?" removed. None unless the result starts with
// "http://" or "https://".
std::optional<std::string> build_search_url(std::string_view templ, std::string_view query);

enum class BrowserHandling : std::uint8_t {
    StartWithSearch,  // Firefox family: started with "--search" and the text
    ProfileTemplate,  // Chromium family: the profile's default engine template
    EngineOnly,
};

enum class SearchEngine : std::uint8_t { Bing, Google, So360, BraveSearch };

struct BrowserEntry {
    std::string_view file_name;  // lower case
    BrowserHandling handling;
    KnownFolder folder;          // ProfileTemplate only
    std::string_view data_path;  // below `folder`; ProfileTemplate only
    SearchEngine engine;         // the fallback
};

// The row of a program file name (compared after ASCII lower-casing); none for names
// the table does not hold, whose engine is Bing.
const BrowserEntry* find_browser(std::string_view file_name);
SearchEngine fallback_engine(std::string_view file_name);

// The engine's https search address for `query` (percent-encoded here).
std::string engine_search_url(SearchEngine engine, std::string_view query);

// The last component of a program path; none for a root, a path ending in "..", or an
// empty path.
std::optional<std::string> program_file_name(std::string_view path);

// Takes the program path out of a browser's open command; none when there is none.
using ProgramPathRule = std::optional<std::string> (*)(std::string_view command);

// The kit's rule: trimmed; a leading double quote runs to the next one (trimmed inside,
// none when unclosed or empty); otherwise the first run of non-white-space characters.
std::optional<std::string> kit_program_path(std::string_view command);

// A web address as one shell argument: every byte that could end or split an argument in
// the handler's command line (control characters, blanks, double quotes) percent-encoded.
// Handlers are registered as `"browser.exe" "%1"` or `... %1`; either way a quote or blank
// in a browser's search template can then never add arguments to the browser's command.
std::string url_for_shell(std::string_view url);

// What the search job leaves to do: open `url`, or nothing when the browser was started
// with the search itself.
struct SearchOutcome {
    std::optional<std::string> url;
    bool operator==(const SearchOutcome&) const = default;
};

// The blocking job: fails only for a query that is blank ("搜索关键词为空"); every other
// problem falls back to an engine chosen by the browser's name.
CommandResult<SearchOutcome> resolve_default_search(const Ports& ports, std::string_view query, ProgramPathRule rule);

// The command body both search commands share: reads `query`, runs the job, opens the
// address it gives (made safe as one shell argument) and answers null.
void run_default_browser_search(App& app, Invoke invoke, ProgramPathRule rule);

// kit_search_in_default_browser.
std::span<const CommandEntry> browser_commands();

}  // namespace qy
