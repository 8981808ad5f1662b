/*
 * Checks that a full registry path parses into root, subkey, view and access, and the tree
 * deletion built on that parse. Only the two long root names in upper case, followed by a
 * backslash, are accepted. HKEY_CURRENT_USER always uses the default view; HKEY_LOCAL_MACHINE uses
 * the 32-bit view when a WOW6432Node segment, matched in any case, has something after it, and the
 * 64-bit view otherwise. The deletion tests use a fake registry whose injected hook records every
 * operation, so refusals can be shown to touch nothing.
 */
#include "features/uninstaller/registry_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

TEST(RegistryPathsTest, ParsesTheTwoRootsWithTheirViews) {
    struct Case {
        std::string path;
        std::optional<ParsedRegistryPath> parsed;
    };
    // Every parsed path asks for write access, and the subkey keeps its text as written,
    // WOW6432Node included.
    const auto cu = [](std::string sub) {
        return ParsedRegistryPath{RegRoot::CurrentUser, std::move(sub), RegView::Default, RegAccess::Write};
    };
    const auto lm = [](std::string sub, RegView view) {
        return ParsedRegistryPath{RegRoot::LocalMachine, std::move(sub), view, RegAccess::Write};
    };
    const std::vector<Case> cases = {
        {"HKEY_CURRENT_USER\\Software\\Vendor", cu("Software\\Vendor")},
        {"HKEY_CURRENT_USER\\", cu("")},
        // Every HKEY_CURRENT_USER path without a view, even one through WOW6432Node.
        {"HKEY_CURRENT_USER\\Software\\WOW6432Node\\Vendor", cu("Software\\WOW6432Node\\Vendor")},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\Tool", lm("SOFTWARE\\WOW6432Node\\Vendor\\Tool", RegView::View32)},
        {"HKEY_LOCAL_MACHINE\\software\\wow6432node\\x", lm("software\\wow6432node\\x", RegView::View32)},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node", lm("SOFTWARE\\WOW6432Node", RegView::View64)},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", lm("SOFTWARE\\Vendor", RegView::View64)},
        {"HKEY_LOCAL_MACHINE\\", lm("", RegView::View64)},
        {"hkey_current_user\\Software\\Vendor", std::nullopt},
        {"HKCU\\Software\\Vendor", std::nullopt},
        {"HKLM\\SOFTWARE\\Vendor", std::nullopt},
        {"HKEY_CLASSES_ROOT\\Vendor", std::nullopt},
        {"HKEY_USERS\\S-1-5-21\\Software", std::nullopt},
        {"HKEY_CURRENT_USER", std::nullopt},
        {" HKEY_CURRENT_USER\\Software", std::nullopt},
        {"", std::nullopt},
    };
    // Refused forms include lower-case and short root names, other roots, a root without its
    // backslash and a leading space.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(parse_registry_path(c.path), c.parsed);
    }
}

// Seeds a tree under Software\Vendor plus a value on Software itself. The hook returns no error,
// so operations go ahead and are only logged.
class DeleteRegistryTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.registry.set_string(RegRoot::CurrentUser, "Software\\Vendor\\Tool", "v", "1");
        f.registry.set_string(RegRoot::CurrentUser, "Software\\Vendor\\Tool\\Deep", "v", "2");
        f.registry.set_string(RegRoot::CurrentUser, "Software\\Vendor\\Other", "v", "3");
        f.registry.set_string(RegRoot::CurrentUser, "Software", "kept", "4");
        // Every registry operation, opens included.
        f.registry.inject([this](const std::string& op, const std::string& path) -> std::optional<OsError> {
            touched.push_back(op + " " + path);
            return std::nullopt;
        });
    }

    fakes::FakePorts f;
    std::vector<std::string> touched;
};

// An empty segment, trailing or doubled, is refused as unsupported, since it would name the
// parent. A subkey of one segment or none is refused as top level, and every refusal comes before
// any registry call.
TEST_F(DeleteRegistryTreeTest, RefusesBeforeOpeningAnything) {
    struct Case {
        std::string path, message;
    };
    const std::string unsupported = "不支持的注册表根路径", top_level = "禁止删除顶层注册表键";
    const std::vector<Case> cases = {
        // An empty leaf would name the parent, and the tree deletion would empty it.
        {"HKEY_CURRENT_USER\\Software\\", unsupported},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\", unsupported},
        {"HKEY_CURRENT_USER\\Software\\\\Vendor", unsupported},
        {"HKEY_CURRENT_USER\\\\Software\\Vendor", unsupported},
        {"HKEY_CURRENT_USER\\Software", top_level},
        {"HKEY_CURRENT_USER\\", top_level},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", top_level},
        {"HKCU\\Software\\Vendor", unsupported},
        {"hkey_current_user\\Software\\Vendor", unsupported},
        {"HKEY_CLASSES_ROOT\\Vendor", unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto deleted = delete_registry_tree(f.ports, c.path);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), c.message);
    }
    EXPECT_TRUE(touched.empty()) << touched.front();
    EXPECT_TRUE(f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor\\Tool\\Deep"));
    EXPECT_TRUE(f.registry.value(RegRoot::CurrentUser, "Software", "kept"));
}

TEST_F(DeleteRegistryTreeTest, DeletesTheKeyWithItsTreeAndNothingElse) {
    // Exactly one tree deletion is made, on the named key; its sibling Other survives.
    ASSERT_TRUE(delete_registry_tree(f.ports, "HKEY_CURRENT_USER\\Software\\Vendor\\Tool"));
    EXPECT_FALSE(f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor\\Tool"));
    EXPECT_TRUE(f.registry.has_key(RegRoot::CurrentUser, "Software\\Vendor\\Other"));
    EXPECT_EQ(f.registry.calls(), std::vector<std::string>{"delete_tree HKCU\\Software\\Vendor\\Tool"});
}

TEST_F(DeleteRegistryTreeTest, DeletesInTheViewThePathNames) {
    for (RegView view : {RegView::View32, RegView::View64})
        f.registry.set_string(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\Tool", "v", "x", view);
    // The WOW6432Node spelling selects the 32-bit view, so only that view's copy goes; the plain
    // path then removes the 64-bit copy.
    ASSERT_TRUE(delete_registry_tree(f.ports, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\Tool"));
    EXPECT_FALSE(f.registry.has_key(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\Tool", RegView::View32));
    EXPECT_TRUE(f.registry.has_key(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\Tool", RegView::View64));

    ASSERT_TRUE(delete_registry_tree(f.ports, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tool"));
    EXPECT_FALSE(f.registry.has_key(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\Tool", RegView::View64));
}

TEST_F(DeleteRegistryTreeTest, AMissingKeyIsAFailure) {
    struct Case {
        std::string path, message;
    };
    const std::string missing = "The system cannot find the file specified. (os error 2)";
    // The message shows which step failed: a missing parent fails when opening, while a missing
    // leaf under an existing parent fails when deleting; each appends the system's error text.
    const std::vector<Case> cases = {
        {"HKEY_CURRENT_USER\\Software\\Gone\\Tool", "打开注册表失败（可能需要管理员权限）：" + missing},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Gone", "删除注册表项失败：" + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto deleted = delete_registry_tree(f.ports, c.path);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), c.message);
    }
}

}  // namespace
}  // namespace qy
