/*
 * Joins the local application-data folder, the manifest identifier and "logs"; a failed folder
 * lookup passes its OsError on unchanged.
 */
#include "kit/log_dir.hpp"

#include "base/win_path.hpp"
#include "kit/manifest.hpp"

namespace qy {

Result<std::string, OsError> log_dir(const Ports& ports) {
    auto local = ports.env->known_folder(KnownFolder::LocalAppData);
    if (!local.ok()) return err(std::move(local).error());
    return winpath::join(winpath::join(local.value(), app_manifest().identifier), "logs");
}

}  // namespace qy
