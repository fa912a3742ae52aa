// ZEPVideo's library entry and DrvEnableDriver in front of a small test display driver: the
// start-up rule, the version and size checks, the hook table, the PDEV exchange of every hook,
// and the fatal-error path.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "pphost.h"
#include "registry_readers.h"
#include "test_display_driver.h"
#include "winddi.h"
#include "windows.h"

namespace {

namespace td = test_display;

template <class F>
F Export(HMODULE module, const char16_t* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

using testing_support::ReadNumber;
using testing_support::ReadText;

// The driver entries of the chain as the registry shows them: value and saved driver.
struct Chain {
    std::optional<std::u16string> display, displaySaved, touch, touchSaved, keyboard, keyboardSaved;
    bool operator==(const Chain&) const = default;
};

Chain ReadChain() {
    return {ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY),
            ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME),
            ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME),
            ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME),
            ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME),
            ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME)};
}

void PrintTo(const Chain& chain, std::ostream* out) {
    auto show = [](const std::optional<std::u16string>& text) {
        return text ? host::ToUtf8(*text) : std::string("-");
    };
    *out << "display " << show(chain.display) << "/" << show(chain.displaySaved) << ", touch "
         << show(chain.touch) << "/" << show(chain.touchSaved) << ", keyboard "
         << show(chain.keyboard) << "/" << show(chain.keyboardSaved);
}

// The chain switched on with `displayDriver` saved for the display.
Chain ChainOn(std::u16string displayDriver) {
    return {u"ZEPVideo.dll", displayDriver,      u"ZEPTouch.dll",
            u"TOUCH.DLL",    u"ZEPKeyboard.DLL", u"keybddr.dll"};
}

// The chain after the safety path: the display gets `displayDriver` back.
Chain ChainOff(std::u16string displayDriver) {
    return {displayDriver, std::nullopt, u"TOUCH.DLL", std::nullopt, u"keybddr.dll", std::nullopt};
}

void SwitchChainOn(const std::u16string& displayDriver) {
    EnableDriverChain();
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME, REG_SZ,
                  displayDriver.c_str());
}

void SetConfigInForce(DWORD flags) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = 480;
    config.Height = 640;
    config.Flags = flags;
    SaveConfigList(config, nullptr, 0, -1);
}

// True when `function` lies in the module file named `fileName`.
bool LiesIn(const void* function, const char* fileName) {
    Dl_info info{};
    if (!function || !dladdr(function, &info) || !info.dli_fname)
        return false;
    return std::filesystem::path(info.dli_fname).filename() == fileName;
}

void* EntryAt(const DRVENABLEDATA& table, int index) {
    void* entry = nullptr;
    std::memcpy(&entry, reinterpret_cast<const BYTE*>(&table) + index * sizeof(void*),
                sizeof entry);
    return entry;
}

constexpr int kEntries = sizeof(DRVENABLEDATA) / sizeof(void*);
constexpr bool IsKeptEntry(int index) {
    return index >= 23 && index <= 25; // DrvEndDoc, DrvStartDoc, DrvStartPage
}

