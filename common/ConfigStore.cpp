// The configurations in the registry: load all, save all, the configuration in force.
#include "ConfigStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// What a configuration value holds for the store.
enum class Stored { Missing, Readable, Unreadable };

// Reads a configuration text. Readable: a string of at most 512 bytes. A value of another
// type or a larger one is there but unreadable: the store skips it and keeps it. The stored
// data need not end in a NUL (an odd size, exactly 512 bytes): the text is always terminated
// inside the buffer, cut to 255 characters when it fills it.
Stored ReadConfigText(HKEY key, LPCWSTR name, WCHAR (&text)[kTextUnits]) {
    std::memset(text, 0, sizeof text);
    DWORD type = REG_NONE;
    DWORD size = kTextBytes;
    const LONG result =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (result == ERROR_MORE_DATA)
        return Stored::Unreadable;
    if (result != ERROR_SUCCESS)
        return Stored::Missing;
    if (type != REG_SZ) {
        std::memset(text, 0, sizeof text);
        return Stored::Unreadable;
    }
    text[std::min<size_t>(size / sizeof(WCHAR), kTextUnits - 1)] = 0;
    return Stored::Readable;
}

bool WriteConfig(HKEY key, LPCWSTR name, const DisplayConfig& config) {
    WCHAR text[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(text, config);
    DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
}

// The number of a value named "Config" and a decimal number from 1 as the writer prints it
// (no sign, no leading zero); 0 for every other name.
int ConfigNumber(const std::u16string& name) {
    const size_t prefix = wcslen(ZEP_VALUE_CONFIG_PREFIX);
    if (name.size() <= prefix || name.compare(0, prefix, ZEP_VALUE_CONFIG_PREFIX) != 0 ||
        name[prefix] == u'0')
        return 0;
    long long number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        number = number * 10 + (name[i] - u'0');
        if (number > INT_MAX)
            return 0;
    }
    return static_cast<int>(number);
}

struct RawValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every value of the open key; false when they cannot all be read.
bool ReadAllValues(HKEY key, std::vector<RawValue>& values) {
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD largest = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longestName, &largest, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<WCHAR> name(longestName + 1);
    std::vector<BYTE> data(std::max<DWORD>(largest, 1));
    for (DWORD index = 0; index < count; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(),
                          &size) != ERROR_SUCCESS)
            return false;
        values.push_back({std::u16string(name.data(), nameLength), type,
                          std::vector<BYTE>(data.begin(), data.begin() + size)});
    }
    return true;
}

