/*
 * Backs the fake ports with in-memory state. FakeFileSystem maps normalized keys to Nodes,
 * FakeEnvironment answers from maps, and FakeClock answers from a counter. Every file-system
 * method takes mu_. Mutating methods record "verb path" before consulting the injector, so failed
 * calls still appear in calls(). Reads (stat, read, list, final) consult the injector but are not
 * recorded. Keys ignore ASCII case, slash style and trailing separators, while each Node keeps the
 * spelling it was last written with for paths() and listing names.
 */
#include "fakes/fake_ports.hpp"

#include "base/unicode.hpp"
#include "base/win_path.hpp"

namespace qy::fakes {

std::string FakeFileSystem::key(const std::string& path) {
    // Windows paths compare without regard to ASCII case; trailing separators don't count.
    std::string k = text::ascii_lower(path);
    for (auto& c : k)
        if (c == '/') c = '\\';
    while (k.size() > 3 && k.back() == '\\') k.pop_back();
    return k;
}

// Called only with mu_ already held by the caller.
void FakeFileSystem::record(std::string call) { calls_.push_back(std::move(call)); }

// The injector runs while the caller holds mu_. It sees the op name and the path exactly as the
// caller gave it.
std::optional<OsError> FakeFileSystem::injected(const std::string& op, const std::string& path) {
    if (!injector_) return std::nullopt;
    return injector_(op, path);
}

// A parent of three characters or fewer counts as a drive root and always exists. Any other parent
// must be a directory node. For example, "C:\a.txt" passes, while "C:\x\a.txt" needs "C:\x".
bool FakeFileSystem::parent_exists(const std::string& path) const {
    auto parent = std::string(winpath::parent(path));
    if (parent.empty() || parent.size() <= 3) return true;  // drive root
    auto it = nodes_.find(key(parent));
    return it != nodes_.end() && it->second.dir;
}

void FakeFileSystem::add_file(const std::string& path, std::string bytes, std::int64_t modified) {
    std::lock_guard lock(mu_);
    // Missing ancestors are made as directories up to the drive root. try_emplace leaves any
    // existing node at those keys untouched.
    for (auto p = std::string(winpath::parent(path)); p.size() > 3; p = std::string(winpath::parent(p)))
        nodes_.try_emplace(key(p), Node{p, true, {}, 0});
    // This replaces whatever node was at path, directory or file.
    nodes_[key(path)] = Node{path, false, std::move(bytes), modified};
}

void FakeFileSystem::add_dir(const std::string& path) {
    std::lock_guard lock(mu_);
    // path itself is included. add_dir("C:\") adds nothing because the loop stops at three
    // characters.
    for (auto p = path; p.size() > 3; p = std::string(winpath::parent(p))) nodes_.try_emplace(key(p), Node{p, true, {}, 0});
}

// Does nothing for an unknown path. Until it is set, metadata reports created as the modified
// time.
void FakeFileSystem::set_created(const std::string& path, std::int64_t created_unix_ns) {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(key(path));
    if (it != nodes_.end()) it->second.created = created_unix_ns;
}

bool FakeFileSystem::exists(const std::string& path) const {
    std::lock_guard lock(mu_);
    return nodes_.count(key(path)) != 0;
}

void FakeFileSystem::erase(const std::string& path) {
    std::lock_guard lock(mu_);
    const std::string k = key(path);
    // Matching the key plus a separator removes the node and everything below it. Erasing "C:\a"
    // removes "c:\a\b" but not "c:\ab". Nothing is recorded or injected.
    for (auto it = nodes_.begin(); it != nodes_.end();)
        it = it->first == k || it->first.starts_with(k + "\\") ? nodes_.erase(it) : std::next(it);
}

bool FakeFileSystem::is_dir(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(key(path));
    return it != nodes_.end() && it->second.dir;
}

std::optional<std::string> FakeFileSystem::contents(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(key(path));
    if (it == nodes_.end() || it->second.dir) return std::nullopt;
    return it->second.bytes;
}

std::vector<std::string> FakeFileSystem::paths() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& [k, n] : nodes_) out.push_back(n.path);
    return out;
}

std::vector<std::string> FakeFileSystem::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// created falls back to modified when set_created was never called for the node.
Result<FileInfo, OsError> FakeFileSystem::metadata(const std::string& path) {
    std::lock_guard lock(mu_);
    if (auto e = injected("stat", path)) return err(*e);
    auto it = nodes_.find(key(path));
    if (it == nodes_.end()) return err(not_found());
    FileInfo info;
    info.is_directory = it->second.dir;
    info.size = it->second.bytes.size();
    info.modified_unix_ns = it->second.modified;
    info.created_unix_ns = it->second.created.value_or(it->second.modified);
    info.attributes = it->second.dir ? 0x10 : 0x20;
    return info;
}

