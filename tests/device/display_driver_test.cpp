// DDI.DLL as the engine brings it up: the driver entry, the panel's mode, the PDEV and primary
// surface layouts the display filter reads, drawing on the primary surface (in video memory or
// in a shadow copied to it), palettes and colours, the power escapes, power and contrast.
#include <atomic>
#include <cstring>

#include "display_reference.h"
#include "display_test_engine.h"
#include "gpe.h"
#include "models.h"

namespace display_test {
namespace {

namespace ref = reference;

// The layout the display filter relies on, as this host lays it out.
static_assert(sizeof(GPESurf) == 2 * sizeof(void*) + 8 * 4);
// The PDEV is exactly two pointers wide, which is what lets the tests read its second field, the
// primary surface, at offset sizeof(void*).
static_assert(sizeof(GPE) == 2 * sizeof(void*));

// Reads a field by byte offset through memcpy, so the offset need not suit T's alignment and no
// object is accessed through a foreign type. T must be trivially copyable, and nothing checks that
// the offset lies inside the object.
template <class T>
T At(const void* object, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const BYTE*>(object) + offset, sizeof value);
    return value;
}

// The GPE format code of each depth.
ULONG GpeFormatOf(ULONG bpp) {
    // The codes rise with the depth, from 0 for 1 bit to 5 for 24 bits; 32 bits and any depth not
    // listed fall through to 6.
    switch (bpp) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 24:
        return 5;
    default:
        return 6;
    }
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a fatal
// assertion. An unknown name therefore marks the test as failed and carries on with a default
// model.
const host::DeviceModel& Named(const char* name) {
    const host::DeviceModel* model = FindDeviceModel(name);
    EXPECT_NE(model, nullptr) << name;
    // Static, so that the returned reference stays valid after the call.
    static const host::DeviceModel fallback;
    return model ? *model : fallback;
}

using DriverEntry = DriverTest;

// Each refused call spoils a single argument and keeps the others valid, so a wrong acceptance
// points to the one check that is missing.
TEST_F(DriverEntry, ChecksVersionTableAndCallbacks) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    DRVENABLEDATA table{};
    ENGCALLBACKS callbacks = Callbacks();
    EXPECT_FALSE(enableDriver_(0x20000, sizeof table, &table, &callbacks));
    EXPECT_FALSE(enableDriver_(0x20002, sizeof table, &table, &callbacks));
    EXPECT_FALSE(enableDriver_(DDI_DRIVER_VERSION, sizeof table - 1, &table, &callbacks));
    EXPECT_FALSE(enableDriver_(DDI_DRIVER_VERSION, sizeof table, nullptr, &callbacks));
    EXPECT_FALSE(enableDriver_(DDI_DRIVER_VERSION, sizeof table, &table, nullptr));
    // A larger table is fine: the driver fills the 27 entries it knows.
    struct {
        DRVENABLEDATA entries;
        void* extra[2];
    } larger{};
    // The two extra slots must start as null, or the check at the end could not tell whether the
    // driver wrote to them.
    std::memset(&larger, 0, sizeof larger);
    ASSERT_TRUE(enableDriver_(DDI_DRIVER_VERSION, sizeof larger, &larger.entries, &callbacks));
    // The table consists of function pointers alone, so it can be walked as an array of pointers;
    // an entry the driver forgot shows up by its index.
    const auto* entries = reinterpret_cast<void* const*>(&larger.entries);
    for (size_t i = 0; i < sizeof(DRVENABLEDATA) / sizeof(void*); ++i)
        EXPECT_NE(entries[i], nullptr) << "entry " << i;
    // The driver must fill its own entries and not as many as the size it is told, so the slot
    // just behind them is still null.
    EXPECT_EQ(larger.extra[0], nullptr);
}

