// What the GDI's files share: the engine's records (surfaces, clip, path, brush, translation and
// palette objects), regions, the GDI objects behind handles, colour spaces of drawing targets,
// and the one decomposition of drawing calls into display driver interface calls.
//
// Every GDI call runs with gwes::DisplayLock() held: it guards the handle table and the
// objects, and serialises the display driver as the device's GWES does.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "eng_raster.h"
#include "gwes.h"
#include "process.h"
#include "rectangles.h"

namespace kernel {
struct Module;
}

namespace gwes {

// Held by every GDI call: the display lock, and the call runs in GWES.EXE's context, so that
// what a driver starts while serving it (a thread, a library) belongs to GWES, not to the
// program that happened to draw.
class GdiLock {
  public:
    explicit GdiLock(std::recursive_mutex& lock) : guard_(lock), call_(GwesProcess()) {
        ++DisplayLockDepth();
    }
    ~GdiLock() { --DisplayLockDepth(); }
    GdiLock(const GdiLock&) = delete;
    GdiLock& operator=(const GdiLock&) = delete;

  private:
    std::lock_guard<std::recursive_mutex> guard_;
    kernel::ServerCall call_;
};

// ---- Regions ----------------------------------------------------------------------------------

// A set of pixels kept as non-overlapping rectangles in bands: sorted by top, then left; the
// rectangles of one band share top and bottom, never touch side by side, and two adjacent
// bands never hold the same spans (they are merged). So equal sets have equal lists.
class Region {
  public:
    Region() = default;
    explicit Region(const RECTL& rect);

    // `mode`: RGN_AND, RGN_OR, RGN_XOR or RGN_DIFF.
    static Region Combine(const Region& a, const Region& b, int mode);
    Region Intersected(const RECTL& rect) const;

    const std::vector<RECTL>& Rects() const { return rects_; }
    bool Empty() const { return rects_.empty(); }
    RECTL Bounds() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Type() const;
    void Offset(LONG dx, LONG dy);
    bool Contains(LONG x, LONG y) const;
    bool Intersects(const RECTL& rect) const;

