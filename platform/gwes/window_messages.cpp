// Messages to windows and painting.
//
// A message sent to a window of another thread waits in that thread's list of sent messages
// until the thread comes back to the window manager: when it dispatches a message, or when it
// sends a message itself and waits. To bring a thread that waits in its message loop back, the
// manager queues a WM_NULL for it (the wake-up); dispatching the wake-up delivers the sent
// messages and, once the thread's queue holds nothing else, WM_PAINT for one of its windows
// that has an update region (another wake-up follows while more need painting). A queue holds
// at most one wake-up at a time.
//
// The lists of sent messages are guarded by the kernel lock, so that a sender can wait for its
// answer, or for messages sent to itself, on the kernel's wait.
#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>

#include "boot.h"
#include "window.h"

namespace gwes {
namespace {

// The lParam that marks the window manager's own WM_NULL.
constexpr LPARAM kWakeUp = 0x57414B45;

bool IsWakeUp(const MSG& msg) {
    return !msg.hwnd && msg.message == WM_NULL && msg.lParam == kWakeUp;
}

struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool done = false;
    LRESULT result = 0;
};

// Kernel lock.
struct SendState {
    std::unordered_map<DWORD, std::deque<std::shared_ptr<SentMessage>>> incoming;
};

SendState& Sends() {
    static auto* state = new SendState;
    return *state;
}

// Kernel lock: the thread runs.
bool ThreadRunsLocked(DWORD threadId) {
    const auto thread = kernel::FindThreadLocked(threadId);
    return thread && !thread->ended;
}

// Kernel lock: messages wait for the thread.
bool HasIncomingLocked(DWORD threadId) {
    auto& incoming = Sends().incoming;
    auto it = incoming.find(threadId);
    return it != incoming.end() && !it->second.empty();
}

// The window's procedure when the window belongs to the calling thread, else null.
WNDPROC OwnProcedure(HWND handle, DWORD self) {
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, handle);
    return window && window->threadId == self ? window->proc : nullptr;
}

// Calls the window's procedure on the calling thread, which owns the window.
LRESULT CallOwnWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC proc = OwnProcedure(handle, GetCurrentThreadId());
    return proc ? proc(handle, message, wParam, lParam) : 0;
}

// The thread that owns the window, 0 when there is no such window.
DWORD ThreadOf(HWND handle) {
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, handle);
    return window ? window->threadId : 0;
}

// Queues a message for a window of another thread and wakes that thread. Null when the thread
// has ended. Messages left for threads that ended go here too.
std::shared_ptr<SentMessage> QueueSent(DWORD threadId, HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
    auto sent = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam});
    {
        std::lock_guard guard(kernel::Lock());
        auto& incoming = Sends().incoming;
        std::erase_if(incoming, [](const auto& entry) { return !ThreadRunsLocked(entry.first); });
        if (!ThreadRunsLocked(threadId))
            return nullptr;
        incoming[threadId].push_back(sent);
        kernel::WakeWaiters();
    }
    WakeWindowThread(threadId);
    return sent;
}

// Takes back a message that its sender no longer waits for (it was ended or its target went).
class Withdraw {
  public:
    Withdraw(DWORD threadId, std::shared_ptr<SentMessage> sent)
        : threadId_(threadId), sent_(std::move(sent)) {}
    ~Withdraw() {
        std::lock_guard guard(kernel::Lock());
        auto& incoming = Sends().incoming;
        auto it = incoming.find(threadId_);
        if (it == incoming.end())
            return;
        std::erase(it->second, sent_);
        if (it->second.empty())
            incoming.erase(it);
    }
    Withdraw(const Withdraw&) = delete;
    Withdraw& operator=(const Withdraw&) = delete;

  private:
    DWORD threadId_;
    std::shared_ptr<SentMessage> sent_;
};

