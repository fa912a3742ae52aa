// The one decomposition of GDI drawing into display driver interface calls: resolving a device
// context to its target (the display driver's entries on the screen, the engine's on engine
// bitmaps), realising brushes and colours for it, preparing sources (reading the screen,
// converting formats, translation tables), and the calls themselves with their clip objects.
#include <algorithm>
#include <cstring>

#include "gdi.h"
#include "window.h"

namespace gwes {
namespace {

// Filled by position, so the order here and in DriverEntries has to follow the fields of
// DdiEntries; swapping two entries would send a call to the wrong function.
DdiEntries EngineEntries() {
    return DdiEntries{EngBitBlt, EngCopyBits, EngAnyBlt,    EngTransparentBlt,
                      EngPaint,  EngFillPath, EngStrokePath};
}

// A driver may leave entries null. They are copied as they are, and the Ddi calls further down
// test the one they need before using it.
DdiEntries DriverEntries(const DRVENABLEDATA& e) {
    return DdiEntries{e.DrvBitBlt, e.DrvCopyBits, e.DrvAnyBlt,    e.DrvTransparentBlt,
                      e.DrvPaint,  e.DrvFillPath, e.DrvStrokePath};
}

// Integer division truncates towards zero, which would put coordinates just left of or above the
// origin in pixel 0. Rounding down gives -1 / 16 = -1, -16 / 16 = -1 and -17 / 16 = -2, while 17 /
// 16 stays 1.
LONG FloorDiv16(LONG v) {
    return v >= 0 ? v / 16 : -((15 - v) / 16);
}

// A clip that lets everything through, for the engine's own copies.
bool TrivialClip(ClipRecord& clip, LONG cx, LONG cy) {
    const RECTL all{0, 0, cx, cy};
    return clip.Set({all}, all, true);
}

// A translation table that realises every colour of an indexed or grey source on `to`.
std::vector<ULONG> TableTo(const ColorSpace& from, const ColorSpace& to) {
    // One entry for each possible pixel value, so a 4-bit source gets 16, and the raw pixel value
    // is the index. Callers come here only with 8 bits or fewer; a direct-colour format would ask
    // for a huge table.
    std::vector<ULONG> table(size_t{1} << from.Bits());
    for (ULONG v = 0; v < table.size(); ++v)
        table[v] = RealizeColor(to, UnrealizeColor(from, v));
    return table;
}

// Decides how a palette is described to the driver. 16-bit formats count as bit fields even
// without custom masks, since their channels do not fill whole bytes; only 24 and 32 bits with the
// usual layout are plain BGR.
USHORT PaletteType(const ColorSpace& space) {
    if (space.Bits() <= 8)
        return PAL_INDEXED;
    return space.CustomMasks() || space.Bits() == 16 ? PAL_BITFIELDS : PAL_BGR;
}

} // namespace

// ---- Pixels -------------------------------------------------------------------------------------

ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y) {
    // lDelta is signed and negative for bottom-up surfaces, so the offset is computed as a signed,
    // pointer-wide value. Neither x nor y is checked here: callers must keep both inside the
    // surface.
    const BYTE* row =
        static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (eng::BitsPerPixel(so->iBitmapFormat)) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 2:
        // The order within the byte is the reverse of the 1-bit case, with the leftmost pixel in
        // the lowest bits: x = 5 reads byte 1 and shifts it right by 2.
        return (row[x >> 2] >> (2 * (x & 3))) & 3u;
    case 4:
        // Even x is the high half of the byte, odd x the low half.
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (ULONG{row[2 * x + 1]} << 8);
    case 24:
        return row[3 * x] | (ULONG{row[3 * x + 1]} << 8) | (ULONG{row[3 * x + 2]} << 16);
    case 32: {
        ULONG v;
        // Copied rather than read through a ULONG pointer, which avoids any assumption about
        // alignment or aliasing.
        std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
        return v;
    }
    default:
        return 0;
    }
}

