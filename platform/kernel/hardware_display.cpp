// The simulated display controller: video memory and palette registers for the device model in
// force, the model itself, and what the panel shows.
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "device_files.h"
#include "device_model.h"
#include "kernel.h"
#include "pphw.h"

namespace {

constexpr LONG kMaxPanelExtent = 4096;

struct DisplayHardware {
    std::mutex lock; // guards the model and the video memory allocation
    host::DeviceModel model;
    HwDisplay display{};
    std::unique_ptr<BYTE[]> videoMemory;
    bool applied = false;
};

// Never destroyed: a driver may still hold the controller's address while the host exits.
DisplayHardware& Hardware() {
    static auto* hardware = new DisplayHardware;
    return *hardware;
}

bool ValidDepth(ULONG bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// Video memory rows: ceil(width * bpp / 8) bytes rounded up to 4.
LONG HardwareStride(LONG width, ULONG bits) {
    const int64_t rowBytes = (int64_t{width} * bits + 7) / 8;
    return static_cast<LONG>((rowBytes + 3) & ~int64_t{3});
}

// Applies `model` to `hardware`, whose lock the caller holds.
bool ApplyLocked(DisplayHardware& hardware, const host::DeviceModel& model) {
    if (!kernel::ValidDeviceModel(model))
        return false;
    const LONG stride = HardwareStride(model.panelWidth, model.bitsPerPixel);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(model.panelHeight);
    std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[bytes]());
    if (!memory)
        return false;
    HwDisplay& display = hardware.display;
    display = HwDisplay{};
    display.width = model.panelWidth;
    display.height = model.panelHeight;
    display.bitsPerPixel = model.bitsPerPixel;
    display.hasPalette = model.palette;
    display.directFrameBuffer = model.directFrameBuffer;
    display.powerEscapes = model.powerEscapes;
    display.videoMemory = memory.get();
    display.stride = stride;
    display.panelOn = FALSE; // until a driver powers the panel
    hardware.videoMemory = std::move(memory);
    hardware.model = model;
    hardware.applied = true;
    return true;
}

DisplayHardware& AppliedHardware(std::unique_lock<std::mutex>& guard) {
    DisplayHardware& hardware = Hardware();
    guard = std::unique_lock(hardware.lock);
    if (!hardware.applied)
        ApplyLocked(hardware, host::DeviceModel{});
    return hardware;
}

host::SystemInfo SystemInfoOf(const host::DeviceModel& model) {
    host::SystemInfo info;
    info.oemInfo = model.oemInfo;
    // Before version 3 the platform is a handheld PC without the Pocket PC shell.
    info.platformType = model.majorVersion >= 3 ? u"PocketPC" : u"HPC";
    info.majorVersion = model.majorVersion;
    info.minorVersion = model.minorVersion;
    return info;
}

// A pixel value of video memory row `row` at column x.
ULONG ReadPixel(const BYTE* row, LONG x, ULONG bits) {
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
        return (row[x / 4] >> (2 * (x % 4))) & 3;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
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

// What the panel shows for a pixel value: the palette register on palette panels, a grey level
// (0 black, all ones white) on grey panels, RGB 5-6-5 expanded to 8 bits per channel at 16 bits,
// the stored 0xRRGGBB at 24 and 32 bits.
uint32_t PanelColour(const HwDisplay& display, ULONG value) {
    const ULONG bits = display.bitsPerPixel;
    if (display.hasPalette)
        return display.palette[value & 0xFF] & 0xFFFFFF;
    if (bits <= 8) {
        const ULONG grey = value * 255 / ((1u << bits) - 1);
        return grey << 16 | grey << 8 | grey;
    }
    if (bits == 16) {
        const ULONG r5 = value >> 11 & 0x1F;
        const ULONG g6 = value >> 5 & 0x3F;
        const ULONG b5 = value & 0x1F;
        const ULONG r = r5 << 3 | r5 >> 2;
        const ULONG g = g6 << 2 | g6 >> 4;
        const ULONG b = b5 << 3 | b5 >> 2;
        return r << 16 | g << 8 | b;
    }
    return value & 0xFFFFFF;
}

} // namespace

namespace kernel {

bool ValidDeviceModel(const host::DeviceModel& model) {
    return model.panelWidth >= 1 && model.panelWidth <= kMaxPanelExtent && model.panelHeight >= 1 &&
           model.panelHeight <= kMaxPanelExtent && ValidDepth(model.bitsPerPixel) &&
           (!model.palette || model.bitsPerPixel <= 8) && model.touchRawMax > 0;
}

bool ApplyDeviceModel(const host::DeviceModel& model) {
    {
        DisplayHardware& hardware = Hardware();
        std::lock_guard guard(hardware.lock);
        if (!ApplyLocked(hardware, model))
            return false;
    }
    host::SetSystemInfo(SystemInfoOf(model));
    SetRomLeavesOut(model.romLeavesOut);
    return true;
}

} // namespace kernel

namespace {
std::atomic<void (*)()> gPanelChangeListener{nullptr};
} // namespace

void HwPanelChanged() {
    if (const auto listener = gPanelChangeListener.load(std::memory_order_acquire))
        listener();
}

HwDisplay* HwGetDisplay() {
    std::unique_lock<std::mutex> guard;
    return &AppliedHardware(guard).display;
}

namespace host {

void SetDeviceModel(const DeviceModel& model) {
    const DeviceModel previous = CurrentDeviceModel();
    if (!kernel::ApplyDeviceModel(model))
        return;
    kernel::StoreDeviceModel(model);
    if (ImageFolder().empty())
        return;
    // Another panel or digitiser makes the image's touch calibration meaningless: it is
    // replaced by the new model's. On the same panel and digitiser a calibration stays.
    const bool otherDigitiser = previous.panelWidth != model.panelWidth ||
                                previous.panelHeight != model.panelHeight ||
                                previous.touchRawMax != model.touchRawMax;
    if (kernel::WriteModelCalibration(otherDigitiser))
        SaveImage();
}

DeviceModel CurrentDeviceModel() {
    std::unique_lock<std::mutex> guard;
    return AppliedHardware(guard).model;
}

void SetPanelChangeListener(void (*listener)()) {
    gPanelChangeListener.store(listener, std::memory_order_release);
}

PanelPicture CapturePanel() {
    std::unique_lock<std::mutex> guard;
    const HwDisplay& display = AppliedHardware(guard).display;
    PanelPicture picture;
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
            *out++ = PanelColour(display, ReadPixel(row, x, display.bitsPerPixel));
    }
    return picture;
}

} // namespace host