// The fake models no links here, so this gives exactly what metadata gives, including an injected
// "stat" error.
Result<FileInfo, OsError> FakeFileSystem::symlink_metadata(const std::string& path) { return metadata(path); }

Result<std::string, OsError> FakeFileSystem::read_file(const std::string& path) {
    std::lock_guard lock(mu_);
    if (auto e = injected("read", path)) return err(*e);
    auto it = nodes_.find(key(path));
    if (it == nodes_.end()) return err(not_found());
    if (it->second.dir) return err(access_denied());
    return it->second.bytes;
}

// A missing parent fails with path_not_found and a directory at path fails with access_denied.
// Storing path keeps the caller's latest spelling for listings.
Status<OsError> FakeFileSystem::write_file(const std::string& path, std::string_view bytes) {
    std::lock_guard lock(mu_);
    record("write " + path);
    if (auto e = injected("write", path)) return err(*e);
    if (!parent_exists(path)) return err(path_not_found());
    auto& n = nodes_[key(path)];
    if (n.dir) return err(access_denied());
    n.path = path;
    n.bytes = std::string(bytes);
    return ok_unit;
}

// A missing file is created by the append. The parent must exist, as for write_file.
Status<OsError> FakeFileSystem::append_file(const std::string& path, std::string_view bytes) {
    std::lock_guard lock(mu_);
    record("append " + path);
    if (auto e = injected("append", path)) return err(*e);
    if (!parent_exists(path)) return err(path_not_found());
    auto& n = nodes_[key(path)];
    n.path = path;
    n.bytes.append(bytes);
    return ok_unit;
}

// The injector is asked with the source path only. Only that one node moves, and it replaces any
// node already at to. Children of a moved directory stay under the old keys.
Status<OsError> FakeFileSystem::rename_replace(const std::string& from, const std::string& to) {
    std::lock_guard lock(mu_);
    record("rename " + from + " -> " + to);
    if (auto e = injected("rename", from)) return err(*e);
    auto it = nodes_.find(key(from));
    if (it == nodes_.end()) return err(not_found());
    Node moved = it->second;
    nodes_.erase(it);
    moved.path = to;
    nodes_[key(to)] = std::move(moved);
    return ok_unit;
}

// Directories are refused with access_denied; they go through remove_directory.
Status<OsError> FakeFileSystem::remove_file(const std::string& path) {
    std::lock_guard lock(mu_);
    record("remove " + path);
    if (auto e = injected("remove", path)) return err(*e);
    auto it = nodes_.find(key(path));
    if (it == nodes_.end()) return err(not_found());
    if (it->second.dir) return err(access_denied());
    nodes_.erase(it);
    return ok_unit;
}

// Fails only when a file sits at path. Otherwise it makes path and every missing ancestor, so an
// existing directory succeeds.
Status<OsError> FakeFileSystem::create_directories(const std::string& path) {
    std::lock_guard lock(mu_);
    record("mkdir " + path);
    if (auto e = injected("mkdir", path)) return err(*e);
    auto it = nodes_.find(key(path));
    if (it != nodes_.end() && !it->second.dir) return err(OsError{183, "Cannot create a file when that file already exists."});
    for (auto p = path; p.size() > 3; p = std::string(winpath::parent(p))) nodes_.try_emplace(key(p), Node{p, true, {}, 0});
    return ok_unit;
}

// Unlike create_directories, this fails when anything exists at path and needs the parent to exist
// already.
Status<OsError> FakeFileSystem::create_directory(const std::string& path) {
    std::lock_guard lock(mu_);
    record("mkdir_one " + path);
    if (auto e = injected("mkdir_one", path)) return err(*e);
    if (nodes_.count(key(path)) != 0) return err(OsError{183, "Cannot create a file when that file already exists."});
    if (!parent_exists(path)) return err(path_not_found());
    nodes_[key(path)] = Node{path, true, {}, 0};
    return ok_unit;
}

// Emptiness means no key lies under the prefix. "c:\a" is not empty while "c:\a\b" exists, even if
// that node is a file.
Status<OsError> FakeFileSystem::remove_directory(const std::string& path) {
    std::lock_guard lock(mu_);
    record("rmdir " + path);
    if (auto e = injected("rmdir", path)) return err(*e);
    auto it = nodes_.find(key(path));
    if (it == nodes_.end()) return err(not_found());
    if (!it->second.dir) return err(OsError{267, "The directory name is invalid."});
    const std::string prefix = it->first + "\\";
    for (auto& [k, n] : nodes_)
        if (k.starts_with(prefix)) return err(OsError{145, "The directory is not empty."});
    nodes_.erase(it);
    return ok_unit;
}

