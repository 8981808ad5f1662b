// The user's AI profiles and slot bindings, kept in "ai-state.json" in the data folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/command_error.hpp"
#include "kit/invoke.hpp"
#include "platform/ports.hpp"

namespace qy {

struct AiProfileRecord {
    std::string profileId;
    std::string providerId;
    std::string displayName;
    std::optional<std::string> baseUrlOverride;
    std::string model;
    std::string keyRef;
    bool hasApiKey = false;

    bool operator==(const AiProfileRecord&) const = default;
};

struct AiUserState {
    std::vector<AiProfileRecord> profiles;
    std::map<std::string, std::string> slotBindings;  // slot -> profileId

    bool operator==(const AiUserState&) const = default;
};

json::Read<AiProfileRecord> deserialize_ai_profile(const json::Value& v);
json::Read<AiUserState> deserialize_ai_user_state(const json::Value& v);
json::Value serialize_ai_profile(const AiProfileRecord& p);
json::Value serialize_ai_user_state(const AiUserState& s);

CommandResult<std::string> ai_state_path(const Ports& ports);
// A missing file is the empty state; reading never creates it.
CommandResult<AiUserState> load_ai_user_state(const Ports& ports);
Status<CommandError> save_ai_user_state(const Ports& ports, const AiUserState& state);

// Profiles shared by the maker's tools: "ai-profiles-index.json" in "com.orvel.shared"
// directly under the roaming application-data folder (not under the data folder). This
// program never deletes an entry from it; other tools write it too.
CommandResult<std::string> shared_ai_index_path(const Ports& ports);
json::Read<std::vector<AiProfileRecord>> parse_ai_profile_list(std::string_view text);
json::Value serialize_ai_profiles(const std::vector<AiProfileRecord>& profiles);

// The shared profiles whose ids no local profile has, in index order. Empty without
// sharing (the index is then not read) and when the index is missing, unreadable or
// invalid; a local state that cannot be loaded is an error.
CommandResult<std::vector<AiProfileRecord>> list_new_shared_ai_profiles(const Ports& ports, bool shared_keychain);

// Resolves with the compact state, or rejects with the error.
void reply_ai_user_state(Responder& responder, CommandResult<AiUserState> state);

}  // namespace qy
