// The display filter's popup menu, opened beside the navigation pad: zoom, the point to zoom in
// at, the text emphasis, the rotations, the pad shown or hidden, arrow-key panning, the manager
// and the help. Its choices change the live configuration only; nothing is saved.
#pragma once

#include "VideoPrivate.h"

namespace video {

struct FilterDevice;

// Command ids of the menu's items.
inline constexpr UINT kMenuFitToScreen = 9000;
inline constexpr UINT kMenuZoomIn = 9001;
inline constexpr UINT kMenuZoomInAtPoint = 9002;
inline constexpr UINT kMenuRotate0 = 9003;
inline constexpr UINT kMenuRotate90 = 9004;
inline constexpr UINT kMenuRotate180 = 9005;
inline constexpr UINT kMenuRotate270 = 9006;
inline constexpr UINT kMenuHidePad = 9009;
inline constexpr UINT kMenuShowPad = 9010;
inline constexpr UINT kMenuArrowPan = 9011;
inline constexpr UINT kMenuManager = 9012;
inline constexpr UINT kMenuHelp = 9013;
inline constexpr UINT kMenuEmphasis0 = 9100; // ... 9104: 0, 25, 50, 75, 100 percent

// Opens the popup menu on a thread of its own, unless it is open already. Non-zero when the
// menu opens (or is open); 0 when it cannot be opened: the display is not enabled, or the
// thread could not be started.
BOOL OpenPopupMenu();

// The popup thread: builds, shows and carries out the menu; 1 (0 when a menu was open already).
DWORD WINAPI PopupThread(LPVOID);

// Carries out a command the menu returned (0: dismissed) on the live configuration, from the
// popup thread; a rotation or a zoom whose geometry cannot be rebuilt changes nothing.
void CarryOutMenuCommand(FilterDevice& device, UINT command);

// The window procedure of the menu's owner window: measures and draws the rotation items.
LRESULT CALLBACK PopupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace video
