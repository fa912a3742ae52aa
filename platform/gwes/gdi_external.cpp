// Display devices beside the screen: CreateDCW loads a display driver named by its file (an
// external output's driver) and enables it as boot enables the screen's, so that a device
// context draws through that driver's entries on its own primary surface.
//
// On the device the GDI serves every program from within GWES, so a display driver that opens
// an output while drawing for a program does so as GWES. Here the GDI runs on the program's
// thread; the GDI therefore takes the driver's module itself rather than for the calling
// process, and the device lasts until its context is deleted or the device stops.
#include <string>
#include <utility>
#include <vector>

#include "gdi.h"
#include "process.h"

namespace gwes {
namespace {

// More mode bytes than any driver reports: a larger answer is taken as broken.
constexpr ULONG kMostModeBytes = 1 << 20;

// Every device CreateDCW enabled, for the stop of the device (display lock).
std::vector<std::weak_ptr<DriverDevice>>& Devices() {
    static auto* devices = new std::vector<std::weak_ptr<DriverDevice>>;
    return *devices;
}

// The mode to enable: the caller's, else the first the driver reports, else an empty record
// (the driver's default).
DEVMODEW ChosenMode(const DRVENABLEDATA& entries, const DEVMODEW* mode) {
    if (mode != nullptr)
        return *mode;
    DEVMODEW chosen{};
    if (entries.DrvGetModes == nullptr)
        return chosen;
    const ULONG bytes = entries.DrvGetModes(nullptr, 0, nullptr);
    if (bytes < sizeof(DEVMODEW) || bytes > kMostModeBytes)
        return chosen;
    std::vector<DEVMODEW> modes((bytes + sizeof(DEVMODEW) - 1) / sizeof(DEVMODEW));
    const ULONG written = entries.DrvGetModes(nullptr, bytes, modes.data());
    if (written >= sizeof(DEVMODEW) && written <= bytes)
        chosen = modes.front();
    return chosen;
}

// A writable copy of an optional name for the driver's LPWSTR arguments.
struct DriverText {
    explicit DriverText(LPCWSTR text) : given(text != nullptr), units(text ? text : u"") {}
    LPWSTR Get() { return given ? units.data() : nullptr; }
    bool given;
    std::u16string units;
};

// Enables the driver (display lock held): entries, PDEV, primary surface, colour space. Null
// with every step undone when the driver refuses one.
std::shared_ptr<DriverDevice> EnableDevice(PFN_DrvEnableDriver enableDriver, LPCWSTR deviceName,
                                           LPCWSTR output, const DEVMODEW* mode) {
    auto device = std::make_shared<DriverDevice>();
    DRVENABLEDATA entries{};
    if (!enableDriver(DDI_DRIVER_VERSION, sizeof entries, &entries, EngineCallbacks()) ||
        entries.DrvEnablePDEV == nullptr || entries.DrvEnableSurface == nullptr)
        return nullptr;
    DEVMODEW chosen = ChosenMode(entries, mode);
    DriverText logicalAddress(output);
    DriverText name(deviceName);
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    const DHPDEV pdev =
        entries.DrvEnablePDEV(&chosen, logicalAddress.Get(), 0, nullptr, sizeof gdiInfo,
                              reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo, &devInfo,
                              reinterpret_cast<HDEV>(device.get()), name.Get(), nullptr);
    if (pdev == nullptr)
        return nullptr;
    auto undo = [&](bool surface) {
        if (surface && entries.DrvDisableSurface != nullptr)
            entries.DrvDisableSurface(pdev);
        if (entries.DrvDisablePDEV != nullptr)
            entries.DrvDisablePDEV(pdev);
        return nullptr;
    };
    const HSURF primary = entries.DrvEnableSurface(pdev);
    if (primary == nullptr)
        return undo(false);
    // The engine draws through the primary's SURFOBJ: a handle that is not one of the engine's
    // surfaces cannot be drawn on.
    SURFOBJ* surface = SurfaceFromHandle(primary);
    if (surface == nullptr)
        return undo(true);
    // As for the screen, the surface names its PDEV, so that whoever receives it (a display
    // filter given it as a blit's source) finds the device behind it.
    if (surface->dhpdev == nullptr)
        surface->dhpdev = pdev;
    if (!DisplayColorSpace(*surface, entries, pdev, gdiInfo, devInfo, device->space,
                           device->paletteDevice))
        return undo(true);
    device->entries = entries;
    device->pdev = pdev;
    device->surface = surface;
    device->gdiInfo = gdiInfo;
    device->devInfo = devInfo;
    device->enabled = true;
    if (device->paletteDevice) {
        // A palette device starts with the engine's default palette, as the screen does.
        device->space.palette = DefaultPalette(device->space.Bits());
        if (entries.DrvSetPalette != nullptr) {
            PaletteRecord colors(device->space.palette);
            entries.DrvSetPalette(pdev, colors.Get(), 0, 0,
                                  static_cast<ULONG>(device->space.palette.size()));
        }
    }
    return device;
}

} // namespace

kernel::Module* DisableDriverDevice(DriverDevice& device) {
    if (!device.enabled)
        return nullptr;
    device.enabled = false;
    if (device.entries.DrvDisableSurface != nullptr)
        device.entries.DrvDisableSurface(device.pdev);
    if (device.entries.DrvDisablePDEV != nullptr)
        device.entries.DrvDisablePDEV(device.pdev);
    device.surface = nullptr;
    return std::exchange(device.module, nullptr);
}

void ReleaseDriverModule(kernel::Module* module) {
    if (module == nullptr)
        return;
    std::lock_guard guard(kernel::LoaderLock());
    kernel::ReleaseModule(module);
}

void DisableDriverDevices() {
    GdiLock lock(DisplayLock());
    auto& devices = Devices();
    // Taken out first: a module's detach may come back into the GDI.
    std::vector<std::weak_ptr<DriverDevice>> all;
    all.swap(devices);
    for (const auto& weak : all)
        if (auto device = weak.lock())
            ReleaseDriverModule(DisableDriverDevice(*device));
}

} // namespace gwes

using namespace gwes;

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode) {
    if (driver == nullptr || _wcsicmp(driver, u"DISPLAY") == 0)
        return GetDC(nullptr);
    if (*driver == u'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    kernel::CheckAlive();
    // Found as LoadLibraryW finds a module for the caller, but held by the GDI. Loaded outside
    // the display lock when the caller does not hold it: the module's attach may draw.
    kernel::Module* module = nullptr;
    {
        const auto process = kernel::CurrentThread()->process;
        std::lock_guard guard(kernel::LoaderLock());
        kernel::ModuleFile file;
        if (!kernel::FindModuleFile(driver, kernel::FolderOf(process->devicePath), file)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        module = kernel::AcquireModule(file);
        if (module == nullptr)
            return nullptr;
    }
    const auto enableDriver = reinterpret_cast<PFN_DrvEnableDriver>(
        GetProcAddressW(kernel::ModuleHandle(module), u"DrvEnableDriver"));
    HDC dc = nullptr;
    if (enableDriver == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
    } else {
        GdiLock lock(DisplayLock());
        if (auto enabled = EnableDevice(enableDriver, device, output, mode)) {
            enabled->module = module;
            auto& devices = Devices();
            std::erase_if(devices, [](const auto& weak) { return weak.expired(); });
            devices.push_back(enabled);
            dc = NewDeviceContext(false, std::move(enabled));
        } else {
            SetLastError(ERROR_NOT_READY);
        }
    }
    if (dc == nullptr)
        ReleaseDriverModule(module);
    return dc;
}
