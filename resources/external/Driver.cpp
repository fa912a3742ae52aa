// The plug-in's display driver: the driver entry, the entry table, the outputs' modes, and the
// device object (PDEV) over the external display controller with its primary surface in the
// controller's video memory. Enabling a PDEV opens the output the device name asks for in the
// mode handed in; disabling it closes the output.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ExternalOutput.h"
#include "ddi.h"

namespace ddi {
namespace {

ENGCALLBACKS gEngine{};
std::vector<DisplayDevice*> gDevices; // enabled PDEVs, oldest first

} // namespace

const ENGCALLBACKS& Engine() {
    return gEngine;
}

void SetEngine(const ENGCALLBACKS& callbacks) {
    gEngine = callbacks;
}

DisplayDevice::DisplayDevice(HwDisplay& hardware) : hardware_(hardware) {
    ChannelMasks(hardware_.bitsPerPixel, HasPalette(), masks_);
    gDevices.push_back(this);
}

DisplayDevice::~DisplayDevice() {
    DisableSurface();
    gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), this), gDevices.end());
}

// The primary surface lies over the controller's video memory: the output shows what is drawn.
HSURF DisplayDevice::EnableSurface() {
    if (primary_)
        return engineSurface_;
    const ULONG bits = hardware_.bitsPerPixel;
    std::unique_ptr<GPESurf> surface(
        new (std::nothrow) GPESurf(hardware_.width, hardware_.height, hardware_.videoMemory,
                                   hardware_.stride, gpe::GPEFormatOfBits(bits)));
    if (!surface || !surface->Valid() || !gEngine.EngCreateDeviceSurface)
        return nullptr;
    surface->SetVideoMemory(0);
    HSURF engineSurface = gEngine.EngCreateDeviceSurface(reinterpret_cast<DHSURF>(surface.get()),
                                                         SIZEL{hardware_.width, hardware_.height},
                                                         BitmapFormatOfBits(bits));
    if (!engineSurface)
        return nullptr;
    primary_ = std::move(surface);
    engineSurface_ = engineSurface;
    SetPrimarySurface(primary_.get());
    return engineSurface_;
}

void DisplayDevice::DisableSurface() {
    if (!primary_)
        return;
    if (engineSurface_ && gEngine.EngDeleteSurface)
        gEngine.EngDeleteSurface(engineSurface_);
    engineSurface_ = nullptr;
    SetPrimarySurface(nullptr);
    primary_.reset();
}

// The controller's video memory is what the CPU draws into: there is no shadow to copy.
void DisplayDevice::CopyToVideoMemory(const RECTL&) {}

void DisplayDevice::SetPowerState(ULONG state) {
    powerState_ = state;
    hardware_.panelOn = state == VideoPowerOn;
}

DisplayDevice* DeviceOf(DHPDEV pdev) {
    for (DisplayDevice* device : gDevices)
        if (reinterpret_cast<DHPDEV>(static_cast<GPE*>(device)) == pdev)
            return device;
    return nullptr;
}

DisplayDevice* CurrentDevice() {
    return gDevices.empty() ? nullptr : gDevices.back();
}

DisplayDevice* DeviceOfPrimary(const GPESurf* surface) {
    if (!surface)
        return nullptr;
    for (DisplayDevice* device : gDevices)
        if (device->PrimarySurface() == surface)
            return device;
    return nullptr;
}

} // namespace ddi