// A device image with the test display driver in \Windows, named by the chain's saved
// driver, and the display filter loaded from the ROM on request. Reset requests are counted
// and refused, so that they return.
class DisplayFilterTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path modules = VIDEO_TEST_MODULE_FOLDER;
        const fs::path windows = host::HostPathOf(u"\\Windows");
        fs::copy_file(modules / "TestDisplay.dll", windows / "TestDisplay.dll");
        fs::copy_file(modules / "TestNoEntry.dll", windows / "TestNoEntry.dll");
        boxesAtStart_ = host::MessageBoxes().size();
        host::SetRebootHandler([this] {
            ++rebootRequests_;
            return false;
        });
    }

    void TearDown() override {
        UnloadModules();
        host::SetRebootHandler(nullptr);
        ImageTest::TearDown();
    }

    // Gives back every reference this (host) process holds on the filter and the drivers it
    // loaded, as the end of the graphics process would: the filter never frees its device
    // driver itself.
    void UnloadModules() {
        for (const char16_t* name : {u"ZEPVideo.dll", u"TestDisplay.dll", u"TestNoEntry.dll"}) {
            while (HMODULE module = GetModuleHandleW(name))
                if (!FreeLibrary(module))
                    break;
        }
        filter_ = nullptr;
        device_ = nullptr;
        enable_ = nullptr;
    }

    // The message boxes shown since the test began.
    size_t BoxesShown() const { return host::MessageBoxes().size() - boxesAtStart_; }

    // Loads ZEPVideo (running its library entry) and finds DrvEnableDriver.
    void LoadFilter() {
        filter_ = LoadLibraryW(u"ZEPVideo.dll");
        ASSERT_NE(filter_, nullptr);
        enable_ = Export<PFN_DrvEnableDriver>(filter_, u"DrvEnableDriver");
        ASSERT_NE(enable_, nullptr);
    }

    // The test display driver, loaded by the test (the filter then shares this instance).
    HMODULE Device() {
        if (!device_)
            device_ = LoadLibraryW(u"TestDisplay.dll");
        return device_;
    }
    const td::Call& LastDeviceCall() {
        return *Export<td::LastCallFn>(Device(), u"TestDeviceLastCall")();
    }
    const td::EnableRecord& DeviceEnable() {
        return *Export<td::EnableRecordFn>(Device(), u"TestDeviceEnableRecord")();
    }
    DRVENABLEDATA DeviceOwnTable() {
        DRVENABLEDATA table{};
        Export<td::OwnTableFn>(Device(), u"TestDeviceOwnTable")(&table);
        return table;
    }
    DHPDEV DevicePdev() { return Export<td::DevicePdevFn>(Device(), u"TestDevicePdev")(); }

    // The chain on in front of the test display driver, a kept configuration, ZEPVideo loaded
    // and enabled.
    void EnableFilter() {
        SwitchChainOn(u"TestDisplay.dll");
        SetConfigInForce(CFG_KEEP_AFTER_RESET);
        LoadFilter();
        ASSERT_TRUE(enable_(DDI_DRIVER_VERSION, sizeof table_, &table_, &callbacks_));
    }

    HMODULE filter_ = nullptr;
    HMODULE device_ = nullptr;
    PFN_DrvEnableDriver enable_ = nullptr;
    DRVENABLEDATA table_{};
    ENGCALLBACKS callbacks_{};
    int rebootRequests_ = 0;
    size_t boxesAtStart_ = 0;
};

TEST_F(DisplayFilterTest, LibraryEntrySwitchesTheDisplayOffUnlessTheConfigurationIsKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        SwitchChainOn(u"TestDisplay.dll");
        SetConfigInForce(keep ? CFG_KEEP_AFTER_RESET : 0);
        const DWORD animate = 1;
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_GWE, ZEP_VALUE_ANIMATE, REG_DWORD, &animate);

        LoadFilter();
        Chain expected = ChainOn(u"TestDisplay.dll");
        if (!keep) {
            expected.display = u"TestDisplay.dll";
            expected.displaySaved = std::nullopt;
        }
        EXPECT_EQ(ReadChain(), expected);
        EXPECT_EQ(ReadNumber(ZEP_KEY_GWE, ZEP_VALUE_ANIMATE), 0u);

        // A second call of the entry changes nothing.
        SwitchChainOn(u"Other.dll");
        auto entry = Export<DLLMAIN>(filter_, u"DllMain");
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry(filter_, DLL_THREAD_ATTACH, nullptr));
        EXPECT_EQ(ReadChain(), ChainOn(u"Other.dll"));

        // The filter runs with the device driver it read at load.
        EXPECT_TRUE(enable_(DDI_DRIVER_VERSION, sizeof table_, &table_, &callbacks_));
        EXPECT_EQ(DeviceEnable().calls, 1);
        EXPECT_EQ(rebootRequests_, 0);
        UnloadModules();
    }
}

TEST_F(DisplayFilterTest, LibraryEntryWithoutSavedDriverRunsTheSafetyPath) {
    SwitchChainOn(u"TestDisplay.dll");
    DeleteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME);
    SetConfigInForce(CFG_KEEP_AFTER_RESET);
    LoadFilter(); // the load itself succeeds
    EXPECT_EQ(rebootRequests_, 1);
    EXPECT_EQ(ReadChain(), ChainOff(u"DDI.DLL"));
    EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), static_cast<DWORD>(-2));

    // With no device driver to load, the enable fails through the fatal-error path too.
    EXPECT_FALSE(enable_(DDI_DRIVER_VERSION, sizeof table_, &table_, &callbacks_));
    EXPECT_EQ(rebootRequests_, 2);
    EXPECT_EQ(GetModuleHandleW(u"TestDisplay.dll"), nullptr);
    EXPECT_EQ(BoxesShown(), 0u);
}

