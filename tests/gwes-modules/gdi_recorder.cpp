// GdiRecorder.dll: records the engine's drawing calls, then forwards them to DDI.DLL.
#include "gdi_recorder.h"

#include <cstring>

using namespace gdi_recorder;

namespace {

// Everything recorded since the module was loaded. The wrappers below append to it in call order,
// and GdiRecorderState hands out its address.
State gState;
// A copy of the engine's callback table, filled in by DrvEnableDriver. The helpers that read
// clips, paths and palettes call through it, so it must be set before any wrapper runs.
ENGCALLBACKS gEngine{};
// DDI.DLL's own function table, left as the device filled it. The wrappers forward through it;
// forwarding through the table given to the engine would call the wrappers again.
DRVENABLEDATA gDevice{};
// DDI.DLL stays loaded for the life of the process that loaded the recorder (GWES.EXE); the
// platform frees a process's module references when it ends.
HMODULE gDeviceModule = nullptr;

// Returns the stored pixel value without translating it to a colour. x and y must lie inside the
// bitmap, as nothing is checked here. The row offset is computed as a signed value, so a negative
// lDelta works too.
ULONG ReadValue(const SURFOBJ* so, LONG x, LONG y) {
    const BYTE* row =
        static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (BitsOfBitmapFormat(so->iBitmapFormat)) {
    case 1:
        // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 7 by 0.
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
        // Here the order within the byte is the reverse of the 1-bit case: x = 0 takes the lowest
        // two bits and x = 3 the highest.
        return (row[x / 4] >> (2 * (x % 4))) & 3;
    case 4:
        // Even pixels are in the high half of the byte, odd ones in the low half.
        return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (row[2 * x + 1] << 8);
    case 24:
        return row[3 * x] | (row[3 * x + 1] << 8) | (ULONG(row[3 * x + 2]) << 16);
    case 32: {
        ULONG v;
        // memcpy reads the four bytes without requiring the row to be aligned for a ULONG.
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    default:
        return 0;
    }
}

// Walks a complex clip region three times with different buffer sizes and directions, so that a
// test can compare the results. A null clip gives a default Clip.
Clip ReadClip(CLIPOBJ* clip) {
    Clip out;
    if (clip == nullptr)
        return out;
    out.complexity = clip->iDComplexity;
    out.bounds = clip->rclBounds;
    // For other complexities the bounds are all that is recorded, and the rectangle lists stay
    // empty.
    if (clip->iDComplexity != DC_COMPLEX)
        return out;
    // A small buffer, so that the enumeration comes in several batches.
    struct {
        ULONG c;
        RECTL arcl[3];
    } batch;
    out.count = gEngine.CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    BOOL more = FALSE;
    // Ends the loop after 100000 rounds even if the engine keeps reporting more.
    int guard = 0;
    do {
        // The size passed tells the engine how much fits, here a count and three rectangles; seven
        // rectangles need at least three rounds. The return value says whether more remain, and
        // the last batch is still copied when it is FALSE.
        more = gEngine.CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        // The bound of 3 keeps the loop inside the array whatever count the engine writes.
        for (ULONG i = 0; i < batch.c && i < 3; ++i)
            out.rects.push_back(batch.arcl[i]);
    } while (more && ++guard < 100000);

    struct {
        ULONG c;
        RECTL arcl[1];
    } one;
    // The second pass runs in the opposite direction with a limit of 1 and room for one rectangle
    // per call. The count returned for that limit is kept beside the unlimited one.
    out.limitedCount = gEngine.CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_LEFTUP, 1);
    guard = 0;
    do {
        more = gEngine.CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one));
        if (one.c == 1)
            out.rectsLeftUp.push_back(one.arcl[0]);
    } while (more && ++guard < 100000);

    // The third pass offers room for the count alone. The preset value shows whether the engine
    // wrote a count at all, and both the count and the return value are kept.
    ULONG tiny[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    gEngine.CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    out.tinyMore = gEngine.CLIPOBJ_bEnum(clip, sizeof(ULONG), tiny);
    out.tinyCount = tiny[0];
    return out;
}

