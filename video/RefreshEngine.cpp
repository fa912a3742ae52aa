// The refresh engine: the lazy start, the refresh of one rectangle, panning and zooming in, the
// touch client's recalibration, and the refresh thread with its messages.
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "Blitters.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "NavigationPad.h"
#include "Rects.h"
#include "ResourceLibraries.h"
#include "Surfaces.h"
#include "ViewGeometry.h"

namespace video {

namespace {

// The surfaces exist: between the enable of the surface and its disable.
bool SurfacesReady(const FilterDevice& device) {
    return device.Surfaces.VirtualSurface.pvScan0 != nullptr &&
           device.Surfaces.DevicePrimary != nullptr;
}

// A 64-bit step narrowed to the 32-bit range (pans from escapes carry outside values).
LONG Narrow(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One edge-pan step for a pen at (x, y), virtual coordinates.
void EdgePan(FilterDevice& device, POINTL pen) {
    const LONG x = pen.x, y = pen.y;
    if (GetTickCount() - device.Engine.LastPanTick <= kEdgePanPauseMs)
        return;
    device.Engine.PanBusy = true;
    {
        EngineGuard guard(device.Lock);
        const RECTL& v = device.State.Viewport;
        const RECTL inner = {v.left + kEdgeBand, v.top + kEdgeBand, v.right - kEdgeBand,
                             v.bottom - kEdgeBand};
        LONG dx = 0, dy = 0;
        if (x <= inner.left && v.left > 0)
            dx = -kEdgePanStep;
        else if (x >= inner.right && v.right < device.LiveConfig.Width)
            dx = kEdgePanStep;
        if (y <= inner.top && v.top > 0)
            dy = -kEdgePanStep;
        else if (y >= inner.bottom && v.bottom < device.LiveConfig.Height)
            dy = kEdgePanStep;
        if ((dx != 0 || dy != 0) && SurfacesReady(device)) {
            PanView(device, dx, dy, TRUE, TRUE);
            device.Engine.LastPanTick = GetTickCount();
        }
    }
    device.Engine.PanBusy = false;
}

// One eighth of the view in the direction of an arrow key (already turned by the rotation).
void KeyPan(FilterDevice& device, WPARAM key) {
    device.Engine.PanBusy = true;
    {
        EngineGuard guard(device.Lock);
        const RECTL& v = device.State.Viewport;
        const LONG stepX = (v.right - v.left) / 8;
        const LONG stepY = (v.bottom - v.top) / 8;
        LONG dx = 0, dy = 0;
        switch (key & 0xFFFF) {
        case VK_LEFT:
            dx = -std::min(stepX, v.left);
            break;
        case VK_UP:
            dy = -std::min(stepY, v.top);
            break;
        case VK_RIGHT:
            dx = std::min(stepX, device.LiveConfig.Width - v.right);
            break;
        case VK_DOWN:
            dy = std::min(stepY, device.LiveConfig.Height - v.bottom);
            break;
        default:
            break;
        }
        if ((dx != 0 || dy != 0) && SurfacesReady(device)) {
            PanView(device, dx, dy, TRUE, TRUE);
            device.Engine.LastPanTick = GetTickCount();
        }
    }
    device.Engine.PanBusy = false;
}

// Forgets the retired refresh threads that have ended (the caller holds the engine lock).
void ForgetEndedRetiredThreads(EngineState& engine) {
    size_t kept = 0;
    for (size_t i = 0; i < engine.RetiredCount; ++i) {
        HANDLE thread = engine.RetiredThreads[i];
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)
            CloseHandle(thread);
        else
            engine.RetiredThreads[kept++] = thread;
    }
    engine.RetiredCount = kept;
}

// Keeps a thread told to end, to be waited for later (the caller holds the engine lock). With
// no room left the oldest is let go unwaited: it ends on its own all the same.
void Retire(EngineState& engine, HANDLE thread) {
    ForgetEndedRetiredThreads(engine);
    auto& retired = engine.RetiredThreads;
    if (engine.RetiredCount == retired.size()) {
        CloseHandle(retired[0]);
        std::copy(retired.begin() + 1, retired.end(), retired.begin());
        --engine.RetiredCount;
    }
    retired[engine.RetiredCount++] = thread;
}

// The refresh thread, serving the device its parameter points at. A thread that has been told
// to end (it is no longer the device's refresh thread) takes no further message.
DWORD WINAPI RefreshThreadMain(LPVOID parameter) {
    FilterDevice& device = *static_cast<FilterDevice*>(parameter);
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HandleRefreshMessage(device, msg);
        if (device.Engine.RefreshThreadId.load() != self)
            break;
    }
    // The loop has ended on its own (the process is ending): the thread is forgotten. When
    // StopRefreshThread ended it, that has taken the handle already.
    EngineGuard guard(device.Lock);
    if (device.Engine.RefreshThreadId == self) {
        CloseHandle(device.Engine.RefreshThread);
        device.Engine.RefreshThread = nullptr;
        device.Engine.RefreshThreadId = 0;
    }
    return 1;
}

} // namespace

