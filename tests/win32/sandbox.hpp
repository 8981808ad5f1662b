// A folder of its own for each adapter test, under the current working folder (which the
// test harness puts inside the Wine prefix). Removed again with a walk that never follows
// a link, since deletes under Wine act on link targets.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide.hpp"

namespace qy::win32::test_support {

inline std::wstring current_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n);
    }
}

// Removes `folder` (a `\\?\` path) and everything below it; reparse points are left alone.
inline void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ADD_FAILURE() << "a link in the sandbox was left in place: " << from_wide(child);
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Gives each test a fresh folder named after it: `dir` (UTF-8, absolute) and `wdir` (its
// `\\?\` form, for direct Win32 calls).
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("qy-") + info->test_suite_name() + "." + info->name();
        for (auto& c : name)
            if (c == '/' || c == '\\') c = '_';
        std::wstring cwd = current_folder();
        ASSERT_FALSE(cwd.empty());
        if (cwd.back() == L'\\') cwd.pop_back();
        ASSERT_EQ(cwd.find(L"\\\\"), std::wstring::npos) << "expected a drive folder as the working folder";
        dir = from_wide(cwd) + "\\" + name;
        wdir = L"\\\\?\\" + cwd + L"\\" + to_wide(name);
        remove_tree(wdir);  // left over from an interrupted run
        ASSERT_TRUE(CreateDirectoryW(wdir.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override { remove_tree(wdir); }

    std::string path(const std::string& relative) const { return dir + "\\" + relative; }
    std::wstring wpath(const std::string& relative) const { return wdir + L"\\" + to_wide(relative); }

    std::string dir;
    std::wstring wdir;
};

}  // namespace qy::win32::test_support
