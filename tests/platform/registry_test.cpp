// The registry calls and the registry's REGEDIT4 text form.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

std::vector<BYTE> Bytes(std::u16string_view units) {
    std::vector<BYTE> bytes;
    for (char16_t c : units) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

// A REG_SZ's bytes: the text and its NUL.
std::vector<BYTE> Sz(std::u16string_view text) {
    std::u16string withNul(text);
    withNul.push_back(u'\0');
    return Bytes(withNul);
}

std::vector<BYTE> Dword(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

std::string Utf8(std::u16string_view text) {
    return host::ToUtf8(text);
}

LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

struct ValueDump {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const ValueDump&) const = default;
};

struct KeyDump {
    std::u16string path;
    std::vector<ValueDump> values;
    bool operator==(const KeyDump&) const = default;
};

// Reads a key and its subtree through the enumeration calls, depth-first in their order, with
// buffers sized from RegQueryInfoKeyW.
void DumpKey(HKEY key, const std::u16string& path, std::vector<KeyDump>& out) {
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                               &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    KeyDump dump{path, {}};
    std::vector<WCHAR> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = maxName + 1, dataSize = maxData, type = 0;
        LONG result =
            RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        ASSERT_EQ(name[nameLength], u'\0');
        dump.values.push_back({std::u16string(name.data(), nameLength), type,
                               std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
    }
    EXPECT_EQ(dump.values.size(), values);
    out.push_back(std::move(dump));
    std::vector<WCHAR> subName(maxSubKey + 1);
    for (DWORD i = 0;; ++i) {
        DWORD length = maxSubKey + 1;
        LONG result =
            RegEnumKeyExW(key, i, subName.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            EXPECT_EQ(i, subKeys);
            break;
        }
        ASSERT_EQ(result, ERROR_SUCCESS);
        std::u16string sub(subName.data(), length);
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &child), ERROR_SUCCESS);
        DumpKey(child, path + u"\\" + sub, out);
        RegCloseKey(child);
    }
}

std::vector<KeyDump> DumpRegistry() {
    std::vector<KeyDump> out;
    const std::pair<HKEY, const char16_t*> roots[] = {{HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
                                                      {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
                                                      {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
                                                      {HKEY_USERS, u"HKEY_USERS"}};
    for (auto [root, name] : roots)
        DumpKey(root, name, out);
    return out;
}

// Compares two dumps, reporting the first difference readably.
void ExpectSameRegistry(const std::vector<KeyDump>& want, const std::vector<KeyDump>& got) {
    for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
        ASSERT_EQ(Utf8(want[i].path), Utf8(got[i].path)) << "key #" << i;
        const auto& a = want[i].values;
        const auto& b = got[i].values;
        ASSERT_EQ(a.size(), b.size()) << Utf8(want[i].path);
        for (size_t v = 0; v < a.size(); ++v) {
            ASSERT_EQ(Utf8(a[v].name), Utf8(b[v].name)) << Utf8(want[i].path);
            ASSERT_EQ(a[v].type, b[v].type) << Utf8(want[i].path) << " " << Utf8(a[v].name);
            ASSERT_EQ(a[v].data, b[v].data) << Utf8(want[i].path) << " " << Utf8(a[v].name);
        }
    }
    ASSERT_EQ(want.size(), got.size());
}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override { host::ClearRegistry(); }
    void TearDown() override {
        for (HKEY key : open_)
            RegCloseKey(key);
        host::ClearRegistry();
    }
    // Creates (or opens) a key that the fixture closes at the end.
    HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS)
            << Utf8(path);
        open_.push_back(key);
        return key;
    }
    std::vector<HKEY> open_;
};

// ---- Values ---------------------------------------------------------------------------------

TEST_F(Registry, QueryValueSizeRules) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Sizes");
    const std::vector<BYTE> six = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Set(key, u"Six", REG_BINARY, six), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Empty", REG_SZ, {}), ERROR_SUCCESS);

    struct Case {
        const char* what;
        const char16_t* name;
        bool withData;
        bool withSize;
        DWORD size;
        LONG result;
        DWORD sizeAfter; // when withSize
        size_t copied;   // bytes of the value that must be in the buffer
    };
    const Case cases[] = {
        {"size query", u"Six", false, true, 0, ERROR_SUCCESS, 6, 0},
        {"size query ignores the given size", u"Six", false, true, 2, ERROR_SUCCESS, 6, 0},
        {"exact buffer", u"Six", true, true, 6, ERROR_SUCCESS, 6, 6},
        {"larger buffer", u"Six", true, true, 10, ERROR_SUCCESS, 6, 6},
        {"one byte short", u"Six", true, true, 5, ERROR_MORE_DATA, 6, 0},
        {"no room", u"Six", true, true, 0, ERROR_MORE_DATA, 6, 0},
        {"data without size", u"Six", true, false, 0, ERROR_INVALID_PARAMETER, 0, 0},
        {"existence only", u"Six", false, false, 0, ERROR_SUCCESS, 0, 0},
        {"empty value, no room", u"Empty", true, true, 0, ERROR_SUCCESS, 0, 0},
        {"missing value", u"Seven", true, true, 10, ERROR_FILE_NOT_FOUND, 10, 0},
        {"missing value, size query", u"Seven", false, true, 10, ERROR_FILE_NOT_FOUND, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> buffer(16, 0xCC);
        DWORD size = c.size;
        DWORD type = 0xDEAD;
        LONG result =
            RegQueryValueExW(key, c.name, nullptr, &type, c.withData ? buffer.data() : nullptr,
                             c.withSize ? &size : nullptr);
        EXPECT_EQ(result, c.result);
        if (c.withSize) {
            EXPECT_EQ(size, c.sizeAfter);
        }
        if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
            EXPECT_EQ(type,
                      std::u16string_view(c.name) == u"Six" ? DWORD{REG_BINARY} : DWORD{REG_SZ});
        }
        for (size_t i = 0; i < buffer.size(); ++i) {
            BYTE expected = i < c.copied ? six[i] : 0xCC;
            ASSERT_EQ(buffer[i], expected) << "byte " << i;
        }
    }
}