// Mirrors the layouts of ReadPixel, and the two must change together. Below 8 bits several pixels
// share a byte, so the byte is read, changed and written back to keep its neighbours. Bits of v
// beyond the format's width are dropped.
void WritePixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (eng::BitsPerPixel(so->iBitmapFormat)) {
    case 1: {
        const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
        row[x >> 3] = static_cast<BYTE>((v & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case 2: {
        const int shift = 2 * (x & 3);
        // Clears the pixel's two bits before setting them; a plain OR would mix the old value with
        // the new. For x = 5 the shift is 2, so bits 2 and 3 of byte 1 change.
        row[x >> 2] = static_cast<BYTE>((row[x >> 2] & ~(3u << shift)) | ((v & 3u) << shift));
        break;
    }
    case 4:
        row[x >> 1] = (x & 1) ? static_cast<BYTE>((row[x >> 1] & 0xF0u) | (v & 0x0Fu))
                              : static_cast<BYTE>((row[x >> 1] & 0x0Fu) | ((v & 0x0Fu) << 4));
        break;
    case 8:
        row[x] = static_cast<BYTE>(v);
        break;
    case 16:
        row[2 * x] = static_cast<BYTE>(v);
        row[2 * x + 1] = static_cast<BYTE>(v >> 8);
        break;
    case 24:
        row[3 * x] = static_cast<BYTE>(v);
        row[3 * x + 1] = static_cast<BYTE>(v >> 8);
        row[3 * x + 2] = static_cast<BYTE>(v >> 16);
        break;
    case 32:
        std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &v, 4);
        break;
    default:
        break;
    }
}

// The result is exactly as large as rect, with the rect's top-left corner at (0, 0), so callers
// have to shift their source coordinates by -rect.left and -rect.top. Null means that a surface
// could not be made.
SurfacePtr ConvertRect(SURFOBJ* source, const ColorSpace& from, const RECTL& rect,
                       const ColorSpace& to) {
    const LONG cx = rect.right - rect.left;
    const LONG cy = rect.bottom - rect.top;
    SurfacePtr out = MakeSurface(to.format, cx, cy);
    if (!out)
        return nullptr;
    // When neither side has masks of its own, one engine conversion is enough and no intermediate
    // surface is needed.
    if (!from.CustomMasks() && !to.CustomMasks()) {
        eng::ConvertBits(out.get(), to.EngPalette(), POINTL{0, 0}, source, from.EngPalette(), rect);
        return out;
    }
    // Formats with their own masks go through 8-8-8 colour values, converted here.
    const RECTL inside =
        RectIntersect(rect, RECTL{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy});
    // The intermediate holds 0x00RRGGBB pixels. Either half of the conversion can then use the
    // masks or the engine independently, which also covers masks on both sides.
    SurfacePtr mid = MakeSurface(BMF_32BPP, cx, cy);
    if (!mid)
        return nullptr;
    if (from.CustomMasks()) {
        for (LONG y = inside.top; y < inside.bottom; ++y)
            for (LONG x = inside.left; x < inside.right; ++x) {
                // Only pixels inside the source are read, as ReadPixel has no bounds check. A
                // COLORREF keeps red in its low byte, so the channels are swapped: red 0x11, green
                // 0x22, blue 0x33 arrive as 0x00332211 and are stored as 0x00112233.
                const COLORREF c = DecodeMasks(from.masks, ReadPixel(source, x, y));
                WritePixel(mid.get(), x - rect.left, y - rect.top,
                           (ULONG{GetRValue(c)} << 16) | (ULONG{GetGValue(c)} << 8) | GetBValue(c));
            }
    } else {
        eng::ConvertBits(mid.get(), eng::Palette{}, POINTL{0, 0}, source, from.EngPalette(), rect);
    }
    if (to.CustomMasks()) {
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) {
                const ULONG v = ReadPixel(mid.get(), x, y);
                // RGB keeps the low byte of each argument, so the shifts need no masks: 0x00112233
                // gives red 0x11, green 0x22 and blue 0x33.
                WritePixel(out.get(), x, y, EncodeMasks(to.masks, RGB(v >> 16, v >> 8, v)));
            }
    } else {
        eng::ConvertBits(out.get(), to.EngPalette(), POINTL{0, 0}, mid.get(), eng::Palette{},
                         RECTL{0, 0, cx, cy});
    }
    return out;
}

// ---- Targets ------------------------------------------------------------------------------------

