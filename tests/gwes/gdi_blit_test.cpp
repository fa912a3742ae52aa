// Blits beyond the plain copy: stretching and mirroring, masks, transparency, pattern brushes,
// overlapping copies within one bitmap, sources that end early, and icons.
#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// The tests compare raw canvas values, so they rely on this entry being a 32-bit format whose
// pixels read as 0x00RRGGBB: red is 0x00FF0000 here, although RGB(255, 0, 0) is 0x000000FF.
// Another order of AllFormats() would break the expected numbers.
const Format k32 = AllFormats()[7];
const Format k8 = AllFormats()[3];

// A 32-bit canvas whose pixel (x, y) holds the value x + 16 * y + 1.
void Number(Canvas& canvas) {
    // Values stay distinct while the canvas is at most 16 wide, and starting at 1 keeps 0 free to
    // mean "not drawn". A 4 x 4 canvas holds 1-4, 17-20, 33-36 and 49-52, so the filler 7 used
    // below cannot be mistaken for a source pixel.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            canvas.Set(x, y, ULONG(x + 16 * y + 1));
}

TEST(GdiBlit, StretchBltScalesByTheCentreRuleAndMirrors) {
    Canvas source(k32, 3, 2);
    Canvas target(k32, 7, 5);
    ASSERT_TRUE(source.Valid() && target.Valid());
    Number(source);
    target.Fill(0);
    // Neither ratio is whole, so the rounding shows: target columns 0 to 6 take source columns 0,
    // 0, 1, 1, 1, 2, 2, and rows 0 to 4 take rows 0, 0, 1, 1, 1.
    ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 7, 5, source.dc(), 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Column sx = floor((2x + 1) * 3 / 14), row sy = floor((2y + 1) * 2 / 10).
            const int sx = (2 * x + 1) * 3 / 14;
            const int sy = (2 * y + 1) * 2 / 10;
            ASSERT_EQ(target.At(x, y), ULONG(sx + 16 * sy + 1)) << x << "," << y;
        }
    // Mirrored on both axes at the same size: corner for corner.
    target.Fill(0);
    // A negative extent runs left or up from the start pixel and includes it: from x = 2 a width
    // of -3 covers columns 2, 1, 0, and from y = 1 a height of -2 covers rows 1, 0. Column 3 must
    // therefore stay 0.
    ASSERT_TRUE(StretchBlt(target.dc(), 2, 1, -3, -2, source.dc(), 0, 0, 3, 2, SRCCOPY));
    EXPECT_EQ(target.At(2, 1), source.At(0, 0));
    EXPECT_EQ(target.At(0, 0), source.At(2, 1));
    EXPECT_EQ(target.At(1, 0), source.At(1, 1));
    EXPECT_EQ(target.At(3, 1), 0u);
    // Shrinking with an inverting operation.
    target.Fill(0xFFFFFFFF);
    ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 3, 2, SRCINVERT));
    // The centre rule picks column 1 * 3 / 2 = 1 and row 1 * 2 / 2 = 1, and XOR with a target of
    // all ones leaves the complement of that single pixel.
    EXPECT_EQ(target.At(0, 0), ~source.At(1, 1));
}

TEST(GdiBlit, OverlappingCopiesReadTheSourceFirst) {
    Canvas canvas(k32, 10, 10);
    ASSERT_TRUE(canvas.Valid());
    Number(canvas);
    // The expected values must come from a snapshot, because rows 3 to 6 are both read and written
    // by the copy. Target (3, 5) takes the old (2, 3), which is 51; a plain top-down copy would
    // already have replaced it with 18 from (1, 1).
    const std::vector<ULONG> before = canvas.Pixels();
    ASSERT_TRUE(BitBlt(canvas.dc(), 2, 3, 6, 6, canvas.dc(), 1, 1, SRCCOPY));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool moved = x >= 2 && x < 8 && y >= 3 && y < 9;
            ASSERT_EQ(canvas.At(x, y), moved ? before[(y - 2) * 10 + x - 1] : before[y * 10 + x]);
        }
}

TEST(GdiBlit, PixelsWithoutASourceAreLeftAlone) {
    Canvas source(k32, 4, 4);
    Canvas target(k32, 8, 8);
    Number(source);
    target.Fill(7);
    // The negative source origin moves the 4 x 4 source to target columns 2-5 and rows 1-4. The
    // rest of the 8 x 8 rectangle maps outside the source bitmap and must keep the 7.
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 8, 8, source.dc(), -2, -1, SRCCOPY));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool covered = x >= 2 && x < 6 && y >= 1 && y < 5;
            ASSERT_EQ(target.At(x, y), covered ? source.At(x - 2, y - 1) : 7u) << x << "," << y;
        }
}

