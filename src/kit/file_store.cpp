/*
 * Provides the data folder, plus the retrying read and the atomic write used for the program's
 * files. read_text_with_retry sorts a read into text, missing or failed. write_file_atomic writes
 * a sibling .tmp file and renames it over the target. write_json_file pretty-prints a value and
 * hands the text to that write.
 */
#include "kit/file_store.hpp"

#include "base/unicode.hpp"
#include "base/win_path.hpp"
#include "kit/manifest.hpp"

namespace qy {

using namespace std::chrono_literals;

CommandResult<std::string> app_data_dir(const Ports& ports) {
    auto roaming = ports.env->known_folder(KnownFolder::RoamingAppData);
    if (!roaming) return command_error(CommandErrorKind::Storage, "无法定位系统应用数据目录");
    std::string dir = winpath::join(*roaming, manifest_identifier());
    // The folder is created only when its metadata cannot be read; a folder that already exists is
    // used as it is.
    if (!ports.fs->metadata(dir)) {
        if (auto made = ports.fs->create_directories(dir); !made)
            return command_error(CommandErrorKind::Storage, fill("创建数据目录失败：{}", os_error_text(made.error())));
    }
    return dir;
}

ReadTextOutcome read_text_with_retry(const Ports& ports, const std::string& path) {
    // A failed metadata query counts as missing, with no retry.
    if (!ports.fs->metadata(path)) return ReadMissing{};
    std::string last_error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto bytes = ports.fs->read_file(path);
        if (bytes) {
            if (text::is_valid_utf8(*bytes)) return ReadText{std::move(bytes).value()};
            last_error = "stream did not contain valid UTF-8";
        } else {
            // A file that disappears between attempts is reported as missing, not failed.
            if (bytes.error().not_found()) return ReadMissing{};
            last_error = os_error_text(bytes.error());
        }
        // The sleep happens only between attempts, so a read that keeps failing waits at most 200
        // ms in total.
        if (attempt < 3) ports.clock->sleep_for(100ms);
    }
    return ReadFailed{std::move(last_error)};
}

Status<CommandError> write_file_atomic(const Ports& ports, const std::string& path, std::string_view bytes) {
    auto parent = std::string(winpath::parent(path));
    if (!parent.empty() && !ports.fs->metadata(parent)) {
        if (auto made = ports.fs->create_directories(parent); !made)
            return command_error(CommandErrorKind::Storage, fill("创建父目录失败：{}", os_error_text(made.error())));
    }
    // Example: "C:/d/settings.json" is first written as "C:/d/settings.json.tmp" in the same
    // folder, so the rename stays within one directory.
    std::string tmp = path + ".tmp";
    if (auto wrote = ports.fs->write_file(tmp, bytes); !wrote) {
        (void)ports.fs->remove_file(tmp);  // a partly written temporary file helps nobody
        return command_error(CommandErrorKind::Storage, fill("写入临时文件失败：{}", os_error_text(wrote.error())));
    }
    OsError last;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto renamed = ports.fs->rename_replace(tmp, path);
        if (renamed) return ok_unit;
        last = renamed.error();
        // Renames are retried 60 ms apart, which adds at most 120 ms of waiting.
        if (attempt < 3) ports.clock->sleep_for(60ms);
    }
    // The target still holds the previous content; only the temporary copy goes.
    (void)ports.fs->remove_file(tmp);
    return command_error(CommandErrorKind::Storage, fill("原子替换文件失败：{}", os_error_text(last)));
}

Status<CommandError> write_json_file(const Ports& ports, const std::string& path, const json::Value& value,
                                     std::string_view serialize_failed) {
    auto text = json::dump_pretty(value);
    if (!text) return command_error(CommandErrorKind::Internal, fill(serialize_failed, text.error().message));
    return write_file_atomic(ports, path, *text);
}

}  // namespace qy
