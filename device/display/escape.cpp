// Escapes, power and contrast: the game-information escape, the display power escapes (on
// models that have them), the power handler and the contrast control.
#include <cstring>

#include "ddi.h"
#include "gx.h"

namespace {

// The device an escape addresses: its PDEV, else the PDEV of its surface.
ddi::DisplayDevice* EscapeDevice(DHPDEV pdev, SURFOBJ* surface) {
    if (ddi::DisplayDevice* device = ddi::DeviceOf(pdev))
        return device;
    return surface ? ddi::DeviceOf(surface->dhpdev) : nullptr;
}

bool IsPowerEscape(ULONG code) {
    return code == QUERYESCSUPPORT || code == SETPOWERMANAGEMENT || code == GETPOWERMANAGEMENT;
}

// The game library's format flags of the panel: the colour layouts of the direct depths, palette
// indices on palette panels, grey levels (direct values without a colour layout) on grey ones.
DWORD GameFormatOf(const ddi::DisplayDevice& device) {
    switch (device.BitsPerPixel()) {
    case 16:
        return kfDirect | kfDirect565;
    case 24:
    case 32:
        return kfDirect | kfDirect888;
    default:
        return device.HasPalette() ? kfPalette : kfDirect;
    }
}

// A game may write the panel only where the processor addresses it: the primary surface must
// lie over video memory.
bool GameAddressable(const ddi::DisplayDevice& device) {
    return !device.Shadowed() && device.SurfaceEnabled() && device.Hardware().videoMemory;
}

// The game-information escape (output: GXGameInformation with its size set): the panel's video
// memory, its geometry and its format. 0 on a panel a game cannot address or for a short record.
ULONG GameInformation(const ddi::DisplayDevice& device, ULONG outBytes, PVOID out) {
    if (!out || outBytes < sizeof(GXGameInformation) || !GameAddressable(device))
        return 0;
    DWORD size;
    std::memcpy(&size, out, sizeof size);
    if (size < sizeof(GXGameInformation))
        return 0;
    const HwDisplay& hardware = device.Hardware();
    GXGameInformation info{};
    info.size = sizeof info;
    info.frameBuffer = hardware.videoMemory;
    info.width = static_cast<DWORD>(hardware.width);
    info.height = static_cast<DWORD>(hardware.height);
    info.bitsPerPixel = hardware.bitsPerPixel;
    info.xPitch = hardware.bitsPerPixel < 8 ? 0 : static_cast<LONG>(hardware.bitsPerPixel / 8);
    info.yPitch = hardware.stride; // video memory holds its rows top-down
    info.format = GameFormatOf(device);
    std::memcpy(out, &info, sizeof info);
    return 1;
}

} // namespace

// The game-information escape (GX_ESCAPE_GAME_INFORMATION) on every model whose video memory the
// processor addresses. The power escapes: QUERYESCSUPPORT (input: a ULONG code) answers 1 for
// the three power codes, SETPOWERMANAGEMENT (input: VIDEO_POWER_MANAGEMENT) switches the panel,
// GETPOWERMANAGEMENT (output: VIDEO_POWER_MANAGEMENT) reports its state. On a model without
// power escapes none of them exists, and QUERYESCSUPPORT answers only for the game-information
// escape. Every other code, a buffer that is missing or too small, and an unknown power state
// return 0 and change nothing.
ULONG APIENTRY DrvEscape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inBytes, PVOID in,
                         ULONG outBytes, PVOID out) {
    ddi::DisplayDevice* device = EscapeDevice(pdev, surface);
    if (!device)
        return 0;
    if (code == GX_ESCAPE_GAME_INFORMATION)
        return GameInformation(*device, outBytes, out);
    if (code == QUERYESCSUPPORT && in && inBytes >= sizeof(ULONG)) {
        ULONG asked;
        std::memcpy(&asked, in, sizeof asked);
        if (asked == GX_ESCAPE_GAME_INFORMATION)
            return GameAddressable(*device) ? 1 : 0;
    }
    if (!device->Hardware().powerEscapes || !IsPowerEscape(code))
        return 0;
    switch (code) {
    case QUERYESCSUPPORT: {
        if (!in || inBytes < sizeof(ULONG))
            return 0;
        ULONG asked;
        std::memcpy(&asked, in, sizeof asked);
        return IsPowerEscape(asked) ? 1 : 0;
    }
    case SETPOWERMANAGEMENT: {
        if (!in || inBytes < sizeof(VIDEO_POWER_MANAGEMENT))
            return 0;
        VIDEO_POWER_MANAGEMENT power;
        std::memcpy(&power, in, sizeof power);
        if (power.Length < sizeof(VIDEO_POWER_MANAGEMENT) || power.PowerState < VideoPowerOn ||
            power.PowerState > VideoPowerOff)
            return 0;
        device->SetPowerState(power.PowerState);
        return 1;
    }
    default: { // GETPOWERMANAGEMENT
        if (!out || outBytes < sizeof(VIDEO_POWER_MANAGEMENT))
            return 0;
        const VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 1, device->PowerState()};
        std::memcpy(out, &power, sizeof power);
        return 1;
    }
    }
}

// Switches the panel off (`off` TRUE) or on.
VOID APIENTRY DrvPowerHandler(DHPDEV pdev, BOOL off) {
    if (ddi::DisplayDevice* device = ddi::DeviceOf(pdev))
        device->SetPowerState(off ? VideoPowerOff : VideoPowerOn);
}

// The stored contrast, 0 ... 255: get, set, raise or lower by the value given, back to the
// standard level, or the highest level. FALSE for an unknown device or command or a missing value.
BOOL APIENTRY DrvContrastControl(DHPDEV pdev, ULONG command, ULONG* value) {
    ddi::DisplayDevice* device = ddi::DeviceOf(pdev);
    if (!device)
        return FALSE;
    ULONG& contrast = device->Contrast();
    switch (command) {
    case ddi::kContrastGet:
        if (!value)
            return FALSE;
        *value = contrast;
        return TRUE;
    case ddi::kContrastSet:
        if (!value)
            return FALSE;
        contrast = *value < ddi::kContrastHighest ? *value : ddi::kContrastHighest;
        return TRUE;
    case ddi::kContrastIncrease: {
        const ULONG step = value ? *value : 1;
        contrast =
            step < ddi::kContrastHighest - contrast ? contrast + step : ddi::kContrastHighest;
        return TRUE;
    }
    case ddi::kContrastDecrease: {
        const ULONG step = value ? *value : 1;
        contrast = step < contrast ? contrast - step : 0;
        return TRUE;
    }
    case ddi::kContrastDefault:
        contrast = ddi::kContrastStandard;
        return TRUE;
    case ddi::kContrastMax:
        if (!value)
            return FALSE;
        *value = ddi::kContrastHighest;
        return TRUE;
    default:
        return FALSE;
    }
}