// The panel's one mode and the capabilities that follow from the model.
TEST_F(DriverEntry, ModeAndCapabilitiesFollowTheModel) {
    // Indexed panels report 2 to the power of their depth, such as 16 colours for 4 bits, and
    // direct-colour panels report 0xFFFFFFFF. The palette flag is what separates grey4 from
    // palette4: both have 16 colours and PAL_INDEXED, but only the latter has registers that can
    // be set.
    const struct {
        const char* model;
        ULONG numColors;
        bool palette;
        ULONG paletteMode;
    } cases[] = {
        {"default", 0xFFFFFFFF, false, PAL_BITFIELDS},
        {"mono1", 2, false, PAL_INDEXED},
        {"grey2", 4, false, PAL_INDEXED},
        {"grey4", 16, false, PAL_INDEXED},
        {"palette2", 4, true, PAL_INDEXED},
        {"palette4", 16, true, PAL_INDEXED},
        {"palette8", 256, true, PAL_INDEXED},
        {"rgb24", 0xFFFFFFFF, false, PAL_BITFIELDS},
        {"rgb32", 0xFFFFFFFF, false, PAL_BITFIELDS},
        {"landscape", 0xFFFFFFFF, false, PAL_BITFIELDS},
        {"vga", 0xFFFFFFFF, false, PAL_BITFIELDS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const host::DeviceModel& model = Named(c.model);
        // From the second model on, the previous driver has to go first. The device is disabled
        // while the module is still loaded, because that runs the driver's code; clearing module_
        // keeps the freed handle from being taken for a loaded driver.
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        ASSERT_TRUE(LoadDriver(model));
        DEVMODEW small{};
        // One byte short of a DEVMODEW: the driver must report no bytes written. LoadDriver has
        // already filled table_, so this works before the device is enabled.
        EXPECT_EQ(table_.DrvGetModes(nullptr, sizeof small - 1, &small), 0u);
        ASSERT_TRUE(EnableDevice());
        EXPECT_EQ(mode_.dmSize, sizeof(DEVMODEW));
        EXPECT_EQ(mode_.dmPelsWidth, static_cast<DWORD>(model.panelWidth));
        EXPECT_EQ(mode_.dmPelsHeight, static_cast<DWORD>(model.panelHeight));
        EXPECT_EQ(mode_.dmBitsPerPel, model.bitsPerPixel);
        EXPECT_EQ(gdiInfo_.ulHorzRes, static_cast<ULONG>(model.panelWidth));
        EXPECT_EQ(gdiInfo_.ulVertRes, static_cast<ULONG>(model.panelHeight));
        EXPECT_EQ(gdiInfo_.cBitsPixel, model.bitsPerPixel);
        EXPECT_EQ(gdiInfo_.cPlanes, 1u);
        EXPECT_EQ(gdiInfo_.ulNumColors, c.numColors);
        // This flag and GCAPS_PALMANAGED below must agree for each model. Comparing with 0 turns
        // the masked bit into a bool that can be held against c.palette.
        EXPECT_EQ((gdiInfo_.flRaster & RC_PALETTE) != 0, c.palette);
        EXPECT_EQ(gdiInfo_.ulLogPixelsX, 96u);
        EXPECT_EQ(gdiInfo_.ulLogPixelsY, 96u);
        EXPECT_EQ((devInfo_.flGraphicsCaps & GCAPS_PALMANAGED) != 0, c.palette);
        EXPECT_NE(devInfo_.hpalDefault, nullptr);
        EXPECT_EQ(Log().paletteMode, c.paletteMode);
        // Only an indexed panel hands the engine a list of colours, one for each pixel value; the
        // 0xFFFFFFFF of the other panels is not a length.
        if (c.paletteMode == PAL_INDEXED) {
            EXPECT_EQ(Log().paletteColours.size(), c.numColors);
        }
        EXPECT_EQ(Log().lastDeviceSurface.iBitmapFormat, BitmapFormatOfBits(model.bitsPerPixel));
        EXPECT_EQ(Log().lastDeviceSurface.sizlBitmap.cx, model.panelWidth);
        EXPECT_TRUE(HwGetDisplay()->panelOn);
    }
}

// The PDEV's second field is the primary surface; the surface holds buffer, stride, format,
// in-video-memory flag, offset, width and height in that order.
class PrimaryLayout : public DriverTest, public ::testing::WithParamInterface<ULONG> {};
// Runs each TEST_P of this class once for every depth in kDepths, with DepthName supplying the
// suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Depths, PrimaryLayout, ::testing::ValuesIn(kDepths), DepthName);

TEST_P(PrimaryLayout, PdevAndSurfaceFieldsForDirectAndShadowPanels) {
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "shadow");
        host::DeviceModel model = ModelOfDepth(GetParam(), GetParam() <= 8 && !direct, direct);
        // An odd, small width makes rows end inside a byte or a 4-byte unit at several depths, so
        // a wrong rounding of the row size shows.
        model.panelWidth = 61;
        model.panelHeight = 13;
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        ASSERT_TRUE(LoadDriver(model));
        ASSERT_TRUE(EnableDevice());
        const HwDisplay& hw = *HwGetDisplay();
        // Rows are padded to a multiple of 4 bytes. At 16 bits per pixel, 61 pixels take 122
        // bytes, and (122 + 3) / 4 * 4 gives 124 by integer division.
        EXPECT_EQ(hw.stride, (RowBytesOf(61, GetParam()) + 3) / 4 * 4);
        void* surface = At<void*>(pdev_, sizeof(void*));
        ASSERT_NE(surface, nullptr);
        // The pointer in the PDEV and the handle in the engine's surface object must name the same
        // object, so both routes lead to the same fields.
        EXPECT_EQ(surface, primary_->dhsurf);
        // With 8-byte pointers p is 8, which puts the buffer at 8, the stride at 16, the format at
        // 20, the video memory flag at 24, the width at 32 and the height at 36. The 8 in p + 8 is
        // the size of the buffer pointer itself, so these offsets hold only for pointers of that
        // size.
        constexpr size_t p = sizeof(void*);
        const BYTE* buffer = At<BYTE*>(surface, p);
        EXPECT_EQ(At<ULONG>(surface, p + 12), GpeFormatOf(GetParam()));
        EXPECT_EQ(At<LONG>(surface, p + 24), 61);
        EXPECT_EQ(At<LONG>(surface, p + 28), 13);
        // A direct surface is the video memory, so address and stride must be equal. A shadow is a
        // separate buffer that may pad its rows differently, so its stride only has to be large
        // enough for the pixels.
        if (direct) {
            EXPECT_EQ(buffer, hw.videoMemory);
            EXPECT_EQ(At<LONG>(surface, p + 8), hw.stride);
            EXPECT_NE(At<LONG>(surface, p + 16), 0);
        } else {
            EXPECT_NE(buffer, hw.videoMemory);
            EXPECT_GE(At<LONG>(surface, p + 8), RowBytesOf(61, GetParam()));
            EXPECT_EQ(At<LONG>(surface, p + 16), 0);
        }
        EXPECT_EQ(Log().deviceSurfaces, 1);
        // Disabling must delete the engine surface and switch the panel off. The module stays
        // loaded, so the next round calls DisableDevice once more, and the fixture has to cope
        // with a device that is already down.
        DisableDevice();
        EXPECT_EQ(Log().deviceSurfaces, 0);
        EXPECT_FALSE(HwGetDisplay()->panelOn);
    }
}