TEST_F(Registry, UnnamedValueIsNullOrEmptyName) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Unnamed");
    ASSERT_EQ(Set(key, nullptr, REG_SZ, Sz(u"one")), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"", REG_SZ, Sz(u"two")), ERROR_SUCCESS);
    WCHAR text[8] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string_view(text), u"two");
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(RegDeleteValueW(key, u""), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ValuesKeepCreationOrderAndReplaceInPlace) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Order");
    DWORD number = 1;
    for (const char16_t* name : {u"Zulu", u"Alpha", u"Mike", u"Bravo"})
        ASSERT_EQ(Set(key, name, REG_DWORD, Dword(number++)), ERROR_SUCCESS);
    // Another case names the same value: replaced where it stands, its first spelling kept.
    ASSERT_EQ(Set(key, u"ALPHA", REG_BINARY, {9, 9}), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"zulu"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Zulu", REG_DWORD, Dword(5)), ERROR_SUCCESS);

    const std::vector<ValueDump> expected = {{u"Alpha", REG_BINARY, {9, 9}},
                                             {u"Mike", REG_DWORD, Dword(3)},
                                             {u"Bravo", REG_DWORD, Dword(4)},
                                             {u"Zulu", REG_DWORD, Dword(5)}};
    std::vector<KeyDump> dump;
    DumpKey(key, u"", dump);
    ASSERT_EQ(dump.size(), 1u);
    EXPECT_EQ(dump[0].values, expected);
    // Lookups by name (any case) still find each value after positions shifted.
    for (const ValueDump& value : expected) {
        std::u16string upper = value.name;
        for (char16_t& c : upper)
            c = towupper(c);
        BYTE data[8];
        DWORD size = sizeof data, type = 0;
        ASSERT_EQ(RegQueryValueExW(key, upper.c_str(), nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, value.type);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), value.data) << Utf8(value.name);
    }
    EXPECT_EQ(RegDeleteValueW(key, u"Zulu"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Zulu"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ValueNameAndSizeLimits) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Limits");
    const std::u16string longest(255, u'n');
    const std::u16string tooLong(256, u'n');
    const std::vector<BYTE> mebibyte(1u << 20, 0x5A);
    std::vector<BYTE> overMebibyte(mebibyte);
    overMebibyte.push_back(0);
    struct Case {
        const char* what;
        std::u16string name;
        const std::vector<BYTE>* data;
        LONG result;
    };
    const std::vector<BYTE> small = {1};
    const Case cases[] = {
        {"255 characters", longest, &small, ERROR_SUCCESS},
        {"256 characters", tooLong, &small, ERROR_INVALID_PARAMETER},
        {"tab", u"a\tb", &small, ERROR_SUCCESS},
        {"other control character", u"a\nb", &small, ERROR_INVALID_PARAMETER},
        {"unpaired surrogate", std::u16string(1, char16_t(0xD800)) + u"x", &small,
         ERROR_INVALID_PARAMETER},
        {"surrogate pair", u"\U0001F600", &small, ERROR_SUCCESS},
        {"1 MiB", u"Big", &mebibyte, ERROR_SUCCESS},
        {"1 MiB and a byte", u"Bigger", &overMebibyte, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set(key, c.name.c_str(), REG_BINARY, *c.data), c.result);
        EXPECT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, nullptr, nullptr, nullptr),
                  c.result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(RegSetValueExW(key, u"NoData", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"Nothing", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
}

// ---- Keys -----------------------------------------------------------------------------------

TEST_F(Registry, CreateMakesTheWholePathAndReportsDisposition) {
    DWORD disposition = 0;
    HKEY deep = Create(HKEY_LOCAL_MACHINE, u"A\\B\\C", &disposition);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
    ASSERT_EQ(Set(deep, u"V", REG_DWORD, Dword(7)), ERROR_SUCCESS);
    Create(HKEY_LOCAL_MACHINE, u"a\\b", &disposition);
    EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
    Create(HKEY_LOCAL_MACHINE, u"A\\b\\NEW", &disposition);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});

    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"a\\B\\c", 0, KEY_READ, &opened), ERROR_SUCCESS);
    DWORD size = 4, value = 0;
    EXPECT_EQ(
        RegQueryValueExW(opened, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);

    opened = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\Missing", 0, KEY_READ, &opened),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);

    // Names keep the case they were created with.
    std::vector<KeyDump> dump;
    DumpKey(HKEY_LOCAL_MACHINE, u"HKLM", dump);
    std::vector<std::string> paths;
    for (const auto& key : dump)
        paths.push_back(Utf8(key.path));
    EXPECT_EQ(paths, (std::vector<std::string>{"HKLM", "HKLM\\A", "HKLM\\A\\B", "HKLM\\A\\B\\C",
                                               "HKLM\\A\\B\\NEW"}));
}

TEST_F(Registry, SubkeysEnumerateInCreationOrder) {
    HKEY parent = Create(HKEY_CURRENT_USER, u"Parent");
    for (const char16_t* name : {u"Zeta", u"alpha", u"Mid", u"beta"})
        Create(parent, name);
    ASSERT_EQ(RegDeleteKeyW(parent, u"ALPHA"), ERROR_SUCCESS);
    Create(parent, u"Alpha");

    std::vector<std::u16string> names;
    WCHAR name[8];
    DWORD index = 0;
    for (;; ++index) {
        DWORD length = 8;
        LONG result =
            RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        names.emplace_back(name, length);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"Mid", u"beta", u"Alpha"}));
}

