// The driver chain: swapping one entry, switching the chain on and off, the safety path, the
// soft reset and its message, the filters' start-up check, and the two tests the manager and
// setup ask before they apply or install.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "device_fixture.h"
#include "pphost.h"
#include "registry_test_support.h"

namespace {

using common_tests::Number;
using common_tests::RawValue;
using common_tests::SetNumber;
using common_tests::SetText;
using common_tests::Text;
using common_tests::Values;

// A key's values by name.
// The key's values, without the touch calibration the device keeps beside the touch entry (no
// switch touches it).
std::map<std::u16string, RawValue> KeyContent(LPCWSTR keyPath) {
    std::map<std::u16string, RawValue> content;
    for (auto& value : Values(keyPath))
        if (value.name != u"CalibrationData")
            content[value.name] = value;
    return content;
}

// An entry as the registry shows it: the driver value and the saved driver, each a text or
// absent. Every test writes and expects both as REG_SZ texts.
struct EntryState {
    std::optional<std::u16string> value;
    std::optional<std::u16string> saved;
};

std::map<std::u16string, RawValue> ContentOf(const DriverEntry& entry, const EntryState& state) {
    std::map<std::u16string, RawValue> content;
    if (state.value)
        content[entry.ValueName] = Text(entry.ValueName, *state.value);
    if (state.saved)
        content[entry.SavedValueName] = Text(entry.SavedValueName, *state.saved);
    return content;
}

void SetEntry(const DriverEntry& entry, const EntryState& state) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry.KeyPath, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteValueW(key, entry.ValueName);
    RegDeleteValueW(key, entry.SavedValueName);
    RegCloseKey(key);
    if (state.value) {
        ASSERT_TRUE(SetText(entry.KeyPath, entry.ValueName, *state.value));
    }
    if (state.saved) {
        ASSERT_TRUE(SetText(entry.KeyPath, entry.SavedValueName, *state.saved));
    }
}

void ExpectEntry(const DriverEntry& entry, const EntryState& state) {
    EXPECT_EQ(KeyContent(entry.KeyPath), ContentOf(entry, state)) << host::ToUtf8(entry.KeyPath);
}

// The three entries switched off, as a fresh device has them.
const EntryState kDisplayOff{u"DDI.DLL", std::nullopt};
const EntryState kTouchOff{u"TOUCH.DLL", std::nullopt};
const EntryState kKeyboardOff{u"keybddr.dll", std::nullopt};

// Stores `config` as the configuration in force (the default configuration, no user ones).
void SetConfigInForce(LONG width, LONG height, LONG rotation, DWORD flags) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = width;
    config.Height = height;
    config.Rotation = rotation;
    config.Flags = flags;
    SaveConfigList(config, nullptr, 0, -1);
}

std::optional<RawValue> CurrentConfigValue() {
    auto content = KeyContent(ZEP_KEY_CONFIGS);
    auto found = content.find(ZEP_VALUE_CURRENT_CONFIG);
    if (found == content.end())
        return std::nullopt;
    return found->second;
}

// A device image whose reset requests are counted and refused, so that they return.
class DriverChainTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        boxesAtStart_ = host::MessageBoxes().size();
        host::SetRebootHandler([this] {
            ++rebootRequests_;
            return acceptReset_;
        });
    }
    void TearDown() override {
        host::SetRebootHandler(nullptr);
        ImageTest::TearDown();
    }

    // The message boxes shown since the test began.
    std::vector<host::MessageBoxRecord> Boxes() const {
        auto boxes = host::MessageBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxesAtStart_));
        return boxes;
    }

    int rebootRequests_ = 0;
    bool acceptReset_ = false;
    size_t boxesAtStart_ = 0;
};

