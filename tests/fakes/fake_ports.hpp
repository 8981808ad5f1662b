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
    // "rename", "remove", "mkdir", "mkdir_one", "rmdir", "stat", "list") and the path; a
    // value makes the call fail.
    using Injector = std::function<std::optional<OsError>(const std::string& op, const std::string& path)>;

    void add_file(const std::string& path, std::string bytes, std::int64_t modified_unix_ns = 0);
    void add_dir(const std::string& path);
    // The creation time that metadata reports for an existing entry (else its write time).
    void set_created(const std::string& path, std::int64_t created_unix_ns);
    bool exists(const std::string& path) const;
    bool is_dir(const std::string& path) const;
    // Drops an entry and everything below it, unrecorded (what a removed link stood for).
    void erase(const std::string& path);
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
    Status<OsError> create_directory(const std::string& path) override;
    Status<OsError> remove_directory(const std::string& path) override;
    // Links: a path below `link` really lives below `target`.
    void add_link(const std::string& link, const std::string& target) { links_[key(link)] = target; }
    Result<std::string, OsError> final_path(const std::string& path) override;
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
        std::optional<std::int64_t> created;
    };
    static std::string key(const std::string& path);
    std::optional<OsError> injected(const std::string& op, const std::string& path);
    void record(std::string call);
    bool parent_exists(const std::string& path) const;

    mutable std::recursive_mutex mu_;
    std::map<std::string, Node> nodes_;
    std::vector<std::string> calls_;
    Injector injector_;
    std::map<std::string, std::string> links_;
};

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    // A default Windows layout for the user "tester".
    std::map<KnownFolder, std::string> folders = default_folders();
    static std::map<KnownFolder, std::string> default_folders();

    std::optional<std::string> variable(const std::string& name) override;
    Result<std::string, OsError> known_folder(KnownFolder folder) override;
};

// Time stands still unless a test or a sleep moves it; sleeps are recorded, never slept.
// Local time is UTC shifted by `utc_offset_seconds`.
class FakeClock : public Clock {
public:
    std::int64_t now_ns = 1'700'000'000'000'000'000;
    std::int64_t utc_offset_seconds = 0;
    std::vector<std::chrono::milliseconds> sleeps;

    std::int64_t now_unix_ns() override;
    void sleep_for(std::chrono::milliseconds d) override;
    CivilTime local_time(std::int64_t unix_seconds) override;

private:
    std::mutex mu_;
};

// An in-memory registry: one tree per root, the 32-bit view of HKLM\Software stored under
// Software\WOW6432Node as Windows does. Names compare without regard to ASCII case.
class FakeRegistry : public Registry {
public:
    struct Node;
    using Injector = std::function<std::optional<OsError>(const std::string& op, const std::string& path)>;

    FakeRegistry();
    ~FakeRegistry() override;

    // Seeding and inspection, with the same views as the port.
    void set(RegRoot root, const std::string& path, const std::string& name, RegValue value, RegView view = RegView::View64);
    void set_string(RegRoot root, const std::string& path, const std::string& name, const std::string& utf8,
                    RegView view = RegView::View64);
    void set_dword(RegRoot root, const std::string& path, const std::string& name, std::uint32_t v,
                   RegView view = RegView::View64);
    void add_key(RegRoot root, const std::string& path, RegView view = RegView::View64);
    bool has_key(RegRoot root, const std::string& path, RegView view = RegView::View64) const;
    std::optional<RegValue> value(RegRoot root, const std::string& path, const std::string& name,
                                  RegView view = RegView::View64) const;
    // Mutating calls in order, as "op ROOT\path[:value]".
    std::vector<std::string> calls() const;
    void inject(Injector f) { injector_ = std::move(f); }

    Result<std::unique_ptr<RegistryKey>, OsError> open(RegRoot root, std::string_view path, RegView view,
                                                       RegAccess access) override;
    Result<std::unique_ptr<RegistryKey>, OsError> create(RegRoot root, std::string_view path, RegView view) override;

    // The stored path of a key in a view (the 32-bit view of HKLM\Software maps below
    // WOW6432Node); used by the key objects.
    static std::string physical_path(RegRoot root, std::string_view path, RegView view);
    std::optional<OsError> injected(const std::string& op, const std::string& path);
    void record(std::string call);
    Node* find(RegRoot root, const std::string& physical) const;
    Node* make(RegRoot root, const std::string& physical);
    std::recursive_mutex& mutex() const { return mu_; }

private:
    mutable std::recursive_mutex mu_;
    std::vector<std::unique_ptr<Node>> roots_;
    std::vector<std::string> calls_;
    Injector injector_;
};

// UTF-16LE bytes of a UTF-8 text with its terminating NUL, as REG_SZ data holds it.
std::string reg_sz(const std::string& utf8);

// Answers `run` from a script of expected calls; records every call.
class FakeProcesses : public Processes {
public:
    struct Call {
        std::string program, command_line;
        std::optional<std::chrono::milliseconds> timeout;
    };
    // Called for every run; returns the outcome the test wants.
    std::function<Result<ProcessOutput, OsError>(const Call&)> on_run = [](const Call&) -> Result<ProcessOutput, OsError> {
        return ProcessOutput{};
    };
    bool elevated = false;

    std::vector<Call> calls() const;
    Result<ProcessOutput, OsError> run(const std::string& program, const std::string& command_line,
                                       const RunOptions& options) override;
    Result<bool, OsError> is_elevated() override { return elevated; }

private:
    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

// The fakes together, with `ports` wired to them.
struct FakePorts {
    FakeFileSystem fs;
    FakeEnvironment env;
    FakeClock clock;
    FakeRegistry registry;
    FakeProcesses processes;
    Ports ports{&fs, &env, &clock, &registry, &processes};
};

}  // namespace qy::fakes
