// The engine's side of the display driver interface: surfaces, the records handed to drivers
// (clip, path, brush, translation and palette objects) and the callback table through which
// drivers read them.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "gdi.h"
#include "kernel.h"

namespace gwes {
namespace {

// ---- Live surfaces ----------------------------------------------------------------------------

struct SurfaceRecord {
    // The address of this member is the surface's handle and its key in the live table, so a
    // record must stay where it was allocated.
    SURFOBJ surface{};
    std::unique_ptr<uint64_t[]> bits; // 8-byte aligned block
    // Bytes the rows take up; the allocation itself is rounded up to whole 8-byte words and is a
    // little larger.
    size_t blockSize = 0;
};

// The keys are plain addresses, so a handle can be looked up without being dereferenced. The
// records sit behind unique_ptr, which keeps those addresses fixed when the map rehashes.
struct SurfaceTable {
    std::mutex mutex; // a leaf lock: nothing is called while it is held
    std::unordered_map<const SURFOBJ*, std::unique_ptr<SurfaceRecord>> live;
    ULONG uniq = 0;
};

SurfaceTable& Surfaces() {
    static SurfaceTable table;
    return table;
}

// Takes ownership and makes the surface live. The pointer is read before the record moves into the
// map and stays valid until FreeSurface, because moving the unique_ptr does not move the record.
SURFOBJ* Register(std::unique_ptr<SurfaceRecord> record) {
    SURFOBJ* surface = &record->surface;
    surface->hsurf = reinterpret_cast<HSURF>(surface);
    auto& table = Surfaces();
    std::lock_guard guard(table.mutex);
    // Incremented under the table's lock, so concurrent creations get different numbers; the first
    // surface gets 1.
    surface->iUniq = ++table.uniq;
    table.live.emplace(surface, std::move(record));
    return surface;
}

// The largest engine bitmap: a panel is far smaller; anything near this is a bad request.
constexpr size_t kMaxSurfaceBytes = size_t{1} << 28;

// ---- Registries of live records ---------------------------------------------------------------

template <class Owner>
class Registry {
  public:
    // Keeps a bare pointer and owns nothing: the record classes add themselves in their
    // constructors and must remove themselves in their destructors.
    void Add(const void* record, Owner* owner) {
        std::lock_guard guard(mutex_);
        map_[record] = owner;
    }
    void Remove(const void* record) {
        std::lock_guard guard(mutex_);
        map_.erase(record);
    }
    // The lock covers the lookup and not the use of the result, so the owner has to stay alive
    // until the callback has finished with it.
    Owner* Find(const void* record) {
        std::lock_guard guard(mutex_);
        auto it = map_.find(record);
        return it == map_.end() ? nullptr : it->second;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<const void*, Owner*> map_;
};

// Each record type has its own registry, so a pointer of one kind passed to another kind's
// callback is not found there.
Registry<ClipRecord>& Clips() {
    static Registry<ClipRecord> registry;
    return registry;
}
Registry<PathRecord>& Paths() {
    static Registry<PathRecord> registry;
    return registry;
}
Registry<BrushRecord>& Brushes() {
    static Registry<BrushRecord> registry;
    return registry;
}
Registry<XlateRecord>& Xlates() {
    static Registry<XlateRecord> registry;
    return registry;
}
Registry<PaletteRecord>& Pals() {
    static Registry<PaletteRecord> registry;
    return registry;
}

// Atomic because the counter has no lock of its own; the first clip gets 1.
ULONG NextClipUniq() {
    static std::atomic<ULONG> uniq{0};
    return ++uniq;
}

// Brushes' hatch argument for patterns that are not one of the standard hatches.
constexpr ULONG kNotAHatch = 6;

// ---- The callbacks ----------------------------------------------------------------------------

PVOID APIENTRY CbAllocRbrush(BRUSHOBJ* brush, ULONG bytes) {
    // Normally reached from inside BrushRecord::Realize: the realizing function calls back here,
    // and the block it gets becomes the brush's pvRbrush.
    BrushRecord* owner = Brushes().Find(brush);
    return owner ? owner->Alloc(bytes) : nullptr;
}

// A brush that is not registered has no pattern to realize here, so its public pvRbrush is
// returned as it stands.
PVOID APIENTRY CbGetRbrush(BRUSHOBJ* brush) {
    if (brush == nullptr)
        return nullptr;
    BrushRecord* owner = Brushes().Find(brush);
    return owner ? owner->Realize() : brush->pvRbrush;
}

ULONG APIENTRY CbClipEnumStart(CLIPOBJ* clip, BOOL /*all*/, ULONG /*type*/, ULONG direction,
                               ULONG limit) {
    ClipRecord* owner = Clips().Find(clip);
    return owner ? owner->EnumStart(direction, limit) : 0;
}

BOOL APIENTRY CbClipEnum(CLIPOBJ* clip, ULONG bytes, ULONG* buffer) {
    ClipRecord* owner = Clips().Find(clip);
    if (owner == nullptr) {
        // Writing a zero count lets a driver that reads the count before the return value see an
        // empty batch.
        if (buffer != nullptr && bytes >= sizeof(ULONG))
            buffer[0] = 0;
        return FALSE;
    }
    return owner->Enum(bytes, buffer);
}

ULONG APIENTRY CbPalGetColors(PALOBJ* palette, ULONG start, ULONG count, ULONG* colors) {
    PaletteRecord* owner = Pals().Find(palette);
    return owner ? owner->GetColors(start, count, colors) : 0;
}

VOID APIENTRY CbPathEnumStart(PATHOBJ* path) {
    if (PathRecord* owner = Paths().Find(path))
        owner->EnumStart();
}

BOOL APIENTRY CbPathEnum(PATHOBJ* path, PATHDATA* data) {
    if (data == nullptr)
        return FALSE;
    PathRecord* owner = Paths().Find(path);
    if (owner == nullptr) {
        *data = PATHDATA{};
        return FALSE;
    }
    return owner->Enum(data);
}

VOID APIENTRY CbPathGetBounds(PATHOBJ* path, RECTFX* bounds) {
    if (bounds == nullptr)
        return;
    PathRecord* owner = Paths().Find(path);
    *bounds = owner ? owner->Bounds() : RECTFX{};
}

ULONG APIENTRY CbXlateGetPalette(XLATEOBJ* xlate, ULONG which, ULONG count, ULONG* colors) {
    XlateRecord* owner = Xlates().Find(xlate);
    return owner ? owner->GetPalette(which, count, colors) : 0;
}

HSURF APIENTRY CbCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    if (size.cx < 0 || size.cy < 0 || KERNEL_INJECTED_FAILURE(host::FailureSite::EngineMemory))
        return nullptr;
    auto record = std::make_unique<SurfaceRecord>();
    record->surface.dhsurf = dhsurf;
    record->surface.sizlBitmap = size;
    record->surface.iBitmapFormat = format;
    record->surface.iType = STYPE_DEVICE;
    SURFOBJ* surface = Register(std::move(record));
    return surface->hsurf;
}

// The handle is looked up first, so null or a handle that is no longer live gives FALSE.
BOOL APIENTRY CbDeleteSurface(HSURF handle) {
    SURFOBJ* surface = SurfaceFromHandle(handle);
    if (surface == nullptr)
        return FALSE;
    FreeSurface(surface);
    return TRUE;
}

HBITMAP APIENTRY CbCreateDeviceBitmap(DHSURF dhsurf, SIZEL size, ULONG format) {
    if (size.cx < 0 || size.cy < 0 || KERNEL_INJECTED_FAILURE(host::FailureSite::EngineMemory))
        return nullptr;
    auto record = std::make_unique<SurfaceRecord>();
    record->surface.dhsurf = dhsurf;
    record->surface.sizlBitmap = size;
    record->surface.iBitmapFormat = format;
    record->surface.iType = STYPE_DEVBITMAP;
    SURFOBJ* surface = Register(std::move(record));
    return reinterpret_cast<HBITMAP>(surface->hsurf);
}

HPALETTE APIENTRY CbCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green,
                                  FLONG blue) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::EngineMemory))
        return nullptr;
    GdiLock lock(DisplayLock());
    auto palette = std::make_shared<PaletteObject>();
    palette->mode = mode;
    if (mode == PAL_INDEXED) {
        // A palette of more entries than an 8-bit index reaches is of no use to the engine.
        constexpr ULONG kMaxEntries = 4096;
        if (count > kMaxEntries || (count > 0 && colors == nullptr))
            return nullptr;
        for (ULONG i = 0; i < count; ++i) {
            const COLORREF c = colors[i];
            palette->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
        }
    } else if (mode == PAL_BITFIELDS) {
        palette->masks = {red, green, blue};
    } else if (mode != PAL_RGB && mode != PAL_BGR) {
        return nullptr;
    }
    return static_cast<HPALETTE>(AddObject(palette));
}

} // namespace

