// GDI objects and device contexts: stock objects, selection and deletion rules, saved states,
// what GetObjectW reports, and handles that are not (or no longer) objects.
#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// Deleting a stock object reports success but has no effect, so code that deletes whatever it was
// handed does no harm to other users of the object.
TEST(GdiObjects, StockObjectsAreSharedAndNeverDeleted) {
    const int stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                         NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  NULL_PEN,     SYSTEM_FONT};
    for (int index : stock) {
        HGDIOBJ object = GetStockObject(index);
        ASSERT_NE(object, nullptr) << index;
        EXPECT_EQ(GetStockObject(index), object);
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetStockObject(index), object);
        // With no buffer GetObjectW returns the size it would need, so a result other than 0 means
        // that the handle still names an object.
        EXPECT_NE(GetObjectW(object, 0, nullptr), 0) << "still an object after DeleteObject";
    }
    EXPECT_EQ(GetStockObject(-1), nullptr);
    // Index 9 is a gap in the numbering, between NULL_PEN at 8 and the first stock font at 10, so
    // a range check alone would not refuse it.
    EXPECT_EQ(GetStockObject(9), nullptr);

    LOGBRUSH brush{};
    ASSERT_EQ(GetObjectW(GetStockObject(LTGRAY_BRUSH), sizeof brush, &brush), int(sizeof brush));
    EXPECT_EQ(brush.lbStyle, UINT(BS_SOLID));
    EXPECT_EQ(brush.lbColor, RGB(192, 192, 192));
    ASSERT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof brush, &brush), int(sizeof brush));
    EXPECT_EQ(brush.lbStyle, UINT(BS_NULL));
    LOGPEN pen{};
    ASSERT_EQ(GetObjectW(GetStockObject(NULL_PEN), sizeof pen, &pen), int(sizeof pen));
    EXPECT_EQ(pen.lopnStyle, UINT(PS_NULL));
}

// The defaults are compared by handle with the stock objects, so a context that made private
// copies of them would fail.
TEST(GdiObjects, NewMemoryContextsStartWithTheDefaults) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    // The default bitmap is 1 x 1 and monochrome; bitmaps compatible with it are too.
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // The bitmap takes its depth from the one selected in the memory context, not from the screen,
    // and so is monochrome here.
    HBITMAP compatible = CreateCompatibleBitmap(dc, 20, 3);
    ASSERT_EQ(GetObjectW(compatible, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 20);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // 20 pixels at 1 bit need 2.5 bytes, which round up to two words, 4 bytes.
    EXPECT_EQ(bm.bmWidthBytes, 4); // device bitmap rows are whole 16-bit words
    // A device bitmap gives the program no pointer to its pixels, unlike a DIB section.
    EXPECT_EQ(bm.bmBits, nullptr);
    DeleteObject(compatible);
    EXPECT_TRUE(DeleteDC(dc));
    // A type of 0 means that the handle no longer names an object.
    EXPECT_EQ(GetObjectType(dc), 0u);
}

// The order matters throughout: an object can be deleted once no context holds it, either because
// another was selected in its place or because the context itself was deleted.
TEST(GdiObjects, SelectedObjectsCannotBeDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 16, nullptr);
    ASSERT_TRUE(dc && pen && brush && bitmap);

    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
    // The default bitmap is kept because it is needed for the sharing check below.
    HGDIOBJ defaultBitmap = SelectObject(dc, bitmap);
    ASSERT_NE(defaultBitmap, nullptr);
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(bitmap));

    // A bitmap draws in one device context at a time.
    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    // The second context already holds this bitmap as its own default, so the object that comes
    // back as the previous one is the same handle.
    EXPECT_EQ(SelectObject(other, defaultBitmap), defaultBitmap) << "the default one is shared";

    // Selecting another pen returns the old one and releases it, which is why the deletion that
    // was refused above now succeeds.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(dc, pen), nullptr) << "a deleted handle";
    // Deleting the device context lets go of what it held.
    EXPECT_TRUE(DeleteDC(dc));
    // The second context was refused this bitmap while the first one held it, so success here
    // proves that DeleteDC released it.
    EXPECT_NE(SelectObject(other, bitmap), nullptr);
    // This context now holds the bitmap and must go before the bitmap can be deleted. The brush
    // was last held by the first context and is already free.
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteDC(dc));
}

