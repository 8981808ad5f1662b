// Reading the `app` and `apps` arguments of the commands that act on programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "features/uninstaller/installed_app.hpp"

namespace qy {

// Both fail with the IPC layer's argument error text, which rejects the invoke as is:
// "invalid args `{key}` for command `{command}`: {reason}".

// One record under `key` of the invoke's argument object.
Result<InstalledApp, std::string> take_app_arg(const json::Value& args, std::string_view command,
                                               std::string_view key);

// A list of records under `key`, in order; the first bad element fails the whole list.
Result<std::vector<InstalledApp>, std::string> read_apps_argument(const json::Value& args, std::string_view command,
                                                                  std::string_view key);

}  // namespace qy
