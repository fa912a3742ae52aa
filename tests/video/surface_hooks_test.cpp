// The mode, PDEV and surface hooks in front of a device driver written here (modes, capability
// records, a GPE primary surface in video memory or not) and of the device's own display
// driver; the graphics engine's two surface callbacks are the test's too.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Blitters.h"
#include "FilterDevice.h"
#include "Surfaces.h"
#include "device_fixture.h"
#include "gpe.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace {

using namespace video;

// An arbitrary non-null value that the fakes here don't dereference. The tests look for it again
// in the PDEV record and in the hdev field of the surfaces the filter describes.
const HDEV kHdev = reinterpret_cast<HDEV>(uintptr_t{0x4D0});

// Builds a mode record from zeroed memory, so two records made with the same arguments agree byte
// for byte. The PDEV test relies on this when it compares a whole record with memcmp.
DEVMODEW Mode(DWORD width, DWORD height, DWORD bitsPerPixel) {
    DEVMODEW mode{};
    std::memcpy(mode.dmDeviceName, u"Fake", sizeof u"Fake");
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = bitsPerPixel;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmDisplayFrequency = 60;
    return mode;
}

// ---- The device driver -----------------------------------------------------------------------

// The device object: a GPE driver's PDEV publishes its primary surface in its second field.
class FakePdev final : public GPE {
  public:
    // Reaches the base class's setter for the fake driver: FakeEnableSurface puts the new surface
    // in, and FakeDisableSurface puts null in before that surface is freed.
    void Publish(GPESurf* surface) { SetPrimarySurface(surface); }
};

// One object serves both directions: a test sets the upper fields before it calls a hook, and the
// Fake* entry points below write the lower ones for the test to check afterwards.
struct FakeDriver {
    // What it reports.
    std::vector<DEVMODEW> modes = {Mode(240, 320, 16)};
    // Lets the returned byte count disagree with the records actually held. The copy in
    // FakeGetModes still goes by the records, so a larger answer here does not make it read past
    // them.
    std::optional<ULONG> modesAnswer; // DrvGetModes' result in place of the modes' size
    GDIINFO gdiInfo{};
    FLONG graphicsCaps = 0;
    // Makes FakeEnableSurface return null, but after the call has been counted, so a test can tell
    // "asked and failed" from "not asked".
    bool surfaceFails = false;
    // Its primary surface: over `frameBuffer`, in video memory or not.
    bool inVideoMemory = true;
    // Kept apart from the mode's size so that a primary can differ from the panel; a height of 300
    // on a 320-line panel is one such case.
    LONG primaryWidth = 240, primaryHeight = 320;
    // A 240-pixel row at 16 bits needs 480 bytes. The 32 spare bytes make a stride worked out from
    // the width differ from the one the surface really has.
    LONG frameStride = 512;
    // The pixels under `primary`. The surface is given a bare pointer to them, so this vector must
    // not be resized while a primary is enabled.
    std::vector<BYTE> frameBuffer = std::vector<BYTE>(512 * 320);
    // What reached it.
    std::optional<std::vector<BYTE>> enabledMode; // the mode record DrvEnablePDEV received
    // Running totals that nothing here sets back; a test that loops over cases has to compare
    // differences.
    int disablePdevCalls = 0, enableSurfaceCalls = 0, disableSurfaceCalls = 0;
    DHPDEV disabledPdev = nullptr, disabledSurfacePdev = nullptr;

    // A member rather than something made by each enable, so Pdev() gives the same handle for the
    // whole life of the driver object.
    FakePdev pdev;
    std::unique_ptr<GPESurf> primary;
    // Its address is the HSURF that FakeEnableSurface returns, so the filter can write into it; a
    // test reads the dhpdev field back from here.
    SURFOBJ primaryObject{};

    // The cast to GPE comes first so that the handle carries the address of the base object, which
    // is what code reading the handle as a GPE pointer needs.
    DHPDEV Pdev() { return reinterpret_cast<DHPDEV>(static_cast<GPE*>(&pdev)); }
};
// The entry points are plain functions without a context argument, so they find their driver here.
// It must be set while any hook can still call them, teardown included.
FakeDriver* gDriver = nullptr;

// Gives the same count whether or not a buffer is passed, and copies no more than the smaller of
// the buffer and the records held. With one record and a forced answer of two, one record is
// copied and the answer still says two.
ULONG APIENTRY FakeGetModes(HANDLE, ULONG bufferSize, DEVMODEW* modes) {
    const auto bytes = static_cast<ULONG>(gDriver->modes.size() * sizeof(DEVMODEW));
    if (modes)
        std::memcpy(modes, gDriver->modes.data(), std::min(bufferSize, bytes));
    return gDriver->modesAnswer.value_or(bytes);
}

// Keeps a copy of the mode record for later comparison and fills the two capability records from
// the test's settings. It has no failing path; a refused PDEV in these tests comes from the
// filter.
DHPDEV APIENTRY FakeEnablePdev(DEVMODEW* mode, LPWSTR, ULONG, HSURF*, ULONG gdiInfoSize,
                               ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR,
                               HANDLE) {
    // Cleared first, so a call with a null mode leaves the record empty instead of showing the one
    // from an earlier call.
    gDriver->enabledMode.reset();
    if (mode) {
        const auto* bytes = reinterpret_cast<const BYTE*>(mode);
        gDriver->enabledMode.emplace(bytes, bytes + sizeof(DEVMODEW));
    }
    // Copies no further than the caller's buffer or the structure, whichever is shorter.
    if (gdiInfo)
        std::memcpy(gdiInfo, &gDriver->gdiInfo, std::min<size_t>(gdiInfoSize, sizeof(GDIINFO)));
    // Writes this one field and leaves the rest of the record as the caller prepared it;
    // EnablePdev zeroes it beforehand.
    if (devInfo && devInfoSize >= sizeof(DEVINFO))
        devInfo->flGraphicsCaps = gDriver->graphicsCaps;
    return gDriver->Pdev();
}

