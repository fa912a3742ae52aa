// Modes, PDEV and surfaces. The graphics system is told that the screen has the virtual size of
// the configuration in force and draws into the virtual frame buffer, named shared memory made
// here; the device driver keeps its own mode and its own primary surface on the panel.
//
// The disable hooks free the buffers and the tables that the refresh thread and the drawing
// hooks read; quiescing them first is the refresh engine's part.

// The standard headers come first: the platform's headers define names that some of them use.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "FilterDevice.h"
#include "Surfaces.h"

#include "Blitters.h"
#include "Engine.h"
#include "gpe.h"

namespace video {
namespace {

// Filler of the SURFOBJ fields the filter's surfaces do not use.
constexpr ULONG kUnusedLong = 0xCCCCCCCC;
constexpr USHORT kUnusedShort = 0xCCCC;

bool Turned(LONG rotation) {
    return rotation == 90 || rotation == 270;
}

// The fields every filter surface shares; the pixel fields are the caller's.
void FillCommonFields(const FilterDevice& device, SURFOBJ& surface, LONG width, LONG height) {
    surface = {};
    surface.dhsurf = nullptr;
    surface.hsurf = reinterpret_cast<HSURF>(&surface);
    surface.dhpdev = device.Pdev.DevicePdev;
    surface.hdev = device.Pdev.Hdev;
    surface.sizlBitmap = SIZEL{width, height};
    surface.cjBits = kUnusedLong;
    surface.iUniq = kUnusedLong;
    surface.iBitmapFormat = BitmapFormatOfBits(device.State.BitsPerPixel);
    surface.iType = kUnusedShort;
    surface.fjBitmap = kUnusedShort;
}

// Rows stored bottom-up: the first `stride` bytes hold the bottom row, pvScan0 the top one.
void LayOutBottomUp(SURFOBJ& surface, BYTE* buffer, LONG stride, LONG height) {
    surface.pvBits = buffer;
    surface.pvScan0 = buffer + static_cast<ptrdiff_t>(stride) * (height - 1);
    surface.lDelta = -stride;
}

void ReleaseVirtualFrameBuffer(FilterDevice& device) {
    if (device.Buffers.VirtualView) {
        UnmapViewOfFile(device.Buffers.VirtualView);
        device.Buffers.VirtualView = nullptr;
    }
    if (device.Buffers.VirtualMapping) {
        CloseHandle(device.Buffers.VirtualMapping);
        device.Buffers.VirtualMapping = nullptr;
    }
}

void ReleaseModeCopies(FilterDevice& device) {
    if (device.Buffers.ModeCopy && device.Buffers.ModeCopy != device.DeviceModeCopy)
        LocalFree(device.Buffers.ModeCopy);
    if (device.DeviceModeCopy)
        LocalFree(device.DeviceModeCopy);
    device.Buffers.ModeCopy = nullptr;
    device.DeviceModeCopy = nullptr;
}

void ReleasePanelBuffer(FilterDevice& device) {
    if (device.Buffers.PanelBuffer) {
        LocalFree(device.Buffers.PanelBuffer);
        device.Buffers.PanelBuffer = nullptr;
    }
}

void ReleasePaletteCopy(FilterDevice& device) {
    if (device.Buffers.PaletteCopy) {
        LocalFree(device.Buffers.PaletteCopy);
        device.Buffers.PaletteCopy = nullptr;
    }
}

// The contract fields of the device driver's primary surface, read by their binary layout
// (the device driver's PDEV holds the surface's address in its second pointer-sized field).
// False when there is no PDEV or no primary surface.
bool ReadDevicePrimary(const FilterDevice& device, GPESurfFields* fields) {
    const auto* pdev = reinterpret_cast<const BYTE*>(device.Pdev.DevicePdev);
    if (!pdev)
        return false;
    const BYTE* surface = nullptr;
    std::memcpy(&surface, pdev + sizeof(void*), sizeof surface);
    if (!surface)
        return false;
    std::memcpy(fields, surface + sizeof(void*), sizeof *fields);
    return true;
}

} // namespace

ULONG APIENTRY DrvGetModes(HANDLE driver, ULONG bufferSize, DEVMODEW* modes) {
    FilterDevice& device = Device();
    const ULONG result = device.CallDevice<&DRVENABLEDATA::DrvGetModes>(driver, bufferSize, modes);
    if (!modes)
        return result;
    // Only what the device driver reports and the caller's buffer holds is copied; without a
    // whole mode in it the device driver's answer stands as it is.
    const ULONG copied = std::min(result, bufferSize);
    if (copied < sizeof(DEVMODEW))
        return result;
    auto* copy = static_cast<DEVMODEW*>(LocalAlloc(LMEM_FIXED, copied));
    if (!copy) {
        FatalError();
        return 0;
    }
    std::memcpy(copy, modes, copied);
    if (device.Buffers.ModeCopy && device.Buffers.ModeCopy != device.DeviceModeCopy)
        LocalFree(device.Buffers.ModeCopy);
    device.Buffers.ModeCopy = copy;

    device.State.PanelWidth = copy->dmPelsWidth;
    device.State.PanelHeight = copy->dmPelsHeight;
    const bool turned = Turned(device.LiveConfig.Rotation);
    const auto pw = static_cast<LONG>(device.State.PanelWidth);
    const auto ph = static_cast<LONG>(device.State.PanelHeight);
    if (device.LiveConfig.Width == 0)
        device.LiveConfig.Width = turned ? ph : pw;
    if (device.LiveConfig.Height == 0)
        device.LiveConfig.Height = turned ? pw : ph;
    // A size the filter cannot serve (negative, beyond the 16-bit tables, or not covering the
    // panel turned by the rotation) is never reported.
    if (!ExtentFits(device.LiveConfig.Width) || !ExtentFits(device.LiveConfig.Height) ||
        !VirtualCoversPanel(device.LiveConfig.Width, device.LiveConfig.Height, pw, ph,
                            device.LiveConfig.Rotation)) {
        // No PDEV follows, and so no disable that would give the copy back.
        ReleaseModeCopies(device);
        FatalError();
        return 0;
    }

    for (ULONG i = 0; i < bufferSize / sizeof(DEVMODEW); ++i) {
        modes[i].dmPelsWidth = static_cast<DWORD>(device.LiveConfig.Width);
        modes[i].dmPelsHeight = static_cast<DWORD>(device.LiveConfig.Height);
    }
    return result;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* mode, LPWSTR logAddress, ULONG patternCount,
                              HSURF* patterns, ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE driver) {
    FilterDevice& device = Device();
    // The device driver is enabled with its own mode, not with the virtual one asked for.
    const DHPDEV devicePdev = device.CallDevice<&DRVENABLEDATA::DrvEnablePDEV>(
        device.Buffers.ModeCopy, logAddress, patternCount, patterns, gdiInfoSize, gdiInfo,
        devInfoSize, devInfo, hdev, deviceName, driver);
    if (!devicePdev)
        return nullptr; // the device driver's failure, reported as it stands
    device.Pdev.Hdev = hdev;
    device.Pdev.DevicePdev = devicePdev;
    device.DeviceModeCopy = device.Buffers.ModeCopy;

    // The records the graphics system hands in are read and written only where they are there
    // and large enough.
    GDIINFO* info =
        gdiInfo && gdiInfoSize >= sizeof(GDIINFO) ? reinterpret_cast<GDIINFO*>(gdiInfo) : nullptr;
    if (info && mode) {
        info->ulHorzRes = mode->dmPelsWidth;
        info->ulVertRes = mode->dmPelsHeight;
    }
    device.State.BitsPerPixel = mode ? mode->dmBitsPerPel : 0;
    device.State.ColorCount = info ? info->ulNumColors : 0;
    const bool palette = info && (info->flRaster & RC_PALETTE);

    ReleasePaletteCopy(device); // an earlier enable's
    if (palette) {
        // Zero-filled: the palette hook fills it as the graphics system sets colours.
        device.Buffers.PaletteCopy = static_cast<ULONG*>(
            LocalAlloc(LPTR, static_cast<SIZE_T>(device.State.ColorCount) * sizeof(ULONG)));
        if (!device.Buffers.PaletteCopy) {
            FatalError();
            device.CallDevice<&DRVENABLEDATA::DrvDisablePDEV>(devicePdev);
            device.Pdev.DevicePdev = nullptr;
            device.DeviceModeCopy = nullptr;
            return nullptr;
        }
    }

    // The engine draws the virtual screen upright; the panel is turned against it.
    if (devInfo && devInfoSize >= sizeof(devInfo->flGraphicsCaps) &&
        Turned(device.LiveConfig.Rotation))
        devInfo->flGraphicsCaps ^= GCAPS_ROTATED;

    FilterParameters filter{};
    SetFilterParameters(&filter, device.State.BitsPerPixel, palette);
    device.Pdev.WhiteValue = filter.White;
    std::copy(std::begin(filter.Mask), std::end(filter.Mask), device.ChannelMask);
    return device.Handle();
}

HSURF APIENTRY DrvEnableSurface(DHPDEV pdev) {
    FilterDevice& device = Device();
    // The refresh thread may outlive an earlier surface: it sees this one only when complete.
    EngineGuard guard(device.Lock);
    device.Engine.LateInitDone = false;
    device.Engine.Stopped = false;
    const LONG vw = device.LiveConfig.Width;
    const LONG vh = device.LiveConfig.Height;
    const ULONG bpp = device.State.BitsPerPixel;
    const uint64_t stride = (static_cast<uint64_t>(vw > 0 ? vw : 0) * bpp + 7) / 8;
    const uint64_t bytes = stride * static_cast<uint64_t>(vh > 0 ? vh : 0);
    const auto pw = static_cast<LONG>(device.State.PanelWidth);
    const auto ph = static_cast<LONG>(device.State.PanelHeight);
    const LONG rotation = device.LiveConfig.Rotation;
    // What neither the buffer nor the tables can describe is refused before the device driver
    // is asked for anything: an unusable size or depth, a buffer beyond a 32-bit size, a panel
    // the tables cannot hold, a rotation outside the four, a virtual screen that does not cover
    // the panel turned by it.
    if (!ExtentFits(vw) || !ExtentFits(vh) || bpp == 0 ||
        !VirtualCoversPanel(vw, vh, pw, ph, rotation) ||
        stride > static_cast<uint64_t>(std::numeric_limits<LONG>::max()) ||
        bytes > std::numeric_limits<DWORD>::max() || !ExtentFits(pw) || !ExtentFits(ph) ||
        (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)) {
        FatalError();
        return nullptr;
    }

    const DHPDEV devicePdev = ToDevicePdev(pdev);
    const HSURF devicePrimary = device.CallDevice<&DRVENABLEDATA::DrvEnableSurface>(devicePdev);
    if (!devicePrimary)
        return nullptr; // the device driver's failure, reported as it stands
    device.Surfaces.DevicePrimary = reinterpret_cast<SURFOBJ*>(devicePrimary);
    device.Surfaces.DevicePrimary->dhpdev = device.Pdev.DevicePdev;

    // Every failure below ends in the fatal-error path; where that returns, the device
    // driver's surface is given back and the graphics system sees the enable fail.
    auto fail = [&device, devicePdev]() -> HSURF {
        FatalError();
        device.Surfaces.DevicePrimary = nullptr;
        device.CallDevice<&DRVENABLEDATA::DrvDisableSurface>(devicePdev);
        return nullptr;
    };

    // An earlier enable's buffer (the graphics system enabled again without a disable) goes
    // first, so that the name is made afresh at this size.
    ReleaseVirtualFrameBuffer(device);
    // Exactly `bytes` are mapped: should the name already belong to a smaller block, the view
    // fails rather than reaching beyond it.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                        kVirtualFrameBufferName);
    if (!mapping)
        return fail();
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(bytes));
    if (!view) {
        CloseHandle(mapping);
        return fail();
    }
    device.Buffers.VirtualMapping = mapping;
    device.Buffers.VirtualView = view;

