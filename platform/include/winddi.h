// The display driver interface: what the graphics engine (GWES) hands a display driver, and the
// entries a display driver gives back.
//
// Records that carry pointers keep the platform's field order with natural alignment; on this
// host their sizes are those of 8-byte pointers, and the size fields that cross the interface
// carry `sizeof` of the record. Records without pointers (DEVMODEW, GDIINFO) keep the device's
// exact layout.
#pragma once

#include "wintypes.h"

typedef ULONG FLONG;
typedef LONG FIX; // 28.4 fixed point
typedef ULONG ROP4;
typedef ULONG MIX;
typedef ULONG IDENT;

DECLARE_HANDLE(DHPDEV);
DECLARE_HANDLE(DHSURF);
DECLARE_HANDLE(HSURF);
DECLARE_HANDLE(HDEV);
typedef HSURF HBM;

#define DDI_DRIVER_VERSION 0x00020001u

struct POINTFIX {
    FIX x;
    FIX y;
};
typedef POINTFIX* PPOINTFIX;

struct RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
};

// Bitmap formats (iBitmapFormat).
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8
#define BMF_2BPP 9

// The bitmap format of a depth; 0 for a depth without one.
constexpr ULONG BitmapFormatOfBits(ULONG bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return BMF_1BPP;
    case 2:
        return BMF_2BPP;
    case 4:
        return BMF_4BPP;
    case 8:
        return BMF_8BPP;
    case 16:
        return BMF_16BPP;
    case 24:
        return BMF_24BPP;
    case 32:
        return BMF_32BPP;
    default:
        return 0;
    }
}
// The depth of a bitmap format; 0 for the RLE formats and unknown ones.
constexpr ULONG BitsOfBitmapFormat(ULONG bitmapFormat) {
    switch (bitmapFormat) {
    case BMF_1BPP:
        return 1;
    case BMF_2BPP:
        return 2;
    case BMF_4BPP:
        return 4;
    case BMF_8BPP:
        return 8;
    case BMF_16BPP:
        return 16;
    case BMF_24BPP:
        return 24;
    case BMF_32BPP:
        return 32;
    default:
        return 0;
    }
}

// Surface types (iType).
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// Bitmap flags (fjBitmap).
#define BMF_TOPDOWN 0x0001

struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};
// Four handles, the size, cjBits, two pointers, five 32-bit or 2 x 16-bit fields.
static_assert(sizeof(SURFOBJ) == 4 * sizeof(void*) + 8 + 8 + 2 * sizeof(void*) + 16);

// Clip complexity (iDComplexity).
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
// Clip shape (iFComplexity).
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
// Enumeration types and directions for CLIPOBJ_cEnumStart.
#define CT_RECTANGLES 0
#define CD_RIGHTDOWN 0
#define CD_LEFTDOWN 1
#define CD_RIGHTUP 2
#define CD_LEFTUP 3
#define CD_ANY 4

struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};
static_assert(sizeof(CLIPOBJ) == 24);

// What CLIPOBJ_bEnum fills: a count and that many rectangles (as many as the buffer holds).
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

struct BRUSHOBJ {
    ULONG iSolidColor; // 0xFFFFFFFF when the brush is a pattern (see pvRbrush)
    PVOID pvRbrush;    // the driver's realisation of a pattern brush
};

// Translation types (flXlate) and palette types (iSrcType, iDstType).
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate; // source index -> destination colour, cEntries entries (XO_TABLE)
};

struct PALOBJ {
    ULONG ulReserved;
};

// Path flags (PATHOBJ.fl) and record flags (PATHDATA.flags).
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

union FLOAT_LONG {
    float e;
    LONG l;
};

// Line attributes (LINEATTRS.fl).
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    float eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

struct XFORMOBJ {
    ULONG ulReserved;
};

// Fill modes for DrvFillPath.
#define FP_ALTERNATEMODE 0x00000001
#define FP_WINDINGMODE 0x00000002

struct DEVMODEW {
    WCHAR dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};
static_assert(sizeof(DEVMODEW) == 188);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmPelsWidth) == 172);
static_assert(offsetof(DEVMODEW, dmPelsHeight) == 176);