TEST_F(Registry, PathRules) {
    struct Case {
        std::u16string path;
        LONG result;
        const char* opens; // the key it names, relative to HKLM, when it succeeds
    };
    const Case cases[] = {
        {u"P\\Q", ERROR_SUCCESS, "P\\Q"},
        {u"\\P\\Q", ERROR_SUCCESS, "P\\Q"},
        {u"P\\Q\\", ERROR_SUCCESS, "P\\Q"},
        {u"\\P\\Q\\", ERROR_SUCCESS, "P\\Q"},
        {u"P\\\\Q", ERROR_INVALID_PARAMETER, nullptr},
        {u"\\\\P", ERROR_INVALID_PARAMETER, nullptr},
        {u"P\\" + std::u16string(255, u'k'), ERROR_SUCCESS, nullptr},
        {u"P\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER, nullptr},
        {u"P\\line\nbreak", ERROR_INVALID_PARAMETER, nullptr},
        {u"P\\" + std::u16string(1, char16_t(0xDC00)), ERROR_INVALID_PARAMETER, nullptr},
        {u"P\\sp ace\\\"quoted\"\\[br]\\@;=-", ERROR_SUCCESS, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, 0, nullptr,
                                  &key, nullptr),
                  c.result);
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_EQ(Set(key, u"Mark", REG_SZ, Sz(c.path)), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, 0, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExW(key, u"Mark", nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        if (c.opens) {
            ASSERT_EQ(
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, host::FromUtf8(c.opens).c_str(), 0, 0, &key),
                ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    // A null or empty subkey opens the key itself; so does a lone separator.
    for (const char16_t* same : {static_cast<const char16_t*>(nullptr), u"", u"\\"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, same, 0, 0, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExW(key, u"Mark", nullptr, nullptr, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND);
        HKEY p = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key, u"p", 0, 0, &p), ERROR_SUCCESS);
        RegCloseKey(p);
        RegCloseKey(key);
    }
}

TEST_F(Registry, DepthIsBounded) {
    std::u16string path;
    for (int i = 0; i < 512; ++i)
        path += u"d\\";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    HKEY deeper = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"d", 0, nullptr, 0, 0, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The deepest tree round-trips through the text form too.
    std::string text = host::RegistryText();
    host::ClearRegistry();
    ASSERT_TRUE(host::ImportRegistryText(text));
    EXPECT_EQ(host::RegistryText(), text);
}

TEST_F(Registry, DeleteKeyRemovesTheSubtreeAndStrandsItsHandles) {
    HKEY a = Create(HKEY_LOCAL_MACHINE, u"Tree\\A");
    HKEY b = Create(a, u"B");
    HKEY c = Create(b, u"C");
    HKEY sibling = Create(HKEY_LOCAL_MACHINE, u"Tree\\Sibling");
    ASSERT_EQ(Set(c, u"V", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(Set(sibling, u"V", REG_DWORD, Dword(2)), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"tree\\a"), ERROR_SUCCESS);
    for (HKEY gone : {a, b, c}) {
        BYTE data[4];
        DWORD size = sizeof data, length = 4, count = 0;
        WCHAR name[4];
        HKEY sub = nullptr;
        EXPECT_EQ(RegQueryValueExW(gone, u"V", nullptr, nullptr, data, &size), ERROR_KEY_DELETED);
        EXPECT_EQ(Set(gone, u"V", REG_DWORD, Dword(3)), ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteValueW(gone, u"V"), ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumValueW(gone, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumKeyExW(gone, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryInfoKeyW(gone, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegCreateKeyExW(gone, u"X", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegOpenKeyExW(gone, nullptr, 0, 0, &sub), ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteKeyW(gone, u""), ERROR_KEY_DELETED);
        EXPECT_EQ(RegFlushKey(gone), ERROR_KEY_DELETED);
    }
    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tree\\A\\B", 0, 0, &reopened),
              ERROR_FILE_NOT_FOUND);
    // A key made again under the old name is a new, empty key; the stale handles stay stale.
    HKEY again = Create(HKEY_LOCAL_MACHINE, u"Tree\\A\\B\\C");
    EXPECT_EQ(RegQueryValueExW(again, u"V", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Set(c, u"V", REG_DWORD, Dword(3)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExW(sibling, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    // Deleting through the key's own handle.
    EXPECT_EQ(RegDeleteKeyW(sibling, u""), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(sibling, u"V", nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    // Stale handles still close.
    for (HKEY stale : {a, b, c, sibling})
        EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
    open_.clear();
    open_.push_back(again);
}

TEST_F(Registry, InvalidHandles) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"H", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    HKEY closed = key;
    HKEY forged = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FFFFFF0));
    HKEY unknownRoot = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u));
    SetLastError(1234);
    for (HKEY bad : {closed, forged, unknownRoot, static_cast<HKEY>(nullptr)}) {
        HKEY sub = nullptr;
        DWORD length = 4;
        WCHAR name[4];
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(bad, u"X", 0, 0, &sub), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExW(bad, u"X", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(Set(bad, u"V", REG_DWORD, Dword(1)), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(bad, u"V", nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyW(bad, u"X"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    }
    // Registry calls report through their result and leave the last error alone.
    EXPECT_EQ(GetLastError(), 1234u);
    // Predefined roots are always open; closing one does nothing.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, 0, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ---- Enumeration and key information --------------------------------------------------------

TEST_F(Registry, EnumerationBufferRules) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Enum");
    ASSERT_EQ(Set(key, u"Name5", REG_BINARY, {1, 2, 3}), ERROR_SUCCESS);
    Create(key, u"Sub45");

    struct Case {
        const char* what;
        DWORD nameLength;
        bool withData;
        DWORD dataSize;
        LONG result;
        DWORD nameLengthAfter;
        bool nameCopied;
        bool dataCopied;
    };
    const Case cases[] = {
        {"everything fits", 6, true, 3, ERROR_SUCCESS, 5, true, true},
        {"no room for the NUL", 5, true, 3, ERROR_MORE_DATA, 5, false, false},
        {"data one byte short", 6, true, 2, ERROR_MORE_DATA, 5, true, false},
        {"data size query", 6, false, 0, ERROR_SUCCESS, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR name[8];
        std::fill(std::begin(name), std::end(name), u'#');
        BYTE data[4] = {0xCC, 0xCC, 0xCC, 0xCC};
        DWORD nameLength = c.nameLength, dataSize = c.dataSize, type = 0;
        EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, &type,
                                c.withData ? data : nullptr, &dataSize),
                  c.result);
        EXPECT_EQ(nameLength, c.nameLengthAfter);
        EXPECT_EQ(dataSize, 3u);
        EXPECT_EQ(type, DWORD{REG_BINARY});
        EXPECT_EQ(std::u16string_view(name, 6),
                  c.nameCopied ? std::u16string_view(u"Name5", 6) : std::u16string_view(u"######"));
        EXPECT_EQ(data[0], c.dataCopied ? 1 : 0xCC);
        EXPECT_EQ(data[3], 0xCC);
    }
    WCHAR name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    BYTE data[4];
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, data, nullptr),
              ERROR_INVALID_PARAMETER);

    length = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 5u);
    length = 6;
    WCHAR keyClass[2] = {u'#', u'#'};
    DWORD classLength = 2;
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, keyClass, &classLength, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string_view(name), u"Sub45");
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(keyClass[0], u'\0');
    EXPECT_NE(written.dwHighDateTime, 0u);
    length = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, QueryInfoKeyCountsAndMaxima) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Info");
    Create(key, u"abc");
    Create(key, u"abcdefg");
    Create(key, u"ab");
    ASSERT_EQ(Set(key, u"", REG_BINARY, std::vector<BYTE>(40)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"LongerName", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"N", REG_SZ, Sz(u"text")), ERROR_SUCCESS);

    DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxName = 0, maxData = 0,
          security = 9;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass,
                               &values, &maxName, &maxData, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxSubKey, 7u);
    EXPECT_EQ(maxClass, 0u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, 10u);
    EXPECT_EQ(maxData, 40u);
    EXPECT_EQ(security, 0u);
    EXPECT_NE(written.dwHighDateTime, 0u);

    // Maxima follow deletions.
    ASSERT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(key, u"ABCDEFG"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                               &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 3u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxData, 10u);
}

// ---- Text form ------------------------------------------------------------------------------

TEST_F(Registry, ExportWritesTheDocumentedForms) {
    HKEY root = HKEY_CURRENT_USER;
    ASSERT_EQ(Set(root, u"Root", REG_SZ, Sz(u"yes")), ERROR_SUCCESS);
    HKEY demo = Create(HKEY_LOCAL_MACHINE, u"Software\\Demo");
    std::vector<BYTE> blob(40);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<BYTE>(i);
    ASSERT_EQ(Set(demo, nullptr, REG_SZ, Sz(u"Say \"hi\" C:\\path")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Count", REG_DWORD, Dword(42)), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Blob", REG_BINARY, blob), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"No NUL", REG_SZ, Bytes(u"A")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Two NULs", REG_SZ, Bytes(std::u16string(u"A\0\0", 3))), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Tab", REG_SZ, Sz(u"a\tb")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Odd", REG_SZ, {0x41}), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Zero", REG_SZ, {}), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Empty", REG_SZ, Sz(u"")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0b\0\0", 5))),
              ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Expand", REG_EXPAND_SZ, Sz(u"%X%")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Short", REG_DWORD, {1, 2}), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Nothing", REG_NONE, {}), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Custom", 0x1234ABCD, {0xFF}), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Wide", REG_EXPAND_SZ, Sz(u"é%")), ERROR_SUCCESS);
    ASSERT_EQ(Set(demo, u"Back\\slash \"q\"", REG_SZ, Sz(u"Ünï 日本 \U0001F600")), ERROR_SUCCESS);
    Create(demo, u"Empty Key");
    Create(HKEY_LOCAL_MACHINE, u"Software\\Other");

    const std::string expected =
        "REGEDIT4\n"
        "\n"
        "[HKEY_CURRENT_USER]\n"
        "\"Root\"=\"yes\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Demo]\n"
        "@=\"Say \\\"hi\\\" C:\\\\path\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
        "  15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
        "\"No NUL\"=hex(1)raw:41,00\n"
        "\"Two NULs\"=hex(1):41,00,00\n"
        "\"Tab\"=hex(1):61,09,62,00\n"
        "\"Odd\"=hex(1)raw:41\n"
        "\"Zero\"=hex(1):\n"
        "\"Empty\"=\"\"\n"
        "\"Multi\"=hex(7):61,00,62,00,00\n"
        "\"Expand\"=hex(2):25,58,25,00\n"
        "\"Short\"=hex(4):01,02\n"
        "\"Nothing\"=hex(0):\n"
        "\"Custom\"=hex(1234abcd):ff\n"
        "\"Wide\"=hex(2):c3,a9,25,00\n"
        "\"Back\\\\slash \\\"q\\\"\"=\"Ünï 日本 \xF0\x9F\x98\x80\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Demo\\Empty Key]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\n";
    EXPECT_EQ(host::RegistryText(), expected);
}

