// GdiRecorder.dll: the device's DDI.DLL behind a layer that writes down every drawing call the
// graphics engine makes, with what the engine's records said at that moment (the surfaces, the
// clip and its enumerated rectangles, path figures, brush, translation, rectangles, ROP4/MIX),
// and then lets DDI.DLL draw. Tests read the log through the exported GdiRecorderState.
#pragma once

#include <string>
#include <vector>

#include "winddi.h"
#include "windows.h"

namespace gdi_recorder {

// The clip complexity of a call that got no clip object.
constexpr int kNoClip = -1;

struct Clip {
    int complexity = kNoClip; // DC_TRIVIAL, DC_RECT, DC_COMPLEX or kNoClip
    RECTL bounds{};
    // DC_COMPLEX only: the rectangles enumerated in CD_RIGHTDOWN order, three at a time ...
    std::vector<RECTL> rects;
    ULONG count = 0; // what CLIPOBJ_cEnumStart answered without a limit
    // ... again in CD_LEFTUP order, one at a time, after a start with a limit of 1 ...
    std::vector<RECTL> rectsLeftUp;
    ULONG limitedCount = 0;
    // ... and what a buffer too small for one rectangle got.
    BOOL tinyMore = TRUE;
    ULONG tinyCount = 0xFFFFFFFF;
};

struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false;
};

struct Call {
    std::string entry; // "DrvBitBlt", "DrvPaint" ...
    SURFOBJ* target = nullptr;
    SURFOBJ* source = nullptr;
    SURFOBJ* mask = nullptr;
    // The surfaces as they were during the call.
    SURFOBJ targetRecord{};
    SURFOBJ sourceRecord{};
    SURFOBJ maskRecord{};
    Clip clip;
    bool hasBrush = false;
    ULONG solidColor = 0;
    bool hasXlate = false;
    FLONG xlateFlags = 0;
    std::vector<ULONG> xlateTable;
    bool hasTargetRect = false;
    RECTL targetRect{};
    bool hasSourceRect = false;
    RECTL sourceRect{};
    bool hasSourcePoint = false;
    POINTL sourcePoint{};
    bool hasMaskPoint = false;
    POINTL maskPoint{};
    POINTL brushOrg{};
    ROP4 rop4 = 0;
    MIX mix = 0;
    FLONG options = 0; // fill mode of DrvFillPath
    ULONG transColor = 0;
    std::vector<Figure> figures;
    RECTFX pathBounds{}; // PATHOBJ_vGetBounds
    // XLATEOBJ_cGetPalette of the source palette (XO_SRCPALETTE = 1).
    std::vector<ULONG> sourcePalette;
    // DrvRealizeBrush: the pattern's pixel values row by row.
    SIZEL patternSize{};
    ULONG patternFormat = 0;
    std::vector<ULONG> pattern;
    // DrvEscape.
    ULONG escape = 0;
    DHPDEV pdev = nullptr;
};

struct State {
    std::vector<Call> calls;
    HSURF primary = nullptr;
    DHPDEV pdev = nullptr;
    // Every DrvSetPalette: start, then the colours it read (COLORREF order).
    std::vector<std::pair<ULONG, std::vector<ULONG>>> palettes;
    int realizeColorCalls = 0;
    // The surface callbacks, tried when the primary surface is enabled.
    BOOL deletedUnknownSurface = TRUE;
    bool deviceBitmapNamesItself = false;
    USHORT deviceBitmapType = 0;
    BOOL deletedDeviceBitmap = FALSE;
    BOOL deletedDeviceBitmapTwice = TRUE;
};

using StateFunction = State* (*)();

} // namespace gdi_recorder
