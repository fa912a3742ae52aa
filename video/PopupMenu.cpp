// The display filter's popup menu. Each opening runs on a thread of its own, because tracking a
// menu blocks until the user chooses. The thread reads what the menu offers from the device
// under the engine lock, then builds and tracks the menu without it: the menu draws through the
// graphics system, whose lock comes before the engine lock. The choice is carried out on the
// same thread, under the engine lock again, on the live configuration only.
#include "PopupMenu.h"

#include "Engine.h"
#include "FilterDevice.h"
#include "NavigationPad.h"
#include "ProcessHelpers.h"
#include "Rects.h"
#include "ResourceLibraries.h"
#include "ShellHelpers.h"
#include "ViewGeometry.h"

namespace video {
namespace {

constexpr WCHAR kOwnerClass[] = u"ToolbarWindow32";
constexpr DWORD kOwnerExStyle = 0x04000000;
constexpr WCHAR kHelpTopic[] = u"Working_with_a_Wide_Canvas";

// Strings of the language library.
constexpr UINT kStringHelp = 42504;
constexpr UINT kStringHidePad = 42509;
constexpr UINT kStringShowPad = 42510;
constexpr UINT kStringZoomIn = 42528;
constexpr UINT kStringZoomInAtPoint = 42529;
constexpr UINT kStringEmphasis = 42531;
constexpr UINT kStringFitToScreen = 42532;
constexpr UINT kStringManager = 42537;
constexpr UINT kStringArrowPan = 42661;

constexpr const WCHAR* kEmphasisTexts[] = {u"0%", u"25%", u"50%", u"75%", u"100%"};
constexpr LONG kEmphasisValues[] = {0, 25, 50, 75, 100};

// The rotation items: their size and picture by panel. The owner-drawn item is the picture's
// height plus 6 high; the picture sits 16 pixels in (the check mark's column) and 3 down.
struct RotationItem {
    UINT id;
    LONG rotation;
    SIZE portrait; // on a 240 x 320 panel
    SIZE other;    // on any other panel
    int portraitBitmap;
    int clamshellBitmap; // on a 640 x 240 panel
    int otherBitmap;
};
constexpr RotationItem kRotationItems[] = {
    {kMenuRotate0, 0, {16, 26}, {26, 19}, 166, 165, 173},
    {kMenuRotate90, 90, {26, 16}, {19, 26}, 171, 172, 174},
    {kMenuRotate180, 180, {16, 26}, {26, 19}, 167, 168, 175},
    {kMenuRotate270, 270, {26, 16}, {19, 26}, 169, 170, 176},
};
constexpr LONG kPictureLeft = 16;
constexpr LONG kPictureTop = 3;
constexpr LONG kItemPadding = 6;

const RotationItem* RotationItemOf(UINT id) {
    for (const RotationItem& item : kRotationItems)
        if (item.id == id)
            return &item;
    return nullptr;
}

enum class Panel { Portrait, Clamshell, Other };

Panel PanelKind(ULONG width, ULONG height) {
    if (width == 240 && height == 320)
        return Panel::Portrait;
    if (width == 640 && height == 240)
        return Panel::Clamshell;
    return Panel::Other;
}

SIZE PictureSize(const RotationItem& item, Panel panel) {
    return panel == Panel::Portrait ? item.portrait : item.other;
}

int PictureOf(const RotationItem& item, Panel panel) {
    switch (panel) {
    case Panel::Portrait:
        return item.portraitBitmap;
    case Panel::Clamshell:
        return item.clamshellBitmap;
    default:
        return item.otherBitmap;
    }
}

// What the menu offers and where it goes, read from the device at the opening.
struct MenuState {
    DWORD flags = 0;
    LONG rotation = 0;
    LONG vw = 0, vh = 0;
    LONG pw = 0, ph = 0;
    RECTL viewport{};
    RECTL pad{};
    HINSTANCE strings = nullptr;
};

MenuState ReadState(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    MenuState state;
    state.flags = device.LiveConfig.Flags;
    state.rotation = device.LiveConfig.Rotation;
    state.vw = device.LiveConfig.Width;
    state.vh = device.LiveConfig.Height;
    state.pw = static_cast<LONG>(device.State.PanelWidth);
    state.ph = static_cast<LONG>(device.State.PanelHeight);
    state.viewport = device.State.Viewport;
    state.pad = device.State.PadRect;
    state.strings = device.Engine.StringLibrary;
    return state;
}

// The virtual screen covers the panel in the other orientation too.
bool Fits(const MenuState& s) {
    if (s.rotation == 0 || s.rotation == 180)
        return s.vw >= s.ph && s.vh >= s.pw;
    return s.vw >= s.pw && s.vh >= s.ph;
}

void AppendSeparator(HMENU menu) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

void AppendRotation(HMENU menu, UINT id) {
    AppendMenuW(menu, MF_OWNERDRAW, id, nullptr);
}

// Fills the menu. Items whose string does not load are left out. Returns the submenu of the
// text emphasis when it was not put into the menu (the caller destroys it), else null.
HMENU BuildMenu(HMENU menu, const MenuState& s) {
    HMENU loose = nullptr;
    const LONG viewWidth = s.viewport.right - s.viewport.left;
    const LONG viewHeight = s.viewport.bottom - s.viewport.top;
    bool pannable = false;
    if (s.flags & CFG_ZOOM) {
        AppendMenuString(menu, kMenuZoomIn, s.strings, kStringZoomIn);
        AppendMenuString(menu, kMenuZoomInAtPoint, s.strings, kStringZoomInAtPoint);
        HMENU emphasis = CreatePopupMenu();
        for (UINT i = 0; i < std::size(kEmphasisTexts); ++i)
            AppendMenuW(emphasis, MF_STRING, kMenuEmphasis0 + i, kEmphasisTexts[i]);
        WCHAR text[ZEP_MAX_LIBRARY_STRING + 1] = {};
        if (s.strings && LoadStringW(s.strings, kStringEmphasis, text, std::size(text)) > 0 &&
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(emphasis), text))
            emphasis = nullptr;
        loose = emphasis;
        AppendSeparator(menu);
    } else if (s.vw > viewWidth || s.vh > viewHeight) {
        AppendMenuString(menu, kMenuFitToScreen, s.strings, kStringFitToScreen);
        AppendSeparator(menu);
        pannable = true;
    }

