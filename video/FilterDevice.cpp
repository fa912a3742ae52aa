// The display filter device: its construction, the device this copy of the code serves, and
// the fatal-error path.
#include <cassert>

#include "DriverChain.h"
#include "FilterDevice.h"

namespace video {
namespace {

// The device DrvEnableDriver enables, made on first use and kept for the life of the process
// (the graphics system never unloads its display driver while it runs). It is never destroyed:
// its tables are freed by the disable hooks, and a destructor at process exit would run after
// the platform's heap is gone.
FilterDevice* ModuleDevice() {
    static FilterDevice* const device = new FilterDevice();
    return device;
}

FilterDevice* Active = nullptr;

} // namespace

FilterDevice::FilterDevice() {
    State.PadRect = kUnplacedPad;
    State.PadPanelRect = kUnplacedPad;
}

FilterDevice::~FilterDevice() = default;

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
    return Active ? *Active : *ModuleDevice();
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
