// Device-independent bitmaps: DIB sections at every depth (bottom-up and top-down, colour
// tables, 5-5-5 and bit-field 16-bit formats), their colour tables, drawing DIBs to devices and
// DIB pattern brushes.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gdi.h"
#include "kernel.h"

using namespace gwes;

namespace {

// Turns a BITMAPINFO and its bits into engine bitmaps that can be selected, drawn or used as a
// brush. ParseDib checks the header and fills a DibFormat; DibRows builds a bitmap from it in the
// DIB's own row order; the calls then register that bitmap or blit it to the target. For bottom-up
// DIBs the drawing calls first convert source rows to top-down ones. The colour table calls
// instead work on the DIB selected into a memory context. The public calls hold DisplayLock
// throughout, the drawing ones by means of Drawing.
struct DibFormat {
    ColorSpace space;
    LONG width = 0;
    LONG height = 0; // rows, positive
    bool topDown = false;
    size_t stride = 0;
    size_t tableBytes = 0; // bytes between the header and the bits (masks and colour table)
    BITMAPINFOHEADER header{};
};

// Accepts three masks that are non-zero, lie within the pixel, do not overlap and are each one
// unbroken run of bits. The channel conversion relies on that, as it describes a mask by a shift
// and a width only.
bool ValidMasks(const std::array<DWORD, 3>& masks, ULONG bits) {
    const DWORD limit = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    DWORD seen = 0;
    for (DWORD m : masks) {
        if (m == 0 || (m & ~limit) != 0 || (m & seen) != 0)
            return false;
        // A run of ones plus one shares no bit with itself: 0x07E0 shifts to 0x3F, and 0x3F & 0x40
        // is 0. Mask 0x0A shifts to 5, and 5 & 6 is 4, so it is refused.
        const DWORD shifted = m >> std::countr_zero(m);
        if ((shifted & (shifted + 1)) != 0) // contiguous bits only
            return false;
        seen |= m;
    }
    return true;
}

// Reads a BITMAPINFO. DIB_PAL_COLORS tables index the palette selected into `dc` (the default
// palette without one).
bool ParseDib(const BITMAPINFO* info, UINT usage, DeviceContext* dc, DibFormat& out) {
    if (info == nullptr || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    constexpr LONG kMaxSide = 1 << 20;
    // The limits on the sides keep the later row arithmetic within LONG and make negating the
    // height harmless. A header larger than BITMAPINFOHEADER is accepted, but only the common
    // fields are read from it.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 4096 || h.biWidth <= 0 ||
        h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide ||
        h.biHeight > kMaxSide || h.biPlanes != 1)
        return false;
    const ULONG bits = h.biBitCount;
    const ULONG format = BitmapFormatOfBits(bits);
    if (format == 0)
        return false;
    const auto* base = reinterpret_cast<const BYTE*>(info);
    out = DibFormat{};
    out.space.format = format;
    out.width = h.biWidth;
    out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out.topDown = h.biHeight < 0;
    // DIB rows are padded to 4 bytes, so 10 pixels of 8 bits take 12 bytes.
    out.stride = RowBytes(out.width, bits, 4);
    out.header = h;
    // The kept header is the plain one, without extensions. Code that looks for the bits in the
    // program's memory must therefore use the original biSize.
    out.header.biSize = sizeof(BITMAPINFOHEADER);
    out.header.biSizeImage = static_cast<DWORD>(out.stride * static_cast<size_t>(out.height));
    size_t tableOffset = h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32)
            return false;
        std::array<DWORD, 3> masks{};
        // The masks are at the same offset in both layouts: directly after a plain header, or
        // inside a larger one.
        std::memcpy(masks.data(), base + sizeof(BITMAPINFOHEADER), sizeof masks);
        if (!ValidMasks(masks, bits))
            return false;
        const std::array<DWORD, 3> standard =
            bits == 16 ? std::array<DWORD, 3>{0xF800, 0x07E0, 0x001F}
                       : std::array<DWORD, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        // Standard masks stay unset, so the space matches an ordinary one of the same format.
        if (masks != standard)
            out.space.masks = masks;
        // Only masks after a plain header take extra room; in a larger header biSize already
        // counts them.
        if (h.biSize == sizeof(BITMAPINFOHEADER))
            tableOffset += sizeof masks;
    } else if (h.biCompression == BI_RGB) {
        // An uncompressed 16-bit DIB is 5-5-5, while the standard 16-bit masks are 5-6-5, so the
        // difference has to be recorded.
        if (bits == 16)
            out.space.masks = {0x7C00, 0x03E0, 0x001F};
    } else {
        return false;
    }
    if (bits <= 8) {
        const ULONG full = 1u << bits;
        // Zero means a full table, and larger counts are cut to it. A 4-bit DIB with biClrUsed 0
        // has 16 entries: 64 bytes of RGBQUAD, or 32 bytes of palette indexes.
        const ULONG count = h.biClrUsed == 0 ? full : std::min<ULONG>(h.biClrUsed, full);
        const BYTE* table = base + tableOffset;
        if (usage == DIB_RGB_COLORS) {
            for (ULONG i = 0; i < count; ++i) {
                RGBQUAD q;
                // Copied bytewise, as a table in a packed DIB need not be aligned.
                std::memcpy(&q, table + 4 * i, sizeof q);
                out.space.palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            }
            out.tableBytes = tableOffset - h.biSize + 4 * count;
        } else {
            std::vector<PALETTEENTRY> entries;
            if (dc != nullptr)
                entries = dc->state.palette->entries;
            else if (auto stock = StockObject(DEFAULT_PALETTE))
                entries = static_cast<PaletteObject*>(stock.get())->entries;
            for (ULONG i = 0; i < count; ++i) {
                WORD index;
                std::memcpy(&index, table + 2 * i, sizeof index);
                // An index beyond the palette becomes black instead of reading outside the
                // entries.
                const PALETTEENTRY e = index < entries.size() ? entries[index] : PALETTEENTRY{};
                out.space.palette.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
            }
            out.tableBytes = tableOffset - h.biSize + 2 * count;
        }
    } else {
        out.tableBytes = tableOffset - h.biSize;
    }
    return true;
}

