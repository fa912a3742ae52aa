// Bricks.exe: a bat-and-ball game that draws every frame itself through the game display
// library. The bat moves with the library's left and right keys, A or the action button serves
// the ball, the ball clears the bricks it hits and is lost below the bat; escape ends the game.
//
// It loads the library by its name, gx.dll. Started with "-canvas" it asks for the wide canvas:
// the library it loaded answers GXUseWideCanvas when the wide canvas's proxy stands in for
// gx.dll; otherwise the proxy, installed beside it as ZEPGAPI.dll, is used. The game draws at
// whatever depth and format the display properties give.
#include <cstdint>
#include <cstring>

#include "gx.h"
#include "windows.h"

namespace {

constexpr WCHAR kClassName[] = u"Bricks";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 40;
constexpr int kColumns = 8;
constexpr int kRows = 5;

using PFN_GXUseWideCanvas = int (*)(int request);

struct Library {
    HMODULE module = nullptr;
    PFN_GXOpenDisplay OpenDisplay = nullptr;
    PFN_GXCloseDisplay CloseDisplay = nullptr;
    PFN_GXBeginDraw BeginDraw = nullptr;
    PFN_GXEndDraw EndDraw = nullptr;
    PFN_GXOpenInput OpenInput = nullptr;
    PFN_GXCloseInput CloseInput = nullptr;
    PFN_GXGetDisplayProperties GetDisplayProperties = nullptr;
    PFN_GXGetDefaultKeys GetDefaultKeys = nullptr;
    PFN_GXSuspend Suspend = nullptr;
    PFN_GXResume Resume = nullptr;
};

template <class Entry>
Entry EntryOf(HMODULE module, LPCWSTR name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

// The game library, the wide canvas's proxy when `canvas` asks for it and one is installed.
bool LoadLibraryFor(bool canvas, Library* library) {
    HMODULE module = LoadLibraryW(u"gx.dll");
    if (canvas && (!module || !GetProcAddressW(module, u"GXUseWideCanvas"))) {
        if (HMODULE proxy = LoadLibraryW(u"ZEPGAPI.dll")) {
            if (module)
                FreeLibrary(module);
            module = proxy;
        }
    }
    if (!module)
        return false;
    if (canvas) {
        if (auto use = EntryOf<PFN_GXUseWideCanvas>(module, u"GXUseWideCanvas"))
            use(1); // without the wide canvas in force the game draws on the panel
    }
    library->module = module;
    library->OpenDisplay = EntryOf<PFN_GXOpenDisplay>(module, u"" GX_NAME_OPEN_DISPLAY);
    library->CloseDisplay = EntryOf<PFN_GXCloseDisplay>(module, u"" GX_NAME_CLOSE_DISPLAY);
    library->BeginDraw = EntryOf<PFN_GXBeginDraw>(module, u"" GX_NAME_BEGIN_DRAW);
    library->EndDraw = EntryOf<PFN_GXEndDraw>(module, u"" GX_NAME_END_DRAW);
    library->OpenInput = EntryOf<PFN_GXOpenInput>(module, u"" GX_NAME_OPEN_INPUT);
    library->CloseInput = EntryOf<PFN_GXCloseInput>(module, u"" GX_NAME_CLOSE_INPUT);
    library->GetDisplayProperties =
        EntryOf<PFN_GXGetDisplayProperties>(module, u"" GX_NAME_GET_DISPLAY_PROPERTIES);
    library->GetDefaultKeys = EntryOf<PFN_GXGetDefaultKeys>(module, u"" GX_NAME_GET_DEFAULT_KEYS);
    library->Suspend = EntryOf<PFN_GXSuspend>(module, u"" GX_NAME_SUSPEND);
    library->Resume = EntryOf<PFN_GXResume>(module, u"" GX_NAME_RESUME);
    return library->OpenDisplay && library->CloseDisplay && library->BeginDraw &&
           library->EndDraw && library->OpenInput && library->CloseInput &&
           library->GetDisplayProperties && library->GetDefaultKeys && library->Suspend &&
           library->Resume;
}

// ---- Pixels -----------------------------------------------------------------------------------

// Where and how the frame is written: the display properties and the pointer of a draw phase.
class Frame {
  public:
    Frame(const GXDisplayProperties& properties, BYTE* pixels) : p_(properties), pixels_(pixels) {}

    static bool Drawable(const GXDisplayProperties& p) {
        switch (p.cBPP) {
        case 1:
        case 2:
        case 4:
            return p.cxWidth > 0 && p.cyHeight > 0;
        case 8:
        case 12:
        case 15:
        case 16:
        case 24:
        case 32:
            return p.cxWidth > 0 && p.cyHeight > 0 && p.cbxPitch >= (p.cBPP + 7) / 8;
        default:
            return false;
        }
    }

    // The pixel value of a colour: packed by the direct formats, else an index: 0 (black) for
    // the dark colours, the highest index (white) for the light ones, the bright colours of the
    // palette (the top indices but one) for the others, grey levels on the smallest depths.
    DWORD Value(BYTE r, BYTE g, BYTE b, int shade) const {
        const DWORD f = p_.ffFormat;
        if (f & kfDirect565)
            return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        if (f & kfDirect555)
            return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        if (f & kfDirect444)
            return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        if (f & kfDirect888)
            return (DWORD{r} << 16) | (DWORD{g} << 8) | b;
        const DWORD top = (1u << p_.cBPP) - 1;
        if (shade < 0)
            return r * 30 + g * 59 + b * 11 >= 128 * 100 ? top : 0;
        if (p_.cBPP >= 4)
            return top - 6 + static_cast<DWORD>(shade % 6);
        return p_.cBPP == 2 ? 1 + static_cast<DWORD>(shade % 2) : 1;
    }

    void Fill(LONG left, LONG top, LONG right, LONG bottom, DWORD value) {
        left = Clamp(left, p_.cxWidth);
        right = Clamp(right, p_.cxWidth);
        top = Clamp(top, p_.cyHeight);
        bottom = Clamp(bottom, p_.cyHeight);
        for (LONG y = top; y < bottom; ++y) {
            BYTE* row = pixels_ + static_cast<ptrdiff_t>(y) * p_.cbyPitch;
            for (LONG x = left; x < right; ++x)
                Put(row, x, value);
        }
    }

  private:
    static LONG Clamp(LONG v, DWORD extent) {
        return v < 0 ? 0 : v > static_cast<LONG>(extent) ? static_cast<LONG>(extent) : v;
    }

    // Pixel x of a scan line, as the device lays pixels out: below 8 bits the first pixel of a
    // byte is its most significant bit at 1 bit, its lowest pair at 2 bits, its high nibble at 4.
    void Put(BYTE* row, LONG x, DWORD value) {
        switch (p_.cBPP) {
        case 1: {
            BYTE& byte = row[x / 8];
            const int bit = 7 - x % 8;
            byte = static_cast<BYTE>((byte & ~(1 << bit)) | ((value & 1) << bit));
            return;
        }
        case 2: {
            BYTE& byte = row[x / 4];
            const int shift = 2 * (x % 4);
            byte = static_cast<BYTE>((byte & ~(3 << shift)) | ((value & 3) << shift));
            return;
        }
        case 4: {
            BYTE& byte = row[x / 2];
            const int shift = x % 2 == 0 ? 4 : 0;
            byte = static_cast<BYTE>((byte & ~(15 << shift)) | ((value & 15) << shift));
            return;
        }
        default:
            break;
        }
        BYTE* at = row + static_cast<ptrdiff_t>(x) * p_.cbxPitch;
        switch (p_.cBPP) {
        case 8:
            *at = static_cast<BYTE>(value);
            return;
        case 24:
            at[0] = static_cast<BYTE>(value);
            at[1] = static_cast<BYTE>(value >> 8);
            at[2] = static_cast<BYTE>(value >> 16);
            return;
        case 32:
            std::memcpy(at, &value, 4);
            return;
        default: {
            const uint16_t pixel = static_cast<uint16_t>(value);
            std::memcpy(at, &pixel, 2);
            return;
        }
        }
    }

    GXDisplayProperties p_;
    BYTE* pixels_;
};

// ---- The game ---------------------------------------------------------------------------------

struct Game {
    Library gx;
    GXDisplayProperties display{};
    GXKeyList keys{};
    bool bricks[kRows][kColumns] = {};
    LONG batX = 0; // left edge of the bat
    LONG ballX = 0, ballY = 0, ballDx = 0, ballDy = 0;
    bool serving = true; // the ball rests on the bat
    bool suspended = false;
    HWND window = nullptr;

    LONG Width() const { return static_cast<LONG>(display.cxWidth); }
    LONG Height() const { return static_cast<LONG>(display.cyHeight); }
    LONG BatWidth() const { return Width() / 5; }
    LONG BatHeight() const { return Height() / 48 > 2 ? Height() / 48 : 2; }
    LONG BatTop() const { return Height() - Height() / 10; }
    LONG Ball() const { return Width() / 48 > 2 ? Width() / 48 : 2; }
    LONG BrickTop() const { return Height() / 10; }
    LONG BrickWidth() const { return Width() / kColumns; }
    LONG BrickHeight() const { return Height() / 32 > 2 ? Height() / 32 : 2; }
};

Game gGame;

void NewWall(Game& game) {
    for (auto& row : game.bricks)
        for (bool& brick : row)
            brick = true;
}

void RestBallOnBat(Game& game) {
    game.serving = true;
    game.ballX = game.batX + (game.BatWidth() - game.Ball()) / 2;
    game.ballY = game.BatTop() - game.Ball();
}

void StartGame(Game& game) {
    NewWall(game);
    game.batX = (game.Width() - game.BatWidth()) / 2;
    RestBallOnBat(game);
}

void DrawFrame(Game& game) {
    if (game.suspended)
        return;
    BYTE* pixels = static_cast<BYTE*>(game.gx.BeginDraw());
    if (!pixels)
        return;
    Frame frame(game.display, pixels);
    frame.Fill(0, 0, game.Width(), game.Height(), frame.Value(0, 0, 48, -1));
    static constexpr BYTE kBrickColours[kRows][3] = {
        {224, 32, 32}, {240, 128, 0}, {240, 224, 0}, {32, 192, 32}, {32, 96, 240}};
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (!game.bricks[r][c])
                continue;
            const LONG left = c * game.BrickWidth();
            const LONG top = game.BrickTop() + r * game.BrickHeight();
            const BYTE* rgb = kBrickColours[r];
            frame.Fill(left + 1, top + 1, left + game.BrickWidth() - 1,
                       top + game.BrickHeight() - 1, frame.Value(rgb[0], rgb[1], rgb[2], r));
        }
    }
    const DWORD white = frame.Value(255, 255, 255, -1);
    frame.Fill(game.batX, game.BatTop(), game.batX + game.BatWidth(),
               game.BatTop() + game.BatHeight(), white);
    frame.Fill(game.ballX, game.ballY, game.ballX + game.Ball(), game.ballY + game.Ball(), white);
    game.gx.EndDraw();
}

