// A configuration record for the tests of the display filter's geometry: the initial record with
// the virtual size, rotation and flags the test asks for.
#pragma once

#include "DisplayConfig.h"

namespace view_testing {

inline DisplayConfig Config(LONG width, LONG height, LONG rotation, DWORD flags = 0) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = width;
    config.Height = height;
    config.Rotation = rotation;
    config.Flags = flags;
    return config;
}

} // namespace view_testing
