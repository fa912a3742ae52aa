// What programs learn about the device: GetDeviceCaps, GetSystemMetrics, and the display
// driver's escapes through ExtEscape.
#include "gdi.h"

using namespace gwes;

namespace {

// Sizes of a Pocket PC's standard parts, in pixels.
constexpr int kCaptionHeight = 26; // the navigation bar and window captions
constexpr int kMenuHeight = 26;    // the menu bar
// Serves as the width of a vertical scroll bar and as the height of a horizontal one.
constexpr int kScrollBarWidth = 13;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
// Used for a bitmap without a display, and for a driver that reports 0 dots per inch.
constexpr int kDefaultDpi = 96;

// Capabilities of the colour space a memory device context draws on when no display is enabled.
int BitmapCaps(const BitmapObject& bitmap, int index) {
    const ULONG bits = bitmap.space.Bits();
    switch (index) {
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZRES:
        return bitmap.Width();
    case VERTRES:
        return bitmap.Height();
    case BITSPIXEL:
        return static_cast<int>(bits);
    case PLANES:
        return 1;
    case NUMCOLORS:
        // One bit gives 2 colours and eight bits give 256; deeper bitmaps report -1, as there is
        // no colour table to count.
        return bits <= 8 ? (1 << bits) : -1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kDefaultDpi;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case COLORRES:
        // Colour table entries have 8 bits for each of red, green and blue, whatever the size of
        // the index.
        return bits <= 8 ? 24 : static_cast<int>(bits);
    default:
        return 0;
    }
}

// Capabilities of a display device: the screen, or a device made by CreateDCW.
int DeviceCaps(const GDIINFO& info, const ColorSpace& space, bool paletteDevice, int index) {
    // The depth comes from the colour space and not from info.cBitsPixel, because for the screen
    // DisplayColorSpace prefers the format of the actual surface.
    const ULONG bits = space.Bits();
    switch (index) {
    case DRIVERVERSION:
        return static_cast<int>(info.ulVersion);
    case TECHNOLOGY:
        // Zero is replaced here, as for the planes and the dots per inch below, so that a driver
        // that left the field empty still describes a usable raster display.
        return info.ulTechnology != 0 ? static_cast<int>(info.ulTechnology) : DT_RASDISPLAY;
    case HORZSIZE:
        return static_cast<int>(info.ulHorzSize);
    case VERTSIZE:
        return static_cast<int>(info.ulVertSize);
    case HORZRES:
        return static_cast<int>(info.ulHorzRes);
    case VERTRES:
        return static_cast<int>(info.ulVertRes);
    case BITSPIXEL:
        return static_cast<int>(bits);
    case PLANES:
        return info.cPlanes != 0 ? static_cast<int>(info.cPlanes) : 1;
    case NUMBRUSHES:
    case NUMPENS:
        // The value -1 stands for no fixed limit.
        return -1;
    case NUMCOLORS:
        return bits <= 8 ? static_cast<int>(info.ulNumColors) : -1;
    case RASTERCAPS:
        // The palette bit follows paletteDevice and not the driver's own raster flags, since a
        // screen driver may have announced its palette through GCAPS_PALMANAGED alone.
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
               RC_STRETCHDIB | (paletteDevice ? RC_PALETTE : 0);
    case ASPECTX:
        return static_cast<int>(info.ulAspectX);
    case ASPECTY:
        return static_cast<int>(info.ulAspectY);
    case ASPECTXY:
        return static_cast<int>(info.ulAspectXY);
    case LOGPIXELSX:
        return info.ulLogPixelsX != 0 ? static_cast<int>(info.ulLogPixelsX) : kDefaultDpi;
    case LOGPIXELSY:
        return info.ulLogPixelsY != 0 ? static_cast<int>(info.ulLogPixelsY) : kDefaultDpi;
    case SIZEPALETTE:
        // An 8-bit palette screen reports the 256 entries that DefaultPalette made.
        return paletteDevice ? static_cast<int>(space.palette.size()) : 0;
    case NUMRESERVED:
        // These are the eight entries at each end of the system palette that RealizePalette leaves
        // alone; it works only at 8 bits, so other depths reserve none.
        return paletteDevice && bits == 8 ? 16 : 0;
    case COLORRES:
        return paletteDevice ? 24 : static_cast<int>(bits);
    default:
        return 0;
    }
}

} // namespace

// Picks the source of the answer in a fixed order: the context's own device, the enabled screen,
// then the selected bitmap. An unknown context gives 0.
int GetDeviceCaps(HDC hdc, int index) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return 0;
    // A memory device context reports the device it is compatible with, as on the device; with
    // no display, what its bitmap is.
    if (dc->device) {
        const DriverDevice& device = *dc->device;
        return DeviceCaps(device.gdiInfo, device.space, device.paletteDevice, index);
    }
    // Comes before the memory check, so a context with a 100-pixel-wide bitmap on a 240-pixel-wide
    // screen reports 240 for HORZRES.
    if (Screen().enabled)
        return DeviceCaps(Display().gdiInfo, Screen().space, Screen().paletteDevice, index);
    if (dc->memory)
        return BitmapCaps(*dc->state.bitmap, index);
    return 0;
}

// Screen sizes are 0 while no display is enabled; the sizes of the standard parts are constants
// and are answered even then. An unknown index gives 0.
int GetSystemMetrics(int index) {
    GdiLock lock(DisplayLock());
    const bool enabled = Screen().enabled;
    const int width = enabled ? static_cast<int>(Display().gdiInfo.ulHorzRes) : 0;
    const int height = enabled ? static_cast<int>(Display().gdiInfo.ulVertRes) : 0;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return width;
    case SM_CYSCREEN:
        return height;
    case SM_CYFULLSCREEN:
        // What the caption and the menu bar leave free: a screen 320 pixels high gives 320 - 26 -
        // 26 = 268.
        return enabled ? height - kCaptionHeight - kMenuHeight : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return kScrollBarWidth;
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CYMENU:
        return kMenuHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return kSmallIconSize;
    default:
        return 0;
    }
}

int ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || inputSize < 0 || outputSize < 0 || (inputSize > 0 && input == nullptr) ||
        (outputSize > 0 && output == nullptr))
        return -1;
    if (dc->memory)
        return 0;
    if (dc->device) {
        // The escapes of a device made by CreateDCW go to its own driver.
        const DriverDevice& device = *dc->device;
        if (!device.enabled) {
            SetLastError(ERROR_NOT_READY);
            return -1;
        }
        if (device.entries.DrvEscape == nullptr)
            return 0;
        return static_cast<int>(device.entries.DrvEscape(
            device.pdev, device.surface, static_cast<ULONG>(escape), static_cast<ULONG>(inputSize),
            const_cast<char*>(input), static_cast<ULONG>(outputSize), output));
    }
    const ScreenState& screen = Screen();
    auto escapeEntry = Display().entries.DrvEscape;
    if (!screen.enabled) {
        SetLastError(ERROR_NOT_READY);
        return -1;
    }
    if (escapeEntry == nullptr)
        return 0;
    const ULONG result = escapeEntry(Display().pdev, screen.surface, static_cast<ULONG>(escape),
                                     static_cast<ULONG>(inputSize), const_cast<char*>(input),
                                     static_cast<ULONG>(outputSize), output);
    return static_cast<int>(result);
}
