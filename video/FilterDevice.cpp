// The display filter device: its construction, the device this copy of the code serves, and
// the fatal-error path.
#include <cassert>
#include <new>

#include "DriverChain.h"
#include "FilterDevice.h"

namespace video {
namespace {

// The device DrvEnableDriver enables, made in the module's own storage on first use (the library
// entry, before any other thread can reach the module). It is never destroyed: its tables are
// freed by the disable hooks, a destructor at process exit could run after the platform's heap is
// gone, and the storage goes with the module when it is unloaded, with or without its detach.
alignas(FilterDevice) unsigned char ModuleDeviceStorage[sizeof(FilterDevice)];
FilterDevice* ModuleDevice = nullptr;

FilterDevice* Active = nullptr;

} // namespace

FilterDevice::FilterDevice() {
    State.PadRect = kUnplacedPad;
    State.PadPanelRect = kUnplacedPad;
}

// A refresh thread told to end while inside the graphics system may still be on its way out.
FilterDevice::~FilterDevice() {
    WaitForRetiredRefreshThreads(*this);
}

BlitFrame FilterDevice::Frame() {
    assert(Lock.HeldHere());
    BlitFrame frame;
    frame.Source = &Surfaces.VirtualSurface;
    frame.PanelWidth = static_cast<LONG>(State.PanelWidth);
    frame.PanelHeight = static_cast<LONG>(State.PanelHeight);
    frame.Viewport = State.Viewport;
    frame.Rotation = LiveConfig.Rotation;
    frame.Scale = Scale.Set();
    FilterParameters& filter = frame.Filter;
    filter.White = Pdev.WhiteValue;
    for (int k = 0; k < 3; ++k)
        filter.Mask[k] = ChannelMask[k];
    filter.Emphasis = HeldEmphasis(LiveConfig.TextEmphasis);
    filter.Palette = Buffers.PaletteCopy;
    filter.PaletteSize = Buffers.PaletteCopy ? State.ColorCount : 0;
    filter.RealizeColor = Binding.DeviceEntries.DrvRealizeColor;
    filter.Indices = &PaletteIndices;
    return frame;
}

FilterDevice& Device() {
    if (Active)
        return *Active;
    if (!ModuleDevice)
        ModuleDevice = new (ModuleDeviceStorage) FilterDevice();
    return *ModuleDevice;
}

ScopedDevice::ScopedDevice(FilterDevice& device) : previous_(Active) {
    Active = &device;
}

ScopedDevice::~ScopedDevice() {
    Active = previous_;
}

void FatalError() {
    DisableDriverChain();
}

} // namespace video