TEST_F(DisplayFilterTest, OtherEngineVersionOrTableSizeLeavesTheTableAsItWas) {
    SwitchChainOn(u"TestDisplay.dll");
    SetConfigInForce(CFG_KEEP_AFTER_RESET);
    LoadFilter();
    const struct {
        ULONG version;
        ULONG size;
    } cases[] = {
        {0x20000, sizeof(DRVENABLEDATA)},
        {0x20002, sizeof(DRVENABLEDATA)},
        {0, sizeof(DRVENABLEDATA)},
        {DDI_DRIVER_VERSION, 108}, // the device's byte size is not this host's
        {DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA) - sizeof(void*)},
        {DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA) + sizeof(void*)},
        {DDI_DRIVER_VERSION, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " " << std::dec << c.size);
        DRVENABLEDATA table;
        std::memset(&table, 0xA5, sizeof table);
        const DRVENABLEDATA before = table;
        EXPECT_FALSE(enable_(c.version, c.size, &table, &callbacks_));
        EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
    }
    EXPECT_FALSE(enable_(DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA), nullptr, &callbacks_));
    // Nothing else happened: no device driver, no fatal-error path.
    EXPECT_EQ(GetModuleHandleW(u"TestDisplay.dll"), nullptr);
    EXPECT_EQ(rebootRequests_, 0);
    EXPECT_EQ(ReadChain(), ChainOn(u"TestDisplay.dll"));
}

TEST_F(DisplayFilterTest, EnableHandsOutTheHooksAndKeepsTheDocumentEntries) {
    EnableFilter();
    const auto& enabled = DeviceEnable();
    EXPECT_EQ(enabled.calls, 1);
    EXPECT_EQ(enabled.engineVersion, DDI_DRIVER_VERSION);
    EXPECT_EQ(enabled.tableSize, sizeof(DRVENABLEDATA));
    EXPECT_EQ(enabled.callbacks, &callbacks_);

    const DRVENABLEDATA own = DeviceOwnTable();
    for (int i = 0; i < kEntries; ++i) {
        SCOPED_TRACE(i);
        if (IsKeptEntry(i)) {
            EXPECT_EQ(EntryAt(table_, i), EntryAt(own, i));
        } else {
            EXPECT_TRUE(LiesIn(EntryAt(table_, i), "ZEPVideo.dll"));
        }
    }
}

// How a test calls one entry of the table the filter handed out.
struct HookCall {
    int index;
    bool takesPdev;
    int surfaces; // how many surface arguments the entry takes (the first ones of three)
    std::function<uintptr_t(const DRVENABLEDATA&, DHPDEV, SURFOBJ*, SURFOBJ*, SURFOBJ*)> call;
};

template <class T>
uintptr_t Bits(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uintptr_t>(value);
}

