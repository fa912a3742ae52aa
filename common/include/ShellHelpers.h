// Shell integration helpers shared by the product's programs and drivers.
#pragma once

#include "windows.h"

// Moves `rect` (without resizing it) into `bounds`: left and top edges first, then right and
// bottom, so a rectangle larger than the bounds ends aligned to their right and bottom edges.
// The result goes to `out` (which may be `rect`). Returns TRUE.
BOOL KeepRectInside(RECT* out, const RECT* rect, const RECT* bounds);
