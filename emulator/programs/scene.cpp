// DemoScene.exe: an ordinary window program of the Pocket PC. Its window takes the work area
// under the navigation bar (which shows its title, "Wide Canvas"), a menu bar with File and
// View sits across the bottom of the screen, and the window paints in WM_PAINT through GDI:
// text in several sizes, lines, shapes, a picture and an icon. Everything is laid out from the
// client area's size, so the same scene serves a panel and any virtual screen. File > Exit
// closes it; View > Shapes shows or hides the row of shapes. It runs until its window is closed.
#include <algorithm>
#include <cmath>

#include "aygshell.h"
#include "commctrl.h"
#include "windows.h"
#include "wingdi.h"

namespace {

// WinMain registers the window class, creates the window, adds the menu bar and then pumps
// messages until the quit message. WM_PAINT reaches Paint through SceneProc; Paint bundles the
// paint DC and the client size into a Screen and passes it to the drawing helpers with positions
// it works out. No picture is kept between paints, so the helpers recreate their fonts, pens,
// brushes and bitmaps on the way. GDI objects they create are taken out of the DC before being
// deleted, and new drawing code must keep that order.
struct Screen {
    HDC dc;
    int width;
    int height;
};

// The negative height asks GDI for a character height rather than a cell height with internal
// leading. The caller owns the returned font and must delete it.
HFONT MakeFont(int pixelHeight, bool bold, const char16_t* face = u"Tahoma") {
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    // Copying at most LF_FACESIZE - 1 characters leaves the last one zero from the initialiser, so
    // a long face name stays terminated.
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    RECT rect{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The font lasts for this one call, but the text colour and the transparent background mode stay
// set in the DC.
void Text(HDC dc, int x, int y, const char16_t* text, int pixelHeight, bool bold,
          COLORREF color, const char16_t* face = u"Tahoma") {
    HFONT font = MakeFont(pixelHeight, bold, face);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(wcslen(text)), nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
}

void DrawTextSamples(const Screen& s, int top) {
    Text(s.dc, 8, top, u"Today", 22, true, RGB(0, 0, 128));
    const int sizes[] = {9, 11, 13, 16};
    int y = top + 30;
    // With top = 8 the lines start at y = 38, 53, 70 and 89, and the bold line below them at 111.
    for (int size : sizes) {
        Text(s.dc, 8, y, u"The quick brown fox jumps over the lazy dog.", size, false,
             RGB(0, 0, 0));
        y += size + 6;
    }
    Text(s.dc, 8, y, u"Bold text, and a mono face:", 13, true, RGB(0, 0, 0));
    Text(s.dc, 8, y + 18, u"int main() { return 0; }", 12, false, RGB(0, 0, 0), u"Courier New");
}

void DrawLines(const Screen& s, int left, int top, int size) {
    const COLORREF colors[] = {RGB(200, 0, 0), RGB(0, 140, 0), RGB(0, 0, 200), RGB(0, 0, 0)};
    for (int i = 0; i <= 12; ++i) {
        HPEN pen = CreatePen(PS_SOLID, 1, colors[i % 4]);
        HGDIOBJ old = SelectObject(s.dc, pen);
        MoveToEx(s.dc, left, top + size, nullptr);
        // Thirteen lines fan out from the lower left corner, from horizontal at i = 0 to vertical
        // at i = 12, 7.5 degrees apart. With size 60, i = 6 ends 42 pixels right of the corner and
        // 42 above it.
        const double angle = (3.14159265358979 / 2) * i / 12.0;
        LineTo(s.dc, left + static_cast<int>(size * std::cos(angle)),
               top + size - static_cast<int>(size * std::sin(angle)));
        SelectObject(s.dc, old);
        DeleteObject(pen);
    }
}

void DrawShapes(const Screen& s, int left, int top, int size) {
    HBRUSH yellow = CreateSolidBrush(RGB(255, 220, 60));
    HBRUSH teal = CreateSolidBrush(RGB(0, 150, 150));
    HBRUSH purple = CreateSolidBrush(RGB(150, 60, 170));
    // The first selections return the DC's own pen and brush, which are put back at the end. The
    // stock pen is not ours to delete.
    HGDIOBJ oldPen = SelectObject(s.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(s.dc, yellow);
    Ellipse(s.dc, left, top, left + size, top + size);
    SelectObject(s.dc, teal);
    Rectangle(s.dc, left + size + 6, top, left + 2 * size + 6, top + size);
    SelectObject(s.dc, purple);
    RoundRect(s.dc, left + 2 * size + 12, top, left + 3 * size + 12, top + size, 12, 12);
    // A five-pointed star, filled with the winding rule so its centre is filled too.
    POINT star[5];
    // The shapes stand 6 pixels apart, so the row is 4 * size + 18 wide. With left 8 and size 60
    // the star's centre is at x = 236.
    const int cx = left + 3 * size + 18 + size / 2;
    const int cy = top + size / 2;
    for (int i = 0; i < 5; ++i) {
        // Starting at -90 degrees puts the first point at the top, since y grows downwards. Steps
        // of 144 degrees visit every second corner, which makes the outline cross itself into a
        // star.
        const double angle = -3.14159265358979 / 2 + i * 4 * 3.14159265358979 / 5;
        star[i] = {cx + static_cast<LONG>(size / 2 * std::cos(angle)),
                   cy + static_cast<LONG>(size / 2 * std::sin(angle))};
    }
    SetPolyFillMode(s.dc, WINDING);
    SelectObject(s.dc, yellow);
    Polygon(s.dc, star, 5);
    SelectObject(s.dc, oldBrush);
    SelectObject(s.dc, oldPen);
    DeleteObject(yellow);
    DeleteObject(teal);
    DeleteObject(purple);
}

// A small landscape painted into a 32-bit DIB section, then stretched onto the screen.
void DrawPicture(const Screen& s, int left, int top, int width, int height) {
    const int w = 64;
    const int h = 48;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(s.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture || !bits)
        return;
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double hill = 30 + 6 * std::sin(x / 9.0);
            const double sun = std::hypot(x - 46, y - 12);
            // Pixels are 0x00RRGGBB, not the COLORREF order. The channels cannot carry into each
            // other: the ground's green peaks near 154 + 46 = 200, and the sky's at y = 36 is 222.
            uint32_t color;
            if (y > hill)
                color = 0x003C9A32u + static_cast<uint32_t>((y - hill) * 2) * 0x100u;
            else if (sun < 7)
                color = 0x00FFD23Cu;
            else
                color = (static_cast<uint32_t>(90 + y * 3) << 16) |
                        (static_cast<uint32_t>(150 + y * 2) << 8) | 0xF0u;
            // Rows of 32-bit pixels need no padding, so the index is simply y * w + x.
            pixels[y * w + x] = color;
        }
    }
    HDC memory = CreateCompatibleDC(s.dc);
    HGDIOBJ old = SelectObject(memory, picture);
    StretchBlt(s.dc, left, top, width, height, memory, 0, 0, w, h, SRCCOPY);
    // The bitmap must leave the memory DC before it can be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
}

// A 32 x 32 icon: a blue disc with a white check mark, transparent around the disc.
void DrawIcon(const Screen& s, int left, int top) {
    const int size = 32;
    BYTE maskBits[size * 4] = {};
    HBITMAP color = CreateCompatibleBitmap(s.dc, size, size);
    HDC memory = CreateCompatibleDC(s.dc);
    HGDIOBJ old = SelectObject(memory, color);
    // The colour bitmap has to be black where the mask is 1, or the icon would alter the screen
    // around the disc.
    Fill(memory, 0, 0, size, size, RGB(0, 0, 0));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool inside = std::hypot(x - 15.5, y - 15.5) < 15;
            // Set mask bits mean transparent, eight pixels to a byte with the leftmost in the high
            // bit. For x = 10 that is byte 1 of the row, bit 0x20.
            if (!inside)
                maskBits[y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            else
                SetPixel(memory, x, y, RGB(30, 80, 200));
        }
    }
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(memory, white);
    // Three one-pixel strokes, each a pixel lower, make a thicker check mark.
    for (int d = 0; d < 3; ++d) {
        MoveToEx(memory, 8, 16 + d, nullptr);
        LineTo(memory, 14, 22 + d);
        LineTo(memory, 25, 10 + d);
    }
    SelectObject(memory, oldPen);
    DeleteObject(white);
    SelectObject(memory, old);
    DeleteDC(memory);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits);
    // CreateIconIndirect copies both bitmaps, so they are deleted below whether or not it
    // succeeds.
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    if (icon) {
        DrawIconEx(s.dc, left, top, icon, size, size, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    DeleteObject(mask);
    DeleteObject(color);
}

constexpr WCHAR kClassName[] = u"DemoScene";

// The menus' commands.
constexpr UINT kCommandExit = 100;
constexpr UINT kCommandShapes = 200;

bool gShowShapes = true;

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(window, &client);
    const Screen s{dc, client.right, client.bottom};
    DrawTextSamples(s, 8);
    const int row = 8 + 30 + 4 * 20 + 50;
    const int size = std::min(60, (s.width - 40) / 4);
    DrawLines(s, 8, row, size);
    DrawIcon(s, 8 + size + 12, row + size - 32);
    DrawPicture(s, 8 + size + 56, row, std::max(32, s.width - size - 72), size);
    if (gShowShapes)
        DrawShapes(s, 8, row + size + 12, std::min(size, (s.width - 40) / 4));
    EndPaint(window, &paint);
}

LRESULT CALLBACK SceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_INITMENUPOPUP:
        CheckMenuItem(reinterpret_cast<HMENU>(wParam), kCommandShapes,
                      MF_BYCOMMAND | (gShowShapes ? MF_CHECKED : MF_UNCHECKED));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCommandExit:
            SendMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        case kCommandShapes:
            gShowShapes = !gShowShapes;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The menu bar: the Pocket PC shell's across the bottom of the screen, or a command bar at the
// top of the window where the shell library is missing (older handhelds).
void AddMenuBar(HWND window, HINSTANCE instance) {
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kCommandExit, u"E&xit");
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING | MF_CHECKED, kCommandShapes, u"&Shapes");
    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
    using CreateMenuBar = BOOL(WINAPI*)(PSHMENUBARINFO);
    HMODULE shell = LoadLibraryW(u"aygshell.dll");
    const auto create =
        shell ? reinterpret_cast<CreateMenuBar>(GetProcAddressW(shell, u"SHCreateMenuBar"))
              : nullptr;
    if (create) {
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = window;
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(menu));
        info.hInstRes = instance;
        if (create(&info))
            return;
    }
    if (shell)
        FreeLibrary(shell);
    HWND bar = CommandBar_Create(instance, window, 1);
    if (!bar || !CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0))
        DestroyMenu(menu);
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = SceneProc;
    windowClass.hInstance = instance;
    // A class brush may be a system colour index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return 1;
    const HWND window =
        CreateWindowExW(0, kClassName, u"Wide Canvas", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    AddMenuBar(window, instance);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
