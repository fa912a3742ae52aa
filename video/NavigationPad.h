// The navigation pad: a small control drawn straight onto the panel, on top of the picture of
// the virtual screen. Its eight outer zones pan the view (the edges step while the pen stays,
// the corners jump to the virtual screen's corners); its centre moves the pad when dragged and
// opens the popup menu on a double tap or a long press. The pad never enters the virtual frame
// buffer: its icon is drawn through the drawing hooks onto the device's own surface at the
// pad's panel place (FilterDevice::PadDrawingThread), so applications never see it.
//
// The pen reaches the pad through TranslatePen, which captures a stroke that starts on the pad
// and posts its samples to the refresh thread (RM_PADPEN); the refresh thread runs PadPen and
// draws the pad (RM_PADREDRAW). SetPadState and MovePad also run on the graphics system's
// threads (escapes, zoom changes). Everything here works under the engine lock, except the
// drawing itself, which calls the graphics system and so runs without it.
#pragma once

#include "VideoPrivate.h"

namespace video {

struct FilterDevice;

// The pad's gesture states (VideoState::PadState).
enum PadStateValue : ULONG {
    kPadIdle = 1,
    kPadCentre = 2,
    kPadRight = 3,
    kPadLeft = 4,
    kPadUp = 5,
    kPadDown = 6,
    kPadTopLeft = 7,
    kPadTopRight = 8,
    kPadBottomLeft = 9,
    kPadBottomRight = 10,
    kPadPickZoom = 11, // waiting for the pen to choose where to zoom in
};

// The pad's resources in ZEPVideo: the hit map telling the large pad's zones apart.
inline constexpr UINT kPadHitMapBitmap = 115;

// How long a tap, a still pen or a step waits (GetTickCount milliseconds).
inline constexpr DWORD kPadDoubleTapMs = 500; // a second tap on the same zone within this
inline constexpr DWORD kPadHoldMs = 500;      // the centre held still longer than this
inline constexpr DWORD kPadStepMs = 100;      // an edge steps at most once per this
// A drag of the centre moves the pad once the pen is this far (squared pixels) from its last
// place.
inline constexpr LONG kPadDragDistanceSquared = 32;

// The pad's memory between pen samples and its icon. Each field says what guards it.
struct PadGesture {
    bool Captured = false;               // [lock] the pad holds the pen until it lifts
    POINTL LastPoint = {-10000, -10000}; // [lock] the pen at the last tap or move, virtual
    ULONG LastHit = kPadIdle;            // [lock] the zone of the last tap
    DWORD LastTapTick = 0;               // [lock] when the last tap or move was
    DWORD LastStepTick = 0;              // [lock] when the view last stepped
    bool Panned = false;                 // [lock] the view was panned during this stroke
    LONG PanX = 0, PanY = 0;             // [lock] by how much in all
    bool Moved = false;                  // [lock] the pad was dragged during this stroke
    UINT IconId = 0;                     // [lock] the icon the state in force shows
    HICON Icon = nullptr;                // [refresh thread] the icon loaded last
    UINT LoadedIconId = 0;               // [refresh thread] which icon that is
};

// The icon resource that shows a state on the large (32-pixel) or small (16-pixel) pad.
UINT PadIconOf(ULONG state, bool small);

// Stores the state; when it shows another icon than before, asks for the pad to be drawn again.
// Takes the engine lock.
void SetPadState(FilterDevice& device, ULONG state);

// The state a touch at (dx, dy) from the top left of PadRect (virtual pixels) asks for: idle
// (1) outside the pad, the centre (2) anywhere on the small pad, otherwise the zone of the hit
// map's pixel there. Takes the engine lock.
ULONG PadHitTest(FilterDevice& device, LONG dx, LONG dy);

// One pen sample on the pad (virtual coordinates, the touch sample's flags): the refresh
// thread's work for RM_PADPEN.
void PadPen(FilterDevice& device, DWORD flags, LONG x, LONG y);

// Moves the pad by (dx, dy) virtual pixels, kept on the virtual screen; the view follows a pad
// pushed beyond it. The old place is repainted from the virtual screen and the pad drawn again
// at the new one. TRUE. Takes the engine lock.
BOOL MovePad(FilterDevice& device, LONG dx, LONG dy);

// Draws the pad's icon onto the panel at its place, unless the pad is hidden: the refresh
// thread's work for RM_PADREDRAW. Call without the engine lock held: it calls the graphics
// system, whose lock comes first.
void DrawPad(FilterDevice& device);

// DrawPad's calls to the graphics system: icon `id` of `module` (loaded once and kept) drawn at
// its natural size with its top left at the virtual point `at`, through the screen's device
// context and so through the drawing hooks, which send it to the pad's panel place.
void PaintPadThroughGdi(FilterDevice& device, HMODULE module, UINT id, POINTL at);
using PadPainter = void (*)(FilterDevice& device, HMODULE module, UINT id, POINTL at);

} // namespace video
