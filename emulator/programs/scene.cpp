// DemoScene.exe: draws a Pocket PC desktop on the whole screen through GDI, as an application
// would: the navigation bar, a window title, text in several sizes, lines, shapes, a picture
// and an icon. Everything is laid out from the screen size, so the same scene serves a panel
// and any virtual screen.
#include <algorithm>
#include <cmath>

#include "windows.h"
#include "wingdi.h"

namespace {

struct Screen {
    HDC dc;
    int width;
    int height;
};

HFONT MakeFont(int pixelHeight, bool bold, const char16_t* face = u"Tahoma") {
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    RECT rect{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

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

// The navigation bar at the top: Start flag, program title and clock, white on dark blue.
void DrawNavigationBar(const Screen& s) {
    const int height = 26;
    Fill(s.dc, 0, 0, s.width, height, RGB(0, 0, 128));
    HBRUSH red = CreateSolidBrush(RGB(230, 40, 30));
    HBRUSH green = CreateSolidBrush(RGB(40, 180, 60));
    HBRUSH blue = CreateSolidBrush(RGB(40, 90, 230));
    HBRUSH yellow = CreateSolidBrush(RGB(250, 210, 20));
    RECT quarters[4] = {{5, 5, 12, 12}, {13, 5, 20, 12}, {5, 13, 12, 20}, {13, 13, 20, 20}};
    HBRUSH brushes[4] = {red, green, blue, yellow};
    for (int i = 0; i < 4; ++i)
        FillRect(s.dc, &quarters[i], brushes[i]);
    for (HBRUSH brush : brushes)
        DeleteObject(brush);
    Text(s.dc, 28, 5, u"Wide Canvas", 14, true, RGB(255, 255, 255));
    Text(s.dc, s.width - 42, 5, u"9:41", 14, false, RGB(255, 255, 255));
}

// The command bar at the bottom with its two menus.
void DrawMenuBar(const Screen& s) {
    const int top = s.height - 26;
    Fill(s.dc, 0, top, s.width, s.height, RGB(212, 208, 200));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(s.dc, pen);
    MoveToEx(s.dc, 0, top, nullptr);
    LineTo(s.dc, s.width, top);
    SelectObject(s.dc, old);
    DeleteObject(pen);
    Text(s.dc, 8, top + 6, u"File", 13, false, RGB(0, 0, 0));
    Text(s.dc, 48, top + 6, u"View", 13, false, RGB(0, 0, 0));
}

void DrawTextSamples(const Screen& s, int top) {
    Text(s.dc, 8, top, u"Today", 22, true, RGB(0, 0, 128));
    const int sizes[] = {9, 11, 13, 16};
    int y = top + 30;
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
    HGDIOBJ oldPen = SelectObject(s.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(s.dc, yellow);
    Ellipse(s.dc, left, top, left + size, top + size);
    SelectObject(s.dc, teal);
    Rectangle(s.dc, left + size + 6, top, left + 2 * size + 6, top + size);
    SelectObject(s.dc, purple);
    RoundRect(s.dc, left + 2 * size + 12, top, left + 3 * size + 12, top + size, 12, 12);
    // A five-pointed star, filled with the winding rule so its centre is filled too.
    POINT star[5];
    const int cx = left + 3 * size + 18 + size / 2;
    const int cy = top + size / 2;
    for (int i = 0; i < 5; ++i) {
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
            uint32_t color;
            if (y > hill)
                color = 0x003C9A32u + static_cast<uint32_t>((y - hill) * 2) * 0x100u;
            else if (sun < 7)
                color = 0x00FFD23Cu;
            else
                color = (static_cast<uint32_t>(90 + y * 3) << 16) |
                        (static_cast<uint32_t>(150 + y * 2) << 8) | 0xF0u;
            pixels[y * w + x] = color;
        }
    }
    HDC memory = CreateCompatibleDC(s.dc);
    HGDIOBJ old = SelectObject(memory, picture);
    StretchBlt(s.dc, left, top, width, height, memory, 0, 0, w, h, SRCCOPY);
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
    Fill(memory, 0, 0, size, size, RGB(0, 0, 0));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool inside = std::hypot(x - 15.5, y - 15.5) < 15;
            if (!inside)
                maskBits[y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            else
                SetPixel(memory, x, y, RGB(30, 80, 200));
        }
    }
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(memory, white);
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
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    if (icon) {
        DrawIconEx(s.dc, left, top, icon, size, size, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    DeleteObject(mask);
    DeleteObject(color);
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Screen s{GetDC(nullptr), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!s.dc)
        return 1;
    Fill(s.dc, 0, 0, s.width, s.height, RGB(255, 255, 255));
    DrawNavigationBar(s);
    DrawTextSamples(s, 34);
    const int row = 34 + 30 + 4 * 20 + 50;
    const int size = std::min(60, (s.width - 40) / 4);
    DrawLines(s, 8, row, size);
    DrawIcon(s, 8 + size + 12, row + size - 32);
    DrawPicture(s, 8 + size + 56, row, std::max(32, s.width - size - 72), size);
    DrawShapes(s, 8, row + size + 12, std::min(size, (s.width - 40) / 4));
    DrawMenuBar(s);
    ReleaseDC(nullptr, s.dc);
    return 0;
}
