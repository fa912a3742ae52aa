// DDI.DLL, the handheld's own display driver in the GPE style: the driver entry, the entry
// table, the panel's mode, the device object (PDEV) and its primary surface.
//
// The panel has one mode, the model's: its size and depth. On a model whose video memory the CPU
// can address, the primary surface lies over video memory; otherwise the driver keeps it in
// system memory and copies every changed rectangle into video memory after each drawing
// operation (see DrawTarget).
#include <algorithm>
#include <cstring>
#include <new>

#include "ddi.h"

namespace ddi {
namespace {

ENGCALLBACKS gEngine{};
std::vector<DisplayDevice*> gDevices; // enabled PDEVs, oldest first

constexpr ULONG kDotsPerInch = 96;
constexpr ULONG kRefreshRate = 60;
constexpr ULONG kTechnologyRasterDisplay = 1;
constexpr ULONG kPointerAccepted = 2; // the shape is taken; nothing to exclude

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

HSURF DisplayDevice::EnableSurface() {
    if (primary_)
        return engineSurface_;
    const ULONG bits = hardware_.bitsPerPixel;
    const ULONG format = gpe::GPEFormatOfBits(bits);
    std::unique_ptr<GPESurf> surface;
    if (Shadowed()) {
        surface.reset(new (std::nothrow) GPESurf(hardware_.width, hardware_.height, format));
    } else {
        surface.reset(new (std::nothrow) GPESurf(hardware_.width, hardware_.height,
                                                 hardware_.videoMemory, hardware_.stride, format));
        if (surface)
            surface->SetVideoMemory(0);
    }
    if (!surface || !surface->Valid() || !gEngine.EngCreateDeviceSurface)
        return nullptr;
    const SIZEL size{hardware_.width, hardware_.height};
    HSURF engineSurface = gEngine.EngCreateDeviceSurface(reinterpret_cast<DHSURF>(surface.get()),
                                                         size, BitmapFormatOfBits(bits));
    if (!engineSurface)
        return nullptr;
    primary_ = std::move(surface);
    engineSurface_ = engineSurface;
    SetPrimarySurface(primary_.get());
    if (Shadowed())
        CopyToVideoMemory(RECTL{0, 0, hardware_.width, hardware_.height});
    HwPanelChanged();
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

void DisplayDevice::CopyToVideoMemory(const RECTL& rect) {
    if (!primary_ || !Shadowed())
        return;
    const RECTL r = Intersect(rect, RECTL{0, 0, hardware_.width, hardware_.height});
    if (IsEmpty(r))
        return;
    const ULONG bits = hardware_.bitsPerPixel;
    // Whole bytes: at sub-byte depths the neighbours sharing a byte are copied too, which is
    // harmless because the shadow holds the whole panel.
    const LONG first = static_cast<LONG>(static_cast<int64_t>(r.left) * bits / 8);
    const LONG end = gpe::RowBytes(r.right, bits);
    for (LONG y = r.top; y < r.bottom; ++y) {
        const BYTE* from = primary_->Buffer() + static_cast<ptrdiff_t>(y) * primary_->Stride();
        BYTE* to = hardware_.videoMemory + static_cast<ptrdiff_t>(y) * hardware_.stride;
        std::memcpy(to + first, from + first, end - first);
    }
}

void DisplayDevice::SetPowerState(ULONG state) {
    powerState_ = state;
    const BOOL on = state == VideoPowerOn;
    if (hardware_.panelOn == on)
        return;
    hardware_.panelOn = on;
    HwPanelChanged();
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

using ddi::DisplayDevice;

namespace {

// The panel's one mode.
void FillMode(const HwDisplay& display, DEVMODEW* mode) {
    std::memset(mode, 0, sizeof *mode);
    static constexpr char16_t kName[] = u"DDI";
    std::memcpy(mode->dmDeviceName, kName, sizeof kName);
    mode->dmSpecVersion = 0x0400;
    mode->dmSize = sizeof(DEVMODEW);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = display.bitsPerPixel;
    mode->dmPelsWidth = static_cast<DWORD>(display.width);
    mode->dmPelsHeight = static_cast<DWORD>(display.height);
    mode->dmDisplayFrequency = ddi::kRefreshRate;
}

// The number of colours GDIINFO reports: 2^bpp on palette and grey panels, 0xFFFFFFFF for
// direct colour.
ULONG ColourCount(const HwDisplay& display) {
    if (display.hasPalette || display.bitsPerPixel <= 8)
        return 1u << display.bitsPerPixel;
    return 0xFFFFFFFFu;
}

void FillGdiInfo(const HwDisplay& display, GDIINFO* info) {
    std::memset(info, 0, sizeof *info);
    const ULONG bits = display.bitsPerPixel;
    const ULONG width = static_cast<ULONG>(display.width);
    const ULONG height = static_cast<ULONG>(display.height);
    info->ulVersion = DDI_DRIVER_VERSION;
    info->ulTechnology = ddi::kTechnologyRasterDisplay;
    // Millimetres at 96 dots per inch.
    info->ulHorzSize = width * 254 / (ddi::kDotsPerInch * 10);
    info->ulVertSize = height * 254 / (ddi::kDotsPerInch * 10);
    info->ulHorzRes = width;
    info->ulVertRes = height;
    info->cBitsPixel = bits;
    info->cPlanes = 1;
    info->ulNumColors = ColourCount(display);
    info->flRaster = display.hasPalette ? RC_PALETTE : 0;
    info->ulLogPixelsX = ddi::kDotsPerInch;
    info->ulLogPixelsY = ddi::kDotsPerInch;
    if (bits == 16) {
        info->ulDACRed = 5;
        info->ulDACGreen = 6;
        info->ulDACBlue = 5;
    } else if (bits > 16 || display.hasPalette) {
        info->ulDACRed = info->ulDACGreen = info->ulDACBlue = 8;
    } else {
        info->ulDACRed = info->ulDACGreen = info->ulDACBlue = bits;
    }
    info->ulAspectX = 100;
    info->ulAspectY = 100;
    info->ulAspectXY = 141;
    info->szlPhysSize = SIZEL{display.width, display.height};
    info->ulNumPalReg = display.hasPalette ? 1u << bits : 0;
    info->ulDevicePelsDPI = ddi::kDotsPerInch;
}

// The palette the engine starts with: the palette registers' colours (written here too) on
// palette panels, the grey levels on grey panels, the channel masks for direct colour.
HPALETTE MakeDefaultPalette(HwDisplay& display) {
    const ULONG bits = display.bitsPerPixel;
    const bool indexed = display.hasPalette || bits <= 8;
    std::vector<ULONG> colours = ddi::DefaultPalette(bits, display.hasPalette != FALSE);
    if (display.hasPalette) {
        for (size_t i = 0; i < colours.size(); ++i) {
            const ULONG c = colours[i];
            display.palette[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
    }
    const auto create = ddi::Engine().EngCreatePalette;
    if (!create)
        return nullptr;
    if (indexed)
        return create(PAL_INDEXED, static_cast<ULONG>(colours.size()), colours.data(), 0, 0, 0);
    ULONG masks[3];
    ddi::ChannelMasks(bits, false, masks);
    return create(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]);
}

// ---- Entries
// -------------------------------------------------------------------------------------

ULONG APIENTRY DrvGetModes(HANDLE, ULONG bufferBytes, DEVMODEW* modes) {
    if (!modes)
        return sizeof(DEVMODEW);
    if (bufferBytes < sizeof(DEVMODEW))
        return 0;
    FillMode(*HwGetDisplay(), modes);
    return sizeof(DEVMODEW);
}

// The panel has one mode, so the mode the engine hands back is not consulted.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG capsBytes, ULONG* caps,
                              ULONG devInfoBytes, DEVINFO* devInfo, HDEV, LPWSTR, HANDLE) {
    if (!caps || capsBytes < sizeof(GDIINFO) || !devInfo || devInfoBytes < sizeof(DEVINFO))
        return nullptr;
    HwDisplay& display = *HwGetDisplay();
    auto* device = new (std::nothrow) DisplayDevice(display);
    if (!device)
        return nullptr;
    GDIINFO info;
    FillGdiInfo(display, &info);
    std::memcpy(caps, &info, sizeof info);
    std::memset(devInfo, 0, sizeof *devInfo);
    devInfo->flGraphicsCaps = display.hasPalette ? GCAPS_PALMANAGED : 0;
    devInfo->iDitherFormat = BitmapFormatOfBits(display.bitsPerPixel);
    devInfo->hpalDefault = MakeDefaultPalette(display);
    device->SetPowerState(VideoPowerOn);
    return reinterpret_cast<DHPDEV>(static_cast<GPE*>(device));
}

VOID APIENTRY DrvDisablePDEV(DHPDEV pdev) {
    DisplayDevice* device = ddi::DeviceOf(pdev);
    if (!device)
        return;
    device->SetPowerState(VideoPowerOff);
    delete device;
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

// The device has no cursor: every shape is accepted and nothing is drawn.
ULONG APIENTRY DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG,
                                  RECTL*, FLONG) {
    return ddi::kPointerAccepted;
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

// Fills the entry table and keeps the engine's callbacks. FALSE for another interface version,
// a table smaller than DRVENABLEDATA or a missing callback table.
MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableBytes,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    if (engineVersion != DDI_DRIVER_VERSION || tableBytes < sizeof(DRVENABLEDATA) || !table ||
        !callbacks)
        return FALSE;
    ddi::SetEngine(*callbacks);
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
    *table = entries;
    return TRUE;
}