// Drawing on the primary surface lands in video memory, whether the surface lies over it or in
// a shadow that the driver copies after each operation.
TEST_P(PrimaryLayout, DrawingOnThePrimaryReachesVideoMemory) {
    // Each operation is done twice, by the driver on the primary surface and by the reference code
    // on a bitmap in memory, and the two pictures are compared after each step. The steps build on
    // each other, so one wrong pixel can make later checks fail too; look at the first failure.
    const ULONG bpp = GetParam();
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "shadow");
        host::DeviceModel model = ModelOfDepth(bpp, bpp == 8, direct);
        model.panelWidth = 53;
        model.panelHeight = 29;
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        ASSERT_TRUE(LoadDriver(model));
        ASSERT_TRUE(EnableDevice());
        const HwDisplay& hw = *HwGetDisplay();
        // The last argument is the panel's padding per row: at 16 bits per pixel, 53 pixels take
        // 106 of 108 bytes, which leaves 2.
        Bitmap expected(53, 29, bpp, false, hw.stride - RowBytesOf(53, bpp));
        // Starting from what the panel already holds means that pixels which no operation should
        // touch are compared as well.
        expected.CopyFrom(hw.videoMemory, hw.stride);
        auto check = [&](const char* what) {
            EXPECT_EQ(expected.DifferenceFrom(hw.videoMemory, hw.stride), "") << what;
        };
        // Stands for the null clip object passed to the driver in the steps below: the reference
        // code may draw on any pixel of the bitmap.
        auto anywhere = [](LONG, LONG) { return true; };
        // The pattern gives a usable value at each depth: 1 at 1 and 2 bits, 5 at 4 bits, 0xA5 at
        // 8 bits.
        const ULONG colour = 0xA5A5A5A5 & DepthMask(bpp);

        Brush brush(colour);
        // The only step with a clip: the driver gets the rectangle as an object, while the
        // reference code asks the same object pixel by pixel.
        Clip rect(DC_RECT, RECTL{3, 2, 40, 20});
        ASSERT_TRUE(table_.DrvPaint(primary_, rect.Object(), brush.Object(), nullptr, 13));
        ref::Paint(
            expected, [&](LONG x, LONG y) { return rect.Contains(x, y); }, ref::BrushModel{&brush},
            13);
        check("paint");

        Bitmap mask(20, 10, 1);
        // Seeding with the depth repeats the same mask and picture on each run, so a failure can
        // be reproduced. The picture further down draws from the same generator, so changing the
        // mask changes that as well.
        std::mt19937 rng(bpp);
        mask.Randomize(rng);
        RECTL textRect{10, 5, 30, 15};
        POINTL zero{0, 0};
        // The complement differs from the first colour in every bit of the pixel, so text over the
        // painted area stands out even at 1 bit.
        Brush ink(~colour & DepthMask(bpp));
        // The target rectangle is 20 x 10 like the mask, which is read from its origin. There is
        // no source surface, so the colour comes from the brush alone.
        ASSERT_TRUE(table_.DrvBitBlt(primary_, nullptr, mask.Surface(), nullptr, nullptr, &textRect,
                                     nullptr, &zero, ink.Object(), nullptr, 0xAAF0));
        ref::BlitModel text;
        text.mask = &mask;
        text.targetRect = textRect;
        text.brush = ref::BrushModel{&ink};
        text.rop4 = 0xAAF0;
        ref::Blit(expected, anywhere, text);
        check("text");

        // Source and target are the same surface and overlap, so a copy in the wrong order would
        // read pixels it has already overwritten. The source covers columns 1 to 53, but the last
        // column is 52, so driver and reference must also agree on what happens at that edge.
        RECTL scrollRect{0, 0, 53, 25};
        POINTL scrollFrom{1, 4};
        ASSERT_TRUE(
            table_.DrvCopyBits(primary_, primary_, nullptr, nullptr, &scrollRect, &scrollFrom));
        ref::BlitModel scroll;
        scroll.source = &expected;
        scroll.targetRect = scrollRect;
        scroll.sourceRect = RECTL{1, 4, 54, 29};
        ref::Blit(expected, anywhere, scroll);
        check("scroll");

        Bitmap picture(17, 9, bpp, true);
        picture.Randomize(rng);
        // The picture is 17 wide and starts at column 40, so it would end at 57: its last 4
        // columns lie beyond the 53 of the panel. With no clip object, the driver itself must cut
        // them off.
        RECTL pictureRect{40, 20, 57, 29};
        ASSERT_TRUE(
            table_.DrvCopyBits(primary_, picture.Surface(), nullptr, nullptr, &pictureRect, &zero));
        ref::BlitModel copy;
        copy.source = &picture;
        copy.targetRect = pictureRect;
        copy.sourceRect = RECTL{0, 0, 17, 9};
        ref::Blit(expected, anywhere, copy);
        check("picture");

        // POINTFIX counts sixteenths of a pixel, hence the factor 16. The triangle's corners are
        // the pixels (0, 0), (52, 28) and (0, 28), which touch the last column and the last row.
        // Driver and reference take the same points, so they cannot drift apart.
        const std::vector<ref::Figure> figures = {
            {{POINTFIX{0, 0}, POINTFIX{52 * 16, 28 * 16}, POINTFIX{0, 28 * 16}}, true}};
        Path stroke(
            {PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, figures[0].points}});
        ASSERT_TRUE(table_.DrvStrokePath(primary_, stroke.Object(), nullptr, nullptr,
                                         brush.Object(), nullptr, nullptr, 7));
        ref::Stroke(expected, anywhere, figures, ref::BrushModel{&brush}, 7);
        check("stroke");
        // The path is left without PD_CLOSEFIGURE here, unlike the stroked one: filling closes an
        // open figure by itself, so the area is still the whole triangle.
        Path fill({PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH, figures[0].points}});
        ASSERT_TRUE(table_.DrvFillPath(primary_, fill.Object(), nullptr, ink.Object(), nullptr, 13,
                                       FP_ALTERNATEMODE));
        ref::Fill(expected, anywhere, figures, ref::BrushModel{&ink}, 13, false);
        check("fill");

        // The filter reads the frame buffer through the surface object: in the shadow case the
        // shadow holds the same picture.
        void* surface = At<void*>(pdev_, sizeof(void*));
        // The buffer is read with the stride stored in the surface, since a shadow need not have
        // the stride of the video memory.
        const BYTE* buffer = At<BYTE*>(surface, sizeof(void*));
        EXPECT_EQ(expected.DifferenceFrom(buffer, At<LONG>(surface, sizeof(void*) + 8)), "");
    }
}

