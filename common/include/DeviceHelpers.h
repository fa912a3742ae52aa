// Device model checks and small text helpers.
#pragma once

#include "windows.h"

// False on the HP Jornada 52x and 54x (OEM text containing "jornada 52" or "jornada 54" in any
// case), true on every other device.
BOOL IsNotJornada5xx();

// Removes leading and trailing tabs, line feeds, carriage returns and spaces from `text` in
// place. Returns `text`.
LPWSTR TrimWhitespace(LPWSTR text);
