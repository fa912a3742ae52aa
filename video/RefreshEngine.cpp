// The refresh engine: the lazy start, the refresh of one rectangle, panning and zooming in, the
// touch client's recalibration, and the refresh thread with its messages.
#include <algorithm>
#include <cstdint>

#include "Blitters.h"
#include "Engine.h"
#include "ResourceLibraries.h"
#include "Surfaces.h"
#include "ViewGeometry.h"

namespace video {

EngineState Engine = {};

std::recursive_mutex& EngineLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {

bool Meets(const RECTL& a, const RECTL& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECTL Intersection(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool Empty(const RECTL& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The surfaces exist: between the enable of the surface and its disable.
bool SurfacesReady() {
    return Surfaces.VirtualSurface.pvScan0 != nullptr && Surfaces.DevicePrimary != nullptr;
}

// A 64-bit step narrowed to the 32-bit range (pans from escapes carry outside values).
LONG Narrow(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One edge-pan step for a pen at (x, y), virtual coordinates.
void EdgePan(LONG x, LONG y) {
    if (GetTickCount() - Engine.LastPanTick <= kEdgePanPauseMs)
        return;
    Engine.PanBusy = true;
    {
        EngineGuard guard(EngineLock());
        const RECTL& v = State.Viewport;
        const RECTL inner = {v.left + kEdgeBand, v.top + kEdgeBand, v.right - kEdgeBand,
                             v.bottom - kEdgeBand};
        LONG dx = 0, dy = 0;
        if (x <= inner.left && v.left > 0)
            dx = -kEdgePanStep;
        else if (x >= inner.right && v.right < LiveConfig.Width)
            dx = kEdgePanStep;
        if (y <= inner.top && v.top > 0)
            dy = -kEdgePanStep;
        else if (y >= inner.bottom && v.bottom < LiveConfig.Height)
            dy = kEdgePanStep;
        if ((dx != 0 || dy != 0) && SurfacesReady()) {
            Pan(dx, dy, TRUE, TRUE);
            Engine.LastPanTick = GetTickCount();
        }
    }
    Engine.PanBusy = false;
}

// One eighth of the view in the direction of an arrow key (already turned by the rotation).
void KeyPan(WPARAM key) {
    Engine.PanBusy = true;
    {
        EngineGuard guard(EngineLock());
        const RECTL& v = State.Viewport;
        const LONG stepX = (v.right - v.left) / 8;
        const LONG stepY = (v.bottom - v.top) / 8;
        LONG dx = 0, dy = 0;
        switch (key & 0xFFFF) {
        case VK_LEFT: dx = -std::min(stepX, v.left); break;
        case VK_UP: dy = -std::min(stepY, v.top); break;
        case VK_RIGHT: dx = std::min(stepX, LiveConfig.Width - v.right); break;
        case VK_DOWN: dy = std::min(stepY, LiveConfig.Height - v.bottom); break;
        default: break;
        }
        if ((dx != 0 || dy != 0) && SurfacesReady()) {
            Pan(dx, dy, TRUE, TRUE);
            Engine.LastPanTick = GetTickCount();
        }
    }
    Engine.PanBusy = false;
}

DWORD WINAPI RefreshThreadMain(LPVOID) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        HandleRefreshMessage(msg);
    // The loop has ended on its own (the process is ending): the thread is forgotten. When
    // StopRefreshThread ended it, that has taken the handle already.
    EngineGuard guard(EngineLock());
    if (Engine.RefreshThreadId == GetCurrentThreadId()) {
        CloseHandle(Engine.RefreshThread);
        Engine.RefreshThread = nullptr;
        Engine.RefreshThreadId = 0;
    }
    return 1;
}

} // namespace

void HandleRefreshMessage(const MSG& msg) {
    switch (msg.message) {
    case RM_PADPEN:
        // The navigation pad's pen handling joins here; until then the sample is taken and
        // the view does not move.
        Engine.PanBusy = true;
        Engine.PanBusy = false;
        break;
    case RM_EDGEPAN:
        EdgePan(static_cast<LONG>(msg.lParam & 0xFFFF), static_cast<LONG>((msg.lParam >> 16) & 0xFFFF));
        break;
    case RM_KEYPAN:
        KeyPan(msg.wParam);
        break;
    case RM_REFRESHALL: {
        EngineGuard guard(EngineLock());
        RefreshRect(State.Viewport);
        break;
    }
    case RM_REFRESHRECT: {
        // Unsigned 16-bit edges. The view may have moved since the rectangle was posted:
        // only what is still inside the viewport is refreshed.
        const RECTL posted = {static_cast<LONG>(msg.wParam & 0xFFFF), static_cast<LONG>((msg.wParam >> 16) & 0xFFFF),
                              static_cast<LONG>(msg.lParam & 0xFFFF), static_cast<LONG>((msg.lParam >> 16) & 0xFFFF)};
        EngineGuard guard(EngineLock());
        const RECTL rect = Intersection(posted, State.Viewport);
        RefreshRect(rect);
        break;
    }
    case RM_PADREDRAW: {
        // However many redraws wait, the pad is drawn once.
        // A quit is handed out whatever the filter: it is put back for the message loop.
        MSG more;
        while (PeekMessageW(&more, nullptr, RM_PADREDRAW, RM_PADREDRAW, PM_REMOVE)) {
            if (more.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(more.wParam));
                break;
            }
        }
        // The navigation pad draws itself here once it exists.
        break;
    }
    default:
        break;
    }
}

BOOL LazyStart() {
    EngineGuard guard(EngineLock());
    if (Engine.LateInitDone)
        return TRUE;
    // A panel image that cannot be made has taken the fatal-error path; without it nothing
    // can be refreshed, so the start is tried again by the next refresh.
    if (!BuildPanelImage())
        return TRUE;
    if (!Engine.StringLibrary)
        Engine.StringLibrary = LoadStringLibrary();
    if (!Engine.DialogLibrary)
        Engine.DialogLibrary = LoadDialogLibrary();
    Engine.TrivialXlate = {};
    Engine.TrivialXlate.flXlate = XO_TRIVIAL;
    Engine.TrivialClip = {};
    Engine.TrivialClip.iDComplexity = DC_TRIVIAL;
    NotifyRecalibrate();
    StartRefreshThread();
    Engine.LateInitDone = true;
    return TRUE;
}

void RefreshRect(const RECTL& rect) {
    EngineGuard guard(EngineLock());
    if (!SurfacesReady() || Empty(rect))
        return;
    if (!Engine.LateInitDone) {
        LazyStart();
        if (!Engine.LateInitDone)
            return;
    }
    // No member for the depth or rotation: nothing is drawn.
    if (const BlitterFunction blit = Blitter)
        blit(&Surfaces.PanelImage, &rect);
    if (!State.DirectPanel) {
        RECTL target;
        RectToPanel(&rect, &target);
        const RECTL panel = {0, 0, static_cast<LONG>(State.PanelWidth), static_cast<LONG>(State.PanelHeight)};
        target = Intersection(target, panel);
        if (!Empty(target)) {
            Engine.RefreshSrc = {target.left, target.top};
            CallDevice<&DRVENABLEDATA::DrvBitBlt>(Surfaces.DevicePrimary, &Surfaces.PanelImage, nullptr,
                                                  &Engine.TrivialClip, &Engine.TrivialXlate, &target,
                                                  &Engine.RefreshSrc, nullptr, nullptr, nullptr, ROP4{0xCCCC});
        }
    }
    // The refresh has painted over the pad, which lives only on the panel.
    if (!(LiveConfig.Flags & CFG_HIDE_NAV_PAD) && Meets(rect, State.PadRect))
        PostRefreshMessage(RM_PADREDRAW, 0, 0);
}

BOOL APIENTRY Pan(LONG dx, LONG dy, BOOL movePad, BOOL recalibrate) {
    (void)movePad; // the navigation pad follows the view once it exists
    EngineGuard guard(EngineLock());
    if (dx == 0 && dy == 0)
        return TRUE;
    RECTL& v = State.Viewport;
    const int64_t vw = LiveConfig.Width, vh = LiveConfig.Height;
    int64_t x = dx, y = dy;
    if (v.left + x < 0)
        x = -static_cast<int64_t>(v.left);
    if (v.top + y < 0)
        y = -static_cast<int64_t>(v.top);
    if (v.right + x > vw)
        x = vw - v.right;
    if (v.bottom + y > vh)
        y = vh - v.bottom;
    // A view as wide (or as high) as the virtual screen or more has nowhere to go along that
    // axis; the clamps above would push it off the screen's origin.
    if (v.right - v.left >= vw)
        x = 0;
    if (v.bottom - v.top >= vh)
        y = 0;
    if (x == 0 && y == 0)
        return TRUE;
    v.left = Narrow(v.left + x);
    v.right = Narrow(v.right + x);
    v.top = Narrow(v.top + y);
    v.bottom = Narrow(v.bottom + y);
    RefreshRect(v);
    if (recalibrate)
        NotifyRecalibrate();
    return TRUE;
}

BOOL ZoomInAt(POINTL point) {
    EngineGuard guard(EngineLock());
    LiveConfig.Flags &= ~CFG_ZOOM;
    BuildScaleTables();
    const RECTL& v = State.Viewport;
    const int64_t centreX = (static_cast<int64_t>(v.left) + v.right) / 2;
    const int64_t centreY = (static_cast<int64_t>(v.top) + v.bottom) / 2;
    Pan(Narrow(point.x - centreX), Narrow(point.y - centreY), TRUE, TRUE);
    PostRefreshMessage(RM_REFRESHALL, 0, 0);
    return TRUE;
}

LONG NotifyRecalibrate() {
    TouchClient client;
    {
        EngineGuard guard(EngineLock());
        client = Touch;
    }
    if (!client.ClientModule || !client.Recalibrate)
        return 0;
    return client.Recalibrate(0, nullptr, nullptr, nullptr, nullptr);
}

HANDLE StartRefreshThread() {
    EngineGuard guard(EngineLock());
    if (Engine.RefreshThread)
        return Engine.RefreshThread;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RefreshThreadMain, nullptr, 0, &id);
    if (!thread)
        return nullptr; // no refresh thread: posted messages are lost, refreshes still work
    Engine.RefreshThread = thread;
    Engine.RefreshThreadId = id;
    SetThreadPriority(thread, 1);
    return thread;
}

void StopRefreshThread() {
    HANDLE thread;
    {
        EngineGuard guard(EngineLock());
        thread = Engine.RefreshThread;
        const DWORD id = Engine.RefreshThreadId;
        if (!thread)
            return;
        Engine.RefreshThread = nullptr;
        Engine.RefreshThreadId = 0;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

bool PostRefreshMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD id = Engine.RefreshThreadId;
    if (id == 0) {
        // Input can arrive before anything has been drawn, and so before the engine's lazy
        // start: the message starts it rather than being lost.
        EngineGuard guard(EngineLock());
        if (SurfacesReady()) {
            if (!Engine.LateInitDone)
                LazyStart();
            else
                StartRefreshThread();
        }
        id = Engine.RefreshThreadId;
    }
    return id != 0 && PostThreadMessageW(id, message, wParam, lParam);
}

BOOL RebuildGeometry() {
    EngineGuard guard(EngineLock());
    return BuildScaleTables();
}

} // namespace video
