// ZEPExternal.DLL, the sample output plug-in, through its interface as the product uses it: the
// table "ExtGetInterface" fills, the lists of outputs and modes on the local heap, opening and
// closing an output (a device context on the plug-in's own display driver, drawing on the
// external display controller), attaching to the display filter's block, and the product's
// loader finding it. The external controller itself: one output at a time, forgotten with the
// image.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "ResourceLibraries.h"
#include "device_fixture.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace {

constexpr char16_t kPlugIn[] = u"ZEPExternal.DLL";

// The display filter's block on this host: 600 bytes, the plug-in's entries at byte 304.
constexpr size_t kBlockBytes = 600;
constexpr size_t kEntriesOffset = 304;

// The modes as the contract gives them: whether a mode fits the controller's video memory
// (rows rounded up to 4 bytes) decides whether it is usable.
bool FitsVideoMemory(const OutputMode& mode) {
    const int64_t stride = ((int64_t{mode.Width} * mode.BitsPerPixel + 7) / 8 + 3) / 4 * 4;
    return stride * mode.Height <= int64_t{HW_EXTERNAL_VIDEO_MEMORY};
}

class ExternalPlugIn : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        ASSERT_TRUE(host::Boot());
        library_ = LoadLibraryW(kPlugIn);
        ASSERT_NE(library_, nullptr);
        getInterface_ =
            reinterpret_cast<ExtGetInterfaceProc>(GetProcAddressW(library_, ZEP_EXT_GET_INTERFACE));
        ASSERT_NE(getInterface_, nullptr);
        ASSERT_TRUE(getInterface_(&table_));
    }
    void TearDown() override {
        if (library_)
            FreeLibrary(library_);
        host::Shutdown();
        ImageTest::TearDown();
    }

    std::vector<OutputMode> Modes() {
        OutputMode* list = nullptr;
        const int count = table_.ListModes(&list);
        std::vector<OutputMode> modes;
        if (list)
            modes.assign(list, list + count);
        EXPECT_EQ(LocalFree(list), nullptr);
        return modes;
    }

    HMODULE library_ = nullptr;
    ExtGetInterfaceProc getInterface_ = nullptr;
    ExtInterface table_{};
};

TEST_F(ExternalPlugIn, FillsItsTableAndListsItsOutputsAndModes) {
    EXPECT_FALSE(getInterface_(nullptr));
    EXPECT_NE(table_.OpenOutput, nullptr);
    EXPECT_NE(table_.CloseOutput, nullptr);
    EXPECT_EQ(table_.Reserved, nullptr);
    EXPECT_NE(table_.Attach, nullptr);
    EXPECT_NE(table_.ListOutputs, nullptr);
    EXPECT_NE(table_.ListModes, nullptr);

    // The outputs: the monitor first, names terminated within their 64 units.
    OutputName* names = nullptr;
    ASSERT_EQ(table_.ListOutputs(&names, &table_), 2);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::u16string(names[0]), u"External monitor (VGA)");
    EXPECT_EQ(std::u16string(names[1]), u"Television (S-Video)");
    EXPECT_EQ(LocalFree(names), nullptr);
    EXPECT_EQ(table_.ListOutputs(nullptr, &table_), 0);

    // The modes: the monitor's at 60 Hz, the television's NTSC at 30 or PAL at 25, each size at
    // every depth the controller shows, usable exactly when its frame fits video memory.
    const std::vector<OutputMode> modes = Modes();
    ASSERT_FALSE(modes.empty());
    int monitor = 0, television = 0, unusable = 0;
    for (const OutputMode& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "x" +
                     std::to_string(mode.BitsPerPixel) + " flags " + std::to_string(mode.Flags));
        EXPECT_EQ((mode.Flags & OUTPUT_MODE_USABLE) != 0, FitsVideoMemory(mode));
        unusable += (mode.Flags & OUTPUT_MODE_USABLE) == 0;
        const bool onMonitor = mode.Flags & OUTPUT_MODE_MONITOR;
        const bool onTelevision = mode.Flags & OUTPUT_MODE_TELEVISION;
        EXPECT_NE(onMonitor, onTelevision);
        if (onMonitor) {
            ++monitor;
            EXPECT_EQ(mode.Refresh, 60);
        } else {
            ++television;
            EXPECT_EQ(mode.Refresh, (mode.Flags & 0x08) ? 30 : 25);
        }
        EXPECT_TRUE(mode.BitsPerPixel == 8 || mode.BitsPerPixel == 16 || mode.BitsPerPixel == 24 ||
                    mode.BitsPerPixel == 32);
    }
    EXPECT_GE(unusable, 1);
    for (LONG bits : {8, 16, 24, 32})
        for (LONG flag : {OUTPUT_MODE_MONITOR, OUTPUT_MODE_TELEVISION}) {
            const bool offered = std::any_of(modes.begin(), modes.end(), [&](const OutputMode& m) {
                return m.Width == 640 && m.Height == 480 && m.BitsPerPixel == bits &&
                       (m.Flags & flag) && (m.Flags & OUTPUT_MODE_USABLE);
            });
            EXPECT_TRUE(offered) << "640x480 at " << bits << " bits, flag " << flag;
        }
    EXPECT_GT(monitor, 0);
    EXPECT_GT(television, 0);
    EXPECT_EQ(table_.ListModes(nullptr), 0);
}

