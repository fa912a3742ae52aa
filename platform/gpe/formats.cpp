// Format codes and the surface behind a SURFOBJ.
#include <algorithm>

#include "gpe.h"

namespace gpe {

// Converts between format codes and bits per pixel, works out row sizes, and turns a SURFOBJ into
// a checked SurfaceView. A format without a fixed depth listed here counts as 0 bits, and
// ViewOfSurface refuses a surface with that depth. The memory bounds of a view rely on its stride,
// which may be negative.
ULONG BitsOfGPEFormat(ULONG format) {
    switch (format) {
    case gpe1Bpp:
        return 1;
    case gpe2Bpp:
        return 2;
    case gpe4Bpp:
        return 4;
    case gpe8Bpp:
        return 8;
    case gpe16Bpp:
        return 16;
    case gpe24Bpp:
        return 24;
    case gpe32Bpp:
        return 32;
    default:
        return 0;
    }
}

ULONG GPEFormatOfBits(ULONG bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return gpe1Bpp;
    case 2:
        return gpe2Bpp;
    case 4:
        return gpe4Bpp;
    case 8:
        return gpe8Bpp;
    case 16:
        return gpe16Bpp;
    case 24:
        return gpe24Bpp;
    case 32:
        return gpe32Bpp;
    default:
        return gpeUndefined;
    }
}

ULONG GPEFormatOfBitmapFormat(ULONG bitmapFormat) {
    if (bitmapFormat == BMF_4RLE || bitmapFormat == BMF_8RLE)
        return gpeRLE;
    return GPEFormatOfBits(BitsOfBitmapFormat(bitmapFormat));
}

// Rounds up to whole bytes: 10 pixels at 1 bit give 17 / 8 = 2. The product is formed in 64 bits
// so that a wide row cannot overflow before the division.
LONG RowBytes(LONG width, ULONG bitsPerPixel) {
    return static_cast<LONG>((static_cast<int64_t>(width) * bitsPerPixel + 7) / 8);
}

// Rounds up to a multiple of 4: 5 pixels at 24 bits take 15 bytes, giving a stride of 16.
LONG AlignedStride(LONG width, ULONG bitsPerPixel) {
    return (RowBytes(width, bitsPerPixel) + 3) & ~3;
}

const BYTE* SurfaceView::MemoryBegin() const {
    if (height <= 0)
        return scan0;
    // With a negative stride the last row, not scan0, has the lowest address.
    return std::min(scan0, Row(height - 1));
}

const BYTE* SurfaceView::MemoryEnd() const {
    if (height <= 0)
        return scan0;
    // Adds the bytes the pixels use, not the stride, so padding after the highest row is left out.
    return std::max(scan0, Row(height - 1)) + RowBytes(width, bitsPerPixel);
}

bool ViewOfSurface(const SURFOBJ* surface, SurfaceView* view) {
    if (!surface || !view)
        return false;
    SurfaceView result;
    // A surface with a dhsurf is described by its GPESurf alone; the SURFOBJ's own size and
    // pointer are then not read.
    if (surface->dhsurf) {
        auto* gpeSurf = reinterpret_cast<GPESurf*>(surface->dhsurf);
        result.scan0 = gpeSurf->Buffer();
        result.stride = gpeSurf->Stride();
        result.width = gpeSurf->Width();
        result.height = gpeSurf->Height();
        result.bitsPerPixel = BitsOfGPEFormat(gpeSurf->Format());
        result.gpeSurf = gpeSurf;
    } else {
        result.scan0 = static_cast<BYTE*>(surface->pvScan0);
        result.stride = surface->lDelta;
        result.width = surface->sizlBitmap.cx;
        result.height = surface->sizlBitmap.cy;
        result.bitsPerPixel = BitsOfBitmapFormat(surface->iBitmapFormat);
    }
    if (result.bitsPerPixel == 0 || result.width < 0 || result.height < 0)
        return false;
    if (result.width > 0 && result.height > 0) {
        if (!result.scan0)
            return false;
        // Widened before negating, because the smallest LONG has no positive counterpart in 32
        // bits.
        const int64_t magnitude = result.stride < 0 ? -int64_t{result.stride} : result.stride;
        // A single row never steps by the stride, so any stride passes there.
        if (result.height > 1 && magnitude < RowBytes(result.width, result.bitsPerPixel))
            return false;
    }
    *view = result;
    return true;
}

} // namespace gpe