TEST(GdiBlit, StretchedPixelsWithoutASourceAreLeftAlone) {
    Canvas source(k32, 4, 4);
    Canvas target(k32, 8, 8);
    Number(source);
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "upright");
        target.Fill(7);
        // Source columns -4 ... 3 onto 8 target columns (1:1 across, 2:1 down): only columns
        // 0 ... 3 of the source exist.
        if (mirror)
            ASSERT_TRUE(StretchBlt(target.dc(), 7, 0, -8, 8, source.dc(), -4, 0, 8, 4, SRCCOPY));
        else
            ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 8, 8, source.dc(), -4, 0, 8, 4, SRCCOPY));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Upright, source columns 0 to 3 land on target columns 4 to 7. Mirrored, target 0
                // reads column 3 and target 3 reads column 0, so the untouched half changes sides.
                // The largest result is 3, so only the lower bound needs a test.
                const int sx = (mirror ? 7 - x : x) - 4;
                const ULONG expected = sx >= 0 ? source.At(sx, y / 2) : 7u;
                ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
            }
    }
}

TEST(GdiBlit, ExtremeCoordinatesDrawNothingAndDoNotFail) {
    Canvas source(k32, 4, 4);
    Canvas target(k32, 8, 8);
    target.Fill(7);
    const int big = 0x7FFFFFFF;
    // Written this way because negating the literal 2147483648 would not have type int.
    const int small = -big - 1;
    // The right and bottom edges come to small + big = -1, just short of the canvas.
    EXPECT_TRUE(PatBlt(target.dc(), small, small, big, big, PATCOPY));
    EXPECT_TRUE(BitBlt(target.dc(), 0, 0, 8, 8, source.dc(), big, small, SRCCOPY));
    // Here position plus extent exceeds a 32-bit int, so an edge computed in that width would wrap
    // round to a negative coordinate.
    EXPECT_TRUE(BitBlt(target.dc(), big, big, big, big, source.dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(target.dc(), 0, 0, 8, 8, source.dc(), small, 0, big, 4, SRCCOPY));
    EXPECT_TRUE(StretchBlt(target.dc(), small, 0, small, 8, source.dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_TRUE(ExtTextOutW(target.dc(), big, big, 0, nullptr, u"x", 1, nullptr));
    // The line spans 2^32 - 1 in each direction, more than an int holds, yet it must still pass
    // exactly through (0, 0) to (7, 7).
    MoveToEx(target.dc(), small, small, nullptr);
    EXPECT_TRUE(LineTo(target.dc(), big, big));
    // Only the line, along the diagonal, reached the canvas.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(target.At(x, y) != 7u, x == y) << x << "," << y;
    // A shape around the whole canvas fills it.
    EXPECT_TRUE(Ellipse(target.dc(), small, small, big, big));
    // This pixel lies off the diagonal, so its white comes from the ellipse's interior, filled
    // with the context's default white brush.
    EXPECT_EQ(target.At(3, 4), 0x00FFFFFFu);
}

TEST(GdiBlit, MaskBltChoosesTheOperationByMaskBit) {
    Canvas source(k32, 8, 2);
    Canvas target(k32, 8, 2);
    Number(source);
    target.Fill(0x00ABCDEF);
    // The leftmost pixel is the highest bit, so the mask selects columns 0-3 in the first row and
    // 4-7 in the second. The second byte pads each row to the 16-bit boundary CreateBitmap
    // expects.
    const BYTE maskRows[2][2] = {{0xF0, 0}, {0x0F, 0}};
    HBITMAP mask = CreateBitmap(8, 2, 1, 1, maskRows);
    // Source where the mask is 1, destination inverted where it is 0.
    ASSERT_TRUE(MaskBlt(target.dc(), 0, 0, 8, 2, source.dc(), 0, 0, mask, 0, 0,
                        MAKEROP4(SRCCOPY, DSTINVERT)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool set = (maskRows[y][0] >> (7 - x)) & 1;
            // The inversion covers the unused top byte too: 0x00ABCDEF becomes 0xFF543210.
            ASSERT_EQ(target.At(x, y), set ? source.At(x, y) : ~0x00ABCDEFu) << x << "," << y;
        }
    // Without a mask it is a BitBlt with the foreground operation.
    target.Fill(1);
    ASSERT_TRUE(MaskBlt(target.dc(), 0, 0, 8, 2, source.dc(), 0, 0, nullptr, 0, 0,
                        MAKEROP4(SRCCOPY, DSTINVERT)));
    EXPECT_EQ(target.Pixels(), source.Pixels());
    // A mask must be monochrome, so a 32-bit bitmap in its place makes the call fail.
    HBITMAP colour = CreateBitmap(8, 2, 1, 32, nullptr);
    EXPECT_FALSE(MaskBlt(target.dc(), 0, 0, 8, 2, source.dc(), 0, 0, colour, 0, 0, SRCCOPY));
    DeleteObject(colour);
    DeleteObject(mask);
}

TEST(GdiBlit, TransparentImageSkipsTheKeyColour) {
    for (const Format& from : {k32, k8}) {
        SCOPED_TRACE(from.name);
        Canvas source(from, 2, 2);
        Canvas target(k32, 4, 4);
        ASSERT_TRUE(source.Valid() && target.Valid());
        // The key colour sits on one diagonal, so every source row and column has one pixel to
        // skip and one to draw.
        SetPixel(source.dc(), 0, 0, RGB(255, 0, 255));
        SetPixel(source.dc(), 1, 0, RGB(255, 0, 0));
        SetPixel(source.dc(), 0, 1, RGB(0, 0, 255));
        SetPixel(source.dc(), 1, 1, RGB(255, 0, 255));
        target.Fill(0x123456);
        // Stretched 2x, from a device context and from the bitmap itself.
        for (HANDLE handle : {HANDLE(source.dc()), HANDLE(source.bitmap())}) {
            ASSERT_TRUE(
                TransparentImage(target.dc(), 0, 0, 4, 4, handle, 0, 0, 2, 2, RGB(255, 0, 255)));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const int sx = x / 2, sy = y / 2;
                    // The expected colour is read back from the source rather than repeated from
                    // the setup, so the comparison also holds for the palette-based format,
                    // whichever entries the colours were stored as.
                    const COLORREF c = GetPixel(source.dc(), sx, sy);
                    ASSERT_EQ(GetPixel(target.dc(), x, y),
                              c == RGB(255, 0, 255) ? RGB(0x12, 0x34, 0x56) : c)
                        << x << "," << y;
                }
        }
    }
}

TEST(GdiBlit, PatternBrushesRepeatFromTheBrushOrigin) {
    Canvas canvas(k32, 12, 6);
    ASSERT_TRUE(canvas.Valid());
    // A 4 x 2 pattern as a 32-bit DIB pattern brush.
    struct {
        BITMAPINFOHEADER header;
        DWORD bits[2][4];
    } packed{};
    // The negative height makes the DIB top-down, so bits[0] is the top row. At 32 bits with
    // BI_RGB there is no colour table, and the pixels follow the header directly.
    packed.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            packed.bits[y][x] = DWORD(0x100 * (y + 1) + x);
    HBRUSH brush = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
    ASSERT_NE(brush, nullptr);
    HGDIOBJ old = SelectObject(canvas.dc(), brush);
    POINT previous{};
    ASSERT_TRUE(SetBrushOrgEx(canvas.dc(), 1, -1, &previous));
    EXPECT_EQ(previous.x, 0);
    ASSERT_TRUE(PatBlt(canvas.dc(), 0, 0, 12, 6, PATCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            // C++ remainders take the sign of the dividend, hence the added period: x = 0 gives
            // -1, then 3. With the origin at (1, -1), canvas pixel (0, 0) shows bits[1][3], which
            // is 0x203.
            const int px = ((x - 1) % 4 + 4) % 4, py = ((y + 1) % 2 + 2) % 2;
            ASSERT_EQ(canvas.At(x, y), packed.bits[py][px]) << x << "," << y;
        }
    // The brush has to leave the context before it can be deleted.
    SelectObject(canvas.dc(), old);
    DeleteObject(brush);

    // A monochrome pattern draws 0 bits in the text colour and 1 bits in the background colour.
    const BYTE rows[2][2] = {{0x80, 0}, {0x40, 0}};
    HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
    HBRUSH monoBrush = CreatePatternBrush(mono);
    DeleteObject(mono); // the brush keeps its own copy
    // The colours are set after the brush was created, so the fill must take them from the context
    // when it draws.
    SetTextColor(canvas.dc(), RGB(255, 0, 0));
    SetBkColor(canvas.dc(), RGB(0, 0, 255));
    SetBrushOrgEx(canvas.dc(), 0, 0, nullptr);
    RECT all{0, 0, 12, 6};
    ASSERT_NE(FillRect(canvas.dc(), &all, monoBrush), 0);
    // The pattern bits are 1 0 over 0 1, so (0, 0) and (1, 1) show the blue background and (1, 0)
    // the red text colour; (2, 2) wraps round to (0, 0).
    EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc(), 1, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.dc(), 2, 2), RGB(0, 0, 255));
    DeleteObject(monoBrush);
}

TEST(GdiBlit, IconsMaskThenInvert) {
    Canvas canvas(k32, 8, 8);
    ASSERT_TRUE(canvas.Valid());
    // Columns: mask 1 image black (transparent), mask 1 image white (inverts), mask 0 (image).
    const BYTE maskRows[4][2] = {{0xC0, 0}, {0xC0, 0}, {0xC0, 0}, {0xC0, 0}};
    HBITMAP mask = CreateBitmap(4, 4, 1, 1, maskRows);
    HBITMAP image = CreateBitmap(4, 4, 1, 32, nullptr);
    HDC imageDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(imageDc, image);
    for (int y = 0; y < 4; ++y) {
        SetPixel(imageDc, 0, y, RGB(0, 0, 0));
        SetPixel(imageDc, 1, y, RGB(255, 255, 255));
        SetPixel(imageDc, 2, y, RGB(255, 0, 0));
        SetPixel(imageDc, 3, y, RGB(0, 0, 255));
    }
    SelectObject(imageDc, old);
    ICONINFO info{TRUE, 0, 0, mask, image};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    // The icon holds its own copies of both bitmaps, so the drawing below must work after these
    // are gone.
    DeleteObject(mask);
    DeleteObject(image);

    canvas.Fill(0x00102030);
    // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, 4 x 4, which is why
    // column 4 keeps the background.
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(0, 0), 0x00102030u);
    // The mask keeps the background and the white image pixel inverts it: 0x00102030 ^ 0x00FFFFFF
    // = 0x00EFDFCF.
    EXPECT_EQ(canvas.At(1, 0), 0x00EFDFCFu);
    EXPECT_EQ(canvas.At(2, 0), 0x00FF0000u);
    EXPECT_EQ(canvas.At(3, 3), 0x000000FFu);
    EXPECT_EQ(canvas.At(4, 0), 0x00102030u);
    // The parts alone, and stretched to twice the size.
    canvas.Fill(0x00102030);
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_MASK));
    EXPECT_EQ(canvas.At(1, 1), 0x00102030u);
    EXPECT_EQ(canvas.At(4, 7), 0u);
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_IMAGE));
    // The canvas still holds 0x00102030 here after the mask pass, so plain white shows that
    // DI_IMAGE alone copies the image; an inverting draw would give 0x00EFDFCF.
    EXPECT_EQ(canvas.At(3, 7), 0x00FFFFFFu);
    EXPECT_EQ(canvas.At(7, 0), 0x000000FFu);

    ICONINFO back{};
    ASSERT_TRUE(GetIconInfo(icon, &back));
    BITMAP bm{};
    GetObjectW(back.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // For an icon, as opposed to a cursor, the hotspot given at creation is ignored and the centre
    // is reported: 4 / 2 = 2.
    EXPECT_EQ(back.xHotspot, 2u);
    // GetIconInfo hands out new bitmaps that the caller must delete.
    DeleteObject(back.hbmMask);
    DeleteObject(back.hbmColor);
    EXPECT_FALSE(DeleteObject(icon)) << "icons are destroyed with DestroyIcon";
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(canvas.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    DeleteDC(imageDc);
}

TEST(GdiBlit, MonochromeIconsUseTheLowerHalfOfTheirMask) {
    Canvas canvas(k32, 2, 1);
    // 2 x 1 icon: AND row then XOR row.
    const BYTE rows[2][2] = {{0x80, 0}, {0xC0, 0}};
    // Without a colour bitmap the mask is twice the icon's height, so these two rows describe an
    // icon one pixel high.
    HBITMAP mask = CreateBitmap(2, 2, 1, 1, rows);
    ICONINFO info{TRUE, 0, 0, mask, nullptr};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    canvas.Fill(0x00404040);
    // If the AND row's 0 bit were drawn in this red instead of black, pixel 1 would end as
    // 0x00BFFFFF rather than white.
    SetTextColor(canvas.dc(), RGB(255, 0, 0)); // plays no part
    ASSERT_TRUE(DrawIconEx(canvas.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(0, 0), 0x00BFBFBFu); // kept, then inverted by white
    EXPECT_EQ(canvas.At(1, 0), 0x00FFFFFFu); // cleared, then white
    DestroyIcon(icon);
    DeleteObject(mask);
}

} // namespace
