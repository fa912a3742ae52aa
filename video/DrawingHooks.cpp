// The drawing hooks. Each hands its surfaces to the device driver with the device driver's PDEV
// in them and gives the graphics system the device driver's result.
#include "VideoPrivate.h"

namespace video {

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch) {
    PdevExchange exchange(target, pattern, mask);
    return CallDevice<&DRVENABLEDATA::DrvRealizeBrush>(brush, target, pattern, mask, xlate, hatch);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                            BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* line, MIX mix) {
    PdevExchange exchange(surface);
    return CallDevice<&DRVENABLEDATA::DrvStrokePath>(surface, path, clip, xform, brush, brushOrigin,
                                                     line, mix);
}

BOOL APIENTRY DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrigin, MIX mix, FLONG options) {
    PdevExchange exchange(surface);
    return CallDevice<&DRVENABLEDATA::DrvFillPath>(surface, path, clip, brush, brushOrigin, mix,
                                                   options);
}

BOOL APIENTRY DrvPaint(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                       MIX mix) {
    PdevExchange exchange(surface);
    return CallDevice<&DRVENABLEDATA::DrvPaint>(surface, clip, brush, brushOrigin, mix);
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    PdevExchange exchange(target, source, mask);
    return CallDevice<&DRVENABLEDATA::DrvBitBlt>(target, source, mask, clip, xlate, targetRect,
                                                 sourcePoint, maskPoint, brush, brushOrigin, rop4);
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint) {
    PdevExchange exchange(target, source);
    return CallDevice<&DRVENABLEDATA::DrvCopyBits>(target, source, clip, xlate, targetRect,
                                                   sourcePoint);
}

BOOL APIENTRY DrvAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL* halftoneOrigin, RECTL* targetRect,
                        RECTL* sourceRect, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                        ROP4 rop4, ULONG mode, ULONG bltFlags) {
    PdevExchange exchange(target, source, mask);
    return CallDevice<&DRVENABLEDATA::DrvAnyBlt>(target, source, mask, clip, xlate, halftoneOrigin,
                                                 targetRect, sourceRect, maskPoint, brush,
                                                 brushOrigin, rop4, mode, bltFlags);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transparentColor) {
    PdevExchange exchange(target, source);
    return CallDevice<&DRVENABLEDATA::DrvTransparentBlt>(target, source, clip, xlate, targetRect,
                                                         sourceRect, transparentColor);
}

BOOL APIENTRY DrvSetPalette(DHPDEV pdev, PALOBJ* palette, FLONG options, ULONG first, ULONG count) {
    return CallDevice<&DRVENABLEDATA::DrvSetPalette>(ToDevicePdev(pdev), palette, options, first,
                                                     count);
}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ* surface, SURFOBJ* mask, SURFOBJ* colors, XLATEOBJ* xlate,
                                  LONG hotX, LONG hotY, LONG x, LONG y, RECTL* bounds,
                                  FLONG options) {
    PdevExchange exchange(surface, mask, colors);
    return CallDevice<&DRVENABLEDATA::DrvSetPointerShape>(surface, mask, colors, xlate, hotX, hotY,
                                                          x, y, bounds, options);
}

VOID APIENTRY DrvMovePointer(SURFOBJ* surface, LONG x, LONG y, RECTL* bounds) {
    PdevExchange exchange(surface);
    CallDevice<&DRVENABLEDATA::DrvMovePointer>(surface, x, y, bounds);
}

} // namespace video
