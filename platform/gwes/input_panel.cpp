// The input panel's keyboard: a top-most window that a tap does not activate, so the focus
// stays in the program being typed into. It is made by the thread that first shows the input
// panel and runs in that thread's message loop; when that thread ends, the next showing makes it
// again. A tapped
// key goes to the focus window as the keyboard's messages would: WM_CHAR for a character,
// WM_KEYDOWN and WM_KEYUP for back space and Enter (so that a dialog's keyboard interface
// sees Enter). The shift key holds for the next character.
#include <array>
#include <mutex>
#include <string>

#include "input_panel.h"
#include "sipapi.h"
#include "window.h"

namespace gwes {
namespace {

constexpr char16_t kPanelClass[] = u"SipKeyboard";

// The keys, row by row; a row's keys share its width equally. Special keys carry their
// virtual key, characters none.
struct PanelKey {
    const char16_t* label;
    WCHAR character; // typed (shifted: upper case)
    UINT virtualKey; // for the keys that are no character
};
constexpr int kRows = 4;
const std::array<std::u16string_view, kRows> kCharacterRows = {u"1234567890", u"qwertyuiop",
                                                               u"asdfghjkl", u"zxcvbnm"};
constexpr UINT kShiftKey = 0x10;

struct PanelState {
    std::mutex lock; // guards the window's handle
    HWND window = nullptr;
};

PanelState& Panel() {
    static auto* state = new PanelState;
    return *state;
}

// Only the panel window's thread touches this.
bool gShifted = false;

// The keys of a row: its characters, with Back after the digits, Enter after the third row,
// Shift before and Space after the last.
std::vector<PanelKey> RowKeys(int row) {
    std::vector<PanelKey> keys;
    if (row == 3)
        keys.push_back({u"\u21E7", 0, kShiftKey});
    for (char16_t c : kCharacterRows[static_cast<size_t>(row)])
        keys.push_back({nullptr, c, 0});
    if (row == 0)
        keys.push_back({u"\u2190", 0, VK_BACK});
    if (row == 2)
        keys.push_back({u"\u21B5", 0, VK_RETURN});
    if (row == 3)
        keys.push_back({u"\u2423", u' ', 0});
    return keys;
}

RECT KeyRect(const RECT& client, int row, int index, int count) {
    const LONG height = (client.bottom - client.top) / kRows;
    const LONG top = client.top + row * height;
    const LONG left = client.left + (client.right - client.left) * index / count;
    const LONG right = client.left + (client.right - client.left) * (index + 1) / count;
    return RECT{left, top, right, top + height};
}

void Fill(HDC dc, const RECT& r, int colour) {
    FillRect(dc, &r, GetSysColorBrush(colour));
}

void Paint(HWND panel) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(panel, &paint);
    if (!dc) {
        EndPaint(panel, &paint);
        return;
    }
    RECT client{};
    GetClientRect(panel, &client);
    Fill(dc, client, COLOR_BTNFACE);
    LOGFONTW logFont{};
    logFont.lfHeight = -10;
    HFONT font = CreateFontIndirectW(&logFont);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int row = 0; row < kRows; ++row) {
        const std::vector<PanelKey> keys = RowKeys(row);
        for (size_t i = 0; i < keys.size(); ++i) {
            const RECT r = KeyRect(client, row, static_cast<int>(i), static_cast<int>(keys.size()));
            const bool lit = keys[i].virtualKey == kShiftKey && gShifted;
            const RECT face{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            Fill(dc, face, lit ? COLOR_WINDOWFRAME : COLOR_WINDOW);
            SetTextColor(dc, GetSysColor(lit ? COLOR_WINDOW : COLOR_WINDOWTEXT));
            std::u16string label;
            if (keys[i].label)
                label = keys[i].label;
            else
                label = std::u16string(1, gShifted && keys[i].character >= u'a' &&
                                                  keys[i].character <= u'z'
                                              ? static_cast<char16_t>(keys[i].character - 32)
                                              : keys[i].character);
            RECT text = face;
            DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(panel, &paint);
}

// Sends a key to the window with the focus, as its thread's queue would receive it.
void Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND focus;
    DWORD thread;
    {
        LockedManager manager;
        focus = manager->focus;
        Window* window = FindWindowLocked(*manager, focus);
        if (!window) {
            focus = manager->foreground;
            window = FindWindowLocked(*manager, focus);
        }
        if (!window)
            return;
        thread = window->threadId;
    }
    MSG msg{};
    msg.hwnd = focus;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    kernel::PostToThreadQueue(thread, msg);
}

void Press(HWND panel, const PanelKey& key) {
    if (key.virtualKey == kShiftKey) {
        gShifted = !gShifted;
        InvalidateRect(panel, nullptr, FALSE);
        return;
    }
    if (key.virtualKey) {
        Deliver(WM_KEYDOWN, key.virtualKey, 1);
        if (key.virtualKey == VK_BACK)
            Deliver(WM_CHAR, VK_BACK, 1);
        Deliver(WM_KEYUP, key.virtualKey, static_cast<LPARAM>(0xC0000001u));
        return;
    }
    WCHAR c = key.character;
    if (gShifted && c >= u'a' && c <= u'z')
        c = static_cast<WCHAR>(c - 32);
    Deliver(WM_CHAR, c, 1);
    if (gShifted) {
        gShifted = false;
        InvalidateRect(panel, nullptr, FALSE);
    }
}

void Tap(HWND panel, POINT at) {
    RECT client{};
    GetClientRect(panel, &client);
    for (int row = 0; row < kRows; ++row) {
        const std::vector<PanelKey> keys = RowKeys(row);
        for (size_t i = 0; i < keys.size(); ++i) {
            const RECT r = KeyRect(client, row, static_cast<int>(i), static_cast<int>(keys.size()));
            if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) {
                Press(panel, keys[i]);
                return;
            }
        }
    }
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(panel);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        Tap(panel, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    default:
        return DefWindowProcW(panel, message, wParam, lParam);
    }
}

// Makes the keyboard's window on the calling thread, hidden; null when it cannot be made.
HWND MakePanel() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PanelProc;
    windowClass.lpszClassName = kPanelClass;
    SIPINFO info{};
    info.cbSize = sizeof info;
    if (!RegisterSystemClass(windowClass) || !SipGetInfo(&info))
        return nullptr;
    const RECT& r = info.rcSipRect;
    return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, kPanelClass, u"Input Panel",
                           WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void ShowInputPanelWindow(bool show) {
    HWND panel;
    {
        PanelState& state = Panel();
        std::lock_guard guard(state.lock);
        panel = state.window;
    }
    if (!panel || !IsWindow(panel)) {
        // The window went with the thread that made it: the next showing makes it again.
        if (!show || !(panel = MakePanel()))
            return;
        PanelState& state = Panel();
        std::lock_guard guard(state.lock);
        state.window = panel;
    }
    if (show) {
        // Where the panel lies now: the screen may have changed since it was made.
        SIPINFO info{};
        info.cbSize = sizeof info;
        if (SipGetInfo(&info))
            SetWindowPos(panel, HWND_TOPMOST, info.rcSipRect.left, info.rcSipRect.top,
                         info.rcSipRect.right - info.rcSipRect.left,
                         info.rcSipRect.bottom - info.rcSipRect.top, SWP_NOACTIVATE);
    }
    ShowWindow(panel, show ? SW_SHOWNA : SW_HIDE);
}

} // namespace gwes