// ---- Display and callbacks ----------------------------------------------------------------------

DisplayDriver& Display() {
    static DisplayDriver display;
    return display;
}

// Recursive because a thread may take it again further down: a drawing call that already holds it
// can reach BrushRecord::Realize, which locks it too. A plain mutex would deadlock there.
std::recursive_mutex& DisplayLock() {
    static std::recursive_mutex lock;
    return lock;
}

ENGCALLBACKS* EngineCallbacks() {
    // The initialisers are matched by position, so their order must follow the member order of
    // ENGCALLBACKS. The table is static, so a driver may keep the pointer.
    static ENGCALLBACKS callbacks{
        CbAllocRbrush,     CbGetRbrush,           CbClipEnumStart, CbClipEnum,
        CbPalGetColors,    CbPathEnumStart,       CbPathEnum,      CbPathGetBounds,
        CbXlateGetPalette, CbCreateDeviceSurface, CbDeleteSurface, CbCreateDeviceBitmap,
        CbCreatePalette,
    };
    return &callbacks;
}

SURFOBJ* SurfaceFromHandle(HSURF handle) {
    auto& table = Surfaces();
    std::lock_guard guard(table.mutex);
    auto it = table.live.find(reinterpret_cast<const SURFOBJ*>(handle));
    return it == table.live.end() ? nullptr : &it->second->surface;
}

