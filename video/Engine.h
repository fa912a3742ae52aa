// The refresh engine: brings changed parts of the virtual frame buffer onto the panel and moves
// the view. Drawing refreshes its damage at once on the drawing thread, and a game's frame
// written into the virtual frame buffer (escape 425003) on the game's thread; everything else
// (panning by pen, keys or escapes, full refreshes asked for by clients, the navigation pad)
// goes through one refresh thread and its message queue.
//
// One lock, the device's engine lock (FilterDevice::Lock), serialises the engine: refreshes, pans,
// geometry rebuilds (BuildScaleTables, PlacePad and the viewport they set), pad operations, the
// geometry conversions other threads make through the video interface, and the drawing hooks from
// their device driver call to the end of their damage. So no blit sees half-built tables or a
// viewport in the middle of a move, no two threads write the panel at once, and no blit reads
// pixels the device driver is still writing. The lock is recursive: a pan refreshes, a zoom
// rebuilds and pans, a plug-in start draws through the hooks. It is never held while waiting for
// another thread: posting to the refresh thread does not wait, and handing a pen sample on to the
// graphics system happens after it is released.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "VideoPrivate.h"

namespace video {

// The refresh thread's messages (thread messages).
inline constexpr UINT RM_PADPEN = 1025;      // wParam pen flags, lParam x | y << 16 (virtual)
inline constexpr UINT RM_EDGEPAN = 1026;     // as RM_PADPEN: the pen near the viewport's edge
inline constexpr UINT RM_KEYPAN = 1027;      // wParam key (turned), lParam key state flags
inline constexpr UINT RM_REFRESHALL = 1028;  // refresh the whole viewport
inline constexpr UINT RM_REFRESHRECT = 1029; // wParam left | top << 16, lParam right | bottom << 16
inline constexpr UINT RM_PADREDRAW = 1030;   // draw the navigation pad again

// Two coordinates of the virtual screen as one message parameter: the first in bits 0-15, the
// second in bits 16-31, each an unsigned 16-bit value (the sender keeps them on the screen).
inline uint32_t PackPair(LONG low, LONG high) {
    assert(low >= 0 && low <= 0xFFFF && high >= 0 && high <= 0xFFFF);
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
}
inline LONG PairLow(uintptr_t packed) {
    return static_cast<LONG>(packed & 0xFFFF);
}
inline LONG PairHigh(uintptr_t packed) {
    return static_cast<LONG>((packed >> 16) & 0xFFFF);
}

// RM_PADPEN and RM_EDGEPAN's lParam: the pen's virtual point.
inline LPARAM PackPoint(LONG x, LONG y) {
    return static_cast<LPARAM>(PackPair(x, y));
}
inline POINTL UnpackPoint(LPARAM lParam) {
    return {PairLow(static_cast<uintptr_t>(lParam)), PairHigh(static_cast<uintptr_t>(lParam))};
}

// RM_REFRESHRECT's parameters: the rectangle's top-left corner in wParam, its bottom-right corner
// in lParam.
inline void PackRect(const RECTL& rect, WPARAM* wParam, LPARAM* lParam) {
    *wParam = static_cast<WPARAM>(PackPair(rect.left, rect.top));
    *lParam = static_cast<LPARAM>(PackPair(rect.right, rect.bottom));
}
inline RECTL UnpackRect(WPARAM wParam, LPARAM lParam) {
    const auto low = static_cast<uintptr_t>(wParam);
    const auto high = static_cast<uintptr_t>(lParam);
    return {PairLow(low), PairHigh(low), PairLow(high), PairHigh(high)};
}

// Edge panning: the band along the viewport's edges where the pen pans, the step, the pause.
inline constexpr LONG kEdgeBand = 5;
inline constexpr LONG kEdgePanStep = 3;
inline constexpr DWORD kEdgePanPauseMs = 50;

struct FilterDevice;

// The refresh engine's part of the device.
struct EngineState {
    bool LateInitDone; // [lock] the lazy start has run
    std::atomic<DWORD>
        RefreshThreadId;  // [atomic, written under the lock] the refresh thread, 0 before it exists
    HANDLE RefreshThread; // [lock] its handle; cleared when its message loop ends
    // [lock] The surface is being disabled (or is disabled): no refresh thread starts, and the
    // refresh thread calls the graphics system no more, until the next enable of the surface.
    bool Stopped;
    // [lock] The refresh thread inside a call to the graphics system (it draws the pad), where
    // it may wait for the graphics system's lock; 0 when none is.
    DWORD GraphicsThread;
    // [lock] Refresh threads that were told to end while inside a call to the graphics system,
    // which the thread stopping them could not wait for (it holds the graphics system's lock).
    // Each ends on its own once that call returns; the device waits for them when it goes.
    // Kept without the heap: the module's device is never destroyed.
    std::array<HANDLE, 4> RetiredThreads;
    size_t RetiredCount;
    std::atomic<bool>
        PanBusy;           // [atomic] the refresh thread is moving the view for the pen or a key
    DWORD LastPanTick;     // [refresh thread] GetTickCount of the last edge or key pan step
    XLATEOBJ TrivialXlate; // [lock] no colour translation
    CLIPOBJ TrivialClip;   // [lock] no clipping
    POINTL RefreshSrc;     // [lock] source point of the copy to the device's panel
    HMODULE StringLibrary; // [lock] the language library, for the popup menu (may be null)
    HMODULE DialogLibrary; // [lock] the dialog library, for the popup menu (may be null)
};

// The first-time start, run by the first refresh after the surface is enabled: the panel image,
// the resource libraries, the trivial clip and translation, the touch client's recalibration,
// the refresh thread. Runs once per enable of the surface; TRUE.
BOOL LazyStart(FilterDevice& device);

// Brings one rectangle of the virtual screen (non-empty, inside the viewport) onto the panel
// through the selected blitter and, when the panel image is a shadow, the device driver's copy;
// asks for the pad to be drawn again when the rectangle meets it. Takes the lock.
void RefreshRect(FilterDevice& device, const RECTL& rect);

// Moves the viewport by (dx, dy), clamped to the virtual screen, and refreshes it; the pad moves
// with it when `movePad`; the touch client recalibrates when `recalibrate`. TRUE.
BOOL PanView(FilterDevice& device, LONG dx, LONG dy, BOOL movePad, BOOL recalibrate);

// PanView on the device in force: the video interface's Pan entry.
BOOL APIENTRY Pan(LONG dx, LONG dy, BOOL movePad, BOOL recalibrate);

// Leaves the scaled view and centres the one-to-one view on the virtual point, clamped. TRUE;
// FALSE, with the view as it was, when the geometry cannot be rebuilt.
BOOL ZoomInAt(FilterDevice& device, POINTL point);

// Asks the registered touch client to apply its calibration again: its result, or 0 without a
// client.
LONG NotifyRecalibrate(FilterDevice& device);

// The refresh thread's handle, starting the thread when it does not run yet.
HANDLE StartRefreshThread(FilterDevice& device);

// Ends the refresh thread: the surface is being disabled, and the module may be unloaded after
// it. From here until the next enable of the surface no refresh thread starts (a pen or key
// post during the disable starts none) and the refresh thread calls the graphics system no
// more. Waits for the thread to end, unless it is inside a call to the graphics system: the
// disabling thread holds the graphics system's lock, so that call cannot return before this
// does. Such a thread is told to end and ends on its own once the call returns (the device
// waits for it when it goes: WaitForRetiredRefreshThreads). Call without the engine lock held.
// The next refresh after an enable starts a new thread.
void StopRefreshThread(FilterDevice& device);

// Waits for the refresh threads StopRefreshThread could not wait for. Call without the engine
// lock or the graphics system's lock held.
void WaitForRetiredRefreshThreads(FilterDevice& device);

// The refresh thread is about to call the graphics system: false, and it must not, once the
// surface is being disabled. The caller holds the engine lock and calls LeaveGraphics after.
bool EnterGraphics(FilterDevice& device);
void LeaveGraphics(FilterDevice& device);

// Posts a message to the refresh thread; false when the thread does not exist (the message is
// lost, as the device loses it). Pen positions travel as unsigned 16-bit values: the sender
// keeps them inside the virtual screen.
bool PostRefreshMessage(FilterDevice& device, UINT message, WPARAM wParam, LPARAM lParam);

// The refresh thread's work for one message of its queue (run on the refresh thread; tests run
// it on their own thread). RM_PADREDRAW takes every further RM_PADREDRAW off the calling
// thread's queue.
void HandleRefreshMessage(FilterDevice& device, const MSG& msg);

// Rebuilds the geometry for the live configuration (BuildScaleTables and PlacePad) under the
// lock; BuildScaleTables' result.
BOOL RebuildGeometry(FilterDevice& device);

} // namespace video
