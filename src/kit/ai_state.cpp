/*
 * Reads and writes the user's AI profiles and slot bindings as JSON, both in the data folder's
 * state file and in a shared index under the roaming application-data folder. Each record type has
 * a deserializer built on json::RecordReader and a serializer that writes every key, nulls
 * included. Loading and saving go through the file store's JSON helpers.
 * list_new_shared_ai_profiles reads the shared index, then the local state, and keeps only the
 * shared profiles whose ids the local state lacks.
 */
#include "kit/ai_state.hpp"

#include "base/win_path.hpp"
#include "kit/file_store.hpp"

namespace qy {

json::Read<AiProfileRecord> deserialize_ai_profile(const json::Value& v) {
    AiProfileRecord p;
    json::RecordReader r(v, "AiProfileRecord", 7);
    r.req("profileId", p.profileId, json::read_string);
    r.req("providerId", p.providerId, json::read_string);
    r.req("displayName", p.displayName, json::read_string);
    // A missing key and an explicit null both leave the override empty, which is how
    // serialize_ai_profile writes an absent override.
    r.opt("baseUrlOverride", p.baseUrlOverride, json::nullable(json::read_string), std::optional<std::string>());
    r.req("model", p.model, json::read_string);
    r.req("keyRef", p.keyRef, json::read_string);
    // Records written without this key read as having no API key.
    r.opt("hasApiKey", p.hasApiKey, json::read_bool, false);
    // Any missing or mistyped required key fails the whole record; no partly filled profile is
    // returned.
    if (auto f = r.finish(); !f) return err(f.error());
    return p;
}

// Slot bindings must be a JSON object whose values are all strings; the first value of another
// type fails the whole map.
static json::Read<std::map<std::string, std::string>> read_bindings(const json::Value& v) {
    if (!v.is_object()) return err(json::Error{"invalid type: " + json::describe(v) + ", expected a map"});
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto id = json::read_string(it.value());
        if (!id) return err(std::move(id).error());
        out[it.key()] = std::move(id).value();
    }
    return out;
}

json::Read<AiUserState> deserialize_ai_user_state(const json::Value& v) {
    AiUserState s;
    json::RecordReader r(v, "AiUserState", 2);
    r.req("profiles", s.profiles,
          [](const json::Value& list) { return json::read_vector<AiProfileRecord>(list, deserialize_ai_profile); });
    r.req("slotBindings", s.slotBindings, read_bindings);
    if (auto f = r.finish(); !f) return err(f.error());
    return s;
}

json::Value serialize_ai_profile(const AiProfileRecord& p) {
    json::Value v = json::Value::object();
    v["profileId"] = p.profileId;
    v["providerId"] = p.providerId;
    v["displayName"] = p.displayName;
    // The key is always written, as null when there is no override, so the stored shape keeps
    // every key.
    v["baseUrlOverride"] = p.baseUrlOverride ? json::Value(*p.baseUrlOverride) : json::Value(nullptr);
    v["model"] = p.model;
    v["keyRef"] = p.keyRef;
    v["hasApiKey"] = p.hasApiKey;
    return v;
}

json::Value serialize_ai_user_state(const AiUserState& s) {
    json::Value profiles = json::Value::array();
    for (const auto& p : s.profiles) profiles.push_back(serialize_ai_profile(p));
    json::Value bindings = json::Value::object();
    // std::map iterates in key order, so bindings are written sorted by slot name, not in
    // insertion order.
    for (const auto& [slot, id] : s.slotBindings) bindings[slot] = id;
    json::Value v = json::Value::object();
    v["profiles"] = std::move(profiles);
    v["slotBindings"] = std::move(bindings);
    return v;
}

CommandResult<std::string> ai_state_path(const Ports& ports) {
    auto dir = app_data_dir(ports);
    if (!dir) return err(std::move(dir).error());
    return winpath::join(*dir, "ai-state.json");
}

CommandResult<AiUserState> load_ai_user_state(const Ports& ports) {
    auto path = ai_state_path(ports);
    if (!path) return err(std::move(path).error());
    // The helper reports a missing file as an empty optional and a broken one as an error; only
    // the first becomes the empty state below.
    auto stored = read_json_file(ports, *path, deserialize_ai_user_state, "读取 AI 配置失败：{}", "AI 配置文件损坏：{}");
    if (!stored) return err(std::move(stored).error());
    return stored->value_or(AiUserState{});
}

Status<CommandError> save_ai_user_state(const Ports& ports, const AiUserState& state) {
    auto path = ai_state_path(ports);
    if (!path) return err(std::move(path).error());
    return write_json_file(ports, *path, serialize_ai_user_state(state), "序列化 AI 配置失败：{}");
}

CommandResult<std::string> shared_ai_index_path(const Ports& ports) {
    // This location depends on the roaming folder only, so it can be found even when the data
    // folder cannot.
    auto roaming = ports.env->known_folder(KnownFolder::RoamingAppData);
    if (!roaming) return command_error(CommandErrorKind::Storage, "无法定位共享配置目录");
    return winpath::join(winpath::join(*roaming, "com.orvel.shared"), "ai-profiles-index.json");
}

// The whole text must be one JSON array of profile records; one bad record fails the list.
json::Read<std::vector<AiProfileRecord>> parse_ai_profile_list(std::string_view text) {
    return json::parse_record(text, [](const json::Value& list) {
        return json::read_vector<AiProfileRecord>(list, deserialize_ai_profile);
    });
}

json::Value serialize_ai_profiles(const std::vector<AiProfileRecord>& profiles) {
    json::Value v = json::Value::array();
    for (const auto& p : profiles) v.push_back(serialize_ai_profile(p));
    return v;
}

CommandResult<std::vector<AiProfileRecord>> list_new_shared_ai_profiles(const Ports& ports, bool shared_keychain) {
    // Without a shared keychain neither the index nor the local state is read.
    if (!shared_keychain) return std::vector<AiProfileRecord>{};
    auto path = shared_ai_index_path(ports);
    if (!path) return err(std::move(path).error());
    std::vector<AiProfileRecord> shared;
    // Only a successful read is used; any other outcome of the retrying read leaves the shared
    // list empty.
    auto outcome = read_text_with_retry(ports, *path);
    if (auto* text = std::get_if<ReadText>(&outcome)) {
        // Another tool may have written a shape this reader refuses: nothing to offer then.
        if (auto parsed = parse_ai_profile_list(text->text)) shared = std::move(parsed).value();
    }
    // Loaded after the index, and unlike it, a failure here is returned as an error.
    auto state = load_ai_user_state(ports);
    if (!state) return err(std::move(state).error());
    std::vector<AiProfileRecord> fresh;
    for (auto& entry : shared) {
        bool local = false;
        // Profiles match by profileId alone; other fields may differ and the shared entry is still
        // treated as local.
        for (const auto& p : state->profiles) local = local || p.profileId == entry.profileId;
        // Entries are moved out because the shared list is not used again.
        if (!local) fresh.push_back(std::move(entry));
    }
    return fresh;
}

void reply_ai_user_state(Responder& responder, CommandResult<AiUserState> state) {
    if (!state) {
        responder.reject(serialize_command_error(std::move(state).error()));
        return;
    }
    responder.resolve(serialize_ai_user_state(*state));
}

}  // namespace qy