bool ResolveTarget(DeviceContext& dc, Target& target) {
    // Cleared first, so nothing of an earlier resolution survives. On failure the last error is
    // set and the target is only partly filled, so it must not be drawn on. An empty clip is not a
    // failure: the function still returns true.
    target = Target{};
    target.dc = &dc;
    std::vector<RECT> visible;
    if (dc.memory) {
        BitmapObject* bitmap = dc.state.bitmap.get();
        // The target borrows the surface and colour space from the selected bitmap and owns
        // neither, so it must not be kept beyond the bitmap or a change of selection.
        target.surface = bitmap->surface.get();
        target.space = &bitmap->space;
        target.entries = EngineEntries();
    } else if (dc.device) {
        DriverDevice& device = *dc.device;
        // Disabling a device clears this flag and its surface pointer while contexts may still
        // refer to it, so the test has to come before the surface is taken.
        if (!device.enabled) {
            SetLastError(ERROR_NOT_READY);
            return false;
        }
        target.surface = device.surface;
        target.device = &device;
        target.space = &device.space;
        target.entries = DriverEntries(device.entries);
    } else {
        ScreenState& screen = Screen();
        if (!screen.enabled || screen.surface == nullptr) {
            SetLastError(ERROR_NOT_READY);
            return false;
        }
        target.surface = screen.surface;
        target.screen = true;
        target.space = &screen.space;
        target.entries = DriverEntries(Display().entries);
        // Without a window the origin stays (0, 0), and the context covers the whole screen
        // surface.
        if (dc.window) {
            // Where the window is and what of it shows are asked at each call: the window may
            // have moved or been covered since the context was made.
            POINT origin{};
            if (!WindowDrawingArea(dc.window, dc.wholeWindow, origin, visible)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            // From here on a surface coordinate is the context's coordinate plus this origin. The
            // clip stays in context coordinates until SurfaceClip shifts it.
            target.origin = POINTL{origin.x, origin.y};
        }
    }
    const RECTL bounds = target.Bounds();
    // With neither a window nor a selected clip, the bounds are the whole answer and no region is
    // needed. An empty surface leaves the clip list empty.
    if (!dc.window && !dc.state.clip) {
        if (!RectEmpty(bounds))
            target.clip.push_back(bounds);
        return true;
    }
    // Even an application's clip is cut to the bounds, so it cannot let drawing reach outside the
    // surface.
    Region clip = dc.state.clip ? dc.state.clip->Intersected(bounds) : Region(bounds);
    if (dc.window) {
        Region shown;
        for (const RECT& r : visible) {
            // The visible rectangles come in surface coordinates and are brought into those of the
            // context before combining. With the origin at (100, 50), (100, 50, 300, 200) becomes
            // (0, 0, 200, 150).
            const RECTL local{r.left - target.origin.x, r.top - target.origin.y,
                              r.right - target.origin.x, r.bottom - target.origin.y};
            shown = Region::Combine(shown, Region(local), RGN_OR);
        }
        // The visible pieces are united first and intersected once. Intersecting with each piece
        // in turn would leave nothing as soon as two of them are disjoint. A fully covered window
        // ends with an empty clip here.
        clip = Region::Combine(clip, shown, RGN_AND);
        if (dc.paint)
            clip = Region::Combine(clip, *dc.paint, RGN_AND);
    }
    target.clip = clip.Rects();
    return true;
}

// Gives a pixel value for the target, not a COLORREF, so the result is meaningful only on surfaces
// in the target's format.
ULONG TargetColor(const Target& target, COLORREF color) {
    COLORREF rgb = color & 0x00FFFFFFu;
    // A high byte of 1 marks an index into the context's logical palette: 0x01000005 takes entry
    // 5. For other high bytes the low 24 bits are used directly as RGB. An index beyond the
    // palette gives black.
    if ((color >> 24) == 0x01) {
        const auto& entries = target.dc->state.palette->entries;
        const size_t index = color & 0xFFFFu;
        rgb = index < entries.size()
                  ? RGB(entries[index].peRed, entries[index].peGreen, entries[index].peBlue)
                  : RGB(0, 0, 0);
    }
    return RealizeColor(*target.space, rgb);
}

// False means there is nothing to paint with, either because the brush is null or because the
// pattern's surface could not be made. In both cases out is left untouched.
bool PrepareBrush(const Target& target, const BrushObject& brush, BrushRecord& out) {
    if (brush.style == BS_NULL)
        return false;
    // A brush whose style asks for a pattern but which has none is painted in its plain colour.
    if (brush.style == BS_SOLID || !brush.pattern) {
        out.SetSolid(TargetColor(target, brush.color));
        return true;
    }
    // The pattern in the target's format, as drivers expect it.
    const BitmapObject& pattern = *brush.pattern;
    SURFOBJ* source = pattern.surface.get();
    const LONG cx = source->sizlBitmap.cx;
    const LONG cy = source->sizlBitmap.cy;
    const RECTL all{0, 0, cx, cy};
    SurfacePtr realized;
    const ColorSpace& to = *target.space;
    // Tested before the other cases because a monochrome pattern also has 8 bits or fewer; the
    // table branch would colour it from its own palette instead of the context's colours.
    if (pattern.space.monochrome && !to.monochrome) {
        // A monochrome pattern draws its 0 bits in the text colour, its 1 bits in the
        // background colour.
        realized = MakeSurface(to.format, cx, cy);
        if (!realized)
            return false;
        // Realised once before the loop and indexed by the pattern's bit, so each pixel costs only
        // a lookup.
        const ULONG colors[2] = {TargetColor(target, target.dc->state.textColor),
                                 TargetColor(target, target.dc->state.bkColor)};
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x)
                WritePixel(realized.get(), x, y, colors[ReadPixel(source, x, y) & 1u]);
    } else if (pattern.space.SameAs(to) || (pattern.space.monochrome && to.monochrome)) {
        // The pattern is copied even though its format already fits, because SetPattern takes
        // ownership of a surface while the brush keeps its own.
        realized = ConvertRect(source, pattern.space, all, pattern.space);
    } else if (pattern.space.Bits() <= 8) {
        realized = MakeSurface(to.format, cx, cy);
        if (!realized)
            return false;
        // An indexed pattern needs only one colour conversion per palette value, however many
        // pixels it has; the pixels themselves are then table lookups.
        const std::vector<ULONG> table = TableTo(pattern.space, to);
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x)
                WritePixel(realized.get(), x, y, table[ReadPixel(source, x, y) % table.size()]);
    } else {
        realized = ConvertRect(source, pattern.space, all, to);
    }
    if (!realized)
        return false;
    // A realisation hook is handed over only for a separate display device. For the screen the
    // flag is passed instead, and an engine bitmap gets neither.
    out.SetPattern(std::move(realized), target.surface, target.screen,
                   target.device ? target.device->entries.DrvRealizeBrush : nullptr);
    return true;
}

