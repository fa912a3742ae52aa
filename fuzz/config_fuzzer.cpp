// The configuration text form and the configuration store over random registry contents.
//
// The text: any text parses into a record inside its bounds, and the record's text form reads
// back to the same record. The store: the Configs key is filled with values of random names
// (numbered configurations, the default, the selection, others), types and bytes; loading never
// reads outside its buffers, a save followed by a load gives back what was saved, and the save
// keeps every numbered value the load skipped.
#include <cstring>
#include <string>
#include <vector>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "ProductNames.h"
#include "fuzz_support.h"
#include "windows.h"

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void FuzzText(fuzz_support::Reader& in) {
    // The writable text the reader cuts up, in a buffer of exactly its size.
    std::vector<uint8_t> bytes = in.Bytes(600);
    std::vector<char16_t> text(bytes.size() / 2 + 1, 0);
    if (bytes.size() >= 2)
        std::memcpy(text.data(), bytes.data(), bytes.size() / 2 * 2);
    DisplayConfig config;
    ParseDisplayConfig(config, text.data());
    Check(config.Size == sizeof(DisplayConfig));
    Check(std::char_traits<char16_t>::length(config.Name) < 32);
    Check(std::char_traits<char16_t>::length(config.ReservedText) < 16);

    WCHAR written[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(written, config);
    DisplayConfig again;
    ParseDisplayConfig(again, written);
    // A name or reserved text holding "|" splits differently; the others read back whole.
    if (!std::char_traits<char16_t>::find(config.Name, 32, u'|') &&
        !std::char_traits<char16_t>::find(config.ReservedText, 16, u'|'))
        Check(std::memcmp(&config, &again, sizeof config) == 0);
}

std::u16string ValueName(fuzz_support::Reader& in) {
    switch (in.Below(8)) {
    case 0:
        return u"";
    case 1:
        return ZEP_VALUE_CURRENT_CONFIG;
    case 2:
        return u"Config0";
    case 3:
        return u"Other";
    default:
        return u"Config" + std::u16string(1, static_cast<char16_t>(u'1' + in.Below(9)));
    }
}

void FuzzStore(fuzz_support::Reader& in) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, nullptr, 0, 0, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const uint32_t values = in.Below(12);
    for (uint32_t i = 0; i < values; ++i) {
        const std::u16string name = ValueName(in);
        static constexpr DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE};
        const DWORD type = kTypes[in.Below(5)];
        std::vector<uint8_t> data = in.Bytes(in.Flag() ? 40 : 700);
        RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    RegCloseKey(key);

    DisplayConfig defaults;
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = 0;
    Check(LoadConfigList(&defaults, &list, &count, &selected));
    Check(count >= 0 && (count == 0) == (list == nullptr));
    DisplayConfig current;
    Check(GetCurrentConfig(&current));

    // What was loaded, saved and loaded again, is what was saved.
    if (SaveConfigList(defaults, list, count, selected)) {
        DisplayConfig defaults2;
        DisplayConfig* list2 = nullptr;
        int count2 = 0;
        int selected2 = 0;
        LoadConfigList(&defaults2, &list2, &count2, &selected2);
        Check(std::memcmp(&defaults, &defaults2, sizeof defaults) == 0);
        Check(count2 >= count);
        for (int i = 0; i < count; ++i)
            Check(std::memcmp(&list[i], &list2[i], sizeof list[i]) == 0);
        if (count > 0)
            Check(selected2 == selected);
        LocalFree(list2);
    }
    LocalFree(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Reader in(data, size);
    if (in.Flag())
        FuzzText(in);
    else
        FuzzStore(in);
    return 0;
}
