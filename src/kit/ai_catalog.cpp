/*
 * Reads and writes the AI provider catalog as JSON. The deserializers nest from model to provider
 * to catalog to the cached envelope; each uses a RecordReader with required fields and optional
 * fields that have defaults. The serializers write every field back, including nulls.
 * load_ai_catalog prefers the cached file in the app data folder and falls back to the catalog
 * embedded in the program, which must parse or the program stops.
 */
#include "kit/ai_catalog.hpp"

#include <variant>

#include "base/fatal.hpp"
#include "base/win_path.hpp"
#include "kit/file_store.hpp"

namespace qy {

json::Read<AiModelMeta> deserialize_ai_model_meta(const json::Value& v) {
    AiModelMeta m;
    // 5 equals the number of fields read below; the provider, catalog and envelope readers
    // likewise pass 15, 4 and 2.
    json::RecordReader r(v, "AiModelMeta", 5);
    r.req("id", m.id, json::read_string);
    r.req("label", m.label, json::read_string);
    r.opt("caps", m.caps, json::read_string_list, {});
    // contextK may be absent or null; both give an empty optional.
    r.opt("contextK", m.contextK, json::nullable(json::read_u32), std::optional<std::uint32_t>());
    r.opt("deprecated", m.deprecated, json::read_bool, false);
    // When finish reports an error, the partly filled record is discarded.
    if (auto f = r.finish(); !f) return err(f.error());
    return m;
}

json::Read<AiProviderMeta> deserialize_ai_provider_meta(const json::Value& v) {
    AiProviderMeta p;
    json::RecordReader r(v, "AiProviderMeta", 15);
    r.req("id", p.id, json::read_string);
    r.req("name", p.name, json::read_string);
    r.req("region", p.region, json::read_string);
    r.req("protocol", p.protocol, json::read_string);
    r.req("baseUrl", p.baseUrl, json::read_string);
    r.opt("migratedFrom", p.migratedFrom, json::read_string_list, {});
    r.opt("apiKeyUrl", p.apiKeyUrl, json::read_string, {});
    r.opt("pricingUrl", p.pricingUrl, json::read_string, {});
    r.opt("docsUrl", p.docsUrl, json::read_string, {});
    // A missing requiresApiKey or enabled means true; a missing supportsModelList means false.
    r.opt("requiresApiKey", p.requiresApiKey, json::read_bool, true);
    r.opt("supportsModelList", p.supportsModelList, json::read_bool, false);
    r.opt("testModel", p.testModel, json::read_string, {});
    r.opt("enabled", p.enabled, json::read_bool, true);
    r.opt("order", p.order, json::read_u32, 0u);
    // Each model element goes through deserialize_ai_model_meta, so its rules apply to every
    // element.
    r.opt("models", p.models,
          [](const json::Value& list) { return json::read_vector<AiModelMeta>(list, deserialize_ai_model_meta); },
          {});
    if (auto f = r.finish(); !f) return err(f.error());
    return p;
}

json::Read<AiProviderCatalog> deserialize_ai_catalog(const json::Value& v) {
    AiProviderCatalog c;
    json::RecordReader r(v, "AiProviderCatalog", 4);
    r.req("schemaVersion", c.schemaVersion, json::read_u32);
    r.req("version", c.version, json::read_string);
    r.req("updatedAt", c.updatedAt, json::read_string);
    r.req("providers", c.providers, [](const json::Value& list) {
        return json::read_vector<AiProviderMeta>(list, deserialize_ai_provider_meta);
    });
    if (auto f = r.finish(); !f) return err(f.error());
    return c;
}

json::Read<CachedCatalogEnvelope> deserialize_cached_catalog(const json::Value& v) {
    CachedCatalogEnvelope e;
    json::RecordReader r(v, "CachedCatalogEnvelope", 2);
    r.opt("etag", e.etag, json::nullable(json::read_string), std::optional<std::string>());
    // The catalog is required; the etag may be missing or null.
    r.req("catalog", e.catalog, deserialize_ai_catalog);
    if (auto f = r.finish(); !f) return err(f.error());
    return e;
}

json::Read<AiProviderCatalog> parse_ai_catalog(std::string_view text) {
    return json::parse_record(text, deserialize_ai_catalog);
}

json::Read<CachedCatalogEnvelope> parse_cached_catalog(std::string_view text) {
    return json::parse_record(text, deserialize_cached_catalog);
}

json::Value serialize_ai_model_meta(const AiModelMeta& m) {
    json::Value v = json::Value::object();
    v["id"] = m.id;
    v["label"] = m.label;
    v["caps"] = m.caps;
    // An empty contextK is written as JSON null, which the reader's nullable field accepts back.
    v["contextK"] = m.contextK ? json::Value(*m.contextK) : json::Value(nullptr);
    v["deprecated"] = m.deprecated;
    return v;
}

json::Value serialize_ai_provider_meta(const AiProviderMeta& p) {
    json::Value models = json::Value::array();
    for (const auto& m : p.models) models.push_back(serialize_ai_model_meta(m));
    json::Value v = json::Value::object();
    v["id"] = p.id;
    v["name"] = p.name;
    v["region"] = p.region;
    v["protocol"] = p.protocol;
    v["baseUrl"] = p.baseUrl;
    v["migratedFrom"] = p.migratedFrom;
    v["apiKeyUrl"] = p.apiKeyUrl;
    v["pricingUrl"] = p.pricingUrl;
    v["docsUrl"] = p.docsUrl;
    v["requiresApiKey"] = p.requiresApiKey;
    v["supportsModelList"] = p.supportsModelList;
    v["testModel"] = p.testModel;
    v["enabled"] = p.enabled;
    v["order"] = p.order;
    v["models"] = std::move(models);
    return v;
}

json::Value serialize_ai_catalog(const AiProviderCatalog& c) {
    json::Value providers = json::Value::array();
    for (const auto& p : c.providers) providers.push_back(serialize_ai_provider_meta(p));
    json::Value v = json::Value::object();
    v["schemaVersion"] = c.schemaVersion;
    v["version"] = c.version;
    v["updatedAt"] = c.updatedAt;
    v["providers"] = std::move(providers);
    return v;
}

AiProviderCatalog builtin_ai_catalog() {
    auto parsed = parse_ai_catalog(embedded_ai_providers_text());
    // The embedded text is built into the program, so a parse failure ends the program instead of
    // returning an error.
    if (!parsed) fatal("embedded ai-providers.json must be valid: " + parsed.error().message);
    return std::move(parsed).value();
}

CommandResult<std::string> ai_catalog_cache_path(const Ports& ports) {
    auto dir = app_data_dir(ports);
    if (!dir) return err(std::move(dir).error());
    // The cache file sits in the app data folder; an error finding that folder is passed to the
    // caller.
    return winpath::join(*dir, "ai-providers.cache.json");
}

AiProviderCatalog load_ai_catalog(const Ports& ports) {
    // A missing app data folder, an unreadable file and an unparsable cache all fall through to
    // the built-in catalog.
    if (auto path = ai_catalog_cache_path(ports)) {
        auto outcome = read_text_with_retry(ports, *path);
        if (auto* text = std::get_if<ReadText>(&outcome)) {
            // A broken cache is left alone; only the next download replaces it.
            if (auto cached = parse_cached_catalog(text->text)) return std::move(cached->catalog);
        }
    }
    return builtin_ai_catalog();
}

}  // namespace qy
