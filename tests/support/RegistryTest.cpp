// Registry reads against the real Wine registry, under a test key of
// HKEY_CURRENT_USER that the test makes and removes again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Registry.h"

namespace {

// The tests write values through writer and read them back through a second handle that RegKeyOpen
// gives them, so the code under test opens the key itself.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart.
        snprintf(keyPath, sizeof keyPath, "Software\\scrkit-test\\registry-%lu", GetCurrentProcessId());
        // Removes a key left by an earlier run with the same id; when there is none the call
        // fails, which does not matter.
        RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &writer, nullptr));
    }
    void TearDown() override {
        RegCloseKey(writer);
        RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
        // RegDeleteKeyA refuses a key that has subkeys, so the test's own key goes first, and this
        // parent stays while another run still has a key below it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\scrkit-test");
    }
    // Size counts bytes, and for text it includes the terminator if one is to be stored. A failed
    // assertion leaves this helper, not the test that called it.
    void Set(const char* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(writer, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    char keyPath[128];
    HKEY writer = nullptr;
};

TEST_F(RegistryTest, OpenAndCloseAKeyVariable) {
    HKEY key = nullptr;
    EXPECT_EQ(nullptr, RegKeyOpen(key, HKEY_CURRENT_USER, "Software\\scrkit-test\\no such key"));
    EXPECT_EQ(nullptr, key);
    RegKeyClose(key);  // closing a null variable does nothing

    ASSERT_NE(nullptr, RegKeyOpen(key, HKEY_CURRENT_USER, keyPath));
    EXPECT_NE(nullptr, key);
    RegKeyClose(key);
    EXPECT_EQ(nullptr, key);
}

// The key was made with full access by this same user, so the refusal comes from the rights
// RegKeyOpen asked for.
TEST_F(RegistryTest, KeysAreOpenedForReadingOnly) {
    HKEY key = nullptr;
    ASSERT_NE(nullptr, RegKeyOpen(key, HKEY_CURRENT_USER, keyPath));
    DWORD one = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "probe", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4));
    RegKeyClose(key);
}

TEST_F(RegistryTest, NumbersFallBackWhenMissingOrTooLong) {
    DWORD seven = 7;
    const BYTE two[2] = {0x34, 0x12};
    Set("dword", REG_DWORD, &seven, 4);
    Set("text", REG_SZ, "12345", 6);  // six bytes: longer than a number
    Set("short", REG_BINARY, two, 2);
    HKEY key = nullptr;
    ASSERT_NE(nullptr, RegKeyOpen(key, HKEY_CURRENT_USER, keyPath));
    EXPECT_EQ(7u, RegGetDword(key, "dword", 99));
    EXPECT_EQ(99u, RegGetDword(key, "text", 99));
    EXPECT_EQ(99u, RegGetDword(key, "missing", 99));
    // The bytes 34 12 are the low half of a little-endian number and the upper half is filled with
    // zeros, giving 0x1234.
    EXPECT_EQ(0x1234u, RegGetDword(key, "short", 99));  // shorter values are zero-extended
    RegKeyClose(key);
    // RegKeyClose has set the variable to null, so the fallback 42 comes back although the value
    // "dword" still exists.
    EXPECT_EQ(42u, RegGetDword(key, "dword", 42));  // no key open
}

TEST_F(RegistryTest, TextsFallBackWhenMissingOrTooLong) {
    Set("secure", REG_SZ, "1", 2);
    // Sixteen characters and the terminator make 17 bytes, too many for the 8-byte buffer below;
    // the default is then used whole, not a cut-off value.
    Set("long", REG_SZ, "0123456789abcdef", 17);
    Set("unterminated", REG_BINARY, "ab", 2);
    DWORD number = 0x30;  // read as text all the same: the type is not looked at
    Set("number", REG_DWORD, &number, 4);
    HKEY key = nullptr;
    ASSERT_NE(nullptr, RegKeyOpen(key, HKEY_CURRENT_USER, keyPath));

    char buffer[8];
    // The result is the number of bytes stored, here "1" and its terminator; 0 tells that the
    // default was used.
    EXPECT_EQ(2u, RegGetString(key, "secure", "0", buffer, sizeof buffer));
    EXPECT_STREQ("1", buffer);
    EXPECT_EQ(0u, RegGetString(key, "missing", "0", buffer, sizeof buffer));
    EXPECT_STREQ("0", buffer);
    EXPECT_EQ(0u, RegGetString(key, "long", "dflt", buffer, sizeof buffer));
    EXPECT_STREQ("dflt", buffer);
    // The two stored bytes have no terminator, so the read has to add one; the result still counts
    // 2.
    EXPECT_EQ(2u, RegGetString(key, "unterminated", "0", buffer, sizeof buffer));
    EXPECT_STREQ("ab", buffer);
    // The number is stored as the bytes 30 00 00 00: four bytes are reported, but the text ends
    // after the first, the character "0".
    EXPECT_EQ(4u, RegGetString(key, "number", "x", buffer, sizeof buffer));
    EXPECT_STREQ("0", buffer);

    char exact[2];
    // The two bytes would just fit, but the added terminator would need a third.
    EXPECT_EQ(0u, RegGetString(key, "unterminated", "z", exact, sizeof exact));  // no room for the terminator
    EXPECT_STREQ("z", exact);
    RegKeyClose(key);
}

}  // namespace
