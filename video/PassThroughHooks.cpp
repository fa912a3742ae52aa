// The hooks that only hand the call on: device bitmaps, colour realisation, masks, contrast and
// power. Entries that take a PDEV get the device driver's own.
#include "Engine.h"
#include "FilterDevice.h"
#include "VideoPrivate.h"

namespace video {

HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV pdev, SIZEL size, ULONG format) {
    return Device().CallDevice<&DRVENABLEDATA::DrvCreateDeviceBitmap>(ToDevicePdev(pdev), size,
                                                                      format);
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF surface) {
    Device().CallDevice<&DRVENABLEDATA::DrvDeleteDeviceBitmap>(surface);
}

ULONG APIENTRY DrvRealizeColor(USHORT format, ULONG entries, ULONG* palette, ULONG color) {
    return Device().CallDevice<&DRVENABLEDATA::DrvRealizeColor>(format, entries, palette, color);
}

ULONG* APIENTRY DrvGetMasks(DHPDEV pdev) {
    return Device().CallDevice<&DRVENABLEDATA::DrvGetMasks>(ToDevicePdev(pdev));
}

ULONG APIENTRY DrvUnrealizeColor(USHORT format, ULONG entries, ULONG* palette, ULONG color) {
    return Device().CallDevice<&DRVENABLEDATA::DrvUnrealizeColor>(format, entries, palette, color);
}

BOOL APIENTRY DrvContrastControl(DHPDEV pdev, ULONG command, ULONG* value) {
    return Device().CallDevice<&DRVENABLEDATA::DrvContrastControl>(ToDevicePdev(pdev), command,
                                                                   value);
}

VOID APIENTRY DrvPowerHandler(DHPDEV pdev, BOOL off) {
    FilterDevice& device = Device();
    // The panel-off state is kept even when the device driver has no power handler. The engine
    // lock orders it with the panel power escape, which toggles the same state.
    EngineGuard guard(device.Lock);
    device.State.PanelOff = off ? 1 : 0;
    device.CallDevice<&DRVENABLEDATA::DrvPowerHandler>(ToDevicePdev(pdev), off);
}

} // namespace video
