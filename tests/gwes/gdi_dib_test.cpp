// DIB sections: their layouts (bottom-up and top-down) at every depth, colour tables,
// conversion between every pair of formats, drawing DIBs to devices, and the monochrome rules
// of device bitmaps.
#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// Each format is checked twice, once per row order, through two independent paths: the raw bits
// (At, Set) and the device context (SetPixel, GetPixel). A width of 13 leaves rows that do not end
// on a DWORD, so at 4 bits 6.5 bytes of pixels pad to a stride of 8.
TEST(GdiDib, SectionsLayTheirRowsAsTheHeaderSays) {
    for (const Format& f : AllFormats()) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(f.name + (topDown ? " top-down" : " bottom-up"));
            Canvas canvas(f, 13, 5, topDown);
            ASSERT_TRUE(canvas.Valid());
            canvas.Fill(Encode(f, RGB(255, 255, 255)));
            // Drawing lands where the header's layout puts the pixel ...
            ASSERT_NE(SetPixel(canvas.dc(), 11, 1, InkOf(f)), CLR_INVALID);
            EXPECT_EQ(canvas.At(11, 1), Encode(f, InkOf(f)));
            // Row 3 is the mirror image of row 1 in a height of 5 (4 - 1 = 3), so ink would show
            // up here if the rows were taken in the wrong order.
            EXPECT_EQ(canvas.At(11, 3), Encode(f, RGB(255, 255, 255)));
            // ... and the program's writes are what the device context reads.
            canvas.Set(2, 4, Encode(f, OtherOf(f)));
            // The comparison is exact, so it holds only for a colour that the format can store
            // without rounding.
            EXPECT_EQ(GetPixel(canvas.dc(), 2, 4), OtherOf(f));

            DIBSECTION ds{};
            ASSERT_EQ(GetObjectW(canvas.bitmap(), sizeof ds, &ds), int(sizeof ds));
            EXPECT_EQ(ds.dsBm.bmBits, canvas.bits());
            EXPECT_EQ(ds.dsBm.bmWidthBytes, canvas.stride());
            EXPECT_EQ(ds.dsBm.bmBitsPixel, f.bits);
            // The sign of the height survives creation, and it is how a caller tells the two row
            // orders apart.
            EXPECT_EQ(ds.dsBmih.biHeight, topDown ? -5 : 5);
            EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(canvas.stride() * 5));
            if (f.bits == 16) {
                EXPECT_EQ(ds.dsBitfields[0], f.rgb565 ? 0u : 0x7C00u);
            }
            // The same handle answers a smaller request too: the size passed in decides whether
            // the whole DIBSECTION or just its leading BITMAP comes back.
            BITMAP bm{};
            EXPECT_EQ(GetObjectW(canvas.bitmap(), sizeof bm, &bm), int(sizeof bm));
        }
    }
}

// The pixel keeps index 3 throughout, and changing the table alone must change the colour that
// GetPixel reports.
TEST(GdiDib, ColourTablesCanBeReadAndChanged) {
    const Format f = AllFormats()[2]; // 4 bits
    Canvas canvas(f, 4, 1);
    ASSERT_TRUE(canvas.Valid());
    canvas.Set(0, 0, 3);
    EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), f.palette[3]);
    RGBQUAD table[16]{};
    EXPECT_EQ(GetDIBColorTable(canvas.dc(), 0, 16, table), 16u);
    EXPECT_EQ(table[2].rgbRed, 255);
    // The count is cut at the end of the table: from entry 14 of 16 just two are left, although 16
    // were asked for.
    EXPECT_EQ(GetDIBColorTable(canvas.dc(), 14, 16, table), 2u);
    // RGBQUAD stores blue first, so these bytes mean blue 0, green 128, red 128, which reads back
    // as RGB(128, 128, 0).
    const RGBQUAD olive{0, 128, 128, 0};
    EXPECT_EQ(SetDIBColorTable(canvas.dc(), 3, 1, &olive), 1u);
    EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(128, 128, 0));
    // Index 16 is one past the last entry, so nothing is set and the count is 0.
    EXPECT_EQ(SetDIBColorTable(canvas.dc(), 16, 1, &olive), 0u);
    // Only DIB sections with a colour table have one.
    Canvas direct(AllFormats()[7], 2, 2);
    EXPECT_EQ(GetDIBColorTable(direct.dc(), 0, 1, table), 0u);
}