SurfacePtr ReadDeviceSurface(const DRVENABLEDATA& e, SURFOBJ* surface, ULONG format,
                             const RECTL& rect) {
    if (RectEmpty(rect))
        return nullptr;
    const LONG cx = rect.right - rect.left;
    const LONG cy = rect.bottom - rect.top;
    SurfacePtr copy = MakeSurface(format, cx, cy);
    if (!copy)
        return nullptr;
    ClipRecord clip;
    TrivialClip(clip, cx, cy);
    XlateRecord xlate;
    RECTL to{0, 0, cx, cy};
    POINTL from{rect.left, rect.top};
    BOOL ok = FALSE;
    if (e.DrvCopyBits != nullptr)
        ok = e.DrvCopyBits(copy.get(), surface, clip.Get(), xlate.Get(), &to, &from);
    else if (e.DrvBitBlt != nullptr)
        ok = e.DrvBitBlt(copy.get(), surface, nullptr, clip.Get(), xlate.Get(), &to, &from, nullptr,
                         nullptr, nullptr, 0xCCCC);
    return ok ? std::move(copy) : nullptr;
}

SurfacePtr ReadScreen(const RECTL& rect) {
    ScreenState& screen = Screen();
    if (!screen.enabled)
        return nullptr;
    return ReadDeviceSurface(Display().entries, screen.surface, screen.space.format, rect);
}

