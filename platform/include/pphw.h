// The simulated handheld's hardware, as its own drivers see it: the display controller with its
// video memory and palette registers, the touch panel's sample port and the keyboard's scan
// port. Only the device's drivers (device/) and the host use this header; programs and the
// product never do.
#pragma once

#include "wintypes.h"

// The display controller. The panel is `width` x `height` pixels in its native orientation at
// `bitsPerPixel`, with the pixel layouts of the display driver interface. Video memory holds
// `stride` x `height` bytes, rows top-down.
struct HwDisplay {
    LONG width;
    LONG height;
    ULONG bitsPerPixel;
    BOOL hasPalette;        // palette registers drive the panel (1 to 8 bits)
    BOOL directFrameBuffer; // the CPU can address video memory (else a driver keeps a shadow)
    BOOL powerEscapes;      // the driver offers the display power escapes
    BYTE* videoMemory;
    LONG stride;
    ULONG palette[256]; // 0x00RRGGBB per entry, written by the driver
    BOOL panelOn;       // the backlight and panel power, switched by the driver
};

// The display controller of the device model in force; never null once an image is open.
PLATFORM_API HwDisplay* HwGetDisplay();

// Tells the display controller that what the panel shows may have changed: pixels the driver
// wrote into video memory, palette registers it loaded, the panel switched on or off. The
// controller passes it on to the host's listener (host::SetPanelChangeListener) at once, on
// the driver's thread; nothing else happens.
PLATFORM_API void HwPanelChanged();

// A raw sample of the touch panel in the digitiser's own units (see the device model's raw
// range); `down` is false for the pen-up sample that ends a stroke.
struct HwTouchSample {
    BOOL down;
    LONG rawX;
    LONG rawY;
};

// A key of the keyboard: a virtual-key code and whether it went down or up.
struct HwKeyEvent {
    UINT virtualKey;
    BOOL down;
};

// The interrupt events: signalled (auto-reset) whenever samples or keys are queued. Drivers wait
// on them with WaitForSingleObject and then read until the port is empty.
PLATFORM_API HANDLE HwTouchInterrupt();
PLATFORM_API HANDLE HwKeyInterrupt();
// Take the oldest queued sample or key; FALSE when none is queued.
PLATFORM_API BOOL HwReadTouch(HwTouchSample* sample);
PLATFORM_API BOOL HwReadKey(HwKeyEvent* key);

// The external display output: a second display controller behind the device's monitor
// connector (output 1) and its television connector (output 2), driving one of them at a time.
// Its video memory is a fixed block of HW_EXTERNAL_VIDEO_MEMORY bytes; the controller is
// described by an HwDisplay record whose mode is set when an output opens (rows top-down, the
// stride rounded up to 4 bytes, palette registers at 8 bits, video memory the CPU addresses,
// the power escapes switching the output). The record and its video memory stay at the same
// addresses for the life of the host, so a driver that outlives an output never draws outside.
constexpr LONG HW_EXTERNAL_MONITOR = 1;
constexpr LONG HW_EXTERNAL_TELEVISION = 2;
constexpr ULONG HW_EXTERNAL_VIDEO_MEMORY = 4u << 20;
// The largest width or height an output takes.
constexpr LONG HW_EXTERNAL_MAX_EXTENT = 2048;

// Opens `output` at `width` x `height` pixels of `bitsPerPixel` (8, 16, 24 or 32): video memory
// and palette registers are cleared and the output is switched on. Returns the controller, or
// null when the output is unknown, the mode cannot be shown (another depth, an extent outside
// 1 ... HW_EXTERNAL_MAX_EXTENT, a frame larger than the video memory) or an output is open.
PLATFORM_API HwDisplay* HwOpenExternal(LONG output, LONG width, LONG height, ULONG bitsPerPixel);
// Switches the open output off and frees the controller for the next opening; nothing happens
// when no output is open.
PLATFORM_API void HwCloseExternal();
// The output open now (HW_EXTERNAL_MONITOR or HW_EXTERNAL_TELEVISION), 0 when none is.
PLATFORM_API LONG HwExternalOutput();