TEST_F(Registry, EmptyRegistryExportsJustTheHeader) {
    EXPECT_EQ(host::RegistryText(), "REGEDIT4\n\n");
    ASSERT_TRUE(host::ImportRegistryText("REGEDIT4\n\n"));
    EXPECT_EQ(host::RegistryText(), "REGEDIT4\n\n");
}

std::string Utf16LeWithBom(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : host::FromUtf8(utf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST_F(Registry, ImportAcceptsWhatPeopleAndEditorsWrite) {
    struct Case {
        const char* what;
        std::string input;
        std::string exported; // what the registry then exports
    };
    const Case cases[] = {
        {"CRLF, comments, version 5 header, short root",
         "Windows Registry Editor Version 5.00\r\n\r\n; a comment\r\n[HKLM\\Software\\A]\r\n"
         "\"X\"=\"1\"\r\n  ; indented comment\r\n\r\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n"
         "\"X\"=\"1\"\n\n"},
        {"every short root, any case",
         "REGEDIT4\n[hkcr\\a]\n[HKCU\\b]\n[Hkey_Local_Machine\\c]\n[HKU\\d]\n",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\a]\n\n[HKEY_CURRENT_USER\\b]\n\n"
         "[HKEY_LOCAL_MACHINE\\c]\n\n[HKEY_USERS\\d]\n\n"},
        {"hex in upper case, spaces and continuation lines",
         "REGEDIT4\n[HKLM\\A]\n\"B\" = HEX: 0A, FF ,\\\n      10,\\\n  2\n\"E\"=hex:\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:0a,ff,10,02\n\"E\"=hex:\n\n"},
        {"dword in any case and width",
         "REGEDIT4\n[HKLM\\A]\n\"D\"=DWORD:2A\n\"F\"=dword:FFFFFFFF\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"D\"=dword:0000002a\n\"F\"=dword:ffffffff\n\n"},
        {"typed hex", "REGEDIT4\n[HKLM\\A]\n@=hex(3):01\n\"S\"=hex(1):41,00\n\"N\"=hex(0):\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n@=hex:01\n\"S\"=\"A\"\n\"N\"=hex(0):\n\n"},
        {"delete a key and a value; sections merge",
         "REGEDIT4\n[HKLM\\A\\B\\C]\n\"Gone\"=\"1\"\n[HKLM\\A\\K]\n\"X\"=\"1\"\n\"Y\"=\"2\"\n"
         "[-HKLM\\A\\B]\n\"Ignored\"=\"after a deletion\"\n[-HKLM\\A\\Never]\n[HKLM\\A\\K\\]\n"
         "\"X\"=-\n\"Missing\"=-\n\"Z\"=\"3\"\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\n[HKEY_LOCAL_MACHINE\\A\\K]\n\"Y\"=\"2\"\n"
         "\"Z\"=\"3\"\n\n"},
        {"UTF-8 byte-order mark and non-ASCII names",
         "\xEF\xBB\xBFREGEDIT4\n[HKCU\\Größe]\n\"Ωmega\"=\"日本\"\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Größe]\n\"Ωmega\"=\"日本\"\n\n"},
        {"UTF-16LE with a byte-order mark",
         Utf16LeWithBom("Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\Größe]\r\n"
                        "\"Ωmega\"=\"日本 \U0001F600\"\r\n\"D\"=dword:00000001\r\n"),
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Größe]\n\"Ωmega\"=\"日本 \xF0\x9F\x98\x80\"\n"
         "\"D\"=dword:00000001\n\n"},
        {"brackets and quotes inside names, spaces kept",
         "REGEDIT4\n[HKLM\\ a]b \"q\" ]  \n\"@\"=\"at\"\n\"\"=\"unnamed\"\n",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\ a]b \"q\" ]\n\"@\"=\"at\"\n@=\"unnamed\"\n\n"},
        {"values of a root", "REGEDIT4\n[HKEY_USERS]\n\"V\"=\"1\"\n",
         "REGEDIT4\n\n[HKEY_USERS]\n\"V\"=\"1\"\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClearRegistry();
        std::string error;
        EXPECT_TRUE(host::ImportRegistryText(c.input, &error)) << error;
        EXPECT_EQ(host::RegistryText(), c.exported);
    }
}

// The value "V" of HKEY_CURRENT_USER\T after an import: its type and bytes, or null.
std::optional<std::pair<DWORD, std::vector<BYTE>>> ValueV() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"T", 0, 0, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> result;
    if (RegQueryValueExW(key, u"V", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        RegQueryValueExW(key, u"V", nullptr, nullptr, data.data(), &size);
        result.emplace(type, std::move(data));
    }
    RegCloseKey(key);
    return result;
}

// Lines of a REGEDIT4 or version 5 file whose first section is [HKEY_CURRENT_USER\T].
std::string Regedit4(std::string_view body) {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\T]\n" + std::string(body);
}
std::string Version5(std::string_view body) {
    return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\T]\n" + std::string(body);
}

