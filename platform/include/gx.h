// The game display library (gx.dll): what a game of the device uses to draw straight into the
// display's frame buffer and to learn the hardware buttons.
//
// A game opens the display for its window, asks for the display's geometry, and between
// GXBeginDraw and GXEndDraw writes pixels at the pointer GXBeginDraw gives: pixel (x, y) lies at
// pointer + y * cbyPitch + x * cbxPitch (at depths below 8 bits cbxPitch is 0 and a pixel takes
// part of a byte, laid out as the device stores it). The library's entries carry decorated
// names; a game binds to them by those names.
#pragma once

#include <cstddef>

#include "windows.h"

// The display's geometry. No pointers: 24 bytes on the device and here.
struct GXDisplayProperties {
    DWORD cxWidth;  // pixels across
    DWORD cyHeight; // scan lines
    LONG cbxPitch;  // bytes from a pixel to the next on its scan line; 0 below 8 bits
    LONG cbyPitch;  // bytes from a scan line to the next one down (negative when stored bottom-up)
    LONG cBPP;      // bits per pixel
    DWORD ffFormat; // kfXxx flags
};
static_assert(sizeof(GXDisplayProperties) == 24);
static_assert(offsetof(GXDisplayProperties, cbxPitch) == 8);
static_assert(offsetof(GXDisplayProperties, cbyPitch) == 12);
static_assert(offsetof(GXDisplayProperties, ffFormat) == 20);

// Format flags of GXDisplayProperties.
inline constexpr DWORD kfLandscape = 0x8;   // the display is wider than high in its own frame
inline constexpr DWORD kfPalette = 0x10;    // pixel values index the palette (or grey levels)
inline constexpr DWORD kfDirect = 0x20;     // pixel values are colours
inline constexpr DWORD kfDirect555 = 0x40;  // with kfDirect: 5-5-5 red, green, blue
inline constexpr DWORD kfDirect565 = 0x80;  // with kfDirect: 5-6-5
inline constexpr DWORD kfDirect888 = 0x100; // with kfDirect: 8-8-8
inline constexpr DWORD kfDirect444 = 0x200; // with kfDirect: 4-4-4
inline constexpr DWORD kfDirectInverted = 0x400;

// One key of GXKeyList: its virtual-key code and where the button sits against the screen.
struct GXKey {
    short vk;
    POINT pt;
};
// The buttons a game plays with. No pointers: 96 bytes on the device and here.
struct GXKeyList {
    short vkUp;
    POINT ptUp;
    short vkDown;
    POINT ptDown;
    short vkLeft;
    POINT ptLeft;
    short vkRight;
    POINT ptRight;
    short vkA;
    POINT ptA;
    short vkB;
    POINT ptB;
    short vkC;
    POINT ptC;
    short vkStart;
    POINT ptStart;
};
static_assert(sizeof(GXKeyList) == 96);
static_assert(offsetof(GXKeyList, ptUp) == 4);
static_assert(offsetof(GXKeyList, vkDown) == 12);
static_assert(offsetof(GXKeyList, vkStart) == 84);

// GXOpenDisplay flags.
inline constexpr DWORD GX_FULLSCREEN = 0x01;
// GXGetDefaultKeys options: the buttons for the device held upright, or turned a quarter to the
// left (the screen's top at the left).
inline constexpr int GX_NORMALKEYS = 0x02;
inline constexpr int GX_LANDSCAPEKEYS = 0x03;

// The entries' types.
using PFN_GXOpenDisplay = int (*)(HWND window, DWORD flags);
using PFN_GXCloseDisplay = int (*)();
using PFN_GXBeginDraw = void* (*)();
using PFN_GXEndDraw = int (*)();
using PFN_GXOpenInput = int (*)();
using PFN_GXCloseInput = int (*)();
using PFN_GXGetDisplayProperties = GXDisplayProperties (*)();
using PFN_GXGetDefaultKeys = GXKeyList (*)(int options);
using PFN_GXSuspend = int (*)();
using PFN_GXResume = int (*)();
using PFN_GXSetViewport = int (*)(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2);
using PFN_GXIsDisplayDRAMBuffer = int (*)();

// The entries' decorated export names, as text ("u" GX_NAME_... gives the wide form that
// GetProcAddressW takes).
#define GX_NAME_OPEN_DISPLAY "?GXOpenDisplay@@YAHPAUHWND__@@K@Z"
#define GX_NAME_CLOSE_DISPLAY "?GXCloseDisplay@@YAHXZ"
#define GX_NAME_BEGIN_DRAW "?GXBeginDraw@@YAPAXXZ"
#define GX_NAME_END_DRAW "?GXEndDraw@@YAHXZ"
#define GX_NAME_OPEN_INPUT "?GXOpenInput@@YAHXZ"
#define GX_NAME_CLOSE_INPUT "?GXCloseInput@@YAHXZ"
#define GX_NAME_GET_DISPLAY_PROPERTIES "?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ"
#define GX_NAME_GET_DEFAULT_KEYS "?GXGetDefaultKeys@@YA?AUGXKeyList@@H@Z"
#define GX_NAME_SUSPEND "?GXSuspend@@YAHXZ"
#define GX_NAME_RESUME "?GXResume@@YAHXZ"
#define GX_NAME_SET_VIEWPORT "?GXSetViewport@@YAHKKKK@Z"
#define GX_NAME_IS_DISPLAY_DRAM_BUFFER "?GXIsDisplayDRAMBuffer@@YAHXZ"

// The display driver's game-information escape: the frame buffer a game may write and its
// geometry. The caller sets `size`; the driver answers 1 and fills the record, or 0 when its
// frame buffer is not one the processor can address (or the record is too small).
inline constexpr ULONG GX_ESCAPE_GAME_INFORMATION = 0x20000;
struct GXGameInformation {
    DWORD size;        // sizeof(GXGameInformation), set by the caller
    void* frameBuffer; // pixel (0, 0): the top-left pixel of the display
    DWORD width;       // pixels across
    DWORD height;      // scan lines
    LONG xPitch;       // as cbxPitch
    LONG yPitch;       // as cbyPitch
    DWORD bitsPerPixel;
    DWORD format; // kfXxx flags
};
// The size field padded to the pointer, the pointer, six 32-bit fields.
static_assert(sizeof(GXGameInformation) == 2 * sizeof(void*) + 24);