VOID APIENTRY FakeDisablePdev(DHPDEV pdev) {
    ++gDriver->disablePdevCalls;
    gDriver->disabledPdev = pdev;
}

// Makes the primary over `frameBuffer`, publishes it in the device object and returns the address
// of `primaryObject` as the handle. The depth comes from the first mode, so `modes` must not be
// empty.
HSURF APIENTRY FakeEnableSurface(DHPDEV) {
    ++gDriver->enableSurfaceCalls;
    // Placed after the count on purpose: the case where the device surface fails expects the call
    // to have been registered.
    if (gDriver->surfaceFails)
        return nullptr;
    FakeDriver& d = *gDriver;
    const ULONG format = gpe::GPEFormatOfBits(d.modes.front().dmBitsPerPel);
    d.primary = std::make_unique<GPESurf>(d.primaryWidth, d.primaryHeight, d.frameBuffer.data(),
                                          d.frameStride, format);
    // This mark is what separates the direct panel cases from the shadow ones; size and pixels can
    // be the same in both.
    if (d.inVideoMemory)
        d.primary->SetVideoMemory(0);
    d.pdev.Publish(d.primary.get());
    // Wipes what an earlier enable left in the object. In particular dhpdev starts as null, so a
    // value found there later was put there by the filter.
    d.primaryObject = {};
    d.primaryObject.dhsurf = reinterpret_cast<DHSURF>(d.primary.get());
    return reinterpret_cast<HSURF>(&d.primaryObject);
}

VOID APIENTRY FakeDisableSurface(DHPDEV pdev) {
    ++gDriver->disableSurfaceCalls;
    gDriver->disabledSurfacePdev = pdev;
    // The device object lets go of the surface before it is destroyed, so its primary pointer does
    // not dangle between the two steps.
    gDriver->pdev.Publish(nullptr);
    gDriver->primary.reset();
}

// ---- The graphics engine's surface callbacks -------------------------------------------------

struct FakeEngine {
    // Makes creation return null; the request is still entered in `created`.
    bool createFails = false;
    struct Created {
        DHSURF dhsurf;
        SIZEL size;
        ULONG format;
    };
    std::vector<Created> created;
    // Each handle passed to the delete callback, in order, including handles that match no live
    // surface.
    std::vector<HSURF> deleted;
    // What the engine owns at the moment; empty after a proper disable. Handles are the addresses
    // of these objects, and holding them by pointer keeps the addresses fixed when the vector
    // grows.
    std::vector<std::unique_ptr<SURFOBJ>> live;
};
FakeEngine* gEngine = nullptr;

// Plays the engine's part: notes the request, then makes an object that carries the filter's
// dhsurf and answers with its handle.
HSURF APIENTRY FakeCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    gEngine->created.push_back({dhsurf, size, format});
    if (gEngine->createFails)
        return nullptr;
    auto surface = std::make_unique<SURFOBJ>();
    surface->dhsurf = dhsurf;
    surface->sizlBitmap = size;
    surface->iBitmapFormat = format;
    surface->iType = STYPE_DEVICE;
    // Moving the unique_ptr into the list moves the pointer and not the object, so this handle
    // stays valid until FakeDeleteSurface erases the entry.
    surface->hsurf = reinterpret_cast<HSURF>(surface.get());
    gEngine->live.push_back(std::move(surface));
    return gEngine->live.back()->hsurf;
}

// Notes the handle before searching, so a second delete of the same surface shows up in `deleted`
// although it returns FALSE.
BOOL APIENTRY FakeDeleteSurface(HSURF handle) {
    gEngine->deleted.push_back(handle);
    auto& live = gEngine->live;
    const auto it = std::find_if(live.begin(), live.end(),
                                 [&](const auto& surface) { return surface->hsurf == handle; });
    if (it == live.end())
        return FALSE;
    live.erase(it);
    return TRUE;
}

// ---- Fixtures --------------------------------------------------------------------------------

// The filter's module state as a load finds it (with the test's engine callbacks), a device image
// whose resets are refused and counted (the fatal-error path returns).
class SurfaceTestBase : public testing_support::ImageTest {
  protected:
    // Leaves the device driver's entries unset; a derived fixture supplies them afterwards. The
    // engine callbacks are installed before `gEngine` is set, which works because nothing calls
    // them until a hook runs.
    void SetUp() override {
        ImageTest::SetUp();
        ResetModuleState();
        // Counts each request to reset the device. Refusing it lets the hook go on and return its
        // failure value, so a test can check both.
        host::SetRebootHandler([this] {
            ++resets_;
            return false;
        });
        gEngine = &engine_;
    }

    void TearDown() override {
        // Runs first because the disable hooks still call the engine callbacks, which need
        // `gEngine`.
        DisableAll();
        gEngine = nullptr;
        // The handler holds a pointer to this fixture, so it has to be removed before the fixture
        // goes.
        host::SetRebootHandler(nullptr);
        ImageTest::TearDown();
    }

    // Disables what is still enabled, as the graphics system's teardown does, and starts a fresh
    // filter device.
    void DisableAll() {
        // Surface before PDEV, the reverse of enabling: the surface lies over a buffer that lives
        // until the PDEV is disabled. Either pointer is enough to ask for the disable, which also
        // covers a half-made surface.
        if (Device().Surfaces.FilterPrimary || Device().Surfaces.SurfaceObject)
            DrvDisableSurface(FilterPdev());
        // This tests the stored device PDEV, which is why tests that disable the PDEV themselves
        // clear the record afterwards; otherwise it could be disabled twice.
        if (Device().Pdev.DevicePdev)
            DrvDisablePDEV(FilterPdev());
        if (Device().Buffers.ModeCopy) // modes queried, no PDEV enabled
            LocalFree(Device().Buffers.ModeCopy);
        ResetModuleState();
    }

