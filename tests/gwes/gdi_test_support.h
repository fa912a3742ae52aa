// Helpers for the GDI tests: DIB sections in every format the GDI draws on, read back through
// their own bits with the pixel layouts of the raster rules (independently of the engine), and
// a model of colour realisation for the colours the tests use.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows.h"

namespace gdi_test {

// A DIB format: depth, colour table for 1 to 8 bits, and the 16-bit variant.
struct Format {
    std::string name;
    int bits;
    // The position in the list is the pixel value; Canvas writes the entries to the DIB's colour
    // table in this order.
    std::vector<COLORREF> palette; // 1 to 8 bits
    bool rgb565 = false;           // 16 bits: BI_BITFIELDS 5-6-5 (else BI_RGB 5-5-5)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Format.
inline void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

inline std::vector<COLORREF> Palette256() {
    // Distinct colours; the first entries are the ones the tests draw with.
    std::vector<COLORREF> colors = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(255, 0, 0),
                                    RGB(0, 0, 255),   RGB(0, 255, 0),     RGB(255, 255, 0),
                                    RGB(0, 255, 255), RGB(255, 0, 255)};
    // Red equals i, so no two of these entries are alike. For i=8 the colour is RGB(8, 247, 56).
    for (int i = 8; i < 256; ++i)
        colors.push_back(RGB(i, 255 - i, (i * 7) & 0xFF));
    return colors;
}

// Tests pick formats by index (3 for 8 bits, 7 for 32 bits), so a new format belongs at the end of
// the list.
inline std::vector<Format> AllFormats() {
    const std::vector<COLORREF> p256 = Palette256();
    const std::vector<COLORREF> p16(p256.begin(), p256.begin() + 16);
    return {
        {"1bpp", 1, {RGB(0, 0, 0), RGB(255, 255, 255)}},
        {"2bpp", 2, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)}},
        {"4bpp", 4, p16},
        {"8bpp", 8, p256},
        {"16bpp565", 16, {}, true},
        {"16bpp555", 16, {}, false},
        {"24bpp", 24, {}},
        {"32bpp", 32, {}},
    };
}

// The colour tests draw with where a format has it: red, else black.
inline COLORREF InkOf(const Format& f) {
    return f.bits == 1 ? RGB(0, 0, 0) : RGB(255, 0, 0);
}
// A second colour: blue, else white.
inline COLORREF OtherOf(const Format& f) {
    return f.bits == 1 ? RGB(255, 255, 255) : RGB(0, 0, 255);
}

