// DrvPaint: every pixel of the clip region gets MIX(brush, destination).
#include "ddi.h"

// Opens the target and decodes the MIX first, since only a MIX that uses the pattern needs the
// brush opened. One MixPainter then fills each clip rectangle row by row, and Touch notes it for
// the copy made when the target is destroyed.
BOOL APIENTRY DrvPaint(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brushObject, POINTL* brushOrigin,
                       MIX mix) {
    ddi::DrawTarget target;
    ULONG table;
    if (!target.Open(surface) || !ddi::MixTable(mix, &table))
        return FALSE;
    ddi::Brush brush;
    if (ddi::MixUsesPattern(table) && !brush.Open(brushObject, brushOrigin))
        return FALSE;
    std::vector<RECTL> rects;
    if (!ddi::ClipRectangles(clip, target.Bounds(), &rects))
        return FALSE;
    ddi::MixPainter painter(target, rects, brush, table);
    for (const RECTL& r : rects) {
        for (LONG y = r.top; y < r.bottom; ++y)
            painter.SpanInClip(y, r.left, r.right);
        target.Touch(r);
    }
    return TRUE;
}