// ---- Engine bitmaps -----------------------------------------------------------------------------

size_t RowBytes(LONG cx, ULONG bpp, size_t align) {
    // Rounds bits up to bytes, then bytes up to the alignment: 5 pixels at 24 bpp are 15 bytes, or
    // 16 at align 4; 10 pixels at 1 bpp are 2 bytes, or 4. The width must not be negative, since
    // the cast would turn it into a huge value.
    const size_t bytes = (static_cast<size_t>(cx) * bpp + 7) / 8;
    return (bytes + align - 1) / align * align;
}

SURFOBJ* NewBitmapSurface(ULONG format, LONG cx, LONG cy, LONG stride, bool bottomUp) {
    const ULONG bpp = eng::BitsPerPixel(format);
    // A format without a known depth is refused. The limit of 2^20 on each side also bounds the
    // width before RowBytes multiplies it.
    if (bpp == 0 || cx < 0 || cy < 0 || cx > (1 << 20) || cy > (1 << 20))
        return nullptr;
    const size_t minimum = RowBytes(cx, bpp, 1);
    // A stride of zero or less selects the default, rows rounded up to 4 bytes; a positive one is
    // used as given if it holds a full row.
    const size_t rowBytes = stride > 0 ? static_cast<size_t>(stride) : RowBytes(cx, bpp, 4);
    if (rowBytes < minimum || rowBytes > kMaxSurfaceBytes)
        return nullptr;
    const size_t block = rowBytes * static_cast<size_t>(cy);
    if (block > kMaxSurfaceBytes)
        return nullptr;
    auto record = std::make_unique<SurfaceRecord>();
    record->blockSize = block;
    // The extra word covers a remainder and keeps the array non-empty for a zero-sized block: 12
    // bytes take 2 words, 16 take 3, 0 takes 1. The trailing parentheses clear the memory, and
    // nothrow turns a failed allocation into the null tested next.
    record->bits.reset(new (std::nothrow) uint64_t[block / 8 + 1]());
    if (!record->bits)
        return nullptr;
    BYTE* base = reinterpret_cast<BYTE*>(record->bits.get());
    SURFOBJ& so = record->surface;
    so.sizlBitmap = SIZEL{cx, cy};
    so.cjBits = static_cast<ULONG>(block);
    so.pvBits = base;
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    // Row 0 is stored last and the stride is negative: with 8-byte rows and a height of 3, pvScan0
    // is base + 16 and lDelta is -8, so row 2 lies at base. A height of zero takes the other
    // branch, as cy - 1 would point before the block.
    if (bottomUp && cy > 0) {
        so.pvScan0 = base + rowBytes * static_cast<size_t>(cy - 1);
        so.lDelta = -static_cast<LONG>(rowBytes);
        so.fjBitmap = 0;
    } else {
        so.pvScan0 = base;
        so.lDelta = static_cast<LONG>(rowBytes);
        so.fjBitmap = BMF_TOPDOWN;
    }
    return Register(std::move(record));
}