// The pixel value of a colour the format holds exactly (the nearest entry for indexed formats).
inline ULONG Encode(const Format& f, COLORREF c) {
    const ULONG r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (f.bits <= 8) {
        // The start value is above the largest possible distance, 3 * 255 * 255, so the first
        // entry is always taken. An empty palette gives 0.
        ULONG best = 0, bestDistance = 0xFFFFFFFF;
        for (ULONG i = 0; i < f.palette.size(); ++i) {
            const COLORREF e = f.palette[i];
            // The parts are made signed before subtracting, since unsigned differences would wrap
            // around.
            const LONG dr = LONG(GetRValue(e)) - LONG(r), dg = LONG(GetGValue(e)) - LONG(g),
                       db = LONG(GetBValue(e)) - LONG(b);
            const ULONG d = ULONG(dr * dr + dg * dg + db * db);
            // On a tie the lower index stays. With the 2-bit table, RGB(250, 10, 0) is 125 away
            // from red and 62600 from black, so the result is 2.
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    // Low bits are dropped, not rounded. Pure red becomes 0xF800 in 5-6-5 and 0x7C00 in 5-5-5.
    if (f.bits == 16)
        return f.rgb565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                        : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // A COLORREF has red in its low byte but the pixel has blue there: RGB(255, 0, 0) is
    // 0x000000FF and its pixel value 0x00FF0000.
    return (r << 16) | (g << 8) | b;
}

inline ULONG ValueMask(const Format& f) {
    // 32 bits is a case of its own because shifting a 32-bit one by 32 is undefined. For 16 bits
    // the result is 0xFFFF.
    return f.bits == 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1;
}

// A DIB section selected into a memory device context.
class Canvas {
  public:
    // Failures are not reported here; callers ask Valid() before relying on the canvas. Rows are
    // bottom-up unless topDown is set.
    Canvas(const Format& format, int width, int height, bool topDown = false)
        : format_(format), width_(width), height_(height), topDown_(topDown) {
        // Room for the header and the largest colour table. The vector starts zeroed, so header
        // fields not set below are 0.
        std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * 4 + 12);
        auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = topDown ? -height : height;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(format.bits);
        info->bmiHeader.biCompression = BI_RGB;
        BYTE* table = buffer.data() + sizeof(BITMAPINFOHEADER);
        if (format.bits <= 8) {
            info->bmiHeader.biClrUsed = static_cast<DWORD>(format.palette.size());
            for (size_t i = 0; i < format.palette.size(); ++i) {
                const COLORREF c = format.palette[i];
                // RGBQUAD is stored blue first, the reverse of COLORREF.
                const RGBQUAD q{GetBValue(c), GetGValue(c), GetRValue(c), 0};
                std::memcpy(table + 4 * i, &q, 4);
            }
        } else if (format.bits == 16 && format.rgb565) {
            info->bmiHeader.biCompression = BI_BITFIELDS;
            // Three DWORDs, red, green, blue, take the place of the colour table right after the
            // header.
            const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
            std::memcpy(table, masks, sizeof masks);
        }
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<BYTE*>(bits);
        // Rows are padded to 4 bytes. 24 pixels at 1 bit give (24 + 31) / 32 = 1 unit, so 4 bytes;
        // 10 pixels at 24 bits give 8 units, so 32 bytes.
        stride_ = ((width * format.bits + 31) / 32) * 4;
        old_ = SelectObject(dc_, bitmap_);
    }
    // The bitmap must leave the device context before it is deleted, so the original one is put
    // back first.
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // A copy would release the same handles a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Valid() const { return dc_ && bitmap_ && bits_; }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    BYTE* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    const Format& format() const { return format_; }

    // In a bottom-up DIB the top row comes last in memory: with height 16, y=0 is at 15 * stride_.
    // The coordinate is not checked.
    BYTE* Row(int y) const { return bits_ + size_t(topDown_ ? y : height_ - 1 - y) * stride_; }

    // The pixel value at (x, y), read straight from the DIB's bits.
    ULONG At(int x, int y) const {
        const BYTE* row = Row(y);
        switch (format_.bits) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 2:
            // At 2 bits the first pixel is in the lowest bits, the opposite of the 1-bit and 4-bit
            // layouts: pixel 1 is bits 2 and 3.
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

    // Writes straight to the bits, so the clip region and raster operation of the device context
    // have no effect. Below 8 bits the neighbours in the byte are kept, and bits of v beyond the
    // depth are dropped.
    void Set(int x, int y, ULONG v) {
        BYTE* row = Row(y);
        switch (format_.bits) {
        case 1:
            // For x=2 the mask 0x80 >> 2 is 0x20, and v is shifted left by 5 to the same bit.
            row[x / 8] = BYTE((row[x / 8] & ~(0x80 >> x % 8)) | ((v & 1) << (7 - x % 8)));
            break;
        case 2:
            row[x / 4] = BYTE((row[x / 4] & ~(3 << 2 * (x % 4))) | ((v & 3) << 2 * (x % 4)));
            break;
        case 4:
            row[x / 2] = x % 2 ? BYTE((row[x / 2] & 0xF0) | (v & 0x0F))
                               : BYTE((row[x / 2] & 0x0F) | ((v & 0x0F) << 4));
            break;
        case 8:
            row[x] = BYTE(v);
            break;
        case 16:
            row[2 * x] = BYTE(v);
            row[2 * x + 1] = BYTE(v >> 8);
            break;
        case 24:
            row[3 * x] = BYTE(v);
            row[3 * x + 1] = BYTE(v >> 8);
            row[3 * x + 2] = BYTE(v >> 16);
            break;
        default:
            std::memcpy(row + 4 * x, &v, 4);
            break;
        }
    }

    void Fill(ULONG v) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                Set(x, y, v);
    }

    // Every pixel value, row by row.
    std::vector<ULONG> Pixels() const {
        std::vector<ULONG> out;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                out.push_back(At(x, y));
        return out;
    }

  private:
    Format format_;
    int width_;
    int height_;
    bool topDown_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    // The bitmap the device context started with, kept for the destructor.
    HGDIOBJ old_ = nullptr;
    // Memory of the DIB section: it goes away with bitmap_ and is not freed separately.
    BYTE* bits_ = nullptr;
    int stride_ = 0;
};

// The ROP3 result of the raster rules, bit by bit.
inline ULONG Rop3(ULONG rop, ULONG p, ULONG s, ULONG d) {
    ULONG r = 0;
    for (int bit = 0; bit < 32; ++bit) {
        // Pattern, source and target bits form a number from 0 to 7 that picks one bit of the
        // code. With 0xCC, source 1 and the others 0 give index 2, where the bit is 1: the source
        // is copied.
        const ULONG index = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        r |= ((rop >> index) & 1) << bit;
    }
    return r;
}

// A solid brush selected for the life of the object.
class SelectedBrush {
  public:
    SelectedBrush(HDC dc, COLORREF color) : dc_(dc), brush_(CreateSolidBrush(color)) {
        old_ = SelectObject(dc_, brush_);
    }
    // Must run while the device context still exists, so declare the object after its Canvas.
    // Several on one context undo their selections in reverse order.
    ~SelectedBrush() {
        SelectObject(dc_, old_);
        DeleteObject(brush_);
    }
    SelectedBrush(const SelectedBrush&) = delete;
    SelectedBrush& operator=(const SelectedBrush&) = delete;

  private:
    HDC dc_;
    HBRUSH brush_;
    HGDIOBJ old_;
};

// Works as SelectedBrush does, for a pen: the pen is owned here and the former one comes back on
// destruction.
class SelectedPen {
  public:
    SelectedPen(HDC dc, COLORREF color, int width = 1, int style = PS_SOLID)
        : dc_(dc), pen_(CreatePen(style, width, color)) {
        old_ = SelectObject(dc_, pen_);
    }
    ~SelectedPen() {
        SelectObject(dc_, old_);
        DeleteObject(pen_);
    }
    SelectedPen(const SelectedPen&) = delete;
    SelectedPen& operator=(const SelectedPen&) = delete;

  private:
    HDC dc_;
    HPEN pen_;
    HGDIOBJ old_;
};

} // namespace gdi_test