    // The current rotation is never offered; the half turn always is.
    const bool fits = Fits(s);
    switch (s.rotation) {
    case 0:
        if (fits) {
            AppendRotation(menu, kMenuRotate90);
            AppendRotation(menu, kMenuRotate270);
        }
        AppendRotation(menu, kMenuRotate180);
        break;
    case 90:
        if (fits)
            AppendRotation(menu, kMenuRotate0);
        AppendRotation(menu, kMenuRotate270);
        if (fits)
            AppendRotation(menu, kMenuRotate180);
        break;
    case 180:
        AppendRotation(menu, kMenuRotate0);
        if (fits) {
            AppendRotation(menu, kMenuRotate90);
            AppendRotation(menu, kMenuRotate270);
        }
        break;
    case 270:
        if (fits)
            AppendRotation(menu, kMenuRotate0);
        AppendRotation(menu, kMenuRotate90);
        if (fits)
            AppendRotation(menu, kMenuRotate180);
        break;
    default:
        break;
    }
    AppendSeparator(menu);

    if (s.flags & CFG_HIDE_NAV_PAD)
        AppendMenuString(menu, kMenuShowPad, s.strings, kStringShowPad);
    else
        AppendMenuString(menu, kMenuHidePad, s.strings, kStringHidePad);
    if (pannable && AppendMenuString(menu, kMenuArrowPan, s.strings, kStringArrowPan) &&
        (s.flags & CFG_ARROW_PAN))
        CheckMenuItem(menu, kMenuArrowPan, MF_BYCOMMAND | MF_CHECKED);
    AppendSeparator(menu);
    AppendMenuString(menu, kMenuManager, s.strings, kStringManager);
    AppendMenuString(menu, kMenuHelp, s.strings, kStringHelp);
    return loose;
}

// Tracks the menu beside the pad, with the pad excluded from covering: on the side of the pad
// with more room across, and above or below it where there is more room.
UINT Track(HMENU menu, HWND owner, const MenuState& s) {
    UINT flags = TPM_RETURNCMD;
    LONG x = s.pad.left;
    if (s.viewport.right - s.pad.right < s.pad.left - s.viewport.left) {
        x = s.pad.right;
        flags |= TPM_RIGHTALIGN;
    }
    LONG y = s.pad.top;
    if (s.pad.top - s.viewport.top < s.viewport.bottom - s.pad.bottom)
        y = s.pad.bottom;
    else
        flags |= TPM_BOTTOMALIGN;
    TPMPARAMS params{sizeof(TPMPARAMS), RECT{s.pad.left, s.pad.top, s.pad.right, s.pad.bottom}};
    return static_cast<UINT>(TrackPopupMenuEx(menu, flags, x, y, owner, &params));
}

void RefreshAll(FilterDevice& device) {
    PostRefreshMessage(device, RM_REFRESHALL, 0, 0);
}

// Rebuilds the geometry for the changed live configuration; false when the rebuild failed (its
// tables could not be allocated). A failed rebuild changes neither the tables nor the viewport,
// so the configuration and the blitter go back to `previous` and the one in force with it: a
// rotation or a zoom that the tables do not follow would have the blitter read the virtual
// screen with the other geometry's extents. The caller holds the engine lock.
bool Rebuild(FilterDevice& device, const DisplayConfig& previous) {
    const BlitterFunction blitter = device.Blitter;
    if (RebuildGeometry(device))
        return true;
    device.LiveConfig = previous;
    device.Blitter = blitter;
    return false;
}

} // namespace

