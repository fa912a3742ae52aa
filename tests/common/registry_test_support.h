// Raw registry access for the common tests: values of any type and size, and a key's whole
// content in enumeration order.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace common_tests {

// Stores and lists registry values under HKEY_LOCAL_MACHINE without interpreting them, so tests
// can set up malformed data and compare exact bytes. The Set routines write to a key, Values reads
// a key back as records, and Text and Number build the records to expect. An unnamed value has an
// empty name, and the data of a text includes its terminating NUL.
struct RawValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RawValue&) const = default;
};

// Creates the key when it is missing. The size is in bytes and the data is stored as given, with
// no NUL added.
inline bool SetRaw(LPCWSTR keyPath, LPCWSTR name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

inline bool SetText(LPCWSTR keyPath, LPCWSTR name, std::u16string_view text) {
    // A view need not end in a NUL, so the text is copied first; "abc" is then stored as 8 bytes.
    std::u16string stored(text);
    return SetRaw(keyPath, name, REG_SZ, stored.c_str(),
                  static_cast<DWORD>((stored.size() + 1) * sizeof(WCHAR)));
}

inline bool SetNumber(LPCWSTR keyPath, LPCWSTR name, DWORD number) {
    return SetRaw(keyPath, name, REG_DWORD, &number, sizeof number);
}

inline RawValue Text(std::u16string name, std::u16string_view text) {
    RawValue value{std::move(name), REG_SZ, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    value.data.assign(bytes, bytes + text.size() * sizeof(WCHAR));
    // The two bytes of one NUL character, matching what SetText stores.
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

inline RawValue Number(std::u16string name, DWORD number) {
    RawValue value{std::move(name), REG_DWORD, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    value.data.assign(bytes, bytes + sizeof number);
    return value;
}

inline bool KeyExists(LPCWSTR keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Every value of the key in enumeration order; empty when the key is missing.
inline std::vector<RawValue> Values(LPCWSTR keyPath) {
    std::vector<RawValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        WCHAR name[REG_MAX_VALUE_NAME + 1];
        // Both lengths are set anew in each round, because the call replaces them with the actual
        // sizes.
        DWORD nameLength = REG_MAX_VALUE_NAME + 1;
        DWORD type = 0;
        std::vector<BYTE> data(64 * 1024);
        DWORD size = static_cast<DWORD>(data.size());
        // Any error ends the list, not just the end of the key, so values must fit the 64 KiB
        // buffer.
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS)
            break;
        data.resize(size);
        values.push_back({std::u16string(name, nameLength), type, std::move(data)});
    }
    RegCloseKey(key);
    return values;
}

} // namespace common_tests