// Collects the path as figures of copied points. With a null path the list is empty and bounds is
// left as it was.
std::vector<Figure> ReadPath(PATHOBJ* path, RECTFX& bounds) {
    std::vector<Figure> figures;
    if (path == nullptr)
        return figures;
    gEngine.PATHOBJ_vGetBounds(path, &bounds);
    gEngine.PATHOBJ_vEnumStart(path);
    BOOL more = FALSE;
    int guard = 0;
    do {
        // Cleared for each round, so a call that fills in nothing adds no points and no flags.
        PATHDATA data{};
        more = gEngine.PATHOBJ_bEnum(path, &data);
        // A batch with this flag opens a new figure; one without it continues the last, so a long
        // figure may be spread over several batches.
        if (data.flags & PD_BEGINSUBPATH)
            figures.emplace_back();
        // If the first batch lacks the flag, a figure is made anyway, because back() on an empty
        // vector is undefined.
        if (figures.empty())
            figures.emplace_back();
        // The points are copied because pptfx is the engine's memory, not the recorder's.
        figures.back().points.insert(figures.back().points.end(), data.pptfx,
                                     data.pptfx + data.count);
        if (data.flags & PD_CLOSEFIGURE)
            figures.back().closed = true;
    } while (more && ++guard < 100000);
    return figures;
}

// Builds the part of a record that all drawing calls share. Each argument may be null, and the
// matching fields then keep their defaults. It has to run before the call is forwarded, so that it
// sees the arguments as the engine passed them.
Call Begin(const char* entry, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
           XLATEOBJ* xlate, BRUSHOBJ* brush, POINTL* brushOrg) {
    Call call;
    call.entry = entry;
    // The pointers are kept to tell which surface was meant. Their contents are copied below,
    // since the surfaces may change or be gone by the time the record is read.
    call.target = target;
    call.source = source;
    call.mask = mask;
    if (target)
        call.targetRecord = *target;
    if (source)
        call.sourceRecord = *source;
    if (mask)
        call.maskRecord = *mask;
    call.clip = ReadClip(clip);
    if (xlate) {
        call.hasXlate = true;
        call.xlateFlags = xlate->flXlate;
        if ((xlate->flXlate & XO_TABLE) && xlate->pulXlate)
            call.xlateTable.assign(xlate->pulXlate, xlate->pulXlate + xlate->cEntries);
        constexpr ULONG kSourcePalette = 1;
        // The first call passes no buffer and gets the number of entries. The second fills the
        // resized vector, which is then cut to the number actually delivered.
        const ULONG entries = gEngine.XLATEOBJ_cGetPalette(xlate, kSourcePalette, 0, nullptr);
        call.sourcePalette.resize(entries);
        call.sourcePalette.resize(gEngine.XLATEOBJ_cGetPalette(xlate, kSourcePalette, entries,
                                                               call.sourcePalette.data()));
    }
    if (brush) {
        call.hasBrush = true;
        call.solidColor = brush->iSolidColor;
    }
    if (brushOrg)
        call.brushOrg = *brushOrg;
    return call;
}

// The flag lets a reader tell a missing rectangle from one whose coordinates are all zero.
void SetTargetRect(Call& call, const RECTL* rect) {
    if (rect) {
        call.hasTargetRect = true;
        call.targetRect = *rect;
    }
}

void SetSourcePoint(Call& call, const POINTL* point) {
    if (point) {
        call.hasSourcePoint = true;
        call.sourcePoint = *point;
    }
}