#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFREQUENCY 0x00400000

// Raster capabilities (GDIINFO.flRaster).
#define RC_PALETTE 0x0100

struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
};
static_assert(sizeof(GDIINFO) == 30 * 4 + 8);
static_assert(offsetof(GDIINFO, ulHorzRes) == 16);
static_assert(offsetof(GDIINFO, ulNumColors) == 32);
static_assert(offsetof(GDIINFO, flRaster) == 36);

// Graphics capabilities (DEVINFO.flGraphicsCaps).
#define GCAPS_PALMANAGED 0x00000100
#define GCAPS_ROTATED 0x00000200 // the panel is turned against the screen the engine draws

struct DEVINFO {
    FLONG flGraphicsCaps;
    ULONG cFonts;
    ULONG iDitherFormat;
    ULONG cxDither;
    ULONG cyDither;
    HPALETTE hpalDefault;
};

// The entry table a display driver fills in DrvEnableDriver, in the platform's order.
typedef DHPDEV(APIENTRY* PFN_DrvEnablePDEV)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG,
                                            DEVINFO*, HDEV, LPWSTR, HANDLE);
typedef VOID(APIENTRY* PFN_DrvDisablePDEV)(DHPDEV);
typedef HSURF(APIENTRY* PFN_DrvEnableSurface)(DHPDEV);
typedef VOID(APIENTRY* PFN_DrvDisableSurface)(DHPDEV);
typedef HBITMAP(APIENTRY* PFN_DrvCreateDeviceBitmap)(DHPDEV, SIZEL, ULONG);
typedef VOID(APIENTRY* PFN_DrvDeleteDeviceBitmap)(DHSURF);
typedef BOOL(APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*,
                                            ULONG);
typedef BOOL(APIENTRY* PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                                          POINTL*, LINEATTRS*, MIX);
typedef BOOL(APIENTRY* PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX,
                                        FLONG);
