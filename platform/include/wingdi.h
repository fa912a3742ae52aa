// The platform's graphics device interface (GDI): device contexts, bitmaps, brushes, pens, fonts,
// regions, palettes and icons, and the calls programs draw with.
//
// Drawing on a screen device context goes through the display driver's entries; drawing on a
// memory device context is done by the graphics engine. Both follow the raster rules of the
// display driver interface, so a screen and a memory bitmap of the same format get the same
// pixels. Records keep the device's layout; records that carry pointers (BITMAP, DIBSECTION,
// ICONINFO) keep the field order with this host's 8-byte pointers.
#pragma once

#include "wintypes.h"

// The error of drawing on the screen while no display is enabled.
#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21L
#endif

// ---- Colours --------------------------------------------------------------------------------
#define GetRValue(rgb) (static_cast<BYTE>((rgb)&0xFF))
#define GetGValue(rgb) (static_cast<BYTE>(((rgb) >> 8) & 0xFF))
#define GetBValue(rgb) (static_cast<BYTE>(((rgb) >> 16) & 0xFF))
// A colour given as an index of the device context's selected palette.
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000u | static_cast<WORD>(i)))
// An RGB colour matched against the selected palette (drawn as the nearest device colour).
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
#define CLR_INVALID 0xFFFFFFFFu

// ---- Stock objects --------------------------------------------------------------------------
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// ---- Raster operations ----------------------------------------------------------------------
// A ternary raster operation: the operation index (pattern, source, destination truth table)
// in bits 16 to 23.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// MaskBlt's quaternary operation: `fore` where the mask is 1, `back` where it is 0.
#define MAKEROP4(fore, back) (static_cast<DWORD>((((back) << 8) & 0xFF000000u) | (fore)))

// Binary raster operations (SetROP2): how the pen or brush combines with the destination.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Background modes and polygon fill modes.
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2

// ---- Pens and brushes -----------------------------------------------------------------------
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3
#define BS_DIBPATTERNPT 6

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x is the width; y is unused
    COLORREF lopnColor;
};
static_assert(sizeof(LOGPEN) == 16);

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    LONG lbHatch;
};
static_assert(sizeof(LOGBRUSH) == 12);

// ---- Bitmaps --------------------------------------------------------------------------------
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes; // bytes per row, a multiple of 2 (device bitmaps) or 4 (DIB sections)
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // the DIB section's bits; null for other bitmaps
};
// Six 32-bit or 16-bit fields and a pointer.
static_assert(sizeof(BITMAP) == 20 + 4 + sizeof(void*));
typedef BITMAP* LPBITMAP;

#define BI_RGB 0
#define BI_BITFIELDS 3

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up; negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The header and its colour table: biClrUsed entries (all 2^bits when 0) at 1 to 8 bits, or
// the three masks red, green, blue for BI_BITFIELDS.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// ---- Palettes -------------------------------------------------------------------------------
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// ---- Regions --------------------------------------------------------------------------------
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// SelectObject's result for a region it could not select.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// ---- Fonts and text -------------------------------------------------------------------------
#define LF_FACESIZE 32

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

struct LOGFONTW {
    LONG lfHeight; // negative: the character height in pixels; positive: the cell height
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);
typedef LOGFONTW* LPLOGFONTW;

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60);
typedef TEXTMETRICW* LPTEXTMETRICW;

typedef SIZE* LPSIZE;

// ExtTextOutW options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawTextW formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800

// ---- Device capabilities --------------------------------------------------------------------
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108

// TECHNOLOGY values.
#define DT_RASDISPLAY 1

// RASTERCAPS bits.
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#ifndef RC_PALETTE
#define RC_PALETTE 0x0100
#endif
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// ---- Icons ----------------------------------------------------------------------------------
// An icon is a monochrome AND mask and a colour XOR image of the same size; without a colour
// image the mask bitmap is twice as high, the AND mask above the XOR image.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
typedef ICONINFO* PICONINFO;

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// ---- Device contexts ------------------------------------------------------------------------
// A null window gives a device context on the whole screen; it fails while no display is
// enabled. A window's device context has its origin at the window's client area and draws only
// on what of that area shows on the screen (not under its children, its siblings above it or
// other windows above it), as the window lies at each drawing call.
PLATFORM_API HDC GetDC(HWND window);
// The same over the whole window rectangle, its origin at the window's top-left corner.
PLATFORM_API HDC GetWindowDC(HWND window);
// Releases a context of GetDC or GetWindowDC; 0 when `dc` is not a context of `window`.
PLATFORM_API int ReleaseDC(HWND window, HDC dc);
// A memory device context compatible with `dc` (the screen when null), with a 1 x 1
// monochrome bitmap selected.
PLATFORM_API HDC CreateCompatibleDC(HDC dc);