    // A fresh filter device in force, as a load of the filter finds it.
    void ResetModuleState() {
        // The old scope must end before the device it refers to is replaced on the next line.
        useDevice_.reset();
        device_ = std::make_unique<FilterDevice>();
        useDevice_.emplace(*device_);
        // Each Device() call from here on concerns the new object, so its configuration and
        // callbacks have to be filled in again after every reset. The device driver's entries are
        // lost with the old object too.
        InitDisplayConfig(Device().LiveConfig);
        Device().Binding.EngineCallbacks.EngCreateDeviceSurface = FakeCreateDeviceSurface;
        Device().Binding.EngineCallbacks.EngDeleteSurface = FakeDeleteSurface;
    }

    // A size of 0 asks for the panel's own size. DrvGetModes writes the size it settled on back
    // into these fields, so a loop must call this again before each case.
    static void Configure(LONG width, LONG height, LONG rotation, DWORD flags = 0) {
        Device().LiveConfig.Width = width;
        Device().LiveConfig.Height = height;
        Device().LiveConfig.Rotation = rotation;
        Device().LiveConfig.Flags = flags;
    }

    // As the graphics system asks: the size of the modes, then the modes.
    std::vector<DEVMODEW> QueryModes() {
        const ULONG bytes = DrvGetModes(nullptr, 0, nullptr);
        // A trailing part of a record is dropped by the division.
        std::vector<DEVMODEW> modes(bytes / sizeof(DEVMODEW));
        EXPECT_EQ(DrvGetModes(nullptr, bytes, modes.data()), bytes);
        return modes;
    }

    // Takes the mode by value, so whatever the hook does to the record stays out of the caller's
    // list. The capability records are zeroed first, so values from an earlier case can't satisfy
    // a check.
    DHPDEV EnablePdev(DEVMODEW mode) {
        gdiInfo_ = {};
        devInfo_ = {};
        return DrvEnablePDEV(&mode, nullptr, 0, nullptr, sizeof gdiInfo_,
                             reinterpret_cast<ULONG*>(&gdiInfo_), sizeof devInfo_, &devInfo_, kHdev,
                             nullptr, nullptr);
    }

    // Modes, PDEV with the first mode reported, primary surface.
    HSURF EnableDisplay() {
        // Returns null at the first step that gives nothing. Modes must be queried before the PDEV
        // is enabled, because the query takes the copy of the device's modes that DrvEnablePDEV
        // hands on.
        const std::vector<DEVMODEW> modes = QueryModes();
        if (modes.empty())
            return nullptr;
        const DHPDEV pdev = EnablePdev(modes.front());
        return pdev ? DrvEnableSurface(pdev) : nullptr;
    }

    // Opens the virtual frame buffer by name, as another process would; null when no block of
    // that name exists (the one made here is closed again).
    static HANDLE OpenFrameBuffer() {
        // Creating a mapping under a name in use opens the existing block, and the size of 1 then
        // has no effect. If the name was free, this call has just made a one-byte block, which
        // must not be left behind.
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                            kVirtualFrameBufferName);
        // The last error has to be read straight after the create call, since a later API call may
        // overwrite it. The caller owns the handle returned here.
        if (mapping && GetLastError() == ERROR_ALREADY_EXISTS)
            return mapping;
        if (mapping)
            CloseHandle(mapping);
        return nullptr;
    }

    static bool FrameBufferExists() {
        HANDLE mapping = OpenFrameBuffer();
        if (mapping)
            CloseHandle(mapping);
        return mapping != nullptr;
    }

    // True when a view of exactly `bytes` of the mapping can be made and one byte more cannot.
    static bool HoldsExactly(HANDLE mapping, SIZE_T bytes) {
        // Asks for a view of the exact size and for one a byte longer. This needs a limit that
        // applies by the byte: the smallest buffer checked is 31 * 330 = 10230 bytes, which does
        // not end on a 4096-byte page.
        void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes);
        void* beyond = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes + 1);
        if (view)
            UnmapViewOfFile(view);
        if (beyond)
            UnmapViewOfFile(beyond);
        return view && !beyond;
    }

    FakeEngine engine_;
    std::unique_ptr<FilterDevice> device_;
    // Declared after `device_`, so it is destroyed before it when the fixture goes.
    std::optional<ScopedDevice> useDevice_;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
    // How often the fatal-error path asked for a reset. It runs on across the cases of a loop
    // unless the test sets it back.
    int resets_ = 0;
};

// In front of the device driver written here.
class SurfaceHooksTest : public SurfaceTestBase {
  protected:
    void SetUp() override {
        // The base comes first because it replaces the filter device; entries filled in before
        // that would be lost.
        SurfaceTestBase::SetUp();
        gDriver = &driver_;
        DRVENABLEDATA& e = Device().Binding.DeviceEntries;
        e.DrvGetModes = FakeGetModes;
        e.DrvEnablePDEV = FakeEnablePdev;
        e.DrvDisablePDEV = FakeDisablePdev;
        e.DrvEnableSurface = FakeEnableSurface;
        e.DrvDisableSurface = FakeDisableSurface;
    }
    void TearDown() override {
        // The base teardown still disables surfaces and PDEVs through the Fake* functions, so
        // `gDriver` is cleared after it.
        SurfaceTestBase::TearDown();
        gDriver = nullptr;
    }

