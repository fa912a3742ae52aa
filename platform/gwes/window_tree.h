// The window tree as the host sees it (the emulator's `windows` step, tests): every window in
// z-order, top-level windows first and each one's children under it, with what a script needs
// to find a control and see its state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace gwes {

struct WindowLine {
    HWND window = nullptr;
    int depth = 0; // 0 for a top-level window
    std::u16string className;
    std::u16string text;
    LONG_PTR id = 0;
    RECT rect{};          // on the screen (the virtual screen while the wide canvas is in force)
    bool visible = false; // the window and its ancestors are shown
    bool enabled = false;
    bool focus = false;
    std::optional<UINT> checked; // check boxes and radio buttons
    std::optional<int> selected; // list boxes, combo boxes and tab controls (-1: none)
};

// Asks each control for its state with a message, so it waits for the windows' threads: call it
// while the device is at rest.
PLATFORM_API std::vector<WindowLine> WindowTree();

} // namespace gwes