void FreeSurface(SURFOBJ* surface) {
    if (surface == nullptr)
        return;
    // Declared before the guard, so it is destroyed after the guard has unlocked.
    std::unique_ptr<SurfaceRecord> released; // freed outside the table's lock
    auto& table = Surfaces();
    std::lock_guard guard(table.mutex);
    auto it = table.live.find(surface);
    // A surface that is not in the table is left alone, so its memory is not touched here.
    if (it == table.live.end())
        return;
    released = std::move(it->second);
    table.live.erase(it);
}

// ---- Clip objects -------------------------------------------------------------------------------

ClipRecord::ClipRecord() {
    // Callbacks receive only the address of record_ and get back to this object through the
    // registry; the class is not copyable, so the pair stays matched.
    Clips().Add(&record_, this);
}
ClipRecord::~ClipRecord() {
    Clips().Remove(&record_);
}

bool ClipRecord::Set(const std::vector<RECTL>& clip, const RECTL& bounds, bool bounded) {
    rects_.clear();
    for (const RECTL& r : clip) {
        const RECTL part = RectIntersect(r, bounds);
        if (!RectEmpty(part))
            rects_.push_back(part);
    }
    next_ = 0;
    order_.clear();
    record_ = CLIPOBJ{};
    record_.iUniq = NextClipUniq();
    record_.iMode = CT_RECTANGLES;
    if (rects_.empty())
        return false;
    if (rects_.size() == 1) {
        record_.rclBounds = rects_[0];
        record_.iDComplexity = bounded && RectEqual(rects_[0], bounds) ? DC_TRIVIAL : DC_RECT;
        record_.iFComplexity = FC_RECT;
        return true;
    }
    record_.rclBounds = RectBounds(rects_);
    record_.iDComplexity = DC_COMPLEX;
    record_.iFComplexity = rects_.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    return true;
}

// Sorts indices and leaves rects_ alone, so Rects() keeps its order. The limit affects only the
// returned count: above it the result is 0xFFFFFFFF, yet Enum still delivers every rectangle.
ULONG ClipRecord::EnumStart(ULONG direction, ULONG limit) {
    order_.resize(rects_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    // Rows go down unless asked up; within a row, left to right unless asked leftwards. The
    // rectangles do not overlap, so ordering by their top-left corners gives such an order.
    const bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
    // Direction values other than the four named ones leave both flags false, which gives top to
    // bottom, left to right.
    const bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        const RECTL& ra = rects_[a];
        const RECTL& rb = rects_[b];
        // Only strict comparisons are used, since the sort needs equal elements to compare false
        // both ways.
        if (ra.top != rb.top)
            return up ? ra.top > rb.top : ra.top < rb.top;
        return left ? ra.left > rb.left : ra.left < rb.left;
    });
    next_ = 0;
    if (limit != 0 && rects_.size() > limit)
        return 0xFFFFFFFFu;
    return static_cast<ULONG>(rects_.size());
}

BOOL ClipRecord::Enum(ULONG bytes, ULONG* buffer) {
    // The sizes differ when Set has stored rectangles and no enumeration was started, so a default
    // one begins here.
    if (order_.size() != rects_.size())
        EnumStart(CD_ANY, 0);
    if (buffer == nullptr || bytes < sizeof(ULONG))
        return FALSE;
    const size_t header = offsetof(ENUMRECTS, arcl);
    // With a 4-byte header and 16-byte rectangles, a 100-byte buffer holds (100 - 4) / 16 = 6. Ten
    // rectangles then arrive as 6 with TRUE and 4 with FALSE.
    const size_t capacity = bytes >= header ? (bytes - header) / sizeof(RECTL) : 0;
    const size_t remaining = order_.size() - next_;
    const size_t n = std::min(capacity, remaining);
    BYTE* out = reinterpret_cast<BYTE*>(buffer) + header;
    for (size_t i = 0; i < n; ++i)
        std::memcpy(out + i * sizeof(RECTL), &rects_[order_[next_ + i]], sizeof(RECTL));
    buffer[0] = static_cast<ULONG>(n);
    next_ += n;
    // A buffer that holds no rectangle ends the enumeration rather than repeating it for ever.
    if (n == 0)
        return FALSE;
    // FALSE can come together with a filled last batch, so the caller must handle the buffer
    // before it stops.
    return next_ < order_.size() ? TRUE : FALSE;
}

