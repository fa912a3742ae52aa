// ZEPZoom.exe, ZEPMenu.exe and ZEPPower.exe: each starts the control program from its own
// folder with one switch and ends at once, so that every quick action has a program (and a
// shortcut) of its own. One source, built once per launcher with the launcher's macro set.
#include "ControlSwitches.h"
#include "LauncherPath.h"
#include "windows.h"

namespace {

#if defined(ZEP_LAUNCHER_ZOOM)
constexpr const WCHAR* kSwitch = ZEP_SWITCH_TOGGLE_ZOOM;
#elif defined(ZEP_LAUNCHER_MENU)
constexpr const WCHAR* kSwitch = ZEP_SWITCH_SHOW_POPUP_MENU;
#elif defined(ZEP_LAUNCHER_POWER)
constexpr const WCHAR* kSwitch = ZEP_SWITCH_TOGGLE_POWER;
#else
#error "Build the launcher with ZEP_LAUNCHER_ZOOM, ZEP_LAUNCHER_MENU or ZEP_LAUNCHER_POWER."
#endif

} // namespace

// Returns 1 when the control program was started, else 0. The launcher neither waits for it
// nor keeps a handle of it.
MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    WCHAR ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0; // no path, or a truncated one that would name another folder
    WCHAR controlPath[MAX_PATH];
    if (!ControlProgramPath(ownPath, controlPath, MAX_PATH))
        return 0;
    // The switch is the whole command line; the new process gets a copy it may change.
    WCHAR commandLine[32];
    wcsncpy(commandLine, kSwitch, sizeof commandLine / sizeof commandLine[0] - 1);
    commandLine[sizeof commandLine / sizeof commandLine[0] - 1] = 0;
    return CreateProcessW(controlPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          nullptr, nullptr)
               ? 1
               : 0;
}