    // A device with a panel of `width` x `height` at `bitsPerPixel`, a palette or not.
    void SetPanel(DWORD width, DWORD height, DWORD bitsPerPixel, ULONG paletteSize = 0) {
        // Keeps the mode, the capability record and the primary in agreement; a test that wants
        // them to differ changes one afterwards. It reallocates the frame buffer, so no primary
        // may be enabled at the time.
        driver_.modes = {Mode(width, height, bitsPerPixel)};
        driver_.gdiInfo.ulHorzRes = width;
        driver_.gdiInfo.ulVertRes = height;
        driver_.gdiInfo.cBitsPixel = bitsPerPixel;
        // Without a palette the colour count is all ones and the raster flag is clear; with one,
        // the count is the number of palette entries.
        driver_.gdiInfo.ulNumColors = paletteSize ? paletteSize : 0xFFFFFFFF;
        driver_.gdiInfo.flRaster = paletteSize ? RC_PALETTE : 0;
        driver_.primaryWidth = static_cast<LONG>(width);
        driver_.primaryHeight = static_cast<LONG>(height);
        // The eight extra bytes make the device's stride differ from one derived from the width,
        // so using the wrong one shows up.
        driver_.frameStride = gpe::AlignedStride(static_cast<LONG>(width), bitsPerPixel) + 8;
        driver_.frameBuffer.assign(static_cast<size_t>(driver_.frameStride) * height, 0);
    }

    FakeDriver driver_;
};

// ---- Modes -----------------------------------------------------------------------------------

TEST_F(SurfaceHooksTest, EveryModeCarriesTheVirtualSizeAndThePanelIsTheFirstMode) {
    // A size of 0 is replaced by the panel's size as seen after rotation. The 240 x 320 panel
    // gives 320 x 240 at 90 and stays 240 x 320 at 180. The two sizes are settled separately: 0 x
    // 500 at 270 becomes 320 x 500.
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD expectWidth, expectHeight;
    } cases[] = {
        {"480x640", 480, 640, 0, 480, 640},      {"sizes 0 at 90", 0, 0, 90, 320, 240},
        {"sizes 0 at 180", 0, 0, 180, 240, 320}, {"width 0 at 270", 0, 500, 270, 320, 500},
        {"height 0 at 0", 300, 0, 0, 300, 320},
    };
    // Three different sizes and depths show that the first mode supplies the panel size, and that
    // each mode keeps its own depth when its size is rewritten.
    driver_.modes = {Mode(240, 320, 16), Mode(320, 240, 8), Mode(640, 480, 32)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Configure(c.width, c.height, c.rotation);
        const std::vector<DEVMODEW> modes = QueryModes();
        ASSERT_EQ(modes.size(), 3u);
        for (size_t i = 0; i < modes.size(); ++i) {
            EXPECT_EQ(modes[i].dmPelsWidth, c.expectWidth);
            EXPECT_EQ(modes[i].dmPelsHeight, c.expectHeight);
            EXPECT_EQ(modes[i].dmBitsPerPel, driver_.modes[i].dmBitsPerPel);
        }
        // The settled size replaces the zeros in the configuration, while the panel fields keep
        // the unrotated 240 x 320.
        EXPECT_EQ(Device().LiveConfig.Width, static_cast<LONG>(c.expectWidth));
        EXPECT_EQ(Device().LiveConfig.Height, static_cast<LONG>(c.expectHeight));
        EXPECT_EQ(Device().State.PanelWidth, 240u);
        EXPECT_EQ(Device().State.PanelHeight, 320u);
        ASSERT_NE(Device().Buffers.ModeCopy, nullptr);
        EXPECT_EQ(LocalSize(Device().Buffers.ModeCopy), 3 * sizeof(DEVMODEW));
    }
}

TEST_F(SurfaceHooksTest, QueryWithoutBufferGivesTheDevicesSizeAndChangesNothing) {
    driver_.modes = {Mode(240, 320, 16), Mode(320, 240, 8), Mode(640, 480, 32)};
    // Zero sizes and a quarter turn are used so that any settling of the size during a bare size
    // query would change the fields checked below.
    Configure(0, 0, 90);
    EXPECT_EQ(DrvGetModes(nullptr, 0, nullptr), 3 * sizeof(DEVMODEW));
    EXPECT_EQ(Device().LiveConfig.Width, 0);
    EXPECT_EQ(Device().LiveConfig.Height, 0);
    EXPECT_EQ(Device().State.PanelWidth, 0u);
    EXPECT_EQ(Device().Buffers.ModeCopy, nullptr);
}

// A device answer without a whole mode stands as it is; one longer than the buffer is copied
// only as far as the buffer goes.
TEST_F(SurfaceHooksTest, ModesAreReadOnlyAsFarAsTheAnswerAndTheBufferGo) {
    // The buffer holds one mode throughout. The case that is rewritten stands last, because the
    // mode copy it leaves would break the null check of the other two.
    const struct {
        const char* label;
        ULONG answer;
        bool rewritten;
    } cases[] = {
        {"no mode", 0, false},
        {"part of a mode", sizeof(DEVMODEW) - 1, false},
        {"more than the buffer", 2 * sizeof(DEVMODEW), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        driver_.modesAnswer = c.answer;
        Configure(480, 640, 0);
        DEVMODEW mode{};
        EXPECT_EQ(DrvGetModes(nullptr, sizeof mode, &mode), c.answer);
        // 240 is the device's own width, left alone when the answer does not cover a whole mode;
        // 480 is the configured one.
        EXPECT_EQ(mode.dmPelsWidth, c.rewritten ? 480u : 240u);
        EXPECT_EQ(Device().Buffers.ModeCopy != nullptr, c.rewritten);
        if (Device().Buffers.ModeCopy) {
            // The answer claims two modes, but the buffer had room for one, so one is kept.
            EXPECT_EQ(LocalSize(Device().Buffers.ModeCopy), sizeof(DEVMODEW));
        }
    }
}

TEST_F(SurfaceHooksTest, VirtualSizeTheFilterCannotServeIsNeverReported) {
    // Both limits are covered, with each bad value paired with a good one or a 0: negative sizes,
    // and sizes from 65536 upwards. The 0 beside 70000 or -1 does not rescue the pair.
    const struct { LONG width, height; } cases[] = {{-5, 480}, {480, 65536}, {70000, 0}, {0, -1}};
    int resets = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Configure(c.width, c.height, 0);
        DEVMODEW mode{};
        // A result of 0 means no modes are reported, although the device driver has already filled
        // the buffer.
        EXPECT_EQ(DrvGetModes(nullptr, sizeof mode, &mode), 0u);
        EXPECT_EQ(mode.dmPelsWidth, 240u); // the device's, not rewritten
        // `resets_` is not set back between cases, so each case must add exactly one.
        EXPECT_EQ(resets_, ++resets);
    }
}