void CarryOutMenuCommand(FilterDevice& device, UINT command) {
    if (const RotationItem* item = RotationItemOf(command)) {
        EngineGuard guard(device.Lock);
        const DisplayConfig previous = device.LiveConfig;
        device.LiveConfig.Rotation = item->rotation;
        if (Rebuild(device, previous))
            RefreshAll(device);
        return;
    }
    if (command >= kMenuEmphasis0 && command < kMenuEmphasis0 + std::size(kEmphasisValues)) {
        EngineGuard guard(device.Lock);
        device.LiveConfig.TextEmphasis = kEmphasisValues[command - kMenuEmphasis0];
        RefreshAll(device);
        return;
    }
    switch (command) {
    case kMenuFitToScreen:
    case kMenuZoomIn: {
        EngineGuard guard(device.Lock);
        const DisplayConfig previous = device.LiveConfig;
        device.LiveConfig.Flags ^= CFG_ZOOM;
        if (!Rebuild(device, previous))
            return;
        SetPadState(device, kPadIdle);
        RefreshAll(device);
        return;
    }
    case kMenuZoomInAtPoint:
        // The pad shows the zoom picker until the pen lifts where to zoom in.
        SetPadState(device, kPadPickZoom);
        device.PickZoom = true;
        return;
    case kMenuHidePad: {
        EngineGuard guard(device.Lock);
        device.LiveConfig.Flags |= CFG_HIDE_NAV_PAD;
        // The pad's place shows the virtual screen again.
        const RECTL shown = Intersect(device.State.PadRect, device.State.Viewport);
        if (!IsEmpty(shown)) {
            WPARAM wParam;
            LPARAM lParam;
            PackRect(shown, &wParam, &lParam);
            PostRefreshMessage(device, RM_REFRESHRECT, wParam, lParam);
        }
        return;
    }
    case kMenuShowPad: {
        EngineGuard guard(device.Lock);
        device.LiveConfig.Flags &= ~static_cast<DWORD>(CFG_HIDE_NAV_PAD);
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
        return;
    }
    case kMenuArrowPan: {
        EngineGuard guard(device.Lock);
        device.LiveConfig.Flags ^= CFG_ARROW_PAN;
        return;
    }
    case kMenuManager:
        LaunchManager();
        return;
    case kMenuHelp:
        ShowHelp(kHelpTopic);
        return;
    default:
        // Dismissed: the menu may have covered the pad.
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
        return;
    }
}