TEST_F(DriverChainTest, SwapDriverSwitchesOneEntry) {
    const std::u16string longName(70, u'x'); // more than 63 characters: counts as missing
    const struct {
        const char* name;
        EntryState before;
        BOOL on;
        EntryState after;
    } cases[] = {
        {"on, value missing", {}, TRUE, {u"ZEPVideo.dll", u"DDI.DLL"}},
        {"on, another driver",
         {u"MyDisplay.dll", std::nullopt},
         TRUE,
         {u"ZEPVideo.dll", u"MyDisplay.dll"}},
        {"on, stale saved driver is overwritten",
         {u"MyDisplay.dll", u"Stale.dll"},
         TRUE,
         {u"ZEPVideo.dll", u"MyDisplay.dll"}},
        {"on, filter already named in another case",
         {u"zepvideo.DLL", u"Kept.dll"},
         TRUE,
         {u"zepvideo.DLL", u"Kept.dll"}},
        {"on, value too long", {longName, std::nullopt}, TRUE, {u"ZEPVideo.dll", u"DDI.DLL"}},
        {"off, saved driver",
         {u"ZEPVideo.dll", u"MyDisplay.dll"},
         FALSE,
         {u"MyDisplay.dll", std::nullopt}},
        {"off, no saved driver",
         {u"ZEPVideo.dll", std::nullopt},
         FALSE,
         {u"ZEPVideo.dll", std::nullopt}},
        {"off, already off", kDisplayOff, FALSE, kDisplayOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetEntry(DISPLAY_DRIVER_ENTRY, c.before);
        EXPECT_TRUE(SwapDriver(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY,
                               ZEP_VALUE_OLD_DRIVER_NAME, u"DDI.DLL", u"ZEPVideo.dll", c.on));
        ExpectEntry(DISPLAY_DRIVER_ENTRY, c.after);
    }
    EXPECT_EQ(rebootRequests_, 0);
}

TEST_F(DriverChainTest, SwitchingOnThenOffRestoresEachEntry) {
    const struct {
        const DriverEntry* entry;
        std::u16string driver;
    } cases[] = {
        {&DISPLAY_DRIVER_ENTRY, u"OemDisplay.dll"},
        {&TOUCH_DRIVER_ENTRY, u"OemTouch.dll"},
        {&KEYBOARD_DRIVER_ENTRY, u"OemKeys.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.entry->KeyPath));
        SetEntry(*c.entry, {c.driver, std::nullopt});
        const auto before = KeyContent(c.entry->KeyPath);
        SwapDriver(*c.entry, TRUE);
        ExpectEntry(*c.entry, {c.entry->FilterName, c.driver});
        SwapDriver(*c.entry, FALSE);
        EXPECT_EQ(KeyContent(c.entry->KeyPath), before);
    }
}

TEST_F(DriverChainTest, EnableThenSafetyPathGivesTheDeviceItsDriversBack) {
    EXPECT_TRUE(EnableDriverChain());
    ExpectEntry(DISPLAY_DRIVER_ENTRY, {u"ZEPVideo.dll", u"DDI.DLL"});
    ExpectEntry(TOUCH_DRIVER_ENTRY, {u"ZEPTouch.dll", u"TOUCH.DLL"});
    ExpectEntry(KEYBOARD_DRIVER_ENTRY, {u"ZEPKeyboard.DLL", u"keybddr.dll"});
    EXPECT_EQ(rebootRequests_, 0);

    DisableDriverChain(); // the reset is refused, so the call returns
    ExpectEntry(DISPLAY_DRIVER_ENTRY, kDisplayOff);
    ExpectEntry(TOUCH_DRIVER_ENTRY, kTouchOff);
    ExpectEntry(KEYBOARD_DRIVER_ENTRY, kKeyboardOff);
    EXPECT_EQ(CurrentConfigValue(), Number(ZEP_VALUE_CURRENT_CONFIG, static_cast<DWORD>(-2)));
    EXPECT_EQ(rebootRequests_, 1);
    EXPECT_TRUE(Boxes().empty()); // the safety path shows nothing
}

TEST_F(DriverChainTest, SafetyPathNamesTheDeviceDefaultWhereTheSavedDriverIsLost) {
    // Left naming a filter without its device driver, the display would run the safety path at
    // every start.
    SetEntry(DISPLAY_DRIVER_ENTRY, {u"zepvideo.dll", std::nullopt});
    SetEntry(TOUCH_DRIVER_ENTRY, {u"ZEPTouch.dll", u"OemTouch.dll"});
    SetEntry(KEYBOARD_DRIVER_ENTRY, {u"OemKeys.dll", std::nullopt});
    DisableDriverChain();
    ExpectEntry(DISPLAY_DRIVER_ENTRY, kDisplayOff);
    ExpectEntry(TOUCH_DRIVER_ENTRY, {u"OemTouch.dll", std::nullopt});
    ExpectEntry(KEYBOARD_DRIVER_ENTRY, {u"OemKeys.dll", std::nullopt});
    EXPECT_EQ(rebootRequests_, 1);
}

TEST_F(DriverChainTest, RefusedResetShowsTheManualResetMessageWhenAsked) {
    const struct {
        bool accept;
        BOOL showMessage;
        bool boxShown;
    } cases[] = {
        {false, TRUE, true},
        {false, FALSE, false},
        {true, TRUE, false},
        {true, FALSE, false},
    };
    size_t boxes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "accept " << c.accept << " message " << c.showMessage);
        acceptReset_ = c.accept;
        const int requests = rebootRequests_;
        SoftReset(c.showMessage);
        EXPECT_EQ(rebootRequests_, requests + 1);
        const auto shown = Boxes();
        ASSERT_EQ(shown.size(), boxes + (c.boxShown ? 1 : 0));
        if (c.boxShown) {
            EXPECT_EQ(shown.back().text,
                      u"This device requires a manual reset.  Please press the soft-reset "
                      u"button on the back of your device now.");
            EXPECT_EQ(shown.back().caption, u"Manual Rest Required");
            EXPECT_EQ(shown.back().flags, static_cast<UINT>(MB_OK));
        }
        boxes = shown.size();
    }
}