// Sends to a window of another thread and waits, delivering what is sent to this thread
// meanwhile. 0 when that thread ends first.
LRESULT SendAcross(DWORD target, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto& self = kernel::CurrentThread();
    const auto sent = QueueSent(target, window, message, wParam, lParam);
    if (!sent)
        return 0;
    Withdraw withdraw(target, sent);
    for (;;) {
        {
            std::unique_lock lock(kernel::Lock());
            const std::function<bool()> ready = [&] {
                return sent->done || HasIncomingLocked(self->id) || !ThreadRunsLocked(target) ||
                       kernel::Interrupted(*self);
            };
            kernel::BlockedScope blocked(*self, ready);
            kernel::WaitUntil(lock, INFINITE, ready);
            if (sent->done)
                return sent->result;
            if (!ThreadRunsLocked(target) || kernel::Interrupted(*self))
                return 0;
        }
        DeliverSentMessages();
    }
}

// The first visible window of the thread, parents before children and in z-order, whose update
// region is not empty or whose frame waits to be drawn.
HWND NextWindowToPaint(DWORD threadId) {
    LockedManager manager;
    HWND found = nullptr;
    std::vector<HWND> pending(manager->topLevel.rbegin(), manager->topLevel.rend());
    while (!pending.empty() && !found) {
        const Window* window = FindWindowLocked(*manager, pending.back());
        pending.pop_back();
        if (!window || !(window->style & WS_VISIBLE))
            continue;
        if (window->threadId == threadId && (!window->update.Empty() || window->frame))
            found = window->handle;
        pending.insert(pending.end(), window->children.rbegin(), window->children.rend());
    }
    return found;
}

bool SameRegion(const Region& a, const Region& b) {
    return std::equal(a.Rects().begin(), a.Rects().end(), b.Rects().begin(), b.Rects().end(),
                      RectEqual);
}

// Draws the frame of a window of the calling thread when it is due, then sends WM_PAINT when the
// window has an update region (`evenUnchanged`: also without one, for a WM_PAINT the program
// posted itself). A window whose procedure left the update region as it was (it neither began painting nor passed the message on) is taken as painted,
// so that the loop does not paint it again and again.
void PaintOwnWindow(HWND handle, bool evenUnchanged) {
    DrawFrameIfDue(handle);
    Region before;
    {
        LockedManager manager;
        const Window* window = FindWindowLocked(*manager, handle);
        if (!window || (window->update.Empty() && !evenUnchanged))
            return;
        before = window->update;
    }
    CallOwnWindow(handle, WM_PAINT, 0, 0);
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (window && SameRegion(window->update, before)) {
        window->update = Region();
        window->erase = false;
    }
}

// The wake-up: sent messages, then WM_PAINT when no posted message waits. Posted messages go
// before painting (the paint waits behind them for a wake-up of its own), a quit ends the loop
// before any painting, and painting goes before timers: a due timer that waited for the paint
// would find a wake-up ahead of it each time, and the loop would only ever wake itself.
void OnWakeUp() {
    const DWORD self = GetCurrentThreadId();
    DeliverSentMessages();
    bool posted = false;
    bool quit = false;
    {
        std::lock_guard guard(kernel::Lock());
        const auto thread = kernel::FindThreadLocked(self);
        if (thread && thread->queue) {
            posted = !thread->queue->posted.empty();
            quit = thread->queue->quitPosted;
        }
    }
    if (posted) {
        if (NextWindowToPaint(self))
            WakeWindowThread(self);
        return;
    }
    if (quit)
        return;
    const HWND window = NextWindowToPaint(self);
    if (!window)
        return;
    PaintOwnWindow(window, false);
    if (NextWindowToPaint(self))
        WakeWindowThread(self);
}

// The character a key types, or 0.
WCHAR CharacterOf(WPARAM key) {
    constexpr UINT kShift = 0x10;
    if (key >= 'A' && key <= 'Z')
        return static_cast<WCHAR>(KeyIsDown(kShift) ? key : key - 'A' + 'a');
    if (key >= '0' && key <= '9' && !KeyIsDown(kShift))
        return static_cast<WCHAR>(key);
    switch (key) {
    case 0x08: // back space
    case 0x09: // tab
    case 0x0D: // return
    case 0x1B: // escape
    case 0x20: // space
        return static_cast<WCHAR>(key);
    default:
        return 0;
    }
}

} // namespace