namespace external {
namespace {

using ddi::DisplayDevice;

constexpr ULONG kDotsPerInch = 96;
constexpr ULONG kTechnologyRasterDisplay = 1;
constexpr ULONG kPointerAccepted = 2; // the shape is taken; nothing to exclude

// The mode of a DEVMODEW for `output`: the driver's record when the output offers it.
const ModeRecord* ModeOf(LONG output, const DEVMODEW& mode) {
    const LONG refresh =
        (mode.dmFields & DM_DISPLAYFREQUENCY) != 0 ? static_cast<LONG>(mode.dmDisplayFrequency) : 0;
    return FindMode(output, static_cast<LONG>(mode.dmPelsWidth),
                    static_cast<LONG>(mode.dmPelsHeight), static_cast<LONG>(mode.dmBitsPerPel),
                    refresh);
}

void FillDevMode(LONG output, const ModeRecord& from, DEVMODEW* mode) {
    std::memset(mode, 0, sizeof *mode);
    const LPCWSTR name = OutputDeviceName(output);
    std::memcpy(mode->dmDeviceName, name,
                std::min(sizeof mode->dmDeviceName - sizeof(WCHAR),
                         std::char_traits<char16_t>::length(name) * sizeof(WCHAR)));
    mode->dmSpecVersion = 0x0400;
    mode->dmSize = sizeof(DEVMODEW);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = static_cast<DWORD>(from.BitsPerPixel);
    mode->dmPelsWidth = static_cast<DWORD>(from.Width);
    mode->dmPelsHeight = static_cast<DWORD>(from.Height);
    mode->dmDisplayFrequency = static_cast<DWORD>(from.Refresh);
}

// The usable modes of every output, as DEVMODEW records named by their output.
std::vector<DEVMODEW> UsableModes() {
    std::vector<DEVMODEW> modes;
    size_t count = 0;
    const ModeRecord* all = Modes(&count);
    for (LONG output = 1; output <= kOutputCount; ++output)
        for (size_t i = 0; i < count; ++i)
            if (OfferedOn(all[i], output)) {
                DEVMODEW mode;
                FillDevMode(output, all[i], &mode);
                modes.push_back(mode);
            }
    return modes;
}

void FillGdiInfo(const HwDisplay& display, GDIINFO* info) {
    std::memset(info, 0, sizeof *info);
    const ULONG bits = display.bitsPerPixel;
    const ULONG width = static_cast<ULONG>(display.width);
    const ULONG height = static_cast<ULONG>(display.height);
    info->ulVersion = DDI_DRIVER_VERSION;
    info->ulTechnology = kTechnologyRasterDisplay;
    info->ulHorzSize = width * 254 / (kDotsPerInch * 10);
    info->ulVertSize = height * 254 / (kDotsPerInch * 10);
    info->ulHorzRes = width;
    info->ulVertRes = height;
    info->cBitsPixel = bits;
    info->cPlanes = 1;
    info->ulNumColors = display.hasPalette ? 1u << bits : 0xFFFFFFFFu;
    info->flRaster = display.hasPalette ? RC_PALETTE : 0;
    info->ulLogPixelsX = kDotsPerInch;
    info->ulLogPixelsY = kDotsPerInch;
    if (bits == 16) {
        info->ulDACRed = 5;
        info->ulDACGreen = 6;
        info->ulDACBlue = 5;
    } else {
        info->ulDACRed = info->ulDACGreen = info->ulDACBlue = 8;
    }
    info->ulAspectX = 100;
    info->ulAspectY = 100;
    info->ulAspectXY = 141;
    info->szlPhysSize = SIZEL{display.width, display.height};
    info->ulNumPalReg = display.hasPalette ? 1u << bits : 0;
    info->ulDevicePelsDPI = kDotsPerInch;
}

// The palette the engine starts with: the default colours (also loaded into the palette
// registers) at 8 bits, the channel masks for direct colour.
HPALETTE MakeDefaultPalette(HwDisplay& display) {
    const ULONG bits = display.bitsPerPixel;
    const auto create = ddi::Engine().EngCreatePalette;
    if (display.hasPalette) {
        std::vector<ULONG> colours = ddi::DefaultPalette(bits, true);
        for (size_t i = 0; i < colours.size(); ++i) {
            const ULONG c = colours[i];
            display.palette[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
        return create ? create(PAL_INDEXED, static_cast<ULONG>(colours.size()), colours.data(), 0,
                               0, 0)
                      : nullptr;
    }
    ULONG masks[3];
    ddi::ChannelMasks(bits, false, masks);
    return create ? create(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]) : nullptr;
}

// ---- Entries ------------------------------------------------------------------------------------

ULONG APIENTRY DrvGetModes(HANDLE, ULONG bufferBytes, DEVMODEW* modes) {
    const std::vector<DEVMODEW> usable = UsableModes();
    const ULONG all = static_cast<ULONG>(usable.size() * sizeof(DEVMODEW));
    if (!modes)
        return all;
    const size_t fit = std::min<size_t>(bufferBytes / sizeof(DEVMODEW), usable.size());
    std::copy_n(usable.begin(), fit, modes);
    return static_cast<ULONG>(fit * sizeof(DEVMODEW));
}

// Opens the output named by the device name (else by the mode's own device name; the monitor
// when neither names one) in the mode handed in, which that output must offer.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* mode, LPWSTR, ULONG, HSURF*, ULONG capsBytes, ULONG* caps,
                              ULONG devInfoBytes, DEVINFO* devInfo, HDEV, LPWSTR deviceName,
                              HANDLE) {
    if (!mode || !caps || capsBytes < sizeof(GDIINFO) || !devInfo || devInfoBytes < sizeof(DEVINFO))
        return nullptr;
    LONG output = kMonitorOutput;
    if (deviceName) {
        output = OutputOfDeviceName(deviceName);
    } else if (mode->dmDeviceName[0] != 0) {
        WCHAR named[33] = {};
        std::memcpy(named, mode->dmDeviceName, sizeof mode->dmDeviceName);
        output = OutputOfDeviceName(named);
    }
    const ModeRecord* chosen = ModeOf(output, *mode);
    if (!chosen)
        return nullptr;
    HwDisplay* display =
        HwOpenExternal(output, chosen->Width, chosen->Height, ULONG(chosen->BitsPerPixel));
    if (!display)
        return nullptr;
    auto* device = new (std::nothrow) DisplayDevice(*display);
    if (!device) {
        HwCloseExternal();
        return nullptr;
    }
    GDIINFO info;
    FillGdiInfo(*display, &info);
    std::memcpy(caps, &info, sizeof info);
    std::memset(devInfo, 0, sizeof *devInfo);
    devInfo->flGraphicsCaps = display->hasPalette ? GCAPS_PALMANAGED : 0;
    devInfo->iDitherFormat = BitmapFormatOfBits(display->bitsPerPixel);
    devInfo->hpalDefault = MakeDefaultPalette(*display);
    device->SetPowerState(VideoPowerOn);
    return reinterpret_cast<DHPDEV>(static_cast<GPE*>(device));
}

void DisableDevice(DisplayDevice* device) {
    device->SetPowerState(VideoPowerOff);
    delete device;
    HwCloseExternal();
}

VOID APIENTRY DrvDisablePDEV(DHPDEV pdev) {
    if (DisplayDevice* device = ddi::DeviceOf(pdev))
        DisableDevice(device);
}

HSURF APIENTRY DrvEnableSurface(DHPDEV pdev) {
    DisplayDevice* device = ddi::DeviceOf(pdev);
    return device ? device->EnableSurface() : nullptr;
}

VOID APIENTRY DrvDisableSurface(DHPDEV pdev) {
    if (DisplayDevice* device = ddi::DeviceOf(pdev))
        device->DisableSurface();
}

// The engine manages every bitmap itself.
HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV, SIZEL, ULONG) {
    return nullptr;
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF) {}

// The external screen shows no pointer: every shape is accepted and nothing is drawn.
ULONG APIENTRY DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG,
                                  RECTL*, FLONG) {
    return kPointerAccepted;
}