// Tries out the engine's surface calls before enabling the real surface, and leaves the results in
// gState for a test to examine.
HSURF APIENTRY EnableSurface(DHPDEV pdev) {
    // Its address serves as a handle value that belongs to no surface, and later as a device
    // handle that is easy to recognise.
    int notASurface = 0;
    gState.deletedUnknownSurface = gEngine.EngDeleteSurface(reinterpret_cast<HSURF>(&notASurface));
    HBITMAP bitmap = gEngine.EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(&notASurface),
                                                   SIZEL{4, 4}, BMF_16BPP);
    if (bitmap != nullptr) {
        // The bitmap handle is read directly as a SURFOBJ. The record should name itself in hsurf
        // and return the device handle given at creation.
        const auto* record = reinterpret_cast<const SURFOBJ*>(bitmap);
        gState.deviceBitmapNamesItself = record->hsurf == reinterpret_cast<HSURF>(bitmap) &&
                                         record->dhsurf == reinterpret_cast<DHSURF>(&notASurface);
        gState.deviceBitmapType = record->iType;
        gState.deletedDeviceBitmap = gEngine.EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
        // Deletes the same handle again on purpose, to record how the engine answers for a surface
        // that is already gone.
        gState.deletedDeviceBitmapTwice = gEngine.EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    }
    HSURF surface = gDevice.DrvEnableSurface(pdev);
    gState.primary = surface;
    gState.pdev = pdev;
    return surface;
}

VOID APIENTRY DisablePDEV(DHPDEV pdev) {
    gDevice.DrvDisablePDEV(pdev);
}

BOOL APIENTRY RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                           XLATEOBJ* xlate, ULONG hatch) {
    Call call = Begin("DrvRealizeBrush", target, pattern, mask, nullptr, xlate, brush, nullptr);
    if (pattern && pattern->pvScan0) {
        call.patternSize = pattern->sizlBitmap;
        call.patternFormat = pattern->iBitmapFormat;
        // Stored row by row, so pixel x, y is at index y * width + x; in a pattern 8 wide, pixel
        // 3, 2 is entry 19.
        for (LONG y = 0; y < pattern->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < pattern->sizlBitmap.cx; ++x)
                call.pattern.push_back(ReadValue(pattern, x, y));
    }
    // The record is stored before forwarding, so a call that reaches the recorder while the device
    // is working is listed after the one that caused it.
    gState.calls.push_back(std::move(call));
    return gDevice.DrvRealizeBrush(brush, target, pattern, mask, xlate, hatch);
}

// The transform and line attributes are passed on but not recorded.
BOOL APIENTRY StrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                         BRUSHOBJ* brush, POINTL* brushOrg, LINEATTRS* attrs, MIX mix) {
    Call call = Begin("DrvStrokePath", target, nullptr, nullptr, clip, nullptr, brush, brushOrg);
    call.figures = ReadPath(path, call.pathBounds);
    call.mix = mix;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvStrokePath(target, path, clip, xform, brush, brushOrg, attrs, mix);
}

BOOL APIENTRY FillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                       POINTL* brushOrg, MIX mix, FLONG options) {
    Call call = Begin("DrvFillPath", target, nullptr, nullptr, clip, nullptr, brush, brushOrg);
    call.figures = ReadPath(path, call.pathBounds);
    call.mix = mix;
    call.options = options;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvFillPath(target, path, clip, brush, brushOrg, mix, options);
}

BOOL APIENTRY Paint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrg, MIX mix) {
    Call call = Begin("DrvPaint", target, nullptr, nullptr, clip, nullptr, brush, brushOrg);
    call.mix = mix;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvPaint(target, clip, brush, brushOrg, mix);
}

BOOL APIENTRY BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                     XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                     BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    Call call = Begin("DrvBitBlt", target, source, mask, clip, xlate, brush, brushOrg);
    SetTargetRect(call, targetRect);
    SetSourcePoint(call, sourcePoint);
    if (maskPoint) {
        call.hasMaskPoint = true;
        call.maskPoint = *maskPoint;
    }
    call.rop4 = rop4;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint,
                             brush, brushOrg, rop4);
}

BOOL APIENTRY CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                       RECTL* targetRect, POINTL* sourcePoint) {
    Call call = Begin("DrvCopyBits", target, source, nullptr, clip, xlate, nullptr, nullptr);
    SetTargetRect(call, targetRect);
    SetSourcePoint(call, sourcePoint);
    gState.calls.push_back(std::move(call));
    return gDevice.DrvCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
}

