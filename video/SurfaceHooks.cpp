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

#include "Surfaces.h"

#include "Blitters.h"
#include "Engine.h"
#include "gpe.h"

namespace video {
namespace {

// Filler of the SURFOBJ fields the filter's surfaces do not use.
constexpr ULONG kUnusedLong = 0xCCCCCCCC;
constexpr USHORT kUnusedShort = 0xCCCC;

// The ModeCopy the device driver's PDEV was enabled with. A later DrvGetModes makes a new copy
// and releases the one before it, but never this one while the device driver may still read
// it; DrvDisablePDEV releases it after the device driver's PDEV is gone.
DEVMODEW* DeviceModeCopy = nullptr;

bool Turned(LONG rotation) {
    return rotation == 90 || rotation == 270;
}

bool ExtentFits(LONG extent) {
    return extent >= 1 && extent <= kMostVirtualExtent;
}

// The fields every filter surface shares; the pixel fields are the caller's.
void FillCommonFields(SURFOBJ& surface, LONG width, LONG height) {
    surface = {};
    surface.dhsurf = nullptr;
    surface.hsurf = reinterpret_cast<HSURF>(&surface);
    surface.dhpdev = FilterPdevData.DevicePdev;
    surface.hdev = FilterPdevData.Hdev;
    surface.sizlBitmap = SIZEL{width, height};
    surface.cjBits = kUnusedLong;
    surface.iUniq = kUnusedLong;
    surface.iBitmapFormat = BitmapFormatOfBits(State.BitsPerPixel);
    surface.iType = kUnusedShort;
    surface.fjBitmap = kUnusedShort;
}

// Rows stored bottom-up: the first `stride` bytes hold the bottom row, pvScan0 the top one.
void LayOutBottomUp(SURFOBJ& surface, BYTE* buffer, LONG stride, LONG height) {
    surface.pvBits = buffer;
    surface.pvScan0 = buffer + static_cast<ptrdiff_t>(stride) * (height - 1);
    surface.lDelta = -stride;
}

void ReleaseVirtualFrameBuffer() {
    if (Buffers.VirtualView) {
        UnmapViewOfFile(Buffers.VirtualView);
        Buffers.VirtualView = nullptr;
    }
    if (Buffers.VirtualMapping) {
        CloseHandle(Buffers.VirtualMapping);
        Buffers.VirtualMapping = nullptr;
    }
}

void ReleaseModeCopies() {
    if (Buffers.ModeCopy && Buffers.ModeCopy != DeviceModeCopy)
        LocalFree(Buffers.ModeCopy);
    if (DeviceModeCopy)
        LocalFree(DeviceModeCopy);
    Buffers.ModeCopy = nullptr;
    DeviceModeCopy = nullptr;
}

void ReleasePanelBuffer() {
    if (Buffers.PanelBuffer) {
        LocalFree(Buffers.PanelBuffer);
        Buffers.PanelBuffer = nullptr;
    }
}

void ReleasePaletteCopy() {
    if (Buffers.PaletteCopy) {
        LocalFree(Buffers.PaletteCopy);
        Buffers.PaletteCopy = nullptr;
    }
}

// The contract fields of the device driver's primary surface, read by their binary layout
// (the device driver's PDEV holds the surface's address in its second pointer-sized field).
// False when there is no PDEV or no primary surface.
bool ReadDevicePrimary(GPESurfFields* fields) {
    const auto* pdev = reinterpret_cast<const BYTE*>(FilterPdevData.DevicePdev);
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
    const ULONG result = CallDevice<&DRVENABLEDATA::DrvGetModes>(driver, bufferSize, modes);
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
    if (Buffers.ModeCopy && Buffers.ModeCopy != DeviceModeCopy)
        LocalFree(Buffers.ModeCopy);
    Buffers.ModeCopy = copy;

    State.PanelWidth = copy->dmPelsWidth;
    State.PanelHeight = copy->dmPelsHeight;
    const bool turned = Turned(LiveConfig.Rotation);
    const auto pw = static_cast<LONG>(State.PanelWidth);
    const auto ph = static_cast<LONG>(State.PanelHeight);
    if (LiveConfig.Width == 0)
        LiveConfig.Width = turned ? ph : pw;
    if (LiveConfig.Height == 0)
        LiveConfig.Height = turned ? pw : ph;
    // A size the filter cannot serve (negative, or beyond the 16-bit tables) is never reported.
    if (!ExtentFits(LiveConfig.Width) || !ExtentFits(LiveConfig.Height)) {
        FatalError();
        return 0;
    }

    for (ULONG i = 0; i < bufferSize / sizeof(DEVMODEW); ++i) {
        modes[i].dmPelsWidth = static_cast<DWORD>(LiveConfig.Width);
        modes[i].dmPelsHeight = static_cast<DWORD>(LiveConfig.Height);
    }
    return result;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* mode, LPWSTR logAddress, ULONG patternCount,
                              HSURF* patterns, ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE driver) {
    // The device driver is enabled with its own mode, not with the virtual one asked for.
    const DHPDEV devicePdev = CallDevice<&DRVENABLEDATA::DrvEnablePDEV>(
        Buffers.ModeCopy, logAddress, patternCount, patterns, gdiInfoSize, gdiInfo, devInfoSize,
        devInfo, hdev, deviceName, driver);
    if (!devicePdev)
        return nullptr; // the device driver's failure, reported as it stands
    FilterPdevData.Hdev = hdev;
    FilterPdevData.DevicePdev = devicePdev;
    DeviceModeCopy = Buffers.ModeCopy;

    // The records the graphics system hands in are read and written only where they are there
    // and large enough.
    GDIINFO* info =
        gdiInfo && gdiInfoSize >= sizeof(GDIINFO) ? reinterpret_cast<GDIINFO*>(gdiInfo) : nullptr;
    if (info && mode) {
        info->ulHorzRes = mode->dmPelsWidth;
        info->ulVertRes = mode->dmPelsHeight;
    }
    State.BitsPerPixel = mode ? mode->dmBitsPerPel : 0;
    State.ColorCount = info ? info->ulNumColors : 0;
    const bool palette = info && (info->flRaster & RC_PALETTE);

    ReleasePaletteCopy(); // an earlier enable's
    if (palette) {
        // Zero-filled: the palette hook fills it as the graphics system sets colours.
        Buffers.PaletteCopy = static_cast<ULONG*>(
            LocalAlloc(LPTR, static_cast<SIZE_T>(State.ColorCount) * sizeof(ULONG)));
        if (!Buffers.PaletteCopy) {
            FatalError();
            CallDevice<&DRVENABLEDATA::DrvDisablePDEV>(devicePdev);
            FilterPdevData.DevicePdev = nullptr;
            DeviceModeCopy = nullptr;
            return nullptr;
        }
    }

    // The engine draws the virtual screen upright; the panel is turned against it.
    if (devInfo && devInfoSize >= sizeof(devInfo->flGraphicsCaps) && Turned(LiveConfig.Rotation))
        devInfo->flGraphicsCaps ^= GCAPS_ROTATED;

    SetFilterParameters(State.BitsPerPixel, palette);
    return FilterPdev();
}

HSURF APIENTRY DrvEnableSurface(DHPDEV pdev) {
    // The refresh thread may outlive an earlier surface: it sees this one only when complete.
    EngineGuard guard(EngineLock());
    Engine.LateInitDone = false;
    const LONG vw = LiveConfig.Width;
    const LONG vh = LiveConfig.Height;
    const ULONG bpp = State.BitsPerPixel;
    const uint64_t stride = (static_cast<uint64_t>(vw > 0 ? vw : 0) * bpp + 7) / 8;
    const uint64_t bytes = stride * static_cast<uint64_t>(vh > 0 ? vh : 0);
    const auto pw = static_cast<LONG>(State.PanelWidth);
    const auto ph = static_cast<LONG>(State.PanelHeight);
    const LONG rotation = LiveConfig.Rotation;
    // What neither the buffer nor the tables can describe is refused before the device driver
    // is asked for anything: an unusable size or depth, a buffer beyond a 32-bit size, a panel
    // the tables cannot hold, a rotation outside the four.
    if (!ExtentFits(vw) || !ExtentFits(vh) || bpp == 0 ||
        stride > static_cast<uint64_t>(std::numeric_limits<LONG>::max()) ||
        bytes > std::numeric_limits<DWORD>::max() || !ExtentFits(pw) || !ExtentFits(ph) ||
        (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)) {
        FatalError();
        return nullptr;
    }

    const DHPDEV devicePdev = ToDevicePdev(pdev);
    const HSURF devicePrimary = CallDevice<&DRVENABLEDATA::DrvEnableSurface>(devicePdev);
    if (!devicePrimary)
        return nullptr; // the device driver's failure, reported as it stands
    Surfaces.DevicePrimary = reinterpret_cast<SURFOBJ*>(devicePrimary);
    Surfaces.DevicePrimary->dhpdev = FilterPdevData.DevicePdev;

    // Every failure below ends in the fatal-error path; where that returns, the device
    // driver's surface is given back and the graphics system sees the enable fail.
    auto fail = [devicePdev]() -> HSURF {
        FatalError();
        Surfaces.DevicePrimary = nullptr;
        CallDevice<&DRVENABLEDATA::DrvDisableSurface>(devicePdev);
        return nullptr;
    };

    // An earlier enable's buffer (the graphics system enabled again without a disable) goes
    // first, so that the name is made afresh at this size.
    ReleaseVirtualFrameBuffer();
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
    Buffers.VirtualMapping = mapping;
    Buffers.VirtualView = view;

    SURFOBJ& surface = Surfaces.VirtualSurface;
    FillCommonFields(surface, vw, vh);
    LayOutBottomUp(surface, static_cast<BYTE*>(view), static_cast<LONG>(stride), vh);

    if (!BuildScaleTables()) {
        // Only a failed allocation is left to fail here, and it has run the fatal-error path.
        Surfaces.DevicePrimary = nullptr;
        CallDevice<&DRVENABLEDATA::DrvDisableSurface>(devicePdev);
        return nullptr;
    }

    // The device-surface handle of the primary: the drawing hooks recognise the primary by it,
    // so the primary is never made without it.
    const ULONG format = surface.iBitmapFormat;
    auto* object = new (std::nothrow)
        GPESurf(vw, vh, surface.pvScan0, surface.lDelta, gpe::GPEFormatOfBitmapFormat(format));
    if (!object)
        return fail();
    const auto create = Binding.EngineCallbacks.EngCreateDeviceSurface;
    const HSURF primary =
        create ? create(reinterpret_cast<DHSURF>(object), SIZEL{vw, vh}, format) : nullptr;
    if (!primary) {
        delete object;
        return fail();
    }
    Surfaces.SurfaceObject = object;
    Surfaces.FilterPrimary = primary;
    return primary;
}

VOID APIENTRY DrvDisableSurface(DHPDEV pdev) {
    // The refresh thread ends with the surface it refreshes (the module may be unloaded next);
    // no refresh runs while the surfaces go, and the next enable starts the engine afresh.
    StopRefreshThread();
    EngineGuard guard(EngineLock());
    Engine.LateInitDone = false;
    Surfaces.DevicePrimary = nullptr;
    // The primary goes before the object it names.
    if (Surfaces.FilterPrimary && Binding.EngineCallbacks.EngDeleteSurface)
        Binding.EngineCallbacks.EngDeleteSurface(Surfaces.FilterPrimary);
    Surfaces.FilterPrimary = nullptr;
    delete static_cast<GPESurf*>(Surfaces.SurfaceObject);
    Surfaces.SurfaceObject = nullptr;
    CallDevice<&DRVENABLEDATA::DrvDisableSurface>(ToDevicePdev(pdev));
}

VOID APIENTRY DrvDisablePDEV(DHPDEV pdev) {
    EngineGuard guard(EngineLock());
    ReleaseVirtualFrameBuffer();
    ReleasePanelBuffer();
    // Nothing may reach the memory these described any more.
    Surfaces.VirtualSurface = {};
    Surfaces.PanelImage = {};
    State.DirectPanel = 0;
    FreeScaleTables();
    ReleasePaletteCopy();
    CallDevice<&DRVENABLEDATA::DrvDisablePDEV>(ToDevicePdev(pdev));
    ReleaseModeCopies();
}

BOOL BuildPanelImage() {
    const auto pw = static_cast<LONG>(State.PanelWidth);
    const auto ph = static_cast<LONG>(State.PanelHeight);
    SURFOBJ& image = Surfaces.PanelImage;
    FillCommonFields(image, pw, ph);
    ReleasePanelBuffer(); // a previous shadow

    GPESurfFields primary{};
    if (ReadDevicePrimary(&primary) && primary.inVideoMemory && primary.width == pw &&
        primary.height == ph && primary.buffer) {
        image.pvBits = primary.buffer;
        image.pvScan0 = primary.buffer;
        image.lDelta = primary.stride;
        State.DirectPanel = 1;
        return TRUE;
    }

    const LONG stride = FilterStride(pw, State.BitsPerPixel);
    const SIZE_T bytes = static_cast<SIZE_T>(stride) * static_cast<SIZE_T>(ph);
    // Zero-filled, so that a refresh never copies stale heap bytes to the panel.
    auto* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    if (!buffer) {
        FatalError();
        return FALSE;
    }
    Buffers.PanelBuffer = buffer;
    LayOutBottomUp(image, buffer, stride, ph);
    State.DirectPanel = 0;
    return TRUE;
}

} // namespace video
