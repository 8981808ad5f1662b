// A registry key of its own for each adapter test: Software\QuellaryTest\<suite>.<test>
// under HKEY_CURRENT_USER and, in both views, under HKEY_LOCAL_MACHINE. Removed before the
// test (left over from an interrupted run) and after it; the shared QuellaryTest key stays,
// since tests running at the same time create their keys below it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide.hpp"

namespace qy::win32::test_support {

inline bool key_exists(HKEY root, const std::string& path, REGSAM view = 0) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, to_wide(path).c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

class TestKeys {
public:
    static constexpr const char* k_parent = "Software\\QuellaryTest";

    // Named after the running test.
    TestKeys() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        leaf = std::string(info->test_suite_name()) + "." + info->name();
        for (auto& c : leaf)
            if (c == '/' || c == '\\') c = '_';
        key = std::string(k_parent) + "\\" + leaf;
        clean();
    }
    ~TestKeys() { clean(); }
    TestKeys(const TestKeys&) = delete;
    TestKeys& operator=(const TestKeys&) = delete;

    std::string leaf;  // "<suite>.<test>"
    std::string key;   // "Software\\QuellaryTest\\<suite>.<test>"

private:
    void clean() {
        const struct {
            HKEY root;
            REGSAM view;
        } places[] = {{HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
        // Only ever a named key below the shared parent, never an empty name.
        if (leaf.empty()) return;
        for (const auto& place : places) {
            HKEY parent = nullptr;
            if (RegOpenKeyExW(place.root, to_wide(k_parent).c_str(), 0, KEY_ALL_ACCESS | place.view, &parent) !=
                ERROR_SUCCESS)
                continue;
            RegDeleteTreeW(parent, to_wide(leaf).c_str());
            RegCloseKey(parent);
        }
    }
};

class RegistrySandboxTest : public ::testing::Test {
protected:
    static bool exists(HKEY root, const std::string& path, REGSAM view = 0) { return key_exists(root, path, view); }

    TestKeys keys;
    const std::string& leaf = keys.leaf;
    const std::string& key = keys.key;
};

}  // namespace qy::win32::test_support