// The source is drawn once per format and then copied to a fresh target of each format, so every
// ordered pair is covered, including a format with itself.
TEST(GdiDib, BlitsConvertColoursBetweenEveryPairOfFormats) {
    const COLORREF colors[] = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(255, 0, 0),
                               RGB(0, 0, 255),   RGB(100, 150, 200), RGB(3, 250, 129),
                               RGB(128, 128, 0), RGB(255, 255, 0)};
    for (const Format& from : AllFormats()) {
        Canvas source(from, 8, 1);
        ASSERT_TRUE(source.Valid());
        for (int x = 0; x < 8; ++x)
            SetPixel(source.dc(), x, 0, colors[x]);
        for (const Format& to : AllFormats()) {
            SCOPED_TRACE(from.name + " -> " + to.name);
            // The target is two pixels wider than the copy. Columns 0 and 9 act as guards and must
            // keep their 0 after the blit.
            Canvas target(to, 10, 1);
            ASSERT_TRUE(target.Valid());
            target.Fill(0);
            // Starting at column 1 shifts the pixels against the source, so at depths below 8 bits
            // they change their position within a byte.
            ASSERT_TRUE(BitBlt(target.dc(), 1, 0, 8, 1, source.dc(), 0, 0, SRCCOPY));
            EXPECT_EQ(target.At(0, 0), 0u);
            EXPECT_EQ(target.At(9, 0), 0u);
            // The expected value starts from what the source holds, not from colors[x], because
            // SetPixel may already have rounded the colour to the source format.
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(target.At(x + 1, 0), Encode(to, GetPixel(source.dc(), x, 0))) << x;
        }
    }
}

// A 32-bit DIB of 3 x 4 pixels, stored row r holding the value 0x10 * (r + 1) in blue.
struct StoredDib {
    // Zeroing the header leaves biCompression at BI_RGB, for which a biSizeImage of 0 is allowed.
    BITMAPINFO info{};
    // Three 32-bit pixels make 12 bytes, a whole number of DWORDs, so the array needs no row
    // padding and can be passed directly as DIB bits.
    DWORD bits[4][3];
    explicit StoredDib(bool topDown) {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 3;
        // Only the header differs between the two orders; the stored values are the same, so tests
        // can tell how the header alone changes the picture.
        info.bmiHeader.biHeight = topDown ? -4 : 4;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        // The column goes into the red byte, which makes each pixel unique. Row 2, column 1 holds
        // 0x00010030, matching Color(2, 1) = RGB(1, 0, 0x30), so a slip by one row or column is
        // caught.
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 3; ++x)
                bits[r][x] = DWORD(0x10 * (r + 1)) | (DWORD(x) << 16);
    }
    // The colour of stored row r, column x.
    static COLORREF Color(int r, int x) { return RGB(x, 0, 0x10 * (r + 1)); }
};

// Three uses are checked: the whole image, a band of it, and a source rectangle lower than the
// image. The canvas is cleared before each draw so that untouched pixels read as 0.
TEST(GdiDib, SetDIBitsToDeviceCountsRowsAsTheDibStoresThem) {
    const Format f = AllFormats()[7];
    Canvas canvas(f, 3, 4);
    ASSERT_TRUE(canvas.Valid());
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        StoredDib dib(topDown);
        canvas.Fill(0);
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc(), 0, 0, 3, 4, 0, 0, 0, 4, dib.bits, &dib.info,
                                    DIB_RGB_COLORS),
                  4);
        // With a bottom-up header stored row 3 is the top of the picture, hence 3 - y.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(GetPixel(canvas.dc(), x, y), StoredDib::Color(topDown ? y : 3 - y, x));
        // A band of stored rows 1 and 2; only those reach the device.
        canvas.Fill(0);
        // The header still describes all four rows, while the bits pointer addresses the first row
        // of the band. Passing dib.bits here would put stored row 0 where row 1 belongs.
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc(), 0, 0, 3, 4, 0, 0, 1, 2, dib.bits[1], &dib.info,
                                    DIB_RGB_COLORS),
                  2);
        for (int y = 0; y < 4; ++y) {
            // The band covers device rows 1 and 2 in both orders, but bottom-up it is stored row 2
            // that lands on y = 1 and stored row 1 on y = 2.
            const int stored = topDown ? y : 3 - y;
            const bool inBand = stored == 1 || stored == 2;
            // The band's first row came from dib.bits[1], i.e. stored row 1.
            EXPECT_EQ(GetPixel(canvas.dc(), 1, y), inBand ? StoredDib::Color(stored, 1) : 0u) << y;
        }
    }
    // For a bottom-up DIB, the source's y counts from the bottom.
    StoredDib dib(false);
    canvas.Fill(0);
    // All four rows are supplied but the rectangle is one row high, so the result counts 1. Source
    // y 0 selects stored row 0, whose column 2 is RGB(2, 0, 0x10).
    EXPECT_EQ(
        SetDIBitsToDevice(canvas.dc(), 0, 0, 3, 1, 0, 0, 0, 4, dib.bits, &dib.info, DIB_RGB_COLORS),
        1);
    EXPECT_EQ(GetPixel(canvas.dc(), 2, 0), StoredDib::Color(0, 2));
    EXPECT_EQ(GetPixel(canvas.dc(), 2, 1), 0u);
}

