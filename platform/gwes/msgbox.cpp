// Message boxes. A box is a window of the calling thread, drawn as the device draws it: the
// caption in the frame, the icon, the text wrapped to the box's width and a row of buttons. It
// is modal: its owner's window is disabled while it shows, and the calling thread runs the box's
// own message loop until a button is pressed, by a tap (the pen going down and lifting on the
// button), by the keys (the action key presses the focused button, left and right move the
// focus, Escape presses Cancel, or OK in a box that has no other button) or by the host: an
// answer the host queued presses that button of the next box as a tap would, and unless the host
// holds boxes for a person, a box without a queued answer presses its first button itself.
// Every box is logged for the host with its answer. Without a display a box cannot show: it is
// logged and answered at once, by the queued answer or its first button.
#include <algorithm>
#include <deque>
#include <mutex>
#include <span>

#include "boot.h"
#include "kernel.h"
#include "pphost.h"
#include "window.h"

namespace gwes {
namespace {

constexpr UINT kButtonSetMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;
constexpr UINT kDefaultButtonMask = 0x00000F00;

// The caption of a box whose caller gave none.
constexpr char16_t kDefaultCaption[] = u"Error";
constexpr char16_t kBoxClass[] = u"MessageBox";

constexpr int kOk[] = {IDOK};
constexpr int kOkCancel[] = {IDOK, IDCANCEL};
constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
constexpr int kYesNo[] = {IDYES, IDNO};
constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};

// The box's geometry, in pixels of its client area.
constexpr LONG kMargin = 8;
constexpr LONG kIconSize = 32;
constexpr LONG kButtonHeight = 22;
constexpr LONG kButtonWidth = 56;
constexpr LONG kButtonGap = 6;
constexpr LONG kWidest = 224;

// Asks an open box to look at the queued answers (posted to its window).
constexpr UINT kCheckAnswers = WM_USER + 0x100;

// The buttons of a box, left to right; empty for a button set the platform does not have.
std::span<const int> ButtonsOf(UINT type) {
    switch (type & kButtonSetMask) {
    case MB_OK:
        return kOk;
    case MB_OKCANCEL:
        return kOkCancel;
    case MB_ABORTRETRYIGNORE:
        return kAbortRetryIgnore;
    case MB_YESNOCANCEL:
        return kYesNoCancel;
    case MB_YESNO:
        return kYesNo;
    case MB_RETRYCANCEL:
        return kRetryCancel;
    default:
        return {};
    }
}

const char16_t* LabelOf(int button) {
    switch (button) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"Abort";
    case IDRETRY:
        return u"Retry";
    case IDIGNORE:
        return u"Ignore";
    case IDYES:
        return u"Yes";
    case IDNO:
        return u"No";
    default:
        return u"";
    }
}

// A box on the screen. Its fields are the box thread's own, but for `window`, `buttons` and
// `places`, which are set before the box is listed and read by the host.
struct Box {
    HWND window = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    std::vector<int> buttons;
    std::vector<RECT> places; // the buttons, client coordinates
    RECT textRect{};
    int focused = 0;
    int pressed = -1; // the button the pen went down on
    bool penOver = false;
    int answer = 0;
    bool done = false;
};

struct MessageBoxState {
    std::mutex lock; // guards everything below
    std::vector<host::MessageBoxRecord> shown;
    std::deque<int> answers;
    std::vector<Box*> open; // oldest first
    bool hold = false;
};

MessageBoxState& Boxes() {
    static auto* state = new MessageBoxState;
    return *state;
}

void Log(const Box& box) {
    MessageBoxState& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    boxes.shown.push_back(host::MessageBoxRecord{box.text, box.caption, box.type, box.answer});
}

// The answer a box without a screen gets at once: the queued answer when it is one of its
// buttons, else its first button. A queued answer is used up by the box it was meant for, even
// when the box has no such button, as a person could not press a missing one.
int AnswerAtOnce(std::span<const int> buttons) {
    MessageBoxState& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    int answer = buttons.front();
    if (!boxes.answers.empty()) {
        const int queued = boxes.answers.front();
        boxes.answers.pop_front();
        if (std::find(buttons.begin(), buttons.end(), queued) != buttons.end())
            answer = queued;
    }
    return answer;
}

