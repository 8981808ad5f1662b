/*
 * Tests how AI profiles listed in a shared index file are offered to the app. They check where
 * that index lives, which entries are listed against the app's own state file, and which failures
 * are swallowed or reported. An absent, malformed or unreadable index gives an empty list. A
 * missing roaming folder or a damaged local state fails with a storage error. With sharing off, no
 * file is read.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_ports.hpp"
#include "kit/ai_state.hpp"

namespace qy {
namespace {

const std::string k_index = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.shared\\ai-profiles-index.json";
const std::string k_state = "C:\\Users\\tester\\AppData\\Roaming\\com.orvel.quellary\\ai-state.json";

// The keyRef is built from the id; name lets two entries share an id yet stay distinguishable in
// the listing.
std::string profile(const std::string& id, const std::string& name = "N") {
    return R"({"profileId":")" + id + R"(","providerId":"openai","displayName":")" + name +
           R"(","model":"gpt-4o-mini","keyRef":"orvel:ai:)" + id + R"(","hasApiKey":true})";
}

// Flattens a listing to "id/name" strings so that order and repeats can be compared.
std::vector<std::string> ids_and_names(const std::vector<AiProfileRecord>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.profileId + "/" + p.displayName);
    return out;
}

TEST(SharedAiProfiles, IndexPathIsUnderTheRoamingFolder) {
    fakes::FakePorts f;
    EXPECT_EQ(shared_ai_index_path(f.ports).value(), k_index);
    // Working out the path records no file-system call.
    EXPECT_TRUE(f.fs.calls().empty());  // nothing is created
    f.env.folders.erase(KnownFolder::RoamingAppData);
    auto missing = shared_ai_index_path(f.ports);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, CommandErrorKind::Storage);
    EXPECT_EQ(missing.error().message, "无法定位共享配置目录");
}

TEST(SharedAiProfiles, ListsOnlyProfilesNotYetLocal) {
    // A valid local state holding one profile, p_local, whose id should hide matching index
    // entries.
    const std::string local_state = R"({"profiles":[)" + profile("p_local") + R"(],"slotBindings":{}})";
    struct Case {
        std::string name;
        std::function<void(fakes::FakePorts&)> setup;
        std::vector<std::string> listed;
    } cases[] = {
        {"no index", [](auto&) {}, {}},
        {"index not JSON", [](auto& f) { f.fs.add_file(k_index, "[{"); }, {}},
        {"index an object", [](auto& f) { f.fs.add_file(k_index, "{" + profile("a").substr(1)); }, {}},
        {"index entry without keyRef",
         [](auto& f) { f.fs.add_file(k_index, R"([{"profileId":"a","providerId":"x","displayName":"A","model":"m"}])"); },
         {}},
        {"index not UTF-8", [](auto& f) { f.fs.add_file(k_index, "[\xff]"); }, {}},
        {"index unreadable",
         [](auto& f) {
             // Only reads of the index are denied, so the local state stays readable and the empty
             // list comes from the index alone.
             f.fs.add_file(k_index, "[" + profile("a") + "]");
             f.fs.inject([](const std::string& op, const std::string& path) -> std::optional<OsError> {
                 if (op == "read" && path == k_index) return fakes::FakeFileSystem::access_denied();
                 return std::nullopt;
             });
         },
         {}},
        {"no local state: everything, repeats kept",
         [](auto& f) { f.fs.add_file(k_index, "[" + profile("b", "1") + "," + profile("a") + "," + profile("b", "2") + "]"); },
         {"b/1", "a/N", "b/2"}},
        {"local ids left out",
         [&](auto& f) {
             // The shared p_local is dropped although its name differs, since only the id is
             // matched.
             f.fs.add_file(k_state, local_state);
             f.fs.add_file(k_index, "[" + profile("p_local", "shared copy") + "," + profile("c") + "]");
         },
         {"c/N"}},
        {"ids compared exactly",
         [&](auto& f) {
             f.fs.add_file(k_state, local_state);
             // A case change or a trailing space makes an id differ from p_local, so both entries
             // stay listed.
             f.fs.add_file(k_index, "[" + profile("P_LOCAL") + "," + profile("p_local ") + "]");
         },
         {"P_LOCAL/N", "p_local /N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePorts f;
        c.setup(f);
        // true turns sharing on; every case here must still succeed.
        auto listed = list_new_shared_ai_profiles(f.ports, true);
        ASSERT_TRUE(listed.ok()) << listed.error().message;
        EXPECT_EQ(ids_and_names(*listed), c.listed);
        // No recorded file-system call names the shared folder, in line with the path check above,
        // where locating the index recorded none.
        for (const auto& call : f.fs.calls()) EXPECT_EQ(call.find("com.orvel.shared"), std::string::npos) << call;
    }
}

TEST(SharedAiProfiles, SharingOffReadsNothing) {
    fakes::FakePorts f;
    f.fs.add_file(k_index, "[" + profile("a") + "]");
    f.fs.add_file(k_state, "damaged");
    std::vector<std::string> touched;
    // Records the path of every file operation and fails none of them.
    f.fs.inject([&](const std::string&, const std::string& path) -> std::optional<OsError> {
        touched.push_back(path);
        return std::nullopt;
    });
    auto listed = list_new_shared_ai_profiles(f.ports, false);
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
    // Neither the index nor the damaged state was read, which is why no error surfaced.
    EXPECT_TRUE(touched.empty());

    // With sharing off, even a missing roaming folder is not an error.
    f.env.folders.erase(KnownFolder::RoamingAppData);
    EXPECT_TRUE(list_new_shared_ai_profiles(f.ports, false).ok());
}

TEST(SharedAiProfiles, LocalStateAndFolderErrorsFail) {
    struct Case {
        std::string name;
        std::function<void(fakes::FakePorts&)> setup;
        std::string message;
    } cases[] = {
        {"no roaming folder", [](auto& f) { f.env.folders.erase(KnownFolder::RoamingAppData); }, "无法定位共享配置目录"},
        {"damaged local state",
         [](auto& f) {
             f.fs.add_file(k_index, "[" + profile("a") + "]");
             // The index is valid, but the state lacks slotBindings, and that alone fails the
             // listing.
             f.fs.add_file(k_state, R"({"profiles":[]})");
         },
         "AI 配置文件损坏：missing field `slotBindings`"},
        {"damaged local state, no index", [](auto& f) { f.fs.add_file(k_state, "x"); }, "AI 配置文件损坏："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakePorts f;
        c.setup(f);
        auto listed = list_new_shared_ai_profiles(f.ports, true);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().kind, CommandErrorKind::Storage);
        // The message must start with the expected prefix; the last case shows the local state is
        // checked even when no index exists.
        EXPECT_EQ(listed.error().message.rfind(c.message, 0), 0u) << listed.error().message;
    }
}

}  // namespace
}  // namespace qy