// ---- Palettes and colours ---------------------------------------------------------------------

TEST_F(DriverEntry, SetPaletteWritesTheRegistersInPanelOrder) {
    ASSERT_TRUE(LoadDriver(Named("palette8")));
    ASSERT_TRUE(EnableDevice());
    HwDisplay& hw = *HwGetDisplay();
    // The device starts with black at 0 and white at 255.
    EXPECT_EQ(hw.palette[0], 0x000000u);
    EXPECT_EQ(hw.palette[255], 0xFFFFFFu);
    // The vector starts with all entries 0; only the ones set below are looked up by this test.
    std::vector<ULONG> colours(256);
    colours[5] = RGB(0xFF, 0, 0);
    colours[6] = RGB(0, 0xFF, 0);
    // RGB() keeps red in the lowest byte, so this entry is 0x563412, whereas the register must
    // read 0x123456. The three different channels reveal a missing swap of red and blue.
    colours[7] = RGB(0x12, 0x34, 0x56);
    colours[254] = RGB(1, 2, 3);
    colours[255] = RGB(4, 5, 6);
    Palette palette(colours);
    // Start 5 and count 3 write registers 5, 6 and 7 from the palette entries with the same
    // numbers.
    ASSERT_TRUE(table_.DrvSetPalette(pdev_, palette.Object(), 0, 5, 3));
    EXPECT_EQ(hw.palette[5], 0xFF0000u);
    EXPECT_EQ(hw.palette[6], 0x00FF00u);
    EXPECT_EQ(hw.palette[7], 0x123456u);
    // A range past the last register is cut at 255; a start past it is refused.
    EXPECT_TRUE(table_.DrvSetPalette(pdev_, palette.Object(), 0, 254, 10));
    EXPECT_EQ(hw.palette[254], 0x010203u);
    EXPECT_EQ(hw.palette[255], 0x040506u);
    EXPECT_FALSE(table_.DrvSetPalette(pdev_, palette.Object(), 0, 256, 1));
    EXPECT_FALSE(table_.DrvSetPalette(nullptr, palette.Object(), 0, 0, 1));

    hw.panelOn = TRUE;
    // At 8 bits per pixel each byte is one pixel, so filling one stride with 7 covers the whole
    // row. The capture then proves that the register's colour reaches the screen, not just the
    // register array.
    std::memset(hw.videoMemory, 7, hw.stride); // the top row shows register 7
    EXPECT_EQ(host::CapturePanel().rgb[0], 0x123456u);
}