// Entries are collected under the lock and visited after it is released, so visit may call back
// into the fake. A false return from visit stops the listing.
Status<OsError> FakeFileSystem::list_directory(const std::string& path,
                                               const std::function<bool(const DirEntry&)>& visit) {
    std::vector<DirEntry> entries;
    {
        std::lock_guard lock(mu_);
        if (auto e = injected("list", path)) return err(*e);
        auto it = nodes_.find(key(path));
        if (it == nodes_.end() || !it->second.dir) return err(path_not_found());
        std::string prefix = key(path) + "\\";
        for (auto& [k, n] : nodes_) {
            if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
            // Only direct children are kept. Listing "C:\a" with "c:\a\b" and "c:\a\b\c" yields
            // just b.
            if (k.find('\\', prefix.size()) != std::string::npos) continue;  // deeper
            DirEntry e;
            e.name = std::string(winpath::file_name(n.path));
            e.info.is_directory = n.dir;
            e.info.size = n.bytes.size();
            e.info.modified_unix_ns = n.modified;
            e.info.attributes = n.dir ? 0x10 : 0x20;
            entries.push_back(std::move(e));
        }
    }
    for (auto& e : entries)
        if (!visit(e)) break;
    return ok_unit;
}

// A path at or under a link key is rewritten onto its target, keeping the rest of the path as
// given. With link "c:\l" mapped to "D:\t", "C:\l\x" gives "D:\t\x" even if no node exists. Any
// other path must exist and comes back unchanged.
Result<std::string, OsError> FakeFileSystem::final_path(const std::string& path) {
    std::lock_guard lock(mu_);
    if (auto e = injected("final", path)) return err(*e);
    const std::string k = key(path);
    for (const auto& [link, target] : links_)
        if (k == link || k.starts_with(link + "\\")) return target + path.substr(link.size());
    if (nodes_.find(k) == nodes_.end()) return err(not_found());
    return path;
}

// The same profile root is used every time, so expected paths in tests can be written out
// literally.
std::map<KnownFolder, std::string> FakeEnvironment::default_folders() {
    const std::string profile = "C:\\Users\\tester";
    return {
        {KnownFolder::RoamingAppData, profile + "\\AppData\\Roaming"},
        {KnownFolder::LocalAppData, profile + "\\AppData\\Local"},
        {KnownFolder::Profile, profile},
        {KnownFolder::Desktop, profile + "\\Desktop"},
        {KnownFolder::Documents, profile + "\\Documents"},
        {KnownFolder::Downloads, profile + "\\Downloads"},
        {KnownFolder::Music, profile + "\\Music"},
        {KnownFolder::Pictures, profile + "\\Pictures"},
        {KnownFolder::Videos, profile + "\\Videos"},
        {KnownFolder::StartMenu, profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {KnownFolder::Programs, profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {KnownFolder::CommonStartMenu, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {KnownFolder::CommonPrograms, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {KnownFolder::ProgramData, "C:\\ProgramData"},
        {KnownFolder::ProgramFiles, "C:\\Program Files"},
        {KnownFolder::ProgramFilesX86, "C:\\Program Files (x86)"},
        {KnownFolder::ProgramFilesCommon, "C:\\Program Files\\Common Files"},
        {KnownFolder::ProgramFilesCommonX86, "C:\\Program Files (x86)\\Common Files"},
        {KnownFolder::Windows, "C:\\Windows"},
        {KnownFolder::System, "C:\\Windows\\System32"},
        {KnownFolder::UserProgramFiles, profile + "\\AppData\\Local\\Programs"},
    };
}

// A name that was never set yields nullopt rather than an empty string.
std::optional<std::string> FakeEnvironment::variable(const std::string& name) {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

// A folder missing from folders fails instead of yielding a path.
Result<std::string, OsError> FakeEnvironment::known_folder(KnownFolder folder) {
    auto it = folders.find(folder);
    if (it == folders.end()) return err(OsError{0x80070057u, "The parameter is incorrect."});
    return it->second;
}

std::int64_t FakeClock::now_unix_ns() {
    std::lock_guard lock(mu_);
    return now_ns;
}

// Nothing sleeps. The duration is logged and the clock moves on, so 250 ms adds 250,000,000 to
// now_ns.
void FakeClock::sleep_for(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    sleeps.push_back(d);
    now_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// The offset is added before conversion, so an offset of 3600 shows the civil time one hour after
// UTC.
CivilTime FakeClock::local_time(std::int64_t unix_seconds) { return civil_from_unix(unix_seconds + utc_offset_seconds); }

}  // namespace qy::fakes
