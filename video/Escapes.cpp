// Driver escapes. Every escape goes to the device driver for now.
#include "VideoPrivate.h"

namespace video {

ULONG APIENTRY DrvEscape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inputSize, PVOID input,
                         ULONG outputSize, PVOID output) {
    PdevExchange exchange(surface);
    return CallDevice<&DRVENABLEDATA::DrvEscape>(ToDevicePdev(pdev), surface, code, inputSize,
                                                 input, outputSize, output);
}

} // namespace video