typedef BOOL(APIENTRY* PFN_DrvPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef BOOL(APIENTRY* PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                      POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL(APIENTRY* PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL(APIENTRY* PFN_DrvAnyBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, POINTL*,
                                      RECTL*, RECTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4, ULONG,
                                      ULONG);
typedef BOOL(APIENTRY* PFN_DrvTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                              RECTL*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvSetPalette)(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG);
typedef ULONG(APIENTRY* PFN_DrvSetPointerShape)(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG,
                                                LONG, LONG, RECTL*, FLONG);
typedef VOID(APIENTRY* PFN_DrvMovePointer)(SURFOBJ*, LONG, LONG, RECTL*);
typedef ULONG(APIENTRY* PFN_DrvGetModes)(HANDLE, ULONG, DEVMODEW*);
typedef ULONG(APIENTRY* PFN_DrvRealizeColor)(USHORT, ULONG, ULONG*, ULONG);
typedef ULONG*(APIENTRY* PFN_DrvGetMasks)(DHPDEV);
typedef ULONG(APIENTRY* PFN_DrvUnrealizeColor)(USHORT, ULONG, ULONG*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvContrastControl)(DHPDEV, ULONG, ULONG*);
typedef VOID(APIENTRY* PFN_DrvPowerHandler)(DHPDEV, BOOL);
typedef BOOL(APIENTRY* PFN_DrvEndDoc)(SURFOBJ*, FLONG);
typedef BOOL(APIENTRY* PFN_DrvStartDoc)(SURFOBJ*, LPWSTR, DWORD);
typedef BOOL(APIENTRY* PFN_DrvStartPage)(SURFOBJ*);
typedef ULONG(APIENTRY* PFN_DrvEscape)(DHPDEV, SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

struct DRVENABLEDATA {
    PFN_DrvEnablePDEV DrvEnablePDEV;
    PFN_DrvDisablePDEV DrvDisablePDEV;
    PFN_DrvEnableSurface DrvEnableSurface;
    PFN_DrvDisableSurface DrvDisableSurface;
    PFN_DrvCreateDeviceBitmap DrvCreateDeviceBitmap;
    PFN_DrvDeleteDeviceBitmap DrvDeleteDeviceBitmap;
    PFN_DrvRealizeBrush DrvRealizeBrush;
    PFN_DrvStrokePath DrvStrokePath;
    PFN_DrvFillPath DrvFillPath;
    PFN_DrvPaint DrvPaint;
    PFN_DrvBitBlt DrvBitBlt;
    PFN_DrvCopyBits DrvCopyBits;
    PFN_DrvAnyBlt DrvAnyBlt;
    PFN_DrvTransparentBlt DrvTransparentBlt;
    PFN_DrvSetPalette DrvSetPalette;
    PFN_DrvSetPointerShape DrvSetPointerShape;
    PFN_DrvMovePointer DrvMovePointer;
    PFN_DrvGetModes DrvGetModes;
    PFN_DrvRealizeColor DrvRealizeColor;
    PFN_DrvGetMasks DrvGetMasks;
    PFN_DrvUnrealizeColor DrvUnrealizeColor;
    PFN_DrvContrastControl DrvContrastControl;
    PFN_DrvPowerHandler DrvPowerHandler;
    PFN_DrvEndDoc DrvEndDoc;
    PFN_DrvStartDoc DrvStartDoc;
    PFN_DrvStartPage DrvStartPage;
    PFN_DrvEscape DrvEscape;
};
// 27 entry points; the size handed to DrvEnableDriver is sizeof(DRVENABLEDATA).
static_assert(sizeof(DRVENABLEDATA) == 27 * sizeof(void*));

// The graphics engine's callbacks handed to DrvEnableDriver, in the platform's order.
struct ENGCALLBACKS {
    PVOID(APIENTRY* BRUSHOBJ_pvAllocRbrush)(BRUSHOBJ*, ULONG);
    PVOID(APIENTRY* BRUSHOBJ_pvGetRbrush)(BRUSHOBJ*);
    ULONG(APIENTRY* CLIPOBJ_cEnumStart)(CLIPOBJ*, BOOL, ULONG, ULONG, ULONG);
    BOOL(APIENTRY* CLIPOBJ_bEnum)(CLIPOBJ*, ULONG, ULONG*);
    ULONG(APIENTRY* PALOBJ_cGetColors)(PALOBJ*, ULONG, ULONG, ULONG*);
    VOID(APIENTRY* PATHOBJ_vEnumStart)(PATHOBJ*);
    BOOL(APIENTRY* PATHOBJ_bEnum)(PATHOBJ*, PATHDATA*);
    VOID(APIENTRY* PATHOBJ_vGetBounds)(PATHOBJ*, RECTFX*);
    ULONG(APIENTRY* XLATEOBJ_cGetPalette)(XLATEOBJ*, ULONG, ULONG, ULONG*);
    HSURF(APIENTRY* EngCreateDeviceSurface)(DHSURF, SIZEL, ULONG);
    BOOL(APIENTRY* EngDeleteSurface)(HSURF);
    HBITMAP(APIENTRY* EngCreateDeviceBitmap)(DHSURF, SIZEL, ULONG);
    HPALETTE(APIENTRY* EngCreatePalette)(ULONG, ULONG, ULONG*, FLONG, FLONG, FLONG);
};
typedef ENGCALLBACKS* PENGCALLBACKS;
// 13 callbacks.
static_assert(sizeof(ENGCALLBACKS) == 13 * sizeof(void*));

typedef BOOL(APIENTRY* PFN_DrvEnableDriver)(ULONG, ULONG, DRVENABLEDATA*, PENGCALLBACKS);

// Display power escapes.
#define QUERYESCSUPPORT 8
#define SETPOWERMANAGEMENT 6147
#define GETPOWERMANAGEMENT 6148

enum VIDEO_POWER_STATE : ULONG {
    VideoPowerOn = 1,
    VideoPowerStandBy,
    VideoPowerSuspend,
    VideoPowerOff,
};

struct VIDEO_POWER_MANAGEMENT {
    ULONG Length;
    ULONG DPMSVersion;
    ULONG PowerState;
};
static_assert(sizeof(VIDEO_POWER_MANAGEMENT) == 12);
