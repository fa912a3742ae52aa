// ZEPControl.exe: performs the quick actions named on its command line and ends. The start-up
// shortcut runs it at every boot with "-Startup"; the launchers run it with one action each.
// It creates no window and keeps nothing between runs; it reaches the display driver only
// through driver escapes.
#include "ControlSwitches.h"
#include "DriverClient.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "windows.h"

namespace {

// Publishes the screen size for the browser: the user-agent key holds exactly one value, named
// "<width>x<height>" and holding the empty text. While the wide canvas is in force the screen
// is the virtual screen. Registry failures are ignored.
void PublishScreenSize() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, ZEP_KEY_USER_AGENT_PLATFORM);
    WCHAR name[32];
    _snwprintf(name, sizeof name / sizeof name[0], u"%dx%d", GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN));
    name[sizeof name / sizeof name[0] - 1] = 0;
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_USER_AGENT_PLATFORM, name, REG_SZ, u"");
}

// The results are not looked at: without the display filter in force nothing is sent and
// nothing is shown.
void RequestToggleZoom() {
    ToggleZoom();
}
void RequestPopupMenu() {
    ShowPopupMenu();
}
void RequestTogglePower() {
    TogglePanelPower();
}

struct Switch {
    LPCWSTR name;
    void (*action)();
};

constexpr Switch kSwitches[] = {
    {ZEP_SWITCH_STARTUP, PublishScreenSize},
    {ZEP_SWITCH_TOGGLE_ZOOM, RequestToggleZoom},
    {ZEP_SWITCH_TOGGLE_POWER, RequestTogglePower},
    {ZEP_SWITCH_SHOW_POPUP_MENU, RequestPopupMenu},
};

// Performs the action of the switch that the token names, without regard to letter case; a
// token that names none is ignored.
void RunToken(const WCHAR* token, size_t length) {
    for (const Switch& entry : kSwitches) {
        if (wcslen(entry.name) == length && _wcsnicmp(token, entry.name, length) == 0) {
            entry.action();
            return;
        }
    }
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    if (!commandLine)
        return 0;
    // Tokens are separated by blanks (U+0020) only, so a tab or a comma joins two switches into
    // one token that names neither. Each token acts at once, left to right.
    const WCHAR* cursor = commandLine;
    while (*cursor) {
        while (*cursor == u' ')
            ++cursor;
        const WCHAR* token = cursor;
        while (*cursor && *cursor != u' ')
            ++cursor;
        if (cursor != token)
            RunToken(token, static_cast<size_t>(cursor - token));
    }
    return 0;
}
