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