// Leaves in out a surface, an offset and a translation that together can be drawn on the target.
// out.surface may point into out.temp, so out has to live until the drawing call returns. Callers
// keep using their original source coordinates, as the offset accounts for any replacement.
bool PrepareSource(const Target& target, SURFOBJ* surface, const ColorSpace& space, bool screen,
                   const RECTL& rect, COLORREF srcBk, Source& out, DriverDevice* device,
                   bool needPixels) {
    out.surface = surface;
    out.offset = POINTL{0, 0};
    out.converted = false;
    out.xlate.SetTrivial();
    const ColorSpace& to = *target.space;
    out.xlate.SetPalettes(space.palette, PaletteType(space), to.palette, PaletteType(to));
    if (screen || device != nullptr) {
        // A device's surface is read by its own driver, or by the driver of the target when the
        // target is a device too and no pixel needs converting on the way.
        const bool sameDevice = screen ? target.screen : target.device == device;
        const bool targetIsDevice = target.screen || target.device != nullptr;
        const bool sameDirect = space.format == to.format && !space.Indexed() && !to.Indexed() &&
                                space.masks == to.masks;
        // Translatable means that a driver could draw straight from the other device's surface,
        // with at most a lookup table. Other format changes, and any monochrome target, need the
        // pixels in memory.
        const bool translatable =
            !to.monochrome && (space.SameAs(to) || sameDirect || space.Bits() <= 8);
        // Returning before any read keeps copies within one device, such as scrolling, entirely in
        // the driver. The surface, zero offset and trivial translation set above are already right
        // for it.
        if (!needPixels && sameDevice)
            return true; // a device onto itself
        if (needPixels || !targetIsDevice || !translatable) {
            out.temp = screen ? ReadScreen(rect)
                              : ReadDeviceSurface(device->entries, surface, space.format, rect);
            if (!out.temp)
                return false;
            out.surface = out.temp.get();
            // Only rect was read, so its corner is now (0, 0). With rect.left = 40 the offset is
            // -40, and a source point at x = 45 lands on column 5 of the copy.
            out.offset = POINTL{-rect.left, -rect.top};
        }
    }
    // Coordinates of `rect` within the surface the source now is.
    const RECTL local{AddSat(rect.left, out.offset.x), AddSat(rect.top, out.offset.y),
                      AddSat(rect.right, out.offset.x), AddSat(rect.bottom, out.offset.y)};
    // Assigning out.temp frees a copy read earlier, so the conversion must have finished with it;
    // building the argument before the call ensures that. The offset comes from rect, not local,
    // because callers still pass coordinates of the original source.
    auto replace = [&](SurfacePtr converted) {
        if (!converted)
            return false;
        out.temp = std::move(converted);
        out.surface = out.temp.get();
        out.offset = POINTL{-rect.left, -rect.top};
        out.converted = true;
        return true;
    };

    if (space.monochrome && !to.monochrome) {
        // A monochrome bitmap draws its 0 bits in the text colour and its 1 bits in the
        // background colour of the target's device context.
        out.xlate.SetTable({TargetColor(target, target.dc->state.textColor),
                            TargetColor(target, target.dc->state.bkColor)});
        return true;
    }
    if (to.monochrome && !space.monochrome) {
        // Onto a monochrome bitmap, the source's background colour becomes white (1) and every
        // other colour black (0).
        const COLORREF bk = srcBk & 0x00FFFFFFu;
        // An indexed source needs no new surface, as a table of zeros and ones does the work. If
        // several palette entries hold the background colour, all of them become 1.
        if (space.Bits() <= 8) {
            std::vector<ULONG> table(size_t{1} << space.Bits());
            for (ULONG v = 0; v < table.size(); ++v)
                table[v] = UnrealizeColor(space, v) == bk ? 1u : 0u;
            out.xlate.SetTable(std::move(table));
            return true;
        }
        // The comparison is made on pixel values in the source's format, so the background is
        // realised there first. Colours that this format cannot tell apart from it also count as
        // background.
        const ULONG bkPixel = RealizeColor(space, bk);
        const LONG cx = rect.right - rect.left;
        const LONG cy = rect.bottom - rect.top;
        SurfacePtr mono = MakeSurface(BMF_1BPP, cx, cy);
        if (!mono)
            return false;
        // The caller's rectangle may reach past the source, so the loop covers only the part that
        // exists.
        const RECTL inside = RectIntersect(
            local, RECTL{0, 0, out.surface->sizlBitmap.cx, out.surface->sizlBitmap.cy});
        for (LONG y = inside.top; y < inside.bottom; ++y)
            for (LONG x = inside.left; x < inside.right; ++x)
                WritePixel(mono.get(), x - local.left, y - local.top,
                           ReadPixel(out.surface, x, y) == bkPixel ? 1u : 0u);
        return replace(std::move(mono));
    }
    // The pixels already mean the same on both sides, so the trivial translation set at the start
    // stays in force.
    if (space.SameAs(to) || (space.monochrome && to.monochrome) ||
        (space.format == to.format && !space.Indexed() && !to.Indexed() &&
         space.masks == to.masks)) {
        return true;
    }
    // Indexed sources keep their surface and are translated by the driver during the call, which
    // avoids a converted copy.
    if (space.Bits() <= 8) {
        out.xlate.SetTable(TableTo(space, to));
        return true;
    }
    // A direct-colour source in another format is converted first.
    return replace(ConvertRect(out.surface, space, local, to));
}

