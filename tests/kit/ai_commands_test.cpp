/*
 * Runs the two AI kit commands through dispatch_command against fake ports and checks the JSON
 * each answers. The catalogue command answers the cached catalogue when a valid cache file exists
 * and the built-in one otherwise. The shared-profile command answers a list, or rejects with a
 * storage error code when the local state file is damaged.
 */
#include <gtest/gtest.h>

#include "fakes/fake_ports.hpp"
#include "kit/ai_catalog.hpp"
#include "kit/app.hpp"
#include "kit/commands.hpp"

namespace qy {
namespace {

struct Answer {
    bool resolved = false;
    json::Value payload;
};

// Both commands are synchronous: the answer is there when dispatch returns.
Answer call(fakes::FakePorts& f, const std::string& cmd) {
    // A new App per call, so only the shared fakes carry files from one call into the next.
    App app{f.ports};
    Answer a;
    // The responder captures a by reference, which works only because the reply arrives before
    // call returns.
    Invoke inv{cmd, json::Value::object(), std::make_shared<Responder>([&](bool resolved, json::Value payload) {
                   a.resolved = resolved;
                   a.payload = std::move(payload);
               })};
    EXPECT_TRUE(dispatch_command(app, inv)) << cmd;
    return a;
}

TEST(AiCommands, CatalogueFromCacheElseBuiltIn) {
    fakes::FakePorts f;
    auto builtin = call(f, "kit_get_ai_catalog");
    ASSERT_TRUE(builtin.resolved);
    EXPECT_EQ(builtin.payload, serialize_ai_catalog(builtin_ai_catalog()));

    f.fs.add_file("C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\ai-providers.cache.json",
                  R"({"etag":"e","catalog":{"schemaVersion":2,"version":"cached","updatedAt":"u","providers":[]}})");
    auto cached = call(f, "kit_get_ai_catalog");
    ASSERT_TRUE(cached.resolved);
    EXPECT_EQ(json::dump_compact(cached.payload).value(),
              R"({"schemaVersion":2,"version":"cached","updatedAt":"u","providers":[]})");
}

TEST(AiCommands, SharedProfilesListOrError) {
    fakes::FakePorts f;
    f.fs.add_file("C:\\Users\\tester\\AppData\\Roaming\\com.orvel.shared\\ai-profiles-index.json",
                  R"([{"profileId":"s1","providerId":"x","displayName":"S","model":"m","keyRef":"orvel:ai:s1"}])");
    auto listed = call(f, "kit_list_shared_ai_profiles");
    ASSERT_TRUE(listed.resolved);
    // The absent baseUrlOverride is written as null, and hasApiKey comes back false although the
    // entry gives a keyRef.
    EXPECT_EQ(json::dump_compact(listed.payload).value(),
              R"([{"profileId":"s1","providerId":"x","displayName":"S","baseUrlOverride":null,"model":"m",)"
              R"("keyRef":"orvel:ai:s1","hasApiKey":false}])");

    // A local state that is an array instead of an object makes the next listing fail.
    f.fs.add_file("C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\ai-state.json", "[]");
    auto damaged = call(f, "kit_list_shared_ai_profiles");
    ASSERT_FALSE(damaged.resolved);
    EXPECT_EQ(damaged.payload["code"], "E2001");
    // rfind at position 0 checks that the message starts with the damaged-config prefix; the rest
    // is the reader's detail.
    EXPECT_EQ(damaged.payload["message"].get<std::string>().rfind("AI 配置文件损坏：", 0), 0u) << damaged.payload;
}

}  // namespace
}  // namespace qy
