// The records of the display filter's device (the binding to the device's own display driver,
// the PDEV record the graphics system sees, the buffers and surfaces of an enable of the display)
// and the hooks. The device that holds them is FilterDevice (FilterDevice.h).
//
// The graphics system loads ZEPVideo as its display driver. ZEPVideo loads the device's own
// display driver (the device driver), keeps its entry table and hands the graphics system a
// table in which 24 entries are ZEPVideo's hooks; each hook calls the device driver's entry at
// the same index. The graphics system only ever sees FilterPdev; the device driver only ever
// sees its own PDEV.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "DisplayConfig.h"
#include "VideoProtocol.h"
#include "winddi.h"
#include "windows.h"

namespace video {

// Device driver names are read into 128 bytes; the buffer has room to spare.
inline constexpr size_t kDeviceNameUnits = 132;

// The filter's binding to the device driver.
struct DeviceBinding {
    HMODULE DeviceModule;               // the loaded device driver; stays loaded
    WCHAR DeviceName[kDeviceNameUnits]; // its file name, from the chain's saved-driver value
    DRVENABLEDATA DeviceEntries;        // the table the device driver's DrvEnableDriver filled
    ENGCALLBACKS EngineCallbacks;       // the graphics engine's callbacks, as handed in
    DWORD EngineVersion;                // the engine version seen at enable
    HMODULE FilterModule;               // ZEPVideo's own module (resources, video interface)
};

// The record the PDEV handle points at. Its second field must stay the device driver's PDEV and
// its third the block filter's white value: the filter's other parts rely on that order.
struct FilterPdevRecord {
    HDEV Hdev;         // the graphics system's device handle, recorded at DrvEnablePDEV
    DHPDEV DevicePdev; // the device driver's own PDEV
    ULONG WhiteValue;  // the block filter's white in the device's pixel format
};

// The device driver's PDEV for a PDEV the graphics system passed. Only FilterPdev() is ever
// followed; any other value is handed on unchanged, so that no outside pointer is read.
DHPDEV ToDevicePdev(DHPDEV pdev);

// For the life of the object, each surface argument whose dhpdev is FilterPdev carries the
// device driver's PDEV instead; exactly those surfaces get FilterPdev back afterwards (a
// surface that already carried the device driver's PDEV, such as a substituted surface, keeps
// it). Null surfaces are skipped; a surface passed twice is exchanged once.
class PdevExchange {
  public:
    explicit PdevExchange(SURFOBJ* first, SURFOBJ* second = nullptr, SURFOBJ* third = nullptr);
    ~PdevExchange();
    PdevExchange(const PdevExchange&) = delete;
    PdevExchange& operator=(const PdevExchange&) = delete;

  private:
    std::array<SURFOBJ*, 3> exchanged_{};
    DHPDEV filterPdev_; // the PDEV the graphics system holds
    DHPDEV devicePdev_; // the device driver's, which the surfaces carry meanwhile
};

using ::VideoState;

// A pad rectangle that has not been placed yet.
inline constexpr RECTL kUnplacedPad = {-10000, -10000, -10000, -10000};

using ::TouchClient;

// Buffers that exist from an enable of the display to its disable.
struct SurfaceBuffers {
    void* VirtualView;     // the mapped view of the virtual frame buffer
    HANDLE VirtualMapping; // its named shared memory
    void* PanelBuffer;     // the panel image's shadow buffer
    ULONG* PaletteCopy;    // the palette in force, one 32-bit colour per entry
    DEVMODEW* ModeCopy;    // the device driver's own modes, handed to its DrvEnablePDEV
};

// The surfaces of an enable of the display.
struct FilterSurfaces {
    SURFOBJ VirtualSurface; // describes the virtual frame buffer (rows bottom-up)
    SURFOBJ PanelImage;     // what the blitters write: the device's frame buffer or a shadow
    void* SurfaceObject;    // a GPE surface object: the device-surface handle of the primary
    HSURF FilterPrimary;    // the primary surface the graphics system draws on
    SURFOBJ* DevicePrimary; // the device driver's own primary surface
};

// Bytes of a row of the filter's own buffers: ceil(width * bpp / 8), without further rounding.
inline LONG FilterStride(LONG width, ULONG bitsPerPixel) {
    return static_cast<LONG>((static_cast<int64_t>(width) * bitsPerPixel + 7) / 8);
}

// The fatal-error path: the driver chain is switched off and the device reset. Where the
// reset does not happen this returns, and the caller reports failure without going on.
void FatalError();

// ---- The hooks, by their index in DRVENABLEDATA ------------------------------------------
// Modes, PDEV and surfaces (0-3, 17).
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* mode, LPWSTR logAddress, ULONG patternCount,
                              HSURF* patterns, ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE driver);
VOID APIENTRY DrvDisablePDEV(DHPDEV pdev);
HSURF APIENTRY DrvEnableSurface(DHPDEV pdev);
VOID APIENTRY DrvDisableSurface(DHPDEV pdev);
ULONG APIENTRY DrvGetModes(HANDLE driver, ULONG bufferSize, DEVMODEW* modes);

// Pass-through hooks (4, 5, 18-22).
HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV pdev, SIZEL size, ULONG format);
VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF surface);
ULONG APIENTRY DrvRealizeColor(USHORT format, ULONG entries, ULONG* palette, ULONG color);
ULONG* APIENTRY DrvGetMasks(DHPDEV pdev);
ULONG APIENTRY DrvUnrealizeColor(USHORT format, ULONG entries, ULONG* palette, ULONG color);
BOOL APIENTRY DrvContrastControl(DHPDEV pdev, ULONG command, ULONG* value);
VOID APIENTRY DrvPowerHandler(DHPDEV pdev, BOOL off);

// Drawing (6-16).
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch);
BOOL APIENTRY DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                            BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* line, MIX mix);
BOOL APIENTRY DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrigin, MIX mix, FLONG options);
BOOL APIENTRY DrvPaint(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                       MIX mix);
BOOL APIENTRY DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
BOOL APIENTRY DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint);
BOOL APIENTRY DrvAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL* halftoneOrigin, RECTL* targetRect,
                        RECTL* sourceRect, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                        ROP4 rop4, ULONG mode, ULONG bltFlags);
BOOL APIENTRY DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transparentColor);
BOOL APIENTRY DrvSetPalette(DHPDEV pdev, PALOBJ* palette, FLONG options, ULONG first, ULONG count);
ULONG APIENTRY DrvSetPointerShape(SURFOBJ* surface, SURFOBJ* mask, SURFOBJ* colors, XLATEOBJ* xlate,
                                  LONG hotX, LONG hotY, LONG x, LONG y, RECTL* bounds,
                                  FLONG options);
VOID APIENTRY DrvMovePointer(SURFOBJ* surface, LONG x, LONG y, RECTL* bounds);

// Escapes (26).
ULONG APIENTRY DrvEscape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inputSize, PVOID input,
                         ULONG outputSize, PVOID output);

} // namespace video

// ZEPVideo's exports.
MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved);
MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableSize,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks);
