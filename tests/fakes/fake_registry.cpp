/*
 * Stores each registry root as a tree of Nodes whose subkeys and values are keyed by
 * ASCII-lowercased name, with the spelling kept for enumeration. `open` and `create` map the
 * caller's path through `physical_path`, then hand out FakeKey objects that hold only the root and
 * physical path. Each key operation looks its node up again, so after `delete_tree` removes a
 * subtree its keys report errors instead of dangling. The mutating key calls and `create` are
 * recorded before the access and injected-failure checks, so refused attempts still appear in
 * `calls()`. One recursive mutex guards seeding, lookups and key operations.
 */
#include <algorithm>

#include "base/unicode.hpp"
#include "fakes/fake_ports.hpp"

namespace qy::fakes {

struct FakeRegistry::Node {
    std::string name;
    std::map<std::string, std::pair<std::string, RegValue>> values;  // lower-case name -> (name, value)
    std::map<std::string, std::unique_ptr<Node>> children;           // lower-case name -> key
    // Only reported by `info()`.
    std::int64_t last_write = 0;
};

namespace {

// Gives the prefix used in recorded calls and injector paths.
const char* root_name(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot: return "HKCR";
        case RegRoot::CurrentUser: return "HKCU";
        case RegRoot::LocalMachine: return "HKLM";
        case RegRoot::Users: return "HKU";
    }
    return "?";
}

// Empty segments are dropped, so "\Software\\Foo\" gives {Software, Foo}. An empty path gives no
// parts, which `find` and `make` treat as the root itself.
std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto at = path.find('\\', start);
        if (at == std::string_view::npos) at = path.size();
        if (at > start) parts.emplace_back(path.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

OsError file_not_found() { return OsError{2, "The system cannot find the file specified."}; }

class FakeKey : public RegistryKey {
public:
    FakeKey(FakeRegistry& reg, RegRoot root, std::string physical, RegAccess access)
        : reg_(reg), root_(root), path_(std::move(physical)), access_(access) {}

    // Names are copied under the lock and visited after it, so the visitor can change this key
    // without breaking the loop. They come in order of lowercased name.
    Status<OsError> enum_subkeys(const std::function<bool(const std::string&)>& visit) override {
        std::vector<std::string> names;
        {
            std::lock_guard lock(reg_.mutex());
            auto* n = node();
            if (!n) return err(OsError{1018, "Illegal operation attempted on a registry key that has been marked for deletion."});
            for (auto& [k, child] : n->children) names.push_back(child->name);
        }
        for (auto& name : names)
            if (!visit(name)) break;
        return ok_unit;
    }

    Status<OsError> enum_values(const std::function<bool(const std::string&, const RegValue&)>& visit) override {
        std::vector<std::pair<std::string, RegValue>> values;
        {
            std::lock_guard lock(reg_.mutex());
            auto* n = node();
            if (!n) return err(OsError{1018, "Illegal operation attempted on a registry key that has been marked for deletion."});
            for (auto& [k, v] : n->values) values.push_back(v);
        }
        for (auto& [name, value] : values)
            if (!visit(name, value)) break;
        return ok_unit;
    }

    // A missing key and a missing value both give error 2. Reads are not recorded but can be
    // failed by the injector.
    Result<RegValue, OsError> query(std::string_view name) override {
        std::lock_guard lock(reg_.mutex());
        if (auto e = reg_.injected("query", full(name))) return err(*e);
        auto* n = node();
        if (!n) return err(file_not_found());
        auto it = n->values.find(text::ascii_lower(name));
        if (it == n->values.end()) return err(file_not_found());
        return it->second.second;
    }

    Status<OsError> set(std::string_view name, const RegValue& value) override {
        std::lock_guard lock(reg_.mutex());
        reg_.record("set " + full(name));
        // A read-only handle is refused with 5 before the injector is asked, so the injector never
        // sees those calls.
        if (access_ == RegAccess::Read) return err(OsError{5, "Access is denied."});
        if (auto e = reg_.injected("set", full(name))) return err(*e);
        auto* n = node();
        if (!n) return err(file_not_found());
        // Setting a name again in another case also replaces the stored spelling, so enumeration
        // reports the latest one.
        n->values[text::ascii_lower(name)] = {std::string(name), value};
        return ok_unit;
    }

    Status<OsError> delete_value(std::string_view name) override {
        std::lock_guard lock(reg_.mutex());
        reg_.record("delete_value " + full(name));
        if (access_ == RegAccess::Read) return err(OsError{5, "Access is denied."});
        if (auto e = reg_.injected("delete_value", full(name))) return err(*e);
        auto* n = node();
        if (!n || n->values.erase(text::ascii_lower(name)) == 0) return err(file_not_found());
        return ok_unit;
    }

    // The subkey is appended as given, without view mapping, to this key's physical path.
    Status<OsError> delete_tree(std::string_view subkey) override {
        std::lock_guard lock(reg_.mutex());
        std::string target = subkey.empty() ? path_ : path_ + "\\" + std::string(subkey);
        reg_.record(std::string("delete_tree ") + root_name(root_) + "\\" + target);
        if (access_ == RegAccess::Read) return err(OsError{5, "Access is denied."});
        if (auto e = reg_.injected("delete_tree", std::string(root_name(root_)) + "\\" + target)) return err(*e);
        if (subkey.empty()) {  // empties the key but keeps it, as RegDeleteTreeW(key, NULL) does
            auto* n = node();
            if (!n) return err(file_not_found());
            n->children.clear();
            n->values.clear();
            return ok_unit;
        }
        // Removes the last part from its parent, dropping the whole subtree. For a key at
        // Software\A with subkey "B\C", the parent Software\A\B is found and its child "c" is
        // erased.
        auto parts = split(target);
        auto* parent = reg_.find(root_, path_join(parts, parts.size() - 1));
        if (!parent) return err(file_not_found());
        auto it = parent->children.find(text::ascii_lower(parts.back()));
        if (it == parent->children.end()) return err(file_not_found());
        parent->children.erase(it);
        return ok_unit;
    }

    Result<RegKeyInfo, OsError> info() override {
        std::lock_guard lock(reg_.mutex());
        auto* n = node();
        if (!n) return err(file_not_found());
        // Counts only immediate subkeys and values.
        return RegKeyInfo{static_cast<std::uint32_t>(n->children.size()), static_cast<std::uint32_t>(n->values.size()),
                          n->last_write};
    }

private:
    // A count of 0 gives the empty string, which `find` resolves to the root.
    static std::string path_join(const std::vector<std::string>& parts, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += (i ? "\\" : "") + parts[i];
        return out;
    }
    // Looked up on every call rather than cached, because `delete_tree` may have freed the node.
    FakeRegistry::Node* node() const { return reg_.find(root_, path_); }
    // Gives "ROOT\path:name", the form used for value operations in records and injector paths.
    std::string full(std::string_view value) const {
        return std::string(root_name(root_)) + "\\" + path_ + ":" + std::string(value);
    }

    FakeRegistry& reg_;
    RegRoot root_;
    std::string path_;
    RegAccess access_;
};

}  // namespace

FakeRegistry::FakeRegistry() {
    // One tree per RegRoot, indexed by the enumerator's integer value in `find` and `make`, so the
    // enumerators must map to 0 through 3.
    for (int i = 0; i < 4; ++i) roots_.push_back(std::make_unique<Node>());
}
FakeRegistry::~FakeRegistry() = default;

// Only an HKLM path in the 32-bit view whose first part is Software gets WOW6432Node inserted
// after it, unless the path already has it. In View32, "software\Foo" becomes
// "software\WOW6432Node\Foo"; any other path is only re-joined without empty segments.
std::string FakeRegistry::physical_path(RegRoot root, std::string_view path, RegView view) {
    auto parts = split(path);
    if (root == RegRoot::LocalMachine && view == RegView::View32 && !parts.empty() &&
        text::iequals_ascii(parts[0], "Software") && !(parts.size() > 1 && text::iequals_ascii(parts[1], "WOW6432Node")))
        parts.insert(parts.begin() + 1, "WOW6432Node");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

std::optional<OsError> FakeRegistry::injected(const std::string& op, const std::string& path) {
    if (!injector_) return std::nullopt;
    return injector_(op, path);
}

// Takes no lock itself; every caller already holds `mu_`.
void FakeRegistry::record(std::string call) { calls_.push_back(std::move(call)); }

std::vector<std::string> FakeRegistry::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// Walks case-insensitively and returns nullptr at the first missing part, never creating anything.
FakeRegistry::Node* FakeRegistry::find(RegRoot root, const std::string& physical) const {
    Node* n = roots_[static_cast<int>(root)].get();
    for (const auto& part : split(physical)) {
        auto it = n->children.find(text::ascii_lower(part));
        if (it == n->children.end()) return nullptr;
        n = it->second.get();
    }
    return n;
}

// Creates each missing part on the way down, like creating intermediate keys. Existing nodes and
// their values stay as they are.
FakeRegistry::Node* FakeRegistry::make(RegRoot root, const std::string& physical) {
    Node* n = roots_[static_cast<int>(root)].get();
    for (const auto& part : split(physical)) {
        auto& child = n->children[text::ascii_lower(part)];
        if (!child) {
            child = std::make_unique<Node>();
            // The first spelling of a key name is kept; later paths that differ only in case reuse
            // this node.
            child->name = part;
        }
        n = child.get();
    }
    return n;
}

void FakeRegistry::add_key(RegRoot root, const std::string& path, RegView view) {
    std::lock_guard lock(mu_);
    make(root, physical_path(root, path, view));
}

void FakeRegistry::set(RegRoot root, const std::string& path, const std::string& name, RegValue value, RegView view) {
    std::lock_guard lock(mu_);
    make(root, physical_path(root, path, view))->values[text::ascii_lower(name)] = {name, std::move(value)};
}

// Each UTF-16 unit is written low byte first and two NUL bytes end the data, so "A" gives 41 00 00
// 00.
std::string reg_sz(const std::string& utf8) {
    std::u16string wide = text::utf8_to_utf16(utf8);
    std::string bytes;
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

void FakeRegistry::set_string(RegRoot root, const std::string& path, const std::string& name, const std::string& utf8,
                              RegView view) {
    set(root, path, name, RegValue{reg_type::sz, reg_sz(utf8)}, view);
}

void FakeRegistry::set_dword(RegRoot root, const std::string& path, const std::string& name, std::uint32_t v,
                             RegView view) {
    // Little-endian, as REG_DWORD is: 0x01020304 becomes the bytes 04 03 02 01.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    set(root, path, name, RegValue{reg_type::dword, bytes}, view);
}

bool FakeRegistry::has_key(RegRoot root, const std::string& path, RegView view) const {
    std::lock_guard lock(mu_);
    return find(root, physical_path(root, path, view)) != nullptr;
}

std::optional<RegValue> FakeRegistry::value(RegRoot root, const std::string& path, const std::string& name,
                                            RegView view) const {
    std::lock_guard lock(mu_);
    auto* n = find(root, physical_path(root, path, view));
    if (!n) return std::nullopt;
    auto it = n->values.find(text::ascii_lower(name));
    if (it == n->values.end()) return std::nullopt;
    return it->second.second;
}

// The injector is asked before the existence check, with "ROOT\physical". A missing key gives
// error 2, and opening is not recorded.
Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistry::open(RegRoot root, std::string_view path, RegView view,
                                                                 RegAccess access) {
    std::lock_guard lock(mu_);
    auto physical = physical_path(root, path, view);
    if (auto e = injected("open", std::string(root_name(root)) + "\\" + physical)) return err(*e);
    if (!find(root, physical)) return err(file_not_found());
    return std::unique_ptr<RegistryKey>(std::make_unique<FakeKey>(*this, root, physical, access));
}

// Builds any missing parents and always returns a key with full access.
Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistry::create(RegRoot root, std::string_view path, RegView view) {
    std::lock_guard lock(mu_);
    auto physical = physical_path(root, path, view);
    record(std::string("create ") + root_name(root) + "\\" + physical);
    if (auto e = injected("create", std::string(root_name(root)) + "\\" + physical)) return err(*e);
    make(root, physical);
    return std::unique_ptr<RegistryKey>(std::make_unique<FakeKey>(*this, root, physical, RegAccess::All));
}

std::vector<FakeProcesses::Call> FakeProcesses::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

// The call is recorded before `on_run` runs and outside the lock, so it is kept even if `on_run`
// fails, and `on_run` can call `calls()` without deadlocking on the non-recursive mutex.
Result<ProcessOutput, OsError> FakeProcesses::run(const std::string& program, const std::string& command_line,
                                                  const RunOptions& options) {
    Call call{program, command_line, options.timeout};
    {
        std::lock_guard lock(mu_);
        calls_.push_back(call);
    }
    return on_run(call);
}

}  // namespace qy::fakes
