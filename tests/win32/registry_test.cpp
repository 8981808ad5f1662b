/*
 * Exercises the Win32Registry adapter against the real registry inside the per-test key that
 * RegistrySandboxTest gives each test, which is removed before and after it. The tests cover
 * values that round trip with their type and raw bytes, subkey enumeration that can stop early,
 * tree deletion, access and argument errors, and how the 32-bit and 64-bit views under
 * HKEY_LOCAL_MACHINE stay apart. Values are built and compared as raw byte strings, so string
 * types carry the UTF-16LE bytes and NUL terminators that utf16le and the tests add. Failures are
 * checked by their Win32 error code.
 */
#include "platform/win32/win32_registry.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "win32/registry_sandbox.hpp"

namespace qy::win32 {
namespace {

// Writes each UTF-16 unit low byte first, so u"A" becomes "\x41\x00". No terminator is added, so
// callers append the NUL bytes that string types need.
std::string utf16le(const std::u16string& s) {
    std::string bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Uses the sandbox key and leaf from RegistrySandboxTest, so every path here sits below
// Software\QuellaryTest\<suite>.<test>.
class Win32RegistryTest : public test_support::RegistrySandboxTest {
protected:
    // Records a failed create without ending the test and returns nullptr, so the caller's
    // ASSERT_TRUE stops the test before the null key is used.
    std::unique_ptr<RegistryKey> create(const std::string& path, RegRoot root = RegRoot::CurrentUser,
                                        RegView view = RegView::Default) {
        auto k = reg.create(root, path, view);
        EXPECT_TRUE(k) << os_error_text(k.error());
        return k ? std::move(k).value() : nullptr;
    }

    Win32Registry reg;
};

TEST_F(Win32RegistryTest, ValuesRoundTripWithTheirTypesAndBytes) {
    auto k = create(key + "\\键 名");
    ASSERT_TRUE(k);
    // 3000 two-byte units give 6000 bytes, and the two-byte terminator makes up the rest.
    std::string long_text = utf16le(std::u16string(3000, u'字')) + std::string(2, '\0');  // 6002 bytes
    std::string binary;
    // The cast keeps only the low 8 bits of i * 7, so the 5000 bytes run through every byte value,
    // NUL included.
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(i * 7));
    // The empty name is the key's default value. Multi ends in four zero bytes: the terminator of
    // its last string and then the one that ends the list. Dword is little-endian, and Empty
    // checks that a zero-length value survives.
    const std::map<std::string, RegValue> values = {
        {"", {reg_type::sz, utf16le(u"default") + std::string(2, '\0')}},
        {"值名", {reg_type::sz, utf16le(u"中文 text") + std::string(2, '\0')}},
        {"Expand", {reg_type::expand_sz, utf16le(u"%SystemRoot%\\x") + std::string(2, '\0')}},
        {"Binary", {reg_type::binary, binary}},
        {"Dword", {reg_type::dword, std::string("\x78\x56\x34\x12", 4)}},
        {"Qword", {reg_type::qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
        {"Multi", {reg_type::multi_sz, utf16le(u"a") + std::string(2, '\0') + utf16le(u"乙") + std::string(4, '\0')}},
        {"Long", {reg_type::sz, long_text}},
        {"Empty", {reg_type::binary, ""}},
    };
    // All values are written before any is read back, so every read below runs against the full
    // set.
    for (const auto& [name, value] : values) ASSERT_TRUE(k->set(name, value)) << name;

    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        auto read = k->query(name);
        ASSERT_TRUE(read) << os_error_text(read.error());
        EXPECT_EQ(read->type, value.type);
        EXPECT_EQ(read->data, value.data);
    }
    // Enumeration sees the same, read through a fresh handle.
    auto again = reg.open(RegRoot::CurrentUser, key + "\\键 名", RegView::Default, RegAccess::Read);
    ASSERT_TRUE(again) << os_error_text(again.error());
    std::map<std::string, RegValue> listed;
    ASSERT_TRUE((*again)->enum_values([&](const std::string& name, const RegValue& value) {
        listed[name] = value;
        return true;
    }));
    // Equal sizes mean enumeration lists no extra values beyond those written.
    ASSERT_EQ(listed.size(), values.size());
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        EXPECT_EQ(listed[name].type, value.type);
        EXPECT_EQ(listed[name].data, value.data);
    }
    auto info = (*again)->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->values, values.size());
    EXPECT_EQ(info->subkeys, 0u);
    // The last write time must come back as Unix nanoseconds well past 1.6e9 seconds, which shows
    // the conversion from the registry's own time format took place.
    EXPECT_GT(info->last_write_unix_ns, 1'600'000'000'000'000'000);

