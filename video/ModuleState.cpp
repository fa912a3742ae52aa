// The display filter's module-wide state. It is set on first use and kept for the life of the
// graphics process; the hooks take no locks (the graphics system serialises its driver calls).
#include "DriverChain.h"
#include "VideoPrivate.h"

namespace video {

DeviceBinding Binding = {};
FilterPdevRecord FilterPdevData = {};
VideoState State = {};
TouchClient Touch = {};
SurfaceBuffers Buffers = {};
FilterSurfaces Surfaces = {};
DisplayConfig LiveConfig = {};

void FatalError() {
    DisableDriverChain();
}

} // namespace video