  private:
    std::vector<RECTL> rects_;
};

// ---- Engine surfaces --------------------------------------------------------------------------

// Creates an engine bitmap (STYPE_BITMAP) of a BMF_* format: rows `stride` bytes apart (0: the
// row's bytes rounded up to 4), bottom-up in memory when `bottomUp` (pvScan0 then points at the
// last row of the block and lDelta is negative), cleared to zero. The surface is live (its
// address is its HSURF) until FreeSurface. Null for an unusable format or size.
SURFOBJ* NewBitmapSurface(ULONG format, LONG cx, LONG cy, LONG stride = 0, bool bottomUp = false);
void FreeSurface(SURFOBJ* surface);
// Bytes of one row of `cx` pixels at `bpp`, rounded up to `align` bytes.
size_t RowBytes(LONG cx, ULONG bpp, size_t align);

struct SurfaceDeleter {
    void operator()(SURFOBJ* surface) const { FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SURFOBJ, SurfaceDeleter>;
inline SurfacePtr MakeSurface(ULONG format, LONG cx, LONG cy, LONG stride = 0,
                              bool bottomUp = false) {
    return SurfacePtr(NewBitmapSurface(format, cx, cy, stride, bottomUp));
}

// ---- Engine records handed to drivers ---------------------------------------------------------
//
// Each record lives for one drawing call. The callbacks find the engine's own data behind a
// record through a registry of live records, so a record the engine did not make is never
// read beyond its public fields.

// The clip of one drawing: the rectangles of the device context's clip that meet the drawing's
// bounds, as DC_TRIVIAL (nothing to cut beyond the target surface), DC_RECT or DC_COMPLEX.
class ClipRecord {
  public:
    ClipRecord();
    ~ClipRecord();
    ClipRecord(const ClipRecord&) = delete;
    ClipRecord& operator=(const ClipRecord&) = delete;

    // `clip`: the visible rectangles of the target (non-overlapping, inside the surface).
    // `bounds`: a rectangle that holds every pixel the drawing may change. `bounded`: the entry
    // itself keeps within `bounds` (false for DrvPaint, which fills the whole clip). Returns
    // false when no pixel of the drawing is visible.
    bool Set(const std::vector<RECTL>& clip, const RECTL& bounds, bool bounded);
    CLIPOBJ* Get() { return &record_; }
    const std::vector<RECTL>& Rects() const { return rects_; }

    // Enumeration for the callbacks.
    ULONG EnumStart(ULONG direction, ULONG limit);
    BOOL Enum(ULONG bytes, ULONG* buffer);

  private:
    CLIPOBJ record_{};
    std::vector<RECTL> rects_;
    std::vector<size_t> order_;
    size_t next_ = 0;
};

// A path of closed or open figures, points in 28.4.
class PathRecord {
  public:
    PathRecord();
    ~PathRecord();
    PathRecord(const PathRecord&) = delete;
    PathRecord& operator=(const PathRecord&) = delete;

    void AddFigure(const std::vector<POINTFIX>& points, bool closed);
    // Moves every point by whole pixels.
    void Offset(LONG dx, LONG dy);
    PATHOBJ* Get() { return &record_; }
    bool Empty() const { return figures_.empty(); }
    // The bounds of the points, in 28.4 (inclusive).
    RECTFX Bounds() const;

    void EnumStart() { next_ = 0; }
    BOOL Enum(PATHDATA* data);

  private:
    struct Figure {
        size_t first;
        size_t count;
        bool closed;
    };
    PATHOBJ record_{};
    std::vector<POINTFIX> points_;
    std::vector<Figure> figures_;
    size_t next_ = 0;
};

// A brush for one target: a solid pixel value, or a pattern already in the target's format
// that BRUSHOBJ_pvGetRbrush realises on demand (DrvRealizeBrush for the screen, EngRealizeBrush
// for engine bitmaps).
class BrushRecord {
  public:
    BrushRecord();
    ~BrushRecord();
    BrushRecord(const BrushRecord&) = delete;
    BrushRecord& operator=(const BrushRecord&) = delete;

    void SetSolid(ULONG pixel);
    // The pattern is realised by `realize` when given (the driver of a device made by
    // CreateDCW), else by the display driver for the screen, else by the engine.
    void SetPattern(SurfacePtr pattern, SURFOBJ* target, bool screen,
                    PFN_DrvRealizeBrush realize = nullptr);
    BRUSHOBJ* Get() { return &record_; }

    void* Alloc(ULONG bytes);
    void* Realize();

  private:
    BRUSHOBJ record_{};
    SurfacePtr pattern_;
    SURFOBJ* target_ = nullptr;
    bool screen_ = false;
    PFN_DrvRealizeBrush realize_ = nullptr;
    bool realizing_ = false;
    std::vector<std::unique_ptr<uint64_t[]>> blocks_;
};

// XO_SRCPALETTE / XO_DESTPALETTE of XLATEOBJ_cGetPalette.
inline constexpr ULONG kXlateSourcePalette = 1;
inline constexpr ULONG kXlateTargetPalette = 2;

// A colour translation: trivial, or a table from source values to target pixel values. It
// also carries both palettes as COLORREFs for XLATEOBJ_cGetPalette.
class XlateRecord {
  public:
    XlateRecord();
    ~XlateRecord();
    XlateRecord(const XlateRecord&) = delete;
    XlateRecord& operator=(const XlateRecord&) = delete;

    void SetTrivial();
    void SetTable(std::vector<ULONG> table);
    void SetPalettes(std::vector<COLORREF> source, USHORT sourceType, std::vector<COLORREF> target,
                     USHORT targetType);
    XLATEOBJ* Get() { return &record_; }
    ULONG GetPalette(ULONG which, ULONG count, ULONG* out) const;

  private:
    XLATEOBJ record_{};
    std::vector<ULONG> table_;
    std::vector<COLORREF> source_;
    std::vector<COLORREF> target_;
};

// Palette entries handed to DrvSetPalette.
class PaletteRecord {
  public:
    explicit PaletteRecord(std::vector<COLORREF> colors);
    ~PaletteRecord();
    PaletteRecord(const PaletteRecord&) = delete;
    PaletteRecord& operator=(const PaletteRecord&) = delete;
    PALOBJ* Get() { return &record_; }
    ULONG GetColors(ULONG start, ULONG count, ULONG* out) const;

  private:
    PALOBJ record_{};
    std::vector<COLORREF> colors_;
};

// ---- Colour spaces ----------------------------------------------------------------------------

// How a surface's pixel values stand for colours.
struct ColorSpace {
    ULONG format = 0;              // BMF_*
    std::vector<COLORREF> palette; // indexed formats; empty: grey (1 to 8 bits) or direct
    std::array<DWORD, 3> masks{};  // direct formats with their own masks (5-5-5, bit fields);
                                   // all zero: the engine's 5-6-5 or 8-8-8
    bool monochrome = false;       // a monochrome device bitmap (black, white)
    bool screen = false;           // the display: palette colours through DrvRealizeColor

    ULONG Bits() const { return eng::BitsPerPixel(format); }
    bool Indexed() const { return !palette.empty(); }
    bool CustomMasks() const { return masks[0] | masks[1] | masks[2]; }
    eng::Palette EngPalette() const {
        return palette.empty() ? eng::Palette{}
                               : eng::Palette{palette.data(), static_cast<ULONG>(palette.size())};
    }
    // Same pixel values mean the same colours.
    bool SameAs(const ColorSpace& other) const;
};

// The pixel value of a colour (its top byte cleared) in a colour space.
ULONG RealizeColor(const ColorSpace& space, COLORREF color);
COLORREF UnrealizeColor(const ColorSpace& space, ULONG pixel);
// A direct colour with masks, and back.
ULONG EncodeMasks(const std::array<DWORD, 3>& masks, COLORREF color);
COLORREF DecodeMasks(const std::array<DWORD, 3>& masks, ULONG pixel);

// The default palette of a palette device at 1, 2, 4 (grey ramps) and 8 bits (the 16 standard
// colours, a 6 x 6 x 6 colour cube and a grey ramp).
std::vector<COLORREF> DefaultPalette(ULONG bits);
// The 16 standard colours.
const std::array<COLORREF, 16>& StandardColors();

// ---- The screen -------------------------------------------------------------------------------

struct ScreenState {
    bool enabled = false;
    SURFOBJ* surface = nullptr; // the primary surface
    ColorSpace space;           // its format; palette devices: the system palette
    bool paletteDevice = false;
};
// Valid with the lock held.
ScreenState& Screen();
// Loads entries into the system palette of a palette device (DrvSetPalette); false elsewhere.
bool SetSystemPalette(ULONG start, const std::vector<COLORREF>& colors);
// The colour space of a display driver's primary surface: its format (from the surface, else
// from GDIINFO), the masks the driver reports when they are not the standard ones, and whether
// it is a palette device (whose palette the caller then loads). False when the format has no
// depth the engine draws.
bool DisplayColorSpace(const SURFOBJ& surface, const DRVENABLEDATA& entries, DHPDEV pdev,
                       const GDIINFO& gdiInfo, const DEVINFO& devInfo, ColorSpace& space,
                       bool& paletteDevice);

// ---- Devices of other display drivers (gdi_external.cpp) ----------------------------------------

// A display device that CreateDCW enabled on a display driver named by its file (an external
// output's driver), beside the screen. Drawing on its device context goes through its driver's
// entries on its primary surface, as drawing on the screen goes through the display driver's.
//
// The GDI holds its own reference on the driver's module, whichever process made the context:
// a display driver that opens an output while serving some program's drawing keeps it after
// that program has ended. The device goes down when its context is deleted, or when the device
// stops (the screen's display is disabled), whichever comes first.
struct DriverDevice {
    kernel::Module* module = nullptr; // the GDI's reference on the driver's module
    DRVENABLEDATA entries{};
    DHPDEV pdev = nullptr;
    SURFOBJ* surface = nullptr; // the primary surface the driver enabled
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    ColorSpace space;
    bool paletteDevice = false;
    bool enabled = false; // PDEV and surface are up; nothing of the driver is called after
};
// Disables the device's surface and PDEV (once) and returns the module reference that the
// caller gives back with ReleaseDriverModule, outside the display lock when it can (the module's
// detach may draw); null when there is none.
kernel::Module* DisableDriverDevice(DriverDevice& device);
void ReleaseDriverModule(kernel::Module* module);
// Disables every device made by CreateDCW and lets their modules go (the device stops).
void DisableDriverDevices();

// ---- GDI objects ------------------------------------------------------------------------------

enum class ObjectKind {
    Pen = 1,
    Brush = 2,
    DC = 3,
    Palette = 5,
    Font = 6,
    Bitmap = 7,
    Region = 8,
    Icon = 100
};

struct DeviceContext;

struct GdiObject {
    explicit GdiObject(ObjectKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    const ObjectKind kind;
    HGDIOBJ handle = nullptr;
    bool stock = false;
    // How many states of device contexts (current and saved) hold the object.
    int uses = 0;
    // For bitmaps: the device context whose states hold it.
    DeviceContext* owner = nullptr;
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(ObjectKind::Pen) {}
    UINT style = PS_SOLID;
    LONG width = 1;
    COLORREF color = 0;
};

struct BitmapObject;

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(ObjectKind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    std::shared_ptr<BitmapObject> pattern; // the brush's own copy
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(ObjectKind::Font) {}
    LOGFONTW logFont{};
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(ObjectKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
    // Palettes made by EngCreatePalette: PAL_INDEXED, PAL_BITFIELDS, PAL_RGB or PAL_BGR.
    ULONG mode = PAL_INDEXED;
    std::array<ULONG, 3> masks{};
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(ObjectKind::Region) {}
    Region region;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(ObjectKind::Bitmap) {}
    SurfacePtr surface;
    ColorSpace space;
    bool dib = false;          // a DIB section: the program addresses the bits
    BITMAPINFOHEADER header{}; // DIB sections: the header they were made from
    LONG widthBytes = 0;       // bytes per row as GetObject reports it
    LONG Width() const { return surface->sizlBitmap.cx; }
    LONG Height() const { return surface->sizlBitmap.cy; }
};

struct IconObject : GdiObject {
    IconObject() : GdiObject(ObjectKind::Icon) {}
    std::shared_ptr<BitmapObject> mask;  // 1 bit; the AND mask (height of the icon)
    std::shared_ptr<BitmapObject> color; // the XOR image; null for a monochrome icon, whose
                                         // image is the lower half of a double-height mask
    bool isIcon = true;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    LONG Width() const { return mask->Width(); }
    LONG Height() const { return color ? mask->Height() : mask->Height() / 2; }
};

// A counted hold on an object by one state of a device context.
template <class T>
class Use {
  public:
    Use() = default;
    Use(std::shared_ptr<T> object, DeviceContext* dc) : object_(std::move(object)), dc_(dc) {
        Acquire();
    }
    Use(const Use& other) : object_(other.object_), dc_(other.dc_) { Acquire(); }
    Use& operator=(const Use& other) {
        if (this != &other) {
            Release();
            object_ = other.object_;
            dc_ = other.dc_;
            Acquire();
        }
        return *this;
    }
    ~Use() { Release(); }
    T* operator->() const { return object_.get(); }
    T& operator*() const { return *object_; }
    T* get() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    void Acquire() {
        if (object_) {
            ++object_->uses;
            object_->owner = dc_;
        }
    }
    void Release() {
        if (object_ && --object_->uses == 0)
            object_->owner = nullptr;
        object_.reset();
    }
    std::shared_ptr<T> object_;
    DeviceContext* dc_ = nullptr;
};

struct DCState {
    Use<PenObject> pen;
    Use<BrushObject> brush;
    Use<FontObject> font;
    Use<PaletteObject> palette;
    Use<BitmapObject> bitmap; // memory device contexts
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int fillMode = ALTERNATE;
    POINT brushOrg{0, 0};
    POINT position{0, 0};
    std::optional<Region> clip; // device coordinates; none: no clip region
};

struct DeviceContext : GdiObject {
    DeviceContext() : GdiObject(ObjectKind::DC) {}
    bool memory = false;
    // A device context of a window (GetDC, GetWindowDC, BeginPaint): it draws on the screen with
    // its origin at the window's client area (`wholeWindow`: at the window rectangle's corner),
    // within what of the window is visible at the moment of each drawing call.
    HWND window = nullptr;
    bool wholeWindow = false;
    // BeginPaint's update region (the context's coordinates): the drawing stays inside it.
    std::optional<Region> paint;
    // A device context of a device made by CreateDCW: that device; a memory device context: the
    // device it is compatible with. Null: the screen.
    std::shared_ptr<DriverDevice> device;
    DCState state;
    std::vector<DCState> saved;
};

// The handle table. Handles are distinct from kernel handles.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> Find(HGDIOBJ handle, ObjectKind kind) {
    auto object = FindObject(handle);
    if (!object || object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}
bool RemoveObject(HGDIOBJ handle);
DeviceContext* FindDC(HDC dc);
std::shared_ptr<BitmapObject> FindBitmap(HBITMAP bitmap);
std::shared_ptr<GdiObject> StockObject(int index);
std::shared_ptr<BitmapObject> StockBitmap(); // the 1 x 1 monochrome bitmap of new memory DCs
// A new device context in its default state: a memory one (compatible with `device`, null for
// the screen) or one that draws on `device` (null: the screen).
HDC NewDeviceContext(bool memory, std::shared_ptr<DriverDevice> device = nullptr);
// A new device context of a window (see DeviceContext::window), kept inside `paint` when given.
// Null when the window does not exist or no display is enabled.
HDC NewWindowDC(HWND window, bool wholeWindow, const Region* paint = nullptr);

// A new bitmap object (not in the handle table) of a format and colour space, zeroed; rows
// `stride` bytes apart (0: 4-byte aligned), bottom-up when asked. Null when too big.
std::shared_ptr<BitmapObject> NewBitmap(const ColorSpace& space, LONG cx, LONG cy, LONG stride = 0,
                                        bool bottomUp = false);
// A copy of a bitmap with its own bits (used by brushes and icons).
std::shared_ptr<BitmapObject> CopyBitmap(const BitmapObject& bitmap);

// ---- Drawing targets and the DDI decomposition ------------------------------------------------

// The display driver interface entries that draw on one target: the display driver's for the
// screen, the engine's for engine bitmaps.
struct DdiEntries {
    PFN_DrvBitBlt bitBlt = nullptr;
    PFN_DrvCopyBits copyBits = nullptr;
    PFN_DrvAnyBlt anyBlt = nullptr;
    PFN_DrvTransparentBlt transparentBlt = nullptr;
    PFN_DrvPaint paint = nullptr;
    PFN_DrvFillPath fillPath = nullptr;
    PFN_DrvStrokePath strokePath = nullptr;
};

// What a device context draws on, resolved for one call. Coordinates above the DDI calls are
// the device context's; `origin` is where its (0, 0) lies on the surface (a window's corner for
// a window's device context, else (0, 0)), and the DDI calls move the drawing there.
struct Target {
    DeviceContext* dc = nullptr;
    SURFOBJ* surface = nullptr;
    POINTL origin{0, 0};
    bool screen = false;
    DriverDevice* device = nullptr; // the surface of a device made by CreateDCW
    const ColorSpace* space = nullptr;
    std::vector<RECTL> clip; // visible rectangles (the context's coordinates, inside the surface)
    DdiEntries entries;
    // The surface in the context's coordinates.
    RECTL Bounds() const {
        return RECTL{-origin.x, -origin.y, surface->sizlBitmap.cx - origin.x,
                     surface->sizlBitmap.cy - origin.y};
    }
};
// False (ERROR_INVALID_HANDLE or ERROR_NOT_READY for a screen without display) when the device
// context cannot be drawn on.
bool ResolveTarget(DeviceContext& dc, Target& target);

// The pixel value of a colour on a target (PALETTEINDEX through the selected palette).
ULONG TargetColor(const Target& target, COLORREF color);

// A brush realised for a target: false when it draws nothing (a null brush).
bool PrepareBrush(const Target& target, const BrushObject& brush, BrushRecord& out);

// A source as the entries see it: a surface in the target's format (or translated by `xlate`).
struct Source {
    SURFOBJ* surface = nullptr;
    POINTL offset{0, 0}; // added to source coordinates (for temporary copies)
    XlateRecord xlate;
    bool converted = false; // the pixels were converted into the target's format
    SurfacePtr temp;
};
// Prepares `rect` of a source surface (an engine bitmap, the screen when `screen`, or the surface
// of `device`) for drawing on `target`: direct formats are converted, indexed and monochrome ones
// get a table. A device's surface goes to the entries as it is when the target is that device,
// or another device whose format it has (or that a table translates to); otherwise it is read
// through its driver's DrvCopyBits first. `needPixels` asks for a source the engine can read
// (an engine bitmap) whatever the target. The monochrome rules use the target's text and
// background colours, and `srcBk`, the source's background.
bool PrepareSource(const Target& target, SURFOBJ* surface, const ColorSpace& space, bool screen,
                   const RECTL& rect, COLORREF srcBk, Source& out, DriverDevice* device = nullptr,
                   bool needPixels = false);

// The DDI calls. Coordinates are device coordinates; each builds its clip from the target.
BOOL DdiPaint(const Target& target, const RECTL& area, BrushRecord& brush, MIX mix);
// A plain source copy goes to DrvCopyBits unless `copyBits` is false.
BOOL DdiBitBlt(const Target& target, const RECTL& rect, Source* source, POINTL sourcePoint,
               SURFOBJ* mask, POINTL maskPoint, BrushRecord* brush, ROP4 rop4,
               bool copyBits = true);
BOOL DdiStretch(const Target& target, const RECTL& rect, Source& source, const RECTL& sourceRect,
                BrushRecord* brush, ROP4 rop4);
BOOL DdiTransparent(const Target& target, const RECTL& rect, Source& source,
                    const RECTL& sourceRect, ULONG transColor);
BOOL DdiFill(const Target& target, PathRecord& path, BrushRecord& brush, MIX mix, FLONG mode);
BOOL DdiStroke(const Target& target, PathRecord& path, BrushRecord& brush, MIX mix);

// Reads `rect` of the screen into a new engine bitmap of the screen's format (DrvCopyBits).
SurfacePtr ReadScreen(const RECTL& rect);
// Reads `rect` of a device's surface through its driver (DrvCopyBits, else DrvBitBlt) into a new
// engine bitmap of `format`; null when the driver cannot.
SurfacePtr ReadDeviceSurface(const DRVENABLEDATA& entries, SURFOBJ* surface, ULONG format,
                             const RECTL& rect);

// Pixel values of engine bitmaps (the caller keeps (x, y) inside the surface).
ULONG ReadPixel(const SURFOBJ* surface, LONG x, LONG y);
void WritePixel(SURFOBJ* surface, LONG x, LONG y, ULONG value);
// A new engine bitmap of `to`'s format holding `rect` of `source` colour by colour (pixels
// outside the source stay 0).
SurfacePtr ConvertRect(SURFOBJ* source, const ColorSpace& from, const RECTL& rect,
                       const ColorSpace& to);

// What a ROP3 reads.
inline bool RopReadsPattern(ULONG rop3) {
    return (((rop3 >> 4) ^ rop3) & 0x0Fu) != 0;
}
inline bool RopReadsSource(ULONG rop3) {
    return (((rop3 >> 2) ^ rop3) & 0x33u) != 0;
}

// A source of a blit: a device context's surface or a bitmap.
struct BlitSource {
    SURFOBJ* surface = nullptr;
    POINTL origin{0, 0}; // where the source context's (0, 0) lies on the surface
    const ColorSpace* space = nullptr;
    bool screen = false;
    DriverDevice* device = nullptr;        // the surface of a device made by CreateDCW
    COLORREF bkColor = RGB(255, 255, 255); // the monochrome rule's background
};
// The blits of BitBlt, StretchBlt, MaskBlt and TransparentImage, in device coordinates. A
// negative width or height on one side mirrors. Equal sizes without mirroring become DrvBitBlt
// (DrvCopyBits for a plain copy, except between two devices, where the target's DrvBitBlt gets
// the other device's surface); others DrvAnyBlt, or DrvTransparentBlt with `transparent`.
BOOL Blit(const Target& target, LONG x, LONG y, LONG width, LONG height, const BlitSource* source,
          LONG xSource, LONG ySource, LONG widthSource, LONG heightSource, ULONG rop3);
BOOL BlitMasked(const Target& target, RECTL rect, const BlitSource* source, POINTL sourcePoint,
                SURFOBJ* mask, POINTL maskPoint, ROP4 rop4);
BOOL BlitTransparent(const Target& target, LONG x, LONG y, LONG width, LONG height,
                     const BlitSource& source, LONG xSource, LONG ySource, LONG widthSource,
                     LONG heightSource, COLORREF transparent);

// ---- Text (gdi_text.cpp) ----------------------------------------------------------------------
std::shared_ptr<FontObject> DefaultFont();

} // namespace gwes