void HandleRefreshMessage(FilterDevice& device, const MSG& msg) {
    switch (msg.message) {
    case RM_PADPEN: {
        const POINTL pen = UnpackPoint(msg.lParam);
        device.Engine.PanBusy = true;
        PadPen(device, static_cast<DWORD>(msg.wParam & 0xFF), pen.x, pen.y);
        device.Engine.PanBusy = false;
        break;
    }
    case RM_EDGEPAN:
        EdgePan(device, UnpackPoint(msg.lParam));
        break;
    case RM_KEYPAN:
        KeyPan(device, msg.wParam);
        break;
    case RM_REFRESHALL: {
        EngineGuard guard(device.Lock);
        RefreshRect(device, device.State.Viewport);
        break;
    }
    case RM_REFRESHRECT: {
        // Unsigned 16-bit edges. The view may have moved since the rectangle was posted:
        // only what is still inside the viewport is refreshed.
        const RECTL posted = UnpackRect(msg.wParam, msg.lParam);
        EngineGuard guard(device.Lock);
        const RECTL rect = Intersect(posted, device.State.Viewport);
        RefreshRect(device, rect);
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
        DrawPad(device);
        break;
    }
    default:
        break;
    }
}

BOOL LazyStart(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    if (device.Engine.LateInitDone)
        return TRUE;
    // A panel image that cannot be made has taken the fatal-error path; without it nothing
    // can be refreshed, so the start is tried again by the next refresh.
    if (!BuildPanelImage(device))
        return TRUE;
    if (!device.Engine.StringLibrary)
        device.Engine.StringLibrary = LoadStringLibrary();
    if (!device.Engine.DialogLibrary)
        device.Engine.DialogLibrary = LoadDialogLibrary();
    device.Engine.TrivialXlate = {};
    device.Engine.TrivialXlate.flXlate = XO_TRIVIAL;
    device.Engine.TrivialClip = {};
    device.Engine.TrivialClip.iDComplexity = DC_TRIVIAL;
    NotifyRecalibrate(device);
    StartRefreshThread(device);
    device.Engine.LateInitDone = true;
    // The pad is shown: its idle icon, drawn by the refresh thread.
    device.Pad.IconId = 0;
    SetPadState(device, kPadIdle);
    return TRUE;
}

void RefreshRect(FilterDevice& device, const RECTL& rect) {
    EngineGuard guard(device.Lock);
    if (!SurfacesReady(device) || IsEmpty(rect))
        return;
    if (!device.Engine.LateInitDone) {
        LazyStart(device);
        if (!device.Engine.LateInitDone)
            return;
    }
    // No member for the depth or rotation: nothing is drawn.
    if (const BlitterFunction blit = device.Blitter)
        blit(device.Frame(), &device.Surfaces.PanelImage, &rect);
    if (!device.State.DirectPanel) {
        RECTL target;
        RectToPanel(device, &rect, &target);
        const RECTL panel = {0, 0, static_cast<LONG>(device.State.PanelWidth),
                             static_cast<LONG>(device.State.PanelHeight)};
        target = Intersect(target, panel);
        if (!IsEmpty(target)) {
            device.Engine.RefreshSrc = {target.left, target.top};
            device.CallDevice<&DRVENABLEDATA::DrvBitBlt>(
                device.Surfaces.DevicePrimary, &device.Surfaces.PanelImage, nullptr,
                &device.Engine.TrivialClip, &device.Engine.TrivialXlate, &target,
                &device.Engine.RefreshSrc, nullptr, nullptr, nullptr, ROP4{0xCCCC});
        }
    }
    // The refresh has painted over the pad, which lives only on the panel.
    if (!(device.LiveConfig.Flags & CFG_HIDE_NAV_PAD) && Meets(rect, device.State.PadRect))
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
}

BOOL APIENTRY Pan(LONG dx, LONG dy, BOOL movePad, BOOL recalibrate) {
    return PanView(Device(), dx, dy, movePad, recalibrate);
}

BOOL PanView(FilterDevice& device, LONG dx, LONG dy, BOOL movePad, BOOL recalibrate) {
    EngineGuard guard(device.Lock);
    if (dx == 0 && dy == 0)
        return TRUE;
    RECTL& v = device.State.Viewport;
    const int64_t vw = device.LiveConfig.Width, vh = device.LiveConfig.Height;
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
    // The pad keeps its place on the panel.
    if (movePad)
        MovePad(device, static_cast<LONG>(x), static_cast<LONG>(y));
    RefreshRect(device, v);
    if (recalibrate)
        NotifyRecalibrate(device);
    return TRUE;
}

