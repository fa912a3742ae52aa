// Registry value helpers and the installation directory.
#include "RegistryHelpers.h"

#include <algorithm>
#include <cstring>

#include "ProductNames.h"

namespace {

bool IsNumberType(DWORD type) {
    return type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN;
}

// Makes a successful read safe for text readers: the bytes past the data are zeroed, and a
// value that is not a number and leaves no NUL unit in the buffer loses its last whole unit.
// Works on bytes, so the caller's buffer needs no particular alignment.
void TerminateRead(BYTE* buffer, DWORD bufferSize, DWORD dataSize, DWORD type) {
    dataSize = std::min(dataSize, bufferSize);
    std::memset(buffer + dataSize, 0, bufferSize - dataSize);
    const DWORD units = bufferSize / sizeof(WCHAR);
    if (IsNumberType(type) || units == 0)
        return;
    for (DWORD i = 0; i < units; ++i)
        if (buffer[2 * i] == 0 && buffer[2 * i + 1] == 0)
            return;
    buffer[2 * units - 2] = 0;
    buffer[2 * units - 1] = 0;
}

// Bytes that WriteRegValue stores for `data` of `type`.
DWORD ValueBytes(DWORD type, const WCHAR* text) {
    if (type == REG_MULTI_SZ) {
        // Texts one after another, ended by an empty one.
        const WCHAR* end = text;
        while (*end)
            end += wcslen(end) + 1;
        return static_cast<DWORD>((end - text + 1) * sizeof(WCHAR));
    }
    return static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
}

} // namespace

BOOL ReadRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR defaultText,
                  DWORD bufferSize, LPVOID buffer) {
    if (!buffer)
        bufferSize = 0;
    auto* bytes = static_cast<BYTE*>(buffer);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = REG_NONE;
        DWORD size = bufferSize;
        LONG result = RegQueryValueExW(key, valueName, nullptr, &type, bytes, &size);
        RegCloseKey(key);
        if (result == ERROR_SUCCESS) {
            if (bytes)
                TerminateRead(bytes, bufferSize, size, type);
            return TRUE;
        }
    }
    if (!defaultText)
        return FALSE;
    // The default with its NUL, cut to what the buffer holds.
    const size_t units = bufferSize / sizeof(WCHAR);
    if (units > 0) {
        size_t length = wcsnlen(defaultText, units - 1);
        std::memcpy(bytes, defaultText, length * sizeof(WCHAR));
        std::memset(bytes + length * sizeof(WCHAR), 0, sizeof(WCHAR));
    }
    return TRUE;
}

BOOL WriteRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, DWORD type, LPCVOID data) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        return FALSE;
    if (IsNumberType(type)) {
        DWORD number = 0;
        if (data)
            std::memcpy(&number, data, sizeof number);
        RegSetValueExW(key, valueName, 0, type, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
    } else {
        // The empty text is one NUL for REG_SZ and two for REG_MULTI_SZ.
        static constexpr WCHAR kEmpty[2] = {0, 0};
        const auto* text = data ? static_cast<const WCHAR*>(data) : kEmpty;
        RegSetValueExW(key, valueName, 0, type, reinterpret_cast<const BYTE*>(text),
                       ValueBytes(type, text));
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL DeleteRegValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    RegDeleteValueW(key, valueName);
    RegCloseKey(key);
    return TRUE;
}

void CopyRegValues(HKEY destinationRoot, LPCWSTR destinationPath, HKEY sourceRoot,
                   LPCWSTR sourcePath) {
    HKEY source = nullptr;
    if (RegOpenKeyExW(sourceRoot, sourcePath, 0, KEY_READ, &source) != ERROR_SUCCESS)
        return;
    HKEY destination = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(destinationRoot, destinationPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &destination, &disposition) != ERROR_SUCCESS) {
        RegCloseKey(source);
        return;
    }
    constexpr DWORD kNameChars = 256;
    constexpr DWORD kDataBytes = 1024;
    WCHAR name[kNameChars];
    BYTE data[kDataBytes];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = kNameChars;
        DWORD type = REG_NONE;
        DWORD size = kDataBytes;
        LONG result = RegEnumValueW(source, index, name, &nameLength, nullptr, &type, data, &size);
        if (result == ERROR_MORE_DATA)
            continue; // name or data do not fit: skipped
        if (result != ERROR_SUCCESS)
            break; // ERROR_NO_MORE_ITEMS, or the key went away
        name[std::min(nameLength, kNameChars - 1)] = 0;
        RegSetValueExW(destination, name, 0, type, data, std::min(size, kDataBytes));
    }
    RegCloseKey(destination);
    RegCloseKey(source);
}

BOOL GetInstallDir(LPWSTR buffer) {
    if (!buffer)
        return FALSE;
    WCHAR appKey[MAX_PATH];
    _snwprintf(appKey, MAX_PATH, ZEP_FORMAT_PATH, ZEP_KEY_APPS, ZEP_APP_NAME);
    return ReadRegValue(HKEY_LOCAL_MACHINE, appKey, ZEP_VALUE_INSTALL_DIR, nullptr,
                        ZEP_INSTALL_DIR_BYTES, buffer);
}
