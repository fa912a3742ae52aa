// The graphics engine's own rasteriser: the display driver interface's drawing entries carried
// out on engine bitmaps (memory device contexts draw through them), format conversion and
// colour realisation, and the recipe for drawing icons.
//
// The entries take the display driver entries' signatures and follow the same pixel rules as
// the device's display driver, so that the same drawing on a screen and on a memory bitmap of
// the same format gives the same pixels. Surfaces are engine bitmaps:
// `pvScan0` points at the top row, `lDelta` is the signed row distance, `sizlBitmap` the size
// and `iBitmapFormat` one of BMF_1BPP, BMF_2BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP and
// BMF_32BPP. Clip, path and brush records are read only through the engine callback table
// (CLIPOBJ_cEnumStart / CLIPOBJ_bEnum, PATHOBJ_vEnumStart / PATHOBJ_bEnum,
// BRUSHOBJ_pvGetRbrush / BRUSHOBJ_pvAllocRbrush), exactly as a driver reads them, so the
// entries work with any engine records.
//
// Every entry returns FALSE, without drawing, when its records cannot be used safely: a
// surface without bits, of an unsupported format or with rows shorter than their pixels; a
// null target rectangle or point where the operation needs one; a MIX whose low byte is not a
// binary raster code 1 to 16; a brush the operation needs that cannot be read. A target pixel
// whose source or mask pixel would lie outside the source or mask surface is left unchanged.
// Inputs the raster operation does not depend on (a source for a pattern fill, a mask when
// both halves of the ROP4 are equal) are not read.
#pragma once

#include <vector>

#include "winddi.h"

namespace gwes {

// ---- The drawing entries, with the engine's callback table ----------------------------------
//
// What a display driver's DrvXxx entry does, on engine bitmaps. These read the engine records
// through gwes::EngineCallbacks(). Their addresses can stand in an entry table.

// Realises a pattern brush for an engine-bitmap target: reads the pattern surface (translated
// by `xlate`, cut to the target's depth) into a block allocated with BRUSHOBJ_pvAllocRbrush.
// The mask surface and the hatch index play no part (the pattern already holds the hatch).
BOOL APIENTRY EngRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch);
// Every pixel of the clip region (the whole surface for a null or trivial clip) gets
// MIX(brush, destination).
BOOL APIENTRY EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrg, MIX mix);
// ROP4 of pattern, translated source, destination and 1-bit mask over `targetRect`. Source and
// target may be the same surface and overlap.
BOOL APIENTRY EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4);
// EngBitBlt with ROP4 0xCCCC, no mask and no brush.
BOOL APIENTRY EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint);
// EngBitBlt with the source rectangle stretched onto the target rectangle (both well ordered).
// The mask is not stretched: its pixel for target (x, y) is maskPoint + (x - left, y - top).
// The half-tone origin, the stretch mode and the flags play no part.
BOOL APIENTRY EngAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL* halftoneOrg, RECTL* targetRect, RECTL* sourceRect,
                        POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4, ULONG mode,
                        ULONG flags);
// The source rectangle stretched onto the target rectangle; source pixels whose value (before
// translation) equals `transColor` leave the target unchanged.
BOOL APIENTRY EngTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transColor);
// Cosmetic one-pixel lines along the path with MIX(brush, destination) per step. Path points
// are whole pixels in 28.4 (fractions are dropped towards minus infinity).
BOOL APIENTRY EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                            BRUSHOBJ* brush, POINTL* brushOrg, LINEATTRS* lineAttrs, MIX mix);
// Fills the path's closed polygons (pixel centres inside, FP_ALTERNATEMODE or FP_WINDINGMODE)
// with MIX(brush, destination).
BOOL APIENTRY EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrg, MIX mix, FLONG options);

namespace eng {

// ---- The same entries with an explicit callback table -----------------------------------------
//
// The EngXxx entries above call these with gwes::EngineCallbacks(); tests call them with
// their own records and table.

PLATFORM_API BOOL RealizeBrush(const ENGCALLBACKS& cb, BRUSHOBJ* brush, SURFOBJ* target,
                               SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
PLATFORM_API BOOL Paint(const ENGCALLBACKS& cb, SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush,
                        POINTL* brushOrg, MIX mix);
PLATFORM_API BOOL BitBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask,
                         CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint,
                         POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4);
PLATFORM_API BOOL CopyBits(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip,
                           XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint);
PLATFORM_API BOOL AnyBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask,
                         CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect,
                         POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4);
PLATFORM_API BOOL TransparentBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source,
                                 CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                                 RECTL* sourceRect, ULONG transColor);
PLATFORM_API BOOL StrokePath(const ENGCALLBACKS& cb, SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip,
                             BRUSHOBJ* brush, POINTL* brushOrg, MIX mix);
PLATFORM_API BOOL FillPath(const ENGCALLBACKS& cb, SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip,
                           BRUSHOBJ* brush, POINTL* brushOrg, MIX mix, FLONG options);

