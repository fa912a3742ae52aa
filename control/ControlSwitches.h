// What the control program and its launchers share: the program's file name and the switches
// of its command line.
#pragma once

#include "windows.h"

// The control program's file; the launchers take it from their own folder.
inline constexpr WCHAR ZEP_FILE_CONTROL[] = u"ZEPControl.exe";

// The switches of the control program, compared without regard to letter case.
inline constexpr WCHAR ZEP_SWITCH_STARTUP[] = u"-Startup";
inline constexpr WCHAR ZEP_SWITCH_TOGGLE_ZOOM[] = u"-ToggleZoom";
inline constexpr WCHAR ZEP_SWITCH_TOGGLE_POWER[] = u"-TogglePower";
inline constexpr WCHAR ZEP_SWITCH_SHOW_POPUP_MENU[] = u"-ShowPopupMenu";
