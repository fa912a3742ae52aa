// The client side of the display filter's protocol: escapes on a device context of the whole
// screen, the panel power toggle, and the lookup of the filter's entry table.
#include "DriverClient.h"

#include "DriverChain.h"
#include "ProductNames.h"
#include "wingdi.h"

namespace {

// The power-toggle message, exactly as users have always seen it.
constexpr WCHAR kNoPowerToggleText[] =
    u"Sorry. The toggle power function is not supported on this device.";
constexpr WCHAR kNoPowerToggleCaption[] = u"ZEP Toggle Power";

// The export of ZEPVideo that fills the entry table.
constexpr WCHAR kGetVideoInterfaceExport[] = u"GetVideoInterface";
using GetVideoInterfaceFn = BOOL(APIENTRY*)(VideoInterface* table);

// A device context of the whole screen for one call, released when the call is done.
class ScreenDC {
  public:
    ScreenDC() : dc_(GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc_)
            ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HDC dc_;
};

// Whether the display driver in force answers QUERYESCSUPPORT for `code`. A negative result is
// the graphics system's own failure (no screen, bad arguments), not support.
bool Supports(HDC dc, int code) {
    const LONG asked = code;
    return ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0,
                     nullptr) > 0;
}

} // namespace

int DriverEscape(int code, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
    if (!IsCanvasActive())
        return 0;
    ScreenDC screen;
    if (!screen)
        return 0;
    return ExtEscape(screen.get(), code, inputSize, input, outputSize, output);
}

BOOL GetPanelSize(int* width, int* height) {
    LONG size[2] = {};
    int panelWidth = 0;
    int panelHeight = 0;
    if (DriverEscape(static_cast<int>(video_protocol::kEscapeGetPanelSize), 0, nullptr, sizeof size,
                     reinterpret_cast<LPSTR>(size)) == 1) {
        panelWidth = size[0];
        panelHeight = size[1];
    } else {
        // Without the display filter the screen is the panel.
        ScreenDC screen;
        if (screen) {
            panelWidth = GetDeviceCaps(screen.get(), HORZRES);
            panelHeight = GetDeviceCaps(screen.get(), VERTRES);
        }
    }
    if (width)
        *width = panelWidth;
    if (height)
        *height = panelHeight;
    return TRUE;
}

BOOL ToggleZoom() {
    return DriverEscape(static_cast<int>(video_protocol::kEscapeToggleZoom), 0, nullptr, 0,
                        nullptr) == 1;
}

BOOL ShowPopupMenu() {
    return DriverEscape(static_cast<int>(video_protocol::kEscapeShowPopupMenu), 0, nullptr, 0,
                        nullptr) == 1;
}

BOOL IsPowerToggleSupported() {
    // Not guarded by IsCanvasActive: the power escapes go to whichever display driver is in
    // force, and the display filter hands them on to the device's own driver.
    ScreenDC screen;
    if (!screen)
        return FALSE;
    return Supports(screen.get(), SETPOWERMANAGEMENT) && Supports(screen.get(), GETPOWERMANAGEMENT);
}

BOOL TogglePanelPower() {
    if (!IsPowerToggleSupported()) {
        MessageBoxW(nullptr, kNoPowerToggleText, kNoPowerToggleCaption, MB_ICONHAND | MB_OK);
        return FALSE;
    }
    ScreenDC screen;
    if (!screen)
        return FALSE;
    // A state the driver does not report stays 0, which turns the panel on: a failed query
    // never leaves the user with a dark panel.
    VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 1, 0};
    ExtEscape(screen.get(), GETPOWERMANAGEMENT, 0, nullptr, sizeof power,
              reinterpret_cast<LPSTR>(&power));
    power.PowerState = power.PowerState == VideoPowerOn ? VideoPowerOff : VideoPowerOn;
    // The record goes back with the length the driver reported, but never more bytes than the
    // record holds.
    const ULONG length = power.Length < sizeof power ? power.Length : sizeof power;
    ExtEscape(screen.get(), SETPOWERMANAGEMENT, static_cast<int>(length),
              reinterpret_cast<LPCSTR>(&power), 0, nullptr);
    return TRUE;
}

BOOL GetDriverInterface(VideoInterface* table) {
    if (!table)
        return FALSE;
    // The input filters run in the graphics process, where the display filter is loaded first.
    HMODULE filter = GetModuleHandleW(ZEP_FILE_VIDEO_FILTER);
    if (!filter)
        return FALSE;
    const auto getInterface = ExportOf<GetVideoInterfaceFn>(filter, kGetVideoInterfaceExport);
    if (!getInterface)
        return FALSE;
    return getInterface(table);
}

BOOL BindInputFilter(VideoInterface* table, HMODULE* device) {
    if (!table || !device)
        return FALSE;
    VideoInterface bound{};
    bound.InterfaceSize = sizeof bound;
    if (!GetDriverInterface(&bound)) {
        DisableDriverChain();
        return FALSE;
    }
    const HMODULE module = LoadFilterDeviceDriver();
    if (!module) {
        DisableDriverChain();
        return FALSE;
    }
    *table = bound;
    *device = module;
    return TRUE;
}