// What the panel shows changes with drawing on the primary (direct or shadowed), palette loads
// and power switches: each tells the display controller's listener once; drawing elsewhere, a
// drawing clipped away and a switch to the state the panel is in do not.
std::atomic<int> gPanelChanges{0};
void CountPanelChange() {
    ++gPanelChanges;
}

TEST_F(DriverEntry, PanelChangesReachTheDisplayControllersListener) {
    host::SetPanelChangeListener(CountPanelChange);
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "shadow");
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        host::DeviceModel model = ModelOfDepth(8, true, direct);
        ASSERT_TRUE(LoadDriver(model));
        gPanelChanges = 0;
        ASSERT_TRUE(EnableDevice());
        EXPECT_GE(gPanelChanges.exchange(0), 1) << "enable";
        auto changes = [&](const char* what, int expected, const auto& action) {
            gPanelChanges = 0;
            ASSERT_TRUE(action()) << what;
            EXPECT_EQ(gPanelChanges.load(), expected) << what;
        };
        Brush brush(0x5A);
        Clip rect(DC_RECT, RECTL{3, 2, 40, 20});
        Clip away(DC_RECT, RECTL{5, 5, 5, 9});
        Bitmap memory(16, 16, 8);
        Palette palette(std::vector<ULONG>(256, RGB(1, 2, 3)));
        VIDEO_POWER_MANAGEMENT off{12, 1, VideoPowerOff};
        auto power = [&] {
            return table_.DrvEscape(pdev_, nullptr, SETPOWERMANAGEMENT, 12, &off, 0, nullptr) == 1;
        };
        changes("paint", 1, [&] {
            return table_.DrvPaint(primary_, rect.Object(), brush.Object(), nullptr, 13);
        });
        changes("paint clipped away", 0, [&] {
            return table_.DrvPaint(primary_, away.Object(), brush.Object(), nullptr, 13);
        });
        changes("paint on memory", 0, [&] {
            return table_.DrvPaint(memory.Surface(), nullptr, brush.Object(), nullptr, 13);
        });
        changes("palette", 1,
                [&] { return table_.DrvSetPalette(pdev_, palette.Object(), 0, 0, 4); });
        changes("power off", 1, power);
        changes("power off again", 0, power);
    }
    host::SetPanelChangeListener(nullptr);
}

TEST_F(DriverEntry, SetPaletteIsRefusedWithoutPaletteRegisters) {
    ASSERT_TRUE(LoadDriver(Named("grey4")));
    ASSERT_TRUE(EnableDevice());
    // The request covers exactly the 16 levels of the panel, so the refusal cannot come from a bad
    // range; grey4 simply has no registers to set.
    Palette palette(std::vector<ULONG>(16, RGB(1, 2, 3)));
    EXPECT_FALSE(table_.DrvSetPalette(pdev_, palette.Object(), 0, 0, 16));
}