// An engine bitmap holding `rows` stored rows of a DIB, laid out as the DIB stores them.
std::shared_ptr<BitmapObject> DibRows(const DibFormat& dib, LONG rows, const void* bits) {
    // The bitmap takes over the DIB's stride and row direction, so the bits can be copied in one
    // piece without turning the rows over.
    auto bitmap =
        NewBitmap(dib.space, dib.width, rows, static_cast<LONG>(dib.stride), !dib.topDown);
    if (!bitmap)
        return nullptr;
    // Without bits the bitmap keeps the contents NewBitmap gave it. Otherwise the caller's buffer
    // must hold stride times rows bytes.
    if (bits != nullptr && rows > 0)
        std::memcpy(bitmap->surface->pvBits, bits, dib.stride * static_cast<size_t>(rows));
    return bitmap;
}

// Takes the lock and resolves the target for one drawing call. The lock is the first member, so it
// is taken before the target is looked up and released after the target is gone. The target may be
// used only if ok is true.
struct Drawing {
    GdiLock lock{DisplayLock()};
    Target target;
    bool ok = false;
    explicit Drawing(HDC hdc) {
        DeviceContext* dc = FindDC(hdc);
        ok = dc != nullptr && ResolveTarget(*dc, target);
    }
};

// Returns the DIB section selected into a memory context if it has a colour table, otherwise null.
// The pointer is borrowed from the context, so the caller must hold DisplayLock while using it.
BitmapObject* SelectedDib(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || !dc->memory)
        return nullptr;
    BitmapObject* bitmap = dc->state.bitmap.get();
    return bitmap->dib && bitmap->space.Indexed() ? bitmap : nullptr;
}

} // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD /*offset*/) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::Bitmap)) {
        if (bits != nullptr)
            *bits = nullptr;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    if (bits != nullptr)
        *bits = nullptr;
    if (section != nullptr) {
        // Sections over file mappings are not offered.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    DeviceContext* dc = hdc != nullptr ? FindDC(hdc) : nullptr;
    DibFormat dib;
    if ((hdc != nullptr && dc == nullptr) || !ParseDib(info, usage, dc, dib)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = DibRows(dib, dib.height, nullptr);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->dib = true;
    bitmap->header = dib.header;
    bitmap->widthBytes = static_cast<LONG>(dib.stride);
    if (bits != nullptr)
        *bits = bitmap->surface->pvBits;
    return static_cast<HBITMAP>(AddObject(bitmap));
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
    GdiLock lock(DisplayLock());
    BitmapObject* dib = SelectedDib(hdc);
    if (dib == nullptr || colors == nullptr || start >= dib->space.palette.size())
        return 0;
    // Cut to the table's real length, which is below the full size if biClrUsed was smaller. For
    // 16 entries, start 10 and count 20 return 6.
    const size_t n = std::min<size_t>(count, dib->space.palette.size() - start);
    for (size_t i = 0; i < n; ++i) {
        const COLORREF c = dib->space.palette[start + i];
        colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    return static_cast<UINT>(n);
}

// Replaces colours in the table only. The pixels keep their indexes and so take on the new colours
// when they are next converted.
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
    GdiLock lock(DisplayLock());
    BitmapObject* dib = SelectedDib(hdc);
    if (dib == nullptr || colors == nullptr || start >= dib->space.palette.size())
        return 0;
    const size_t n = std::min<size_t>(count, dib->space.palette.size() - start);
    for (size_t i = 0; i < n; ++i)
        dib->space.palette[start + i] =
            RGB(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue);
    return static_cast<UINT>(n);
}

// Draws from a buffer that may hold only a band of the DIB, rows startScan onwards, and returns
// how many rows of that band fall into the requested source rectangle.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int xSource, int ySource,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
    Drawing d(hdc);
    DibFormat dib;
    if (!d.ok || bits == nullptr || !ParseDib(info, usage, d.target.dc, dib))
        return 0;
    if (width > static_cast<DWORD>(1 << 20) || height > static_cast<DWORD>(1 << 20))
        return 0;
    // The band of stored rows the buffer holds.
    const LONG first = static_cast<LONG>(std::min<UINT>(startScan, static_cast<UINT>(dib.height)));
    // Limits the band to rows the DIB really has; a startScan at or past the end leaves none.
    const LONG rows =
        static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(dib.height - first)));
    if (rows <= 0)
        return 0;
    auto band = DibRows(dib, rows, bits);
    if (!band)
        return 0;
    // Source rows in the picture's top-down rows; for a bottom-up DIB, ySource and the band
    // count from the bottom.
    const LONG w = static_cast<LONG>(width);
    const LONG h = static_cast<LONG>(height);
    const LONG sourceTop = dib.topDown ? ySource : AddSat(dib.height - h, -int64_t{ySource});
    // Bottom-up with 100 rows, startScan 20 and 30 lines: the band starts at 100 - 20 - 30 = 50
    // from the top. Drawing all 100 rows gives sourceTop 0 and drawn = min(100, 80) - 50 = 30.
    const LONG bandTop = dib.topDown ? first : dib.height - first - rows;
    const int64_t drawn =
        std::max<int64_t>(0, std::min(int64_t{sourceTop} + h, int64_t{bandTop} + rows) -
                                 std::max<int64_t>(sourceTop, bandTop));
    BlitSource source;
    source.surface = band->surface.get();
    source.space = &band->space;
    constexpr ROP4 kSourceCopy = 0xCCCC;
    // The source point is relative to the band and can be negative: in that example it is -50,
    // which puts the band's first row 50 rows below y.
    if (!BlitMasked(d.target, RECTL{x, y, AddSat(x, w), AddSat(y, h)}, &source,
                    POINTL{xSource, AddSat(sourceTop, -int64_t{bandTop})}, nullptr, POINTL{0, 0},
                    kSourceCopy))
        return 0;
    return static_cast<int>(drawn);
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int xSource, int ySource,
                  int widthSource, int heightSource, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
    Drawing d(hdc);
    DibFormat dib;
    if (!d.ok || !ParseDib(info, usage, d.target.dc, dib))
        return 0;
    // The ROP3 code is in bits 16 to 23 of rop; SRCCOPY, 0x00CC0020, gives 0xCC.
    const ULONG rop3 = (rop >> 16) & 0xFF;
    const bool readsSource = RopReadsSource(rop3);
    // Bits are needed only if the operation reads the source; a plain fill may pass null, though
    // its header must still be valid.
    if (readsSource && bits == nullptr)
        return 0;
    std::shared_ptr<BitmapObject> picture;
    BlitSource source;
    if (readsSource) {
        picture = DibRows(dib, dib.height, bits);
        if (!picture)
            return 0;
        source.surface = picture->surface.get();
        source.space = &picture->space;
    }
    // A bottom-up DIB's source rectangle counts from the bottom; the picture stays upright.
    const LONG sourceTop =
        dib.topDown ? ySource : AddSat(dib.height, -(int64_t{ySource} + int64_t{heightSource}));
    if (!Blit(d.target, x, y, width, height, readsSource ? &source : nullptr, xSource, sourceTop,
              widthSource, heightSource, rop3))
        return 0;
    // A negative height asks for mirroring, so the row count is returned without its sign.
    return heightSource < 0 ? -heightSource : heightSource;
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    GdiLock lock(DisplayLock());
    const auto* info = static_cast<const BITMAPINFO*>(packedDib);
    DibFormat dib;
    // No device context is involved, so DIB_PAL_COLORS indexes are looked up in the default
    // palette.
    if (!ParseDib(info, usage, nullptr, dib)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BYTE* bits =
        static_cast<const BYTE*>(packedDib) + info->bmiHeader.biSize + dib.tableBytes;
    auto brush = std::make_shared<BrushObject>();
    brush->style = BS_DIBPATTERNPT;
    // The brush holds its own copy of the pixels, so the packed DIB may be freed after the call.
    brush->pattern = DibRows(dib, dib.height, bits);
    if (!brush->pattern) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBRUSH>(AddObject(brush));
}
