// Scribble.exe, the platform's sketch pad in ROM: one window over the work area where the pen
// draws and the keys type. It shows what reaches an application of the device: strokes land
// where the pen went, typed characters run along the top line (back space takes the last one
// back, escape wipes the pad). It runs until WM_QUIT or until it is ended.
#include <string>
#include <vector>

#include "windows.h"
#include "wingdi.h"

namespace {

constexpr WCHAR kClassName[] = u"Scribble";
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 160);
constexpr LONG kTextHeight = 16;

struct Pad {
    std::vector<std::vector<POINT>> strokes; // client coordinates
    std::u16string text;
};

Pad gPad;

POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

void DrawStroke(HDC dc, const std::vector<POINT>& stroke) {
    if (stroke.size() == 1)
        SetPixel(dc, stroke[0].x, stroke[0].y, kInk);
    else
        Polyline(dc, stroke.data(), static_cast<int>(stroke.size()));
}

// Draws the last segment of the stroke under way straight away, as the pen moves.
void DrawTail(HWND window) {
    const auto& stroke = gPad.strokes.back();
    HDC dc = GetDC(window);
    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    HGDIOBJ old = SelectObject(dc, pen);
    const size_t n = stroke.size();
    DrawStroke(dc, n == 1 ? stroke : std::vector<POINT>{stroke[n - 2], stroke[n - 1]});
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(window, dc);
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH paper = CreateSolidBrush(kPaper);
    FillRect(dc, &client, paper);
    DeleteObject(paper);
    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    HGDIOBJ old = SelectObject(dc, pen);
    for (const auto& stroke : gPad.strokes)
        DrawStroke(dc, stroke);
    SelectObject(dc, old);
    DeleteObject(pen);
    if (!gPad.text.empty()) {
        RECT line{2, 2, client.right - 2, 2 + kTextHeight};
        SetTextColor(dc, kInk);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, gPad.text.c_str(), static_cast<int>(gPad.text.size()), &line,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK PadProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        gPad.strokes.push_back({PointOf(lParam)});
        DrawTail(window);
        return 0;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && !gPad.strokes.empty()) {
            gPad.strokes.back().push_back(PointOf(lParam));
            DrawTail(window);
        }
        return 0;
    case WM_CHAR:
        if (wParam == VK_ESCAPE) {
            gPad = Pad{};
        } else if (wParam == VK_BACK) {
            if (!gPad.text.empty())
                gPad.text.pop_back();
        } else if (wParam >= 0x20) {
            gPad.text += static_cast<char16_t>(wParam);
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PadProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return 1;
    const HWND window =
        CreateWindowExW(0, kClassName, u"Scribble", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
