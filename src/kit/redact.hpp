// Keeping secrets and user names out of texts that leave the program or land in its log.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace qy {

// Replaces every secret-like token (an "sk-" key, a "bearer " word and the credential after
// it, anything holding "api_key=", "apikey=" or "token=") together with its separator by
// "[REDACTED] ". Tokens end after a white-space character, '"', '&' or '\''.
std::string redact_secrets(std::string_view text);

// redact_secrets, then the user names of USERNAME and USER inside "\Users\name\",
// "/Users/name/" and "/home/name/" replaced by "[USER]" (exact case).
std::string redact_user_paths(std::string_view text, Environment& env);

}  // namespace qy