    SURFOBJ& surface = device.Surfaces.VirtualSurface;
    FillCommonFields(device, surface, vw, vh);
    LayOutBottomUp(surface, static_cast<BYTE*>(view), static_cast<LONG>(stride), vh);

    if (!BuildScaleTables(device)) {
        // Only a failed allocation is left to fail here, and it has run the fatal-error path.
        device.Surfaces.DevicePrimary = nullptr;
        device.CallDevice<&DRVENABLEDATA::DrvDisableSurface>(devicePdev);
        return nullptr;
    }

    // The device-surface handle of the primary: the drawing hooks recognise the primary by it,
    // so the primary is never made without it.
    const ULONG format = surface.iBitmapFormat;
    auto* object = new (std::nothrow)
        GPESurf(vw, vh, surface.pvScan0, surface.lDelta, gpe::GPEFormatOfBitmapFormat(format));
    if (!object)
        return fail();
    const auto create = device.Binding.EngineCallbacks.EngCreateDeviceSurface;
    const HSURF primary =
        create ? create(reinterpret_cast<DHSURF>(object), SIZEL{vw, vh}, format) : nullptr;
    if (!primary) {
        delete object;
        return fail();
    }
    device.Surfaces.SurfaceObject = object;
    device.Surfaces.FilterPrimary = primary;
    return primary;
}

