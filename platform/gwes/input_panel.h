// The input panel's keyboard: a small keyboard drawn above the menu bar's place while the input
// panel shows (SipShowIM), whose keys type into the window with the focus. On a handheld
// without keys it is the only keyboard.
#pragma once

namespace gwes {

// Shows the keyboard (made on the calling thread when it does not exist) or hides it.
void ShowInputPanelWindow(bool show);

} // namespace gwes
