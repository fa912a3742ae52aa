// Colour spaces of drawing targets and colour realisation, the screen's state (its surface and
// the system palette of palette devices), and the palette calls.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gdi.h"

namespace gwes {

// Turns colours into pixel values and back, and keeps the single record of the screen's surface,
// format and system palette. OnDisplayEnabled fills that record from the display driver, and the
// palette calls read it until OnDisplayDisabled clears it. RealizeColor leads from a colour to a
// pixel and UnrealizeColor back again, by way of channel masks, the engine or, for an indexed
// screen, the driver. Later changes to the system palette go through SetSystemPalette, which takes
// no lock itself, so its callers hold DisplayLock.
const std::array<COLORREF, 16>& StandardColors() {
    // Black, the dark colours, light grey, grey and the bright colours, as 0x00BBGGRR.
    static constexpr std::array<COLORREF, 16> kColors = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
    };
    return kColors;
}

std::vector<COLORREF> DefaultPalette(ULONG bits) {
    std::vector<COLORREF> colors;
    // Deeper formats hold the colour in the pixel itself and get an empty table.
    if (bits == 0 || bits > 8)
        return colors;
    if (bits < 8) {
        const ULONG count = 1u << bits;
        for (ULONG i = 0; i < count; ++i) {
            // Spreads the greys evenly from black to white: 2 bits give 0, 85, 170 and 255. The
            // divisor is at least 1, because bits is at least 1 here.
            const ULONG grey = i * 255 / (count - 1);
            colors.push_back(RGB(grey, grey, grey));
        }
        return colors;
    }
    // The first eight standard colours, the colour cube, a grey ramp, and the last eight at the
    // top, so that inverting an index (XOR 0xFF) turns black into white.
    const auto& standard = StandardColors();
    colors.assign(standard.begin(), standard.begin() + 8);
    // Red runs fastest, so a cube colour sits at 8 + r + 6g + 36b; pure red (5, 0, 0) is entry 13.
    // The step of 51 makes level 5 exactly 255.
    for (ULONG b = 0; b < 6; ++b)
        for (ULONG g = 0; g < 6; ++g)
            for (ULONG r = 0; r < 6; ++r)
                colors.push_back(RGB(r * 51, g * 51, b * 51));
    // These 24 greys bring the table to 8 + 216 + 24 + 8 = 256 entries, which puts the last eight
    // standard colours at 248 to 255, where RealizePalette looks for them.
    for (ULONG i = 0; i < 24; ++i) {
        const ULONG grey = i * 255 / 23;
        colors.push_back(RGB(grey, grey, grey));
    }
    colors.insert(colors.end(), standard.begin() + 8, standard.end());
    return colors;
}

// Compares what decides the meaning of a pixel value. The screen flag is left out, so a bitmap
// laid out like the screen counts as the same space.
bool ColorSpace::SameAs(const ColorSpace& other) const {
    return format == other.format && palette == other.palette && masks == other.masks &&
           monochrome == other.monochrome;
}

namespace {

// Where a colour channel lies in a pixel: the position of its lowest bit and its number of bits. A
// width of 0 means there is no such channel, and it encodes and decodes as 0.
struct Channel {
    int shift = 0;
    int width = 0;
};

Channel ChannelOf(DWORD mask) {
    // A zero mask has 32 trailing zeros, and shifting a DWORD by 32 is undefined, so it must leave
    // early.
    if (mask == 0)
        return Channel{};
    const int shift = std::countr_zero(mask);
    // Mask 0x07E0 gives shift 5 and width 6.
    return Channel{shift, std::countr_one(mask >> shift)};
}

ULONG EncodeChannel(ULONG value8, Channel c) {
    if (c.width == 0)
        return 0;
    // Narrow channels keep the top bits, so 128 in 5 bits becomes 16; wider ones are filled up
    // with zeros below. The value must not exceed 255, or it would spill into the neighbouring
    // channel.
    ULONG v = c.width >= 8 ? value8 << (c.width - 8) : value8 >> (8 - c.width);
    return v << c.shift;
}

ULONG DecodeChannel(ULONG pixel, Channel c) {
    if (c.width == 0)
        return 0;
    // The full-width case is separate because 1u << 32 is undefined.
    const ULONG v = (pixel >> c.shift) & ((c.width >= 32) ? 0xFFFFFFFFu : ((1u << c.width) - 1));
    if (c.width >= 8)
        return v >> (c.width - 8);
    // Widen by repeating the top bits.
    ULONG out = 0;
    int filled = 0;
    // Repeating makes full intensity come out as 255 where a plain shift would give 248. In 5
    // bits, 16 becomes 0x210 after two rounds with filled at 10, and dropping the 2 surplus bits
    // leaves 132.
    while (filled < 8) {
        out = (out << c.width) | v;
        filled += c.width;
    }
    return out >> (filled - 8);
}

} // namespace

