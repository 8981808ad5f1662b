// The Deleter's raw operations over a FakeFileSystem, so that the walks themselves run in
// tests. Links are folders marked as such: what lies below one in the fake stands for its
// target's contents, which no walk may touch.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"
#include "platform/deleter.hpp"

namespace qy::fakes {

class FakeDeleter : public Deleter {
public:
    // A failure to inject, by operation ("list", "delete", "rmdir", "remove_link", "recycle",
    // "schedule") and path.
    using Injector = std::function<std::optional<OsError>(const std::string& op, const std::string& path)>;

    explicit FakeDeleter(FakeFileSystem& fs) : fs_(fs) {}

    bool wine = false;  // links may not be removed
    // Marks a folder (made if missing) as a link.
    void add_link(const std::string& path);
    void inject(Injector f) { injector_ = std::move(f); }
    // Every operation in order, as "op path"; failed ones too.
    std::vector<std::string> calls() const { return calls_; }
    // The calls of one operation, paths only.
    std::vector<std::string> calls_of(const std::string& op) const;

protected:
    Status<OsError> recycle(const std::string& path) override;
    bool can_remove_links() override { return !wine; }
    Result<FileInfo, OsError> entry_info(const std::string& path) override;
    Status<OsError> list(const std::string& folder, const std::function<void(const DirEntry&)>& visit) override;
    Status<OsError> delete_file(const std::string& path) override;
    Status<OsError> remove_empty_folder(const std::string& path) override;
    Status<OsError> remove_link(const std::string& path, const FileInfo& info) override;
    Status<OsError> schedule_delete(const std::string& path) override;

private:
    std::optional<OsError> step(const std::string& op, const std::string& path);
    bool is_link(const std::string& path) const;

    FakeFileSystem& fs_;
    std::set<std::string> links_;  // lower-cased
    std::vector<std::string> calls_;
    Injector injector_;
};

}  // namespace qy::fakes
