// The GPE display-driver library: the surface class `GPESurf`, the driver base class `GPE`, and
// the helpers that GPE-style display drivers share (format codes, the surface behind a SURFOBJ,
// per-depth pixel access).
//
// The library is linked statically into each display driver and into the display filter, so
// every module has its own copy of the classes; what crosses modules is the binary layout below,
// never a virtual call.
//
// Binary layout (the contract the display filter relies on):
// - A `GPE` object (a driver's PDEV) holds, after its vtable pointer, the address of its primary
//   `GPESurf`: the second pointer-sized field.
// - A `GPESurf` holds, after its vtable pointer, in this order: the buffer address (row 0, the
//   top row), the signed stride in bytes (LONG), the GPE format code (ULONG), the
//   in-video-memory flag (LONG, non-zero when the buffer is video memory), the offset of the
//   buffer in video memory (ULONG), the width and the height (LONG), the bits per pixel (ULONG)
//   and whether the surface owns its buffer (ULONG). On the 32-bit device that is 40 bytes; here
//   the buffer address is 8 bytes, so 48.
// The filter reads the second field of the PDEV, then the buffer, stride, in-video-memory flag,
// width and height of that surface.
#pragma once

#include <cstddef>

#include "winddi.h"

// GPE format codes (the format field of a GPESurf).
enum GPEFormat : ULONG {
    gpe1Bpp = 0,
    gpe2Bpp = 1,
    gpe4Bpp = 2,
    gpe8Bpp = 3,
    gpe16Bpp = 4,
    gpe24Bpp = 5,
    gpe32Bpp = 6,
    gpeUndefined = 8,
    gpeRLE = 9,
};

// The fields of a GPESurf after its vtable pointer, in contract order.
struct GPESurfFields {
    BYTE* buffer;            // row 0 (the top row)
    LONG stride;             // signed distance in bytes from one row to the next
    ULONG format;            // GPEFormat
    LONG inVideoMemory;      // non-zero: the buffer lies in video memory
    ULONG videoMemoryOffset; // where in video memory (0 when not in video memory)
    LONG width;
    LONG height;
    ULONG bitsPerPixel; // of the format; 0 for gpeUndefined and gpeRLE
    ULONG ownsBuffer;   // non-zero: the surface allocated its buffer and frees it
};
static_assert(offsetof(GPESurfFields, buffer) == 0);
static_assert(offsetof(GPESurfFields, stride) == sizeof(void*));
static_assert(offsetof(GPESurfFields, format) == sizeof(void*) + 4);
static_assert(offsetof(GPESurfFields, inVideoMemory) == sizeof(void*) + 8);
static_assert(offsetof(GPESurfFields, videoMemoryOffset) == sizeof(void*) + 12);
static_assert(offsetof(GPESurfFields, width) == sizeof(void*) + 16);
static_assert(offsetof(GPESurfFields, height) == sizeof(void*) + 20);
static_assert(sizeof(GPESurfFields) == sizeof(void*) + 8 * 4);

// A surface of a GPE driver. Its only virtual operation is its (deleting) destructor, so that a
// surface object created by one module can be read by another.
class GPESurf {
  public:
    // A surface over memory it does not own: `scan0` is row 0, `stride` may be negative.
    GPESurf(LONG width, LONG height, void* scan0, LONG stride, ULONG format);
    // A surface with its own zeroed buffer in system memory, rows top-down, the stride
    // rounded up to 4 bytes. Check `Valid()`: the buffer is null when it could not be
    // allocated or the format or size is unusable.
    GPESurf(LONG width, LONG height, ULONG format);
    virtual ~GPESurf();

    GPESurf(const GPESurf&) = delete;
    GPESurf& operator=(const GPESurf&) = delete;

    bool Valid() const { return fields_.buffer != nullptr; }
    BYTE* Buffer() const { return fields_.buffer; }
    LONG Stride() const { return fields_.stride; }
    ULONG Format() const { return fields_.format; }
    bool InVideoMemory() const { return fields_.inVideoMemory != 0; }
    ULONG VideoMemoryOffset() const { return fields_.videoMemoryOffset; }
    LONG Width() const { return fields_.width; }
    LONG Height() const { return fields_.height; }
    ULONG BitsPerPixel() const { return fields_.bitsPerPixel; }
    bool OwnsBuffer() const { return fields_.ownsBuffer != 0; }

