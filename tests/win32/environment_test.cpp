/*
 * Checks Win32Environment against the process environment and the shell's known folders. Each
 * variable case is set, read back as UTF-8 and removed again. The roaming and local application
 * data folders must be distinct existing directories with a drive-letter path.
 */
#include "platform/win32/win32_environment.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_file_system.hpp"

namespace qy::win32 {
namespace {

TEST(Win32EnvironmentTest, VariablesReadBackAsUtf8) {
    struct Case {
        std::wstring name;
        std::optional<std::wstring> set;  // nullopt: left unset
        std::optional<std::string> expected;
    };
    std::string long_value;
    // 3000 copies of é take 6000 bytes of UTF-8 against 3000 wide characters.
    for (int i = 0; i < 3000; ++i) long_value += "é";
    const std::vector<Case> cases = {
        {L"QY_TEST_中文", L"值 ☃ \U0001D11E", "值 ☃ 𝄞"},
        // Longer than the first buffer: the read must grow it.
        {L"QY_TEST_LONG", std::wstring(3000, L'é'), long_value},
        {L"QY_TEST_EMPTY", L"", ""},
        {L"QY_TEST_UNSET", std::nullopt, std::nullopt},
        // A lone surrogate is not Unicode text.
        {L"QY_TEST_BROKEN", std::wstring(L"a") + wchar_t(0xD800) + L"b", std::nullopt},
    };
    Win32Environment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(from_wide(c.name));
        // A null value deletes the variable; for the unset case, a failed delete of a missing
        // variable is accepted.
        ASSERT_TRUE(SetEnvironmentVariableW(c.name.c_str(), c.set ? c.set->c_str() : nullptr) || !c.set);
        EXPECT_EQ(env.variable(from_wide(c.name)), c.expected);
        // Removed after each case so that no test variable leaks into later cases or tests.
        SetEnvironmentVariableW(c.name.c_str(), nullptr);
    }
}

TEST(Win32EnvironmentTest, KnownFoldersAreExistingFolders) {
    Win32Environment env;
    Win32FileSystem fs;
    std::vector<std::string> paths;
    for (KnownFolder folder : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData}) {
        auto path = env.known_folder(folder);
        ASSERT_TRUE(path) << os_error_text(path.error());
        SCOPED_TRACE(*path);
        ASSERT_GT(path->size(), 3u);
        // A path such as "C:\..." has ":\" at index 1.
        EXPECT_EQ(path->substr(1, 2), ":\\");
        auto info = fs.metadata(*path);
        ASSERT_TRUE(info) << os_error_text(info.error());
        EXPECT_TRUE(info->is_directory);
        paths.push_back(*path);
    }
    EXPECT_NE(paths[0], paths[1]);
}

}  // namespace
}  // namespace qy::win32
