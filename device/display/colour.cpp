// Colours: the palette registers, colour realisation in both directions, channel masks and the
// palettes the device starts with.
//
// Palette entries as the engine hands them are COLORREF-ordered (0x00BBGGRR, red in the low
// byte); the palette registers hold 0x00RRGGBB.
#include <vector>

#include "ddi.h"

namespace ddi {
namespace {

constexpr ULONG Red(ULONG colorref) {
    return colorref & 0xFF;
}
constexpr ULONG Green(ULONG colorref) {
    return colorref >> 8 & 0xFF;
}
constexpr ULONG Blue(ULONG colorref) {
    return colorref >> 16 & 0xFF;
}
constexpr ULONG ColorRef(ULONG r, ULONG g, ULONG b) {
    return r | g << 8 | b << 16;
}

// The grey level (0 black ... 2^bits - 1 white) nearest to a colour's luminance
// (0.299 R + 0.587 G + 0.114 B), rounded to nearest.
ULONG GreyLevel(ULONG colorref, ULONG bits) {
    const ULONG luminance = 299 * Red(colorref) + 587 * Green(colorref) + 114 * Blue(colorref);
    const ULONG top = (1u << bits) - 1; // luminance runs 0 ... 255000
    return (luminance * top + 127500) / 255000;
}

// The depth and kind of panel DrvRealizeColor and DrvUnrealizeColor convert for: the enabled
// device, else the display controller of the model in force.
struct Panel {
    ULONG bits;
    bool palette;
    const ULONG* registers;
};

Panel CurrentPanel() {
    const HwDisplay& display = CurrentDevice() ? CurrentDevice()->Hardware() : *HwGetDisplay();
    return Panel{display.bitsPerPixel, display.hasPalette != FALSE, display.palette};
}

// The index of the entry nearest to `colorref` (squared RGB distance), the lowest on a tie.
ULONG NearestEntry(ULONG colorref, const ULONG* entries, ULONG count, bool registerOrder) {
    ULONG best = 0;
    ULONG bestDistance = 0xFFFFFFFF;
    for (ULONG i = 0; i < count; ++i) {
        ULONG entry = entries[i];
        if (registerOrder)
            entry = ColorRef(entry >> 16 & 0xFF, entry >> 8 & 0xFF, entry & 0xFF);
        const LONG dr = static_cast<LONG>(Red(entry)) - static_cast<LONG>(Red(colorref));
        const LONG dg = static_cast<LONG>(Green(entry)) - static_cast<LONG>(Green(colorref));
        const LONG db = static_cast<LONG>(Blue(entry)) - static_cast<LONG>(Blue(colorref));
        const ULONG distance = static_cast<ULONG>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

void ChannelMasks(ULONG bitsPerPixel, bool palette, ULONG masks[3]) {
    if (bitsPerPixel == 16 && !palette) {
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        masks[2] = 0x001F;
    } else if (bitsPerPixel <= 8 && !palette) {
        masks[0] = (1u << bitsPerPixel) - 1;
        masks[1] = 0;
        masks[2] = 0;
    } else {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
}

std::vector<ULONG> DefaultPalette(ULONG bitsPerPixel, bool palette) {
    std::vector<ULONG> colours;
    if (bitsPerPixel > 8)
        return colours;
    const ULONG count = 1u << bitsPerPixel;
    if (!palette || bitsPerPixel <= 2) {
        // Grey levels evenly from black to white (also the start of 1- and 2-bit palettes).
        for (ULONG i = 0; i < count; ++i) {
            const ULONG grey = i * 255 / (count - 1);
            colours.push_back(ColorRef(grey, grey, grey));
        }
        return colours;
    }
    // The sixteen colours of the classic display adapters.
    static constexpr ULONG kSixteen[16] = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
    }; // 0x00BBGGRR
    if (bitsPerPixel == 4)
        return std::vector<ULONG>(std::begin(kSixteen), std::end(kSixteen));
    // 256 colours: the first eight of the sixteen, a 6 x 6 x 6 colour cube, a ramp of 24 greys,
    // and the last eight of the sixteen at the top.
    colours.assign(kSixteen, kSixteen + 8);
    for (ULONG r = 0; r < 6; ++r)
        for (ULONG g = 0; g < 6; ++g)
            for (ULONG b = 0; b < 6; ++b)
                colours.push_back(ColorRef(r * 51, g * 51, b * 51));
    for (ULONG i = 0; i < 24; ++i) {
        const ULONG grey = i * 255 / 23;
        colours.push_back(ColorRef(grey, grey, grey));
    }
    colours.insert(colours.end(), kSixteen + 8, kSixteen + 16);
    return colours;
}

} // namespace ddi

using ddi::DisplayDevice;

// Loads palette registers [start, start + count) from the engine's palette. FALSE on a panel
// without palette registers or when the engine gives no colours.
BOOL APIENTRY DrvSetPalette(DHPDEV pdev, PALOBJ* palette, FLONG, ULONG start, ULONG count) {
    DisplayDevice* device = ddi::DeviceOf(pdev);
    if (!device || !device->HasPalette() || !palette || !ddi::Engine().PALOBJ_cGetColors)
        return FALSE;
    const ULONG registers = 1u << device->BitsPerPixel();
    if (start >= registers)
        return FALSE;
    if (count > registers - start)
        count = registers - start;
    if (count == 0)
        return TRUE;
    std::vector<ULONG> colours(count);
    ULONG got = ddi::Engine().PALOBJ_cGetColors(palette, start, count, colours.data());
    if (got == 0)
        return FALSE;
    if (got > count)
        got = count;
    HwDisplay& display = device->Hardware();
    for (ULONG i = 0; i < got; ++i) {
        const ULONG c = colours[i];
        display.palette[start + i] = ddi::Red(c) << 16 | ddi::Green(c) << 8 | ddi::Blue(c);
    }
    HwPanelChanged(); // the pixels of those entries now show other colours
    return TRUE;
}

// A COLORREF as a pixel value: with PAL_INDEXED the nearest entry of the given palette; for other
// types the value of the panel's depth (RGB 5-6-5 at 16 bits, 0xRRGGBB at 24 and 32 bits, the
// nearest grey level on grey panels, the nearest palette register on palette panels).
ULONG APIENTRY DrvRealizeColor(USHORT dstType, ULONG count, ULONG* palette, ULONG colorref) {
    colorref &= 0xFFFFFF;
    if (dstType == PAL_INDEXED)
        return palette ? ddi::NearestEntry(colorref, palette, count, false) : 0;
    const ddi::Panel panel = ddi::CurrentPanel();
    const ULONG r = ddi::Red(colorref);
    const ULONG g = ddi::Green(colorref);
    const ULONG b = ddi::Blue(colorref);
    if (panel.bits == 16)
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (panel.bits > 16)
        return r << 16 | g << 8 | b;
    if (panel.palette)
        return ddi::NearestEntry(colorref, panel.registers, 1u << panel.bits, true);
    return ddi::GreyLevel(colorref, panel.bits);
}

// A pixel value as a COLORREF: the reverse of DrvRealizeColor (5-6-5 channels widened by
// repeating their top bits, grey levels spread over 0 ... 255).
ULONG APIENTRY DrvUnrealizeColor(USHORT srcType, ULONG count, ULONG* palette, ULONG value) {
    if (srcType == PAL_INDEXED)
        return palette && value < count ? palette[value] & 0xFFFFFF : 0;
    const ddi::Panel panel = ddi::CurrentPanel();
    if (panel.bits == 16) {
        const ULONG r5 = value >> 11 & 0x1F;
        const ULONG g6 = value >> 5 & 0x3F;
        const ULONG b5 = value & 0x1F;
        return ddi::ColorRef(r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2);
    }
    if (panel.bits > 16)
        return ddi::ColorRef(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
    const ULONG top = (1u << panel.bits) - 1;
    value &= top;
    if (panel.palette) {
        const ULONG c = panel.registers[value];
        return ddi::ColorRef(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    }
    const ULONG grey = value * 255 / top;
    return ddi::ColorRef(grey, grey, grey);
}

// The red, green and blue masks of the panel's pixel values (see ddi::ChannelMasks).
ULONG* APIENTRY DrvGetMasks(DHPDEV pdev) {
    DisplayDevice* device = ddi::DeviceOf(pdev);
    return device ? device->Masks() : nullptr;
}
