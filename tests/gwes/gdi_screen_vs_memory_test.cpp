// The same drawing on a screen device context (the device's DDI.DLL drawing into video memory)
// and on a memory bitmap of the screen's format (the engine drawing) gives the same pixel
// values, for every depth and kind of panel. The screen is read straight from the display
// controller's video memory, the memory bitmap through a DIB section of the same colours.
#include <cstring>
#include <set>

#include "boot.h"
#include "device_fixture.h"
#include "gdi_test_support.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"

using namespace gdi_test;

namespace {

// The scene's coordinates are laid out for a 240 by 320 surface, and the first test requires the
// screen's HORZRES to equal this width before it draws.
constexpr int kWidth = 240;
constexpr int kHeight = 320;

// The drawing: a bit of everything a program does, with the state set explicitly.
void DrawScene(HDC dc) {
    // Both targets start from the same contents, because later steps (PATINVERT, R2_XORPEN,
    // SRCINVERT, DSTINVERT) combine with the pixels already there.
    PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);

    // Fills and pattern fills under a complex clip.
    HRGN clip = CreateRectRgn(5, 5, 120, 60);
    HRGN cut = CreateRectRgn(40, 20, 70, 40);
    // Taking the inner rectangle out of the outer one leaves a frame with a hole, so the clip is
    // several rectangles and spans must be split around x 40 to 70 on rows 20 to 39.
    CombineRgn(clip, clip, cut, RGN_DIFF);
    // The device context takes a copy of the region, so clip still belongs to this function and is
    // deleted at the end.
    SelectClipRgn(dc, clip);
    HBRUSH blue = CreateSolidBrush(RGB(30, 60, 200));
    RECT band{0, 0, 100, 50};
    FillRect(dc, &band, blue);
    // A packed DIB: the pixel rows must follow the header directly, since the brush call takes one
    // pointer. At 32 bits with BI_RGB there is no colour table between them.
    struct {
        BITMAPINFOHEADER header;
        DWORD bits[8][8];
    } pattern{};
    // The negative height makes the pattern top-down, so bits[0] is its top row.
    pattern.header =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Checks of 2 by 2 pixels: x=2, y=0 gives (1+0)%2 = 1 and the first colour, while x=2, y=2
    // gives (1+1)%2 = 0 and the second.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.bits[y][x] = (x / 2 + y / 2) % 2 ? 0x00E0A020 : 0x00203040;
    HBRUSH patterned = CreateDIBPatternBrushPt(&pattern, DIB_RGB_COLORS);
    HGDIOBJ oldBrush = SelectObject(dc, patterned);
    // An origin that is not a multiple of 8 shifts the pattern against the surface, so both
    // drawing paths must apply the same phase.
    SetBrushOrgEx(dc, 3, 1, nullptr);
    PatBlt(dc, 50, 10, 70, 45, PATCOPY);
    // This area lies wholly inside the PATCOPY above, so within the clip the pattern is XORed with
    // itself.
    PatBlt(dc, 60, 30, 60, 25, PATINVERT);
    // A null region removes the clip; without this the rest of the scene would be cut to the
    // frame.
    SelectClipRgn(dc, nullptr);

    // Lines, with two raster operations, and a wide pen.
    HPEN red = CreatePen(PS_SOLID, 1, RGB(220, 20, 20));
    HGDIOBJ oldPen = SelectObject(dc, red);
    // The remainders scatter the end points around (120, 100), within x 65 to 174 and y 60 to 149,
    // so the lines run at many slopes. For i=3 the end is (66, 129).
    for (int i = 0; i < 12; ++i) {
        MoveToEx(dc, 120, 100, nullptr);
        LineTo(dc, 120 + (i * 37) % 110 - 55, 60 + (i * 53) % 90);
    }
    SetROP2(dc, R2_XORPEN);
    const POINT zigzag[] = {{10, 70}, {100, 80}, {20, 95}, {110, 110}, {15, 70}};
    Polyline(dc, zigzag, 5);
    // Back to plain copying, or the wide pen and the shapes below would be XORed too.
    SetROP2(dc, R2_COPYPEN);
    HPEN wide = CreatePen(PS_SOLID, 5, RGB(20, 160, 60));
    SelectObject(dc, wide);
    const POINT hook[] = {{150, 20}, {220, 40}, {190, 90}};
    Polyline(dc, hook, 3);