TEST_F(DriverEntry, RealizeColorFindsTheNearestEntryOrTheDirectValue) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    ASSERT_TRUE(EnableDevice());
    // Entries 2 and 3 are equal on purpose, to force a tie. For RGB(0, 0, 255) entry 4 is 55 away
    // in blue and black is 255 away, so 4 wins.
    ULONG palette[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0xFE, 0, 0), RGB(0xFE, 0, 0),
                       RGB(0, 0, 200)};
    const struct {
        ULONG colour;
        ULONG index;
    } indexed[] = {
        {RGB(255, 0, 0), 2}, // a tie between 2 and 3 goes to the lowest
        {RGB(10, 10, 10), 0},
        {RGB(250, 250, 240), 1},
        {RGB(0, 0, 255), 4},
    };
    for (const auto& c : indexed)
        EXPECT_EQ(table_.DrvRealizeColor(PAL_INDEXED, 5, palette, c.colour), c.index);
    // With no entries or no palette there is nothing to search, and the answer is index 0. In the
    // other direction, an index at or past the count, such as 5 of 5, gives colour 0.
    EXPECT_EQ(table_.DrvRealizeColor(PAL_INDEXED, 0, palette, RGB(255, 255, 255)), 0u);
    EXPECT_EQ(table_.DrvRealizeColor(PAL_INDEXED, 5, nullptr, RGB(255, 255, 255)), 0u);
    EXPECT_EQ(table_.DrvUnrealizeColor(PAL_INDEXED, 5, palette, 4), RGB(0, 0, 200));
    EXPECT_EQ(table_.DrvUnrealizeColor(PAL_INDEXED, 5, palette, 5), 0u);

    // RGB 5-6-5 on the default panel, and back with the channels widened.
    EXPECT_EQ(table_.DrvRealizeColor(PAL_BITFIELDS, 0, nullptr, RGB(255, 0, 0)), 0xF800u);
    EXPECT_EQ(table_.DrvRealizeColor(PAL_BITFIELDS, 0, nullptr, RGB(0, 255, 0)), 0x07E0u);
    EXPECT_EQ(table_.DrvRealizeColor(PAL_BITFIELDS, 0, nullptr, RGB(0, 0, 255)), 0x001Fu);
    // Worked through: 132 >> 3 is 16 and 130 >> 2 is 32, so the pixel is 16 << 11 | 32 << 5 | 16 =
    // 0x8410. On the way back the top bits are repeated below: 16 << 3 | 16 >> 2 is 132 and 32 <<
    // 2 | 32 >> 4 is 130. That repetition also makes full channels widen to 255 instead of 248.
    EXPECT_EQ(table_.DrvRealizeColor(PAL_BITFIELDS, 0, nullptr, RGB(132, 130, 132)), 0x8410u);
    EXPECT_EQ(table_.DrvUnrealizeColor(PAL_BITFIELDS, 0, nullptr, 0x8410), RGB(132, 130, 132));
    EXPECT_EQ(table_.DrvUnrealizeColor(PAL_BITFIELDS, 0, nullptr, 0xFFFF), RGB(255, 255, 255));
}