TEST_F(DriverChainTest, CanvasIsActiveWhenTheRegistryNamesTheDisplayFilter) {
    // No display runs here, so the presence escape cannot be answered: the registry decides.
    const std::u16string longName = u"ZEPVideo.dll" + std::u16string(60, u' ');
    const struct {
        std::optional<std::u16string> display;
        bool active;
    } cases[] = {
        {u"ZEPVideo.dll", true}, {u"zEPviDEO.DLL", true}, {u"DDI.DLL", false},
        {std::nullopt, false},   {longName, false},       {u"ZEPVideo.dl", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? host::ToUtf8(*c.display) : "missing");
        SetEntry(DISPLAY_DRIVER_ENTRY, {c.display, u"DDI.DLL"});
        EXPECT_EQ(IsCanvasActive(), c.active ? TRUE : FALSE);
    }
}

TEST_F(DriverChainTest, ConfigNeedsResetFollowsSizeAndOrientation) {
    struct Extent {
        LONG width, height, rotation;
    };
    const struct {
        bool active;
        Extent current;
        Extent next;
        bool reset;
    } cases[] = {
        // Wide canvas off: anything but the unrotated panel switches it on.
        {false, {480, 640, 0}, {0, 0, 0}, false},
        {false, {0, 0, 0}, {0, 0, 90}, true},
        {false, {0, 0, 0}, {480, 0, 0}, true},
        {false, {0, 0, 0}, {0, 640, 0}, true},
        // Running: the size decides, then for panel-sized extents the orientation.
        {true, {0, 0, 0}, {0, 0, 180}, false},
        {true, {0, 0, 0}, {0, 0, 90}, true},
        {true, {0, 0, 0}, {480, 640, 90}, true},
        {true, {480, 640, 0}, {480, 640, 90}, false},
        {true, {480, 640, 0}, {480, 641, 0}, true},
        {true, {480, 0, 90}, {480, 0, 270}, false},
        {true, {480, 0, 90}, {480, 0, 0}, true},
        {true, {0, 0, 270}, {0, 0, -90}, false},
        // Rotations straight from the registry must not overflow.
        {true, {0, 0, INT32_MIN}, {0, 0, INT32_MAX}, true},
        {true, {0, 0, INT32_MAX}, {0, 0, INT32_MIN}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.active ? "active " : "off ") << c.current.width << "x"
                     << c.current.height << "@" << c.current.rotation << " -> " << c.next.width
                     << "x" << c.next.height << "@" << c.next.rotation);
        SetEntry(DISPLAY_DRIVER_ENTRY,
                 c.active ? EntryState{u"ZEPVideo.dll", u"DDI.DLL"} : kDisplayOff);
        SetConfigInForce(c.current.width, c.current.height, c.current.rotation, 0);
        DisplayConfig next;
        InitDisplayConfig(next);
        next.Width = c.next.width;
        next.Height = c.next.height;
        next.Rotation = c.next.rotation;
        EXPECT_EQ(ConfigNeedsReset(next), c.reset ? TRUE : FALSE);
    }
}

// ---- The start-up check, run by a small filter library that links the common library ------

using RunStartupCheckFn = void (*)(int entry);
using RememberedModuleFn = HMODULE (*)();
using RememberedDriverFn = LPCWSTR (*)();