VOID APIENTRY DrvDisableSurface(DHPDEV pdev) {
    FilterDevice& device = Device();
    // The refresh thread ends with the surface it refreshes (the module may be unloaded next);
    // no refresh runs while the surfaces go, and the next enable starts the engine afresh.
    StopRefreshThread(device);
    EngineGuard guard(device.Lock);
    device.Engine.LateInitDone = false;
    device.Surfaces.DevicePrimary = nullptr;
    // The primary goes before the object it names.
    if (device.Surfaces.FilterPrimary && device.Binding.EngineCallbacks.EngDeleteSurface)
        device.Binding.EngineCallbacks.EngDeleteSurface(device.Surfaces.FilterPrimary);
    device.Surfaces.FilterPrimary = nullptr;
    delete static_cast<GPESurf*>(device.Surfaces.SurfaceObject);
    device.Surfaces.SurfaceObject = nullptr;
    device.CallDevice<&DRVENABLEDATA::DrvDisableSurface>(ToDevicePdev(pdev));
}

VOID APIENTRY DrvDisablePDEV(DHPDEV pdev) {
    FilterDevice& device = Device();
    EngineGuard guard(device.Lock);
    ReleaseVirtualFrameBuffer(device);
    ReleasePanelBuffer(device);
    // Nothing may reach the memory these described any more.
    device.Surfaces.VirtualSurface = {};
    device.Surfaces.PanelImage = {};
    device.State.DirectPanel = 0;
    device.Scale.Free();
    ReleasePaletteCopy(device);
    device.CallDevice<&DRVENABLEDATA::DrvDisablePDEV>(ToDevicePdev(pdev));
    ReleaseModeCopies(device);
}

