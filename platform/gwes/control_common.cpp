// Helpers that every standard control uses: registration, notifications, the pen's way past
// statics, drawing and the item lists of list and combo boxes.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

// How far apart in time and space two taps may be to make a double tap.
constexpr DWORD kDoubleTapMs = 500;
constexpr LONG kDoubleTapPixels = 4;

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

int CompareIgnoringCase(const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = Upper(a[i]);
        const char16_t y = Upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct StateRegistry {
    std::mutex lock; // guards `states`; taken before the window manager's lock, never inside it
    std::unordered_map<HWND, std::shared_ptr<void>> states;
};

StateRegistry& States() {
    static auto* registry = new StateRegistry;
    return *registry;
}

} // namespace

void KeepState(HWND window, std::shared_ptr<void> state) {
    StateRegistry& registry = States();
    std::lock_guard guard(registry.lock);
    std::erase_if(registry.states, [](const auto& entry) { return !IsWindow(entry.first); });
    registry.states[window] = std::move(state);
}

void ForgetState(HWND window) {
    std::shared_ptr<void> state;
    {
        StateRegistry& registry = States();
        std::lock_guard guard(registry.lock);
        auto it = registry.states.find(window);
        if (it == registry.states.end())
            return;
        state = std::move(it->second);
        registry.states.erase(it);
    }
}

void RegisterControlClasses() {
    RegisterDialogClass();
    RegisterStaticClass();
    RegisterButtonClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterTabClass();
}

HWND TopLevelOf(HWND window) {
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        const HWND parent = GetParent(window);
        if (!parent)
            break;
        window = parent;
    }
    return window;
}

std::u16string ClassOf(HWND window) {
    WCHAR name[64] = {};
    if (GetClassNameW(window, name, 64) <= 0)
        return {};
    std::u16string text(name);
    for (char16_t& c : text)
        c = Upper(c);
    return text;
}

bool IsClass(HWND window, const char16_t* className) {
    return SameIgnoringCase(ClassOf(window), className);
}

void NotifyParent(HWND control, WORD code) {
    const HWND parent = GetParent(control);
    if (!parent)
        return;
    const auto id = static_cast<WORD>(GetWindowLongW(control, GWL_ID));
    SendMessageW(parent, WM_COMMAND, MAKELONG(id, code), reinterpret_cast<LPARAM>(control));
}

bool DoubleTap::Down(POINT at) {
    const DWORD now = GetTickCount();
    const bool twice = armed_ && now - time_ <= kDoubleTapMs &&
                       std::abs(at.x - at_.x) <= kDoubleTapPixels &&
                       std::abs(at.y - at_.y) <= kDoubleTapPixels;
    // A double tap uses both taps up: a third one starts again.
    armed_ = !twice;
    time_ = now;
    at_ = at;
    return twice;
}

bool PassPenToParent(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP && message != WM_MOUSEMOVE)
        return false;
    const HWND parent = GetParent(control);
    if (!parent)
        return true;
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    MapWindowPoints(control, parent, &at, 1);
    SendMessageW(parent, message, wParam,
                 MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    return true;
}

HFONT DefaultFont() {
    // The system's font for controls: 8 points at the display's 96 pixels per inch.
    static HFONT font = [] {
        LOGFONTW logFont{};
        logFont.lfHeight = -11;
        logFont.lfWeight = FW_NORMAL;
        const char16_t face[] = u"Tahoma";
        std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
        return CreateFontIndirectW(&logFont);
    }();
    return font;
}

HBRUSH ControlBrush(HWND control, HDC dc, UINT message) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    if (const HWND parent = GetParent(control)) {
        const LRESULT answer = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                            reinterpret_cast<LPARAM>(control));
        if (answer != 0 && GetObjectType(reinterpret_cast<HGDIOBJ>(answer)) == OBJ_BRUSH)
            return reinterpret_cast<HBRUSH>(answer);
    }
    return GetSysColorBrush(COLOR_WINDOW);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FrameSolid(HDC dc, const RECT& r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    FillSolid(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

void DrawFocusFrame(HDC dc, const RECT& r) {
    const COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    for (LONG x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, colour);
        SetPixel(dc, x, r.bottom - 1, colour);
    }
    for (LONG y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, colour);
        SetPixel(dc, r.right - 1, y, colour);
    }
}

void DrawArrow(HDC dc, const RECT& r, bool down, COLORREF colour) {
    const LONG size = std::max<LONG>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    const LONG cx = (r.left + r.right) / 2;
    const LONG cy = (r.top + r.bottom) / 2 - size / 2;
    for (LONG row = 0; row < size; ++row) {
        const LONG half = down ? size - 1 - row : row;
        FillSolid(dc, RECT{cx - half - 1, cy + row, cx + half, cy + row + 1}, colour);
    }
}

LONG LineHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    LONG height = 13;
    {
        SelectedFont selected(dc, font);
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(dc, &metrics))
            height = metrics.tmHeight;
    }
    DeleteDC(dc);
    return height;
}

std::vector<LONG> Advances(HFONT font, const std::u16string& text) {
    std::vector<LONG> ends(text.size());
    HDC dc = CreateCompatibleDC(nullptr);
    {
        SelectedFont selected(dc, font);
        for (size_t i = 0; i < text.size(); ++i) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(i + 1), &size);
            ends[i] = size.cx;
        }
    }
    DeleteDC(dc);
    return ends;
}

// ---- Item lists -------------------------------------------------------------------------------

int ItemList::Add(const std::u16string& text) {
    int at = Count();
    if (sorted) {
        at = 0;
        while (at < Count() && CompareIgnoringCase(items[static_cast<size_t>(at)].text, text) <= 0)
            ++at;
    }
    return Insert(at, text);
}

int ItemList::Insert(int index, const std::u16string& text) {
    if (index == -1)
        index = Count();
    if (index < 0 || index > Count())
        return -1;
    items.insert(items.begin() + index, Item{text, 0});
    if (selection >= index)
        ++selection;
    return index;
}

int ItemList::Remove(int index) {
    if (!Valid(index))
        return -1;
    items.erase(items.begin() + index);
    if (selection == index)
        selection = -1;
    else if (selection > index)
        --selection;
    return Count();
}

int ItemList::Find(int start, const std::u16string& text, bool exact) const {
    const int n = Count();
    if (n == 0)
        return -1;
    const int first = Valid(start) ? start + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::u16string& item = items[static_cast<size_t>(i)].text;
        const bool match =
            exact ? SameIgnoringCase(item, text)
                  : item.size() >= text.size() &&
                        SameIgnoringCase(std::u16string_view(item).substr(0, text.size()), text);
        if (match)
            return i;
    }
    return -1;
}

LRESULT CopyItemText(const ItemList& list, int index, LPARAM buffer, LRESULT error) {
    if (!list.Valid(index))
        return error;
    const std::u16string& text = list.items[static_cast<size_t>(index)].text;
    if (auto* out = reinterpret_cast<LPWSTR>(buffer)) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = u'\0';
    }
    return static_cast<LRESULT>(text.size());
}

} // namespace gwes::controls
