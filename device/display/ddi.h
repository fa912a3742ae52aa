// What the files of DDI.DLL share: the device object (the driver's PDEV), the engine's callbacks,
// and the pieces every drawing entry is built from (target surface, clip rectangles, brushes,
// colour translation, raster operations).
//
// The engine serialises its calls into the display driver, so the module state below is used
// by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "gpe.h"
#include "pphw.h"
#include "winddi.h"

// ---- Entries
// -------------------------------------------------------------------------------------- The
// drawing, colour and control entries, one file per concern; DrvEnableDriver hands them out.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
BOOL APIENTRY DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                            MIX);
BOOL APIENTRY DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
BOOL APIENTRY DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
BOOL APIENTRY DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                        BRUSHOBJ*, POINTL*, ROP4);
BOOL APIENTRY DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL APIENTRY DrvAnyBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, POINTL*, RECTL*, RECTL*,
                        POINTL*, BRUSHOBJ*, POINTL*, ROP4, ULONG, ULONG);
BOOL APIENTRY DrvTransparentBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG);
BOOL APIENTRY DrvSetPalette(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG);
ULONG APIENTRY DrvRealizeColor(USHORT, ULONG, ULONG*, ULONG);
ULONG* APIENTRY DrvGetMasks(DHPDEV);
ULONG APIENTRY DrvUnrealizeColor(USHORT, ULONG, ULONG*, ULONG);
BOOL APIENTRY DrvContrastControl(DHPDEV, ULONG, ULONG*);
VOID APIENTRY DrvPowerHandler(DHPDEV, BOOL);
ULONG APIENTRY DrvEscape(DHPDEV, SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

namespace ddi {

// ---- Engine
// -------------------------------------------------------------------------------------- The
// engine's callbacks as DrvEnableDriver received them (all null before).
const ENGCALLBACKS& Engine();
void SetEngine(const ENGCALLBACKS& callbacks);

// ---- Device
// -------------------------------------------------------------------------------------- Contrast
// commands of DrvContrastControl.
constexpr ULONG kContrastGet = 0;
constexpr ULONG kContrastSet = 1;
constexpr ULONG kContrastIncrease = 2;
constexpr ULONG kContrastDecrease = 3;
constexpr ULONG kContrastDefault = 4;
constexpr ULONG kContrastMax = 5;
constexpr ULONG kContrastHighest = 255;
constexpr ULONG kContrastStandard = 128;

// The driver's PDEV: a GPE device object for the display controller of the model in force.
class DisplayDevice : public GPE {
  public:
    explicit DisplayDevice(HwDisplay& hardware);
    ~DisplayDevice() override;

    HwDisplay& Hardware() const { return hardware_; }
    ULONG BitsPerPixel() const { return hardware_.bitsPerPixel; }
    bool HasPalette() const { return hardware_.hasPalette != FALSE; }
    // True when the primary surface lies in system memory and drawing on it must be copied
    // into video memory.
    bool Shadowed() const { return hardware_.directFrameBuffer == FALSE; }

    // Creates the primary surface and the engine's surface for it; null on failure.
    HSURF EnableSurface();
    void DisableSurface();
    bool SurfaceEnabled() const { return primary_ != nullptr; }

    // Copies a rectangle of a shadowed primary surface into video memory.
    void CopyToVideoMemory(const RECTL& rect);

    // The display power state (VideoPowerOn ... VideoPowerOff); only "on" lights the panel.
    ULONG PowerState() const { return powerState_; }
    void SetPowerState(ULONG state);

    ULONG& Contrast() { return contrast_; }
    // Three channel masks (red, green, blue) of the depth.
    ULONG* Masks() { return masks_; }

  private:
    HwDisplay& hardware_;
    std::unique_ptr<GPESurf> primary_;
    HSURF engineSurface_ = nullptr;
    ULONG powerState_ = VideoPowerOn;
    ULONG contrast_ = kContrastStandard;
    ULONG masks_[3] = {};
};

// The device behind a PDEV handle, or null when it is not one of this driver's.
DisplayDevice* DeviceOf(DHPDEV pdev);
// The most recently enabled device, or null.
DisplayDevice* CurrentDevice();
// The device whose primary surface this is, or null.
DisplayDevice* DeviceOfPrimary(const GPESurf* surface);

// The channel masks (red, green, blue) a depth reports: RGB 5-6-5 at 16 bits, 8-8-8 at 24 and 32
// bits and for palette entries; on grey panels the whole pixel value is the one (grey) channel.
void ChannelMasks(ULONG bitsPerPixel, bool palette, ULONG masks[3]);
// The palette a device starts with (COLORREF entries, 2^bpp of them) on palette and grey panels.
std::vector<ULONG> DefaultPalette(ULONG bitsPerPixel, bool palette);

// ---- Target surface
// ------------------------------------------------------------------------------ The surface a
// drawing entry writes. When it is a device's shadowed primary, every rectangle the entry reports
// through `Touch` is copied into video memory when the target goes away.
class DrawTarget {
  public:
    DrawTarget() = default;
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // False when the surface cannot be drawn on (unknown format, missing buffer).
    bool Open(SURFOBJ* surface);
    const gpe::SurfaceView& View() const { return view_; }
    const gpe::PixelOps& Ops() const { return *ops_; }
    ULONG ValueMask() const { return ops_->valueMask; }
    RECTL Bounds() const { return RECTL{0, 0, view_.width, view_.height}; }
    // Records that pixels inside `rect` may have changed. When the target is a panel's
    // primary surface, closing the target copies them to video memory (a shadowed primary) and
    // tells the display controller that the panel changed.
    void Touch(const RECTL& rect);

  private:
    gpe::SurfaceView view_;
    const gpe::PixelOps* ops_ = nullptr;
    DisplayDevice* panelOwner_ = nullptr; // the device whose primary surface this is
    RECTL damage_{0, 0, 0, 0};
};

// ---- Rectangles and clipping
// ---------------------------------------------------------------------
inline bool IsEmpty(const RECTL& r) {
    return r.left >= r.right || r.top >= r.bottom;
}
RECTL Intersect(const RECTL& a, const RECTL& b);
RECTL Union(const RECTL& a, const RECTL& b); // an empty operand adds nothing

// The rectangles an entry may draw in: the clip region intersected with `bounds` (the target
// rectangle within the surface), without empty ones. A trivial (or null) clip gives `bounds`; a
// rectangle clip its `rclBounds`; a complex clip the rectangles the engine enumerates. False when
// a complex clip cannot be enumerated.
bool ClipRectangles(CLIPOBJ* clip, const RECTL& bounds, std::vector<RECTL>* rects);

// ---- Raster operations
// --------------------------------------------------------------------------- ROP3 on whole pixel
// values: each result bit is bit (4p + 2s + d) of the code.
inline ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
    ULONG result = 0;
    for (ULONG i = 0; i < 8; ++i)
        if (rop3 >> i & 1)
            result |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    return result;
}
inline bool RopUsesPattern(ULONG rop3) {
    return ((rop3 >> 4 ^ rop3) & 0x0F) != 0;
}
inline bool RopUsesSource(ULONG rop3) {
    return ((rop3 >> 2 ^ rop3) & 0x33) != 0;
}

// A binary raster code (MIX low byte, 1 to 16) as its truth table T = R2 - 1: each result bit is
// bit (2p + d) of T. False for a code outside 1 to 16.
inline bool MixTable(MIX mix, ULONG* table) {
    const ULONG r2 = mix & 0xFF;
    if (r2 < 1 || r2 > 16)
        return false;
    *table = r2 - 1;
    return true;
}
inline ULONG Mix(ULONG table, ULONG p, ULONG d) {
    ULONG result = 0;
    for (ULONG i = 0; i < 4; ++i)
        if (table >> i & 1)
            result |= (i & 2 ? p : ~p) & (i & 1 ? d : ~d);
    return result;
}
inline bool MixUsesPattern(ULONG table) {
    return ((table >> 2 ^ table) & 0x3) != 0;
}

// ---- Brushes
// ------------------------------------------------------------------------------------- What
// DrvRealizeBrush keeps of a pattern brush: its size and pixel values in the target's format, row
// by row, following the header.
struct RealizedBrush {
    static constexpr ULONG kMagic = 0x48535242; // "BRSH"
    ULONG magic;
    LONG width;
    LONG height;
    ULONG reserved;
    const ULONG* Values() const { return reinterpret_cast<const ULONG*>(this + 1); }
    ULONG* Values() { return reinterpret_cast<ULONG*>(this + 1); }
};

// The brush of one drawing call: a solid pixel value, or a realised pattern anchored at the
// brush origin.
class Brush {
  public:
    // False when the brush is a pattern that cannot be realised.
    bool Open(BRUSHOBJ* brush, const POINTL* origin);
    bool Solid() const { return pattern_ == nullptr; }
    ULONG SolidValue() const { return solid_; }
    // The pattern pixel for target (x, y): pattern((x - org.x) mod w, (y - org.y) mod h).
    ULONG At(LONG x, LONG y) const;

  private:
    ULONG solid_ = 0;
    const RealizedBrush* pattern_ = nullptr;
    POINTL origin_{0, 0};
};

// ---- Colour translation
// -------------------------------------------------------------------------- XLATEOBJ as a table
// lookup: null or trivial passes values through; a table maps v < cEntries to pulXlate[v] and every
// other value to 0.
class Translation {
  public:
    explicit Translation(const XLATEOBJ* xlate);
    bool Trivial() const { return !table_; }
    ULONG operator()(ULONG value) const {
        if (!table_)
            return value;
        return value < count_ ? entries_[value] : 0;
    }

  private:
    bool table_ = false;
    const ULONG* entries_ = nullptr;
    ULONG count_ = 0;
};

// ---- Painting with a MIX
// ------------------------------------------------------------------------- Applies MIX(brush,
// destination) to pixels of the target, restricted to the clip rectangles.
class MixPainter {
  public:
    MixPainter(DrawTarget& target, const std::vector<RECTL>& clip, const Brush& brush, ULONG table);
    // One pixel, if it lies in the clip.
    void Pixel(LONG x, LONG y);
    // Pixels [x0, x1) of row y that lie in the clip.
    void Span(LONG y, LONG x0, LONG x1);
    // Pixels [x0, x1) of row y, which the caller knows to lie in the clip.
    void SpanInClip(LONG y, LONG x0, LONG x1);

  private:
    DrawTarget& target_;
    const std::vector<RECTL>& clip_;
    const Brush& brush_;
    ULONG table_;
    bool constant_ = false; // the result is one value whatever the destination
    ULONG constantValue_ = 0;
};

} // namespace ddi