bool DeliverSentMessages() {
    const DWORD self = GetCurrentThreadId();
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard guard(kernel::Lock());
            auto& incoming = Sends().incoming;
            auto it = incoming.find(self);
            if (it == incoming.end())
                return any;
            sent = it->second.front();
            it->second.pop_front();
            if (it->second.empty())
                incoming.erase(it);
        }
        any = true;
        const LRESULT result =
            CallOwnWindow(sent->window, sent->message, sent->wParam, sent->lParam);
        std::lock_guard guard(kernel::Lock());
        sent->result = result;
        sent->done = true;
        kernel::WakeWaiters();
    }
}

void WakeWindowThread(DWORD threadId) {
    {
        // One wake-up in the queue is enough. It is looked for rather than remembered: a loop
        // may take it without dispatching it.
        std::lock_guard guard(kernel::Lock());
        const auto thread = kernel::FindThreadLocked(threadId);
        if (!thread || thread->ended)
            return;
        if (thread->queue &&
            std::any_of(thread->queue->posted.begin(), thread->queue->posted.end(), IsWakeUp))
            return;
    }
    MSG wakeUp{};
    wakeUp.message = WM_NULL;
    wakeUp.lParam = kWakeUp;
    wakeUp.time = kernel::Now();
    kernel::PostToThreadQueue(threadId, wakeUp);
}

void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const DWORD target = ThreadOf(window);
    if (target == 0)
        return;
    if (target == GetCurrentThreadId())
        CallOwnWindow(window, message, wParam, lParam);
    else
        QueueSent(target, window, message, wParam, lParam);
}

} // namespace gwes

using namespace gwes;

// ---- Sending and posting --------------------------------------------------------------------

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    kernel::CheckAlive();
    const DWORD target = ThreadOf(window);
    if (target == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (target == GetCurrentThreadId())
        return CallOwnWindow(window, message, wParam, lParam);
    return SendAcross(target, window, message, wParam, lParam);
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    NotifyWindow(window, message, wParam, lParam);
    return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = kernel::Now();
    if (window == HWND_BROADCAST) {
        std::vector<std::pair<HWND, DWORD>> targets;
        {
            LockedManager manager;
            for (HWND handle : manager->topLevel)
                targets.emplace_back(handle, FindWindowLocked(*manager, handle)->threadId);
        }
        for (const auto& [handle, threadId] : targets) {
            msg.hwnd = handle;
            kernel::PostToThreadQueue(threadId, msg);
        }
        return TRUE;
    }
    const DWORD target = window ? ThreadOf(window) : GetCurrentThreadId();
    msg.hwnd = window;
    if (target == 0 || !kernel::PostToThreadQueue(target, msg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    kernel::CheckAlive();
    DeliverSentMessages();
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // A timer with a procedure calls it instead of the window's.
        const auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (msg->hwnd && !OwnProcedure(msg->hwnd, GetCurrentThreadId())) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc(msg->hwnd, WM_TIMER, msg->wParam, kernel::Now());
        return 0;
    }
    if (!msg->hwnd) {
        if (IsWakeUp(*msg))
            OnWakeUp();
        return 0;
    }
    const WNDPROC proc = OwnProcedure(msg->hwnd, GetCurrentThreadId());
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg->message == WM_PAINT) {
        PaintOwnWindow(msg->hwnd, true);
        return 0;
    }
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    const WCHAR character = CharacterOf(msg->wParam);
    if (!character)
        return FALSE;
    MSG typed{};
    typed.hwnd = msg->hwnd;
    typed.message = WM_CHAR;
    typed.wParam = character;
    typed.lParam = msg->lParam;
    typed.time = msg->time;
    typed.pt = msg->pt;
    const DWORD target = msg->hwnd ? ThreadOf(msg->hwnd) : GetCurrentThreadId();
    if (target == 0 || !kernel::PostToThreadQueueBeforeInput(target, typed)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName)) {
            LockedManager manager;
            if (Window* window = FindWindowLocked(*manager, handle))
                window->text = create->lpszName;
        }
        return TRUE;
    }
    case WM_SETTEXT: {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window)
            return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        window->text = text ? text : u"";
        const bool shown = manager->foreground == handle;
        manager.unlock();
        InvalidateFrame(handle); // a caption shows the new title
        if (shown)
            ShellForegroundChanged(); // the navigation bar shows the new title
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        const std::u16string text = window ? window->text : std::u16string();
        const size_t count = std::min(text.size(), static_cast<size_t>(wParam - 1));
        std::copy_n(text.begin(), count, buffer);
        buffer[count] = u'\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        RECT client{};
        {
            LockedManager manager;
            Window* window = FindWindowLocked(*manager, handle);
            if (!window)
                return 0;
            brush = window->windowClass->info.hbrBackground;
            client = ClientRectOf(*window);
        }
        // A class background below 32 names a system colour: (HBRUSH)(COLOR_* + 1).
        const auto value = reinterpret_cast<ULONG_PTR>(brush);
        if (value != 0 && value < 32)
            brush = GetSysColorBrush(static_cast<int>(value) - 1);
        const auto hdc = reinterpret_cast<HDC>(wParam);
        if (!hdc || !brush)
            return 0;
        return FillRect(hdc, &client, brush) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// ---- Painting ---------------------------------------------------------------------------------

