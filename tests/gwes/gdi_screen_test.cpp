// A screen device context's drawing reaches the display driver's entries with the engine's
// records: the primary surface and its PDEV, clips as trivial, rectangle or complex (enumerated
// as rectangles that cover exactly the visible part), paths in 28.4, brush colours in the
// screen's format, ROP4s and MIXes. The device boots with GdiRecorder.dll, which writes every
// call down and lets the device's DDI.DLL draw.
#include <algorithm>
#include <filesystem>
#include <set>

#include "device_fixture.h"
#include "gdi_recorder.h"
#include "gdi_test_support.h"
#include "models.h"
#include "pphost.h"

using namespace gdi_test;
using gdi_recorder::Call;

namespace {

namespace fs = std::filesystem;

// Drives drawing calls on the screen and inspects what arrived at the display driver. Each test
// boots the device through the fixture, draws with screen_, then takes the recorded calls out of
// the shared recorder state and compares their fields with values worked out by hand. Taking
// empties the list, so a test must drain the calls of one step before it judges the next,
// including those made by reading a pixel. Expected colours on the 16-bit screen come from packing
// the top 5, 6 and 5 bits of red, green and blue, so pure red is 0xF800.
ULONG Rgb565(COLORREF c) {
    return ((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3);
}

// A test must call Boot itself before it uses state_ or screen_, because the palette tests choose
// another model and one test looks at the time before the boot.
class GdiScreen : public testing_support::ImageTest {
  protected:
    // The model, the copied module and the registry value must be in place before host::Boot,
    // which is when the display driver is loaded. The recorder's state is fetched only afterwards.
    void Boot(const char* modelName = "default") {
        const host::DeviceModel* model = FindDeviceModel(modelName);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        const fs::path target = host::ImageFolder() / "root" / "Windows" / "GdiRecorder.dll";
        fs::copy_file(fs::path(GWES_TEST_MODULE_FOLDER) / "GdiRecorder.dll", target,
                      fs::copy_options::overwrite_existing);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Drivers", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"GdiRecorder.dll";
        // The size is in bytes and includes the closing null: 15 characters and the null make 16 *
        // 2 = 32.
        RegSetValueExW(key, u"Display", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       DWORD((name.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        ASSERT_TRUE(host::Boot());
        // Finds a module only if it is loaded already, so this also proves that the boot picked up
        // the recorder.
        HMODULE recorder = GetModuleHandleW(u"GdiRecorder.dll");
        ASSERT_NE(recorder, nullptr);
        auto state = reinterpret_cast<gdi_recorder::StateFunction>(
            GetProcAddressW(recorder, u"GdiRecorderState"));
        ASSERT_NE(state, nullptr);
        state_ = state();
        screen_ = GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
        // Drops the calls made while booting, so a test sees only its own. The palettes recorded
        // during the boot stay, and the palette tests read them.
        state_->calls.clear();
    }

    // The device context is released while the display may still be up. It is null when the boot
    // never got that far or when a test released it itself.
    void TearDown() override {
        if (screen_)
            ReleaseDC(nullptr, screen_);
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Swapping leaves the recorder's list empty, so the next Take holds only calls made after this
    // one.
    std::vector<Call> Take() {
        std::vector<Call> calls;
        calls.swap(state_->calls);
        return calls;
    }

    // The one call of a drawing.
    Call TakeOne(const char* entry) {
        // The checks here do not stop the test. With no call recorded, an empty Call is returned
        // so that nothing is read past the end; with several, the first is returned after the
        // count has been reported.
        std::vector<Call> calls = Take();
        EXPECT_EQ(calls.size(), 1u);
        if (calls.empty())
            return Call{};
        EXPECT_EQ(calls[0].entry, entry);
        return calls[0];
    }

    // Compares the surface record the driver was given with the handle and PDEV held in the
    // recorder's state. The type must be a device surface, which tells the screen from a memory
    // bitmap.
    bool OnPrimary(const Call& call) const {
        return call.target != nullptr && call.targetRecord.hsurf == state_->primary &&
               call.targetRecord.dhpdev == state_->pdev && call.targetRecord.iType == STYPE_DEVICE;
    }

    // Points into the loaded recorder module and is valid only after Boot; the fixture does not
    // free it.
    gdi_recorder::State* state_ = nullptr;
    HDC screen_ = nullptr;
};

TEST_F(GdiScreen, TheScreenDescribesTheDisplayAndPassesEscapesOn) {
    EXPECT_EQ(GetDC(nullptr), nullptr) << "no display before the boot";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    Boot();
    // The surface callbacks: device bitmaps are engine surfaces named by their own address;
    // deleting refuses what is not (or no longer) a surface.
    EXPECT_FALSE(state_->deletedUnknownSurface);
    EXPECT_TRUE(state_->deviceBitmapNamesItself);
    EXPECT_EQ(state_->deviceBitmapType, STYPE_DEVBITMAP);
    EXPECT_TRUE(state_->deletedDeviceBitmap);
    EXPECT_FALSE(state_->deletedDeviceBitmapTwice);
    EXPECT_EQ(GetDeviceCaps(screen_, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(screen_, VERTRES), 320);
    EXPECT_EQ(GetDeviceCaps(screen_, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(screen_, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen_, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(screen_, LOGPIXELSY), 96);
    // A 16-bit screen has no palette: the capability bit is clear, the palette size is 0, and the
    // colour count is -1 because there are more colours than 8 bits can number.
    EXPECT_EQ(GetDeviceCaps(screen_, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_NE(GetDeviceCaps(screen_, RASTERCAPS) & RC_STRETCHBLT, 0);
    EXPECT_EQ(GetDeviceCaps(screen_, SIZEPALETTE), 0);
    EXPECT_EQ(GetDeviceCaps(screen_, NUMCOLORS), -1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 26);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 26);

    // QUERYESCSUPPORT takes the number of the escape in question as its input, so the address of
    // this variable is passed as the data.
    const ULONG asked = SETPOWERMANAGEMENT;
    EXPECT_EQ(ExtEscape(screen_, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0,
                        nullptr),
              1);
    const Call call = TakeOne("DrvEscape");
    EXPECT_EQ(call.escape, ULONG(QUERYESCSUPPORT));
    EXPECT_EQ(call.pdev, state_->pdev);
    EXPECT_TRUE(OnPrimary(call));
    // An escape that is not supported gives 0, and so does the query on a memory device context.
    EXPECT_EQ(ExtEscape(screen_, 0x7777, 0, nullptr, 0, nullptr), 0);
    HDC memory = CreateCompatibleDC(screen_);
    EXPECT_EQ(ExtEscape(memory, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0,
                        nullptr),
              0);
    // Clears what the calls above may have recorded, so that the empty list below speaks only of
    // the call with the negative size.
    Take();
    // A negative input size is refused with -1 before the driver is reached.
    EXPECT_EQ(ExtEscape(screen_, QUERYESCSUPPORT, -1, nullptr, 0, nullptr), -1);
    EXPECT_TRUE(Take().empty());
    DeleteDC(memory);
}

// The clip is two overlapping rectangles with a 10 by 10 hole, so it needs several rectangles to
// describe. The fill covers only part of it, which shows that the two are intersected.
TEST_F(GdiScreen, FillsReachDrvPaintWithTheClipAsRectangles) {
    Boot();
    HRGN region = CreateRectRgn(10, 10, 60, 30);
    HRGN more = CreateRectRgn(30, 25, 80, 70);
    HRGN hole = CreateRectRgn(40, 40, 50, 50);
    CombineRgn(region, region, more, RGN_OR);
    CombineRgn(region, region, hole, RGN_DIFF);
    SelectClipRgn(screen_, region);
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    const RECT rect{20, 0, 70, 60};
    ASSERT_NE(FillRect(screen_, &rect, brush), 0);
    const Call call = TakeOne("DrvPaint");
    EXPECT_TRUE(OnPrimary(call));
    EXPECT_EQ(call.clip.complexity, DC_COMPLEX);
    EXPECT_EQ(call.solidColor, Rgb565(RGB(200, 100, 50)));
    // Both bytes of the MIX, foreground and background, hold R2_COPYPEN, which is 13 or 0x0D.
    EXPECT_EQ(call.mix, MIX(0x0D0D));
    // The rectangles do not overlap, come top-down and left to right, lie in the bounds, and
    // cover exactly the visible part of the fill.
    std::set<std::pair<LONG, LONG>> covered;
    for (size_t i = 0; i < call.clip.rects.size(); ++i) {
        const RECTL& r = call.clip.rects[i];
        EXPECT_GE(r.left, call.clip.bounds.left);
        EXPECT_LE(r.bottom, call.clip.bounds.bottom);
        if (i > 0) {
            const RECTL& p = call.clip.rects[i - 1];
            // Strict order: a lower row start, or the same row start further right. Two rectangles
            // with the same top left corner would fail.
            EXPECT_TRUE(p.top < r.top || (p.top == r.top && p.left < r.left));
        }
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                EXPECT_TRUE(covered.insert({x, y}).second) << "overlap at " << x << "," << y;
    }
    // The scan covers 90 by 80 pixels, more than the region's bounds of 10..80 across and 10..70
    // down. Each pixel is judged by PtInRegion and the fill's edges, independently of the
    // rectangles.
    size_t expected = 0;
    for (LONG y = 0; y < 80; ++y)
        for (LONG x = 0; x < 90; ++x) {
            const bool visible = PtInRegion(region, x, y) && x >= 20 && x < 70 && y < 60;
            expected += visible;
            ASSERT_EQ(covered.count({x, y}) == 1, visible) << x << "," << y;
        }
    // The scan cannot see pixels outside its own area; equal totals rule out any that were covered
    // there.
    EXPECT_EQ(covered.size(), expected);
    // Counted, limited, enumerated backwards one at a time, and refused into a buffer that
    // holds no rectangle.
    EXPECT_EQ(call.clip.count, call.clip.rects.size());
    EXPECT_EQ(call.clip.limitedCount, 0xFFFFFFFFu);
    ASSERT_EQ(call.clip.rectsLeftUp.size(), call.clip.rects.size());
    // The backward list must be in strictly falling order and, by the check above, as long as the
    // forward one.
    for (size_t i = 1; i < call.clip.rectsLeftUp.size(); ++i) {
        const RECTL& p = call.clip.rectsLeftUp[i - 1];
        const RECTL& r = call.clip.rectsLeftUp[i];
        EXPECT_TRUE(p.top > r.top || (p.top == r.top && p.left > r.left));
    }
    EXPECT_FALSE(call.clip.tinyMore);
    EXPECT_EQ(call.clip.tinyCount, 0u);
    // And the driver drew there.
    EXPECT_EQ(GetPixel(screen_, 35, 35), RGB(206, 101, 49));
    EXPECT_EQ(GetPixel(screen_, 45, 45), CLR_INVALID) << "outside the clip";
    SelectClipRgn(screen_, nullptr);
    // The same pixel lies in the hole. With the clip gone it can be read, and it must not hold the
    // fill colour.
    EXPECT_NE(GetPixel(screen_, 45, 45), RGB(206, 101, 49));
    // Reading pixels goes through the driver as well, so those calls are removed before the next
    // count.
    Take();

    // Without a clip region: one rectangle, cut to the screen.
    const RECT partly{200, 300, 260, 340};
    ASSERT_NE(FillRect(screen_, &partly, brush), 0);
    const Call cut = TakeOne("DrvPaint");
    EXPECT_EQ(cut.clip.complexity, DC_RECT);
    EXPECT_EQ(cut.clip.bounds.left, 200);
    EXPECT_EQ(cut.clip.bounds.right, 240);
    EXPECT_EQ(cut.clip.bounds.bottom, 320);
    // Nothing visible: no call at all.
    const RECT off{300, 0, 310, 10};
    // The call still succeeds although it paints nothing.
    ASSERT_NE(FillRect(screen_, &off, brush), 0);
    EXPECT_TRUE(Take().empty());
    for (HGDIOBJ o : {HGDIOBJ(region), HGDIOBJ(more), HGDIOBJ(hole), HGDIOBJ(brush)})
        DeleteObject(o);
}

// The operation and the source's format decide which entry is called: a plain copy goes to
// DrvCopyBits, while an operation that also reads the target or a brush goes to DrvBitBlt.
TEST_F(GdiScreen, BlitsReachDrvBitBltAndDrvCopyBits) {
    Boot();
    SelectObject(screen_, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(PatBlt(screen_, 10, 10, 20, 20, PATINVERT));
    Call call = TakeOne("DrvBitBlt");
    EXPECT_TRUE(OnPrimary(call));
    EXPECT_EQ(call.clip.complexity, DC_TRIVIAL) << "wholly on the screen, no clip region";
    // Without a mask the same operation stands in both bytes of the ROP4; PATINVERT is 0x5A.
    EXPECT_EQ(call.rop4, ROP4(0x5A5A));
    EXPECT_EQ(call.source, nullptr);
    EXPECT_TRUE(call.hasBrush);
    EXPECT_EQ(call.solidColor, 0u);
    EXPECT_EQ(call.targetRect.left, 10);
    EXPECT_EQ(call.targetRect.bottom, 30);
    ASSERT_TRUE(PatBlt(screen_, 0, 0, 5, 5, DSTINVERT));
    call = TakeOne("DrvBitBlt");
    EXPECT_EQ(call.rop4, ROP4(0x5555));
    EXPECT_FALSE(call.hasBrush) << "the operation reads no pattern";

    // A source of the screen's format is copied as it is.
    Canvas same(AllFormats()[4], 16, 8); // 5-6-5
    ASSERT_TRUE(BitBlt(screen_, 100, 50, 16, 8, same.dc(), 0, 0, SRCCOPY));
    call = TakeOne("DrvCopyBits");
    EXPECT_TRUE(OnPrimary(call));
    EXPECT_EQ(call.sourceRecord.iType, STYPE_BITMAP);
    EXPECT_EQ(call.sourceRecord.iBitmapFormat, ULONG(BMF_16BPP));
    EXPECT_EQ(call.sourceRecord.sizlBitmap.cx, 16);
    EXPECT_TRUE(call.hasXlate);
    EXPECT_NE(call.xlateFlags & XO_TRIVIAL, 0u);
    EXPECT_EQ(call.sourcePoint.x, 0);
    // The same source and place as above, but the XOR needs the target's old pixels, so it is no
    // longer a plain copy.
    ASSERT_TRUE(BitBlt(screen_, 100, 50, 16, 8, same.dc(), 0, 0, SRCINVERT));
    call = TakeOne("DrvBitBlt");
    EXPECT_EQ(call.rop4, ROP4(0x6666));

    // An indexed source gets a table to the screen's pixel values.
    const Format f8 = AllFormats()[3];
    Canvas indexed(f8, 4, 4);
    ASSERT_TRUE(BitBlt(screen_, 0, 0, 4, 4, indexed.dc(), 0, 0, SRCCOPY));
    call = TakeOne("DrvCopyBits");
    EXPECT_EQ(call.sourceRecord.iBitmapFormat, ULONG(BMF_8BPP));
    EXPECT_NE(call.xlateFlags & XO_TABLE, 0u);
    ASSERT_EQ(call.xlateTable.size(), 256u);
    // Entry i must be the screen's pixel value for palette colour i, so the driver can look up
    // each source byte directly.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(call.xlateTable[i], Rgb565(f8.palette[i])) << i;
    ASSERT_EQ(call.sourcePalette.size(), 256u);
    EXPECT_EQ(call.sourcePalette[3], f8.palette[3]) << "the source's colours, as COLORREFs";

    // A direct source of another format is converted first.
    Canvas wide(AllFormats()[7], 4, 4);
    ASSERT_TRUE(BitBlt(screen_, 0, 0, 4, 4, wide.dc(), 0, 0, SRCCOPY));
    call = TakeOne("DrvCopyBits");
    // The driver sees a 16-bit source, not the bitmap's own format.
    EXPECT_EQ(call.sourceRecord.iBitmapFormat, ULONG(BMF_16BPP));

    // From the screen into a memory bitmap: the driver reads its own surface.
    ASSERT_TRUE(BitBlt(same.dc(), 0, 0, 16, 8, screen_, 100, 50, SRCCOPY));
    call = TakeOne("DrvCopyBits");
    EXPECT_EQ(call.sourceRecord.hsurf, state_->primary);
    EXPECT_EQ(call.targetRecord.iType, STYPE_BITMAP);
    // The source point is in screen coordinates, here where the first copy was placed.
    EXPECT_EQ(call.sourcePoint.x, 100);
    EXPECT_EQ(call.sourcePoint.y, 50);
}

TEST_F(GdiScreen, StretchedTransparentAndMaskedBlits) {
    Boot();
    Canvas source(AllFormats()[4], 8, 8);
    // Drawing into the memory bitmap adds no driver call, as the single call expected below
    // confirms.
    SetPixel(source.dc(), 0, 0, RGB(255, 0, 255));
    // The 8 by 8 source is doubled in width and tripled in height, so the target ends at 10 + 16 =
    // 26 and 20 + 24 = 44.
    ASSERT_TRUE(StretchBlt(screen_, 10, 20, 16, 24, source.dc(), 0, 0, 8, 8, SRCCOPY));
    Call call = TakeOne("DrvAnyBlt");
    EXPECT_TRUE(OnPrimary(call));
    EXPECT_EQ(call.targetRect.right, 26);
    EXPECT_EQ(call.targetRect.bottom, 44);
    EXPECT_EQ(call.sourceRect.right, 8);
    EXPECT_EQ(call.rop4, ROP4(0xCCCC));

    ASSERT_TRUE(TransparentImage(screen_, 0, 0, 8, 8, source.dc(), 0, 0, 8, 8, RGB(255, 0, 255)));
    call = TakeOne("DrvTransparentBlt");
    // The transparent colour arrives as a pixel value, not a COLORREF: magenta is 0xF81F.
    EXPECT_EQ(call.transColor, Rgb565(RGB(255, 0, 255)));
    EXPECT_EQ(call.sourceRect.right, 8);

    // Bitmap rows are aligned to 16 bits, so each 8-pixel row has one byte of data and one of
    // padding.
    const BYTE rows[2][2] = {{0xF0, 0}, {0x0F, 0}};
    HBITMAP mask = CreateBitmap(8, 2, 1, 1, rows);
    ASSERT_TRUE(
        MaskBlt(screen_, 5, 5, 8, 2, source.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, DSTINVERT)));
    call = TakeOne("DrvBitBlt");
    // The low byte applies where the mask is 1 and the high byte where it is 0: 0xCC copies the
    // source, 0x55 inverts the target.
    EXPECT_EQ(call.rop4, ROP4(0x55CC));
    ASSERT_NE(call.mask, nullptr);
    EXPECT_EQ(call.maskRecord.iBitmapFormat, ULONG(BMF_1BPP));
    EXPECT_TRUE(call.hasMaskPoint);
    DeleteObject(mask);
}

TEST_F(GdiScreen, LinesAndShapesReachThePathEntriesIn28Point4) {
    Boot();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    SelectObject(screen_, pen);
    MoveToEx(screen_, 3, 4, nullptr);
    ASSERT_TRUE(LineTo(screen_, 20, 9));
    Call call = TakeOne("DrvStrokePath");
    EXPECT_TRUE(OnPrimary(call));
    ASSERT_EQ(call.figures.size(), 1u);
    EXPECT_FALSE(call.figures[0].closed);
    ASSERT_EQ(call.figures[0].points.size(), 2u);
    // Coordinates carry 4 fraction bits, so a pixel position is multiplied by 16: (3, 4) becomes
    // (48, 64) and (20, 9) becomes (320, 144).
    EXPECT_EQ(call.figures[0].points[0].x, 48);
    EXPECT_EQ(call.figures[0].points[0].y, 64);
    EXPECT_EQ(call.figures[0].points[1].x, 320);
    EXPECT_EQ(call.figures[0].points[1].y, 144);
    EXPECT_EQ(call.solidColor, Rgb565(RGB(0, 0, 255)));
    EXPECT_EQ(call.mix, MIX(0x0D0D));
    EXPECT_EQ(call.pathBounds.xLeft, 48);
    EXPECT_EQ(call.pathBounds.yTop, 64);
    EXPECT_EQ(call.pathBounds.xRight, 320);
    EXPECT_EQ(call.pathBounds.yBottom, 144);
    SetROP2(screen_, R2_XORPEN);
    ASSERT_TRUE(LineTo(screen_, 0, 0));
    // Again both bytes hold the mode, now R2_XORPEN, which is 7.
    EXPECT_EQ(TakeOne("DrvStrokePath").mix, MIX(0x0707));
    // Back to plain drawing, since the mode stays in the device context and would affect the
    // shapes below.
    SetROP2(screen_, R2_COPYPEN);

    SelectObject(screen_, GetStockObject(GRAY_BRUSH));
    // One call gives two driver calls, the interior first and the outline over it.
    ASSERT_TRUE(Rectangle(screen_, 2, 3, 10, 8));
    std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "DrvFillPath");
    EXPECT_EQ(calls[0].options, FLONG(FP_ALTERNATEMODE));
    EXPECT_EQ(calls[0].solidColor, Rgb565(RGB(128, 128, 128)));
    ASSERT_EQ(calls[0].figures.size(), 1u);
    // The interior runs along pixel edges, from 2 * 16 = 32 to the exclusive right edge 10 * 16 =
    // 160.
    const std::vector<std::pair<FIX, FIX>> fill = {{32, 48}, {160, 48}, {160, 128}, {32, 128}};
    ASSERT_EQ(calls[0].figures[0].points.size(), fill.size());
    for (size_t i = 0; i < fill.size(); ++i) {
        EXPECT_EQ(calls[0].figures[0].points[i].x, fill[i].first);
        EXPECT_EQ(calls[0].figures[0].points[i].y, fill[i].second);
    }
    EXPECT_EQ(calls[1].entry, "DrvStrokePath");
    ASSERT_EQ(calls[1].figures.size(), 1u);
    EXPECT_TRUE(calls[1].figures[0].closed);
    // The outline passes through the last pixels inside, so its right side is 9 * 16 = 144 and its
    // bottom 7 * 16 = 112, one pixel less than the interior path.
    const std::vector<std::pair<FIX, FIX>> outline = {{32, 48}, {144, 48}, {144, 112}, {32, 112}};
    ASSERT_EQ(calls[1].figures[0].points.size(), outline.size());
    for (size_t i = 0; i < outline.size(); ++i) {
        EXPECT_EQ(calls[1].figures[0].points[i].x, outline[i].first);
        EXPECT_EQ(calls[1].figures[0].points[i].y, outline[i].second);
    }
    for (const auto& p : calls[1].figures[0].points)
        EXPECT_EQ(p.x % 16, 0) << "whole pixels";

    SetPolyFillMode(screen_, WINDING);
    // Without a pen only the interior is drawn, so a single call is left to check. The null brush
    // further down does the reverse for the ellipse.
    SelectObject(screen_, GetStockObject(NULL_PEN));
    const POINT triangle[] = {{50, 50}, {90, 60}, {60, 90}};
    ASSERT_TRUE(Polygon(screen_, triangle, 3));
    call = TakeOne("DrvFillPath");
    EXPECT_EQ(call.options, FLONG(FP_WINDINGMODE));
    SelectObject(screen_, GetStockObject(NULL_BRUSH));
    HPEN wide = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
    SelectObject(screen_, wide);
    ASSERT_TRUE(Ellipse(screen_, 100, 100, 140, 130));
    call = TakeOne("DrvFillPath");
    EXPECT_EQ(call.options, FLONG(FP_WINDINGMODE)) << "a wide outline is a filled path";
    EXPECT_EQ(call.solidColor, Rgb565(RGB(255, 0, 0)));
    EXPECT_GT(call.figures.size(), 4u);
    // Takes the wide pen out of the device context before it is deleted.
    SelectObject(screen_, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    DeleteObject(wide);
}

// Three ways to draw the same two letters, told apart by background mode and by explicit advances.
// They differ in the number of calls, in the ROP4, and in whether the glyph bits arrive as a
// source or as a mask.
TEST_F(GdiScreen, TextIsAMaskBlitOrAnOpaqueTwoColourBlit) {
    Boot();
    SetTextColor(screen_, RGB(255, 0, 0));
    SetBkColor(screen_, RGB(0, 255, 0));
    // Opaque text inside its cell: one blit of the glyph mask as a 1-bit source, 0 bits in the
    // background colour and ink in the text colour.
    SetBkMode(screen_, OPAQUE);
    ASSERT_TRUE(ExtTextOutW(screen_, 10, 10, 0, nullptr, u"Hi", 2, nullptr));
    std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, "DrvBitBlt");
    EXPECT_TRUE(OnPrimary(calls[0]));
    EXPECT_EQ(calls[0].rop4, ROP4(0xCCCC));
    EXPECT_EQ(calls[0].mask, nullptr);
    ASSERT_NE(calls[0].source, nullptr);
    EXPECT_EQ(calls[0].sourceRecord.iBitmapFormat, ULONG(BMF_1BPP));
    // Indexed by the glyph bit: entry 0 is the background green, entry 1 the red of the text.
    EXPECT_EQ(calls[0].xlateTable,
              (std::vector<ULONG>{Rgb565(RGB(0, 255, 0)), Rgb565(RGB(255, 0, 0))}));
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(screen_, u"Hi", 2, &extent));
    EXPECT_EQ(calls[0].targetRect.left, 10);
    EXPECT_EQ(calls[0].targetRect.top, 10);
    EXPECT_EQ(calls[0].targetRect.right, 10 + extent.cx);
    EXPECT_EQ(calls[0].targetRect.bottom, 10 + extent.cy);

    // Transparent text: the text colour through the mask.
    SetBkMode(screen_, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(screen_, 10, 10, 0, nullptr, u"Hi", 2, nullptr));
    calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    // Where the mask is 1, 0xF0 paints the brush in the text colour; where it is 0, 0xAA leaves
    // the target as it was.
    EXPECT_EQ(calls[0].rop4, ROP4(0xAAF0));
    EXPECT_EQ(calls[0].source, nullptr);
    ASSERT_NE(calls[0].mask, nullptr);
    EXPECT_EQ(calls[0].maskRecord.iBitmapFormat, ULONG(BMF_1BPP));
    EXPECT_EQ(calls[0].solidColor, Rgb565(RGB(255, 0, 0)));

    // Opaque text whose glyphs may reach outside the cell (placed by explicit advances): the
    // cell is painted first, then the glyphs go through the mask, so nothing beyond the cell is
    // painted.
    SetBkMode(screen_, OPAQUE);
    // Each letter moves the position by only 2 pixels.
    const INT advances[] = {2, 2};
    ASSERT_TRUE(ExtTextOutW(screen_, 10, 10, 0, nullptr, u"Hi", 2, advances));
    calls = Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "DrvPaint");
    EXPECT_EQ(calls[0].solidColor, Rgb565(RGB(0, 255, 0)));
    EXPECT_EQ(calls[1].entry, "DrvBitBlt");
    EXPECT_EQ(calls[1].rop4, ROP4(0xAAF0));
}

TEST_F(GdiScreen, PatternBrushesAreRealisedInTheScreensFormat) {
    Boot();
    struct {
        BITMAPINFOHEADER header;
        DWORD bits[8][8];
    } packed{};
    // The negative height makes the rows run from the top, so bits[0] is the top row. At 32 bits
    // with BI_RGB there is no colour table, and the pixels follow the header directly.
    packed.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // The values are 0x00RRGGBB: red where x + y is odd, blue where it is even.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            packed.bits[y][x] = (x + y) % 2 ? 0x00FF0000 : 0x000000FF;
    HBRUSH brush = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
    SelectObject(screen_, brush);
    ASSERT_TRUE(PatBlt(screen_, 0, 0, 16, 16, PATCOPY));
    std::vector<Call> calls = Take();
    // The blit is recorded before the realisation, because the driver asks for the brush while it
    // is handling the blit.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "DrvBitBlt");
    // All ones means that the brush is no solid colour, so the driver has to realise a pattern.
    EXPECT_EQ(calls[0].solidColor, 0xFFFFFFFFu);
    EXPECT_EQ(calls[1].entry, "DrvRealizeBrush") << "realised when the driver asks for it";
    EXPECT_EQ(calls[1].patternFormat, ULONG(BMF_16BPP));
    EXPECT_EQ(calls[1].patternSize.cx, 8);
    ASSERT_EQ(calls[1].pattern.size(), 64u);
    EXPECT_EQ(calls[1].pattern[0], Rgb565(RGB(0, 0, 255)));
    EXPECT_EQ(calls[1].pattern[1], Rgb565(RGB(255, 0, 0)));
    // The pattern repeats every 8 pixels: x = 9 falls on pattern column 1, where 1 + 0 is odd and
    // red, and 1 + 1 in the next row is even and blue.
    EXPECT_EQ(GetPixel(screen_, 9, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(screen_, 9, 1), RGB(0, 0, 255));
    SelectObject(screen_, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST_F(GdiScreen, PixelsRoundTripThroughTheDriver) {
    Boot();
    // The result is the colour the screen can hold: blue 64 keeps the 5-bit value 8, which widens
    // to 8 * 8 + 8 / 4 = 66, while red and green survive unchanged.
    EXPECT_EQ(SetPixel(screen_, 7, 9, RGB(16, 32, 64)), RGB(16, 32, 66));
    Call call = TakeOne("DrvBitBlt");
    EXPECT_EQ(call.targetRect.left, 7);
    // A single pixel is set as a small pattern fill, and it is read back by a copy from the
    // primary surface.
    EXPECT_EQ(call.rop4, ROP4(0xF0F0));
    EXPECT_EQ(GetPixel(screen_, 7, 9), RGB(16, 32, 66));
    call = TakeOne("DrvCopyBits");
    EXPECT_EQ(call.sourceRecord.hsurf, state_->primary);
    EXPECT_EQ(call.sourcePoint.x, 7);
    // Columns end at 239, so 240 is the first one off the screen.
    EXPECT_EQ(GetPixel(screen_, 240, 0), CLR_INVALID);
}

TEST_F(GdiScreen, PaletteDevicesGetTheDefaultPaletteAndRealizeColoursThroughTheDriver) {
    Boot("palette8");
    ASSERT_FALSE(state_->palettes.empty());
    // These names refer into the recorder's list, which grows when a palette is realised. They are
    // therefore not used after RealizePalette below; the later checks go through back().
    const auto& [start, colors] = state_->palettes.front();
    EXPECT_EQ(start, 0u);
    ASSERT_EQ(colors.size(), 256u);
    EXPECT_EQ(colors[0], RGB(0, 0, 0));
    EXPECT_EQ(colors[255], RGB(255, 255, 255));
    EXPECT_EQ(colors[7], RGB(192, 192, 192));
    EXPECT_EQ(colors[248], RGB(128, 128, 128));
    EXPECT_NE(std::find(colors.begin(), colors.end(), RGB(51, 102, 153)), colors.end())
        << "the colour cube";
    EXPECT_NE(GetDeviceCaps(screen_, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen_, SIZEPALETTE), 256);
    PALETTEENTRY system[256]{};
    // With no buffer the call only reports how many entries there are.
    EXPECT_EQ(GetSystemPaletteEntries(screen_, 0, 0, nullptr), 256u);
    ASSERT_EQ(GetSystemPaletteEntries(screen_, 0, 256, system), 256u);
    EXPECT_EQ(RGB(system[7].peRed, system[7].peGreen, system[7].peBlue), colors[7]);

    const int before = state_->realizeColorCalls;
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    const RECT rect{0, 0, 4, 4};
    FillRect(screen_, &rect, brush);
    EXPECT_GT(state_->realizeColorCalls, before);
    const Call call = TakeOne("DrvPaint");
    // On a palette screen the solid colour is an index, so it is looked up in the recorded palette
    // before it is compared.
    EXPECT_EQ(colors[call.solidColor], RGB(255, 0, 0));

    // A program's palette takes the entries after the eight first standard colours.
    const COLORREF odd = RGB(13, 77, 201);
    // The default palette lacks this colour, so the nearest match differs. Once the program's
    // palette is realised, the same question returns it exactly.
    EXPECT_NE(GetNearestColor(screen_, odd), odd);
    LOGPALETTE lp{0x300, 1, {{13, 77, 201, 0}}};
    HPALETTE palette = CreatePalette(&lp);
    EXPECT_EQ(SelectPalette(screen_, palette, FALSE), GetStockObject(DEFAULT_PALETTE));
    // One entry of the palette was mapped, the only one it has.
    EXPECT_EQ(RealizePalette(screen_), 1u);
    ASSERT_GE(state_->palettes.size(), 2u);
    EXPECT_EQ(state_->palettes.back().first, 8u);
    ASSERT_FALSE(state_->palettes.back().second.empty());
    EXPECT_EQ(state_->palettes.back().second[0], odd);
    EXPECT_EQ(GetNearestColor(screen_, odd), odd);
    DeleteObject(brush);
}

TEST_F(GdiScreen, SmallPaletteDevicesStartWithGreyRamps) {
    Boot("palette2");
    ASSERT_FALSE(state_->palettes.empty());
    // Two bits give four entries, spaced 255 / 3 = 85 apart.
    const std::vector<ULONG> greys = {RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170),
                                      RGB(255, 255, 255)};
    EXPECT_EQ(state_->palettes.front().second, greys);
    EXPECT_EQ(GetDeviceCaps(screen_, BITSPIXEL), 2);
    // Each channel is within 5 of 85, so the second grey is the closest.
    EXPECT_EQ(GetNearestColor(screen_, RGB(90, 80, 85)), RGB(85, 85, 85));
}

// The screen's device context is still held when the display goes away. Calls on it must then
// report failure in their own way: FALSE, CLR_INVALID, -1 or null.
TEST_F(GdiScreen, DrawingFailsCleanlyOnceTheDisplayIsGone) {
    Boot();
    ASSERT_TRUE(PatBlt(screen_, 0, 0, 4, 4, WHITENESS));
    host::Shutdown();
    EXPECT_FALSE(PatBlt(screen_, 0, 0, 4, 4, WHITENESS));
    EXPECT_EQ(GetPixel(screen_, 0, 0), CLR_INVALID);
    EXPECT_FALSE(ExtTextOutW(screen_, 0, 0, 0, nullptr, u"x", 1, nullptr));
    EXPECT_EQ(ExtEscape(screen_, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(CreateCompatibleBitmap(screen_, 4, 4), nullptr);
    // Memory device contexts go on working.
    Canvas canvas(AllFormats()[7], 2, 2);
    EXPECT_TRUE(PatBlt(canvas.dc(), 0, 0, 2, 2, WHITENESS));
    EXPECT_EQ(canvas.At(1, 1), 0xFFFFFFFFu) << "every bit of the pixel, the top byte too";
    // Releasing the old device context still works after the shutdown.
    EXPECT_EQ(ReleaseDC(nullptr, screen_), 1);
    // Cleared so that TearDown does not release it a second time.
    screen_ = nullptr;
}

} // namespace