// The masks are in the order red, green, blue. With 0x7C00, 0x03E0 and 0x001F, RGB(255, 128, 0)
// becomes 0x7C00 | 0x0200 = 0x7E00.
ULONG EncodeMasks(const std::array<DWORD, 3>& masks, COLORREF color) {
    return EncodeChannel(GetRValue(color), ChannelOf(masks[0])) |
           EncodeChannel(GetGValue(color), ChannelOf(masks[1])) |
           EncodeChannel(GetBValue(color), ChannelOf(masks[2]));
}

// The reverse of EncodeMasks, except for the low bits lost in narrow channels: 128 stored in 5
// bits comes back as 132.
COLORREF DecodeMasks(const std::array<DWORD, 3>& masks, ULONG pixel) {
    return RGB(DecodeChannel(pixel, ChannelOf(masks[0])), DecodeChannel(pixel, ChannelOf(masks[1])),
               DecodeChannel(pixel, ChannelOf(masks[2])));
}

// Tries the driver first for an indexed screen, then the space's own masks, and leaves the rest to
// the engine.
ULONG RealizeColor(const ColorSpace& space, COLORREF color) {
    // The top byte of a COLORREF can carry palette flags; dropping it makes such a colour count by
    // its RGB value alone.
    color &= 0x00FFFFFFu;
    if (space.screen && space.Indexed()) {
        auto realize = Display().entries.DrvRealizeColor;
        if (realize != nullptr) {
            // The driver gets a copy as ULONGs, so the palette itself stays out of its reach. Its
            // answer is cut to the bits of the format.
            std::vector<ULONG> entries(space.palette.begin(), space.palette.end());
            return realize(PAL_INDEXED, static_cast<ULONG>(entries.size()), entries.data(), color) &
                   eng::AllOnes(space.format);
        }
    }
    if (space.CustomMasks())
        return EncodeMasks(space.masks, color);
    return eng::RealizeColor(color, space.format, space.EngPalette());
}

// The driver has no part in this direction, even for the screen; the palette or the masks are
// enough to look the pixel up.
COLORREF UnrealizeColor(const ColorSpace& space, ULONG pixel) {
    if (space.CustomMasks())
        return DecodeMasks(space.masks, pixel);
    return eng::UnrealizeColor(pixel, space.format, space.EngPalette());
}

// The state is built on first use and shared by all callers, who get a reference to the live
// object and not a snapshot.
ScreenState& Screen() {
    static ScreenState state;
    return state;
}

// Writes the colours into the screen's palette from start onwards and hands the result to the
// driver. True means that the driver accepted it.
bool SetSystemPalette(ULONG start, const std::vector<COLORREF>& colors) {
    ScreenState& screen = Screen();
    if (!screen.enabled || !screen.paletteDevice)
        return false;
    auto& palette = screen.space.palette;
    if (start >= palette.size())
        return false;
    // Colours that would run past the end are dropped: 20 colours at start 250 of 256 entries set
    // only 6. The check on start keeps the subtraction from wrapping.
    const size_t count = std::min(colors.size(), palette.size() - start);
    std::copy_n(colors.begin(), count, palette.begin() + start);
    auto setPalette = Display().entries.DrvSetPalette;
    if (setPalette == nullptr)
        return false;
    // The record is built after the copy, so it shows the driver the new colours. It holds the
    // whole palette; start and count tell which part changed.
    PaletteRecord object(palette);
    return setPalette(Display().pdev, object.Get(), 0, start, static_cast<ULONG>(count)) != FALSE;
}

