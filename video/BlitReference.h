// The plain members: each blitter written pixel by pixel straight from its rule, with its own
// pixel access. They are never selected for the panel; they are the model the fast members
// are held against (tests, tools), and they expect what a caller of a blitter guarantees: a
// non-empty rect inside the virtual screen (scaled) or the viewport (one to one), tables built
// for the geometry in force.
#pragma once

#include "Blitters.h"

namespace video::reference {

// The plain member for a depth, family and rotation in degrees; null outside the 56.
BlitterFunction Member(ULONG bitsPerPixel, bool scaled, LONG rotation);

} // namespace video::reference
