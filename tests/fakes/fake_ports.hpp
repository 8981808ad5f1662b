// In-memory stand-ins for the OS ports. They record every mutating call in order, so a
// test can assert what happened before what, and let a test inject failures.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace qy::fakes {

class FakeFileSystem : public FileSystem {
public:
    // A failure to inject: called with the operation name ("read", "write", "append",
    // "rename", "remove", "mkdir", "stat", "list") and the path; a value makes the call fail.
    using Injector = std::function<std::optional<OsError>(const std::string& op, const std::string& path)>;

    void add_file(const std::string& path, std::string bytes, std::int64_t modified_unix_ns = 0);
    void add_dir(const std::string& path);
    bool exists(const std::string& path) const;
    bool is_dir(const std::string& path) const;
    std::optional<std::string> contents(const std::string& path) const;
    // Every path below `root` (files and folders), in path order.
    std::vector<std::string> paths() const;

    void inject(Injector f) { injector_ = std::move(f); }
    // Mutating calls in order, as "op path" (rename: "rename from -> to").
    std::vector<std::string> calls() const;

    Result<FileInfo, OsError> metadata(const std::string& path) override;
    Result<FileInfo, OsError> symlink_metadata(const std::string& path) override;
    Result<std::string, OsError> read_file(const std::string& path) override;
    Status<OsError> write_file(const std::string& path, std::string_view bytes) override;
    Status<OsError> append_file(const std::string& path, std::string_view bytes) override;
    Status<OsError> rename_replace(const std::string& from, const std::string& to) override;
    Status<OsError> remove_file(const std::string& path) override;
    Status<OsError> create_directories(const std::string& path) override;
    Status<OsError> list_directory(const std::string& path,
                                   const std::function<bool(const DirEntry&)>& visit) override;

    static OsError not_found() { return OsError{2, "The system cannot find the file specified."}; }
    static OsError path_not_found() { return OsError{3, "The system cannot find the path specified."}; }
    static OsError access_denied() { return OsError{5, "Access is denied."}; }
    static OsError sharing_violation() {
        return OsError{32, "The process cannot access the file because it is being used by another process."};
    }

private:
    struct Node {
        std::string path;  // as first written
        bool dir = false;
        std::string bytes;
        std::int64_t modified = 0;
    };
    static std::string key(const std::string& path);
    std::optional<OsError> injected(const std::string& op, const std::string& path);
    void record(std::string call);
    bool parent_exists(const std::string& path) const;

    mutable std::recursive_mutex mu_;
    std::map<std::string, Node> nodes_;
    std::vector<std::string> calls_;
    Injector injector_;
};

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::map<KnownFolder, std::string> folders{{KnownFolder::RoamingAppData, "C:\\Users\\tester\\AppData\\Roaming"},
                                               {KnownFolder::LocalAppData, "C:\\Users\\tester\\AppData\\Local"}};

    std::optional<std::string> variable(const std::string& name) override;
    Result<std::string, OsError> known_folder(KnownFolder folder) override;
};

// Time stands still unless a test or a sleep moves it; sleeps are recorded, never slept.
class FakeClock : public Clock {
public:
    std::int64_t now_ns = 1'700'000'000'000'000'000;
    std::vector<std::chrono::milliseconds> sleeps;

    std::int64_t now_unix_ns() override;
    void sleep_for(std::chrono::milliseconds d) override;

private:
    std::mutex mu_;
};

// The three fakes together, with `ports` wired to them.
struct FakePorts {
    FakeFileSystem fs;
    FakeEnvironment env;
    FakeClock clock;
    Ports ports{&fs, &env, &clock};
};

}  // namespace qy::fakes