BOOL BuildPanelImage(FilterDevice& device) {
    const auto pw = static_cast<LONG>(device.State.PanelWidth);
    const auto ph = static_cast<LONG>(device.State.PanelHeight);
    SURFOBJ& image = device.Surfaces.PanelImage;
    FillCommonFields(device, image, pw, ph);
    ReleasePanelBuffer(device); // a previous shadow

    GPESurfFields primary{};
    if (ReadDevicePrimary(device, &primary) && primary.inVideoMemory && primary.width == pw &&
        primary.height == ph && primary.buffer) {
        image.pvBits = primary.buffer;
        image.pvScan0 = primary.buffer;
        image.lDelta = primary.stride;
        device.State.DirectPanel = 1;
        return TRUE;
    }

    const LONG stride = FilterStride(pw, device.State.BitsPerPixel);
    const SIZE_T bytes = static_cast<SIZE_T>(stride) * static_cast<SIZE_T>(ph);
    // Zero-filled, so that a refresh never copies stale heap bytes to the panel.
    auto* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    if (!buffer) {
        FatalError();
        return FALSE;
    }
    device.Buffers.PanelBuffer = buffer;
    LayOutBottomUp(image, buffer, stride, ph);
    device.State.DirectPanel = 0;
    return TRUE;
}

} // namespace video