    // Shapes.
    SelectObject(dc, red);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    Rectangle(dc, 10, 120, 70, 160);
    Ellipse(dc, 80, 120, 150, 170);
    RoundRect(dc, 160, 120, 230, 165, 20, 14);
    const POINT star[] = {{40, 170}, {60, 230}, {10, 190}, {70, 190}, {20, 230}};
    // The star crosses itself and its centre is wound twice, so ALTERNATE leaves the centre empty,
    // while WINDING fills it in the second star.
    SetPolyFillMode(dc, ALTERNATE);
    Polygon(dc, star, 5);
    const POINT star2[] = {{110, 170}, {130, 230}, {80, 190}, {140, 190}, {90, 230}};
    SetPolyFillMode(dc, WINDING);
    // Without an outline, the edge pixels of the fill itself are compared.
    SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, star2, 5);

    // Bitmaps of other formats: converted, translated, stretched, mirrored, masked, keyed.
    Canvas wideSource(AllFormats()[7], 24, 16);
    // Formats are picked by position in AllFormats: 3 is the 8-bit one with a 256-colour table,
    // and 7 above is 32 bits. One source needs colour conversion, the other index translation.
    Canvas indexed(AllFormats()[3], 24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            // The largest parts are 230, 225 and 190, so no component carries into the next one.
            wideSource.Set(x, y, ULONG((x * 10) << 16 | (y * 15) << 8 | ((x + y) * 5)));
            indexed.Set(x, y, ULONG((x + 3 * y) % 12));
        }
    BitBlt(dc, 160, 175, 24, 16, wideSource.dc(), 0, 0, SRCCOPY);
    BitBlt(dc, 190, 175, 24, 16, indexed.dc(), 0, 0, SRCCOPY);
    BitBlt(dc, 160, 195, 24, 16, indexed.dc(), 0, 0, SRCINVERT);
    StretchBlt(dc, 150, 215, 60, 30, wideSource.dc(), 2, 2, 20, 12, SRCCOPY);
    // A negative width mirrors the picture: it starts at x 229 and runs to the left.
    StretchBlt(dc, 229, 215, -15, 30, indexed.dc(), 0, 0, 24, 16, SRCCOPY);
    // Rows of a bitmap given to CreateBitmap are padded to 16 bits, so 24 mask pixels take 3 bytes
    // and a fourth that stays zero.
    const BYTE maskRows[16][4] = {
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33}};
    HBITMAP mask = CreateBitmap(24, 16, 1, 1, maskRows);
    // Where the mask bit is 1 the source is copied; where it is 0 the target is inverted.
    MaskBlt(dc, 120, 250, 24, 16, wideSource.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, DSTINVERT));
    // The key colour is entry 7 of the table, so this pixel becomes 7. The other pixels of value
    // 7, such as x=7, y=0, are left out by TransparentImage as well.
    SetPixel(indexed.dc(), 0, 0, RGB(255, 0, 255));
    TransparentImage(dc, 150, 250, 48, 32, indexed.dc(), 0, 0, 24, 16, RGB(255, 0, 255));
    // Copies within the target, overlapping.
    BitBlt(dc, 5, 240, 100, 40, dc, 15, 230, SRCCOPY);

    // An icon, at its size and stretched.
    HBITMAP image = CreateBitmap(8, 8, 1, 32, nullptr);
    HDC imageDc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldImage = SelectObject(imageDc, image);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            SetPixel(imageDc, x, y, (x + y) % 3 ? RGB(0, 0, 0) : RGB(200, 40, 90));
    // The bitmap is released before the icon is made from it, since a bitmap can be selected into
    // just one device context at a time.
    SelectObject(imageDc, oldImage);
    DeleteDC(imageDc);
    // Two bytes for each row, again for the 16-bit padding. The set bits form an X.
    const BYTE iconMask[8][2] = {{0x81}, {0x42}, {0x24}, {0x18}, {0x18}, {0x24}, {0x42}, {0x81}};
    HBITMAP iconMaskBitmap = CreateBitmap(8, 8, 1, 1, iconMask);
    ICONINFO info{TRUE, 0, 0, iconMaskBitmap, image};
    HICON icon = CreateIconIndirect(&info);
    // Zero sizes without DI_DEFAULTSIZE mean the icon's own 8 by 8 pixels.
    DrawIconEx(dc, 210, 290, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawIconEx(dc, 180, 285, icon, 24, 24, 0, nullptr, DI_NORMAL);

    // Text: transparent, opaque, clipped, and through DrawTextW.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, 5, 285, 0, nullptr, u"Hello, Pocket PC", 16, nullptr);
    LOGFONTW lf{};
    // A negative height asks for the height of the characters, not of the whole cell.
    lf.lfHeight = -18;
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, bold);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(250, 240, 100));
    SetTextColor(dc, RGB(10, 20, 150));
    const RECT clipText{5, 300, 100, 318};
    ExtTextOutW(dc, 5, 300, ETO_CLIPPED | ETO_OPAQUE, &clipText, u"Title bar", 9, nullptr);
    SelectObject(dc, oldFont);
    RECT box{100, 60, 235, 110};
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"Centred words that wrap", -1, &box, DT_CENTER | DT_WORDBREAK);
    // The last pixel of the surface, so an error at the far right and bottom edge shows up.
    SetPixel(dc, 239, 319, RGB(1, 2, 3));

    // The original objects go back first, because a brush or pen that is still selected must not
    // be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // CreateIconIndirect copies its bitmaps, so mask and image can go before the icon does. Stock
    // objects are not in the list, as they are not owned here.
    for (HGDIOBJ o :
         {HGDIOBJ(clip), HGDIOBJ(cut), HGDIOBJ(blue), HGDIOBJ(patterned), HGDIOBJ(red),
          HGDIOBJ(wide), HGDIOBJ(mask), HGDIOBJ(image), HGDIOBJ(iconMaskBitmap), HGDIOBJ(bold)})
        DeleteObject(o);
    DestroyIcon(icon);
}

