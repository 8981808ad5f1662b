/*
 * Both readers hand the lookup of key to read_arg and differ only in the decoder they pass:
 * deserialize_installed_app for one record, or json::read_vector applying it to every element of a
 * list.
 */
#include "features/uninstaller/app_args.hpp"

#include "kit/invoke.hpp"

namespace qy {

Result<InstalledApp, std::string> take_app_arg(const json::Value& args, std::string_view command,
                                               std::string_view key) {
    return read_arg(args, command, key, deserialize_installed_app);
}

Result<std::vector<InstalledApp>, std::string> read_apps_argument(const json::Value& args, std::string_view command,
                                                                  std::string_view key) {
    return read_arg(args, command, key, [](const json::Value& v) {
        return json::read_vector<InstalledApp>(v, deserialize_installed_app);
    });
}

}  // namespace qy
