// ZEPTouch.dll, the touch filter: GWE loads it as its touch driver while the wide canvas is in
// force. It loads the device's own touch driver and passes every call on to it, except that
// pen samples go through the display filter's pen entry (which maps them into the virtual
// screen and hands them to GWE) and calibrations are re-based by the display filter first.
#include <atomic>

#include "DriverChain.h"
#include "DriverClient.h"
#include "TouchFilter.h"

namespace touch_filter {

DeviceDriver Device;
VideoInterface Video;

namespace {

// GWE's callbacks. The sample callback is read on the device driver's sampling thread.
std::atomic<PFN_TOUCH_PANEL_CALLBACK> GweSample{nullptr};
std::atomic<PFN_DISP_DRIVER_MOVE_CURSOR> GweCursor{nullptr};

// The entries of the device driver, resolved by name.
DeviceDriver ResolveEntries(HMODULE module) {
    DeviceDriver driver;
    driver.Module = module;
    driver.CalibrateAPoint =
        ExportOf<PFN_TouchPanelCalibrateAPoint>(module, u"TouchPanelCalibrateAPoint");
    driver.Disable = ExportOf<PFN_TouchPanelDisable>(module, u"TouchPanelDisable");
    driver.Enable = ExportOf<PFN_TouchPanelEnable>(module, u"TouchPanelEnable");
    driver.GetDeviceCaps =
        ExportOf<PFN_TouchPanelGetDeviceCaps>(module, u"TouchPanelGetDeviceCaps");
    driver.InitializeCursor =
        ExportOf<PFN_TouchPanelInitializeCursor>(module, u"TouchPanelInitializeCursor");
    driver.PowerHandler = ExportOf<PFN_TouchPanelPowerHandler>(module, u"TouchPanelPowerHandler");
    driver.ReadCalibrationAbort =
        ExportOf<PFN_TouchPanelReadCalibrationAbort>(module, u"TouchPanelReadCalibrationAbort");
    driver.ReadCalibrationPoint =
        ExportOf<PFN_TouchPanelReadCalibrationPoint>(module, u"TouchPanelReadCalibrationPoint");
    driver.SetCalibration =
        ExportOf<PFN_TouchPanelSetCalibration>(module, u"TouchPanelSetCalibration");
    driver.SetMode = ExportOf<PFN_TouchPanelSetMode>(module, u"TouchPanelSetMode");
    driver.ErrorAnalysis = ExportOf<PFN_ErrorAnalysis>(module, u"ErrorAnalysis");
    return driver;
}

// Binds the display filter and the device driver, once: a later enable (after a disable)
// finds both bound. False after the safety path when either cannot be had.
bool Bind() {
    if (Device.Module)
        return true;
    VideoInterface table{};
    HMODULE module = nullptr;
    if (!BindInputFilter(&table, &module))
        return false;
    Video = table;
    Device = ResolveEntries(module);
    return true;
}

// Registers ZEPTouch with the display filter (which copies the record and at once asks for the
// stored calibration, finding none on the first enable): GWE's sample callback as the pen sink,
// ZEPTouch's TouchPanelSetCalibration as the recalibration entry.
void RegisterTouchClient(PFN_TOUCH_PANEL_CALLBACK sampleCallback) {
    if (!Video.SetTouchClient)
        return;
    TouchClient client{};
    client.ClientSize = sizeof client;
    client.ClientModule = FilterModuleHandle();
    client.PenSink = sampleCallback;
    client.Recalibrate = TouchPanelSetCalibration;
    Video.SetTouchClient(&client);
}

// Withdraws the registration (no module, no entries), so that the display filter calls nothing
// of a ZEPTouch that GWE unloads after a failed enable.
void WithdrawTouchClient() {
    if (!Video.SetTouchClient)
        return;
    TouchClient client{};
    client.ClientSize = sizeof client;
    Video.SetTouchClient(&client);
}

// The device driver's pen samples: to the display filter's pen entry, which hands them on to
// GWE itself; straight to GWE, unchanged, when the display filter offers no pen entry.
BOOL APIENTRY OnDeviceSample(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    if (const auto translatePen = Video.TranslatePen)
        return translatePen(flags, x, y);
    const PFN_TOUCH_PANEL_CALLBACK gwe = GweSample.load();
    return gwe ? gwe(flags, x, y) : FALSE;
}

// The device driver's cursor moves go to GWE unchanged; without a GWE callback the result is x.
BOOL APIENTRY OnDeviceCursor(INT32 x, INT32 y) {
    const PFN_DISP_DRIVER_MOVE_CURSOR gwe = GweCursor.load();
    return gwe ? gwe(x, y) : x;
}

} // namespace

} // namespace touch_filter