// Decodes the same layouts as Canvas::At, so both sides of the comparison are read alike. A first
// byte of 0x1B gives pixel 0 the value 3 at 2 bits (low bits first) but 1 at 4 bits (high half
// first).
ULONG ValueAt(const BYTE* row, int x, ULONG bits) {
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
        return (row[x / 4] >> (2 * (x % 4))) & 3;
    case 4:
        return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (row[2 * x + 1] << 8);
    case 24:
        return row[3 * x] | (row[3 * x + 1] << 8) | (ULONG(row[3 * x + 2]) << 16);
    default: {
        ULONG v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

class GdiScreenVsMemory : public testing_support::ImageTest,
                          public ::testing::WithParamInterface<const char*> {
  protected:
    // Runs after a failed ASSERT too, so the host booted by one test does not stay up for the next
    // model.
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

TEST_P(GdiScreenVsMemory, SameDrawingGivesTheSamePixels) {
    const host::DeviceModel* model = FindDeviceModel(GetParam());
    ASSERT_NE(model, nullptr);
    host::SetDeviceModel(*model);
    ASSERT_TRUE(host::Boot());
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const ULONG bits = ULONG(GetDeviceCaps(screen, BITSPIXEL));
    ASSERT_EQ(bits, model->bitsPerPixel);
    ASSERT_EQ(GetDeviceCaps(screen, HORZRES), kWidth);

    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen, not from the memory context: a new memory context holds a monochrome
    // bitmap, and a bitmap compatible with it would be 1 bit deep.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    DrawScene(screen);
    DrawScene(memory);

    // The memory bitmap's values, through a DIB section with the same colours (the system
    // palette, or the grey levels of a grey panel): a copy that changes no value.
    Format readback{"readback", int(bits), {}, true};
    if (bits <= 8) {
        std::vector<PALETTEENTRY> system(1u << bits);
        // A result of 0 means that there are no palette entries to read, and the grey ramp is
        // used.
        if (GetSystemPaletteEntries(screen, 0, UINT(system.size()), system.data()) != 0) {
            for (const PALETTEENTRY& e : system)
                readback.palette.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
        } else {
            // Evenly spaced greys from black to white: at 2 bits top is 3 and the levels are 0,
            // 85, 170 and 255.
            const ULONG top = (1u << bits) - 1;
            for (ULONG i = 0; i <= top; ++i)
                readback.palette.push_back(RGB(i * 255 / top, i * 255 / top, i * 255 / top));
        }
    }
    // At 16 bits readback asks for 5-6-5, which has to be the screen's own layout for the values
    // to survive the copy.
    Canvas copy(readback, kWidth, kHeight, true);
    ASSERT_TRUE(copy.Valid());
    ASSERT_TRUE(BitBlt(copy.dc(), 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY));

    const HwDisplay* display = HwGetDisplay();
    ASSERT_EQ(display->bitsPerPixel, bits);
    int differences = 0;
    // Both loops stop after five differences, so a depth that is wrong everywhere does not flood
    // the log.
    for (int y = 0; y < kHeight && differences < 5; ++y)
        for (int x = 0; x < kWidth && differences < 5; ++x) {
            const ULONG onScreen =
                ValueAt(display->videoMemory + ptrdiff_t(y) * display->stride, x, bits);
            if (onScreen != copy.At(x, y)) {
                ++differences;
                ADD_FAILURE() << GetParam() << ": first differences at " << x << "," << y
                              << ": screen " << std::hex << onScreen << " memory " << copy.At(x, y);
            }
        }
    // The scene drew something in several colours.
    const std::vector<ULONG> pixels = copy.Pixels();
    const std::set<ULONG> values(pixels.begin(), pixels.end());
    // Keeps two equally blank pictures from passing. The least number of values is 2 at 1 bit, 4
    // at 2 bits and 6 from 4 bits up.
    EXPECT_GE(values.size(), std::min<size_t>(size_t{1} << std::min<ULONG>(bits, 4), 6));

    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The engine turns colours into the screen's pixel values as the display driver does: what
// GDI says the screen shows for a colour is what DrvRealizeColor and DrvUnrealizeColor give.
TEST_P(GdiScreenVsMemory, ScreenColoursAreTheDriversColours) {
    const host::DeviceModel* model = FindDeviceModel(GetParam());
    ASSERT_NE(model, nullptr);
    host::SetDeviceModel(*model);
    ASSERT_TRUE(host::Boot());
    HDC screen = GetDC(nullptr);
    const DRVENABLEDATA driver = gwes::DisplayDriverEntries();
    ASSERT_NE(driver.DrvRealizeColor, nullptr);
    // Steps of 15, 17 and 51 all divide 255, so each component reaches both 0 and 255. That makes
    // 18 * 16 * 6 = 1728 colours.
    for (ULONG r = 0; r < 256; r += 15)
        for (ULONG g = 0; g < 256; g += 17)
            for (ULONG b = 0; b < 256; b += 51) {
                const COLORREF colour = RGB(r, g, b);
                // The panel's own colours: its registers on a palette panel.
                const ULONG value = driver.DrvRealizeColor(PAL_RGB, 0, nullptr, colour);
                // Realising and converting back gives the colour the pixel really shows, which may
                // be a rounded form of the one asked for.
                const COLORREF expected = driver.DrvUnrealizeColor(PAL_RGB, 0, nullptr, value);
                ASSERT_EQ(GetNearestColor(screen, colour), expected)
                    << GetParam() << std::hex << ": colour " << colour;
            }
    ReleaseDC(nullptr, screen);
}

// The model name becomes part of the test name, so it may hold only characters that GoogleTest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Models, GdiScreenVsMemory,
                         ::testing::Values("default", "mono1", "grey2", "grey4", "palette2",
                                           "palette4", "palette8", "rgb24", "rgb32"),
                         [](const auto& param) { return std::string(param.param); });

} // namespace