// Of the arguments specific to this call, the rectangles and the raster operation are recorded;
// the halftone origin, mask point, mode and flags are only forwarded.
BOOL APIENTRY AnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                     XLATEOBJ* xlate, POINTL* halftone, RECTL* targetRect, RECTL* sourceRect,
                     POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4, ULONG mode,
                     ULONG flags) {
    Call call = Begin("DrvAnyBlt", target, source, mask, clip, xlate, brush, brushOrg);
    SetTargetRect(call, targetRect);
    if (sourceRect) {
        call.hasSourceRect = true;
        call.sourceRect = *sourceRect;
    }
    call.rop4 = rop4;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvAnyBlt(target, source, mask, clip, xlate, halftone, targetRect, sourceRect,
                             maskPoint, brush, brushOrg, rop4, mode, flags);
}

BOOL APIENTRY TransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                             RECTL* targetRect, RECTL* sourceRect, ULONG transColor) {
    Call call = Begin("DrvTransparentBlt", target, source, nullptr, clip, xlate, nullptr, nullptr);
    SetTargetRect(call, targetRect);
    if (sourceRect) {
        call.hasSourceRect = true;
        call.sourceRect = *sourceRect;
    }
    call.transColor = transColor;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvTransparentBlt(target, source, clip, xlate, targetRect, sourceRect,
                                     transColor);
}

BOOL APIENTRY SetPalette(DHPDEV pdev, PALOBJ* palette, FLONG flags, ULONG start, ULONG count) {
    std::vector<ULONG> colors(count);
    // The engine may deliver fewer colours than asked for, so the vector is cut to the number it
    // reports. The first index is stored with the colours to show which entries they belong to.
    const ULONG got = gEngine.PALOBJ_cGetColors(palette, start, count, colors.data());
    colors.resize(got);
    gState.palettes.emplace_back(start, std::move(colors));
    return gDevice.DrvSetPalette(pdev, palette, flags, start, count);
}

// Only counted; neither the arguments nor the result is kept.
ULONG APIENTRY RealizeColor(USHORT type, ULONG count, ULONG* palette, ULONG color) {
    ++gState.realizeColorCalls;
    return gDevice.DrvRealizeColor(type, count, palette, color);
}

ULONG APIENTRY Escape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inBytes, PVOID in,
                      ULONG outBytes, PVOID out) {
    // The surface is recorded as the target. The code and device handle are added below, while the
    // input and output buffers are only passed on.
    Call call = Begin("DrvEscape", surface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    call.escape = code;
    call.pdev = pdev;
    gState.calls.push_back(std::move(call));
    return gDevice.DrvEscape(pdev, surface, code, inBytes, in, outBytes, out);
}

} // namespace

// Returns the live state, not a copy, so a caller sees later calls too and can clear the record
// between checks.
MODULE_EXPORT State* GdiRecorderState() {
    return &gState;
}

MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableBytes,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    // Refuses a table too small for all entries before anything is stored or loaded.
    if (callbacks == nullptr || table == nullptr || tableBytes < sizeof(DRVENABLEDATA))
        return FALSE;
    gEngine = *callbacks;
    gDeviceModule = LoadLibraryW(u"DDI.DLL");
    auto enable = gDeviceModule ? reinterpret_cast<PFN_DrvEnableDriver>(
                                      GetProcAddressW(gDeviceModule, u"DrvEnableDriver"))
                                : nullptr;
    // The device receives the engine's own callbacks and fills gDevice. If loading, lookup or
    // enabling fails, the caller's table has not been touched.
    if (enable == nullptr || !enable(engineVersion, sizeof gDevice, &gDevice, callbacks))
        return FALSE;
    *table = gDevice;
    // Replaced only after the whole device table has been copied, so entries not listed here go
    // straight from the engine to DDI.DLL, unrecorded.
    table->DrvEnableSurface = EnableSurface;
    table->DrvDisablePDEV = DisablePDEV;
    table->DrvRealizeBrush = RealizeBrush;
    table->DrvStrokePath = StrokePath;
    table->DrvFillPath = FillPath;
    table->DrvPaint = Paint;
    table->DrvBitBlt = BitBlt;
    table->DrvCopyBits = CopyBits;
    table->DrvAnyBlt = AnyBlt;
    table->DrvTransparentBlt = TransparentBlt;
    table->DrvSetPalette = SetPalette;
    table->DrvRealizeColor = RealizeColor;
    table->DrvEscape = Escape;
    return TRUE;
}