// ---- The calls ----------------------------------------------------------------------------------

namespace {

// Patterns line up with the device context's origin.
POINTL BrushOrigin(const Target& target) {
    // Adding the window's origin makes a pattern move with its window: a brush origin of (2, 3) in
    // a window at (100, 50) gives (102, 53) on the surface.
    return POINTL{target.dc->state.brushOrg.x + target.origin.x,
                  target.dc->state.brushOrg.y + target.origin.y};
}

// Path bounds are in sixteenths of a pixel and include their far edge, while a RECTL excludes it,
// hence the added 1. Bounds from -8 to 40 give pixels -1 up to but not including 3. A horizontal
// line at 80 still gets a height of one pixel, 5 to 6.
RECTL PathPixels(const RECTFX& box) {
    return RECTL{FloorDiv16(box.xLeft), FloorDiv16(box.yTop), FloorDiv16(box.xRight) + 1,
                 FloorDiv16(box.yBottom) + 1};
}

// A rectangle of the device context's coordinates on the target's surface.
RECTL OnSurface(const Target& target, const RECTL& r) {
    // The additions saturate, so a very large rectangle stays large instead of wrapping round to
    // negative coordinates when the origin is added.
    const POINTL o = target.origin;
    return RECTL{AddSat(r.left, o.x), AddSat(r.top, o.y), AddSat(r.right, o.x),
                 AddSat(r.bottom, o.y)};
}

// The target's clip on its surface.
std::vector<RECTL> SurfaceClip(const Target& target) {
    if (target.origin.x == 0 && target.origin.y == 0)
        return target.clip;
    std::vector<RECTL> clip;
    clip.reserve(target.clip.size());
    for (const RECTL& r : target.clip)
        clip.push_back(OnSurface(target, r));
    return clip;
}

} // namespace

// The paint entry receives no rectangle, so the clip alone tells the driver where to paint, and
// the area has to be part of it.
BOOL DdiPaint(const Target& target, const RECTL& area, BrushRecord& brush, MIX mix) {
    ClipRecord clip;
    // When no clip can be set there is nothing to draw, which counts as success. The test comes
    // before the entry is checked, so such a call succeeds even on a driver without the entry; the
    // calls below keep this order.
    if (!clip.Set(SurfaceClip(target), OnSurface(target, area), false))
        return TRUE;
    if (target.entries.paint == nullptr)
        return FALSE;
    POINTL origin = BrushOrigin(target);
    return target.entries.paint(target.surface, clip.Get(), brush.Get(), &origin, mix);
}

BOOL DdiBitBlt(const Target& target, const RECTL& contextRect, Source* source, POINTL sourcePoint,
               SURFOBJ* mask, POINTL maskPoint, BrushRecord* brush, ROP4 rop4, bool copyBits) {
    const RECTL rect = OnSurface(target, contextRect);
    ClipRecord clip;
    if (!clip.Set(SurfaceClip(target), rect, true))
        return TRUE;
    // The target rectangle is cut to what the clip lets through; the source and mask points
    // move with its top-left corner.
    RECTL trg = RectIntersect(rect, clip.Get()->rclBounds);
    const LONG dx = trg.left - rect.left;
    const LONG dy = trg.top - rect.top;
    POINTL src{AddSat(sourcePoint.x, dx), AddSat(sourcePoint.y, dy)};
    if (source != nullptr)
        src = POINTL{AddSat(src.x, source->offset.x), AddSat(src.y, source->offset.y)};
    POINTL maskAt{AddSat(maskPoint.x, dx), AddSat(maskPoint.y, dy)};
    POINTL origin = BrushOrigin(target);
    const bool plainCopy = copyBits && source != nullptr && mask == nullptr && brush == nullptr &&
                           (rop4 & 0xFFFF) == 0xCCCC;
    if (plainCopy && target.entries.copyBits != nullptr)
        return target.entries.copyBits(target.surface, source->surface, clip.Get(),
                                       source->xlate.Get(), &trg, &src);
    if (target.entries.bitBlt == nullptr)
        return FALSE;
    return target.entries.bitBlt(target.surface, source ? source->surface : nullptr, mask,
                                 clip.Get(), source ? source->xlate.Get() : nullptr, &trg,
                                 source ? &src : nullptr, mask ? &maskAt : nullptr,
                                 brush ? brush->Get() : nullptr, &origin, rop4);
}

