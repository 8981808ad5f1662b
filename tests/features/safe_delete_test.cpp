/*
 * Checks the guard deciding whether the uninstaller may delete a path, and the canonical form it
 * compares. ProtectedPaths is built from an environment's known folders plus fixed forms on C: and
 * other drives. is_safe_to_delete refuses non-full paths, roots, the Windows folder and all below
 * it, and the program, data, user, profile and Start Menu folders themselves, but allows what lies
 * below them. Slashes, case, dot segments, trailing dots and spaces, device prefixes and local
 * shares are normalised first, and text that cannot be told apart from a protected folder is
 * refused.
 */
#include "features/uninstaller/safe_delete.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_ports.hpp"

namespace qy {
namespace {

struct Case {
    std::string path;
    bool safe;
};

// Runs each case through the guard, tagging failures with the path.
void expect_cases(const ProtectedPaths& guard, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_safe_to_delete(guard, c.path), c.safe);
    }
}

// The default layout of the fake environment: user "tester" on C:.
TEST(SafeDeleteTest, RefusesSystemAndUserRootsInEveryForm) {
    fakes::FakeEnvironment env;
    const ProtectedPaths guard(env);
    expect_cases(guard, {
        // Not a full path.
        {"", false},
        {"C:", false},
        {"Windows", false},
        {"Program Files\\Acme", false},
        {"C:Windows", false},
        {"\\Windows", false},
        {"..\\..\\Windows", false},
        // Roots.
        {"c:\\", false},
        {"D:\\", false},
        {"d:", false},
        {"\\\\?\\C:\\", false},
        {"\\\\server\\share", false},
        {"\\\\server\\share\\", false},
        // The Windows folder and everything below it, however written.
        {"C:\\Windows\\", false},
        {"c:\\windows\\temp\\x", false},
        {"C:/Windows/System32", false},
        {"C:\\Program Files\\..\\Windows", false},
        {"C:\\Program Files\\Acme\\..\\..\\Windows\\Fonts", false},
        {"C:\\Windows.", false},
        {"C:\\Windows. . \\System32", false},
        {"\\\\?\\C:\\Windows", false},
        {"\\\\.\\C:\\Windows\\SysWOW64", false},
        {"\\??\\C:\\Windows", false},
        {"\\\\localhost\\C$\\Windows", false},
        {"\\\\?\\UNC\\localhost\\c$\\Program Files", false},
        // Other ways back to local folders: administrative and this machine's own shares,
        // and short names in Windows' and in Wine's form.
        {"\\\\localhost\\admin$\\System32", false},
        {"\\\\server\\print$\\x", false},
        {"\\\\127.0.0.1\\Users\\tester\\Documents", false},
        {"\\\\LOCALHOST\\share\\Acme", false},
        {"C:\\PROGRA~1", false},
        {"C:\\PROG~FBU", false},
        {"C:\\prog~bdq\\Acme", false},
        {"C:\\.\\Windows", false},
        {"C:\\\\Windows", false},
        {"C:\\..\\Windows", false},
        {"D:\\Windows\\Temp", false},
        // Program and data roots, on every drive.
        {"C:\\Program Files", false},
        {"c:\\program files (x86)\\", false},
        {"C:\\Program Files\\Common Files", false},
        {"C:\\Program Files (x86)\\Common Files", false},
        {"C:\\ProgramData", false},
        {"E:\\Program Files", false},
        {"d:\\programdata", false},
        {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu", false},
        {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", false},
        // Users, profiles and the folders in them, this user's and anyone's.
        {"c:\\users\\", false},
        {"C:\\Users\\tester", false},
        {"C:\\Users\\someone", false},
        {"C:\\Users\\Public", false},
        {"C:\\Users\\tester\\AppData", false},
        {"C:\\Users\\tester\\AppData\\Roaming", false},
        {"C:\\Users\\tester\\AppData\\Local\\", false},
        {"C:\\Users\\tester\\AppData\\LocalLow", false},
        {"C:\\Users\\tester\\AppData\\Local\\Programs", false},
        {"C:\\Users\\someone\\AppData\\Roaming", false},
        {"C:\\Users\\tester\\Desktop", false},
        {"C:\\Users\\tester\\Documents", false},
        {"C:\\Users\\tester\\Downloads", false},
        {"C:\\Users\\tester\\Music", false},
        {"C:\\Users\\tester\\Pictures", false},
        {"C:\\Users\\tester\\Videos", false},
        {"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", false},
        {"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", false},
        {"C:\\Users\\tester\\AppData\\Roaming\\Microsoft", false},
        {"c:/users/TESTER/appdata/roaming/", false},
        // What cannot be told apart from a protected folder by its text.
        {"C:\\PROGRA~1", false},
        {"C:\\PROGRA~1\\Acme", false},
        {"C:\\Windows\\*", false},
        {"C:\\Users\\tester:stream", false},
        {"C:\\Acme\\...\\x", false},
        {"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\Acme", false},
        // Below the protected folders.
        {"C:\\Program Files\\Acme", true},
        {"C:\\Program Files (x86)\\Acme Tools\\", true},
        {"C:\\Program Files\\Common Files\\Acme", true},
        {"C:\\ProgramData\\Acme", true},
        {"c:\\users\\someone\\AppData\\Roaming\\Tool", true},
        {"C:\\Users\\tester\\AppData\\Local\\Programs\\Acme", true},
        {"C:\\Users\\tester\\Desktop\\Acme.lnk", true},
        {"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Acme", true},
        {"C:/Program Files/Acme/../Beta", true},
        {"\\\\?\\C:\\Program Files\\Acme", true},
        {"c:\\win", true},
        {"C:\\Windows Apps", true},
        {"D:\\Games\\Acme", true},
        {"D:\\Acme~Tools", true},
        {"\\\\server\\share\\Acme", true},
        {"C:\\Program Files\\中文软件", true},
    });
}

TEST(SafeDeleteTest, GuardsTheFoldersWhereThisMachineHasThem) {
    fakes::FakeEnvironment env;
    // The moved known folders are protected where they now lie, together with their parents and
    // the profile's standard subfolders, and the moved Windows folder keeps everything below it
    // protected.
    env.folders[KnownFolder::Profile] = "E:\\Profiles\\tester";
    env.folders[KnownFolder::Documents] = "D:\\Docs\\tester";
    env.folders[KnownFolder::Windows] = "F:\\WinNT";
    env.folders[KnownFolder::System] = "F:\\WinNT\\System32";
    env.folders[KnownFolder::ProgramFiles] = "G:\\Apps";
    const ProtectedPaths guard(env);
    expect_cases(guard, {
        {"D:\\Docs\\tester", false},
        {"D:\\Docs", false},
        {"D:\\Docs\\tester\\Acme", true},
        {"E:\\Profiles\\tester", false},
        {"E:\\Profiles", false},
        {"E:\\Profiles\\tester\\AppData\\Roaming", false},
        {"E:\\Profiles\\tester\\Downloads", false},
        {"E:\\Profiles\\tester\\Acme", true},
        {"F:\\WinNT", false},
        {"F:\\WinNT\\Temp\\x", false},
        {"G:\\Apps", false},
        {"G:\\Apps\\Acme", true},
    });
}

TEST(SafeDeleteTest, FixedFormsHoldWithoutAnEnvironment) {
    fakes::FakeEnvironment env;
    // With no known folders at all, the fixed forms on C: still protect the system, program and
    // profile folders.
    env.folders.clear();
    const ProtectedPaths guard(env);
    expect_cases(guard, {
        {"C:\\Windows\\System32", false},
        {"C:\\Users\\tester\\AppData\\Roaming", false},
        {"C:\\Program Files", false},
        {"C:\\Program Files\\Acme", true},
    });
    // The overload on the ports reads the same environment.
    fakes::FakePorts f;
    EXPECT_FALSE(is_safe_to_delete(f.ports, "C:\\Users\\tester\\Documents"));
    EXPECT_TRUE(is_safe_to_delete(f.ports, "C:\\Users\\tester\\Documents\\Acme"));
}

TEST(SafeDeleteTest, CanonicalForm) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"C:/Program Files/./Acme/../Beta/", "c:\\program files\\beta"},
        {"\\\\?\\C:\\Windows\\..\\Users\\X\\", "c:\\users\\x"},
        {"C:\\Acme.. .\\Tool.", "c:\\acme\\tool"},
        {"\\\\Host\\C$\\Windows", "c:\\windows"},
        {"\\\\?\\UNC\\Server\\Share\\A\\..\\..\\B", "\\\\server\\share\\b"},
        {"C:\\..", "c:\\"},
        {"C:\\Ärger", "c:\\ärger"},
        {"C:", std::nullopt},
        {"Acme", std::nullopt},
        {"\\\\server", std::nullopt},
    };
    for (const auto& [path, canonical] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(canonical_delete_path(path), canonical);
    }
}

}  // namespace
}  // namespace qy