VOID APIENTRY DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

BOOL APIENTRY DrvEndDoc(SURFOBJ*, FLONG) {
    return TRUE;
}

BOOL APIENTRY DrvStartDoc(SURFOBJ*, LPWSTR, DWORD) {
    return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ*) {
    return TRUE;
}

} // namespace

DRVENABLEDATA DriverEntries() {
    DRVENABLEDATA entries{};
    entries.DrvEnablePDEV = DrvEnablePDEV;
    entries.DrvDisablePDEV = DrvDisablePDEV;
    entries.DrvEnableSurface = DrvEnableSurface;
    entries.DrvDisableSurface = DrvDisableSurface;
    entries.DrvCreateDeviceBitmap = DrvCreateDeviceBitmap;
    entries.DrvDeleteDeviceBitmap = DrvDeleteDeviceBitmap;
    entries.DrvRealizeBrush = DrvRealizeBrush;
    entries.DrvStrokePath = DrvStrokePath;
    entries.DrvFillPath = DrvFillPath;
    entries.DrvPaint = DrvPaint;
    entries.DrvBitBlt = DrvBitBlt;
    entries.DrvCopyBits = DrvCopyBits;
    entries.DrvAnyBlt = DrvAnyBlt;
    entries.DrvTransparentBlt = DrvTransparentBlt;
    entries.DrvSetPalette = DrvSetPalette;
    entries.DrvSetPointerShape = DrvSetPointerShape;
    entries.DrvMovePointer = DrvMovePointer;
    entries.DrvGetModes = DrvGetModes;
    entries.DrvRealizeColor = DrvRealizeColor;
    entries.DrvGetMasks = DrvGetMasks;
    entries.DrvUnrealizeColor = DrvUnrealizeColor;
    entries.DrvContrastControl = DrvContrastControl;
    entries.DrvPowerHandler = DrvPowerHandler;
    entries.DrvEndDoc = DrvEndDoc;
    entries.DrvStartDoc = DrvStartDoc;
    entries.DrvStartPage = DrvStartPage;
    entries.DrvEscape = DrvEscape;
    return entries;
}

void UseEngine(const ENGCALLBACKS& callbacks, bool unlessKnown) {
    if (!unlessKnown || ddi::Engine().CLIPOBJ_cEnumStart == nullptr)
        ddi::SetEngine(callbacks);
}

void DisableAllDevices() {
    while (DisplayDevice* device = ddi::CurrentDevice())
        DisableDevice(device);
}

} // namespace external

// Fills the entry table and keeps the engine's callbacks. FALSE for another interface version,
// a table smaller than DRVENABLEDATA or a missing callback table.
MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableBytes,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    if (engineVersion != DDI_DRIVER_VERSION || tableBytes < sizeof(DRVENABLEDATA) || !table ||
        !callbacks)
        return FALSE;
    external::UseEngine(*callbacks);
    *table = external::DriverEntries();
    return TRUE;
}
