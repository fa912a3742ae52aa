// The configurations in the registry: load all, save all, the configuration in force.
#include "ConfigStore.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ProductNames.h"

namespace {

// Configuration texts are read into 512 bytes: at most 255 characters and the NUL.
constexpr DWORD kTextBytes = 512;
constexpr size_t kTextUnits = kTextBytes / sizeof(WCHAR);
static_assert(CONFIG_TEXT_CHARS <= kTextUnits);

// Room for "Config" and any int.
constexpr size_t kValueNameChars = 32;

void ConfigValueName(WCHAR (&name)[kValueNameChars], int number) {
    _snwprintf(name, kValueNameChars, ZEP_FORMAT_CONFIG_VALUE, ZEP_VALUE_CONFIG_PREFIX, number);
}

// Reads a configuration text. False when the value is missing or larger than 512 bytes.
// The stored data need not end in a NUL (binary data, an odd size, exactly 512 bytes): the
// text is always terminated inside the buffer, cut to 255 characters when it fills it.
bool ReadConfigText(HKEY key, LPCWSTR name, WCHAR (&text)[kTextUnits]) {
    std::memset(text, 0, sizeof text);
    DWORD type = REG_NONE;
    DWORD size = kTextBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        return false;
    text[std::min<size_t>(size / sizeof(WCHAR), kTextUnits - 1)] = 0;
    return true;
}

bool ReadConfig(HKEY key, LPCWSTR name, DisplayConfig& config) {
    WCHAR text[kTextUnits];
    if (!ReadConfigText(key, name, text))
        return false;
    ParseDisplayConfig(config, text);
    return true;
}

bool WriteConfig(HKEY key, LPCWSTR name, const DisplayConfig& config) {
    WCHAR text[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(text, config);
    DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
}

} // namespace

BOOL LoadConfigList(DisplayConfig* defaults, DisplayConfig** list, int* count, int* selected) {
    DisplayConfig localDefaults;
    DisplayConfig& defaultConfig = defaults ? *defaults : localDefaults;
    InitDisplayConfig(defaultConfig);
    DisplayConfig* entries = nullptr;
    int entryCount = 0;
    int index = -1;

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // The selection is read as a zeroed 4-byte number whatever its type; a value that does
        // not fit 4 bytes counts as missing. index + 1 wraps like the stored 32-bit number, so
        // every int survives a save and a load unchanged.
        DWORD stored = 0;
        DWORD type = REG_NONE;
        DWORD size = sizeof stored;
        if (RegQueryValueExW(key, ZEP_VALUE_CURRENT_CONFIG, nullptr, &type,
                             reinterpret_cast<BYTE*>(&stored), &size) == ERROR_SUCCESS)
            index = static_cast<int>(stored - 1u);

        WCHAR text[kTextUnits];
        if (ReadConfigText(key, nullptr, text) && text[0] != 0)
            ParseDisplayConfig(defaultConfig, text);

        // The numbers run from 1 without gaps; the first that cannot be read ends the list.
        WCHAR name[kValueNameChars];
        while (entryCount < INT_MAX) {
            ConfigValueName(name, entryCount + 1);
            if (!ReadConfigText(key, name, text))
                break;
            ++entryCount;
        }

        if (entryCount > 0 && list) {
            entries = static_cast<DisplayConfig*>(
                LocalAlloc(LPTR, sizeof(DisplayConfig) * static_cast<size_t>(entryCount)));
            if (entries) {
                for (int i = 0; i < entryCount; ++i) {
                    ConfigValueName(name, i + 1);
                    // A value that vanished since it was counted leaves an initial record.
                    if (!ReadConfig(key, name, entries[i]))
                        InitDisplayConfig(entries[i]);
                }
            } else {
                entryCount = 0; // no memory: reported as an empty list
            }
        }
        if (entryCount == 0)
            index = -1;
        RegCloseKey(key);
    }

    if (list)
        *list = entries;
    if (count)
        *count = entryCount;
    if (selected)
        *selected = index;
    return TRUE;
}

BOOL SaveConfigList(const DisplayConfig& defaults, const DisplayConfig* list, int count,
                    int selected) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return TRUE;

    WriteConfig(key, nullptr, defaults);
    // Only a successful write takes a number, so the stored numbers stay gap-free.
    int stored = 0;
    WCHAR name[kValueNameChars];
    for (int i = 0; list && i < count; ++i) {
        ConfigValueName(name, stored + 1);
        if (WriteConfig(key, name, list[i]))
            ++stored;
    }
    DWORD current = static_cast<DWORD>(selected) + 1u;
    RegSetValueExW(key, ZEP_VALUE_CURRENT_CONFIG, 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&current), sizeof current);
    // The configurations must survive whatever follows an apply, a reset included.
    RegFlushKey(key);
    RegCloseKey(key);
    return TRUE;
}

BOOL GetCurrentConfig(DisplayConfig* config) {
    if (!config)
        return FALSE;
    DisplayConfig defaults;
    DisplayConfig* list = nullptr;
    int count = 0;
    int index = -1;
    LoadConfigList(&defaults, &list, &count, &index);
    *config = (list && index >= 0 && index < count) ? list[index] : defaults;
    if (list)
        LocalFree(list);
    return TRUE;
}

BOOL CurrentConfigKeepsCanvas() {
    DisplayConfig config;
    return GetCurrentConfig(&config) && (config.Flags & CFG_KEEP_AFTER_RESET) != 0;
}