// Every hook but the PDEV and surface enables, which build the filter's own PDEV and surfaces
// rather than pass the device driver's through (the surface hooks' tests cover them).
std::vector<HookCall> EveryEntryButEnablePdev() {
    using T = const DRVENABLEDATA&;
    return {
        {1, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             t.DrvDisablePDEV(p);
             return uintptr_t{0};
         }},
        {3, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             t.DrvDisableSurface(p);
             return uintptr_t{0};
         }},
        {4, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvCreateDeviceBitmap(p, SIZEL{8, 8}, BMF_16BPP));
         }},
        {5, false, 0,
         [](T t, DHPDEV, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             t.DrvDeleteDeviceBitmap(nullptr);
             return uintptr_t{0};
         }},
        {6, false, 3,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ* c) {
             return Bits(t.DrvRealizeBrush(nullptr, a, b, c, nullptr, 0));
         }},
        {7, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             return Bits(
                 t.DrvStrokePath(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
         }},
        {8, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvFillPath(a, nullptr, nullptr, nullptr, nullptr, 0, 0));
         }},
        {9, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvPaint(a, nullptr, nullptr, nullptr, 0));
         }},
        {10, false, 3,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ* c) {
             return Bits(t.DrvBitBlt(a, b, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 0xCCCC));
         }},
        {11, false, 2,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ*) {
             return Bits(t.DrvCopyBits(a, b, nullptr, nullptr, nullptr, nullptr));
         }},
        {12, false, 3,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ* c) {
             return Bits(t.DrvAnyBlt(a, b, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0xCCCC, 0, 0));
         }},
        {13, false, 2,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ*) {
             return Bits(t.DrvTransparentBlt(a, b, nullptr, nullptr, nullptr, nullptr, 0));
         }},
        {14, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvSetPalette(p, nullptr, 0, 0, 16));
         }},
        {15, false, 3,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ* b, SURFOBJ* c) {
             return Bits(t.DrvSetPointerShape(a, b, c, nullptr, 0, 0, 0, 0, nullptr, 0));
         }},
        {16, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             t.DrvMovePointer(a, 1, 2, nullptr);
             return uintptr_t{0};
         }},
        {17, false, 0,
         [](T t, DHPDEV, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvGetModes(nullptr, 0, nullptr));
         }},
        {18, false, 0,
         [](T t, DHPDEV, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvRealizeColor(0, 0, nullptr, 0x123456));
         }},
        {19, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) { return Bits(t.DrvGetMasks(p)); }},
        {20, false, 0,
         [](T t, DHPDEV, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvUnrealizeColor(0, 0, nullptr, 0x1234));
         }},
        {21, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             ULONG value = 0;
             return Bits(t.DrvContrastControl(p, 1, &value));
         }},
        {22, true, 0,
         [](T t, DHPDEV p, SURFOBJ*, SURFOBJ*, SURFOBJ*) {
             t.DrvPowerHandler(p, TRUE);
             return uintptr_t{0};
         }},
        {23, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) { return Bits(t.DrvEndDoc(a, 0)); }},
        {24, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             return Bits(t.DrvStartDoc(a, nullptr, 0));
         }},
        {25, false, 1,
         [](T t, DHPDEV, SURFOBJ* a, SURFOBJ*, SURFOBJ*) { return Bits(t.DrvStartPage(a)); }},
        {26, true, 1,
         [](T t, DHPDEV p, SURFOBJ* a, SURFOBJ*, SURFOBJ*) {
             // A code the display filter does not answer itself: the GX information request.
             return Bits(t.DrvEscape(p, a, 0x20000, 0, nullptr, 0, nullptr));
         }},
    };
}

TEST_F(DisplayFilterTest, EveryHookReachesItsDeviceEntryWithTheDevicePdev) {
    EnableFilter();
    const DHPDEV devicePdev = DevicePdev();
    const DHPDEV filterPdev = table_.DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(filterPdev, nullptr);
    EXPECT_NE(filterPdev, devicePdev); // the graphics system never sees the device's PDEV
    EXPECT_EQ(LastDeviceCall().index, 0);

    // What the device driver's own entries return, to compare the hooks' results with.
    const DRVENABLEDATA own = DeviceOwnTable();
    for (const auto& hook : EveryEntryButEnablePdev()) {
        SCOPED_TRACE(hook.index);
        SURFOBJ surfaces[3] = {};
        for (auto& surface : surfaces)
            surface.dhpdev = filterPdev;
        const uintptr_t result =
            hook.call(table_, filterPdev, &surfaces[0], &surfaces[1], &surfaces[2]);
        const td::Call call = LastDeviceCall();
        EXPECT_EQ(call.index, hook.index);
        if (hook.takesPdev) {
            EXPECT_EQ(call.pdev, devicePdev);
        }
        ASSERT_EQ(call.surfaceCount, hook.surfaces);
        for (int s = 0; s < hook.surfaces; ++s) {
            // Kept entries are the device's own: nothing exchanges their surfaces.
            EXPECT_EQ(call.surfacePdev[s], IsKeptEntry(hook.index) ? filterPdev : devicePdev);
            EXPECT_EQ(surfaces[s].dhpdev, filterPdev); // given back to the graphics system
        }
        SURFOBJ ownSurfaces[3] = {};
        EXPECT_EQ(result,
                  hook.call(own, devicePdev, &ownSurfaces[0], &ownSurfaces[1], &ownSurfaces[2]));
    }
}

