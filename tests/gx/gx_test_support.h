// What the game library tests share: a booted device (the display filter in force or the device's
// own drivers), a game library loaded into the test's process by file name with its entries, and
// the panel as the display controller shows it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "device_fixture.h"
#include "gx.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace gx_testing {

// The entries of a loaded game library, the proxy's own three among them (null in the device's).
struct GameLibrary {
    HMODULE module = nullptr;
    PFN_GXOpenDisplay OpenDisplay = nullptr;
    PFN_GXCloseDisplay CloseDisplay = nullptr;
    PFN_GXBeginDraw BeginDraw = nullptr;
    PFN_GXEndDraw EndDraw = nullptr;
    PFN_GXOpenInput OpenInput = nullptr;
    PFN_GXCloseInput CloseInput = nullptr;
    PFN_GXGetDisplayProperties GetDisplayProperties = nullptr;
    PFN_GXGetDefaultKeys GetDefaultKeys = nullptr;
    PFN_GXSuspend Suspend = nullptr;
    PFN_GXResume Resume = nullptr;
    PFN_GXSetViewport SetViewport = nullptr;
    PFN_GXIsDisplayDRAMBuffer IsDisplayDRAMBuffer = nullptr;
    void* (*BeginRead)() = nullptr;
    int (*IsWideCanvasPresent)() = nullptr;
    int (*UseWideCanvas)(int) = nullptr;
};

template <class Entry>
Entry EntryOf(HMODULE module, LPCWSTR name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

// Loads the library by name; every decorated entry must be there.
inline bool LoadGameLibrary(LPCWSTR name, GameLibrary* library) {
    *library = GameLibrary{};
    HMODULE m = LoadLibraryW(name);
    if (!m)
        return false;
    library->module = m;
    library->OpenDisplay = EntryOf<PFN_GXOpenDisplay>(m, u"" GX_NAME_OPEN_DISPLAY);
    library->CloseDisplay = EntryOf<PFN_GXCloseDisplay>(m, u"" GX_NAME_CLOSE_DISPLAY);
    library->BeginDraw = EntryOf<PFN_GXBeginDraw>(m, u"" GX_NAME_BEGIN_DRAW);
    library->EndDraw = EntryOf<PFN_GXEndDraw>(m, u"" GX_NAME_END_DRAW);
    library->OpenInput = EntryOf<PFN_GXOpenInput>(m, u"" GX_NAME_OPEN_INPUT);
    library->CloseInput = EntryOf<PFN_GXCloseInput>(m, u"" GX_NAME_CLOSE_INPUT);
    library->GetDisplayProperties =
        EntryOf<PFN_GXGetDisplayProperties>(m, u"" GX_NAME_GET_DISPLAY_PROPERTIES);
    library->GetDefaultKeys = EntryOf<PFN_GXGetDefaultKeys>(m, u"" GX_NAME_GET_DEFAULT_KEYS);
    library->Suspend = EntryOf<PFN_GXSuspend>(m, u"" GX_NAME_SUSPEND);
    library->Resume = EntryOf<PFN_GXResume>(m, u"" GX_NAME_RESUME);
    library->SetViewport = EntryOf<PFN_GXSetViewport>(m, u"" GX_NAME_SET_VIEWPORT);
    library->IsDisplayDRAMBuffer =
        EntryOf<PFN_GXIsDisplayDRAMBuffer>(m, u"" GX_NAME_IS_DISPLAY_DRAM_BUFFER);
    library->BeginRead = EntryOf<void* (*)()>(m, u"GXBeginRead");
    library->IsWideCanvasPresent = EntryOf<int (*)()>(m, u"GXIsWideCanvasPresent");
    library->UseWideCanvas = EntryOf<int (*)(int)>(m, u"GXUseWideCanvas");
    return library->OpenDisplay && library->CloseDisplay && library->BeginDraw &&
           library->EndDraw && library->OpenInput && library->CloseInput &&
           library->GetDisplayProperties && library->GetDefaultKeys && library->Suspend &&
           library->Resume && library->SetViewport && library->IsDisplayDRAMBuffer;
}

inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool SameProperties(const GXDisplayProperties& a, const GXDisplayProperties& b) {
    return a.cxWidth == b.cxWidth && a.cyHeight == b.cyHeight && a.cbxPitch == b.cbxPitch &&
           a.cbyPitch == b.cbyPitch && a.cBPP == b.cBPP && a.ffFormat == b.ffFormat;
}

inline std::string Describe(const GXDisplayProperties& p) {
    return std::to_string(p.cxWidth) + "x" + std::to_string(p.cyHeight) + " pitches " +
           std::to_string(p.cbxPitch) + "," + std::to_string(p.cbyPitch) + " " +
           std::to_string(p.cBPP) + " bits, flags " + std::to_string(p.ffFormat);
}

// A fresh image per test; the device is shut down and every game library the test's process
// loaded is given back, so that the next test starts with fresh module state.
class GameTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        Unload();
        host::WaitDeviceIdle(10000);
        host::Shutdown();
        ImageTest::TearDown();
    }

    static void UseModel(const char* name) {
        const host::DeviceModel* model = FindDeviceModel(name);
        ASSERT_NE(model, nullptr) << name;
        host::SetDeviceModel(*model);
    }

    // Boots with the display filter in force and `config` as the default configuration (the
    // text emphasis of a new configuration unless one is given).
    static void BootCanvas(LONG width, LONG height, LONG rotation, DWORD flags,
                           std::optional<LONG> textEmphasis = std::nullopt) {
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = width;
        config.Height = height;
        config.Rotation = rotation;
        config.Flags = flags | CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD;
        if (textEmphasis)
            config.TextEmphasis = *textEmphasis;
        SaveConfigList(config, nullptr, 0, -1);
        EnableDriverChain();
        ASSERT_TRUE(host::Boot());
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
    }

    // Boots with the device's own drivers.
    static void BootDevice() {
        ASSERT_TRUE(host::Boot());
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
    }

    // Gives back the loaded library and the device's library it may have loaded.
    void Unload() {
        if (library_.module)
            FreeLibrary(library_.module);
        library_ = GameLibrary{};
        for (LPCWSTR name : {u"gx.dll", u"ZEPgx.dll", u"ZEPGAPI.dll", u"GX.DLL"}) {
            for (int i = 0; i < 8; ++i) {
                HMODULE module = GetModuleHandleW(name);
                if (!module)
                    break;
                FreeLibrary(module);
            }
        }
    }

    void Load(LPCWSTR name) { ASSERT_TRUE(LoadGameLibrary(name, &library_)) << host::ToUtf8(name); }

    // The panel pixel (x, y) as 0x00RRGGBB.
    static uint32_t PanelPixel(LONG x, LONG y) {
        const host::PanelPicture panel = host::CapturePanel();
        return panel.rgb[static_cast<size_t>(y) * panel.width + x];
    }

    GameLibrary library_;
};

} // namespace gx_testing
