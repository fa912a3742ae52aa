// Static controls: a text (left, centred or right, wrapped at words or on one line), an icon or a
// bitmap. They take no pen unless SS_NOTIFY asks them to report taps.
#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

struct StaticState {
    HFONT font = nullptr;
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
    bool ownsImage = false; // loaded from the template's resource: freed with the control
    DoubleTap taps;
};

DWORD StyleOf(HWND control) {
    return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
}

bool IsImage(DWORD style) {
    const DWORD type = style & SS_TYPEMASK;
    return type == SS_BITMAP || type == SS_ICON;
}

SIZE ImageSize(HANDLE image, UINT type) {
    if (!image)
        return SIZE{0, 0};
    if (type == IMAGE_ICON) {
        ICONINFO info{};
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return SIZE{0, 0};
        BITMAP bits{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
        const SIZE size{bits.bmWidth, info.hbmColor ? bits.bmHeight : bits.bmHeight / 2};
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        return size;
    }
    BITMAP bits{};
    if (!GetObjectW(image, sizeof bits, &bits))
        return SIZE{0, 0};
    return SIZE{bits.bmWidth, bits.bmHeight};
}

void FreeImage(StaticState& state) {
    if (state.ownsImage && state.image) {
        if (state.imageType == IMAGE_ICON)
            DestroyIcon(static_cast<HICON>(state.image));
        else
            DeleteObject(state.image);
    }
    state.image = nullptr;
    state.ownsImage = false;
}

// Fits the control to its image, as the platform's picture controls do, unless the image is
// to be centred in the control's own size.
void FitToImage(HWND control, const StaticState& state) {
    if (StyleOf(control) & SS_CENTERIMAGE)
        return;
    const SIZE size = ImageSize(state.image, state.imageType);
    if (size.cx > 0 && size.cy > 0)
        SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HANDLE SetImage(HWND control, StaticState& state, UINT type, HANDLE image) {
    HANDLE previous = state.ownsImage ? nullptr : state.image;
    FreeImage(state);
    state.image = image;
    state.imageType = type;
    FitToImage(control, state);
    InvalidateRect(control, nullptr, TRUE);
    return previous;
}

void Paint(HWND control, StaticState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    if (!dc) {
        EndPaint(control, &paint);
        return;
    }
    RECT client{};
    GetClientRect(control, &client);
    const HBRUSH brush = ControlBrush(control, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, brush);
    const DWORD style = StyleOf(control);
    if (IsImage(style)) {
        const SIZE size = ImageSize(state.image, state.imageType);
        const LONG x = (style & SS_CENTERIMAGE) ? (client.right - size.cx) / 2 : 0;
        const LONG y = (style & SS_CENTERIMAGE) ? (client.bottom - size.cy) / 2 : 0;
        if (state.image && state.imageType == IMAGE_ICON) {
            DrawIconEx(dc, x, y, static_cast<HICON>(state.image), 0, 0, 0, nullptr, DI_NORMAL);
        } else if (state.image) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, state.image);
            BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
        EndPaint(control, &paint);
        return;
    }
    WCHAR text[1024] = {};
    const int length = GetWindowTextW(control, text, 1024);
    SelectedFont selected(dc, state.font);
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(control))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    UINT format = DT_NOPREFIX;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_LEFTNOWORDWRAP:
        format |= DT_LEFT | DT_SINGLELINE;
        break;
    default:
        format |= DT_LEFT | DT_WORDBREAK;
        break;
    }
    if ((style & SS_CENTERIMAGE) && (format & DT_SINGLELINE))
        format |= DT_VCENTER;
    DrawTextW(dc, text, length, &client, format);
    EndPaint(control, &paint);
}

LRESULT CALLBACK StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* state = StateOf<StaticState>(control);
    switch (message) {
    case WM_NCCREATE:
        MakeState<StaticState>(control);
        return DefWindowProcW(control, message, wParam, lParam);
    case WM_NCDESTROY:
        if (state)
            FreeImage(*state);
        DropState<StaticState>(control);
        return 0;
    case WM_CREATE: {
        // A picture control names its picture by the template's title: a number or a name of a
        // resource of the module that made the control.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const DWORD style = static_cast<DWORD>(create->style);
        if (IsImage(style) && create->lpszName &&
            (IS_INTRESOURCE(create->lpszName) || create->lpszName[0])) {
            const bool icon = (style & SS_TYPEMASK) == SS_ICON;
            state->image =
                icon ? static_cast<HANDLE>(LoadIconW(create->hInstance, create->lpszName))
                     : static_cast<HANDLE>(LoadBitmapW(create->hInstance, create->lpszName));
            state->imageType = icon ? IMAGE_ICON : IMAGE_BITMAP;
            state->ownsImage = state->image != nullptr;
            FitToImage(control, *state);
        }
        return 0;
    }
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(control, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(control, message, wParam, lParam);
        InvalidateRect(control, nullptr, TRUE);
        return done;
    }
    case STM_SETIMAGE:
        if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON)
            return 0;
        return reinterpret_cast<LRESULT>(
            SetImage(control, *state, static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam)));
    case STM_SETICON:
        return reinterpret_cast<LRESULT>(
            SetImage(control, *state, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam)));
    case STM_GETIMAGE:
        return state->imageType == wParam ? reinterpret_cast<LRESULT>(state->image) : 0;
    case STM_GETICON:
        return state->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(state->image) : 0;
    case WM_ENABLE:
        InvalidateRect(control, nullptr, TRUE);
        if (StyleOf(control) & SS_NOTIFY)
            NotifyParent(control, wParam ? STN_ENABLE : STN_DISABLE);
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT
    case WM_PAINT:
        Paint(control, *state);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
        if (!(StyleOf(control) & SS_NOTIFY)) {
            PassPenToParent(control, message, wParam, lParam);
            return 0;
        }
        const POINT at = PenPoint(lParam);
        if (message == WM_LBUTTONDOWN && state->taps.Down(at)) {
            NotifyParent(control, STN_DBLCLK);
        } else if (message == WM_LBUTTONUP) {
            RECT client{};
            GetClientRect(control, &client);
            if (Inside(client, at))
                NotifyParent(control, STN_CLICKED);
        }
        return 0;
    }
    default:
        return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterStaticClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = StaticProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = kStaticClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