TEST_F(DisplayFilterTest, ExchangeSkipsNullAndForeignSurfacesAndSwapsASharedOneOnce) {
    EnableFilter();
    const DHPDEV devicePdev = DevicePdev();
    const DHPDEV filterPdev = table_.DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   nullptr, nullptr, nullptr, nullptr);
    SURFOBJ screen{};
    screen.dhpdev = filterPdev;
    SURFOBJ bitmap{}; // an engine bitmap: no PDEV
    SURFOBJ substituted{};
    substituted.dhpdev = devicePdev; // a surface that carries the device's PDEV for good

    table_.DrvBitBlt(&screen, &screen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 0xCCCC);
    td::Call call = LastDeviceCall();
    EXPECT_EQ(call.surfacePdev[0], devicePdev);
    EXPECT_EQ(call.surfacePdev[1], devicePdev);
    EXPECT_EQ(call.surfacePdev[2], nullptr);
    EXPECT_EQ(screen.dhpdev, filterPdev);

    table_.DrvBitBlt(&bitmap, &substituted, &screen, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 0xCCCC);
    call = LastDeviceCall();
    EXPECT_EQ(call.surfacePdev[0], nullptr);
    EXPECT_EQ(call.surfacePdev[1], devicePdev);
    EXPECT_EQ(call.surfacePdev[2], devicePdev);
    EXPECT_EQ(bitmap.dhpdev, nullptr);
    EXPECT_EQ(substituted.dhpdev, devicePdev);
    EXPECT_EQ(screen.dhpdev, filterPdev);

    // A PDEV that is not the filter's is handed on as it is, never followed.
    const DHPDEV foreign = reinterpret_cast<DHPDEV>(uintptr_t{0x1234});
    table_.DrvContrastControl(foreign, 0, nullptr);
    EXPECT_EQ(LastDeviceCall().pdev, foreign);
}

TEST_F(DisplayFilterTest, MissingDeviceEntryGivesTheEntrysFailure) {
    Export<td::OmitEntryFn>(Device(), u"TestDeviceOmitEntry")(22); // no DrvPowerHandler
    Export<td::OmitEntryFn>(Device(), u"TestDeviceOmitEntry")(10); // no DrvBitBlt
    EnableFilter();
    const DHPDEV filterPdev = table_.DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(table_.DrvPowerHandler, nullptr);
    table_.DrvPowerHandler(filterPdev, TRUE);
    EXPECT_EQ(LastDeviceCall().index, 0);
    SURFOBJ screen{};
    screen.dhpdev = filterPdev;
    EXPECT_FALSE(table_.DrvBitBlt(&screen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(LastDeviceCall().index, 0);
    EXPECT_EQ(screen.dhpdev, filterPdev);
}

TEST_F(DisplayFilterTest, DeviceDriverThatCannotBeEnabledRunsTheFatalErrorPath) {
    SetConfigInForce(CFG_KEEP_AFTER_RESET);
    const struct {
        const char* name;
        std::u16string driver;
        bool enableFails;
        std::u16string restored; // what the display entry names afterwards
    } cases[] = {
        {"missing", u"Missing.dll", false, u"Missing.dll"},
        {"no DrvEnableDriver", u"TestNoEntry.dll", false, u"TestNoEntry.dll"},
        {"its DrvEnableDriver fails", u"TestDisplay.dll", true, u"TestDisplay.dll"},
        // It would enable itself without end; a filter never stays in the chain alone.
        {"the filter itself", u"zepvideo.DLL", false, u"DDI.DLL"},
    };
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchChainOn(c.driver);
        if (c.enableFails)
            Export<td::SetEnableResultFn>(Device(), u"TestDeviceSetEnableResult")(FALSE);
        LoadFilter();
        EXPECT_FALSE(enable_(DDI_DRIVER_VERSION, sizeof table_, &table_, &callbacks_));
        EXPECT_EQ(rebootRequests_, ++requests);
        EXPECT_EQ(ReadChain(), ChainOff(c.restored));
        EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), static_cast<DWORD>(-2));
        // The filter gave back the driver it could not enable (or itself): one free of the
        // filter and of the test's own reference unloads both.
        FreeLibrary(filter_);
        if (device_)
            FreeLibrary(device_);
        EXPECT_EQ(GetModuleHandleW(u"ZEPVideo.dll"), nullptr);
        EXPECT_EQ(GetModuleHandleW(c.driver.c_str()), nullptr);
        UnloadModules();
    }
    EXPECT_EQ(BoxesShown(), 0u);
}

TEST_F(DisplayFilterTest, EnablesWithoutAnyStoredConfiguration) {
    SwitchChainOn(u"TestDisplay.dll");
    ASSERT_FALSE(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG).has_value());
    LoadFilter();
    // The initial configuration is not kept over a reset: the display is switched off for the
    // next start, and the filter runs now.
    EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY), u"TestDisplay.dll");
    EXPECT_TRUE(enable_(DDI_DRIVER_VERSION, sizeof table_, &table_, &callbacks_));
    EXPECT_TRUE(LiesIn(reinterpret_cast<void*>(table_.DrvBitBlt), "ZEPVideo.dll"));
    EXPECT_EQ(rebootRequests_, 0);
}

} // namespace
