/*
 * Checks the embedded app manifest in both directions: the fields of the parsed singleton, and the
 * compact JSON it serializes back to. It also checks how deserialization treats optional and
 * required members. Each required-member case reparses the embedded text fresh, removes exactly
 * one key, and expects a missing-field error naming that key.
 */
#include "kit/manifest.hpp"

#include <gtest/gtest.h>

namespace qy {
namespace {

TEST(Manifest, EmbeddedDocumentReadsAndWritesInOrder) {
    const auto& m = app_manifest();
    // app_manifest() must return the same object on every call, so comparing addresses shows it is
    // cached rather than rebuilt.
    EXPECT_EQ(&m, &app_manifest());
    EXPECT_EQ(m.identifier, "com.orvel.quellary");
    EXPECT_EQ(m.name, "澄序卸载");
    EXPECT_EQ(m.version, "0.2.12");
    auto text = json::dump_compact(serialize_app_manifest(m)).value();
    // rfind from position 0 is a starts-with check, so it pins the order of the leading keys and
    // checks that the name is written as raw UTF-8 rather than escaped.
    EXPECT_EQ(text.rfind(R"({"schemaVersion":1,"appId":"quellary","name":"澄序卸载","tagline":)", 0), 0u) << text;
    EXPECT_NE(text.find(R"("capabilities":{"ai":{"mode":"byok","slots":["inspector"],"sharedKeychain":true},)"
                        R"("updater":"cos","telemetry":{"crashReport":false,"anonymousDau":false,"requireConsent":true},)"
                        R"("compliance":{"privacyModal":true,"accountDeletion":true},"site":"landing+docs"},"infra":{)"),
              std::string::npos)
        << text;
    // These are plain substring searches, so no other member name or value in the output may
    // contain either word.
    EXPECT_EQ(text.find("$schema"), std::string::npos);
    EXPECT_EQ(text.find("targets"), std::string::npos);
}

TEST(Manifest, DefaultsAndRequiredMembers) {
    auto base = json::parse(embedded_manifest_text()).value();
    auto& ai = base["capabilities"]["ai"];
    ai.erase("slots");
    ai.erase("sharedKeychain");
    base["infra"].erase("docsUrl");
    auto m = deserialize_app_manifest(base);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_TRUE(m->capabilities.ai.slots.empty());
    // An absent sharedKeychain defaults to true, while absent slots default to an empty list.
    EXPECT_TRUE(m->capabilities.ai.sharedKeychain);
    EXPECT_EQ(m->infra.docsUrl, "");
    // An absent docsUrl still serializes as an empty string rather than being left out.
    EXPECT_NE(json::dump_compact(serialize_app_manifest(*m)).value().find(R"("docsUrl":"")"), std::string::npos);

    const std::vector<std::vector<std::string>> required = {
        {"capabilities", "telemetry"}, {"capabilities", "compliance"}, {"capabilities", "updater"},
        {"capabilities", "site"},      {"author", "email"},            {"theme", "copyStyle"},
        {"schemaVersion"},             {"infra", "hubUrl"},
    };
    for (const auto& path : required) {
        auto doc = json::parse(embedded_manifest_text()).value();
        json::Value* at = &doc;
        // Walks to the parent object of the last key; for the one-element path {"schemaVersion"}
        // the loop runs zero times and the key is erased from the root.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) at = &(*at)[path[i]];
        at->erase(path.back());
        auto r = deserialize_app_manifest(doc);
        ASSERT_FALSE(r.ok()) << path.back();
        // The message names only the last path segment, for example `email` for author.email.
        EXPECT_EQ(r.error().message, "missing field `" + path.back() + "`");
    }
}

}  // namespace
}  // namespace qy
