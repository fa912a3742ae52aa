// The engine's drawing entries with the display driver entries' signatures: each reads the
// engine records through the engine's own callback table, as a driver would.
#include "eng_raster.h"
#include "gwes.h"

namespace gwes {
namespace {

// Each entry fetches the callback table, returns FALSE if there is none, and otherwise passes its
// arguments to the routine of the same purpose in eng, whose result it returns. Nothing is kept
// between calls here.
const ENGCALLBACKS* Callbacks() {
    return EngineCallbacks();
}

} // namespace

// The realised pattern goes into memory obtained through the brush's allocation callback; mask and
// hatch are passed on but not used there.
BOOL APIENTRY EngRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::RealizeBrush(*cb, brush, target, pattern, mask, xlate, hatch) : FALSE;
}

// There is no target rectangle: the whole surface is painted, limited by the clip.
BOOL APIENTRY EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrg, MIX mix) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::Paint(*cb, target, clip, brush, brushOrg, mix) : FALSE;
}

// The low byte of rop4 applies where the mask is 1, the next byte where it is 0; without a mask
// only the low byte counts.
BOOL APIENTRY EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::BitBlt(*cb, target, source, mask, clip, xlate, targetRect, sourcePoint,
                            maskPoint, brush, brushOrg, rop4)
              : FALSE;
}

BOOL APIENTRY EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::CopyBits(*cb, target, source, clip, xlate, targetRect, sourcePoint) : FALSE;
}

// The halftone origin, mode and flags have no effect: stretching picks one source pixel per target
// pixel, without blending.
BOOL APIENTRY EngAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL* /*halftoneOrg*/, RECTL* targetRect,
                        RECTL* sourceRect, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg,
                        ROP4 rop4, ULONG /*mode*/, ULONG /*flags*/) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::AnyBlt(*cb, target, source, mask, clip, xlate, targetRect, sourceRect,
                            maskPoint, brush, brushOrg, rop4)
              : FALSE;
}

// transColor is compared with the source pixel before translation, so it must be a value in the
// source's format.
BOOL APIENTRY EngTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transColor) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::TransparentBlt(*cb, target, source, clip, xlate, targetRect, sourceRect,
                                    transColor)
              : FALSE;
}

// The transform and line attributes are ignored, so lines are one pixel wide and solid.
BOOL APIENTRY EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* /*xform*/,
                            BRUSHOBJ* brush, POINTL* brushOrg, LINEATTRS* /*lineAttrs*/, MIX mix) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::StrokePath(*cb, target, path, clip, brush, brushOrg, mix) : FALSE;
}

// Without FP_WINDINGMODE in options, the even-odd rule decides what is inside.
BOOL APIENTRY EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrg, MIX mix, FLONG options) {
    const ENGCALLBACKS* cb = Callbacks();
    return cb ? eng::FillPath(*cb, target, path, clip, brush, brushOrg, mix, options) : FALSE;
}

} // namespace gwes
