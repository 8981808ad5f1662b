/*
 * Reads, writes and holds the application manifest embedded in the program. Each nested record has
 * its own deserializer built on RecordReader, and deserialize_app_manifest composes them.
 * serialize_app_manifest writes the same field names back for the page. app_manifest parses the
 * embedded text once, on first use, and hands an invalid text to fatal.
 */
#include "kit/manifest.hpp"

#include <mutex>

#include "base/fatal.hpp"

namespace qy {

using json::RecordReader;
using json::Value;

json::Read<AuthorMeta> deserialize_author_meta(const Value& v) {
    AuthorMeta m;
    // In every reader here, the number given to RecordReader equals the count of req and opt calls
    // that follow: 4 here and 11 for AppManifest.
    RecordReader r(v, "AuthorMeta", 4);
    r.req("name", m.name, json::read_string);
    r.req("wechat", m.wechat, json::read_string);
    r.req("email", m.email, json::read_string);
    r.req("site", m.site, json::read_string);
    // The individual req calls are not checked; finish alone decides success, and its error is
    // passed on.
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<ThemeDefaults> deserialize_theme_defaults(const Value& v) {
    ThemeDefaults m;
    RecordReader r(v, "ThemeDefaults", 4);
    r.req("lightPreset", m.lightPreset, json::read_string);
    r.req("darkPreset", m.darkPreset, json::read_string);
    r.req("mode", m.mode, json::read_string);
    r.req("copyStyle", m.copyStyle, json::read_string);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<AiCapability> deserialize_ai_capability(const Value& v) {
    AiCapability m;
    RecordReader r(v, "AiCapability", 3);
    r.req("mode", m.mode, json::read_string);
    // Optional fields take the given default when absent: no slots, and the shared keychain
    // switched on.
    r.opt("slots", m.slots, json::read_string_list, {});
    r.opt("sharedKeychain", m.sharedKeychain, json::read_bool, true);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<TelemetryCapability> deserialize_telemetry_capability(const Value& v) {
    TelemetryCapability m;
    RecordReader r(v, "TelemetryCapability", 3);
    r.req("crashReport", m.crashReport, json::read_bool);
    r.req("anonymousDau", m.anonymousDau, json::read_bool);
    r.req("requireConsent", m.requireConsent, json::read_bool);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<ComplianceCapability> deserialize_compliance_capability(const Value& v) {
    ComplianceCapability m;
    RecordReader r(v, "ComplianceCapability", 2);
    r.req("privacyModal", m.privacyModal, json::read_bool);
    r.req("accountDeletion", m.accountDeletion, json::read_bool);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<Capabilities> deserialize_capabilities(const Value& v) {
    Capabilities m;
    RecordReader r(v, "Capabilities", 5);
    // Nested records are read by passing their own deserializer as the reader.
    r.req("ai", m.ai, deserialize_ai_capability);
    r.req("updater", m.updater, json::read_string);
    r.req("telemetry", m.telemetry, deserialize_telemetry_capability);
    r.req("compliance", m.compliance, deserialize_compliance_capability);
    r.req("site", m.site, json::read_string);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<InfraConfig> deserialize_infra_config(const Value& v) {
    InfraConfig m;
    RecordReader r(v, "InfraConfig", 5);
    r.req("hubUrl", m.hubUrl, json::read_string);
    r.req("cosBaseUrl", m.cosBaseUrl, json::read_string);
    r.req("aiProvidersUrl", m.aiProvidersUrl, json::read_string);
    r.req("aiProvidersFallbackUrl", m.aiProvidersFallbackUrl, json::read_string);
    // docsUrl is the only infra field that may be absent, and it then becomes an empty string.
    r.opt("docsUrl", m.docsUrl, json::read_string, std::string());
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<AppManifest> deserialize_app_manifest(const Value& v) {
    AppManifest m;
    RecordReader r(v, "AppManifest", 11);
    r.req("schemaVersion", m.schemaVersion, json::read_u32);
    r.req("appId", m.appId, json::read_string);
    r.req("name", m.name, json::read_string);
    r.req("tagline", m.tagline, json::read_string);
    r.req("platform", m.platform, json::read_string);
    r.req("identifier", m.identifier, json::read_string);
    r.req("version", m.version, json::read_string);
    r.req("author", m.author, deserialize_author_meta);
    r.req("theme", m.theme, deserialize_theme_defaults);
    r.req("capabilities", m.capabilities, deserialize_capabilities);
    r.req("infra", m.infra, deserialize_infra_config);
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

Value serialize_infra(const InfraConfig& i) {
    // Every field is written, so an absent docsUrl reaches the page as an empty string rather than
    // being left out.
    return Value{{"hubUrl", i.hubUrl},
                 {"cosBaseUrl", i.cosBaseUrl},
                 {"aiProvidersUrl", i.aiProvidersUrl},
                 {"aiProvidersFallbackUrl", i.aiProvidersFallbackUrl},
                 {"docsUrl", i.docsUrl}};
}

Value serialize_app_manifest(const AppManifest& m) {
    const auto& c = m.capabilities;
    Value out = Value::object();
    out["schemaVersion"] = m.schemaVersion;
    out["appId"] = m.appId;
    out["name"] = m.name;
    out["tagline"] = m.tagline;
    out["platform"] = m.platform;
    out["identifier"] = m.identifier;
    out["version"] = m.version;
    out["author"] = Value{{"name", m.author.name}, {"wechat", m.author.wechat}, {"email", m.author.email}, {"site", m.author.site}};
    out["theme"] = Value{{"lightPreset", m.theme.lightPreset},
                         {"darkPreset", m.theme.darkPreset},
                         {"mode", m.theme.mode},
                         {"copyStyle", m.theme.copyStyle}};
    Value caps = Value::object();
    // The optional AI fields are written with their defaulted values, so the output always
    // contains slots and sharedKeychain.
    caps["ai"] = Value{{"mode", c.ai.mode}, {"slots", c.ai.slots}, {"sharedKeychain", c.ai.sharedKeychain}};
    caps["updater"] = c.updater;
    caps["telemetry"] = Value{{"crashReport", c.telemetry.crashReport},
                              {"anonymousDau", c.telemetry.anonymousDau},
                              {"requireConsent", c.telemetry.requireConsent}};
    caps["compliance"] = Value{{"privacyModal", c.compliance.privacyModal}, {"accountDeletion", c.compliance.accountDeletion}};
    caps["site"] = c.site;
    out["capabilities"] = std::move(caps);
    out["infra"] = serialize_infra(m.infra);
    return out;
}

// Parses the text as JSON and reads it as an AppManifest record in one step.
json::Read<AppManifest> load_manifest(std::string_view text) { return json::parse_record(text, deserialize_app_manifest); }

const AppManifest& app_manifest() {
    // call_once makes the parse happen a single time, even when first callers arrive together;
    // later calls return the same object.
    static std::once_flag once;
    static AppManifest manifest;
    std::call_once(once, [] {
        auto parsed = load_manifest(embedded_manifest_text());
        // A manifest that fails to parse goes to fatal instead of being returned.
        if (!parsed) fatal("embedded app.manifest.json must be valid: " + parsed.error().message);
        manifest = std::move(parsed).value();
    });
    return manifest;
}

// Returns a copy of the identifier string; app_data_dir uses it to name the data folder.
std::string manifest_identifier() { return app_manifest().identifier; }

}  // namespace qy
