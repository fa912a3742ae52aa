// ZEPVideo's entry points: the library entry, which applies the filters' start-up rule,
// DrvEnableDriver, which loads the device driver and hands the graphics system the hook table,
// and GetVideoInterface, through which the touch and keyboard filters reach ZEPVideo.
#include <cstring>

#include "ConfigStore.h"
#include "DeviceHelpers.h"
#include "DriverChain.h"
#include "FilterDevice.h"
#include "VideoInterface.h"
#include "VideoPrivate.h"

namespace video {

namespace {

// Loads the device driver named by the start-up check (once; it stays loaded) and lets it fill
// the caller's table. False when it cannot be loaded, has no DrvEnableDriver, is ZEPVideo itself
// (it would enable itself without end), or its DrvEnableDriver fails; a driver loaded here and
// failing is given back.
bool EnableDeviceDriver(FilterDevice& device, DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    bool loadedNow = false;
    if (!device.Binding.DeviceModule) {
        if (device.Binding.DeviceName[0] == 0)
            return false;
        device.Binding.DeviceModule = LoadLibraryW(device.Binding.DeviceName);
        if (!device.Binding.DeviceModule)
            return false;
        loadedNow = true;
    }
    // Through the generic function type: an export's real type is known only by its name.
    const auto enable = reinterpret_cast<PFN_DrvEnableDriver>(reinterpret_cast<void (*)()>(
        GetProcAddressW(device.Binding.DeviceModule, u"DrvEnableDriver")));
    const bool enabled = enable && enable != &::DrvEnableDriver &&
                         enable(DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA), table, callbacks);
    if (!enabled && loadedNow) {
        FreeLibrary(device.Binding.DeviceModule);
        device.Binding.DeviceModule = nullptr;
    }
    return enabled;
}

// Puts ZEPVideo's hooks into the graphics system's table. DrvEndDoc, DrvStartDoc and
// DrvStartPage keep the device driver's own functions.
void InstallHooks(DRVENABLEDATA& table) {
    table.DrvEnablePDEV = DrvEnablePDEV;
    table.DrvDisablePDEV = DrvDisablePDEV;
    table.DrvEnableSurface = DrvEnableSurface;
    table.DrvDisableSurface = DrvDisableSurface;
    table.DrvCreateDeviceBitmap = DrvCreateDeviceBitmap;
    table.DrvDeleteDeviceBitmap = DrvDeleteDeviceBitmap;
    table.DrvRealizeBrush = DrvRealizeBrush;
    table.DrvStrokePath = DrvStrokePath;
    table.DrvFillPath = DrvFillPath;
    table.DrvPaint = DrvPaint;
    table.DrvBitBlt = DrvBitBlt;
    table.DrvCopyBits = DrvCopyBits;
    table.DrvAnyBlt = DrvAnyBlt;
    table.DrvTransparentBlt = DrvTransparentBlt;
    table.DrvSetPalette = DrvSetPalette;
    table.DrvSetPointerShape = DrvSetPointerShape;
    table.DrvMovePointer = DrvMovePointer;
    table.DrvGetModes = DrvGetModes;
    table.DrvRealizeColor = DrvRealizeColor;
    table.DrvGetMasks = DrvGetMasks;
    table.DrvUnrealizeColor = DrvUnrealizeColor;
    table.DrvContrastControl = DrvContrastControl;
    table.DrvPowerHandler = DrvPowerHandler;
    table.DrvEscape = DrvEscape;
}

// What every enable of the display starts from: no buffers, no touch client, the panel on,
// pen and surfaces in their normal modes, the navigation pad not placed.
void ResetEnableState(FilterDevice& device) {
    device.Buffers = {};
    device.Touch = {};
    device.State.PanelOff = 0;
    device.State.RawPen = 0;
    device.State.ReadThrough = 0;
    device.State.WriteThrough = 0;
    device.State.PadRect = kUnplacedPad;
    device.State.PadPanelRect = kUnplacedPad;
    device.Pad = PadGesture{};
    ResetVideoInterface(device);
}

} // namespace

} // namespace video

// Library entry: the start-up rule of the display entry, once per load. Always accepts.
MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD, LPVOID) {
    using namespace video;
    FilterDevice& device = Device();
    FilterStartupCheck(reinterpret_cast<HMODULE>(module), DISPLAY_DRIVER_ENTRY);
    device.Binding.FilterModule = FilterModuleHandle();
    // The start-up check reads at most 63 characters, so the name always fits with its NUL.
    std::memset(device.Binding.DeviceName, 0, sizeof device.Binding.DeviceName);
    wcsncpy(device.Binding.DeviceName, FilterDeviceDriverName(), kDeviceNameUnits - 1);
    return TRUE;
}

// Enables the display filter for the graphics system: loads the device driver, lets it fill
// `table`, keeps that table and puts ZEPVideo's hooks in its place. Returns FALSE, with the
// table untouched, for another engine version or table size (or no table); FALSE after the
// fatal-error path when the device driver cannot be loaded or enabled.
MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableSize,
                                            DRVENABLEDATA* table, PENGCALLBACKS callbacks) {
    using namespace video;
    FilterDevice& device = Device();
    if (engineVersion != DDI_DRIVER_VERSION || tableSize != sizeof(DRVENABLEDATA) || !table ||
        !callbacks)
        return FALSE;

    // Without a stored configuration this is the initial record: the panel shown unchanged.
    GetCurrentConfig(&device.LiveConfig);
    device.Binding.EngineVersion = DDI_DRIVER_VERSION;
    device.Binding.EngineCallbacks = *callbacks;

    if (!EnableDeviceDriver(device, table, callbacks)) {
        FatalError();
        return FALSE;
    }
    device.Binding.DeviceEntries = *table;
    InstallHooks(*table);
    ResetEnableState(device);
    device.State.GenericPen = IsNotJornada5xx() ? 1 : 0;
    return TRUE;
}

// Fills the caller's video interface table (its InterfaceSize set by the caller). FALSE, with
// nothing written, for a table smaller than this host's VideoInterface.
MODULE_EXPORT BOOL APIENTRY GetVideoInterface(video::VideoInterface* table) {
    return video::FillVideoInterface(table);
}
