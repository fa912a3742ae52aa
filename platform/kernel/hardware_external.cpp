// The simulated external display controller: one block of video memory and a set of palette
// registers behind the monitor and television connectors, the output open now and its mode,
// and what the connected screen shows.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "pphost.h"
#include "pphw.h"

namespace {

struct ExternalHardware {
    std::mutex lock; // guards the open output and the mode; drawing needs no lock
    HwDisplay display{};
    std::unique_ptr<BYTE[]> videoMemory; // HW_EXTERNAL_VIDEO_MEMORY bytes once first opened
    LONG output = 0;
};

// Never destroyed: a driver may still hold the controller's address while the host exits.
ExternalHardware& Hardware() {
    static auto* hardware = new ExternalHardware;
    return *hardware;
}

bool KnownOutput(LONG output) {
    return output == HW_EXTERNAL_MONITOR || output == HW_EXTERNAL_TELEVISION;
}

bool ShownDepth(ULONG bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Rows of video memory: the row's bytes rounded up to 4.
LONG ExternalStride(LONG width, ULONG bits) {
    const int64_t rowBytes = (int64_t{width} * bits + 7) / 8;
    return static_cast<LONG>((rowBytes + 3) & ~int64_t{3});
}

ULONG ReadValue(const BYTE* row, LONG x, ULONG bits) {
    switch (bits) {
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | row[2 * x + 1] << 8;
    case 24:
        return row[3 * x] | row[3 * x + 1] << 8 | static_cast<ULONG>(row[3 * x + 2]) << 16;
    default:
        return row[4 * x] | row[4 * x + 1] << 8 | static_cast<ULONG>(row[4 * x + 2]) << 16 |
               static_cast<ULONG>(row[4 * x + 3]) << 24;
    }
}

// The colour a pixel value shows: the palette register at 8 bits, RGB 5-6-5 widened to 8 bits
// per channel at 16 bits, the stored 0xRRGGBB at 24 and 32 bits.
uint32_t ShownColour(const HwDisplay& display, ULONG value) {
    switch (display.bitsPerPixel) {
    case 8:
        return display.palette[value & 0xFF] & 0xFFFFFF;
    case 16: {
        const ULONG r5 = value >> 11 & 0x1F;
        const ULONG g6 = value >> 5 & 0x3F;
        const ULONG b5 = value & 0x1F;
        return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
    }
    default:
        return value & 0xFFFFFF;
    }
}

} // namespace

HwDisplay* HwOpenExternal(LONG output, LONG width, LONG height, ULONG bitsPerPixel) {
    if (!KnownOutput(output) || !ShownDepth(bitsPerPixel) || width < 1 ||
        width > HW_EXTERNAL_MAX_EXTENT || height < 1 || height > HW_EXTERNAL_MAX_EXTENT)
        return nullptr;
    const LONG stride = ExternalStride(width, bitsPerPixel);
    const size_t frameBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (frameBytes > HW_EXTERNAL_VIDEO_MEMORY)
        return nullptr;
    ExternalHardware& hardware = Hardware();
    std::lock_guard guard(hardware.lock);
    if (hardware.output != 0)
        return nullptr;
    if (!hardware.videoMemory) {
        hardware.videoMemory.reset(new (std::nothrow) BYTE[HW_EXTERNAL_VIDEO_MEMORY]);
        if (!hardware.videoMemory)
            return nullptr;
    }
    std::memset(hardware.videoMemory.get(), 0, HW_EXTERNAL_VIDEO_MEMORY);
    HwDisplay& display = hardware.display;
    display = HwDisplay{};
    display.width = width;
    display.height = height;
    display.bitsPerPixel = bitsPerPixel;
    display.hasPalette = bitsPerPixel == 8;
    display.directFrameBuffer = TRUE;
    display.powerEscapes = TRUE;
    display.videoMemory = hardware.videoMemory.get();
    display.stride = stride;
    display.panelOn = TRUE;
    hardware.output = output;
    return &display;
}

void HwCloseExternal() {
    ExternalHardware& hardware = Hardware();
    std::lock_guard guard(hardware.lock);
    // The record keeps its video memory, so that a driver still holding it draws in bounds;
    // nothing is shown until the next opening.
    hardware.display.panelOn = FALSE;
    hardware.output = 0;
}

LONG HwExternalOutput() {
    ExternalHardware& hardware = Hardware();
    std::lock_guard guard(hardware.lock);
    return hardware.output;
}

namespace host {

PanelPicture CaptureExternal() {
    ExternalHardware& hardware = Hardware();
    std::lock_guard guard(hardware.lock);
    PanelPicture picture;
    if (hardware.output == 0)
        return picture;
    const HwDisplay& display = hardware.display;
    picture.width = display.width;
    picture.height = display.height;
    picture.on = display.panelOn != FALSE;
    picture.rgb.assign(static_cast<size_t>(display.width) * static_cast<size_t>(display.height), 0);
    if (!picture.on)
        return picture;
    uint32_t* out = picture.rgb.data();
    for (LONG y = 0; y < display.height; ++y) {
        const BYTE* row = display.videoMemory + static_cast<ptrdiff_t>(y) * display.stride;
        for (LONG x = 0; x < display.width; ++x)
            *out++ = ShownColour(display, ReadValue(row, x, display.bitsPerPixel));
    }
    return picture;
}

} // namespace host