template <class F>
F Export(HMODULE module, const char16_t* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

class StartupCheckTest : public DriverChainTest {
  protected:
    void SetUp() override {
        DriverChainTest::SetUp();
        namespace fs = std::filesystem;
        fs::copy_file(fs::path(VIDEO_TEST_MODULE_FOLDER) / "TestFilter.dll",
                      host::HostPathOf(u"\\Windows") / "TestFilter.dll");
        filter_ = LoadLibraryW(u"TestFilter.dll");
        ASSERT_NE(filter_, nullptr);
        run_ = Export<RunStartupCheckFn>(filter_, u"RunStartupCheck");
        module_ = Export<RememberedModuleFn>(filter_, u"RememberedModule");
        driver_ = Export<RememberedDriverFn>(filter_, u"RememberedDeviceDriver");
        ASSERT_TRUE(run_ && module_ && driver_);
    }
    void TearDown() override {
        if (filter_)
            FreeLibrary(filter_);
        DriverChainTest::TearDown();
    }

    HMODULE filter_ = nullptr;
    RunStartupCheckFn run_ = nullptr;
    RememberedModuleFn module_ = nullptr;
    RememberedDriverFn driver_ = nullptr;
};

struct StartupCase {
    int entry; // 0 display, 1 touch, 2 keyboard
    bool keep;
};

class StartupCheckEntries : public StartupCheckTest,
                            public testing::WithParamInterface<StartupCase> {};

TEST_P(StartupCheckEntries, SwitchesItsOwnEntryOffUnlessTheConfigurationKeepsIt) {
    const DriverEntry* entries[] = {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY,
                                    &KEYBOARD_DRIVER_ENTRY};
    const std::u16string drivers[] = {u"OemDisplay.dll", u"OemTouch.dll", u"OemKeys.dll"};
    const auto [own, keep] = GetParam();
    for (int i = 0; i < 3; ++i)
        SetEntry(*entries[i], {entries[i]->FilterName, drivers[i]});
    SetConfigInForce(480, 640, 0, keep ? CFG_KEEP_AFTER_RESET : 0);

    run_(own);
    for (int i = 0; i < 3; ++i) {
        const bool switchedOff = i == own && !keep;
        ExpectEntry(*entries[i], switchedOff ? EntryState{drivers[i], std::nullopt}
                                             : EntryState{entries[i]->FilterName, drivers[i]});
    }
    // The filter goes on with the driver it read, whatever the registry says now.
    EXPECT_EQ(module_(), filter_);
    EXPECT_EQ(std::u16string(driver_()), drivers[own]);
    // Only the display filter switches the animations off.
    EXPECT_EQ(KeyContent(ZEP_KEY_GWE)[ZEP_VALUE_ANIMATE],
              Number(ZEP_VALUE_ANIMATE, own == 0 ? 0 : 1));
    EXPECT_EQ(rebootRequests_, 0);

    // Later calls return at once, whatever the registry holds by then.
    SetEntry(*entries[own], {entries[own]->FilterName, u"Other.dll"});
    SetNumber(ZEP_KEY_GWE, ZEP_VALUE_ANIMATE, 1);
    run_(own);
    ExpectEntry(*entries[own], {entries[own]->FilterName, u"Other.dll"});
    EXPECT_EQ(std::u16string(driver_()), drivers[own]);
    EXPECT_EQ(KeyContent(ZEP_KEY_GWE)[ZEP_VALUE_ANIMATE], Number(ZEP_VALUE_ANIMATE, 1));
}

INSTANTIATE_TEST_SUITE_P(Entries, StartupCheckEntries,
                         testing::Values(StartupCase{0, false}, StartupCase{0, true},
                                         StartupCase{1, false}, StartupCase{1, true},
                                         StartupCase{2, false}, StartupCase{2, true}));

TEST_F(StartupCheckTest, MissingSavedDriverRunsTheSafetyPath) {
    EnableDriverChain();
    SetConfigInForce(480, 640, 0, CFG_KEEP_AFTER_RESET);
    SetEntry(TOUCH_DRIVER_ENTRY, {u"ZEPTouch.dll", std::nullopt});
    run_(1);
    ExpectEntry(DISPLAY_DRIVER_ENTRY, kDisplayOff);
    ExpectEntry(TOUCH_DRIVER_ENTRY, kTouchOff);
    ExpectEntry(KEYBOARD_DRIVER_ENTRY, kKeyboardOff);
    EXPECT_EQ(CurrentConfigValue(), Number(ZEP_VALUE_CURRENT_CONFIG, static_cast<DWORD>(-2)));
    EXPECT_EQ(rebootRequests_, 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(std::u16string(driver_()), u""); // no device driver is guessed
}

} // namespace
