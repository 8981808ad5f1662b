/*
 * Asks Win32Environment for each KnownFolder and checks that the path ends with the expected
 * suffix, compared case-insensitively in ASCII. Per-user folders must lie under the Profile
 * folder. Every folder except the one marked otherwise must exist as a directory.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "platform/win32/win32_environment.hpp"
#include "platform/win32/win32_file_system.hpp"

namespace qy::win32 {
namespace {

// Each folder id leads to the folder it names: the paths end as Windows (and Wine) lay them
// out, and the folders exist.
TEST(Win32KnownFoldersTest, EachFolderIsTheOneItNames) {
    struct Case {
        KnownFolder folder;
        std::string suffix;
        bool must_exist = true;
    };
    // Suffixes that begin with ":" pin the folder directly below a drive root, as in C:\windows.
    const std::vector<Case> cases = {
        {KnownFolder::RoamingAppData, "\\appdata\\roaming"},
        {KnownFolder::LocalAppData, "\\appdata\\local"},
        {KnownFolder::Desktop, "\\desktop"},
        {KnownFolder::Documents, "\\documents"},
        {KnownFolder::Downloads, "\\downloads"},
        {KnownFolder::Music, "\\music"},
        {KnownFolder::Pictures, "\\pictures"},
        {KnownFolder::Videos, "\\videos"},
        {KnownFolder::StartMenu, "\\appdata\\roaming\\microsoft\\windows\\start menu"},
        {KnownFolder::Programs, "\\appdata\\roaming\\microsoft\\windows\\start menu\\programs"},
        {KnownFolder::CommonStartMenu, "\\programdata\\microsoft\\windows\\start menu"},
        {KnownFolder::CommonPrograms, "\\programdata\\microsoft\\windows\\start menu\\programs"},
        {KnownFolder::ProgramData, ":\\programdata"},
        {KnownFolder::ProgramFiles, ":\\program files"},
        {KnownFolder::ProgramFilesX86, ":\\program files (x86)"},
        {KnownFolder::ProgramFilesCommon, ":\\program files\\common files"},
        {KnownFolder::ProgramFilesCommonX86, ":\\program files (x86)\\common files"},
        {KnownFolder::Windows, ":\\windows"},
        {KnownFolder::System, ":\\windows\\system32"},
        // Wine's shell does not know it; the fallback is not created.
        {KnownFolder::UserProgramFiles, "\\appdata\\local\\programs", false},
    };
    Win32Environment env;
    Win32FileSystem fs;
    // Profile is resolved first as the base for the per-user checks and must itself exist.
    auto profile = env.known_folder(KnownFolder::Profile);
    ASSERT_TRUE(profile) << os_error_text(profile.error());
    ASSERT_TRUE(fs.metadata(*profile));
    for (const auto& c : cases) {
        auto path = env.known_folder(c.folder);
        ASSERT_TRUE(path) << c.suffix << ": " << os_error_text(path.error());
        SCOPED_TRACE(*path);
        EXPECT_TRUE(text::ends_with_ascii_ci(*path, c.suffix));
        // The AppData folders, Desktop and Documents must lie inside the profile. The added
        // backslash stops a sibling folder whose name merely begins with the profile's name from
        // matching.
        if (c.suffix.find("appdata") != std::string::npos || c.folder == KnownFolder::Desktop ||
            c.folder == KnownFolder::Documents) {
            EXPECT_TRUE(text::starts_with_ascii_ci(*path, *profile + "\\"));
        }
        if (c.must_exist) {
            auto info = fs.metadata(*path);
            ASSERT_TRUE(info) << os_error_text(info.error());
            EXPECT_TRUE(info->is_directory);
        }
    }
    auto system = env.known_folder(KnownFolder::System);
    ASSERT_TRUE(system);
    // reg.exe must be present in the System folder.
    EXPECT_TRUE(fs.metadata(*system + "\\reg.exe"));
}

}  // namespace
}  // namespace qy::win32