struct DEVMODEW;
// A device context of the display device that a display driver, named by its file (found as
// LoadLibraryW finds it for the caller), enables in `mode` (its first mode when null): the
// driver is loaded, enabled (DrvEnableDriver, DrvEnablePDEV with `output` as the logical address
// and `device` as the device name, DrvEnableSurface), and drawing on the context goes through
// its entries. DeleteDC, or the stop of the device, disables it and lets the module go. Null,
// with the error set, when the file is missing, is no display driver or refuses the mode. A
// null or "DISPLAY" driver gives a context of the screen.
PLATFORM_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode);

PLATFORM_API BOOL DeleteDC(HDC dc);
// Returns the new saved level (1 for the first), or 0.
PLATFORM_API int SaveDC(HDC dc);
// A positive level restores that state; a negative one counts back from the latest.
PLATFORM_API BOOL RestoreDC(HDC dc, int savedLevel);

PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for an object that a device context is using; stock objects are never deleted.
PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
PLATFORM_API int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
PLATFORM_API DWORD GetObjectType(HGDIOBJ object);
PLATFORM_API HGDIOBJ GetStockObject(int object);
PLATFORM_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);

PLATFORM_API COLORREF SetTextColor(HDC dc, COLORREF color);
PLATFORM_API COLORREF GetTextColor(HDC dc);
PLATFORM_API COLORREF SetBkColor(HDC dc, COLORREF color);
PLATFORM_API COLORREF GetBkColor(HDC dc);
PLATFORM_API int SetBkMode(HDC dc, int mode);
PLATFORM_API int GetBkMode(HDC dc);
PLATFORM_API int SetROP2(HDC dc, int rop2);
PLATFORM_API int GetROP2(HDC dc);
PLATFORM_API int SetPolyFillMode(HDC dc, int mode);
PLATFORM_API int GetPolyFillMode(HDC dc);
PLATFORM_API BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);

// ---- Object creation ------------------------------------------------------------------------
PLATFORM_API HBRUSH CreateSolidBrush(COLORREF color);
// The brush keeps its own copy of the bitmap; a monochrome device bitmap draws its 0 bits in
// the text colour and its 1 bits in the background colour of the device context.
PLATFORM_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
// `packedDib` is a BITMAPINFO followed by its bits.
PLATFORM_API HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
PLATFORM_API HPEN CreatePen(int style, int width, COLORREF color);
PLATFORM_API HPEN CreatePenIndirect(const LOGPEN* pen);
PLATFORM_API HFONT CreateFontIndirectW(const LOGFONTW* font);
// A device bitmap: `bits` (rows top-down, each a multiple of 2 bytes) may be null.
PLATFORM_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                  const void* bits);
PLATFORM_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap whose bits the program addresses directly, laid out as the header says (rows of a
// multiple of 4 bytes, bottom-up unless biHeight is negative).
PLATFORM_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                      HANDLE section, DWORD offset);
PLATFORM_API UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
PLATFORM_API UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

// ---- Palettes -------------------------------------------------------------------------------
PLATFORM_API HPALETTE CreatePalette(const LOGPALETTE* palette);
PLATFORM_API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// On a screen device context of a palette device, loads the selected palette's colours into
// the system palette (after the 16 standard colours at 8 bits); returns how many were loaded.
PLATFORM_API UINT RealizePalette(HDC dc);
PLATFORM_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count,
                                    PALETTEENTRY* entries);
PLATFORM_API COLORREF GetNearestColor(HDC dc, COLORREF color);
// The system palette of a palette device; 0 on other devices. With null `entries`, the size.
PLATFORM_API UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);