// Value lines as the desktop registry editor reads them. `skipped` rows are lines the editor
// skips: the value is not set, a warning names the value's line (4), and a strict import
// refuses the file.
TEST_F(Registry, ImportReadsValuesAsTheDesktopEditorDoes) {
    struct Case {
        const char* what;
        std::string text;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        bool skipped = false;
    };
    const Case cases[] = {
        // String data in hex lists: 8-bit text in a REGEDIT4 file, UTF-16 in a version 5 one.
        {"REGEDIT4 hex(2) is 8-bit text kept as UTF-16",
         Regedit4("\"V\"=hex(2):25,50,41,54,48,25,00\n"), REG_EXPAND_SZ, Sz(u"%PATH%")},
        {"REGEDIT4 hex(7) gets the NUL it lacks", Regedit4("\"V\"=hex(7):61,00,62\n"), REG_MULTI_SZ,
         Bytes(std::u16string(u"a\0b\0", 4))},
        {"REGEDIT4 8-bit text is UTF-8 here", Regedit4("\"V\"=hex(1):c3,a9,00\n"), REG_SZ,
         Sz(u"é")},
        {"REGEDIT4 bytes that are no UTF-8 become U+FFFD", Regedit4("\"V\"=hex(2):41,ff,00\n"),
         REG_EXPAND_SZ, Sz(u"A\uFFFD")},
        {"version 5 hex(2) is UTF-16", Version5("\"V\"=hex(2):41,00,42,00,00,00\n"), REG_EXPAND_SZ,
         Sz(u"AB")},
        {"version 5 hex(7) gets the NUL it lacks", Version5("\"V\"=hex(7):41,00\n"), REG_MULTI_SZ,
         Sz(u"A")},
        {"hex(N)raw keeps the bytes", Regedit4("\"V\"=hex(1)raw:41,00\n"), REG_SZ, {0x41, 0}},
        {"other types keep their bytes", Regedit4("\"V\"=hex(3):41\n"), REG_BINARY, {0x41}},
        // Comments.
        {"# lines, indented too", Regedit4("# one\n\t # two\n\"V\"=\"x\"\n"), REG_SZ, Sz(u"x")},
        {"; after text", Regedit4("\"V\"=\"a;b\";c\n"), REG_SZ, Sz(u"a;b")},
        {"; after blanks after text", Regedit4("\"V\"=\"v\" \t; c\n"), REG_SZ, Sz(u"v")},
        {"; after a dword", Regedit4("\"V\"=dword:1234;5678\n"), REG_DWORD, Dword(0x1234)},
        {"; after a deletion", Regedit4("\"V\"=\"x\"\n\"V\"=- ;c\n\"V\"=\"y\"\n"), REG_SZ,
         Sz(u"y")},
        {"; after a hex list", Regedit4("\"V\"=hex:01,02 ;c\n"), REG_BINARY, {1, 2}},
        {"; right after a comma", Regedit4("\"V\"=hex:01,;c\n"), REG_BINARY, {1}},
        {"; right after the \\", Regedit4("\"V\"=hex:01,\\;c\n  02\n"), REG_BINARY, {1, 2}},
        {"; after blanks after the \\",
         Regedit4("\"V\"=hex:01,\\  ;c\n  02\n"),
         REG_BINARY,
         {1, 2}},
        {"a ; line inside a continuation",
         Regedit4("\"V\"=hex:01,\\\n  ;c\n  02\n"),
         REG_BINARY,
         {1, 2}},
        {"a blank line inside a continuation",
         Regedit4("\"V\"=hex:01,\\\n\n \t\n  02\n"),
         REG_BINARY,
         {1, 2}},
        {"a continuation at the end of the file keeps what was read",
         Regedit4("\"V\"=hex:01,02,\\"),
         REG_BINARY,
         {1, 2}},
        {"... after blank lines too", Regedit4("\"V\"=hex(2):41,\\\n\n"), REG_EXPAND_SZ, Sz(u"A")},
        {"line ends: CR only",
         "REGEDIT4\r\r[HKEY_CURRENT_USER\\T]\r\"V\"=hex:01,\\\r  02\r",
         REG_BINARY,
         {1, 2}},
        {"line ends: CR LF", "REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n\"V\"=\"x\"\r\n", REG_SZ,
         Sz(u"x")},
        // Lines the editor skips.
        {"a \\ with no comma before it", Regedit4("\"V\"=hex:01\\\n  02\n"), {}, {}, true},
        {"a byte split across lines", Regedit4("\"V\"=hex:01,0\\\n  2\n"), {}, {}, true},
        {"a line holding only \\", Regedit4("\"V\"=hex:01,\\\n\\\n  02\n"), {}, {}, true},
        {"a continuation that is not hex bytes",
         Regedit4("\"V\"=hex:01,\\\n\"W\"=\"w\"\n"),
         {},
         {},
         true},
        {"text after the \\", Regedit4("\"V\"=hex:01,\\ 02\n"), {}, {}, true},
        {"text after quoted text", Regedit4("\"V\"=\"v\" x\n"), {}, {}, true},
        {"text after a dword", Regedit4("\"V\"=dword:12 34\n"), {}, {}, true},
        {"text after a deletion", Regedit4("\"V\"=- x\n"), {}, {}, true},
        {"two commas", Regedit4("\"V\"=hex:01,,02\n"), {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClearRegistry();
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(
            host::ImportRegistryText(c.text, &error, host::RegImportMode::SkipMalformed, &warnings))
            << error;
        if (c.skipped) {
            EXPECT_EQ(ValueV(), std::nullopt);
            ASSERT_FALSE(warnings.empty());
            EXPECT_EQ(warnings[0].substr(0, 7), "line 4:") << warnings[0];
            const std::string before = host::RegistryText();
            EXPECT_FALSE(host::ImportRegistryText(c.text, &error));
            EXPECT_EQ(error.substr(0, 7), "line 4:") << error;
            EXPECT_EQ(host::RegistryText(), before);
            continue;
        }
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        auto value = ValueV();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->first, c.type);
        EXPECT_EQ(value->second, c.data);
        // What was read exports and reads back to the same text.
        const std::string text = host::RegistryText();
        host::ClearRegistry();
        ASSERT_TRUE(host::ImportRegistryText(text, &error)) << error;
        EXPECT_EQ(host::RegistryText(), text);
    }
}

// Sections and whole lines as the editor reads them.
TEST_F(Registry, ImportReadsSectionsAsTheDesktopEditorDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::string exported;
        size_t warnings = 0;
    };
    const Case cases[] = {
        {"trailing backslashes in a key path",
         "REGEDIT4\n[HKCU\\A\\B\\\\\\]\n[-HKCU\\A\\B\\\\]\n"
         "[HKCU\\C\\\\]\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\n[HKEY_CURRENT_USER\\C]\n\n"},
        {"tabs in key and value names", "REGEDIT4\n[HKCU\\a\tb]\n\"c\td\"=\"1\"\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\a\tb]\n\"c\td\"=\"1\"\n\n"},
        {"the values of a section that names no key go nowhere",
         "REGEDIT4\n[HKEY_NOWHERE\\A]\n\"V\"=\"1\"\n[HKCU\\B]\n\"W\"=\"2\"\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"W\"=\"2\"\n\n", 1},
        {"... nor those of an unclosed section", "REGEDIT4\n[HKCU\\A]\n[HKCU\\B\n\"V\"=\"1\"\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\n", 1},
        {"a line that is no section, value or comment", "REGEDIT4\n[HKCU\\A]\nV=1\n\"W\"=\"2\"\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"W\"=\"2\"\n\n", 1},
        {"a value before any section", "REGEDIT4\n\"V\"=\"1\"\n[HKCU\\A]\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClearRegistry();
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(
            host::ImportRegistryText(c.text, &error, host::RegImportMode::SkipMalformed, &warnings))
            << error;
        EXPECT_EQ(host::RegistryText(), c.exported);
        EXPECT_EQ(warnings.size(), c.warnings);
        host::ClearRegistry();
        EXPECT_EQ(host::ImportRegistryText(c.text, &error), c.warnings == 0) << error;
    }
}

TEST_F(Registry, SkippedLinesAreToldWithTheirLineAndReason) {
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::ImportRegistryText("REGEDIT4\n[HKCU\\A]\n\"Good\"=\"1\"\n\"Bad\"=str:x\n"
                                         "garbage here\n\"X\"=hex:01,\\\n  zz\n\"Last\"=\"2\"\n",
                                         &error, host::RegImportMode::SkipMalformed, &warnings))
        << error;
    EXPECT_EQ(host::RegistryText(),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"Good\"=\"1\"\n\"Last\"=\"2\"\n\n");
    const std::vector<std::string> expected = {
        "line 4: unknown value data (expected \"text\", dword:, hex:, hex(N): or -): "
        "\"Bad\"=str:x (skipped)",
        "line 5: not a section, value or comment: garbage here (skipped)",
        "line 6: a hex list continues with a line that is not hex bytes: zz (skipped)",
        "line 7: not a section, value or comment: zz (skipped)",
    };
    EXPECT_EQ(warnings, expected);
}