    // Marks the surface as lying in video memory at `offset`.
    void SetVideoMemory(ULONG offset) {
        fields_.inVideoMemory = 1;
        fields_.videoMemoryOffset = offset;
    }

    // The contract fields, for readers that check the layout.
    const GPESurfFields& Fields() const { return fields_; }

  private:
    GPESurfFields fields_;
};
// The vtable pointer, then the fields with nothing between: the fields start at the second
// pointer-sized slot.
static_assert(sizeof(GPESurf) == sizeof(void*) + sizeof(GPESurfFields));
static_assert(sizeof(GPESurf) == 2 * sizeof(void*) + 8 * 4);
static_assert(alignof(GPESurf) == alignof(void*));

// The base of a GPE display driver's device object (its PDEV).
class GPE {
  public:
    virtual ~GPE();

    GPE(const GPE&) = delete;
    GPE& operator=(const GPE&) = delete;

    // The primary surface: the panel the driver shows. Null until the driver enables it.
    GPESurf* PrimarySurface() const { return fields_.primarySurface; }

  protected:
    GPE() = default;
    // The driver keeps ownership; the base only publishes the address.
    void SetPrimarySurface(GPESurf* surface) { fields_.primarySurface = surface; }

  private:
    struct Fields {
        GPESurf* primarySurface = nullptr;
    };
    Fields fields_;
};
// The vtable pointer, then the primary surface's address: the second pointer-sized field. A
// driver's own members follow.
static_assert(sizeof(GPE) == 2 * sizeof(void*));

namespace gpe {

// Bits per pixel of a GPE format code; 0 for gpeUndefined, gpeRLE and unknown codes.
ULONG BitsOfGPEFormat(ULONG format);
// The GPE format code of a depth; gpeUndefined for an unsupported depth.
ULONG GPEFormatOfBits(ULONG bitsPerPixel);
// The GPE format code of a bitmap format (iBitmapFormat): 1, 9, 2, 3, 4, 5, 6 give 0 to 6, the
// RLE formats 7 and 8 give gpeRLE, anything else gpeUndefined.
ULONG GPEFormatOfBitmapFormat(ULONG bitmapFormat);
// The bytes a row of `width` pixels occupies: ceil(width * bpp / 8).
LONG RowBytes(LONG width, ULONG bitsPerPixel);
// A row length rounded up to 4 bytes, as display hardware and GPE surfaces lay rows out.
LONG AlignedStride(LONG width, ULONG bitsPerPixel);

// A surface as a drawing routine addresses it: row y starts at scan0 + y * stride.
struct SurfaceView {
    BYTE* scan0 = nullptr;
    LONG stride = 0;
    LONG width = 0;
    LONG height = 0;
    ULONG bitsPerPixel = 0;
    GPESurf* gpeSurf = nullptr; // the GPE surface behind the SURFOBJ, if any

    BYTE* Row(LONG y) const { return scan0 + static_cast<ptrdiff_t>(y) * stride; }
    // The lowest address of the pixel memory and one past the highest.
    const BYTE* MemoryBegin() const;
    const BYTE* MemoryEnd() const;
};

// The surface behind a SURFOBJ: a GPE surface (`dhsurf` set: its buffer, stride, size and
// format) or an engine bitmap (`dhsurf` null: pvScan0, lDelta, sizlBitmap, iBitmapFormat).
// False for an unsupported format, a negative size, a missing buffer or a stride shorter than
// a row.
bool ViewOfSurface(const SURFOBJ* surface, SurfaceView* view);

// Per-depth pixel access. Pixel values are what the depth's layout stores.
struct PixelOps {
    ULONG bitsPerPixel;
    ULONG valueMask; // the bits a pixel value keeps at this depth
    ULONG (*read)(const BYTE* row, LONG x);
    void (*write)(BYTE* row, LONG x, ULONG value);
    // Sets pixels [x0, x1) of a row to `value` (already cut to the depth), leaving every other
    // bit of the row as it was.
    void (*fill)(BYTE* row, LONG x0, LONG x1, ULONG value);
};
// The operations of a depth (1, 2, 4, 8, 16, 24, 32); null for any other.
const PixelOps* PixelOpsFor(ULONG bitsPerPixel);

} // namespace gpe
