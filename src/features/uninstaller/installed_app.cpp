/*
 * Converts installed-program records to and from JSON, builds program ids, and pulls a non-system
 * program path out of a DisplayIcon or uninstall command. The root and kind enums map to their
 * JSON texts by index into fixed tables, and the readers cast the matched index back, so each
 * table's order must follow its enum's order. A record is read either by key or as an array of all
 * fields in order. Optional texts are written as null when absent and read back as absent from
 * null or a missing key.
 */
#include "features/uninstaller/installed_app.hpp"

#include <array>

#include "base/unicode.hpp"

namespace qy {
namespace {

// Must equal the number of fields read in deserialize_installed_app, since it fixes the length
// accepted in array form.
constexpr std::size_t installed_app_fields = 22;

// Position is the RegistryRoot value: registry_root_text indexes this table and read_registry_root
// casts a matched index back to the enum.
const std::vector<std::string_view>& root_texts() {
    static const std::vector<std::string_view> texts{"hklm64", "hklm32", "hkcu", "appx"};
    return texts;
}

const std::vector<std::string_view>& kind_texts() {
    static const std::vector<std::string_view> texts{"desktop", "store"};
    return texts;
}

// read_variant yields the index of the matched text, which becomes the enumerator with that value.
json::Read<RegistryRoot> read_registry_root(const json::Value& v) {
    auto r = json::read_variant(v, root_texts());
    if (!r) return err(std::move(r).error());
    return static_cast<RegistryRoot>(*r);
}

json::Read<AppKind> read_app_kind(const json::Value& v) {
    auto r = json::read_variant(v, kind_texts());
    if (!r) return err(std::move(r).error());
    return static_cast<AppKind>(*r);
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// The first white-space-separated word, white space being Unicode's.
std::string_view first_word(std::string_view s) {
    s = text::trim_start(s);
    std::size_t pos = 0;
    while (pos < s.size()) {
        // An invalid byte is never taken as white space; it is stepped over by its decoded length
        // and stays part of the word.
        auto d = text::decode_utf8(s, pos);
        if (d.valid && text::is_whitespace(d.cp)) break;
        pos += d.len;
    }
    return s.substr(0, pos);
}

// Removes any number of quote characters from each end, so a doubled quote around a path, as in
// ""C:\A\b.exe"", still yields C:\A\b.exe.
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view registry_root_text(RegistryRoot root) { return root_texts()[static_cast<std::size_t>(root)]; }

std::string_view app_kind_text(AppKind kind) { return kind_texts()[static_cast<std::size_t>(kind)]; }

// A separate, capitalised table from the JSON texts; it only prefixes ids and is never read back
// here.
std::string_view registry_root_id_name(RegistryRoot root) {
    static constexpr std::array<std::string_view, 4> names{"Hklm64", "Hklm32", "Hkcu", "Appx"};
    return names[static_cast<std::size_t>(root)];
}

// For example, Hkcu and "{ABC}" give "Hkcu:{ABC}".
std::string app_id(RegistryRoot root, std::string_view name) {
    std::string id(registry_root_id_name(root));
    id += ':';
    id += name;
    return id;
}

json::Value serialize_installed_app(const InstalledApp& app) {
    json::Value v = json::Value::object();
    v["id"] = app.id;
    v["name"] = app.name;
    v["version"] = app.version;
    v["publisher"] = app.publisher;
    v["installDate"] = app.installDate;
    v["lastUsedDate"] = app.lastUsedDate;
    v["lastUsedTimestamp"] = app.lastUsedTimestamp ? json::Value(*app.lastUsedTimestamp) : json::Value(nullptr);
    v["launchCount"] = app.launchCount;
    v["usageSource"] = optional_text(app.usageSource);
    v["sizeBytes"] = app.sizeBytes;
    v["installLocation"] = optional_text(app.installLocation);
    v["uninstallString"] = optional_text(app.uninstallString);
    v["quietUninstallString"] = optional_text(app.quietUninstallString);
    v["displayIcon"] = optional_text(app.displayIcon);
    v["urlInfoAbout"] = optional_text(app.urlInfoAbout);
    v["registryKeyPath"] = app.registryKeyPath;
    v["registryRoot"] = std::string(registry_root_text(app.registryRoot));
    v["kind"] = std::string(app_kind_text(app.kind));
    v["isSystemComponent"] = app.isSystemComponent;
    v["isWindowsInstaller"] = app.isWindowsInstaller;
    v["packageFullName"] = optional_text(app.packageFullName);
    v["sourceHint"] = optional_text(app.sourceHint);
    return v;
}

std::string serialize_installed_apps(const std::vector<InstalledApp>& apps) {
    json::Value list = json::Value::array();
    for (const auto& app : apps) list.push_back(serialize_installed_app(app));
    // Texts come from the registry or from parsed JSON and are valid UTF-8; should a bad
    // byte slip through, the listing still goes out with U+FFFD in its place.
    return list.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

void serialize_app_field(json::Value& enclosing, const InstalledApp& app) {
    enclosing["app"] = serialize_installed_app(app);
}

// Required keys are the identity, size and registry fields; the usage fields and optional texts
// fall back to empty, zero or absent when missing.
json::Read<InstalledApp> deserialize_installed_app(const json::Value& v) {
    const auto text = json::nullable(json::read_string);
    InstalledApp app;
    json::RecordReader r(v, "InstalledApp", installed_app_fields);
    r.full_array();
    r.req("id", app.id, json::read_string);
    r.req("name", app.name, json::read_string);
    r.req("version", app.version, json::read_string);
    r.req("publisher", app.publisher, json::read_string);
    r.req("installDate", app.installDate, json::read_string);
    r.opt("lastUsedDate", app.lastUsedDate, json::read_string, std::string());
    r.opt("lastUsedTimestamp", app.lastUsedTimestamp, json::nullable(json::read_i64), std::optional<std::int64_t>());
    r.opt("launchCount", app.launchCount, json::read_u32, std::uint32_t{0});
    r.opt("usageSource", app.usageSource, text, std::optional<std::string>());
    r.req("sizeBytes", app.sizeBytes, json::read_u64);
    r.opt("installLocation", app.installLocation, text, std::optional<std::string>());
    r.opt("uninstallString", app.uninstallString, text, std::optional<std::string>());
    r.opt("quietUninstallString", app.quietUninstallString, text, std::optional<std::string>());
    r.opt("displayIcon", app.displayIcon, text, std::optional<std::string>());
    r.opt("urlInfoAbout", app.urlInfoAbout, text, std::optional<std::string>());
    r.req("registryKeyPath", app.registryKeyPath, json::read_string);
    r.req("registryRoot", app.registryRoot, read_registry_root);
    r.req("kind", app.kind, read_app_kind);
    r.req("isSystemComponent", app.isSystemComponent, json::read_bool);
    r.req("isWindowsInstaller", app.isWindowsInstaller, json::read_bool);
    r.opt("packageFullName", app.packageFullName, text, std::optional<std::string>());
    r.opt("sourceHint", app.sourceHint, text, std::optional<std::string>());
    // If any read above failed, its error is returned and no partial record escapes.
    if (auto f = r.finish(); !f) return err(std::move(f).error());
    return app;
}

// Quoted commands take the text up to the closing quote, or all the rest when none closes.
// Unquoted ones are cut at the first comma, then just after the first ".exe", else ".ico",
// case-insensitively, else at the first word. For example, C:\Program Files\Foo\foo.exe /S gives
// C:\Program Files\Foo\foo.exe, keeping the space inside the path.
std::optional<std::string> program_path_from_command(std::string_view command) {
    std::string_view s = text::trim(command);
    if (s.empty()) return std::nullopt;

    std::string_view path;
    if (s.front() == '"') {
        std::string_view rest = s.substr(1);
        path = rest.substr(0, rest.find('"'));
    } else {
        // A DisplayIcon value may end in ",<icon index>".
        std::string_view head = s.substr(0, s.find(','));
        if (auto at = text::find_ascii_ci(head, ".exe"); at != std::string_view::npos) {
            path = head.substr(0, at + 4);
        } else if (auto at_ico = text::find_ascii_ci(head, ".ico"); at_ico != std::string_view::npos) {
            path = head.substr(0, at_ico + 4);
        } else {
            path = first_word(head);
        }
    }
    path = strip_quotes(text::trim(path));

    // Rejects a bare name such as setup.exe and anything of three characters or fewer, such as
    // "C:\".
    if (path.size() <= 3 || path.find('\\') == std::string_view::npos) return std::nullopt;
    const std::string lower = text::ascii_lower(path);
    // Matched as substrings of the lower-cased path, so C:\WINDOWS\System32\MsiExec.exe is refused
    // for both its folder and its name.
    static constexpr std::string_view system_parts[] = {"msiexec", "\\windows\\system32\\", "\\windows\\syswow64\\",
                                                        "\\windows\\installer\\"};
    for (std::string_view part : system_parts)
        if (lower.find(part) != std::string::npos) return std::nullopt;
    return std::string(path);
}

}  // namespace qy
