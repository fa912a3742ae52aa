// The display filter's popup menu, opened beside the navigation pad.
#pragma once

#include "VideoPrivate.h"

namespace video {

// Opens the popup menu on a thread of its own, unless it is open already. Non-zero when the
// menu opens (or is open); 0 when it cannot be opened.
BOOL OpenPopupMenu();

} // namespace video
