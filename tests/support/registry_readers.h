// Reading the registry in the tests: a text or a number under HKEY_LOCAL_MACHINE, or nothing
// when the key or the value is missing.
#pragma once

#include <optional>
#include <string>

#include "windows.h"

namespace testing_support {

inline std::optional<std::u16string> ReadText(LPCWSTR keyPath, LPCWSTR name) {
    WCHAR text[256] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const LONG result =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(text);
}

inline std::optional<DWORD> ReadNumber(LPCWSTR keyPath, LPCWSTR name) {
    DWORD number = 0;
    DWORD size = sizeof number;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const LONG result =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return number;
}

} // namespace testing_support