// ---- Drawing --------------------------------------------------------------------------------
PLATFORM_API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
PLATFORM_API BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
// Lines leave out their last point. Pens of width 1 are drawn as cosmetic lines; wider pens as
// filled polygons (each segment a rectangle of the pen's width around it, with round joins
// and ends).
PLATFORM_API BOOL LineTo(HDC dc, int x, int y);
PLATFORM_API BOOL Polyline(HDC dc, const POINT* points, int count);
// Shapes fill with the brush, then outline with the pen. A polygon covers the pixels whose
// centres lie inside it; its outline joins the points.
PLATFORM_API BOOL Polygon(HDC dc, const POINT* points, int count);
// Fills the pixels [left, right) x [top, bottom); the outline runs along the outermost of them.
PLATFORM_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The corners are quarters of an ellipse `width` x `height`; the ellipse fills the box like a
// rectangle and its outline touches the box's outermost pixels.
PLATFORM_API BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width,
                            int height);
PLATFORM_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
PLATFORM_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
PLATFORM_API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
PLATFORM_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource,
                         int ySource, DWORD rop);
// A negative width or height on either side mirrors the picture; a rectangle of negative width
// runs back from its corner, the corner's pixel included (x + width + 1 ... x).
PLATFORM_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource,
                             int ySource, int widthSource, int heightSource, DWORD rop);
// `rop` is MAKEROP4(fore, back); without a mask it is BitBlt with the fore operation.
PLATFORM_API BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource,
                          int ySource, HBITMAP mask, int xMask, int yMask, DWORD rop);
// Copies and stretches, leaving out the source pixels of `transparent`. `source` is a device
// context or a bitmap.
PLATFORM_API BOOL TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HANDLE source,
                                   LONG xSource, LONG ySource, LONG widthSource, LONG heightSource,
                                   COLORREF transparent);
// `startScan` and `lines` select rows of the DIB counted from its bottom (as stored bottom-up).
// Returns the number of rows drawn.
PLATFORM_API int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSource,
                                   int ySource, UINT startScan, UINT lines, const void* bits,
                                   const BITMAPINFO* info, UINT usage);
// Returns the number of rows of the source, or 0.
PLATFORM_API int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource,
                               int ySource, int widthSource, int heightSource, const void* bits,
                               const BITMAPINFO* info, UINT usage, DWORD rop);
PLATFORM_API COLORREF GetPixel(HDC dc, int x, int y);
// Returns the colour the pixel was set to, or CLR_INVALID.
PLATFORM_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---- Text -----------------------------------------------------------------------------------
PLATFORM_API BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                              UINT count, const int* dx);
// Returns the height of the text drawn (or measured with DT_CALCRECT).
PLATFORM_API int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
PLATFORM_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
PLATFORM_API BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);

// ---- Icons ----------------------------------------------------------------------------------
PLATFORM_API HICON CreateIconIndirect(PICONINFO info);
PLATFORM_API BOOL DestroyIcon(HICON icon);
// The bitmaps are new copies that the caller deletes.
PLATFORM_API BOOL GetIconInfo(HICON icon, PICONINFO info);
// Zero sizes draw the icon at its own size.
PLATFORM_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                             HBRUSH flickerFree, UINT flags);

// ---- Device information ---------------------------------------------------------------------
PLATFORM_API int GetDeviceCaps(HDC dc, int index);
// On a screen device context, the display driver's escape; 0 where it has none.
PLATFORM_API int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize,
                           LPSTR output);

// ---- Regions --------------------------------------------------------------------------------
PLATFORM_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
PLATFORM_API HRGN CreateRectRgnIndirect(const RECT* rect);
// Returns the region type of the result (NULLREGION, SIMPLEREGION, COMPLEXREGION) or ERROR.
PLATFORM_API int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode);
PLATFORM_API int OffsetRgn(HRGN region, int dx, int dy);
PLATFORM_API int GetRgnBox(HRGN region, LPRECT box);
PLATFORM_API BOOL PtInRegion(HRGN region, int x, int y);
PLATFORM_API BOOL RectInRegion(HRGN region, const RECT* rect);
// The device context keeps a copy; a null region removes the clip.
PLATFORM_API int SelectClipRgn(HDC dc, HRGN region);
PLATFORM_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
PLATFORM_API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
PLATFORM_API int GetClipBox(HDC dc, LPRECT box);