// Works out the pixel format from the surface, or from the bits per pixel in GDIINFO if the
// surface's format has none. The palette is left empty for the caller to fill. Both results are
// reset first, so a failed call leaves nothing from before.
bool DisplayColorSpace(const SURFOBJ& surface, const DRVENABLEDATA& entries, DHPDEV pdev,
                       const GDIINFO& gdiInfo, const DEVINFO& devInfo, ColorSpace& space,
                       bool& paletteDevice) {
    space = ColorSpace{};
    paletteDevice = false;
    ULONG format = surface.iBitmapFormat;
    if (eng::BitsPerPixel(format) == 0)
        format = BitmapFormatOfBits(gdiInfo.cBitsPixel);
    const ULONG bits = eng::BitsPerPixel(format);
    if (bits == 0)
        return false;
    space.format = format;
    // Either sign is enough, the raster capability or the managed palette flag, but only at 8 bits
    // or fewer.
    paletteDevice = bits <= 8 && ((gdiInfo.flRaster & RC_PALETTE) ||
                                  (devInfo.flGraphicsCaps & GCAPS_PALMANAGED));
    if (bits >= 16 && entries.DrvGetMasks != nullptr) {
        // A driver whose direct format is not the standard one says so through its masks.
        const ULONG* masks = entries.DrvGetMasks(pdev);
        const std::array<DWORD, 3> standard =
            bits == 16 ? std::array<DWORD, 3>{0xF800, 0x07E0, 0x001F}
                       : std::array<DWORD, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        if (masks != nullptr && (masks[0] | masks[1] | masks[2]) != 0) {
            const std::array<DWORD, 3> reported{masks[0], masks[1], masks[2]};
            // Standard masks are not stored, so that such a space goes through the engine's
            // conversion and compares equal to an ordinary one in SameAs.
            if (reported != standard)
                space.masks = reported;
        }
    }
    return true;
}

void OnDisplayEnabled() {
    GdiLock lock(DisplayLock());
    ScreenState& screen = Screen();
    // Starting from a fresh state means that an early return below leaves no surface or palette of
    // an earlier display behind.
    screen = ScreenState{};
    DisplayDriver& display = Display();
    SURFOBJ* surface = SurfaceFromHandle(display.primary);
    if (surface == nullptr)
        return;
    // The engine associates its primary surface with the PDEV, so that drivers (and filters in
    // front of them) find their device from the surface.
    if (surface->dhpdev == nullptr)
        surface->dhpdev = display.pdev;
    if (!DisplayColorSpace(*surface, display.entries, display.pdev, display.gdiInfo,
                           display.devInfo, screen.space, screen.paletteDevice))
        return;
    screen.surface = surface;
    // Must follow DisplayColorSpace, which resets the whole space and would clear the flag.
    screen.space.screen = true;
    screen.enabled = true;
    if (screen.paletteDevice) {
        // The palette needs its full size, and enabled and paletteDevice must be set, before
        // SetSystemPalette is called: it refuses a disabled screen and never grows the palette.
        screen.space.palette = DefaultPalette(screen.space.Bits());
        SetSystemPalette(0, screen.space.palette);
    }
}

// Dropping the state makes the later palette calls find the screen disabled and keeps them from
// using the old surface.
void OnDisplayDisabled() {
    GdiLock lock(DisplayLock());
    Screen() = ScreenState{};
    // The devices beside the screen stop with it.
    DisableDriverDevices();
}

} // namespace gwes

using namespace gwes;

