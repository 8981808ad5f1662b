/*
 * Finds the search address for a query in the user's default browser. The per-user https choice in
 * the registry names a class whose open command holds the program; a ProgramPathRule cuts its path
 * out, and the lower-cased file name picks a row of k_browsers. That row either starts the program
 * with "--search", fills the last-used profile's search template through build_search_url, or goes
 * straight to an engine address. resolve_default_search does this on the blocking pool;
 * run_default_browser_search then opens the returned address, escaped by url_for_shell, and
 * answers the invoke.
 */
#include "kit/browser.hpp"

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "features/uninstaller/reg_values.hpp"
#include "features/uninstaller/registry_paths.hpp"
#include "kit/async_command.hpp"

namespace qy {
namespace {

constexpr std::string_view k_search_failed = "解析默认浏览器搜索异常：{}";
constexpr std::string_view k_open_failed = "打开浏览器失败：{}";
constexpr std::string_view k_empty_query = "搜索关键词为空";

// Per-user key under HKEY_CURRENT_USER whose ProgId value names the class registered for https
// links.
constexpr std::string_view k_user_choice =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice";

// Substituted for the base-URL placeholders that templates of this family carry in place of a
// fixed host.
constexpr std::string_view k_google_base = "https://www.google.com/";

using H = BrowserHandling;
using E = SearchEngine;
using F = KnownFolder;

// File names are stored lower case because find_browser lower-cases the name it is given before
// comparing exactly. Folder and data path matter only for ProfileTemplate rows; every row's engine
// is the one used when nothing better is found.
constexpr BrowserEntry k_browsers[] = {
    {"zen.exe", H::StartWithSearch, F::LocalAppData, "", E::Bing},
    {"firefox.exe", H::StartWithSearch, F::LocalAppData, "", E::Bing},
    {"waterfox.exe", H::StartWithSearch, F::LocalAppData, "", E::Bing},
    {"librewolf.exe", H::StartWithSearch, F::LocalAppData, "", E::Bing},
    {"opera.exe", H::ProfileTemplate, F::RoamingAppData, "Opera Software\\Opera Stable", E::Bing},
    {"360chromex.exe", H::ProfileTemplate, F::LocalAppData, "360ChromeX\\Chrome\\User Data", E::So360},
    {"360chrome.exe", H::ProfileTemplate, F::LocalAppData, "360Chrome\\Chrome\\User Data", E::So360},
    {"centbrowser.exe", H::ProfileTemplate, F::LocalAppData, "CentBrowser\\User Data", E::Bing},
    {"chromium.exe", H::ProfileTemplate, F::LocalAppData, "Chromium\\User Data", E::Google},
    {"vivaldi.exe", H::ProfileTemplate, F::LocalAppData, "Vivaldi\\User Data", E::Bing},
    {"brave.exe", H::ProfileTemplate, F::LocalAppData, "BraveSoftware\\Brave-Browser\\User Data", E::BraveSearch},
    {"msedge.exe", H::ProfileTemplate, F::LocalAppData, "Microsoft\\Edge\\User Data", E::Bing},
    {"chrome.exe", H::ProfileTemplate, F::LocalAppData, "Google\\Chrome\\User Data", E::Google},
    {"360se.exe", H::EngineOnly, F::LocalAppData, "", E::So360},
};

// Builds the result in a new string, so text inserted by a replacement is never searched again; a
// single pass over "&&&" yields "&&", which is why build_search_url repeats it.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out += to;
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

// Windows paths accept both separators, so either ends a component.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// The member path of a parsed JSON file, or null when any step is missing.
const json::Value* member_path(const json::Value& v, std::initializer_list<std::string_view> keys) {
    // The pointer returned points into `v` and is valid only while `v` lives.
    const json::Value* at = &v;
    for (std::string_view k : keys) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(k);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// A browser's JSON file; none when missing, unreadable, not UTF-8 or not JSON.
std::optional<json::Value> read_json_file(FileSystem& fs, const std::string& path) {
    auto bytes = fs.read_file(path);
    // The UTF-8 check runs before parsing, so a file in another encoding counts as missing instead
    // of failing the parse.
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    auto parsed = json::parse(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// The open command of the default https handler, or none.
std::optional<std::string> default_browser_command(const Ports& ports) {
    auto choice = open_reg_key(ports, RegRoot::CurrentUser, k_user_choice, RegView::Default, RegAccess::Read);
    if (!choice) return std::nullopt;
    // Reads the class name, then releases the UserChoice key before the class's command key is
    // opened.
    auto prog_id = read_reg_string(**choice, "ProgId");
    choice->reset();
    if (!prog_id) return std::nullopt;
    auto command_key = open_reg_key(ports, RegRoot::ClassesRoot, *prog_id + "\\shell\\open\\command",
                                    RegView::Default, RegAccess::Read);
    if (!command_key) return std::nullopt;
    // The empty value name reads the key's default value, which holds the open command.
    return read_reg_string(**command_key, "");
}

// The Chromium-family profile's filled-in search template, or none.
std::optional<std::string> profile_search_url(const Ports& ports, const BrowserEntry& browser, std::string_view query) {
    auto base = ports.env->known_folder(browser.folder);
    if (!base) return std::nullopt;
    const std::string data = winpath::join(*base, browser.data_path);

    // Used when Local State is missing or has no string at profile.last_used.
    std::string profile = "Default";
    if (auto state = read_json_file(*ports.fs, winpath::join(data, "Local State"))) {
        const json::Value* last = member_path(*state, {"profile", "last_used"});
        if (last && last->is_string()) profile = last->get<std::string>();
    }
    // An empty profile name leaves the files in the data folder itself.
    const std::string profile_dir = profile.empty() ? data : winpath::join(data, profile);

    // Secure Preferences is tried first; Preferences is read only when the first file is missing
    // or has no non-blank template string.
    for (std::string_view file : {"Secure Preferences", "Preferences"}) {
        auto prefs = read_json_file(*ports.fs, winpath::join(profile_dir, file));
        if (!prefs) continue;
        const json::Value* url = member_path(*prefs, {"default_search_provider_data", "template_url_data", "url"});
        if (!url || !url->is_string()) continue;
        const std::string& templ = url->get_ref<const std::string&>();
        if (text::trim(templ).empty()) continue;
        // The trimmed template is filled here and its result returned as is, without trying the
        // next file.
        return build_search_url(text::trim(templ), query);
    }
    return std::nullopt;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three characters, so this is the largest possible output.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            // High nibble then low nibble: a blank, 0x20, becomes "%20"; each byte of a multi-byte
            // character is encoded on its own.
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

std::optional<std::string> build_search_url(std::string_view templ, std::string_view query) {
    std::string s(templ);
    const std::string base(k_google_base);
    replace_all(s, "{google:baseURL}", base);
    replace_all(s, "{google:baseSuggestURL}", base + "complete/");
    // The query is percent-encoded before insertion, so its own braces or ampersands cannot be
    // taken for placeholders or separators below.
    replace_all(s, "{searchTerms}", percent_encode(query));
    replace_all(s, "{inputEncoding}", "UTF-8");
    replace_all(s, "{outputEncoding}", "UTF-8");

    // Placeholders this program does not know are dropped with their braces; an unclosed
    // one takes the rest of the text with it.
    std::string kept;
    kept.reserve(s.size());
    bool skipping = false;
    for (char c : s) {
        if (skipping) {
            skipping = c != '}';
        } else if (c == '{') {
            skipping = true;
        } else {
            kept += c;
        }
    }

    while (kept.find("&&") != std::string::npos) replace_all(kept, "&&", "&");
    replace_all(kept, "?&", "?");

    // Trimming comes first so that surrounding blanks do not hide a trailing "&" or "?". All
    // trailing ampersands go before any question marks, so "…?&" and "…?" both lose the query
    // part.
    std::string_view t = text::trim(kept);
    while (!t.empty() && t.back() == '&') t.remove_suffix(1);
    while (!t.empty() && t.back() == '?') t.remove_suffix(1);
    // Filters out templates that are relative, use other schemes, or lost their scheme to an
    // unclosed brace.
    if (!t.starts_with("http://") && !t.starts_with("https://")) return std::nullopt;
    return std::string(t);
}

std::string url_for_shell(std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (char ch : url) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes, the blank, DEL and the double quote are escaped; bytes from 0x80 up pass
        // through, so UTF-8 text stays as it is.
        if (b <= 0x20 || b == 0x7F || b == '"') {
            out += '%';
            // Same upper-case hex as percent_encode: a double quote, 0x22, becomes "%22".
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

const BrowserEntry* find_browser(std::string_view file_name) {
    const std::string lower = text::ascii_lower(file_name);
    // Linear scan with exact comparison of the lower-cased name; a path or a different extension
    // never matches.
    for (const auto& b : k_browsers)
        if (b.file_name == lower) return &b;
    return nullptr;
}

SearchEngine fallback_engine(std::string_view file_name) {
    const BrowserEntry* b = find_browser(file_name);
    // Names not in the table, the empty name included, fall back to SearchEngine::Bing.
    return b ? b->engine : SearchEngine::Bing;
}

std::string engine_search_url(SearchEngine engine, std::string_view query) {
    // Encoded once and shared by every engine's address.
    const std::string q = percent_encode(query);
    switch (engine) {
        case SearchEngine::Google:
            return "https://www.google.com/search?q=" + q + "&ie=UTF-8";
        case SearchEngine::So360:
            return "https://www.so.com/s?q=" + q;
        case SearchEngine::BraveSearch:
            return "https://search.brave.com/search?q=" + q;
        case SearchEngine::Bing:
            break;
    }
    // Reached by the Bing case through its break, and by any value the switch does not list.
    return "https://www.bing.com/search?q=" + q;
}

std::optional<std::string> program_file_name(std::string_view path) {
    // Trailing separators and "." components name no file of their own.
    for (;;) {
        while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
        const std::string_view last = winpath::file_name(path);
        // Stops unless the last component is a lone "." below some directory. Example:
        // "C:\b\app.exe\." drops the dot, then the separator, leaving "app.exe".
        if (last != "." || last.size() == path.size()) break;
        path.remove_suffix(1);
    }
    std::string_view last = winpath::file_name(path);
    // A drive prefix ("C:" or the "C:" of "C:foo.exe") is not part of the name.
    if (last.size() == path.size() && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
    // A bare root or drive such as "C:\" or "C:" leaves nothing after the drive prefix and gives
    // none.
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

std::optional<std::string> kit_program_path(std::string_view command) {
    std::string_view s = text::trim(command);
    if (s.empty()) return std::nullopt;
    // Example: "\"C:\Apps\b.exe\" --flag \"%1\"" gives "C:\Apps\b.exe", without the quotes.
    if (s.front() == '"') {
        const std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view inner = text::trim(s.substr(1, close - 1));
        if (inner.empty()) return std::nullopt;
        return std::string(inner);
    }
    std::size_t pos = 0;
    // Walks whole UTF-8 code points so multi-byte white space also ends the path; bytes that do
    // not decode never end it. Example: "C:\b.exe %1" gives "C:\b.exe".
    while (pos < s.size()) {
        auto d = text::decode_utf8(s, pos);
        if (d.valid && text::is_whitespace(d.cp)) break;
        pos += d.len;
    }
    return std::string(s.substr(0, pos));
}

CommandResult<SearchOutcome> resolve_default_search(const Ports& ports, std::string_view query, ProgramPathRule rule) {
    const std::string_view q = text::trim(query);
    // The trimmed query must keep at least one character; this is the job's only error.
    if (q.empty()) return command_error(CommandErrorKind::InvalidInput, std::string(k_empty_query));

    std::string name;  // lower case; empty when no browser was found
    std::optional<std::string> program;
    // No registry entry, a rule that finds no path, or an empty path all leave `name` empty, which
    // leads to the Bing address below.
    if (auto command = default_browser_command(ports)) program = rule(*command);
    if (program && !program->empty()) {
        if (auto file = program_file_name(*program)) name = text::ascii_lower(*file);
    }

    if (const BrowserEntry* browser = name.empty() ? nullptr : find_browser(name)) {
        if (browser->handling == BrowserHandling::StartWithSearch) {
            // The text goes as one argument of its own (see Launcher), never through a shell.
            if (ports.launcher->start_detached(*program, {"--search", std::string(q)})) return SearchOutcome{};
        } else if (browser->handling == BrowserHandling::ProfileTemplate) {
            // A missing or unusable template also falls through; EngineOnly rows skip both
            // branches.
            if (auto url = profile_search_url(ports, *browser, q)) return SearchOutcome{std::move(url)};
        }
    }
    // The fallback engine is looked up from the same name, so a known browser whose own method
    // failed still gets its own row's engine.
    return SearchOutcome{engine_search_url(fallback_engine(name), q)};
}

void run_default_browser_search(App& app, Invoke invoke, ProgramPathRule rule) {
    spawn_command(app, std::move(invoke), k_search_failed, [rule](App& app, Invoke& inv) {
        auto query = read_arg(inv, "query", json::read_string);
        // A missing or mistyped query rejects before any OS work is scheduled.
        if (!query) return inv.responder->reject(json::Value(std::move(query).error()));
        // The ports and query are captured by value, so the job never refers to the invoke while
        // it runs on the blocking pool.
        auto outcome = await_blocking(app, k_search_failed, [ports = app.ports, q = std::move(query).value(), rule] {
            return resolve_default_search(ports, q, rule);
        });
        if (!outcome) return inv.responder->reject(serialize_command_error(std::move(outcome).error()));
        if (outcome->url) {
            // The address is escaped for the shell first, so characters taken from a profile
            // template cannot split the handler's command line.
            auto opened = app.ports.launcher->open_url(url_for_shell(*outcome->url));
            if (!opened)
                return inv.responder->reject(serialize_command_error(
                    {CommandErrorKind::Internal, fill(k_open_failed, os_error_text(opened.error()))}));
        }
        // Resolves with null both when the browser was started with the search and when an address
        // was opened.
        inv.responder->resolve(nullptr);
    });
}

namespace {

void kit_search_in_default_browser(App& app, Invoke& invoke) {
    // The kit's command uses kit_program_path to take the program out of the open command.
    run_default_browser_search(app, std::move(invoke), kit_program_path);
}

// Binds the invoke name to its body; browser_commands exposes this table.
constexpr CommandEntry k_browser_commands[] = {
    {"kit_search_in_default_browser", kit_search_in_default_browser},
};

}  // namespace

std::span<const CommandEntry> browser_commands() { return k_browser_commands; }

}  // namespace qy
