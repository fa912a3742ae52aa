// How programs and the input filters talk to the running display filter.
//
// Programs send display driver escapes through a device context of the whole screen; the touch
// and keyboard filters, which run in the graphics process beside the display filter, fetch its
// entry table instead. Every call gets and releases its own device context.
#pragma once

#include "VideoProtocol.h"
#include "winddi.h" // the power escapes and their record
#include "windows.h"

// The escape's result, or 0 without sending anything while the display filter is not in force.
int DriverEscape(int code, int inputSize, LPCSTR input, int outputSize, LPSTR output);

// The panel's size: the display filter's answer, else the screen's size. Always true.
BOOL GetPanelSize(int* width, int* height);

// Ask the display filter to toggle its zoom / open its popup menu; true when it answered 1.
BOOL ToggleZoom();
BOOL ShowPopupMenu();

// True when the display driver in force supports both power escapes.
BOOL IsPowerToggleSupported();
// Switches the panel off when it is on, else on. False, after telling the user, when the
// display driver has no power control.
BOOL TogglePanelPower();

// Fills `table` (its InterfaceSize set by the caller) from the display filter loaded in the
// calling process: GetVideoInterface's result, or 0 when the library or its export is missing.
BOOL GetDriverInterface(VideoInterface* table);

// The start of an input filter: fills `table` (its InterfaceSize is set here) from the display
// filter, then loads the device driver the start-up check read into `device`. False, after the
// safety path (DisableDriverChain), when either cannot be had; nothing is written then.
BOOL BindInputFilter(VideoInterface* table, HMODULE* device);