// ---- Palette calls ------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    constexpr WORD kMaxEntries = 1024;
    if (logPalette == nullptr || logPalette->palNumEntries == 0 ||
        logPalette->palNumEntries > kMaxEntries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    auto palette = std::make_shared<PaletteObject>();
    // palPalEntry is declared with one element but continues for palNumEntries, so the caller's
    // memory must really hold that many.
    const PALETTEENTRY* entries = logPalette->palPalEntry;
    palette->entries.resize(logPalette->palNumEntries);
    std::memcpy(palette->entries.data(), entries, palette->entries.size() * sizeof(PALETTEENTRY));
    return static_cast<HPALETTE>(AddObject(palette));
}

// Changes only the device context; the system palette stays as it is until RealizePalette. An
// unknown context or palette returns null and changes nothing.
HPALETTE SelectPalette(HDC hdc, HPALETTE handle, BOOL /*forceBackground*/) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    auto palette = Find<PaletteObject>(handle, ObjectKind::Palette);
    if (dc == nullptr || !palette)
        return nullptr;
    // Read before the replacement, so that the program can select the old palette again later.
    HPALETTE previous = static_cast<HPALETTE>(dc->state.palette->handle);
    dc->state.palette = Use<PaletteObject>(palette, dc);
    return previous;
}

UINT RealizePalette(HDC hdc) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return static_cast<UINT>(-1);
    ScreenState& screen = Screen();
    // Only the screen has a system palette; a device made by CreateDCW keeps its own.
    if (dc->memory || dc->device || !screen.enabled || !screen.paletteDevice ||
        screen.space.Bits() != 8 || dc->state.palette->stock)
        return 0;
    // The 16 standard colours (the first and last eight entries) stay; the program's colours
    // that the system palette lacks take the entries between them, in order.
    constexpr ULONG kFirstFree = 8;
    constexpr ULONG kFreeCount = 240;
    std::vector<COLORREF> loaded;
    const auto& system = screen.space.palette;
    for (const PALETTEENTRY& e : dc->state.palette->entries) {
        const COLORREF c = RGB(e.peRed, e.peGreen, e.peBlue);
        const bool isStandard = std::find(system.begin(), system.begin() + kFirstFree, c) !=
                                    system.begin() + kFirstFree ||
                                std::find(system.end() - 8, system.end(), c) != system.end();
        if (isStandard || std::find(loaded.begin(), loaded.end(), c) != loaded.end())
            continue;
        if (loaded.size() == kFreeCount)
            break;
        loaded.push_back(c);
    }
    if (loaded.empty())
        return 0;
    return SetSystemPalette(kFirstFree, loaded) ? static_cast<UINT>(loaded.size()) : 0;
}

// A null buffer asks for the palette's size. Otherwise the copy is cut at the end of the palette,
// and the number copied is returned.
UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiLock lock(DisplayLock());
    auto palette = Find<PaletteObject>(handle, ObjectKind::Palette);
    if (!palette)
        return 0;
    const size_t size = palette->entries.size();
    if (entries == nullptr)
        return static_cast<UINT>(size);
    if (start >= size)
        return 0;
    const size_t n = std::min<size_t>(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, entries);
    return static_cast<UINT>(n);
}

// The device context only has to exist; the answer describes the screen's palette, even for a
// memory context.
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiLock lock(DisplayLock());
    if (FindDC(hdc) == nullptr)
        return 0;
    const ScreenState& screen = Screen();
    if (!screen.enabled || !screen.paletteDevice)
        return 0;
    const auto& palette = screen.space.palette;
    if (entries == nullptr)
        return static_cast<UINT>(palette.size());
    if (start >= palette.size())
        return 0;
    const size_t n = std::min<size_t>(count, palette.size() - start);
    for (size_t i = 0; i < n; ++i) {
        const COLORREF c = palette[start + i];
        entries[i] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    return static_cast<UINT>(n);
}

// Converts the colour to the target's pixel value and back, so the result is what the target can
// really show.
COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    Target target;
    if (dc == nullptr || !ResolveTarget(*dc, target))
        return CLR_INVALID;
    return UnrealizeColor(*target.space, TargetColor(target, color));
}