TEST_F(Registry, ExportFallsBackToVersion5ForTextTheEditorCannotSayIn8Bits) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"A");
    ASSERT_EQ(Set(key, u"Lone", REG_SZ, {0x00, 0xD8, 0x00, 0x00}), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Ω", REG_EXPAND_SZ, Sz(u"é")), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Unended", REG_MULTI_SZ, Bytes(u"x")), ERROR_SUCCESS);
    const std::string text = host::RegistryText();
    EXPECT_EQ(text, Utf16LeWithBom("Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                   "\"Lone\"=hex(1):00,d8,00,00\r\n"
                                   "\"Ω\"=hex(2):e9,00,00,00\r\n"
                                   "\"Unended\"=hex(7)raw:78,00\r\n\r\n"));
    const std::vector<KeyDump> before = DumpRegistry();
    host::ClearRegistry();
    std::string error;
    ASSERT_TRUE(host::ImportRegistryText(text, &error)) << error;
    EXPECT_EQ(host::RegistryText(), text);
    ExpectSameRegistry(before, DumpRegistry());
    // Without the value that needs it, the file is REGEDIT4 again.
    key = Create(HKEY_LOCAL_MACHINE, u"A");
    ASSERT_EQ(RegDeleteValueW(key, u"Lone"), ERROR_SUCCESS);
    EXPECT_EQ(host::RegistryText(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n"
                                    "\"Ω\"=hex(2):c3,a9,00\n\"Unended\"=hex(7)raw:78,00\n\n");
}

TEST_F(Registry, ImportMergesIntoTheRegistry) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Keep");
    ASSERT_EQ(Set(key, u"Old", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Replaced", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_TRUE(host::ImportRegistryText(
        "REGEDIT4\n\n[HKLM\\keep]\n\"replaced\"=dword:00000002\n\"New\"=\"n\"\n[HKLM\\Added]\n"));
    EXPECT_EQ(host::RegistryText(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Keep]\n"
                                    "\"Old\"=dword:00000001\n\"Replaced\"=dword:00000002\n"
                                    "\"New\"=\"n\"\n\n[HKEY_LOCAL_MACHINE\\Added]\n\n");
    // The handle opened before the import still names the merged key.
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Replaced", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
}

