// Modes, PDEV and surfaces. For now the device driver's own mode and surfaces pass straight
// through; the graphics system receives FilterPdev in place of the device driver's PDEV.
#include "VideoPrivate.h"

namespace video {

ULONG APIENTRY DrvGetModes(HANDLE driver, ULONG bufferSize, DEVMODEW* modes) {
    return CallDevice<&DRVENABLEDATA::DrvGetModes>(driver, bufferSize, modes);
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* mode, LPWSTR logAddress, ULONG patternCount,
                              HSURF* patterns, ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE driver) {
    const DHPDEV devicePdev = CallDevice<&DRVENABLEDATA::DrvEnablePDEV>(
        mode, logAddress, patternCount, patterns, gdiInfoSize, gdiInfo, devInfoSize, devInfo, hdev,
        deviceName, driver);
    if (!devicePdev)
        return nullptr; // the device driver's failure, reported as it stands
    FilterPdevData.Hdev = hdev;
    FilterPdevData.DevicePdev = devicePdev;
    return FilterPdev();
}

HSURF APIENTRY DrvEnableSurface(DHPDEV pdev) {
    return CallDevice<&DRVENABLEDATA::DrvEnableSurface>(ToDevicePdev(pdev));
}

VOID APIENTRY DrvDisableSurface(DHPDEV pdev) {
    CallDevice<&DRVENABLEDATA::DrvDisableSurface>(ToDevicePdev(pdev));
}

VOID APIENTRY DrvDisablePDEV(DHPDEV pdev) {
    CallDevice<&DRVENABLEDATA::DrvDisablePDEV>(ToDevicePdev(pdev));
}

} // namespace video