// ---- Drawing ----------------------------------------------------------------------------------

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The icon of the box's kind, drawn with shapes: a red disc with a white cross (an error), a
// yellow triangle with "!" (a warning), blue discs with "?" (a question) and "i" (information).
void DrawIcon(HDC dc, UINT icon, LONG x, LONG y) {
    if (icon == 0)
        return;
    COLORREF fill = RGB(0, 0, 192);
    COLORREF mark = RGB(255, 255, 255);
    const char16_t* sign = u"i";
    if (icon == MB_ICONHAND) {
        fill = RGB(208, 0, 0);
        sign = u"X";
    } else if (icon == MB_ICONEXCLAMATION) {
        fill = RGB(255, 208, 0);
        mark = RGB(0, 0, 0);
        sign = u"!";
    } else if (icon == MB_ICONQUESTION) {
        sign = u"?";
    }
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (icon == MB_ICONEXCLAMATION) {
        const POINT triangle[] = {{x + kIconSize / 2, y + 1},
                                  {x + kIconSize - 1, y + kIconSize - 2},
                                  {x, y + kIconSize - 2}};
        Polygon(dc, triangle, 3);
    } else {
        Ellipse(dc, x, y, x + kIconSize, y + kIconSize);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    LOGFONTW font{};
    font.lfHeight = -18;
    font.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&font);
    HGDIOBJ oldFont = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, mark);
    RECT place{x, y + (icon == MB_ICONEXCLAMATION ? 4 : 0), x + kIconSize, y + kIconSize};
    DrawTextW(dc, sign, 1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(bold);
}