TEST_F(Registry, MalformedImportStopsAtTheLine) {
    const std::string big = "REGEDIT4\n[HKLM\\A]\n\"X\"=hex:" + [] {
        std::string list;
        for (size_t i = 0; i <= (1u << 20); ++i)
            list += "00,";
        return list;
    }() + "00\n";
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"empty text", "", 1},
        {"wrong header", "REGEDIT5\n[HKLM\\A]\n", 1},
        {"header after a section", "[HKLM\\A]\nREGEDIT4\n", 1},
        {"value before any section", "REGEDIT4\n\"X\"=\"1\"\n", 2},
        {"unknown root", "REGEDIT4\n\n[HKEY_NOWHERE\\A]\n", 3},
        {"unclosed section", "REGEDIT4\n[HKLM\\A\n", 2},
        {"empty key name", "REGEDIT4\n[HKLM\\A\\\\B]\n", 2},
        {"name too long", "REGEDIT4\n[HKLM\\" + std::string(256, 'k') + "]\n", 2},
        {"deleting a root", "REGEDIT4\n[-HKLM]\n", 2},
        {"stray text", "REGEDIT4\n[HKLM\\A]\ngarbage\n", 3},
        {"lone backslash in text", "REGEDIT4\n[HKLM\\A]\n\"X\"=\"C:\\temp\"\n", 3},
        {"unterminated text", "REGEDIT4\n[HKLM\\A]\n\"X\"=\"open\n", 3},
        {"text after the closing quote", "REGEDIT4\n[HKLM\\A]\n\"X\"=\"1\" 2\n", 3},
        {"unterminated name", "REGEDIT4\n[HKLM\\A]\n\"X=\"1\"\n", 3},
        {"control character in a name", "REGEDIT4\n[HKLM\\A]\n\"a\x01b\"=\"1\"\n", 3},
        {"missing =", "REGEDIT4\n[HKLM\\A]\n\"X\" \"1\"\n", 3},
        {"unknown type", "REGEDIT4\n[HKLM\\A]\n\"X\"=str:1\n", 3},
        {"dword too wide", "REGEDIT4\n[HKLM\\A]\n\"X\"=dword:123456789\n", 3},
        {"dword not hex", "REGEDIT4\n[HKLM\\A]\n\"X\"=dword:xyz\n", 3},
        {"empty dword", "REGEDIT4\n[HKLM\\A]\n\"X\"=dword:\n", 3},
        {"bad hex digit", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex:0g\n", 3},
        {"three hex digits", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex:001\n", 3},
        {"double comma", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex:00,,01\n", 3},
        {"bad hex type", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex(zz):00\n", 3},
        {"unclosed hex type", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex(2:00\n", 3},
        {"hex without colon", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex 00\n", 3},
        {"bad continuation names the value's line", "REGEDIT4\n[HKLM\\A]\n\"X\"=hex:01,\\\n  zz\n",
         3},
        {"invalid UTF-8", "REGEDIT4\n[HKLM\\A]\n\n\"X\"=\"\xC3\x28\"\n", 4},
        {"overlong UTF-8", "REGEDIT4\n[HKLM\\A]\n\"X\"=\"\xC0\xAF\"\n", 3},
        {"encoded surrogate", "REGEDIT4\n[HKLM\\A]\n\"X\"=\"\xED\xA0\x80\"\n", 3},
        {"value over 1 MiB", big, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClearRegistry();
        std::string error;
        EXPECT_FALSE(host::ImportRegistryText(c.text, &error));
        std::string prefix = "line " + std::to_string(c.line) + ":";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    }
    // A refused import changes nothing, not even the lines before the bad one.
    host::ClearRegistry();
    ASSERT_TRUE(host::ImportRegistryText("REGEDIT4\n[HKLM\\A]\n\"Kept\"=\"1\"\n"));
    const std::string before = host::RegistryText();
    EXPECT_FALSE(host::ImportRegistryText("REGEDIT4\n[HKLM\\A]\n\"Before\"=\"1\"\n[-HKLM\\A]\n"
                                          "[HKLM\\B]\n\"Bad\"=nonsense\n\"After\"=\"1\"\n"));
    EXPECT_EQ(host::RegistryText(), before);
    // A UTF-16 text cut in the middle of a unit.
    EXPECT_FALSE(host::ImportRegistryText(std::string("\xFF\xFE"
                                                      "R\0E",
                                                      5)));
}

// The guarantee that the image's registry file rests on: export, clear, import gives the same
// keys, values, types and bytes, and exports the same text again.
class RandomRegistry {
  public:
    explicit RandomRegistry(uint32_t seed) : random_(seed) {}

    std::u16string Name(bool forKey) {
        static const std::u16string_view kPool[] = {
            u"a", u"B",  u"z",  u"0",          u"9",      u" ",      u"\"", u"[",
            u"]", u"@",  u"=",  u";",          u"-",      u",",      u"é",  u"ß",
            u"Ω", u"日", u"本", u"\U0001F600", u"\u00A0", u"\uFFFD", u"\\", u"%"};
        std::u16string name;
        size_t length = Pick(0, 12);
        if (forKey && length == 0)
            length = 1;
        while (name.size() < length) {
            std::u16string_view piece = kPool[Pick(0, std::size(kPool) - 1)];
            if (forKey && piece == u"\\")
                continue;
            name += piece;
        }
        return name;
    }

    std::vector<BYTE> RandomBytes(size_t most) {
        std::vector<BYTE> bytes(Pick(0, most));
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(Pick(0, 255));
        return bytes;
    }

    // A value of every kind the text form distinguishes.
    std::pair<DWORD, std::vector<BYTE>> Value() {
        switch (Pick(0, 11)) {
        case 0:
            return {REG_SZ, Sz(Name(false))};
        case 1: // a control character forces hex(1)
            return {REG_SZ, Sz(Name(false) + u"\n" + Name(false))};
        case 2: // an unpaired surrogate
            return {REG_SZ, Sz(Name(false) + std::u16string(1, char16_t(0xDBFF)))};
        case 3: // no NUL, odd size, or a NUL inside
            switch (Pick(0, 2)) {
            case 0:
                return {REG_SZ, Bytes(Name(false))};
            case 1:
                return {REG_SZ, RandomBytes(9)};
            default:
                return {REG_SZ, Sz(Name(false) + std::u16string(1, u'\0') + Name(false))};
            }
        case 4:
            return {REG_EXPAND_SZ, Sz(u"%Windows%\\" + Name(false))};
        case 5:
            return {REG_MULTI_SZ, Sz(Name(false) + std::u16string(1, u'\0') + Name(false) +
                                     std::u16string(1, u'\0'))};
        case 6:
            return {REG_BINARY, RandomBytes(120)};
        case 7:
            return {REG_DWORD, Dword(static_cast<DWORD>(random_()))};
        case 8:
            return {REG_DWORD, RandomBytes(6)};
        case 9:
            return {REG_NONE, RandomBytes(3)};
        case 10:
            return {static_cast<DWORD>(random_()), RandomBytes(5)};
        default:
            return {static_cast<DWORD>(Pick(0, 7)), {}};
        }
    }

    // Builds the registry through the calls: keys at random places (some deep, some empty),
    // each with a few random values, some replaced and some deleted again.
    void Build(size_t keyCount) {
        std::vector<std::pair<HKEY, int>> keys = {{HKEY_CLASSES_ROOT, 0},
                                                  {HKEY_CURRENT_USER, 0},
                                                  {HKEY_LOCAL_MACHINE, 0},
                                                  {HKEY_USERS, 0}};
        for (size_t i = 0; i < keyCount; ++i) {
            auto [parent, depth] = keys[Pick(0, keys.size() - 1)];
            std::u16string path = Name(true);
            int levels = 1;
            if (Pick(0, 9) == 0 && depth < 400) {
                for (int extra = 0; extra < 20; ++extra, ++levels)
                    path += u"\\" + Name(true);
            }
            HKEY key = nullptr;
            LONG created =
                RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
            if (created == ERROR_KEY_DELETED)
                continue; // the parent was deleted earlier
            ASSERT_EQ(created, ERROR_SUCCESS);
            keys.push_back({key, depth + levels});
            size_t values = Pick(0, 3) == 0 ? 0 : Pick(1, 6);
            for (size_t v = 0; v < values; ++v) {
                auto [type, data] = Value();
                std::u16string name = Pick(0, 7) == 0 ? u"" : Name(false);
                ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(),
                                         static_cast<DWORD>(data.size())),
                          ERROR_SUCCESS);
                if (Pick(0, 9) == 0)
                    RegDeleteValueW(key, name.c_str());
            }
            if (Pick(0, 15) == 0)
                RegDeleteKeyW(parent, path.c_str());
        }
        // A root with values of its own.
        auto [type, data] = Value();
        ASSERT_EQ(RegSetValueExW(HKEY_USERS, u"RootValue", 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        for (size_t i = 4; i < keys.size(); ++i)
            RegCloseKey(keys[i].first);
    }

  private:
    size_t Pick(size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(random_);
    }
    std::mt19937 random_;
};

TEST_F(Registry, RandomRegistryRoundTripsThroughText) {
    // Set REGISTRY_SEED to rerun one case.
    uint32_t first = 1, last = 40;
    if (const char* seed = std::getenv("REGISTRY_SEED"))
        first = last = static_cast<uint32_t>(std::stoul(seed));
    for (uint32_t seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("REGISTRY_SEED=" + std::to_string(seed));
        host::ClearRegistry();
        RandomRegistry(seed).Build(60);
        const std::vector<KeyDump> before = DumpRegistry();
        const std::string text = host::RegistryText();
        host::ClearRegistry();
        ASSERT_EQ(host::RegistryText(), "REGEDIT4\n\n");
        std::string error;
        ASSERT_TRUE(host::ImportRegistryText(text, &error)) << error;
        EXPECT_EQ(host::RegistryText(), text);
        ExpectSameRegistry(before, DumpRegistry());
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Registry, ExportAndImportFiles) {
    RandomRegistry(7).Build(30);
    const std::string text = host::RegistryText();
    const auto folder = testing_support::UniqueTempFolder("wc-regfile");
    std::filesystem::create_directories(folder);
    const auto file = folder / "export.reg";
    {
        std::ofstream old(file);
        old << "old contents";
    }
    ASSERT_TRUE(host::ExportRegistryFile(file));
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), text);
    // Only the file itself is left behind, no temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);

    host::ClearRegistry();
    std::string error;
    ASSERT_TRUE(host::ImportRegistryFile(file, &error)) << error;
    EXPECT_EQ(host::RegistryText(), text);

    EXPECT_FALSE(host::ImportRegistryFile(folder / "missing.reg", &error));
    EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
    EXPECT_FALSE(host::ExportRegistryFile(folder / "no-such-folder" / "x.reg"));
    std::filesystem::remove_all(folder);
}

// ---- Bounds ---------------------------------------------------------------------------------

// A path of `depth` names of 255 characters: the shape whose text form grows with depth times
// length, since every section repeats its key's whole path.
std::u16string LongPath(size_t depth) {
    std::u16string path;
    for (size_t i = 0; i < depth; ++i)
        path += (i ? u"\\" : u"") + std::u16string(255, char16_t(u'a' + i % 26));
    return path;
}

TEST_F(Registry, WritesPastTheBoundsAreRefusedAndChangeNothing) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, LongPath(512).c_str(), 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(host::RegistryText(), "REGEDIT4\n\n");
    EXPECT_EQ(host::CurrentRegistryUsage().pathLength, 0u);

    // The deepest such chain that fits: level i adds a path of 256 i - 1 characters.
    size_t depth = 0, pathLength = 0;
    while (pathLength + 256 * (depth + 1) - 1 <= host::kRegistryMaxPathLength)
        pathLength += 256 * ++depth - 1;
    key = Create(HKEY_CURRENT_USER, LongPath(depth).c_str());
    EXPECT_EQ(host::CurrentRegistryUsage().pathLength, pathLength);
    HKEY deeper = nullptr;
    const std::u16string next(255, u'n');
    EXPECT_EQ(RegCreateKeyExW(key, next.c_str(), 0, nullptr, 0, 0, nullptr, &deeper, nullptr),
              ERROR_NOT_ENOUGH_MEMORY);
    // Even at the path bound the text stays in proportion to what the registry holds.
    const std::string text = host::RegistryText();
    EXPECT_LE(text.size(),
              5 * host::CurrentRegistryUsage().size + 3 * host::kRegistryMaxPathLength);

    // The size bound: values fill what is left to the byte, then nothing more fits.
    const std::vector<BYTE> mebibyte(1u << 20, 0x5A);
    ASSERT_EQ(Set(key, u"A", REG_BINARY, mebibyte), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"B", REG_BINARY, mebibyte), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"C", REG_BINARY, mebibyte), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, u"D", REG_BINARY, mebibyte), ERROR_NOT_ENOUGH_MEMORY);
    const size_t left = host::kRegistryMaxSize - host::CurrentRegistryUsage().size;
    ASSERT_EQ(Set(key, u"D", REG_BINARY, std::vector<BYTE>(left - 16 - 2, 1)), ERROR_SUCCESS);
    EXPECT_EQ(host::CurrentRegistryUsage().size, host::kRegistryMaxSize);
    const std::string full = host::RegistryText();
    EXPECT_EQ(Set(key, u"E", REG_NONE, {}), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Set(key, u"D", REG_BINARY, std::vector<BYTE>(left - 16 - 1, 1)),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RegCreateKeyExW(key, u"k", 0, nullptr, 0, 0, nullptr, &deeper, nullptr),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(host::RegistryText(), full);
    // Replacing a value by one no larger always fits; deleting gives room back.
    EXPECT_EQ(Set(key, u"A", REG_BINARY, {1}), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, u"E", REG_NONE, {}), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, LongPath(1).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(host::CurrentRegistryUsage().size, 0u);
    EXPECT_EQ(host::CurrentRegistryUsage().pathLength, 0u);
}

TEST_F(Registry, AnImportPastTheBoundsIsRefusedWholeAndChangesNothing) {
    HKEY kept = Create(HKEY_LOCAL_MACHINE, u"Kept\\Inner");
    ASSERT_EQ(Set(kept, u"V", REG_SZ, Sz(u"before")), ERROR_SUCCESS);
    ASSERT_EQ(Set(kept, u"Gone", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    const std::string before = host::RegistryText();
    const auto usage = host::CurrentRegistryUsage();
    // The file first deletes and changes what exists, then names one key 512 levels deep: 131 KB
    // of text that would make every later export repeat the long path 512 times.
    const std::string file = "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Kept]\n[HKLM\\Kept\\Inner]\n"
                             "\"V\"=\"after\"\n\"W\"=dword:1\n[HKLM\\Kept]\n\"Gone\"=-\n"
                             "[HKEY_LOCAL_MACHINE\\Other]\n[HKEY_CURRENT_USER\\" +
                             Utf8(LongPath(512)) + "]\n";
    for (auto mode : {host::RegImportMode::Strict, host::RegImportMode::SkipMalformed}) {
        std::string error;
        EXPECT_FALSE(host::ImportRegistryText(file, &error, mode));
        EXPECT_EQ(error.substr(0, 9), "line 10: ") << error;
        EXPECT_NE(error.find("bounds"), std::string::npos) << error;
        EXPECT_EQ(host::RegistryText(), before);
        EXPECT_EQ(host::CurrentRegistryUsage().size, usage.size);
        EXPECT_EQ(host::CurrentRegistryUsage().pathLength, usage.pathLength);
        // The key the import deleted and put back is the one the handle names.
        WCHAR text[16] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(
            RegQueryValueExW(kept, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(text), u"before");
    }
}

// Threads change their own keys and race on a shared one that is deleted and made again while
// others use it; every thread's own values must survive and stale handles must fail cleanly.
TEST_F(Registry, ConcurrentUse) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failed] {
            std::u16string own = u"Own\\T" + std::u16string(1, char16_t(u'0' + t));
            HKEY mine = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, own.c_str(), 0, nullptr, 0, 0, nullptr, &mine,
                                nullptr) != ERROR_SUCCESS)
                failed = true;
            for (int round = 0; round < kRounds; ++round) {
                DWORD value = static_cast<DWORD>(round);
                std::u16string name = u"V" + std::u16string(1, char16_t(u'a' + round % 26));
                if (RegSetValueExW(mine, name.c_str(), 0, REG_DWORD,
                                   reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS)
                    failed = true;
                HKEY shared = nullptr;
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared\\Inner", 0, nullptr, 0, 0, nullptr,
                                    &shared, nullptr) == ERROR_SUCCESS) {
                    LONG set = RegSetValueExW(shared, u"S", 0, REG_DWORD,
                                              reinterpret_cast<BYTE*>(&value), 4);
                    if (set != ERROR_SUCCESS && set != ERROR_KEY_DELETED)
                        failed = true;
                    if (round % 7 == t)
                        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Shared");
                    RegCloseKey(shared);
                }
                if (round % 50 == 0)
                    host::RegistryText();
            }
            RegCloseKey(mine);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    for (int t = 0; t < kThreads; ++t) {
        std::u16string own = u"Own\\T" + std::u16string(1, char16_t(u'0' + t));
        HKEY mine = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, own.c_str(), 0, 0, &mine), ERROR_SUCCESS);
        DWORD values = 0;
        RegQueryInfoKeyW(mine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(values, 26u);
        DWORD last = 0, size = 4;
        std::u16string name = u"V" + std::u16string(1, char16_t(u'a' + (kRounds - 1) % 26));
        EXPECT_EQ(RegQueryValueExW(mine, name.c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&last), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(last, DWORD{kRounds - 1});
        RegCloseKey(mine);
    }
}

} // namespace

// ---- Flushing into the device image ---------------------------------------------------------

class RegistryImage : public testing_support::ImageTest {};

TEST_F(RegistryImage, FlushWritesTheImageFile) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Flushed", 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> data = Sz(u"yes");
    ASSERT_EQ(RegSetValueExW(key, u"Saved", 0, REG_SZ, data.data(), 8), ERROR_SUCCESS);
    auto read = [&] {
        std::ifstream in(imageFolder() / "Registry.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read().find("\"Saved\""), std::string::npos);
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_EQ(read(), host::RegistryText());
    EXPECT_NE(read().find("[HKEY_LOCAL_MACHINE\\Software\\Flushed]\n\"Saved\"=\"yes\"\n"),
              std::string::npos);
    RegCloseKey(key);
}
