// ZEPSetupDesktop: the desktop installation program's helper. Three exports, callee-pops
// (stdcall) on the desktop platform: the check that the desktop synchronisation software's
// application manager is installed, opening a file with its desktop program, and starting a
// command line.
#pragma once

#include "desktopapi.h"

#if defined(_WIN32)
// The export names come from ZEPSetupDesktop.def alone, so that the library exports exactly the
// three names the installation program looks up.
#define SETUP_DESKTOP_EXPORT extern "C"
#else
#define SETUP_DESKTOP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// 1 when the application manager "CEAppMgr.exe" is installed (its App Paths entry names a file
// that exists); otherwise 0 after an error message owned by `owner`. Exported as
// "_LocateCEManager@20"; the four further arguments are not used.
SETUP_DESKTOP_EXPORT BYTE DESKTOP_CALL LocateCEManager(HWND owner, DWORD, DWORD, DWORD, DWORD);

// Opens `file` with its associated desktop program; the shell's result unchanged.
SETUP_DESKTOP_EXPORT HINSTANCE DESKTOP_CALL ShellOpenFile(HWND owner, DWORD, LPCSTR file);

// Starts `commandLine`, shown normally, without waiting. Returns 1 whatever happened.
SETUP_DESKTOP_EXPORT DWORD DESKTOP_CALL ExecuteProgram(DWORD, DWORD, LPCSTR commandLine);