BOOL ZoomInAt(FilterDevice& device, POINTL point) {
    EngineGuard guard(device.Lock);
    // A failed rebuild changed neither the tables nor the viewport: the view stays scaled.
    const DWORD flags = device.LiveConfig.Flags;
    const BlitterFunction blitter = device.Blitter;
    device.LiveConfig.Flags &= ~CFG_ZOOM;
    if (!BuildScaleTables(device)) {
        device.LiveConfig.Flags = flags;
        device.Blitter = blitter;
        return FALSE;
    }
    SetPadState(device, kPadIdle);
    const RECTL& v = device.State.Viewport;
    const int64_t centreX = (static_cast<int64_t>(v.left) + v.right) / 2;
    const int64_t centreY = (static_cast<int64_t>(v.top) + v.bottom) / 2;
    PanView(device, Narrow(point.x - centreX), Narrow(point.y - centreY), TRUE, TRUE);
    PostRefreshMessage(device, RM_REFRESHALL, 0, 0);
    return TRUE;
}

LONG NotifyRecalibrate(FilterDevice& device) {
    TouchClient client;
    {
        EngineGuard guard(device.Lock);
        client = device.Touch;
    }
    if (!client.ClientModule || !client.Recalibrate)
        return 0;
    return client.Recalibrate(0, nullptr, nullptr, nullptr, nullptr);
}

HANDLE StartRefreshThread(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    if (device.Engine.RefreshThread)
        return device.Engine.RefreshThread;
    if (device.Engine.Stopped)
        return nullptr; // the surface is going: a thread started now would outlive it
    ForgetEndedRetiredThreads(device.Engine);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RefreshThreadMain, &device, 0, &id);
    if (!thread)
        return nullptr; // no refresh thread: posted messages are lost, refreshes still work
    device.Engine.RefreshThread = thread;
    device.Engine.RefreshThreadId = id;
    SetThreadPriority(thread, 1);
    return thread;
}

void StopRefreshThread(FilterDevice& device) {
    // The refresh thread takes the engine lock for each message: waiting for it with the lock
    // held would never end.
    assert(!device.Lock.HeldHere());
    HANDLE thread;
    {
        EngineGuard guard(device.Lock);
        device.Engine.Stopped = true;
        thread = device.Engine.RefreshThread;
        const DWORD id = device.Engine.RefreshThreadId;
        if (!thread)
            return;
        device.Engine.RefreshThread = nullptr;
        device.Engine.RefreshThreadId = 0;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        // Inside the graphics system the thread may wait for the lock this thread's caller
        // holds: waiting for it here would never end. Any other thread calls the graphics
        // system no more (Stopped), so it ends without waiting for this one.
        if (device.Engine.GraphicsThread == id) {
            Retire(device.Engine, thread);
            return;
        }
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void WaitForRetiredRefreshThreads(FilterDevice& device) {
    assert(!device.Lock.HeldHere());
    std::array<HANDLE, std::tuple_size_v<decltype(EngineState::RetiredThreads)>> retired{};
    size_t count;
    {
        EngineGuard guard(device.Lock);
        count = device.Engine.RetiredCount;
        std::copy_n(device.Engine.RetiredThreads.begin(), count, retired.begin());
        device.Engine.RetiredCount = 0;
    }
    for (size_t i = 0; i < count; ++i) {
        WaitForSingleObject(retired[i], INFINITE);
        CloseHandle(retired[i]);
    }
}

bool EnterGraphics(FilterDevice& device) {
    assert(device.Lock.HeldHere());
    if (device.Engine.Stopped)
        return false;
    device.Engine.GraphicsThread = GetCurrentThreadId();
    return true;
}

void LeaveGraphics(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    if (device.Engine.GraphicsThread == GetCurrentThreadId())
        device.Engine.GraphicsThread = 0;
}

bool PostRefreshMessage(FilterDevice& device, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD id = device.Engine.RefreshThreadId;
    if (id == 0) {
        // Input can arrive before anything has been drawn, and so before the engine's lazy
        // start: the message starts it rather than being lost.
        EngineGuard guard(device.Lock);
        if (SurfacesReady(device) && !device.Engine.Stopped) {
            if (!device.Engine.LateInitDone)
                LazyStart(device);
            else
                StartRefreshThread(device);
        }
        id = device.Engine.RefreshThreadId;
    }
    return id != 0 && PostThreadMessageW(id, message, wParam, lParam);
}

BOOL RebuildGeometry(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    return BuildScaleTables(device);
}

} // namespace video