namespace {

// Adds to (RGN_OR) or takes from (RGN_DIFF) the window's update region a region of its client
// coordinates, kept inside the client area. An addition wakes the window's thread to paint.
bool ChangeUpdate(HWND handle, const Region* area, int mode, bool erase) {
    DWORD wake = 0;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        const Region client(ClientRectOf(*window));
        const Region part = area ? Region::Combine(*area, client, RGN_AND) : client;
        if (mode == RGN_DIFF) {
            window->update = Region::Combine(window->update, part, RGN_DIFF);
            if (window->update.Empty())
                window->erase = false;
            return true;
        }
        if (part.Empty())
            return true;
        window->update = Region::Combine(window->update, part, RGN_OR);
        window->erase = window->erase || erase;
        if (VisibleLocked(*manager, *window))
            wake = window->threadId;
    }
    if (wake)
        WakeWindowThread(wake);
    return true;
}

std::optional<Region> RectRegion(const RECT* rect) {
    if (!rect)
        return std::nullopt;
    return Region(RectOrdered(rect->left, rect->top, rect->right, rect->bottom));
}

// The pixels of a region object, or nothing (ERROR_INVALID_HANDLE) when it is not one. Taken
// before the window lock: the GDI's lock comes first.
std::optional<Region> RegionOf(HRGN handle) {
    auto object = Find<RegionObject>(handle, ObjectKind::Region);
    if (!object)
        return std::nullopt;
    GdiLock lock(DisplayLock());
    return object->region;
}

// The step of InvalidateRect and ValidateRect (RGN_OR or RGN_DIFF): a null rectangle stands
// for the whole client area.
BOOL ChangeUpdateByRect(HWND handle, const RECT* rect, int mode, bool erase) {
    const std::optional<Region> area = RectRegion(rect);
    return ChangeUpdate(handle, area ? &*area : nullptr, mode, erase) ? TRUE : FALSE;
}

// The step of InvalidateRgn and ValidateRgn: a null region stands for the whole client area; a
// handle that names no region fails.
BOOL ChangeUpdateByRegion(HWND handle, HRGN region, int mode, bool erase) {
    if (!region)
        return ChangeUpdate(handle, nullptr, mode, erase) ? TRUE : FALSE;
    const std::optional<Region> area = RegionOf(region);
    if (!area)
        return FALSE;
    return ChangeUpdate(handle, &*area, mode, erase) ? TRUE : FALSE;
}