// ---- PDEV ------------------------------------------------------------------------------------

TEST_F(SurfaceHooksTest, DeviceIsEnabledWithItsOwnFirstModeAndTheEngineSeesTheVirtualOne) {
    driver_.modes = {Mode(240, 320, 16), Mode(320, 240, 16)};
    driver_.gdiInfo.ulHorzRes = 240;
    driver_.gdiInfo.ulVertRes = 320;
    driver_.gdiInfo.ulNumColors = 65536;
    driver_.gdiInfo.ulLogPixelsX = 96;
    Configure(480, 640, 0);
    QueryModes(); // the graphics system may ask more than once; the latest copy is handed on
    const std::vector<DEVMODEW> modes = QueryModes();
    ASSERT_EQ(modes.size(), 2u);

    // Asks for the second mode on purpose: the device driver must still receive its own first one.
    DEVMODEW asked = modes[1];
    asked.dmBitsPerPel = 16;
    // The engine gets the filter's handle, and the device driver's is kept in the PDEV record.
    EXPECT_EQ(EnablePdev(asked), FilterPdev());
    EXPECT_EQ(Device().Pdev.DevicePdev, driver_.Pdev());
    EXPECT_EQ(Device().Pdev.Hdev, kHdev);
    ASSERT_TRUE(driver_.enabledMode.has_value());
    // The whole record is compared: the device sees 240 x 320, although the mode reported to the
    // engine said 480 x 640.
    EXPECT_EQ(std::memcmp(driver_.enabledMode->data(), &driver_.modes[0], sizeof(DEVMODEW)), 0);

    EXPECT_EQ(gdiInfo_.ulHorzRes, 480u);
    EXPECT_EQ(gdiInfo_.ulVertRes, 640u);
    EXPECT_EQ(gdiInfo_.ulLogPixelsX, 96u); // the rest is the device's
    EXPECT_EQ(Device().State.BitsPerPixel, 16u);
    EXPECT_EQ(Device().State.ColorCount, 65536u);
}

