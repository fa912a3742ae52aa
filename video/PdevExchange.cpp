// The PDEV exchange: the graphics system's surfaces carry FilterPdev, the device driver must see
// its own PDEV, so every call that hands surfaces on swaps the one for the other and back.
#include "FilterDevice.h"
#include "VideoPrivate.h"

namespace video {

DHPDEV ToDevicePdev(DHPDEV pdev) {
    FilterDevice& device = Device();
    return pdev == device.Handle() ? device.Pdev.DevicePdev : pdev;
}

PdevExchange::PdevExchange(SURFOBJ* first, SURFOBJ* second, SURFOBJ* third) {
    FilterDevice& device = Device();
    filterPdev_ = device.Handle();
    devicePdev_ = device.Pdev.DevicePdev;
    const std::array<SURFOBJ*, 3> surfaces = {first, second, third};
    for (size_t i = 0; i < surfaces.size(); ++i) {
        SURFOBJ* surface = surfaces[i];
        if (surface && surface->dhpdev == filterPdev_) {
            surface->dhpdev = devicePdev_;
            exchanged_[i] = surface;
        }
    }
}

PdevExchange::~PdevExchange() {
    for (SURFOBJ* surface : exchanged_)
        if (surface && surface->dhpdev == devicePdev_)
            surface->dhpdev = filterPdev_;
}

} // namespace video
