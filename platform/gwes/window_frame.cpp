// Window frames: the non-client area that a window's styles give it, drawn by the window manager
// itself (programs of this device do not draw their frames): a one-pixel border, the caption bar
// with the window's title (the active caption's colour for the foreground window), the thick
// dialog frame, the sunken client edge, and the place of the scroll bars.
#include "window.h"

namespace gwes {
namespace {

// What the frame is drawn from, read under the lock.
struct FrameState {
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT size{};   // the window rectangle at (0, 0)
    RECT insets{}; // the non-client insets
    std::u16string title;
    bool active = false;
};

void Fill(HDC dc, RECT rect, int colour) {
    FillRect(dc, &rect, GetSysColorBrush(colour));
}

// A ring `width` pixels wide along the inside of `rect`, and `rect` shrunk by it.
RECT Ring(HDC dc, RECT rect, LONG width, int colour) {
    Fill(dc, rect, colour); // the client area and what lies inside are excluded or drawn after
    return RECT{rect.left + width, rect.top + width, rect.right - width, rect.bottom - width};
}

void DrawFrame(HDC dc, const FrameState& f) {
    RECT inside = f.size;
    const bool caption = (f.style & WS_CAPTION) == WS_CAPTION;
    if (caption || (f.style & WS_BORDER)) {
        inside = Ring(dc, inside, 1, COLOR_WINDOWFRAME);
    } else if (f.style & WS_DLGFRAME) {
        inside = Ring(dc, inside, 1, COLOR_WINDOWFRAME);
        inside = Ring(dc, inside, 2, COLOR_BTNFACE);
    }
    if (caption) {
        const LONG height = f.insets.top - 1 - ((f.exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
        RECT bar{inside.left, inside.top, inside.right, inside.top + height};
        Fill(dc, bar, f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        LOGFONTW logFont{};
        logFont.lfHeight = -13;
        logFont.lfWeight = FW_BOLD;
        HFONT font = CreateFontIndirectW(&logFont);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT text{bar.left + 5, bar.top, bar.right - 5, bar.bottom};
        DrawTextW(dc, f.title.c_str(), static_cast<int>(f.title.size()), &text,
                  DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(font);
        inside.top = bar.bottom;
    }
    if (f.exStyle & WS_EX_CLIENTEDGE) {
        // Sunken: the shadow along the top and left, the light along the bottom and right.
        Fill(dc, inside, COLOR_BTNHIGHLIGHT);
        Fill(dc, RECT{inside.left, inside.top, inside.right - 1, inside.bottom - 1},
             COLOR_BTNSHADOW);
        inside = RECT{inside.left + 2, inside.top + 2, inside.right - 2, inside.bottom - 2};
    }
    // What is left outside the client area is the scroll bars' place.
    Fill(dc, inside, COLOR_SCROLLBAR);
}

} // namespace

void DrawFrameIfDue(HWND handle) {
    FrameState f;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window || !window->frame)
            return;
        window->frame = false;
        if (!VisibleLocked(*manager, *window))
            return;
        f.style = window->style;
        f.exStyle = window->exStyle;
        f.size = RECT{0, 0, window->rect.right - window->rect.left,
                      window->rect.bottom - window->rect.top};
        f.insets = NonClientInsets(window->style, window->exStyle);
        f.title = window->text;
        f.active = manager->foreground == TopLevelOfLocked(*manager, *window)->handle;
    }
    HDC dc = GetWindowDC(handle);
    if (!dc)
        return;
    // The client area is the program's: the frame leaves it alone.
    ExcludeClipRect(dc, f.insets.left, f.insets.top, f.size.right - f.insets.right,
                    f.size.bottom - f.insets.bottom);
    DrawFrame(dc, f);
    ReleaseDC(handle, dc);
}

} // namespace gwes