TEST_F(SurfaceHooksTest, PdevTakesTheDepthPaletteAndRotation) {
    const struct {
        const char* label;
        DWORD bitsPerPixel;
        ULONG paletteSize; // 0: no palette
        LONG rotation;
        FLONG capsIn, capsOut;
        ULONG white;
    } cases[] = {
        {"16 bits", 16, 0, 0, 0, 0, 0xFFFF},
        {"palette at 90", 8, 256, 90, GCAPS_PALMANAGED, GCAPS_PALMANAGED | GCAPS_ROTATED, 0xFFFFFF},
        {"grey at 270, turned already", 2, 0, 270, GCAPS_ROTATED, 0, 3},
        {"palette at 180", 4, 16, 180, GCAPS_PALMANAGED, GCAPS_PALMANAGED, 0xFFFFFF},
        {"mono", 1, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetPanel(240, 320, c.bitsPerPixel, c.paletteSize);
        driver_.graphicsCaps = c.capsIn;
        Configure(0, 0, c.rotation);
        const std::vector<DEVMODEW> modes = QueryModes();
        ASSERT_EQ(EnablePdev(modes.front()), FilterPdev());
        EXPECT_EQ(devInfo_.flGraphicsCaps, c.capsOut);
        EXPECT_EQ(Device().State.BitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(Device().Pdev.WhiteValue, c.white);
        if (c.paletteSize) {
            ASSERT_NE(Device().Buffers.PaletteCopy, nullptr);
            ASSERT_EQ(LocalSize(Device().Buffers.PaletteCopy), c.paletteSize * sizeof(ULONG));
            EXPECT_TRUE(std::all_of(Device().Buffers.PaletteCopy,
                                    Device().Buffers.PaletteCopy + c.paletteSize,
                                    [](ULONG colour) { return colour == 0; }));
        } else {
            EXPECT_EQ(Device().Buffers.PaletteCopy, nullptr);
        }
        DrvDisablePDEV(FilterPdev());
        EXPECT_EQ(Device().Buffers.PaletteCopy, nullptr);
        EXPECT_EQ(Device().Buffers.ModeCopy, nullptr);
        Device().Pdev = {};
    }
    EXPECT_EQ(resets_, 0);
}

TEST_F(SurfaceHooksTest, PaletteThatCannotBeHeldEndsInTheFatalErrorPath) {
    SetPanel(240, 320, 8, 256);
    // At four bytes an entry this comes to 0x100000004 bytes. Cut to 32 bits the product would be
    // 4, a size a heap can easily give, so the case also shows that the size is not allowed to
    // wrap.
    driver_.gdiInfo.ulNumColors = 0x40000001; // more than the heap gives
    Configure(0, 0, 0);
    const std::vector<DEVMODEW> modes = QueryModes();
    EXPECT_EQ(EnablePdev(modes.front()), nullptr);
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(Device().Buffers.PaletteCopy, nullptr);
    // The device driver's PDEV is given back.
    EXPECT_EQ(driver_.disablePdevCalls, 1);
    EXPECT_EQ(driver_.disabledPdev, driver_.Pdev());
}

// ---- Surfaces --------------------------------------------------------------------------------

TEST_F(SurfaceHooksTest, VirtualScreenIsSharedMemoryDescribedBottomUp) {
    Configure(480, 640, 0, CFG_ZOOM);
    const HSURF primary = EnableDisplay();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(resets_, 0);

    // The primary the graphics system draws on, named by the surface object.
    ASSERT_EQ(engine_.created.size(), 1u);
    EXPECT_EQ(Device().Surfaces.FilterPrimary, primary);
    // The engine's surface and the filter's are tied by this pointer: the filter's surface object
    // is the dhsurf of the primary.
    EXPECT_EQ(engine_.created[0].dhsurf, Device().Surfaces.SurfaceObject);
    EXPECT_EQ(engine_.created[0].size.cx, 480);
    EXPECT_EQ(engine_.created[0].size.cy, 640);
    EXPECT_EQ(engine_.created[0].format, static_cast<ULONG>(BMF_16BPP));

    auto* view = static_cast<BYTE*>(Device().Buffers.VirtualView);
    ASSERT_NE(view, nullptr);
    const SURFOBJ& v = Device().Surfaces.VirtualSurface;
    EXPECT_EQ(v.dhsurf, nullptr);
    EXPECT_EQ(v.hsurf, reinterpret_cast<HSURF>(&Device().Surfaces.VirtualSurface));
    EXPECT_EQ(v.dhpdev, driver_.Pdev());
    EXPECT_EQ(v.hdev, kHdev);
    EXPECT_EQ(v.sizlBitmap.cx, 480);
    EXPECT_EQ(v.sizlBitmap.cy, 640);
    // Four fields are pinned to 0xCC bytes, here and below, so no code may take a length or a
    // surface type from them.
    EXPECT_EQ(v.cjBits, 0xCCCCCCCCu);
    EXPECT_EQ(v.iUniq, 0xCCCCCCCCu);
    EXPECT_EQ(v.pvBits, view);
    // Rows run upwards in memory: the top row of the picture is the last in the block, at 639 *
    // 960 = 613440, and each next row lies 960 bytes lower. pvBits stays at the start of the
    // block.
    EXPECT_EQ(v.pvScan0, view + 639 * 960);
    EXPECT_EQ(v.lDelta, -960);
    EXPECT_EQ(v.iBitmapFormat, static_cast<ULONG>(BMF_16BPP));
    EXPECT_EQ(v.iType, 0xCCCC);
    EXPECT_EQ(v.fjBitmap, 0xCCCC);

    const auto* object = static_cast<const GPESurf*>(Device().Surfaces.SurfaceObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Buffer(), v.pvScan0);
    EXPECT_EQ(object->Stride(), -960);
    EXPECT_EQ(object->Format(), static_cast<ULONG>(gpe16Bpp));
    EXPECT_EQ(object->Width(), 480);
    EXPECT_EQ(object->Height(), 640);
    // The view belongs to the buffers of the filter device and outlives this object, so the
    // surface must not free it.
    EXPECT_FALSE(object->OwnsBuffer());

    // The device driver's own primary carries its PDEV.
    EXPECT_EQ(Device().Surfaces.DevicePrimary, &driver_.primaryObject);
    EXPECT_EQ(driver_.primaryObject.dhpdev, driver_.Pdev());

    // The geometry was built: scaled, and the pad placed.
    EXPECT_NE(Device().Scale.Tables().ColumnMap, nullptr);
    EXPECT_EQ(Device().State.Viewport.right, 480);
    EXPECT_EQ(Device().State.PadPanelRect.left, 218);

    // Another process opens the block by name and sees the same bytes at another address.
    HANDLE other = OpenFrameBuffer();
    ASSERT_NE(other, nullptr);
    // 640 rows of 960 bytes.
    EXPECT_TRUE(HoldsExactly(other, 614400));
    auto* otherView = static_cast<BYTE*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(otherView, nullptr);
    // With two different addresses, a byte written through one and read through the other must
    // have travelled through the shared block. The first and last bytes are tried.
    EXPECT_NE(otherView, view);
    otherView[0] = 0x5A;
    otherView[614399] = 0xA5;
    EXPECT_EQ(view[0], 0x5A);
    EXPECT_EQ(view[614399], 0xA5);
    UnmapViewOfFile(otherView);
    // A handle left open would keep the named block alive after the PDEV is disabled.
    CloseHandle(other);
}

TEST_F(SurfaceHooksTest, StrideAndFormatsFollowTheDepth) {
    const struct {
        DWORD bitsPerPixel;
        LONG stride; // of a 241-pixel row
        ULONG format, gpeFormat;
    } cases[] = {
        {1, 31, BMF_1BPP, gpe1Bpp},     {2, 61, BMF_2BPP, gpe2Bpp},
        {4, 121, BMF_4BPP, gpe4Bpp},    {8, 241, BMF_8BPP, gpe8Bpp},
        {16, 482, BMF_16BPP, gpe16Bpp}, {24, 723, BMF_24BPP, gpe24Bpp},
        {32, 964, BMF_32BPP, gpe32Bpp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitsPerPixel);
        SetPanel(240, 320, c.bitsPerPixel);
        Configure(241, 330, 0);
        ASSERT_NE(EnableDisplay(), nullptr);
        const SURFOBJ& v = Device().Surfaces.VirtualSurface;
        EXPECT_EQ(v.lDelta, -c.stride);
        EXPECT_EQ(static_cast<BYTE*>(v.pvScan0),
                  static_cast<BYTE*>(Device().Buffers.VirtualView) + c.stride * 329);
        EXPECT_EQ(v.iBitmapFormat, c.format);
        EXPECT_EQ(engine_.created.back().format, c.format);
        EXPECT_EQ(static_cast<const GPESurf*>(Device().Surfaces.SurfaceObject)->Format(),
                  c.gpeFormat);
        HANDLE other = OpenFrameBuffer();
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(HoldsExactly(other, static_cast<SIZE_T>(c.stride) * 330));
        CloseHandle(other);
        DrvDisableSurface(FilterPdev());
        DrvDisablePDEV(FilterPdev());
        Device().Pdev = {};
    }
    EXPECT_EQ(resets_, 0);
}

TEST_F(SurfaceHooksTest, DisablingGivesBackEverythingTheEnableMade) {
    SetPanel(240, 320, 8, 256);
    driver_.inVideoMemory = false; // a shadow panel image too
    Configure(480, 640, 90, CFG_ZOOM);
    const HSURF primary = EnableDisplay();
    ASSERT_NE(primary, nullptr);
    ASSERT_TRUE(BuildPanelImage(Device()));
    ASSERT_NE(Device().Buffers.PanelBuffer, nullptr);
    ASSERT_NE(Device().Buffers.PaletteCopy, nullptr);
    ASSERT_NE(Device().Scale.Tables().RowLast, nullptr);

    DrvDisableSurface(FilterPdev());
    EXPECT_EQ(engine_.deleted, std::vector<HSURF>{primary});
    EXPECT_TRUE(engine_.live.empty());
    EXPECT_EQ(Device().Surfaces.FilterPrimary, nullptr);
    EXPECT_EQ(Device().Surfaces.SurfaceObject, nullptr);
    EXPECT_EQ(Device().Surfaces.DevicePrimary, nullptr);
    EXPECT_EQ(driver_.disableSurfaceCalls, 1);
    EXPECT_EQ(driver_.disabledSurfacePdev, driver_.Pdev());
    EXPECT_TRUE(FrameBufferExists()) << "the buffer lives until the PDEV goes";

    DrvDisablePDEV(FilterPdev());
    EXPECT_FALSE(FrameBufferExists());
    EXPECT_EQ(Device().Buffers.VirtualView, nullptr);
    EXPECT_EQ(Device().Buffers.VirtualMapping, nullptr);
    EXPECT_EQ(Device().Buffers.PanelBuffer, nullptr);
    EXPECT_EQ(Device().Buffers.PaletteCopy, nullptr);
    EXPECT_EQ(Device().Buffers.ModeCopy, nullptr);
    for (const USHORT* table :
         {Device().Scale.Tables().ColumnMap, Device().Scale.Tables().RowMap,
          Device().Scale.Tables().ColumnFirst, Device().Scale.Tables().ColumnLast,
          Device().Scale.Tables().RowFirst, Device().Scale.Tables().RowLast})
        EXPECT_EQ(table, nullptr);
    EXPECT_EQ(driver_.disablePdevCalls, 1);
    EXPECT_EQ(driver_.disabledPdev, driver_.Pdev());
    Device().Pdev = {};
}

TEST_F(SurfaceHooksTest, PanelImageIsTheDevicesFrameBufferOrAShadow) {
    // Drawing straight into the device's frame buffer takes both conditions: the primary lies in
    // video memory and has the size of the panel. Missing either one leads to a shadow.
    const struct {
        const char* label;
        bool inVideoMemory;
        LONG primaryHeight;
        bool direct;
    } cases[] = {
        {"video memory of panel size", true, 320, true},
        {"system memory", false, 320, false},
        {"video memory of another size", true, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetPanel(240, 320, 16);
        driver_.inVideoMemory = c.inVideoMemory;
        // Set after SetPanel, which has already made a buffer of 320 rows, so a primary of 300
        // rows fits inside it.
        driver_.primaryHeight = c.primaryHeight;
        Configure(480, 640, 0, CFG_ZOOM);
        ASSERT_NE(EnableDisplay(), nullptr);
        for (int run = 0; run < 2; ++run) { // a second build replaces the first
            ASSERT_TRUE(BuildPanelImage(Device()));
            const SURFOBJ& p = Device().Surfaces.PanelImage;
            EXPECT_EQ(p.dhsurf, nullptr);
            EXPECT_EQ(p.hsurf, reinterpret_cast<HSURF>(&Device().Surfaces.PanelImage));
            EXPECT_EQ(p.dhpdev, driver_.Pdev());
            EXPECT_EQ(p.hdev, kHdev);
            EXPECT_EQ(p.sizlBitmap.cx, 240);
            EXPECT_EQ(p.sizlBitmap.cy, 320);
            EXPECT_EQ(p.cjBits, 0xCCCCCCCCu);
            EXPECT_EQ(p.iUniq, 0xCCCCCCCCu);
            EXPECT_EQ(p.iBitmapFormat, static_cast<ULONG>(BMF_16BPP));
            EXPECT_EQ(p.iType, 0xCCCC);
            EXPECT_EQ(p.fjBitmap, 0xCCCC);
            EXPECT_EQ(Device().State.DirectPanel, c.direct ? 1u : 0u);
            if (c.direct) {
                // The direct image takes the device's layout as it is: top row first, with the
                // device's own stride, spare bytes included.
                EXPECT_EQ(p.pvBits, driver_.frameBuffer.data());
                EXPECT_EQ(p.pvScan0, driver_.frameBuffer.data());
                EXPECT_EQ(p.lDelta, driver_.frameStride);
                EXPECT_EQ(Device().Buffers.PanelBuffer, nullptr);
            } else {
                auto* shadow = static_cast<BYTE*>(Device().Buffers.PanelBuffer);
                ASSERT_NE(shadow, nullptr);
                // The shadow has no spare bytes: 240 pixels at 2 bytes make 480 a row. It is
                // zeroed and stored bottom row first, so the scan starts at 480 * 319 with a step
                // of -480.
                ASSERT_EQ(LocalSize(shadow), 480u * 320u);
                EXPECT_TRUE(std::all_of(shadow, shadow + 480 * 320, [](BYTE b) { return !b; }));
                EXPECT_EQ(p.pvBits, shadow);
                EXPECT_EQ(p.pvScan0, shadow + 480 * 319);
                EXPECT_EQ(p.lDelta, -480);
            }
        }
        DrvDisableSurface(FilterPdev());
        DrvDisablePDEV(FilterPdev());
        Device().Pdev = {};
    }
}

// What the enable cannot make ends in the fatal-error path, except the device driver's own
// failure, which stands as it is. A geometry the filter cannot serve is refused before the
// device driver is asked; a device surface already made is given back.
TEST_F(SurfaceHooksTest, SurfaceThatCannotBeMadeIsNotHandedOut) {
    const struct {
        const char* label;
        int resets;
        bool deviceAsked, deviceGivenBack;
    } cases[] = {
        {"name held by a smaller block", 1, true, true},
        {"engine refuses the primary", 1, true, true},
        {"rotation outside the four", 1, false, false},
        {"device surface fails", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Held as a string so that the comparisons below go by content and not by the address of a
        // literal.
        const std::string label = c.label;
        resets_ = 0;
        engine_.createFails = label == "engine refuses the primary";
        driver_.surfaceFails = label == "device surface fails";
        Configure(480, 640, label == "rotation outside the four" ? 45 : 0);
        HANDLE squatter = nullptr;
        if (label == "name held by a smaller block") {
            // A block of 100 bytes under the same name, where the virtual screen needs 614400. The
            // name being present is not enough; the block must also be large enough.
            squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100,
                                          kVirtualFrameBufferName);
            ASSERT_NE(squatter, nullptr);
        }
        // The driver's counters run on through the cases, so each case is judged by its
        // difference.
        const int enabledBefore = driver_.enableSurfaceCalls;
        const int disabledBefore = driver_.disableSurfaceCalls;

        EXPECT_EQ(EnableDisplay(), nullptr);
        EXPECT_EQ(resets_, c.resets);
        EXPECT_EQ(driver_.enableSurfaceCalls, enabledBefore + (c.deviceAsked ? 1 : 0));
        EXPECT_EQ(driver_.disableSurfaceCalls, disabledBefore + (c.deviceGivenBack ? 1 : 0));
        EXPECT_EQ(Device().Surfaces.FilterPrimary, nullptr);
        EXPECT_EQ(Device().Surfaces.SurfaceObject, nullptr);
        EXPECT_EQ(Device().Surfaces.DevicePrimary, nullptr);
        EXPECT_TRUE(engine_.live.empty());

        // The name must be free again before the next case, or that case would fail for this
        // reason instead of its own.
        if (squatter)
            CloseHandle(squatter);
        DrvDisablePDEV(FilterPdev());
        Device().Pdev = {};
        engine_.createFails = false;
        driver_.surfaceFails = false;
    }
}

// ---- In front of the device's own display driver ---------------------------------------------

// The device's display driver (DDI.DLL) loaded into the test, for a device model.
class SurfaceOnDeviceDriverTest : public SurfaceTestBase {
  protected:
    void TearDown() override {
        // Disabling calls into DDI.DLL, so it has to happen before the library is freed. The base
        // teardown repeats it and finds a fresh device with nothing enabled.
        DisableAll(); // while the device driver is still loaded
        if (ddi_)
            FreeLibrary(ddi_);
        SurfaceTestBase::TearDown();
    }

    void LoadDeviceDriver(const char* model) {
        const host::DeviceModel* found = FindDeviceModel(model);
        ASSERT_NE(found, nullptr);
        host::SetDeviceModel(*found);
        ddi_ = LoadLibraryW(u"DDI.DLL");
        ASSERT_NE(ddi_, nullptr);
        const auto enable = reinterpret_cast<PFN_DrvEnableDriver>(
            reinterpret_cast<void (*)()>(GetProcAddressW(ddi_, u"DrvEnableDriver")));
        ASSERT_NE(enable, nullptr);
        ASSERT_TRUE(enable(DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA),
                           &Device().Binding.DeviceEntries, &Device().Binding.EngineCallbacks));
    }

    HMODULE ddi_ = nullptr;
};

TEST_F(SurfaceOnDeviceDriverTest, PanelImageFollowsWhereTheDeviceKeepsItsFrameBuffer) {
    // `shadowStride` is read just for the shadow case; 240 pixels of one byte each give 240.
    const struct {
        const char* model;
        bool direct;
        LONG shadowStride;
    } cases[] = {{"default", true, 0}, {"palette8", false, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        LoadDeviceDriver(c.model);
        Configure(480, 640, 0, CFG_ZOOM);
        ASSERT_NE(EnableDisplay(), nullptr);
        ASSERT_TRUE(BuildPanelImage(Device()));
        // The expected values come from the display hardware itself, not from the driver, so the
        // check covers the driver's reports as well.
        const HwDisplay& hardware = *HwGetDisplay();
        EXPECT_EQ(Device().State.PanelWidth, static_cast<ULONG>(hardware.width));
        EXPECT_EQ(Device().State.PanelHeight, static_cast<ULONG>(hardware.height));
        EXPECT_EQ(Device().State.DirectPanel, c.direct ? 1u : 0u);
        const SURFOBJ& p = Device().Surfaces.PanelImage;
        if (c.direct) {
            EXPECT_EQ(p.pvScan0, hardware.videoMemory);
            EXPECT_EQ(p.lDelta, hardware.stride);
            EXPECT_EQ(Device().Buffers.PanelBuffer, nullptr);
        } else {
            ASSERT_NE(Device().Buffers.PanelBuffer, nullptr);
            // Negative because the shadow is stored bottom row first, as in front of the fake
            // driver.
            EXPECT_EQ(p.lDelta, -c.shadowStride);
            EXPECT_NE(p.pvScan0, hardware.videoMemory);
            EXPECT_NE(Device().Buffers.PaletteCopy, nullptr); // a palette device
        }
        // The same order as in TearDown: disable while the driver is loaded, then free it. The
        // handle is set to null so that TearDown does not free it a second time.
        DisableAll();
        FreeLibrary(ddi_);
        ddi_ = nullptr;
    }
    EXPECT_EQ(resets_, 0);
}

} // namespace