// Puts the key's values back as `before` holds them: every value written since is deleted
// or rewritten. What the save touched is named in `written`.
void RestoreValues(HKEY key, const std::vector<RawValue>& before,
                   const std::vector<std::u16string>& written) {
    auto find = [&before](const std::u16string& name) -> const RawValue* {
        for (const RawValue& value : before)
            if (value.name == name)
                return &value;
        return nullptr;
    };
    // Deletions first, so that the rewrites below never need more room than the key had.
    for (const std::u16string& name : written)
        if (!find(name))
            RegDeleteValueW(key, name.c_str());
    for (const std::u16string& name : written)
        if (const RawValue* value = find(name))
            RegSetValueExW(key, name.c_str(), 0, value->type, value->data.data(),
                           static_cast<DWORD>(value->data.size()));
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
        // The selection is a 32-bit number: a value of another type (a text "1" would read as
        // 0x31) or one that does not fit 4 bytes counts as missing. index + 1 wraps like the
        // stored number, so every int survives a save and a load unchanged.
        DWORD stored = 0;
        DWORD type = REG_NONE;
        DWORD size = sizeof stored;
        if (RegQueryValueExW(key, ZEP_VALUE_CURRENT_CONFIG, nullptr, &type,
                             reinterpret_cast<BYTE*>(&stored), &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            index = static_cast<int>(stored - 1u);

        WCHAR text[kTextUnits];
        if (ReadConfigText(key, nullptr, text) == Stored::Readable && text[0] != 0)
            ParseDisplayConfig(defaultConfig, text);

        // The numbers run from 1; the first that is missing ends the list. A value that is there
        // but cannot be read is skipped: the entries after it stay in the list, and the save
        // keeps it (SaveConfigList).
        std::vector<DisplayConfig> read;
        WCHAR name[kValueNameChars];
        for (int number = 1; number < INT_MAX; ++number) {
            ConfigValueName(name, number);
            const Stored state = ReadConfigText(key, name, text);
            if (state == Stored::Missing)
                break;
            if (state == Stored::Unreadable)
                continue;
            DisplayConfig config;
            ParseDisplayConfig(config, text);
            read.push_back(config);
        }
        entryCount = static_cast<int>(std::min<size_t>(read.size(), INT_MAX));

        if (entryCount > 0 && list) {
            entries = static_cast<DisplayConfig*>(
                LocalAlloc(LPTR, sizeof(DisplayConfig) * static_cast<size_t>(entryCount)));
            if (entries)
                std::copy(read.begin(), read.begin() + entryCount, entries);
            else
                entryCount = 0; // no memory: reported as an empty list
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
    if (!list || count < 0)
        count = 0;
    // The key is rewritten in place rather than deleted and made again: a failure on the way
    // puts back every value as it was, so a save is whole or nothing.
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return FALSE;
    std::vector<RawValue> before;
    if (!ReadAllValues(key, before)) {
        RegCloseKey(key);
        return FALSE;
    }

    // The entries the load reads (the numbers up to the first missing one, readable) are
    // replaced by the list. Every other numbered value (unreadable, or beyond a missing number)
    // is not the caller's to drop: it is kept, renumbered after the list in its old order.
    // Values of other names stay as they are.
    int run = 0;
    {
        WCHAR name[kValueNameChars];
        WCHAR text[kTextUnits];
        while (run < INT_MAX - 1) {
            ConfigValueName(name, run + 1);
            if (ReadConfigText(key, name, text) == Stored::Missing)
                break;
            ++run;
        }
    }
    std::vector<std::pair<int, const RawValue*>> kept;
    for (const RawValue& value : before) {
        const int number = ConfigNumber(value.name);
        if (number == 0)
            continue;
        bool readable = false;
        if (number <= run) {
            WCHAR text[kTextUnits];
            readable = ReadConfigText(key, value.name.c_str(), text) == Stored::Readable;
        }
        if (!readable)
            kept.emplace_back(number, &value);
    }
    std::sort(kept.begin(), kept.end());
    if (static_cast<long long>(count) + static_cast<long long>(kept.size()) >= INT_MAX) {
        RegCloseKey(key);
        return FALSE;
    }

    std::vector<std::u16string> written;
    bool ok = true;
    auto track = [&written](LPCWSTR name) { written.emplace_back(name ? name : u""); };
    track(nullptr);
    ok = WriteConfig(key, nullptr, defaults);
    WCHAR name[kValueNameChars];
    int number = 0;
    for (int i = 0; ok && i < count; ++i) {
        ConfigValueName(name, ++number);
        track(name);
        ok = WriteConfig(key, name, list[i]);
    }
    for (size_t i = 0; ok && i < kept.size(); ++i) {
        ConfigValueName(name, ++number);
        track(name);
        const RawValue& value = *kept[i].second;
        ok = RegSetValueExW(key, name, 0, value.type, value.data.data(),
                            static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    }
    if (ok) {
        const DWORD current = static_cast<DWORD>(selected) + 1u;
        track(ZEP_VALUE_CURRENT_CONFIG);
        ok = RegSetValueExW(key, ZEP_VALUE_CURRENT_CONFIG, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&current),
                            sizeof current) == ERROR_SUCCESS;
    }
    // Numbered values past the new end are the old list's.
    for (size_t i = 0; ok && i < before.size(); ++i) {
        if (ConfigNumber(before[i].name) <= number)
            continue;
        track(before[i].name.c_str());
        ok = RegDeleteValueW(key, before[i].name.c_str()) == ERROR_SUCCESS;
    }
    // The configurations must survive whatever follows an apply, a reset included.
    if (ok)
        ok = RegFlushKey(key) == ERROR_SUCCESS;
    if (!ok) {
        RestoreValues(key, before, written);
        RegCloseKey(key);
        if (disposition == REG_CREATED_NEW_KEY)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS);
        return FALSE;
    }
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