void MoveBat(Game& game, LONG dx) {
    const LONG most = game.Width() - game.BatWidth();
    game.batX += dx;
    game.batX = game.batX < 0 ? 0 : game.batX > most ? most : game.batX;
    if (game.serving)
        RestBallOnBat(game);
}

void Serve(Game& game) {
    if (!game.serving)
        return;
    game.serving = false;
    game.ballDx = game.Ball() / 2 > 1 ? game.Ball() / 2 : 1;
    game.ballDy = -game.ballDx;
    SetTimer(game.window, kTickTimer, kTickMs, nullptr);
}

// One step of the ball: walls and bat turn it back, a brick it enters is cleared and turns it,
// below the bat it is lost and rests on the bat again; a cleared wall is built anew.
void Tick(Game& game) {
    if (game.serving)
        return;
    const LONG size = game.Ball();
    game.ballX += game.ballDx;
    game.ballY += game.ballDy;
    if (game.ballX < 0 || game.ballX + size > game.Width()) {
        game.ballDx = -game.ballDx;
        game.ballX += 2 * game.ballDx;
    }
    if (game.ballY < 0) {
        game.ballDy = -game.ballDy;
        game.ballY += 2 * game.ballDy;
    }
    const LONG centreX = game.ballX + size / 2;
    const LONG row = (game.ballY - game.BrickTop()) / game.BrickHeight();
    const LONG column = centreX / game.BrickWidth();
    if (game.ballY >= game.BrickTop() && row < kRows && column >= 0 && column < kColumns &&
        game.bricks[row][column]) {
        game.bricks[row][column] = false;
        game.ballDy = -game.ballDy;
    }
    if (game.ballDy > 0 && game.ballY + size >= game.BatTop() &&
        game.ballY + size < game.BatTop() + game.BatHeight() + game.ballDy &&
        centreX >= game.batX && centreX < game.batX + game.BatWidth())
        game.ballDy = -game.ballDy;
    if (game.ballY >= game.Height()) {
        KillTimer(game.window, kTickTimer);
        RestBallOnBat(game);
    }
    bool any = false;
    for (const auto& line : game.bricks)
        for (bool brick : line)
            any = any || brick;
    if (!any)
        NewWall(game);
}

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Game& game = gGame;
    switch (message) {
    case WM_KEYDOWN: {
        const short key = static_cast<short>(wParam);
        if (key == game.keys.vkLeft)
            MoveBat(game, -game.Width() / 16);
        else if (key == game.keys.vkRight)
            MoveBat(game, game.Width() / 16);
        else if (key == game.keys.vkA || key == game.keys.vkStart)
            Serve(game);
        else if (key == VK_ESCAPE)
            DestroyWindow(window);
        else
            return 0;
        DrawFrame(game);
        return 0;
    }
    case WM_TIMER:
        Tick(game);
        DrawFrame(game);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the game draws the whole screen itself
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        DrawFrame(game);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            game.gx.Suspend();
            game.suspended = true;
        } else if (game.suspended) {
            game.gx.Resume();
            game.suspended = false;
            DrawFrame(game);
        }
        return 0;
    case WM_DESTROY:
        KillTimer(window, kTickTimer);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    Game& game = gGame;
    const bool canvas = commandLine && wcsstr(commandLine, u"-canvas");
    if (!LoadLibraryFor(canvas, &game.gx))
        return 1;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = GameProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return 1;
    game.window = CreateWindowExW(WS_EX_TOPMOST, kClassName, u"Bricks", WS_POPUP, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  nullptr, nullptr, instance, nullptr);
    if (!game.window)
        return 1;
    if (!game.gx.OpenDisplay(game.window, GX_FULLSCREEN)) {
        DestroyWindow(game.window);
        return 2;
    }
    game.display = game.gx.GetDisplayProperties();
    if (!Frame::Drawable(game.display)) {
        game.gx.CloseDisplay();
        DestroyWindow(game.window);
        return 3;
    }
    game.keys = game.gx.GetDefaultKeys(GX_NORMALKEYS);
    game.gx.OpenInput();
    StartGame(game);
    ShowWindow(game.window, SW_SHOW);
    SetFocus(game.window);
    DrawFrame(game);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    game.gx.CloseInput();
    game.gx.CloseDisplay();
    FreeLibrary(game.gx.module);
    return static_cast<int>(msg.wParam);
}