// ---- Path objects -------------------------------------------------------------------------------

PathRecord::PathRecord() {
    Paths().Add(&record_, this);
}
PathRecord::~PathRecord() {
    Paths().Remove(&record_);
}

void PathRecord::AddFigure(const std::vector<POINTFIX>& points, bool closed) {
    if (points.empty())
        return;
    // The figure stores an index and a length, not a pointer, because points_ may reallocate as
    // later figures are added.
    figures_.push_back(Figure{points_.size(), points.size(), closed});
    points_.insert(points_.end(), points.begin(), points.end());
    // Counts line segments: 4 points make 3 when open and 4 when closed, the extra one joining the
    // last point to the first.
    record_.cCurves += static_cast<ULONG>(points.size() - 1 + (closed ? 1 : 0));
}

void PathRecord::Offset(LONG dx, LONG dy) {
    if (dx == 0 && dy == 0)
        return;
    for (POINTFIX& p : points_) {
        // One pixel is 16 units in 28.4, so a move by 3 pixels adds 48. The product has to fit a
        // LONG.
        p.x += static_cast<FIX>(dx * 16);
        p.y += static_cast<FIX>(dy * 16);
    }
}

RECTFX PathRecord::Bounds() const {
    if (points_.empty())
        return RECTFX{};
    // Starts from the first point, since starting from zeros would pull the origin into every box.
    RECTFX box{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const POINTFIX& p : points_) {
        box.xLeft = std::min(box.xLeft, p.x);
        box.yTop = std::min(box.yTop, p.y);
        box.xRight = std::max(box.xRight, p.x);
        box.yBottom = std::max(box.yBottom, p.y);
    }
    return box;
}

// Hands out one whole figure per call. With two figures the calls return TRUE, then FALSE with the
// second figure filled in, then FALSE with cleared data, so the caller must use the data before
// testing the result.
BOOL PathRecord::Enum(PATHDATA* data) {
    if (next_ >= figures_.size()) {
        *data = PATHDATA{};
        return FALSE;
    }
    const Figure& figure = figures_[next_++];
    data->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (figure.closed ? PD_CLOSEFIGURE : 0);
    data->count = static_cast<ULONG>(figure.count);
    // Points straight into points_, so it holds only until another figure is added or the path is
    // destroyed.
    data->pptfx = points_.data() + figure.first;
    return next_ < figures_.size() ? TRUE : FALSE;
}

// ---- Brush objects ------------------------------------------------------------------------------

BrushRecord::BrushRecord() {
    Brushes().Add(&record_, this);
}
BrushRecord::~BrushRecord() {
    Brushes().Remove(&record_);
}

// The pixel value is already in the target's format. Clearing pvRbrush keeps a realization of an
// earlier pattern from being used; its memory stays in blocks_ until the record is destroyed.
void BrushRecord::SetSolid(ULONG pixel) {
    record_.iSolidColor = pixel;
    record_.pvRbrush = nullptr;
    pattern_.reset();
}

// Only stores what Realize needs later. The pattern is owned, but the target is a bare pointer
// that must outlive the brush's use.
void BrushRecord::SetPattern(SurfacePtr pattern, SURFOBJ* target, bool screen,
                             PFN_DrvRealizeBrush realize) {
    // All ones marks the brush as not solid, which sends a driver to pvRbrush or the realizing
    // callback.
    record_.iSolidColor = 0xFFFFFFFFu;
    record_.pvRbrush = nullptr;
    pattern_ = std::move(pattern);
    target_ = target;
    screen_ = screen;
    realize_ = realize;
}

void* BrushRecord::Alloc(ULONG bytes) {
    constexpr ULONG kMaxRealization = 1u << 26;
    if (bytes == 0 || bytes > kMaxRealization)
        return nullptr;
    // Rounds up to 8-byte words, so 13 bytes take 2 words, and clears them.
    auto block = std::unique_ptr<uint64_t[]>(new (std::nothrow) uint64_t[(bytes + 7) / 8]());
    if (!block)
        return nullptr;
    record_.pvRbrush = block.get();
    // Earlier blocks are kept when a new one is allocated, so pointers a driver already holds stay
    // valid for the life of the record.
    blocks_.push_back(std::move(block));
    return record_.pvRbrush;
}