// The fast paths (solid fills, same-format copies, the text mask, polygon spans) are on by
// default; switched off, every entry runs its per-pixel reference code. Both give the same
// pixels; tests compare them. Process-wide.
PLATFORM_API void SetFastPaths(bool enabled);
PLATFORM_API bool FastPathsEnabled();

// ---- Formats and colours ----------------------------------------------------------------------

// Bits per pixel of a BMF_* format the engine draws on; 0 for any other.
PLATFORM_API ULONG BitsPerPixel(ULONG iBitmapFormat);
// The pixel value with every bit of the depth set (white on grey and direct formats).
PLATFORM_API ULONG AllOnes(ULONG iBitmapFormat);

// A palette as COLORREFs (0x00BBGGRR). Null entries: the format is direct (16, 24, 32 bits) or
// grey (1 to 8 bits: 0 black, all ones white).
struct Palette {
    const COLORREF* entries = nullptr;
    ULONG count = 0;
};

// The pixel value of a colour (its top byte is ignored):
// - indexed (1 to 8 bits with a palette): the nearest of the first 2^depth entries by squared
//   RGB distance, the lowest index on a tie;
// - grey (1 to 8 bits without a palette): luminance (r*30 + g*59 + b*11)/100, truncated to the
//   depth's top bits;
// - 16 bits: RGB 5-6-5 by truncation; 24 and 32 bits: 0xRRGGBB.
PLATFORM_API ULONG RealizeColor(COLORREF color, ULONG iBitmapFormat, Palette palette);
// The colour of a pixel value: the palette entry (black beyond the palette); the grey level
// spread over 0..255; 5-6-5 expanded with r8 = r5<<3 | r5>>2, g8 = g6<<2 | g6>>4.
PLATFORM_API COLORREF UnrealizeColor(ULONG pixel, ULONG iBitmapFormat, Palette palette);
// The XO_TABLE from an indexed or grey source format (every value of its depth) to a target
// format: entry v is the target pixel of the source colour v. Empty for a direct source.
PLATFORM_API std::vector<ULONG> BuildXlateTable(ULONG sourceFormat, Palette sourcePalette,
                                                ULONG targetFormat, Palette targetPalette);
// Converts the rectangle `sourceRect` of `source` into `target` at `targetPoint`, colour by
// colour: each source pixel becomes the target pixel of its colour. Any depth or palette on
// either side. Clipped to both surfaces; the two may share memory. FALSE for unusable records.
PLATFORM_API BOOL ConvertBits(SURFOBJ* target, Palette targetPalette, POINTL targetPoint,
                              SURFOBJ* source, Palette sourcePalette, RECTL sourceRect);

// An engine bitmap that owns its bits: top-down rows, each padded to a multiple of 4 bytes,
// cleared to zero. Not copyable (the record points into the bits); moving keeps it valid.
class PLATFORM_API Bitmap {
  public:
    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;

    // False (and an empty bitmap) for an unsupported format, a negative size or one too big.
    bool Create(ULONG iBitmapFormat, LONG cx, LONG cy);
    SURFOBJ* Surface() { return &surface_; }
    BYTE* Bits() { return bits_.data(); }

  private:
    SURFOBJ surface_{};
    std::vector<BYTE> bits_;
};

// ---- Icons ------------------------------------------------------------------------------------
//
// An icon is an AND mask (1 bit per pixel) and an XOR colour image. DrawIconEx's pixel work is
// two blits through the same entry as any other blit (DrvBitBlt on the screen, EngBitBlt on an
// engine bitmap; DrvAnyBlt / EngAnyBlt with the icon's rectangle as source rectangle when the
// icon is drawn at another size), with no mask surface, no brush and the same clip:
//   1. DI_MASK part: source = the AND mask, ROP4 kIconMaskRop (SRCAND, 0x8888), translated with
//      an XO_TABLE of two entries { 0, AllOnes(target format) }: a mask 0 clears the target
//      pixel, a mask 1 keeps it.
//   2. DI_IMAGE part: source = the colour image, ROP4 kIconImageRop (SRCINVERT, 0x6666),
//      translated into the target's format as any source (XO_TABLE for an indexed image, the
//      image converted with ConvertBits first for a direct image of another format).
// DI_NORMAL issues 1 then 2; DI_MASK only 1; DI_IMAGE only 2 with ROP4 0xCCCC (source copy).
inline constexpr ROP4 kIconMaskRop = 0x8888;
inline constexpr ROP4 kIconImageRop = 0x6666;
inline constexpr ROP4 kIconImageOnlyRop = 0xCCCC;

// The text recipe (for reference): the string's 1-bit mask (eng_text.h) as mask surface, no
// source, the text colour as a solid brush, ROP4 kTextRop; an opaque background is a Paint of
// the background rectangle with R2 13 before it. Opaque text whose glyphs stay inside their cell
// is one blit instead: the mask as a 1-bit source translated to the background (0) and text (1)
// colours, ROP4 kOpaqueTextRop.
inline constexpr ROP4 kTextRop = 0xAAF0;
inline constexpr ROP4 kOpaqueTextRop = 0xCCCC;

} // namespace eng
} // namespace gwes