TEST_F(DriverEntry, RealizeColorAtOtherDepths) {
    const struct {
        const char* model;
        ULONG colour;
        ULONG value;
    } cases[] = {
        {"rgb24", RGB(0x12, 0x34, 0x56), 0x123456},
        {"rgb32", RGB(0x12, 0x34, 0x56), 0x123456},
        {"grey4", RGB(255, 255, 255), 15},
        {"grey4", RGB(128, 128, 128), 8},
        {"grey2", RGB(0, 0, 0), 0},
        {"mono1", RGB(200, 200, 200), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        ASSERT_TRUE(LoadDriver(Named(c.model)));
        ASSERT_TRUE(EnableDevice());
        // No palette is passed, so the result follows from the panel's depth: on grey4, 128 of 255
        // becomes level 8 of 15.
        EXPECT_EQ(table_.DrvRealizeColor(PAL_RGB, 0, nullptr, c.colour), c.value);
    }
}

TEST_F(DriverEntry, ChannelMasksOfEachKindOfPanel) {
    // A palette panel reports the masks of its 24-bit register colours, not of its 8-bit pixels. A
    // grey panel has a single mask over all bits of the pixel, 0xF at 4 bits, with the other two
    // at 0.
    const struct {
        const char* model;
        ULONG masks[3];
    } cases[] = {
        {"default", {0xF800, 0x07E0, 0x001F}},
        {"rgb24", {0xFF0000, 0x00FF00, 0x0000FF}},
        {"rgb32", {0xFF0000, 0x00FF00, 0x0000FF}},
        {"palette8", {0xFF0000, 0x00FF00, 0x0000FF}},
        {"grey4", {0xF, 0, 0}},
        {"mono1", {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        if (module_) {
            DisableDevice();
            FreeLibrary(module_);
            module_ = nullptr;
        }
        ASSERT_TRUE(LoadDriver(Named(c.model)));
        ASSERT_TRUE(EnableDevice());
        const ULONG* masks = table_.DrvGetMasks(pdev_);
        ASSERT_NE(masks, nullptr);
        EXPECT_EQ(std::vector<ULONG>(masks, masks + 3), std::vector<ULONG>(c.masks, c.masks + 3));
    }
    // table_ still belongs to the last model of the loop, which is loaded at this point.
    EXPECT_EQ(table_.DrvGetMasks(nullptr), nullptr);
}

// ---- Escapes, power, contrast and the small entries -------------------------------------------

ULONG Query(const DRVENABLEDATA& table, DHPDEV pdev, ULONG code, ULONG inBytes = 4) {
    // Sends the code as the escape's input and returns 1 if it is supported, 0 if not. A caller
    // can pass a smaller inBytes to claim a buffer too short for the code.
    return table.DrvEscape(pdev, nullptr, QUERYESCSUPPORT, inBytes, &code, 0, nullptr);
}

TEST_F(DriverEntry, PowerEscapesSwitchThePanel) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    ASSERT_TRUE(EnableDevice());
    for (ULONG code : {QUERYESCSUPPORT, SETPOWERMANAGEMENT, GETPOWERMANAGEMENT})
        EXPECT_EQ(Query(table_, pdev_, code), 1u) << code;
    EXPECT_EQ(Query(table_, pdev_, 425000), 0u);
    EXPECT_EQ(Query(table_, pdev_, SETPOWERMANAGEMENT, 3), 0u);
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, QUERYESCSUPPORT, 4, nullptr, 0, nullptr), 0u);

    VIDEO_POWER_MANAGEMENT power{};
    ASSERT_EQ(
        table_.DrvEscape(pdev_, nullptr, GETPOWERMANAGEMENT, 0, nullptr, sizeof power, &power), 1u);
    // The record is three ULONGs, 12 bytes in all, which is why 11 is the failing size in the
    // checks that follow.
    EXPECT_EQ(power.Length, 12u);
    EXPECT_EQ(power.DPMSVersion, 1u);
    EXPECT_EQ(power.PowerState, static_cast<ULONG>(VideoPowerOn));
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, GETPOWERMANAGEMENT, 0, nullptr, 11, &power), 0u);
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, GETPOWERMANAGEMENT, 0, nullptr, 12, nullptr), 0u);

    // length is what the record says of itself and inBytes is the size of the buffer passed in;
    // either can be made wrong while the other is right.
    auto set = [&](ULONG length, ULONG state, ULONG inBytes = 12) {
        VIDEO_POWER_MANAGEMENT record{length, 1, state};
        return table_.DrvEscape(pdev_, nullptr, SETPOWERMANAGEMENT, inBytes, &record, 0, nullptr);
    };
    // A refused query would leave PowerState at 0, which is none of the states compared below, so
    // it cannot pass for a right answer.
    auto state = [&] {
        VIDEO_POWER_MANAGEMENT record{};
        table_.DrvEscape(pdev_, nullptr, GETPOWERMANAGEMENT, 0, nullptr, sizeof record, &record);
        return record.PowerState;
    };
    EXPECT_EQ(set(12, VideoPowerOff), 1u);
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    EXPECT_FALSE(host::CapturePanel().on);
    EXPECT_EQ(state(), static_cast<ULONG>(VideoPowerOff));
    EXPECT_EQ(set(12, VideoPowerOn), 1u);
    EXPECT_TRUE(HwGetDisplay()->panelOn);
    // Standby darkens the panel just as off does, yet it must read back as standby, so the driver
    // has to remember the state and not derive it from the panel.
    EXPECT_EQ(set(12, VideoPowerStandBy), 1u);
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    EXPECT_EQ(state(), static_cast<ULONG>(VideoPowerStandBy));
    // Short records, short buffers and unknown states change nothing.
    EXPECT_EQ(set(11, VideoPowerOn), 0u);
    EXPECT_EQ(set(12, VideoPowerOn, 11), 0u);
    EXPECT_EQ(set(12, 0), 0u);
    EXPECT_EQ(set(12, 5), 0u);
    // The panel was in standby before the refused calls, and two of them asked for it to be on, so
    // a lit panel would show that one was obeyed.
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    // Any other escape is not supported.
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, 425000, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, 0, 0, nullptr, 0, nullptr), 0u);
}

