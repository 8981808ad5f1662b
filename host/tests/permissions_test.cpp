/*
 * Checks the host's permission table and URL scope against fixed expectations. granted_keys must
 * return the table in a checkable shape, is_granted must match keys exactly, and opener_allows
 * must accept only the listed schemes. Each check streams its input into the failure message, so a
 * failing row names itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "permissions.hpp"

namespace qyhost {
namespace {

TEST(Permissions, TableHoldsTheGrantedKeysInByteOrder) {
    auto keys = granted_keys();
    // The count is pinned, so adding or removing a granted key means changing this number too.
    EXPECT_EQ(keys.size(), 124u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // On a sorted range, having no two equal neighbours means there are no duplicates anywhere.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    for (auto key : keys) EXPECT_EQ(key.rfind("plugin:", 0), 0u) << key;
}

TEST(Permissions, PageCallsAreGrantedAndOthersRefused) {
    struct Case {
        const char* key;
        bool granted;
    };
    // Matching is exact: a different letter case or a trailing blank makes a key unknown, and so
    // do the empty key and keys without the plugin prefix.
    const Case cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:window|show", true},
        {"plugin:window|minimize", true},
        {"plugin:window|close", true},
        {"plugin:window|set_always_on_top", true},
        {"plugin:window|start_dragging", true},
        {"plugin:window|start_resize_dragging", true},
        {"plugin:process|exit", true},
        {"plugin:opener|open_url", true},
        {"plugin:clipboard-manager|write_text", true},
        {"plugin:dialog|save", true},
        {"plugin:window-state|save_window_state", true},
        // The shortcut changes only through the core; the clipboard only writes.
        {"plugin:global-shortcut|register", false},
        {"plugin:global-shortcut|unregister_all", false},
        {"plugin:clipboard-manager|read_text", false},
        {"plugin:window|set_fullscreen", false},
        {"plugin:shell|execute", false},
        {"plugin:window|Show", false},
        {"plugin:window|show ", false},
        {"kit_get_manifest", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_granted(c.key), c.granted) << c.key;
}

TEST(Permissions, OpenerScope) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // Scheme letters are compared without regard to case, but the text must begin with the scheme
    // itself, so a leading blank or a scheme-relative form is refused.
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true},
        {"tel:+8610123", true},
        {"https:example.org", false},  // "https://*" needs the authority
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quellary://localhost/", false},
        {"ftp://example.org", false},
        {"//example.org", false},
        {"example.org", false},
        {" https://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace qyhost