// Returns the cached realization or makes it on first use. The realizing function delivers its
// result through pvRbrush, usually by calling Alloc, and not through its return value.
void* BrushRecord::Realize() {
    if (record_.pvRbrush != nullptr)
        return record_.pvRbrush;
    // The realizing_ flag stops recursion: a realizing function that asks for this brush's
    // realization before allocating one gets null instead of being called again.
    if (!pattern_ || target_ == nullptr || realizing_)
        return nullptr;
    realizing_ = true;
    // The pattern is already in the target's format, so no colour translation is needed.
    XlateRecord trivial;
    BOOL ok = FALSE;
    if (realize_ != nullptr) {
        GdiLock lock(DisplayLock());
        ok = realize_(&record_, target_, pattern_.get(), nullptr, trivial.Get(), kNotAHatch);
    } else if (screen_) {
        GdiLock lock(DisplayLock());
        auto realize = Display().entries.DrvRealizeBrush;
        if (realize != nullptr)
            ok = realize(&record_, target_, pattern_.get(), nullptr, trivial.Get(), kNotAHatch);
    } else {
        ok = EngRealizeBrush(&record_, target_, pattern_.get(), nullptr, trivial.Get(), kNotAHatch);
    }
    realizing_ = false;
    // A failed call may already have allocated a block; dropping the pointer hides the half-made
    // result and lets the next request try again.
    if (!ok)
        record_.pvRbrush = nullptr;
    return record_.pvRbrush;
}

// ---- Translation objects ------------------------------------------------------------------------

XlateRecord::XlateRecord() {
    Xlates().Add(&record_, this);
    SetTrivial();
}
XlateRecord::~XlateRecord() {
    Xlates().Remove(&record_);
}

// Changes only the translation; the palettes set by SetPalettes stay.
void XlateRecord::SetTrivial() {
    table_.clear();
    record_.flXlate = XO_TRIVIAL;
    record_.cEntries = 0;
    record_.pulXlate = nullptr;
}

void XlateRecord::SetTable(std::vector<ULONG> table) {
    table_ = std::move(table);
    record_.flXlate = XO_TABLE;
    record_.cEntries = static_cast<ULONG>(table_.size());
    // Taken after the move, so it points into the table this record owns; it is replaced by the
    // next SetTable or SetTrivial.
    record_.pulXlate = table_.data();
}

// The palettes only answer GetPalette; they do not alter flXlate or the table.
void XlateRecord::SetPalettes(std::vector<COLORREF> source, USHORT sourceType,
                              std::vector<COLORREF> target, USHORT targetType) {
    source_ = std::move(source);
    target_ = std::move(target);
    record_.iSrcType = sourceType;
    record_.iDstType = targetType;
}

ULONG XlateRecord::GetPalette(ULONG which, ULONG count, ULONG* out) const {
    const std::vector<COLORREF>* palette = which == kXlateSourcePalette   ? &source_
                                           : which == kXlateTargetPalette ? &target_
                                                                          : nullptr;
    if (palette == nullptr)
        return 0;
    // A null buffer asks for the palette's size, and count is ignored.
    if (out == nullptr)
        return static_cast<ULONG>(palette->size());
    const size_t n = std::min<size_t>(count, palette->size());
    std::copy_n(palette->begin(), n, out);
    return static_cast<ULONG>(n);
}

// ---- Palette objects ----------------------------------------------------------------------------

PaletteRecord::PaletteRecord(std::vector<COLORREF> colors) : colors_(std::move(colors)) {
    Pals().Add(&record_, this);
}
PaletteRecord::~PaletteRecord() {
    Pals().Remove(&record_);
}

ULONG PaletteRecord::GetColors(ULONG start, ULONG count, ULONG* out) const {
    if (out == nullptr || start >= colors_.size())
        return 0;
    // The start was checked against the size, so the subtraction cannot wrap: with 16 colours,
    // start 10 and count 20 give 6.
    const size_t n = std::min<size_t>(count, colors_.size() - start);
    std::copy_n(colors_.begin() + start, n, out);
    return static_cast<ULONG>(n);
}

} // namespace gwes
