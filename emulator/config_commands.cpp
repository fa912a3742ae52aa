// Configuration and registry commands: they work on the image's registry through the
// product's own configuration store, exactly as the device-side programs do.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "ProductNames.h"
#include "emulator.h"
#include "pphost.h"
#include "windows.h"

namespace emu {
namespace {

// Carries out the config and reg commands and fills an image that has no configurations with
// samples. The configuration functions share one path: a ConfigList loads the stored state, the
// function changes that copy in memory, and only an explicit Save writes it back. Leaving early
// therefore discards the change, and the destructor frees the array either way. The registry
// commands bypass ConfigList and work on whole files. Both command functions return an exit code:
// 0 for success, 1 for a failed operation, 2 for bad usage.
std::string FormatText(const DisplayConfig& config) {
    WCHAR text[256];
    FormatDisplayConfig(text, config);
    return host::ToUtf8(text);
}

// The configurations of the image, freed when it goes out of scope.
struct ConfigList {
    DisplayConfig defaults{};
    DisplayConfig* entries = nullptr;
    int count = 0;
    int selected = -1;

    ConfigList() { LoadConfigList(&defaults, &entries, &count, &selected); }
    ~ConfigList() { LocalFree(entries); }
    ConfigList(const ConfigList&) = delete;
    ConfigList& operator=(const ConfigList&) = delete;

