// The AI provider catalogue: the providers and models from which profiles are built. It
// comes from the cached copy of the last download ("ai-providers.cache.json" in the data
// folder) or, failing that, from the copy compiled into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "kit/command_error.hpp"
#include "platform/ports.hpp"

namespace qy {

struct AiModelMeta {
    std::string id;
    std::string label;
    std::vector<std::string> caps;
    std::optional<std::uint32_t> contextK;
    bool deprecated = false;

    bool operator==(const AiModelMeta&) const = default;
};

struct AiProviderMeta {
    std::string id;
    std::string name;
    std::string region;
    std::string protocol;
    std::string baseUrl;
    std::vector<std::string> migratedFrom;
    std::string apiKeyUrl;
    std::string pricingUrl;
    std::string docsUrl;
    bool requiresApiKey = true;
    bool supportsModelList = false;
    std::string testModel;
    bool enabled = true;
    std::uint32_t order = 0;
    std::vector<AiModelMeta> models;

    bool operator==(const AiProviderMeta&) const = default;
};

struct AiProviderCatalog {
    std::uint32_t schemaVersion = 0;
    std::string version;
    std::string updatedAt;
    std::vector<AiProviderMeta> providers;

    bool operator==(const AiProviderCatalog&) const = default;
};

// What the cache file holds: the catalogue with the download's entity tag.
struct CachedCatalogEnvelope {
    std::optional<std::string> etag;
    AiProviderCatalog catalog;
};

json::Read<AiModelMeta> deserialize_ai_model_meta(const json::Value& v);
json::Read<AiProviderMeta> deserialize_ai_provider_meta(const json::Value& v);
json::Read<AiProviderCatalog> deserialize_ai_catalog(const json::Value& v);
json::Read<CachedCatalogEnvelope> deserialize_cached_catalog(const json::Value& v);

// Whole documents (nothing but white space after the value).
json::Read<AiProviderCatalog> parse_ai_catalog(std::string_view text);
json::Read<CachedCatalogEnvelope> parse_cached_catalog(std::string_view text);

// Every key written, defaults included, in declaration order.
json::Value serialize_ai_model_meta(const AiModelMeta& m);
json::Value serialize_ai_provider_meta(const AiProviderMeta& p);
json::Value serialize_ai_catalog(const AiProviderCatalog& c);

// The built-in document's text (generated at build time from config/ai-providers.json).
std::string_view embedded_ai_providers_text();

// The built-in catalogue, parsed anew at each call; a broken document is a fatal error.
AiProviderCatalog builtin_ai_catalog();

CommandResult<std::string> ai_catalog_cache_path(const Ports& ports);

// The cached catalogue, else the built-in one. Never touches the network and never fails:
// a missing data folder, a missing, unreadable or invalid cache all fall back.
AiProviderCatalog load_ai_catalog(const Ports& ports);

}  // namespace qy