void DrawButton(HDC dc, const Box& box, size_t i) {
    const RECT& r = box.places[i];
    const bool down = static_cast<int>(i) == box.pressed && box.penOver;
    const bool focused = static_cast<int>(i) == box.focused;
    Fill(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    const LONG edge = focused ? 2 : 1; // the focused button has the heavier edge
    const RECT face{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge};
    Fill(dc, face, GetSysColor(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(down ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
    RECT place = r;
    DrawTextW(dc, LabelOf(box.buttons[i]), -1, &place,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void PaintBox(HWND window, const Box& box) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        RECT client{};
        GetClientRect(window, &client);
        Fill(dc, client, GetSysColor(COLOR_WINDOW));
        DrawIcon(dc, box.type & kIconMask, kMargin, kMargin);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT text = box.textRect;
        DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text,
                  DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        for (size_t i = 0; i < box.buttons.size(); ++i)
            DrawButton(dc, box, i);
    }
    EndPaint(window, &paint);
}

// ---- Layout -----------------------------------------------------------------------------------

// Lays the box out for a screen of `screen`: its text wrapped beside the icon, the buttons
// centred below. A text too long for the screen is cut at the height that leaves the buttons on
// the screen (`tallest`: the client area's greatest height), so that the pen can still answer.
// Returns the client area's size.
SIZE LayOut(Box& box, SIZE screen, LONG tallest) {
    const LONG width = std::min(kWidest, screen.cx - 2 * kMargin);
    const LONG iconSpace = (box.type & kIconMask) ? kIconSize + kMargin : 0;
    HDC dc = GetDC(nullptr);
    RECT text{kMargin + iconSpace, kMargin, width - kMargin, kMargin};
    DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text,
              DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    ReleaseDC(nullptr, dc);
    text.right = std::max(text.right, width - kMargin);
    text.bottom = std::min(text.bottom, std::max(text.top, tallest - kButtonHeight - 2 * kMargin));
    box.textRect = text;
    const LONG contentBottom = std::max(text.bottom, iconSpace ? kMargin + kIconSize : text.bottom);
    const LONG count = static_cast<LONG>(box.buttons.size());
    const LONG row = count * kButtonWidth + (count - 1) * kButtonGap;
    LONG x = (width - row) / 2;
    const LONG y = contentBottom + kMargin;
    for (LONG i = 0; i < count; ++i) {
        box.places.push_back(RECT{x, y, x + kButtonWidth, y + kButtonHeight});
        x += kButtonWidth + kButtonGap;
    }
    return SIZE{width, y + kButtonHeight + kMargin};
}

// ---- Answering --------------------------------------------------------------------------------

int ButtonAt(const Box& box, LPARAM lParam) {
    const POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    for (size_t i = 0; i < box.places.size(); ++i) {
        const RECT& r = box.places[i];
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

void RedrawButtons(const Box& box) {
    for (const RECT& r : box.places)
        InvalidateRect(box.window, &r, FALSE);
}

// Presses a button as a tap does: the pen goes down on it and lifts there.
void Press(const Box& box, size_t i) {
    const RECT& r = box.places[i];
    const LPARAM at = static_cast<LPARAM>(
        static_cast<DWORD>(MAKELONG((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    PostMessageW(box.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(box.window, WM_LBUTTONUP, 0, at);
}

// A queued answer presses its button (the first one when the box has no such button); without
// one, a box the host does not hold presses its first button.
void CheckAnswers(const Box& box) {
    int button = 0;
    {
        MessageBoxState& boxes = Boxes();
        std::lock_guard guard(boxes.lock);
        if (!boxes.answers.empty()) {
            const int queued = boxes.answers.front();
            boxes.answers.pop_front();
            const auto it = std::find(box.buttons.begin(), box.buttons.end(), queued);
            if (it != box.buttons.end())
                button = static_cast<int>(it - box.buttons.begin());
        } else if (boxes.hold) {
            return;
        }
    }
    Press(box, static_cast<size_t>(button));
}

void Answer(Box& box, int button) {
    box.answer = button;
    box.done = true;
}

void OnKey(Box& box, WPARAM key) {
    const int count = static_cast<int>(box.buttons.size());
    switch (key) {
    case VK_RETURN:
        Answer(box, box.buttons[static_cast<size_t>(box.focused)]);
        return;
    case VK_ESCAPE:
        if (std::find(box.buttons.begin(), box.buttons.end(), IDCANCEL) != box.buttons.end())
            Answer(box, IDCANCEL);
        else if (count == 1 && box.buttons.front() == IDOK)
            Answer(box, IDOK);
        return;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_TAB: {
        const bool back = key == VK_LEFT || key == VK_UP;
        box.focused = (box.focused + (back ? count - 1 : 1)) % count;
        RedrawButtons(box);
        return;
    }
    default:
        return;
    }
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* box = reinterpret_cast<Box*>(GetWindowLongW(window, GWL_USERDATA));
    if (!box)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintBox(window, *box);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        box->pressed = ButtonAt(*box, lParam);
        box->penOver = box->pressed >= 0;
        RedrawButtons(*box);
        return 0;
    case WM_MOUSEMOVE:
        if (box->pressed >= 0) {
            const bool over = ButtonAt(*box, lParam) == box->pressed;
            if (over != box->penOver) {
                box->penOver = over;
                RedrawButtons(*box);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        const int pressed = box->pressed;
        box->pressed = -1;
        box->penOver = false;
        if (pressed >= 0 && ButtonAt(*box, lParam) == pressed)
            Answer(*box, box->buttons[static_cast<size_t>(pressed)]);
        else
            RedrawButtons(*box);
        return 0;
    }
    case WM_KEYDOWN:
        OnKey(*box, wParam);
        return 0;
    case kCheckAnswers:
        CheckAnswers(*box);
        return 0;
    case WM_CLOSE:
        return 0; // only a button closes the box
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

ATOM BoxClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = BoxProc;
    windowClass.lpszClassName = kBoxClass;
    return RegisterSystemClass(windowClass);
}

// Asks the oldest open box to look at the answers.
void WakeOldestBox() {
    HWND window = nullptr;
    {
        MessageBoxState& boxes = Boxes();
        std::lock_guard guard(boxes.lock);
        if (!boxes.open.empty())
            window = boxes.open.front()->window;
    }
    if (window)
        PostMessageW(window, kCheckAnswers, 0, 0);
}

// The box's modal loop and what it undoes however the loop ends: the owner is enabled again, the
// box leaves the list and its window goes.
struct BoxScope {
    Box& box;
    HWND owner; // the owner's top-level window, disabled while the box shows; or null
    ~BoxScope() {
        // All of it is undone even when the thread is terminated meanwhile.
        const kernel::UnwindHold hold;
        {
            MessageBoxState& boxes = Boxes();
            std::lock_guard guard(boxes.lock);
            std::erase(boxes.open, &box);
        }
        if (owner)
            EnableWindow(owner, TRUE);
        if (box.window)
            DestroyWindow(box.window);
        WakeOldestBox(); // an answer queued meanwhile is for the next box
    }
};

// Shows the box and runs its loop until it is answered; false when its window could not be made.
bool ShowBox(HWND owner, Box& box) {
    const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
    const RECT insets = NonClientInsets(style, 0);
    const SIZE client = LayOut(box, screen, screen.cy - insets.top - insets.bottom);
    const LONG width = client.cx + insets.left + insets.right;
    const LONG height = client.cy + insets.top + insets.bottom;
    const LONG x = std::max<LONG>(0, (screen.cx - width) / 2);
    const LONG y = std::max<LONG>(0, (screen.cy - height) / 2);
    const UINT defaultButton = (box.type & kDefaultButtonMask) >> 8;
    if (defaultButton < box.buttons.size())
        box.focused = static_cast<int>(defaultButton);

    HWND topOwner = nullptr;
    if (owner && IsWindow(owner)) {
        topOwner = owner;
        while (GetParent(topOwner) && (GetWindowLongW(topOwner, GWL_STYLE) & WS_CHILD))
            topOwner = GetParent(topOwner);
    }
    const bool ownerWasEnabled = topOwner && IsWindowEnabled(topOwner);
    BoxScope scope{box, nullptr};
    const ATOM atom = BoxClass();
    if (atom == 0)
        return false;
    box.window = CreateWindowExW((box.type & MB_TOPMOST) ? WS_EX_TOPMOST : 0, MAKEINTATOM(atom),
                                 box.caption.c_str(), style, x, y, width, height, topOwner, nullptr,
                                 nullptr, nullptr);
    if (!box.window)
        return false;
    SetWindowLongW(box.window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    if (ownerWasEnabled) {
        EnableWindow(topOwner, FALSE);
        scope.owner = topOwner;
    }
    {
        MessageBoxState& boxes = Boxes();
        std::lock_guard guard(boxes.lock);
        boxes.open.push_back(&box);
    }
    ShowWindow(box.window, SW_SHOW);
    SetForegroundWindow(box.window);
    SetFocus(box.window);
    UpdateWindow(box.window);
    PostMessageW(box.window, kCheckAnswers, 0, 0);
    bool quit = false;
    int quitCode = 0;
    while (!box.done) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // A quit ends the box as Escape would, else with its first button, and is left for
            // the thread's own loop.
            quit = got == 0;
            quitCode = static_cast<int>(msg.wParam);
            OnKey(box, VK_ESCAPE);
            if (!box.done)
                Answer(box, box.buttons.front());
            break;
        }
        DispatchMessageW(&msg);
        if (!box.done && !IsWindow(box.window)) {
            // Destroyed with its owner: it ends as Escape would end it, else unanswered (0).
            box.window = nullptr;
            OnKey(box, VK_ESCAPE);
            break;
        }
    }
    if (quit)
        PostQuitMessage(quitCode);
    return true;
}

} // namespace

void ForgetMessageBoxes() {
    MessageBoxState& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    boxes.shown.clear();
    boxes.answers.clear();
    boxes.hold = false;
}

} // namespace gwes

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    kernel::CheckAlive();
    const std::span<const int> buttons = gwes::ButtonsOf(type);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    gwes::Box box;
    box.text = text ? std::u16string(text) : std::u16string();
    box.caption = caption ? caption : gwes::kDefaultCaption;
    box.type = type;
    box.buttons.assign(buttons.begin(), buttons.end());
    if (GetSystemMetrics(SM_CXSCREEN) <= 0 || GetSystemMetrics(SM_CYSCREEN) <= 0) {
        box.answer = gwes::AnswerAtOnce(buttons);
    } else if (!gwes::ShowBox(owner, box)) {
        return 0; // the box's window could not be made
    }
    gwes::Log(box);
    return box.answer;
}

namespace host {

std::vector<MessageBoxRecord> MessageBoxes() {
    gwes::MessageBoxState& boxes = gwes::Boxes();
    std::lock_guard guard(boxes.lock);
    return boxes.shown;
}

void QueueMessageBoxAnswer(int button) {
    {
        gwes::MessageBoxState& boxes = gwes::Boxes();
        std::lock_guard guard(boxes.lock);
        boxes.answers.push_back(button);
    }
    gwes::WakeOldestBox();
}

void HoldMessageBoxes(bool hold) {
    {
        gwes::MessageBoxState& boxes = gwes::Boxes();
        std::lock_guard guard(boxes.lock);
        boxes.hold = hold;
    }
    gwes::WakeOldestBox();
}

std::vector<OpenMessageBox> OpenMessageBoxes() {
    std::vector<OpenMessageBox> open;
    gwes::MessageBoxState& boxes = gwes::Boxes();
    std::lock_guard guard(boxes.lock);
    for (const gwes::Box* box : boxes.open) {
        OpenMessageBox view{box->text, box->caption, box->type, box->window, {}, {}};
        POINT origin{0, 0};
        ClientToScreen(box->window, &origin);
        for (size_t i = 0; i < box->buttons.size(); ++i) {
            const RECT& r = box->places[i];
            view.buttons.push_back(box->buttons[i]);
            view.places.push_back(
                RECT{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y});
        }
        open.push_back(std::move(view));
    }
    return open;
}

} // namespace host