    bool Save() const { return SaveConfigList(defaults, entries, count, selected); }
};

// Accepts a decimal number only if it takes up the whole text: "12" passes, while "12x" stops at
// the x and fails. On failure value is left untouched.
bool ParseInt(const std::string& text, int& value) {
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then leaves end at the terminator, just as after
    // a complete number. The range test matters where long is wider than int.
    if (text.empty() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// The text form's fields in order, for the messages of CheckConfigText.
constexpr const char* kFieldNames[] = {
    "name",          "width",         "height",   "rotation",     "flags",
    "reserved",      "text emphasis", "reserved", "output",       "output width",
    "output height", "reserved",      "reserved", "output depth", "output refresh",
    "reserved text", "reserved",      "reserved"};
constexpr size_t kFieldCount = sizeof(kFieldNames) / sizeof(kFieldNames[0]);

// Checks a configuration text before it is stored: what the device's reader would silently
// turn into something else (letters where a number belongs, a number beyond 32 bits, a
// rotation the filter refuses, a negative size, a text too long for the record or holding
// control characters that would break `config list`'s lines) is refused. Empty fields and
// fewer than eighteen are fine: they read as 0 and empty. Returns the problem, or "".
std::string CheckConfigText(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (fields.size() > kFieldCount)
        return "it has " + std::to_string(fields.size()) + " fields; a configuration has at most " +
               std::to_string(kFieldCount);
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        const std::string which =
            "field " + std::to_string(i + 1) + " (" + kFieldNames[i] + ") \"" + field + "\"";
        if (i == 0 || i == 15) {
            for (unsigned char c : field)
                if (c < 0x20 || c == 0x7F)
                    return which + " holds a control character";
            const size_t limit = i == 0 ? 31 : 15;
            if (host::FromUtf8(field).size() > limit)
                return which + " is longer than " + std::to_string(limit) + " characters";
            continue;
        }
        if (field.empty())
            continue;
        int value = 0;
        if (!ParseInt(field, value))
            return which + " is not a 32-bit decimal number";
        if (i == 3 && value != 0 && value != 90 && value != 180 && value != 270)
            return which + ": the rotation is 0, 90, 180 or 270";
        if ((i == 1 || i == 2 || i == 9 || i == 10 || i == 13) && value < 0)
            return which + " is negative";
        if (i == 6 && (value < 0 || value > 100))
            return which + ": the text emphasis is 0 to 100";
    }
    return {};
}

int AddConfig(const std::string& text) {
    const std::string problem = CheckConfigText(text);
    if (!problem.empty()) {
        std::fprintf(stderr, "ppcemu: config add: %s; nothing added\n", problem.c_str());
        return 2;
    }
    std::u16string wide = host::FromUtf8(text);
    DisplayConfig added;
    ParseDisplayConfig(added, wide.data());

    ConfigList list;
    auto* grown = static_cast<DisplayConfig*>(
        LocalAlloc(LPTR, sizeof(DisplayConfig) * static_cast<size_t>(list.count + 1)));
    if (!grown) {
        std::fprintf(stderr, "ppcemu: out of memory\n");
        return 1;
    }
    for (int i = 0; i < list.count; ++i)
        grown[i] = list.entries[i];
    grown[list.count] = added;
    LocalFree(list.entries);
    list.entries = grown;
    ++list.count;
    // The save is whole or nothing, the device image's file included.
    if (!list.Save()) {
        std::fprintf(stderr, "ppcemu: config add: cannot save the device image %s; nothing added\n",
                     host::ImageFolder().c_str());
        return 1;
    }
    std::printf("%d\t%s\n", list.count - 1, FormatText(added).c_str());
    return 0;
}

int SelectConfig(const std::string& text) {
    int index = 0;
    if (!ParseInt(text, index)) {
        std::fprintf(stderr, "ppcemu: config select needs a number, not \"%s\"\n", text.c_str());
        return 2;
    }
    ConfigList list;
    if (index < -2 || index >= list.count) {
        std::fprintf(stderr, "ppcemu: no configuration %d (-2 off, -1 default, 0 to %d user)\n",
                     index, list.count - 1);
        return 1;
    }
    const int before = list.selected;
    list.selected = index;
    if (!list.Save()) {
        std::fprintf(stderr,
                     "ppcemu: config select: cannot save the device image %s; still selected %d\n",
                     host::ImageFolder().c_str(), before);
        return 1;
    }
    std::printf("selected %d\n", index);
    return 0;
}

} // namespace

void PrintConfigList() {
    ConfigList list;
    std::printf("-1\t%s\n", FormatText(list.defaults).c_str());
    for (int i = 0; i < list.count; ++i)
        std::printf("%d\t%s\n", i, FormatText(list.entries[i]).c_str());
    std::printf("selected %d\n", list.selected);
}

void SeedSampleConfigs() {
    // Only an image that never had configurations gets the samples: one whose configurations
    // cannot all be read keeps them as they are.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return;
    }
    ConfigList list;
    // Samples a person would want on a 240 x 320 handheld: the whole of a VGA page scaled down,
    // a landscape desktop, and a large panned canvas.
    static const char16_t* const kSamples[] = {
        u"VGA scaled|480|640|0|65|0|50|0|0|0|0|0|0|0|0||0|0",
        u"Landscape 320|320|240|90|64|0|0|0|0|0|0|0|0|0|0||0|0",
        u"Landscape VGA|640|480|90|65|0|50|0|0|0|0|0|0|0|0||0|0",
        u"Big panned|480|640|0|72|0|0|0|0|0|0|0|0|0|0||0|0",
    };
    constexpr int kCount = sizeof(kSamples) / sizeof(kSamples[0]);
    auto* entries = static_cast<DisplayConfig*>(LocalAlloc(LPTR, sizeof(DisplayConfig) * kCount));
    if (!entries)
        return;
    for (int i = 0; i < kCount; ++i) {
        std::u16string text = kSamples[i];
        ParseDisplayConfig(entries[i], text.data());
    }
    LocalFree(list.entries);
    list.entries = entries;
    list.count = kCount;
    list.selected = 0;
    list.Save();
}

int ConfigCommand(const Args& args) {
    if (args.size() == 1 && args[0] == "list") {
        PrintConfigList();
        return 0;
    }
    if (args.size() == 2 && args[0] == "add")
        return AddConfig(args[1]);
    if (args.size() == 2 && args[0] == "select")
        return SelectConfig(args[1]);
    std::fprintf(stderr, "usage: ppcemu config list | add \"TEXT\" | select N\n");
    return 2;
}

int RegCommand(const Args& args) {
    // The flag is recognised only between import and the file name, so "export --strict FILE"
    // falls through to the usage message. In each accepted form the file is the last argument.
    const bool strict = args.size() == 3 && args[0] == "import" && args[1] == "--strict";
    if (!strict && (args.size() != 2 || (args[0] != "import" && args[0] != "export"))) {
        std::fprintf(stderr, "usage: ppcemu reg import [--strict] FILE | reg export FILE\n");
        return 2;
    }
    const std::string& file = args.back();
    if (args[0] == "export") {
        if (!host::ExportRegistryFile(file)) {
            std::fprintf(stderr, "ppcemu: cannot write %s\n", file.c_str());
            return 1;
        }
        return 0;
    }
    // The import is whole or nothing: a refused file leaves the registry as it was.
    std::string error;
    std::vector<std::string> warnings;
    const bool imported = host::ImportRegistryFile(
        file, &error, strict ? host::RegImportMode::Strict : host::RegImportMode::SkipMalformed,
        &warnings);
    // Warnings are printed before the result is checked, so they appear for a refused import as
    // well.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "ppcemu: %s: warning: %s\n", file.c_str(), warning.c_str());
    if (!imported) {
        std::fprintf(stderr, "ppcemu: %s: %s; nothing imported\n", file.c_str(), error.c_str());
        return 1;
    }
    // An import counts as successful only once the image has been saved too; export returns
    // earlier and never saves.
    return host::SaveImage() ? 0 : 1;
}

} // namespace emu