    auto missing = k->query("nothing");
    ASSERT_FALSE(missing);
    // Code 2 is ERROR_FILE_NOT_FOUND, for a missing value as well as a missing key.
    EXPECT_EQ(missing.error().code, 2u);
    ASSERT_TRUE(k->delete_value("值名"));
    // Deleting a value a second time fails with the same not-found code.
    EXPECT_EQ(k->delete_value("值名").error().code, 2u);
    EXPECT_FALSE(k->query("值名"));
}

TEST_F(Win32RegistryTest, SubkeysEnumerateAndTreesDelete) {
    auto k = create(key);
    ASSERT_TRUE(k);
    // Creating B\Deep\Deeper also creates B and B\Deep, yet enumeration below lists only the
    // direct children.
    for (const char* sub : {"甲", "B\\Deep\\Deeper", "C"}) ASSERT_TRUE(create(key + "\\" + sub));
    ASSERT_TRUE(k->set("kept", RegValue{reg_type::dword, std::string(4, '\1')}));

    std::set<std::string> names;
    ASSERT_TRUE(k->enum_subkeys([&](const std::string& name) {
        names.insert(name);
        return true;
    }));
    EXPECT_EQ(names, (std::set<std::string>{"甲", "B", "C"}));
    int seen = 0;
    // The callback returns false on its second call. Enumeration stops there and still reports
    // success.
    ASSERT_TRUE(k->enum_subkeys([&](const std::string&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);

    // A name cut short at an inner NUL would name another key.
    EXPECT_EQ(k->delete_tree(std::string("B\0x", 3)).error().code, 87u);
    // delete_tree removes B together with every nested subkey.
    ASSERT_TRUE(k->delete_tree("B"));
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, key + "\\B"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, key + "\\C"));
    EXPECT_EQ(k->delete_tree("B").error().code, 2u);
    // No name: the key itself is emptied and kept (why callers refuse empty path components).
    ASSERT_TRUE(k->delete_tree(""));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, key));
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, key + "\\C"));
    EXPECT_FALSE(k->query("kept"));

    // A key opened for reading cannot change anything.
    auto read_only = reg.open(RegRoot::CurrentUser, key, RegView::Default, RegAccess::Read);
    ASSERT_TRUE(read_only);
    // Code 5 is ERROR_ACCESS_DENIED, returned by the system for a handle opened with
    // RegAccess::Read.
    EXPECT_EQ((*read_only)->set("x", RegValue{reg_type::dword, std::string(4, '\0')}).error().code, 5u);

    auto missing = reg.open(RegRoot::CurrentUser, key + "\\Gone", RegView::Default, RegAccess::Read);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
    // An inner NUL in a path is rejected with 87, ERROR_INVALID_PARAMETER, rather than being cut
    // short.
    EXPECT_EQ(reg.open(RegRoot::CurrentUser, key + std::string("\0x", 2), RegView::Default, RegAccess::Read).error().code,
              87u);
}

TEST_F(Win32RegistryTest, ViewsAreSeparate) {
    // TestKeys also cleans both HKEY_LOCAL_MACHINE views, so keys created here do not outlast the
    // test.
    ASSERT_TRUE(create(key + "\\Only32", RegRoot::LocalMachine, RegView::View32));
    ASSERT_TRUE(create(key + "\\Only64", RegRoot::LocalMachine, RegView::View64));
    // Only whether the open succeeds matters here, so the returned key is dropped at once.
    auto open = [&](const std::string& path, RegView view) {
        return static_cast<bool>(reg.open(RegRoot::LocalMachine, path, view, RegAccess::Read));
    };
    EXPECT_TRUE(open(key + "\\Only32", RegView::View32));
    EXPECT_FALSE(open(key + "\\Only32", RegView::View64));
    EXPECT_TRUE(open(key + "\\Only64", RegView::View64));
    EXPECT_FALSE(open(key + "\\Only64", RegView::View32));
    // The 32-bit view lives below WOW6432Node, where the 64-bit view sees it by name.
    EXPECT_TRUE(open("Software\\WOW6432Node\\QuellaryTest\\" + leaf + "\\Only32", RegView::View64));
}

}  // namespace
}  // namespace qy::win32
