/*
 * Tests the AI provider catalogue in four areas: the built-in document's shape, what the JSON
 * reader accepts and refuses, which defaults it fills and that the writer emits every key, and how
 * loading picks a cached catalogue over the built-in one. The table-driven tests build fresh
 * fakes::FakePorts for each case, so files and injected failures never carry over between cases.
 * The cache path below must match where load_ai_catalog looks under the fake environment's roaming
 * folder, or every cache case would quietly fall back to the built-in catalogue.
 */
#include "kit/ai_catalog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fakes/fake_ports.hpp"
#include "kit/manifest.hpp"

namespace qy {
namespace {

// Roaming folder of the fake environment joined with the app's data folder name; the cache file
// sits directly inside it.
const std::string k_data_dir = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary";
const std::string k_cache = k_data_dir + "\\ai-providers.cache.json";

// A catalogue with one provider that has only its required keys, around `provider`'s
// replacement when one is given.
std::string catalog_text(const std::string& provider =
                             R"({"id":"p","name":"P","region":"cn","protocol":"openai-chat","baseUrl":"https://p.example/v1"})",
                         const std::string& version = "t1") {
    // The default version "t1" differs from the built-in one, so load tests can tell which
    // catalogue was answered.
    return R"({"schemaVersion":7,"version":")" + version + R"(","updatedAt":"x","providers":[)" + provider + "]}";
}

TEST(AiCatalog, BuiltInDocumentParses) {
    auto c = builtin_ai_catalog();
    EXPECT_EQ(c.schemaVersion, 1u);
    EXPECT_EQ(c.version, "2026.12.03.1");
    EXPECT_EQ(c.updatedAt, "2026-12-03T13:15:00Z");
    // Providers at index 1 and 12 are checked by position below, so reordering the document breaks
    // those checks.
    ASSERT_EQ(c.providers.size(), 14u);
    EXPECT_EQ(c.providers.front().id, "orvel-hub");
    EXPECT_EQ(c.providers.front().baseUrl, app_manifest().infra.hubUrl + "/api/v1/ai/proxy");

    std::set<std::string> ids, protocols;
    // Starting at zero with EXPECT_GT means orders must rise strictly and none may be 0.
    std::uint32_t last_order = 0;
    for (const auto& p : c.providers) {
        SCOPED_TRACE(p.id);
        // insert's .second is false for a repeated id, which fails the expectation.
        EXPECT_TRUE(ids.insert(p.id).second);
        protocols.insert(p.protocol);
        EXPECT_GT(p.order, last_order);
        last_order = p.order;
        EXPECT_TRUE(p.enabled);
        EXPECT_FALSE(p.baseUrl.empty());
        // The connection test falls back to `testModel`; it must be one of the provider's own.
        bool known = p.testModel.empty();
        for (const auto& m : p.models) {
            known = known || m.id == p.testModel;
            EXPECT_FALSE(m.deprecated);
            EXPECT_TRUE(m.contextK.has_value());
        }
        EXPECT_TRUE(known) << p.testModel;
    }
    // The protocols must be exactly these four, with none missing and none extra.
    EXPECT_EQ(protocols, (std::set<std::string>{"hub-proxy", "openai-chat", "anthropic", "gemini"}));
    EXPECT_EQ(c.providers.back().id, "custom-openai");
    EXPECT_TRUE(c.providers.back().models.empty());
    EXPECT_EQ(c.providers[1].migratedFrom, std::vector<std::string>{"https://api.deepseek.com"});
    EXPECT_EQ(c.providers[12].baseUrl, "http://127.0.0.1:11434/v1");

    // The written form round-trips and leaves out the document's "$schema".
    auto written = json::dump_compact(serialize_ai_catalog(c)).value();
    EXPECT_EQ(written.find("$schema"), std::string::npos);
    EXPECT_EQ(parse_ai_catalog(written).value(), c);
}

TEST(AiCatalog, ReaderAcceptsAndRefuses) {
    // Uses placeholder protocol "x" and baseUrl "b", then pastes extra before the closing brace,
    // so extra must begin with a comma.
    auto with_keys = [](const std::string& extra) {
        return catalog_text(R"({"id":"p","name":"P","region":"cn","protocol":"x","baseUrl":"b")" + extra + "}");
    };
    struct Case {
        std::string name, text, error;  // empty error: accepted
    } cases[] = {
        {"only required keys", catalog_text(), ""},
        {"unknown keys ignored", R"({"$schema":"s","extra":[1],)" + catalog_text().substr(1), ""},
        {"null context size", with_keys(R"(,"models":[{"id":"m","label":"M","contextK":null}])"), ""},
        {"largest order", with_keys(R"(,"order":4294967295)"), ""},
        {"trailing white space", catalog_text() + " \n\t", ""},
        {"provider without baseUrl",
         catalog_text(R"({"id":"p","name":"P","region":"cn","protocol":"x"})"), "missing field `baseUrl`"},
        {"model without label", with_keys(R"(,"models":[{"id":"m"}])"), "missing field `label`"},
        {"catalogue without providers", R"({"schemaVersion":1,"version":"v","updatedAt":"u"})",
         "missing field `providers`"},
        {"duplicate key", with_keys(R"(,"order":1,"order":2)"), "duplicate"},
        {"negative order", with_keys(R"(,"order":-1)"), "integer `-1`, expected u32"},
        {"order beyond 32 bits", with_keys(R"(,"order":4294967296)"), "integer `4294967296`, expected u32"},
        {"negative schema version", R"({"schemaVersion":-1,"version":"v","updatedAt":"u","providers":[]})", "-1"},
        {"null migratedFrom", with_keys(R"(,"migratedFrom":null)"), "null"},
        {"null requiresApiKey", with_keys(R"(,"requiresApiKey":null)"), "null"},
        {"null caps", with_keys(R"(,"models":[{"id":"m","label":"M","caps":null}])"), "null"},
        {"text after the document", catalog_text() + "x", "expected end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_ai_catalog(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error().message;
        } else {
            ASSERT_FALSE(r.ok());
            // Only a substring of the message is matched, so each case names just the distinctive
            // part, e.g. "duplicate".
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        }
    }
}

TEST(AiCatalog, DefaultsAreReadAndEveryKeyWritten) {
    // Only required keys plus one bare model are given, to see which defaults the reader fills in.
    auto c = parse_ai_catalog(catalog_text(R"({"id":"p","name":"P","region":"cn","protocol":"x","baseUrl":"b",)"
                                           R"("models":[{"id":"m","label":"M"}]})"))
                 .value();
    const auto& p = c.providers.at(0);
    // Omitted values default to requiresApiKey and enabled true, supportsModelList false, order 0
    // and no contextK.
    EXPECT_TRUE(p.requiresApiKey);
    EXPECT_TRUE(p.enabled);
    EXPECT_FALSE(p.supportsModelList);
    EXPECT_EQ(p.order, 0u);
    EXPECT_FALSE(p.models.at(0).contextK.has_value());
    // The writer emits every key in a fixed order, with empty strings, empty arrays, false and
    // null for the omitted ones, so the output is fuller than the input.
    EXPECT_EQ(json::dump_compact(serialize_ai_catalog(c)).value(),
              R"({"schemaVersion":7,"version":"t1","updatedAt":"x","providers":[{"id":"p","name":"P","region":"cn",)"
              R"("protocol":"x","baseUrl":"b","migratedFrom":[],"apiKeyUrl":"","pricingUrl":"","docsUrl":"",)"
              R"("requiresApiKey":true,"supportsModelList":false,"testModel":"","enabled":true,"order":0,)"
              R"("models":[{"id":"m","label":"M","caps":[],"contextK":null,"deprecated":false}]}]})");
}

TEST(AiCatalog, LoadPrefersAValidCache) {
    // Expected in every case where the cache is not used.
    const std::string builtin = builtin_ai_catalog().version;
    struct Case {
        std::string name;
        std::function<void(fakes::FakePorts&)> setup;
        std::string version;  // of the catalogue answered
    } cases[] = {
        {"no cache", [](auto&) {}, builtin},
        {"valid cache", [](auto& f) { f.fs.add_file(k_cache, R"({"etag":"\"abc\"","catalog":)" + catalog_text() + "}"); },
         "t1"},
        {"cache without etag", [](auto& f) { f.fs.add_file(k_cache, R"({"catalog":)" + catalog_text() + "}"); }, "t1"},
        {"cache with null etag",
         [](auto& f) { f.fs.add_file(k_cache, R"({"etag":null,"catalog":)" + catalog_text() + "}"); }, "t1"},
        {"cache not JSON", [](auto& f) { f.fs.add_file(k_cache, "{\"etag\":"); }, builtin},
        {"cache holding a bare catalogue", [](auto& f) { f.fs.add_file(k_cache, catalog_text()); }, builtin},
        {"cache with an invalid catalogue",
         [](auto& f) {
             // A provider with only an id fails to parse, which rejects the whole cache even
             // though the wrapper is fine.
             f.fs.add_file(k_cache, R"({"etag":null,"catalog":)" + catalog_text(R"({"id":"p"})") + "}");
         },
         builtin},
        {"cache not UTF-8", [](auto& f) { f.fs.add_file(k_cache, "\xff\xfe"); }, builtin},
        {"cache unreadable",
         [](auto& f) {
             f.fs.add_file(k_cache, R"({"catalog":)" + catalog_text() + "}");
             // The file exists but every read is denied, so the fallback comes from the failed
             // read rather than from absence.
             f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
                 if (op == "read") return fakes::FakeFileSystem::access_denied();
                 return std::nullopt;
             });
         },
         builtin},
        {"no roaming folder",
         [](auto& f) { f.env.folders.erase(KnownFolder::RoamingAppData); }, builtin},
        {"data folder cannot be made",
         [](auto& f) {
             // Only directory creation fails; loading must still answer with the built-in
             // catalogue.
             f.fs.inject([](const std::string& op, const std::string&) -> std::optional<OsError> {
                 if (op == "mkdir") return fakes::FakeFileSystem::access_denied();
                 return std::nullopt;
             });
         },
         builtin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePorts f;
        c.setup(f);
        // Snapshot of the cache file, or its absence, to compare after loading.
        auto before = f.fs.contents(k_cache);
        // Only the version is compared; the table shows a cache is used when it is an object with
        // "catalog", whatever its etag is, and ignored when it is a bare catalogue.
        EXPECT_EQ(load_ai_catalog(f.ports).version, c.version);
        // A broken cache is never repaired or removed.
        EXPECT_EQ(f.fs.contents(k_cache), before);
    }
}

}  // namespace
}  // namespace qy