BOOL OpenPopupMenu() {
    FilterDevice& device = Device();
    if (device.PopupMenu.load())
        return TRUE; // open already: nothing more to do
    {
        EngineGuard guard(device.Lock);
        // Without an enabled display there is nothing to show the menu on.
        if (!device.Surfaces.VirtualSurface.pvScan0)
            return FALSE;
    }
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, PopupThread, nullptr, 0, &id);
    if (!thread)
        return FALSE;
    device.PopupThreadId = id;
    CloseHandle(thread);
    return TRUE;
}

DWORD WINAPI PopupThread(LPVOID) {
    FilterDevice& device = Device();
    if (device.PopupMenu.load())
        return 0;
    // Two requests at once may have started two threads that both found no menu. The menu is
    // claimed in one step, so that only one of them goes on; the other ends at once and leaves
    // the open menu marked as open (a second menu could not be tracked anyway).
    const HMENU menu = CreatePopupMenu();
    if (!menu) {
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
        return 1;
    }
    HMENU none = nullptr;
    if (!device.PopupMenu.compare_exchange_strong(none, menu)) {
        DestroyMenu(menu);
        return 0;
    }
    const HWND owner = CreateHelperWindow(reinterpret_cast<HINSTANCE>(device.Binding.FilterModule),
                                          kOwnerClass, u"", kOwnerExStyle, PopupWindowProc);
    if (!owner) {
        DestroyMenu(menu);
        device.PopupMenu = nullptr;
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
        return 1;
    }
    const MenuState state = ReadState(device);
    const HMENU loose = BuildMenu(menu, state);
    const UINT command = Track(menu, owner, state);
    if (loose)
        DestroyMenu(loose);
    DestroyMenu(menu);
    device.PopupMenu = nullptr;
    DestroyWindow(owner);
    CarryOutMenuCommand(device, command);
    return 1;
}

LRESULT CALLBACK PopupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_MEASUREITEM && message != WM_DRAWITEM)
        return DefWindowProcW(window, message, wParam, lParam);
    FilterDevice& device = Device();
    Panel panel;
    HINSTANCE pictures;
    {
        EngineGuard guard(device.Lock);
        panel = PanelKind(device.State.PanelWidth, device.State.PanelHeight);
        pictures = device.Engine.DialogLibrary;
    }
    if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        const RotationItem* item = measure ? RotationItemOf(measure->itemID) : nullptr;
        if (!item)
            return FALSE;
        const SIZE size = PictureSize(*item, panel);
        measure->itemWidth = static_cast<UINT>(size.cx);
        measure->itemHeight = static_cast<UINT>(size.cy + kItemPadding);
        return TRUE;
    }
    const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    const RotationItem* item = draw ? RotationItemOf(draw->itemID) : nullptr;
    if (!item)
        return FALSE;
    HBRUSH brush = CreateSolidBrush(
        GetSysColor((draw->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_MENU));
    FillRect(draw->hDC, &draw->rcItem, brush);
    DeleteObject(brush);
    if (pictures) {
        const SIZE size = PictureSize(*item, panel);
        HBITMAP bitmap = LoadBitmapW(pictures, MAKEINTRESOURCEW(PictureOf(*item, panel)));
        HDC memory = CreateCompatibleDC(draw->hDC);
        if (bitmap && memory) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(draw->hDC, draw->rcItem.left + kPictureLeft, draw->rcItem.top + kPictureTop,
                   size.cx, size.cy, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
        }
        if (memory)
            DeleteDC(memory);
        if (bitmap)
            DeleteObject(bitmap);
    }
    return TRUE;
}

} // namespace video