// Doubling both sizes turns each source pixel into a 2 x 2 block. Device row 5 comes from picture
// row 5 / 2 = 2, which is stored row 2 top-down and stored row 1 bottom-up.
TEST(GdiDib, StretchDIBitsKeepsThePictureUpright) {
    const Format f = AllFormats()[7];
    Canvas canvas(f, 6, 8);
    ASSERT_TRUE(canvas.Valid());
    for (bool topDown : {false, true}) {
        StoredDib dib(topDown);
        canvas.Fill(0);
        // The result counts the source's scan lines, so it is 4 although 8 device rows are
        // painted.
        EXPECT_EQ(StretchDIBits(canvas.dc(), 0, 0, 6, 8, 0, 0, 3, 4, dib.bits, &dib.info,
                                DIB_RGB_COLORS, SRCCOPY),
                  4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(GetPixel(canvas.dc(), x, y),
                          StoredDib::Color(topDown ? y / 2 : 3 - y / 2, x / 2))
                    << x << "," << y;
        // A negative width mirrors.
        canvas.Fill(0);
        // From x = 5 a width of -6 covers columns 5 down to 0, so source column 0 ends up at the
        // right edge and column 2 at the left.
        EXPECT_NE(StretchDIBits(canvas.dc(), 5, 0, -6, 4, 0, 0, 3, 4, dib.bits, &dib.info,
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), StoredDib::Color(topDown ? 0 : 3, 2));
        EXPECT_EQ(GetPixel(canvas.dc(), 5, 0), StoredDib::Color(topDown ? 0 : 3, 0));
    }
}

// The same pair of contexts is blitted in both directions, and in both it is the colour context's
// text and background colours that are set for the conversion.
TEST(GdiDib, MonochromeBitmapsFollowTheTextAndBackgroundColours) {
    const Format f = AllFormats()[7];
    Canvas canvas(f, 8, 1);
    ASSERT_TRUE(canvas.Valid());
    // The highest bit is the leftmost pixel, so 0xF0 sets pixels 0 to 3 and clears 4 to 7. The
    // second byte fills the row up to a 16-bit word, as CreateBitmap expects.
    const BYTE row[2] = {0xF0, 0};
    HBITMAP mono = CreateBitmap(8, 1, 1, 1, row);
    HDC monoDc = CreateCompatibleDC(canvas.dc());
    HGDIOBJ old = SelectObject(monoDc, mono);
    // 0 bits take the target's text colour, 1 bits its background colour.
    SetTextColor(canvas.dc(), RGB(255, 0, 0));
    SetBkColor(canvas.dc(), RGB(0, 0, 255));
    ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 8, 1, monoDc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.dc(), 7, 0), RGB(255, 0, 0));
    // Onto a monochrome bitmap, the source's background colour becomes 1, the rest 0.
    SetPixel(canvas.dc(), 1, 0, RGB(0, 255, 0));
    SetBkColor(canvas.dc(), RGB(0, 255, 0));
    ASSERT_TRUE(BitBlt(monoDc, 0, 0, 8, 1, canvas.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(monoDc, 1, 0), RGB(255, 255, 255));
    // This pixel was a 1 before the blit and is blue in the source, so reading black shows that it
    // was really rewritten.
    EXPECT_EQ(GetPixel(monoDc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(monoDc, 7, 0), RGB(0, 0, 0));
    // Colours drawn on a monochrome bitmap become the nearer of black and white.
    EXPECT_EQ(SetPixel(monoDc, 3, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
    // The bitmap has to leave the context before it is deleted, because a selected object cannot
    // be deleted.
    SelectObject(monoDc, old);
    DeleteDC(monoDc);
    DeleteObject(mono);
}

// The header is spoiled one way at a time and repaired before the next attempt, so that each
// refusal can be traced to a single cause.
TEST(GdiDib, UnusableHeadersAreRefused) {
    // With BI_BITFIELDS the three masks are read from directly behind the header, where BITMAPINFO
    // has its colour table. The order of these two members is therefore part of the test.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // Both info and bits are captured by reference, so each call sees the latest edits and
    // overwrites the same pointer.
    auto make = [&] {
        return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                &bits, nullptr, 0);
    };
    info.masks[0] = 0xF00F; // not contiguous
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    EXPECT_EQ(make(), nullptr);
    // Correcting the red mask alone makes creation succeed, which shows that the refusal above was
    // due to that mask.
    info.masks[0] = 0xF800;
    HBITMAP good = make();
    EXPECT_NE(good, nullptr);
    EXPECT_NE(bits, nullptr);
    DeleteObject(good);
    info.header.biBitCount = 8; // bit fields only at 16 and 32 bits
    EXPECT_EQ(make(), nullptr);
    // The pointer was non-null after the successful call, so this checks that a refused call
    // clears it.
    EXPECT_EQ(bits, nullptr);
    // Leaving bit fields behind makes the depth of 3 the reason for the next refusal.
    info.header.biCompression = BI_RGB;
    info.header.biBitCount = 3;
    EXPECT_EQ(make(), nullptr);
    info.header.biBitCount = 8;
    // A sign carries meaning for the height but not for the width.
    info.header.biWidth = -4;
    EXPECT_EQ(make(), nullptr);
    // At 8 bits, 2^30 bytes per row times 4 rows is 2^32 bytes, which wraps to 0 in a 32-bit size.
    info.header.biWidth = 1 << 30;
    EXPECT_EQ(make(), nullptr);
    // The width is valid again, so the next call tests its section argument: the value 4, which no
    // call here has produced as a handle.
    info.header.biWidth = 4;
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                               reinterpret_cast<HANDLE>(4), 0),
              nullptr);
}

} // namespace