// Three levels are stacked: level 1 has text colour 1 and the defaults, level 2 adds the red
// brush, text colour 2 and the clip, and level 3 has text colour 3 and a transparent background.
TEST(GdiObjects, SavedStatesRestoreByLevel) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetTextColor(dc, RGB(1, 1, 1));
    EXPECT_EQ(SaveDC(dc), 1);
    SelectObject(dc, red);
    SetTextColor(dc, RGB(2, 2, 2));
    // The result describes the clip region alone, one plain rectangle. GetClipBox also takes the
    // bitmap's extent into account and so finds nothing left.
    EXPECT_EQ(IntersectClipRect(dc, 5, 5, 6, 6), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), NULLREGION) << "nothing of the 1 x 1 bitmap is left";
    EXPECT_EQ(SaveDC(dc), 2);
    SetTextColor(dc, RGB(3, 3, 3));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_EQ(SaveDC(dc), 3);

    // The brush is held by the saved states too.
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // The current brush is black by now, but levels 2 and 3 still refer to the red one. Deleting
    // it would leave RestoreDC with a dead handle.
    EXPECT_FALSE(DeleteObject(red));

    // A negative level counts back from the newest, so -1 takes level 3 off the stack. The text
    // colour has not changed since that save, so it is the brush that shows the restore.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(3, 3, 3));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), red);
    // A positive level is absolute. Going to level 1 also discards level 2, which leaves the stack
    // empty and makes the later calls fail.
    EXPECT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 1); // the 1 x 1 bitmap, no clip region
    EXPECT_FALSE(RestoreDC(dc, 1)) << "level 1 is gone once restored";
    EXPECT_FALSE(RestoreDC(dc, -1));
    EXPECT_FALSE(RestoreDC(dc, 0));
    // No saved state refers to the brush any longer and the white one is current again, so the
    // deletion refused earlier is now allowed.
    EXPECT_TRUE(DeleteObject(red));
    DeleteDC(dc);
}

TEST(GdiObjects, GetObjectDescribesEachKind) {
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(9, 8, 7));
    LOGPEN lp{};
    ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnWidth.x, 1) << "width 0 is one pixel";
    EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
    // Passing no buffer asks for the size needed, so a caller can allocate before fetching the
    // description.
    EXPECT_EQ(GetObjectW(pen, 0, nullptr), int(sizeof lp));
    // Four bytes hold just the style, the first member of LOGPEN; the result is the number of
    // bytes written, not the full size.
    EXPECT_EQ(GetObjectW(pen, 4, &lp), 4) << "a short buffer gets what fits";

    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = FW_BOLD;
    const char16_t face[] = u"DejaVu Serif";
    // The size of the array includes the terminating zero: 13 units, 26 bytes, well within the 32
    // units of lfFaceName. Reading the name back as a string relies on that zero.
    std::memcpy(lf.lfFaceName, face, sizeof face);
    HFONT font = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(back.lfHeight, -20);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"DejaVu Serif");

    // LOGPALETTE declares room for one entry, so a single colour fits without allocating a longer
    // structure.
    LOGPALETTE lpal{0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE palette = CreatePalette(&lpal);
    WORD entries = 0;
    // For a palette GetObjectW reports just the number of entries, as a WORD; the colours come
    // from GetPaletteEntries.
    ASSERT_EQ(GetObjectW(palette, sizeof entries, &entries), 2);
    EXPECT_EQ(entries, 1);
    PALETTEENTRY entry{};
    // Four entries are requested but the palette has one, so one is written and the single
    // variable is large enough.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, &entry), 1u);
    EXPECT_EQ(entry.peBlue, 3);

    // 0xAA has its even pixels set and 0x55 its odd ones, so pixel 1 is black in row 0 and white
    // in row 1. The second byte of each row fills it up to a 16-bit word.
    const BYTE rows[2][2] = {{0xAA, 0}, {0x55, 0}};
    HBITMAP mono = CreateBitmap(8, 2, 1, 1, rows);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mono);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
    // The old bitmap goes back in first, so that the deletion of this one at the end can succeed.
    SelectObject(dc, old);
    DeleteDC(dc);

    EXPECT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(0x1234), sizeof bm, &bm), 0);
    EXPECT_EQ(CreatePen(PS_DASH + 100, 1, 0), nullptr);
    // A bitmap with 2 planes is refused here, and so is one with 3 bits per pixel below.
    EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(4, 4, 1, 3, nullptr), nullptr);
    for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(font), HGDIOBJ(palette), HGDIOBJ(mono)})
        EXPECT_TRUE(DeleteObject(o));
}

// Each function has its own way to report failure: 0 or FALSE where that cannot be a valid result,
// and CLR_INVALID for colours, because 0 is a valid colour, black.
TEST(GdiObjects, BadHandlesFailCleanly) {
    HDC bogus = reinterpret_cast<HDC>(0x7777);
    EXPECT_EQ(SaveDC(bogus), 0);
    EXPECT_FALSE(PatBlt(bogus, 0, 0, 1, 1, PATCOPY));
    EXPECT_EQ(SetTextColor(bogus, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(bogus, 0, 0), CLR_INVALID);
    EXPECT_FALSE(DeleteDC(bogus));
    // This handle names a live object of the wrong kind, which a check for mere existence would
    // let through.
    HBRUSH brush = CreateSolidBrush(0);
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(brush))) << "not a device context";
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(brush), brush), nullptr);
    DeleteObject(brush);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x10)), nullptr) << "window device contexts";
}

} // namespace
