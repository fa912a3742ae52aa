// The input panel's keyboard: a small keyboard drawn above the menu bar's place while the input
// panel shows (SipShowIM), whose keys type into the window with the focus. On a handheld
// without keys it is the only keyboard.
#pragma once

namespace gwes {

// Starts the panel's thread in GWES.EXE with the keyboard's window, hidden. False when it could
// not be made.
bool StartInputPanel();
// Shows or hides the keyboard (does nothing before StartInputPanel).
void ShowInputPanelWindow(bool show);

} // namespace gwes