BOOL DdiStretch(const Target& target, const RECTL& contextRect, Source& source,
                const RECTL& sourceRect, BrushRecord* brush, ROP4 rop4) {
    const RECTL rect = OnSurface(target, contextRect);
    ClipRecord clip;
    if (!clip.Set(SurfaceClip(target), rect, true))
        return TRUE;
    if (target.entries.anyBlt == nullptr)
        return FALSE;
    // Unlike DdiBitBlt, the rectangles go to the driver uncut: trimming only the target would
    // change the scale between the two. The clip does the limiting.
    RECTL trg = rect;
    RECTL src{AddSat(sourceRect.left, source.offset.x), AddSat(sourceRect.top, source.offset.y),
              AddSat(sourceRect.right, source.offset.x),
              AddSat(sourceRect.bottom, source.offset.y)};
    POINTL origin = BrushOrigin(target);
    POINTL halftone{0, 0};
    constexpr ULONG kColorOnColor = 3;
    return target.entries.anyBlt(target.surface, source.surface, nullptr, clip.Get(),
                                 source.xlate.Get(), &halftone, &trg, &src, nullptr,
                                 brush ? brush->Get() : nullptr, &origin, rop4, kColorOnColor, 0);
}

// transColor is passed on unchanged, so it has to be a pixel value fitting source.surface as
// PrepareSource left it; source.converted tells whether that is still the original format.
BOOL DdiTransparent(const Target& target, const RECTL& contextRect, Source& source,
                    const RECTL& sourceRect, ULONG transColor) {
    const RECTL rect = OnSurface(target, contextRect);
    ClipRecord clip;
    if (!clip.Set(SurfaceClip(target), rect, true))
        return TRUE;
    if (target.entries.transparentBlt == nullptr)
        return FALSE;
    RECTL trg = rect;
    RECTL src{AddSat(sourceRect.left, source.offset.x), AddSat(sourceRect.top, source.offset.y),
              AddSat(sourceRect.right, source.offset.x),
              AddSat(sourceRect.bottom, source.offset.y)};
    return target.entries.transparentBlt(target.surface, source.surface, clip.Get(),
                                         source.xlate.Get(), &trg, &src, transColor);
}

BOOL DdiFill(const Target& target, PathRecord& path, BrushRecord& brush, MIX mix, FLONG mode) {
    if (path.Empty())
        return TRUE;
    // Moved before its bounds are taken, so the clip and the path are both in surface coordinates.
    // The caller's record itself is shifted, so passing it to a second call would add the origin
    // again.
    path.Offset(target.origin.x, target.origin.y);
    ClipRecord clip;
    if (!clip.Set(SurfaceClip(target), PathPixels(path.Bounds()), true))
        return TRUE;
    if (target.entries.fillPath == nullptr)
        return FALSE;
    POINTL origin = BrushOrigin(target);
    return target.entries.fillPath(target.surface, path.Get(), clip.Get(), brush.Get(), &origin,
                                   mix, mode);
}

BOOL DdiStroke(const Target& target, PathRecord& path, BrushRecord& brush, MIX mix) {
    if (path.Empty())
        return TRUE;
    path.Offset(target.origin.x, target.origin.y);
    ClipRecord clip;
    // The extra pixel that PathPixels adds matters most here: a straight horizontal or vertical
    // line has bounds of zero height or width and would otherwise be clipped away.
    if (!clip.Set(SurfaceClip(target), PathPixels(path.Bounds()), true))
        return TRUE;
    if (target.entries.strokePath == nullptr)
        return FALSE;
    POINTL origin = BrushOrigin(target);
    // Starts zeroed, so the line has no dash style and no joins or caps of its own; the width is
    // given in the integer member of the union.
    LINEATTRS attrs{};
    attrs.elWidth.l = 1; // cosmetic: one pixel
    return target.entries.strokePath(target.surface, path.Get(), clip.Get(), nullptr, brush.Get(),
                                     &origin, &attrs, mix);
}

} // namespace gwes