TEST_F(DriverEntry, ModelsWithoutPowerEscapesAnswerNothing) {
    ASSERT_TRUE(LoadDriver(Named("basic")));
    ASSERT_TRUE(EnableDevice());
    for (ULONG code : {QUERYESCSUPPORT, SETPOWERMANAGEMENT, GETPOWERMANAGEMENT})
        EXPECT_EQ(Query(table_, pdev_, code), 0u) << code;
    // The record is valid and asks for off, so it is the model that causes the refusal, and the
    // panel still being on shows that nothing was done.
    VIDEO_POWER_MANAGEMENT power{12, 1, VideoPowerOff};
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, SETPOWERMANAGEMENT, 12, &power, 0, nullptr), 0u);
    EXPECT_EQ(table_.DrvEscape(pdev_, nullptr, GETPOWERMANAGEMENT, 0, nullptr, 12, &power), 0u);
    EXPECT_TRUE(HwGetDisplay()->panelOn);
}

TEST_F(DriverEntry, PowerHandlerAndContrast) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    ASSERT_TRUE(EnableDevice());
    // The argument means off: TRUE darkens the panel and FALSE lights it.
    table_.DrvPowerHandler(pdev_, TRUE);
    EXPECT_FALSE(HwGetDisplay()->panelOn);
    table_.DrvPowerHandler(pdev_, FALSE);
    EXPECT_TRUE(HwGetDisplay()->panelOn);

    ULONG value = 0;
    // Each step starts from the level the one before left, so their order matters: 300 is cut to
    // 255, 255 - 55 = 200, 200 + 30 = 230, 230 + 99 = 329 is cut to 255, and 255 - 999 stops at 0.
    // The levels are unsigned, so a plain subtraction would wrap round instead.
    const struct {
        ULONG command;
        ULONG in;
        ULONG after; // the contrast read back
    } steps[] = {
        {1, 300, 255}, // set: cut to the highest level
        {3, 55, 200},  // decrease
        {2, 30, 230},  // increase
        {2, 99, 255},  // increase: no further than the highest
        {3, 999, 0},   // decrease: no lower than 0
        {4, 0, 128},   // the standard level
    };
    for (const auto& s : steps) {
        value = s.in;
        ASSERT_TRUE(table_.DrvContrastControl(pdev_, s.command, &value)) << s.command;
        // Command 0 overwrites value with the current level, so the comparison sees what was
        // stored and not the number that was passed in.
        ASSERT_TRUE(table_.DrvContrastControl(pdev_, 0, &value));
        EXPECT_EQ(value, s.after) << "command " << s.command;
    }
    EXPECT_TRUE(table_.DrvContrastControl(pdev_, 5, &value));
    // The loop left the contrast at 128, so this 255 is the answer to command 5 and not a
    // leftover.
    EXPECT_EQ(value, 255u);
    EXPECT_FALSE(table_.DrvContrastControl(pdev_, 0, nullptr));
    EXPECT_FALSE(table_.DrvContrastControl(pdev_, 6, &value));
    EXPECT_FALSE(table_.DrvContrastControl(nullptr, 0, &value));
}

TEST_F(DriverEntry, CursorDocumentsAndDeviceBitmaps) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(
        table_.DrvSetPointerShape(primary_, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0), 2u);
    // This entry returns nothing, so the test only shows that the call comes back; the same goes
    // for deleting a null bitmap below.
    table_.DrvMovePointer(primary_, 10, 10, nullptr);
    // A null handle tells the engine that the driver keeps no bitmaps of its own, so the engine
    // manages them itself.
    EXPECT_EQ(table_.DrvCreateDeviceBitmap(pdev_, SIZEL{10, 10}, BMF_16BPP), nullptr);
    table_.DrvDeleteDeviceBitmap(nullptr);
    EXPECT_TRUE(table_.DrvStartDoc(primary_, nullptr, 0));
    EXPECT_TRUE(table_.DrvStartPage(primary_));
    EXPECT_TRUE(table_.DrvEndDoc(primary_, 0));
}

TEST_F(DriverEntry, EnablePdevChecksItsBuffers) {
    ASSERT_TRUE(LoadDriver(host::DeviceModel{}));
    GDIINFO info{};
    DEVINFO devInfo{};
    // Each of the two calls makes one buffer 4 bytes too small and leaves the other at full size,
    // so both size checks are tested separately. The device is never enabled here; the entry table
    // from LoadDriver is enough.
    EXPECT_EQ(table_.DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof info - 4,
                                   reinterpret_cast<ULONG*>(&info), sizeof devInfo, &devInfo,
                                   nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(table_.DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof info,
                                   reinterpret_cast<ULONG*>(&info), sizeof devInfo - 4, &devInfo,
                                   nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(table_.DrvEnableSurface(nullptr), nullptr);
    // Taking down a null PDEV must do nothing and return.
    table_.DrvDisableSurface(nullptr);
    table_.DrvDisablePDEV(nullptr);
}

} // namespace
} // namespace display_test
