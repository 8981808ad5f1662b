// The manifest compiled into the program: identity, theme defaults, kit capabilities and
// the addresses of the maker's services. Parsed once, on first use, and never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace qy {

struct AuthorMeta {
    std::string name, wechat, email, site;
};

struct ThemeDefaults {
    std::string lightPreset, darkPreset, mode, copyStyle;
};

struct AiCapability {
    std::string mode;
    std::vector<std::string> slots;
    bool sharedKeychain = true;
};

struct TelemetryCapability {
    bool crashReport = false, anonymousDau = false, requireConsent = true;
};

struct ComplianceCapability {
    bool privacyModal = true, accountDeletion = true;
};

struct Capabilities {
    AiCapability ai;
    std::string updater;
    TelemetryCapability telemetry;
    ComplianceCapability compliance;
    std::string site;
};

struct InfraConfig {
    std::string hubUrl, cosBaseUrl, aiProvidersUrl, aiProvidersFallbackUrl, docsUrl;
};

struct AppManifest {
    std::uint32_t schemaVersion = 0;
    std::string appId, name, tagline, platform, identifier, version;
    AuthorMeta author;
    ThemeDefaults theme;
    Capabilities capabilities;
    InfraConfig infra;
};

json::Read<AuthorMeta> deserialize_author_meta(const json::Value& v);
json::Read<ThemeDefaults> deserialize_theme_defaults(const json::Value& v);
json::Read<AiCapability> deserialize_ai_capability(const json::Value& v);
json::Read<TelemetryCapability> deserialize_telemetry_capability(const json::Value& v);
json::Read<ComplianceCapability> deserialize_compliance_capability(const json::Value& v);
json::Read<Capabilities> deserialize_capabilities(const json::Value& v);
json::Read<InfraConfig> deserialize_infra_config(const json::Value& v);
json::Read<AppManifest> deserialize_app_manifest(const json::Value& v);

json::Value serialize_infra(const InfraConfig& infra);
json::Value serialize_app_manifest(const AppManifest& m);

// The embedded document's text (generated at build time from config/app.manifest.json).
std::string_view embedded_manifest_text();

// Parses a manifest document; the program's own copy goes through `app_manifest`.
json::Read<AppManifest> load_manifest(std::string_view text);

// The process-wide manifest. The first call parses the embedded document; a broken
// document is a fatal error ("embedded app.manifest.json must be valid").
const AppManifest& app_manifest();

// A copy of the manifest's `identifier` (names the data folder).
std::string manifest_identifier();

}  // namespace qy
