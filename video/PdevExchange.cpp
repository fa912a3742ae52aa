// The PDEV exchange: the graphics system's surfaces carry FilterPdev, the device driver must see
// its own PDEV, so every call that hands surfaces on swaps the one for the other and back.
#include "VideoPrivate.h"

namespace video {

DHPDEV ToDevicePdev(DHPDEV pdev) {
    return pdev == FilterPdev() ? FilterPdevData.DevicePdev : pdev;
}

PdevExchange::PdevExchange(SURFOBJ* first, SURFOBJ* second, SURFOBJ* third) {
    const std::array<SURFOBJ*, 3> surfaces = {first, second, third};
    for (size_t i = 0; i < surfaces.size(); ++i) {
        SURFOBJ* surface = surfaces[i];
        if (surface && surface->dhpdev == FilterPdev()) {
            surface->dhpdev = FilterPdevData.DevicePdev;
            exchanged_[i] = surface;
        }
    }
}

PdevExchange::~PdevExchange() {
    for (SURFOBJ* surface : exchanged_)
        if (surface && surface->dhpdev == FilterPdevData.DevicePdev)
            surface->dhpdev = FilterPdev();
}

} // namespace video