// The window and its descendants, parents first.
std::vector<HWND> TreeOf(HWND handle) {
    std::vector<HWND> tree{handle};
    LockedManager manager;
    for (size_t i = 0; i < tree.size(); ++i)
        if (const Window* window = FindWindowLocked(*manager, tree[i]))
            tree.insert(tree.end(), window->children.begin(), window->children.end());
    return tree;
}

// Erases what of the window's update region still waits for it, without painting.
void EraseNow(HWND handle) {
    Region update;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window || !window->erase || !VisibleLocked(*manager, *window))
            return;
        update = window->update;
        window->erase = false;
    }
    const HDC hdc = NewWindowDC(handle, false, &update);
    if (!hdc)
        return;
    SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    ReleaseDC(handle, hdc);
}

} // namespace

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    if (!handle) {
        std::vector<HWND> all;
        {
            LockedManager manager;
            all = manager->topLevel;
        }
        for (HWND window : all)
            InvalidateRect(window, rect, erase);
        return TRUE;
    }
    return ChangeUpdateByRect(handle, rect, RGN_OR, erase);
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
    return ChangeUpdateByRect(handle, rect, RGN_DIFF, false);
}

BOOL InvalidateRgn(HWND handle, HRGN region, BOOL erase) {
    return ChangeUpdateByRegion(handle, region, RGN_OR, erase);
}

BOOL ValidateRgn(HWND handle, HRGN region) {
    return ChangeUpdateByRegion(handle, region, RGN_DIFF, false);
}

BOOL GetUpdateRect(HWND handle, LPRECT rect, BOOL /*erase*/) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect)
        *rect = window->update.Bounds();
    return window->update.Empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND handle, HRGN region, BOOL /*erase*/) {
    Region update;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return ERROR;
        }
        update = window->update;
    }
    auto object = Find<RegionObject>(region, ObjectKind::Region);
    if (!object)
        return ERROR;
    GdiLock lock(DisplayLock());
    object->region = update;
    return update.Type();
}

BOOL UpdateWindow(HWND handle) {
    bool paint;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        paint = !window->update.Empty() && VisibleLocked(*manager, *window);
    }
    DrawFrameIfDue(handle);
    if (paint)
        SendMessageW(handle, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags) {
    if (!IsWindow(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::optional<Region> area = RectRegion(rect);
    if (region && !(area = RegionOf(region)))
        return FALSE;
    // The area is the window's client coordinates; each descendant takes its own part of it.
    const std::vector<HWND> windows =
        (flags & RDW_ALLCHILDREN) ? TreeOf(handle) : std::vector<HWND>{handle};
    POINT base{0, 0};
    ClientToScreen(handle, &base);
    for (HWND window : windows) {
        std::optional<Region> part = area;
        if (part) {
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            part->Offset(base.x - origin.x, base.y - origin.y);
        }
        const Region* at = part ? &*part : nullptr;
        if ((flags & RDW_INVALIDATE) && (flags & RDW_FRAME))
            InvalidateFrame(window);
        if (flags & RDW_INVALIDATE)
            ChangeUpdate(window, at, RGN_OR, (flags & RDW_ERASE) != 0);
        else if (flags & RDW_VALIDATE)
            ChangeUpdate(window, at, RGN_DIFF, false);
    }
    for (HWND window : windows) {
        if (flags & RDW_UPDATENOW)
            UpdateWindow(window);
        else if (flags & RDW_ERASENOW)
            EraseNow(window);
    }
    return TRUE;
}

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    bool erase;
    Region update;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        update = window->update;
        erase = window->erase;
        window->update = Region();
        window->erase = false;
    }
    paint->rcPaint = update.Bounds();
    // The context draws inside the region taken, so that painting leaves alone what is valid.
    HDC hdc = NewWindowDC(handle, false, &update);
    paint->hdc = hdc;
    paint->fErase = erase ? TRUE : FALSE;
    if (hdc && erase)
        paint->fErase =
            SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc)
        ReleaseDC(handle, paint->hdc);
    return TRUE;
}
