// Starting the product's programs, the browser and the help viewer, and finding or ending a
// running program by its file name. Launched processes are not tracked.
#pragma once

#include "tlhelp32.h"
#include "windows.h"

// Starts the manager from the installation directory. True when the process was started.
BOOL LaunchManager();

// Starts the browser with `argument` as its whole command line (for example
// ZEP_MAKER_WEB_ADDRESS). True when the process was started.
BOOL LaunchBrowser(LPCWSTR argument);

// Starts the help viewer on the product's help page, at `anchor` when it is not null. False
// when the viewer could not be started or the anchor is too long for a command line.
BOOL ShowHelp(LPCWSTR anchor);

// Finds the first running process whose program file name equals `fileName` without regard
// to case and copies its entry to `entry` (when not null). True when one was found.
BOOL FindProcessByName(LPCWSTR fileName, PROCESSENTRY32W* entry);

// Ends the running process named `fileName` (exit code -1) and waits until it has ended.
// True when none runs or it was ended; false when it runs and could not be ended.
BOOL TerminateProcessByName(LPCWSTR fileName);