TEST_F(ExternalPlugIn, OpensAnOutputOnlyInAModeItOffers) {
    const struct {
        const char* label;
        LONG output, width, height, bits, refresh;
        bool opens;
    } cases[] = {
        {"monitor 800x600", 1, 800, 600, 16, 60, true},
        {"monitor, any refresh", 1, 640, 480, 32, 0, true},
        {"NTSC television", 2, 720, 480, 16, 30, true},
        {"PAL television", 2, 720, 576, 24, 25, true},
        {"a television mode on the monitor", 1, 720, 480, 16, 30, false},
        {"a monitor mode on the television", 2, 800, 600, 16, 60, false},
        {"another refresh", 1, 640, 480, 16, 75, false},
        {"a depth not offered", 1, 640, 480, 12, 60, false},
        {"a mode too large for video memory", 1, 1280, 1024, 32, 60, false},
        {"no output", 0, 640, 480, 16, 60, false},
        {"an output the device lacks", 3, 640, 480, 16, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HDC output = table_.OpenOutput(nullptr, c.output, c.width, c.height, c.bits, 0, c.refresh);
        EXPECT_EQ(output != nullptr, c.opens);
        if (!output) {
            EXPECT_EQ(HwExternalOutput(), 0);
            continue;
        }
        EXPECT_EQ(HwExternalOutput(), c.output);
        EXPECT_EQ(GetDeviceCaps(output, HORZRES), c.width);
        EXPECT_EQ(GetDeviceCaps(output, VERTRES), c.height);
        EXPECT_EQ(GetDeviceCaps(output, BITSPIXEL), c.bits);
        // Drawing on the output's context shows on the external screen, and only there.
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        const RECT box{10, 20, 30, 25};
        EXPECT_TRUE(FillRect(output, &box, red));
        DeleteObject(red);
        const host::PanelPicture shown = host::CaptureExternal();
        ASSERT_EQ(shown.width, c.width);
        ASSERT_EQ(shown.height, c.height);
        EXPECT_TRUE(shown.on);
        EXPECT_EQ(shown.rgb[size_t(20) * size_t(c.width) + 10], 0xFF0000u);
        EXPECT_EQ(shown.rgb[size_t(20) * size_t(c.width) + 30], 0u);
        // The controller drives one output at a time.
        EXPECT_EQ(table_.OpenOutput(nullptr, 1, 640, 480, 16, 0, 60), nullptr);
        table_.CloseOutput(output);
        EXPECT_EQ(HwExternalOutput(), 0);
        EXPECT_EQ(host::CaptureExternal().width, 0);
        EXPECT_FALSE(PatBlt(output, 0, 0, 1, 1, BLACKNESS)) << "the context outlived its output";
        table_.CloseOutput(output); // a second close finds nothing to do
    }
    // A context the plug-in did not open is not its to close.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    table_.CloseOutput(screen);
    table_.CloseOutput(nullptr);
    EXPECT_TRUE(PatBlt(screen, 0, 0, 1, 1, BLACKNESS));
    ReleaseDC(nullptr, screen);
}

TEST_F(ExternalPlugIn, AttachFillsTheEntriesOfTheDisplayFiltersBlock) {
    const auto enableDriver =
        reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddressW(library_, u"DrvEnableDriver"));
    ASSERT_NE(enableDriver, nullptr);
    ENGCALLBACKS callbacks{};
    DRVENABLEDATA driver{};
    ASSERT_TRUE(enableDriver(DDI_DRIVER_VERSION, sizeof driver, &driver, &callbacks));

    const struct {
        const char* label;
        bool block;
        ULONG version;
        bool callbacks;
        bool attaches;
    } cases[] = {
        {"the display filter's call", true, DDI_DRIVER_VERSION, true, true},
        {"another interface version", true, 0x20000, true, false},
        {"no block", false, DDI_DRIVER_VERSION, true, false},
        {"no callbacks", true, DDI_DRIVER_VERSION, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<BYTE> block(kBlockBytes, 0xA5);
        EXPECT_EQ(table_.Attach(nullptr, c.block ? block.data() : nullptr, c.version,
                                c.callbacks ? &callbacks : nullptr) != FALSE,
                  c.attaches);
        std::vector<BYTE> expected(kBlockBytes, 0xA5);
        if (c.attaches)
            std::memcpy(expected.data() + kEntriesOffset, &driver, sizeof driver);
        // The 27 entries, those of the driver, and not a byte of the display filter's besides.
        EXPECT_TRUE(block == expected);
    }
    for (size_t i = 0; i < sizeof driver / sizeof(void*); ++i) {
        void* entry = nullptr;
        std::memcpy(&entry, reinterpret_cast<const BYTE*>(&driver) + i * sizeof(void*),
                    sizeof entry);
        EXPECT_NE(entry, nullptr) << "entry " << i;
    }
}

// The product's loader finds the installed plug-in under its default name and keeps it.
TEST_F(ExternalPlugIn, TheProductsLoaderFindsIt) {
    ExtInterface table{};
    HMODULE library = nullptr;
    ASSERT_TRUE(LoadExtInterface(&table, &library));
    EXPECT_EQ(library, library_);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(library, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"\\Windows\\ZEPExternal.DLL");
    OutputName* names = nullptr;
    EXPECT_EQ(table.ListOutputs(&names, &table), 2);
    LocalFree(names);
    HDC output = table.OpenOutput(nullptr, 1, 1024, 768, 16, 0, 60);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(host::CaptureExternal().width, 1024);
    table.CloseOutput(output);
    FreeLibrary(library);
}

// The controller belongs to the image: an output left open, through the plug-in while the
// device is off or on the controller itself, is gone when another image opens.
TEST_F(ExternalPlugIn, TheOutputIsForgottenWithTheImage) {
    host::Shutdown();
    HDC output = table_.OpenOutput(nullptr, 2, 720, 480, 16, 0, 30);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(host::CaptureExternal().width, 720);
    TearDown();
    SetUp();
    EXPECT_EQ(HwExternalOutput(), 0);
    const host::PanelPicture shown = host::CaptureExternal();
    EXPECT_EQ(shown.width, 0);
    EXPECT_FALSE(shown.on);
    EXPECT_TRUE(shown.rgb.empty());
    EXPECT_FALSE(PatBlt(output, 0, 0, 1, 1, BLACKNESS));
    EXPECT_TRUE(DeleteDC(output));

    ASSERT_NE(HwOpenExternal(HW_EXTERNAL_MONITOR, 640, 480, 32), nullptr);
    EXPECT_EQ(host::CaptureExternal().width, 640);
    TearDown();
    SetUp();
    EXPECT_EQ(HwExternalOutput(), 0);
    EXPECT_EQ(host::CaptureExternal().width, 0);
}

// With the display filter in the driver chain and a configuration that names the monitor, the
// filter keeps the output in step with the virtual screen through the plug-in; when the device
// stops, the output goes dark with it.
class ExternalOutputOfTheFilter : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

TEST_F(ExternalOutputOfTheFilter, ShowsTheVirtualScreenUntilTheDeviceStops) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = 640;
    config.Height = 480;
    config.Flags = CFG_KEEP_AFTER_RESET | CFG_ZOOM | CFG_HIDE_NAV_PAD;
    config.Output = 1;
    config.OutputWidth = 640;
    config.OutputHeight = 480;
    config.OutputBitsPerPixel = 16;
    config.OutputRefresh = 60;
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());

    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    PatBlt(screen, 0, 0, 640, 480, WHITENESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT bar{40, 30, 600, 90};
    FillRect(screen, &bar, red);
    HGDIOBJ oldBrush = SelectObject(screen, red);
    Ellipse(screen, 100, 150, 400, 420);
    MoveToEx(screen, 0, 479, nullptr);
    LineTo(screen, 639, 200);
    SelectObject(screen, oldBrush);
    DeleteObject(red);
    // A copy from a memory bitmap of the screen's format reaches the display filter as
    // DrvCopyBits: the output shows it only because that copy is mirrored too.
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 120, 60);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, 120, 60, BLACKNESS);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    const RECT inner{10, 10, 110, 50};
    FillRect(memory, &inner, green);
    BitBlt(screen, 480, 380, 120, 60, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteObject(green);
    DeleteDC(memory);

    EXPECT_EQ(HwExternalOutput(), HW_EXTERNAL_MONITOR);
    const host::PanelPicture shown = host::CaptureExternal();
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    int differences = 0;
    for (int y = 0; y < 480 && differences < 5; y += 3)
        for (int x = 0; x < 640 && differences < 5; x += 3) {
            const uint32_t rgb = shown.rgb[size_t(y) * 640 + size_t(x)];
            const COLORREF onOutput = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
            if (onOutput != GetPixel(screen, x, y)) {
                ++differences;
                ADD_FAILURE() << "output differs at " << x << "," << y << ": " << std::hex
                              << onOutput << " against " << GetPixel(screen, x, y);
            }
        }
    ReleaseDC(nullptr, screen);

    host::Shutdown();
    EXPECT_EQ(HwExternalOutput(), 0);
    EXPECT_EQ(host::CaptureExternal().width, 0);
}

} // namespace