using namespace touch_filter;

// Library entry: the start-up rule of the touch entry, once per load. Always accepts. When the
// library goes away the stored calibration goes back to the local heap.
MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
    FilterStartupCheck(reinterpret_cast<HMODULE>(module), TOUCH_DRIVER_ENTRY);
    if (reason == DLL_PROCESS_DETACH)
        ForgetCalibration();
    return TRUE;
}

// Starts the pen: binds the display filter and the device driver, registers with the display
// filter and enables the device driver with ZEPTouch's sample callback. Returns the device
// driver's result; false after the safety path when the display filter or the device driver
// cannot be had; false, without registering, for a device driver without TouchPanelEnable; and
// false, with the registration withdrawn, when the device driver's enable fails.
MODULE_EXPORT BOOL APIENTRY TouchPanelEnable(PFN_TOUCH_PANEL_CALLBACK callback) {
    if (!Bind())
        return FALSE;
    const PFN_TouchPanelEnable deviceEnable = Device.Enable;
    if (!deviceEnable)
        return FALSE;
    GweSample = callback;
    RegisterTouchClient(callback);
    const BOOL enabled = deviceEnable(OnDeviceSample);
    if (!enabled)
        WithdrawTouchClient();
    return enabled;
}

// Forgets the calibration, then stops the device driver. The device driver stays loaded and
// the registration with the display filter stays.
MODULE_EXPORT VOID APIENTRY TouchPanelDisable() {
    ForgetCalibration();
    if (const auto disable = Device.Disable)
        disable();
}

MODULE_EXPORT BOOL APIENTRY TouchPanelGetDeviceCaps(INT32 index, LPVOID output) {
    const auto getDeviceCaps = Device.GetDeviceCaps;
    return getDeviceCaps ? getDeviceCaps(index, output) : FALSE;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelSetMode(INT32 index, LPVOID input) {
    const auto setMode = Device.SetMode;
    return setMode ? setMode(index, input) : FALSE;
}

// Keeps GWE's cursor callback and gives the device driver ZEPTouch's own, which passes the
// moves on.
MODULE_EXPORT BOOL APIENTRY TouchPanelInitializeCursor(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor) {
    GweCursor = moveCursor;
    const auto initializeCursor = Device.InitializeCursor;
    return initializeCursor ? initializeCursor(OnDeviceCursor) : FALSE;
}

// Reads a point of the screen-alignment procedure, only while the virtual screen is the panel
// itself; otherwise false at once, with a warning for the user.
MODULE_EXPORT BOOL APIENTRY TouchPanelReadCalibrationPoint(INT32* rawX, INT32* rawY) {
    if (!CalibrationAllowed())
        return FALSE;
    const auto readPoint = Device.ReadCalibrationPoint;
    return readPoint ? readPoint(rawX, rawY) : FALSE;
}

MODULE_EXPORT VOID APIENTRY TouchPanelReadCalibrationAbort() {
    if (const auto abort = Device.ReadCalibrationAbort)
        abort();
}

MODULE_EXPORT BOOL APIENTRY TouchPanelCalibrateAPoint(INT32 rawX, INT32 rawY, INT32* x, INT32* y) {
    const auto calibrate = Device.CalibrateAPoint;
    return calibrate ? calibrate(rawX, rawY, x, y) : FALSE;
}

MODULE_EXPORT VOID APIENTRY TouchPanelPowerHandler(BOOL off) {
    if (const auto power = Device.PowerHandler)
        power(off);
}

MODULE_EXPORT BOOL APIENTRY ErrorAnalysis(INT32 count, INT32* screenX, INT32* screenY, INT32* rawX,
                                          INT32* rawY, DWORD* maxError, DWORD* averageError) {
    const auto analyse = Device.ErrorAnalysis;
    return analyse ? analyse(count, screenX, screenY, rawX, rawY, maxError, averageError) : 0;
}
