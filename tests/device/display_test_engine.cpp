#include "display_test_engine.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace display_test {

// ---- Pixel layouts ----------------------------------------------------------------------------

ULONG ReadPixel(const BYTE* row, LONG x, ULONG bpp) {
    // The order inside a byte depends on the depth: pixel 0 is the top bit at 1 bpp, the lowest
    // two bits at 2 bpp and the high nibble at 4 bpp. The byte 0x1B therefore reads as 3, 2, 1, 0
    // at 2 bpp. Wider pixels are stored low byte first.
    switch (bpp) {
    case 1:
        return row[x / 8] >> (7 - x % 8) & 1;
    case 2:
        return row[x / 4] >> (2 * (x % 4)) & 3;
    case 4:
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] + 256u * row[2 * x + 1];
    case 24:
        return row[3 * x] + 256u * row[3 * x + 1] + 65536u * row[3 * x + 2];
    default:
        return row[4 * x] + 256u * row[4 * x + 1] + 65536u * row[4 * x + 2] +
               16777216u * row[4 * x + 3];
    }
}

void WritePixel(BYTE* row, LONG x, ULONG bpp, ULONG value) {
    switch (bpp) {
    case 1: {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        // Below 8 bpp the byte is shared, so the neighbouring pixels' bits are kept and just this
        // pixel's bits replaced.
        row[x / 8] = static_cast<BYTE>(value & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
        break;
    }
    case 2: {
        const int shift = 2 * (x % 4);
        row[x / 4] = static_cast<BYTE>((row[x / 4] & ~(3 << shift)) | (value & 3) << shift);
        break;
    }
    case 4:
        if (x % 2 == 0)
            row[x / 2] = static_cast<BYTE>((row[x / 2] & 0x0F) | (value & 15) << 4);
        else
            row[x / 2] = static_cast<BYTE>((row[x / 2] & 0xF0) | (value & 15));
        break;
    default:
        // Handles whole-byte depths, low byte first; value bits above the depth are dropped.
        for (ULONG i = 0; i < bpp / 8; ++i)
            row[bpp / 8 * x + i] = static_cast<BYTE>(value >> (8 * i));
        break;
    }
}

// ---- Bitmap -----------------------------------------------------------------------------------

Bitmap::Bitmap(LONG width, LONG height, ULONG bpp, bool bottomUp, LONG padding)
    : width_(width), height_(height), bpp_(bpp) {
    const LONG rowBytes = RowBytesOf(width, bpp) + padding;
    stride_ = bottomUp ? -rowBytes : rowBytes;
    const size_t body = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    storage_.assign(kGuard + body + kGuard, kGuardByte);
    // A bottom-up bitmap has row 0 last in memory and steps back by a negative stride. With three
    // rows of 8 bytes, rows 0, 1 and 2 start 16, 8 and 0 bytes after the guard. The height test
    // keeps the subtraction from wrapping when there are no rows.
    firstRow_ = kGuard + (bottomUp && height > 0 ? body - rowBytes : 0);
}

size_t Bitmap::RowOffset(LONG y) const {
    // The sum is done in signed arithmetic because stride_ may be negative.
    return static_cast<size_t>(static_cast<ptrdiff_t>(firstRow_) +
                               static_cast<ptrdiff_t>(y) * stride_);
}

// Rebuilds the one embedded surface object on each call, so anything a driver wrote into its
// fields is discarded and earlier pointers see the new contents. pvBits is the lowest address of
// the pixel memory, while pvScan0 is row 0; they differ for bottom-up bitmaps of more than one
// row.
SURFOBJ* Bitmap::Surface() {
    surface_ = SURFOBJ{};
    surface_.sizlBitmap = SIZEL{width_, height_};
    surface_.cjBits = static_cast<ULONG>(storage_.size() - 2 * kGuard);
    surface_.pvBits = storage_.data() + kGuard;
    surface_.pvScan0 = Row(0);
    surface_.lDelta = stride_;
    surface_.iBitmapFormat = BitmapFormatOfBits(bpp_);
    surface_.iType = STYPE_BITMAP;
    surface_.fjBitmap = stride_ > 0 ? BMF_TOPDOWN : 0;
    return &surface_;
}

void Bitmap::Randomize(std::mt19937& rng) {
    // Row padding is randomized too, but the guards are left alone so that GuardsIntact still
    // holds afterwards.
    for (size_t i = kGuard; i + kGuard < storage_.size(); ++i)
        storage_[i] = static_cast<BYTE>(rng());
}

bool Bitmap::GuardsIntact() const {
    // Checks both guards in one pass, the leading one forwards and the trailing one from the last
    // byte backwards.
    for (size_t i = 0; i < kGuard; ++i)
        if (storage_[i] != kGuardByte || storage_[storage_.size() - 1 - i] != kGuardByte)
            return false;
    return true;
}

// Here the other bitmap holds the expected values, and an empty string means equality. The whole
// storage is compared first, so stray writes to padding or guards count even if every pixel
// matches. Otherwise the first differing pixel is reported and the search stops. Both bitmaps need
// the same dimensions, as the loops use this one's.
std::string Bitmap::Difference(const Bitmap& other) const {
    if (storage_ == other.storage_)
        return {};
    std::ostringstream out;
    if (!GuardsIntact() || !other.GuardsIntact())
        out << "guard bytes changed; ";
    for (LONG y = 0; y < height_; ++y) {
        for (LONG x = 0; x < width_; ++x) {
            if (Get(x, y) != other.Get(x, y)) {
                out << "pixel (" << x << ", " << y << "): 0x" << std::hex << Get(x, y)
                    << " where 0x" << other.Get(x, y) << " was expected" << std::dec;
                return out.str();
            }
        }
    }
    out << "bytes outside the pixels differ (row padding or unused bits)";
    return out.str();
}

void Bitmap::CopyFrom(const BYTE* rows, LONG stride) {
    // The full stride is copied, padding included, so each source row must have that many readable
    // bytes. The rows pointer addresses row 0, and the stride parameter may be negative.
    const LONG bytes = std::abs(stride_);
    for (LONG y = 0; y < height_; ++y)
        std::memcpy(Row(y), rows + static_cast<ptrdiff_t>(y) * stride, bytes);
}

// The roles are the reverse of Difference: this bitmap is the expectation and the caller's rows
// are what is tested.
std::string Bitmap::DifferenceFrom(const BYTE* rows, LONG stride) const {
    const LONG bytes = std::abs(stride_);
    for (LONG y = 0; y < height_; ++y) {
        const BYTE* theirs = rows + static_cast<ptrdiff_t>(y) * stride;
        if (std::memcmp(Row(y), theirs, bytes) == 0)
            continue;
        for (LONG x = 0; x < width_; ++x) {
            const ULONG have = ReadPixel(theirs, x, bpp_);
            if (have != Get(x, y)) {
                std::ostringstream out;
                out << "pixel (" << x << ", " << y << "): 0x" << std::hex << have << " where 0x"
                    << Get(x, y) << " was expected";
                return out.str();
            }
        }
        // The bytes differ but no pixel does, so the change is in the padding or in unused bits of
        // the last pixel byte.
        return "row " + std::to_string(y) + " differs outside its pixels";
    }
    return {};
}

// ---- Engine objects and callbacks -------------------------------------------------------------
namespace {

template <class Object, class Record>
std::map<const Object*, Record*>& Registry() {
    // Each pair of types gets its own map. It holds plain pointers and owns nothing; constructors
    // add entries and destructors remove them.
    static std::map<const Object*, Record*> registry;
    return registry;
}

template <class Record, class Object>
Record* Find(const Object* object) {
    auto& registry = Registry<Object, Record>();
    auto it = registry.find(object);
    return it == registry.end() ? nullptr : it->second;
}

PVOID APIENTRY AllocRbrush(BRUSHOBJ* object, ULONG bytes) {
    Brush* brush = Find<Brush>(object);
    if (!brush)
        return nullptr;
    // Rounds up to units of four bytes, so a request for 5 bytes takes 2. The brush keeps the
    // buffer, and pvRbrush merely points into it.
    brush->allocations.emplace_back((bytes + 3) / 4);
    object->pvRbrush = brush->allocations.back().data();
    return object->pvRbrush;
}

PVOID APIENTRY GetRbrush(BRUSHOBJ* object) {
    Brush* brush = Find<Brush>(object);
    if (!brush || brush->pattern.empty())
        return nullptr;
    // Realizes the pattern on first use. The driver is expected to call back into AllocRbrush,
    // which sets pvRbrush on this same object; once that is non-null, later calls return it
    // without another realization. Solid brushes have no pattern and returned null above.
    if (!object->pvRbrush && Log().driver) {
        ++brush->realizations;
        if (!Log().driver->DrvRealizeBrush(object, brush->target, brush->pattern[0].Surface(),
                                           nullptr, nullptr, 0))
            return nullptr;
    }
    return object->pvRbrush;
}

ULONG APIENTRY ClipEnumStart(CLIPOBJ* object, BOOL, ULONG, ULONG, ULONG) {
    Clip* clip = Find<Clip>(object);
    if (!clip)
        return 0;
    ++clip->enumStarts;
    // Restarts the enumeration; the return value is the total number of rectangles, not the size
    // of one batch.
    clip->next = 0;
    return static_cast<ULONG>(clip->Rects().size());
}

BOOL APIENTRY ClipEnum(CLIPOBJ* object, ULONG bytes, ULONG* buffer) {
    Clip* clip = Find<Clip>(object);
    if (!clip)
        return FALSE;
    return testing_support::EnumerateRects(clip->Rects(), clip->next, clip->batchLimit, bytes,
                                           buffer);
}

ULONG APIENTRY PaletteColours(PALOBJ* object, ULONG start, ULONG count, ULONG* colours) {
    Palette* palette = Find<Palette>(object);
    if (!palette || start >= palette->Colours().size())
        return 0;
    // Cannot wrap, because start was checked against the size above. With 16 colours, start 10 and
    // count 8, the result is 6.
    const ULONG available = static_cast<ULONG>(palette->Colours().size()) - start;
    const ULONG n = std::min(count, available);
    std::copy_n(palette->Colours().begin() + start, n, colours);
    return n;
}

VOID APIENTRY PathEnumStart(PATHOBJ* object) {
    if (Path* path = Find<Path>(object))
        path->next = 0;
}

BOOL APIENTRY PathEnum(PATHOBJ* object, PATHDATA* data) {
    Path* path = Find<Path>(object);
    if (!path || path->next >= path->Records().size()) {
        *data = PATHDATA{};
        return FALSE;
    }
    const PathRecord& record = path->Records()[path->next++];
    data->flags = record.flags;
    data->count = static_cast<ULONG>(record.points.size());
    // The points are lent, not copied: they stay valid while the Path and its records do. The cast
    // is needed because PATHDATA has a non-const pointer.
    data->pptfx = const_cast<POINTFIX*>(record.points.data());
    // As with clip batches, the last record comes with FALSE; a call after that gets an empty
    // record.
    return path->next < path->Records().size();
}

HSURF APIENTRY CreateDeviceSurface(DHSURF device, SIZEL size, ULONG format) {
    auto* surface = new SURFOBJ{};
    surface->dhsurf = device;
    // The handle is the object's own address, which lets EnableDevice turn it back into a SURFOBJ
    // and DeleteSurface free it.
    surface->hsurf = reinterpret_cast<HSURF>(surface);
    surface->sizlBitmap = size;
    surface->iBitmapFormat = format;
    surface->iType = STYPE_DEVICE;
    ++Log().deviceSurfaces;
    // Logged as a copy, so it can still be examined after the surface is deleted. The counter
    // beside it returns to zero when creations and deletions balance.
    Log().lastDeviceSurface = *surface;
    return reinterpret_cast<HSURF>(surface);
}

BOOL APIENTRY DeleteSurface(HSURF surface) {
    --Log().deviceSurfaces;
    delete reinterpret_cast<SURFOBJ*>(surface);
    return TRUE;
}

HPALETTE APIENTRY CreatePalette(ULONG mode, ULONG count, ULONG* colours, FLONG red, FLONG green,
                                FLONG blue) {
    EngineLog& log = Log();
    ++log.palettesCreated;
    log.paletteMode = mode;
    // A null colour pointer gives an empty list, whatever the count says.
    log.paletteColours.assign(colours, colours + (colours ? count : 0));
    log.paletteMasks[0] = red;
    log.paletteMasks[1] = green;
    log.paletteMasks[2] = blue;
    // The address of a static gives a non-null handle, the same one for every palette.
    static int handle;
    return reinterpret_cast<HPALETTE>(&handle);
}

} // namespace

EngineLog& Log() {
    static EngineLog log;
    return log;
}

ENGCALLBACKS Callbacks() {
    ENGCALLBACKS callbacks{};
    callbacks.BRUSHOBJ_pvAllocRbrush = AllocRbrush;
    callbacks.BRUSHOBJ_pvGetRbrush = GetRbrush;
    callbacks.CLIPOBJ_cEnumStart = ClipEnumStart;
    callbacks.CLIPOBJ_bEnum = ClipEnum;
    callbacks.PALOBJ_cGetColors = PaletteColours;
    callbacks.PATHOBJ_vEnumStart = PathEnumStart;
    callbacks.PATHOBJ_bEnum = PathEnum;
    callbacks.EngCreateDeviceSurface = CreateDeviceSurface;
    callbacks.EngDeleteSurface = DeleteSurface;
    callbacks.EngCreatePalette = CreatePalette;
    return callbacks;
}

Clip::Clip(BYTE complexity, RECTL bounds, std::vector<RECTL> rects) : rects_(std::move(rects)) {
    object_.rclBounds = bounds;
    object_.iDComplexity = complexity;
    object_.iFComplexity = complexity == DC_COMPLEX ? FC_COMPLEX : FC_RECT;
    // The address is the key, so the wrapper must stay where it is for as long as a driver may use
    // the object.
    Registry<CLIPOBJ, Clip>()[&object_] = this;
}

Clip::~Clip() {
    Registry<CLIPOBJ, Clip>().erase(&object_);
}

bool Clip::Contains(LONG x, LONG y) const {
    auto inside = [&](const RECTL& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    // A trivial clip accepts every point, even outside its bounds, and a complex one is judged by
    // its rectangles alone.
    switch (object_.iDComplexity) {
    case DC_TRIVIAL:
        return true;
    case DC_RECT:
        return inside(object_.rclBounds);
    default:
        return std::any_of(rects_.begin(), rects_.end(), inside);
    }
}

Path::Path(std::vector<PathRecord> records) : records_(std::move(records)) {
    Registry<PATHOBJ, Path>()[&object_] = this;
}

Path::~Path() {
    Registry<PATHOBJ, Path>().erase(&object_);
}

Brush::Brush(ULONG solidValue) {
    object_.iSolidColor = solidValue;
    Registry<BRUSHOBJ, Brush>()[&object_] = this;
}

Brush::Brush(const Bitmap& patternBitmap) {
    // All ones marks a brush that is not one solid colour, which tells the driver to ask for a
    // realization.
    object_.iSolidColor = 0xFFFFFFFF;
    pattern.push_back(patternBitmap);
    Registry<BRUSHOBJ, Brush>()[&object_] = this;
}

Brush::~Brush() {
    Registry<BRUSHOBJ, Brush>().erase(&object_);
}

ULONG Brush::At(LONG x, LONG y, POINTL origin) const {
    if (IsSolid())
        return object_.iSolidColor;
    const Bitmap& p = pattern[0];
    // The remainder takes the sign of the dividend, so size is added to bring it back into range:
    // for size 8, -1 becomes 7. This keeps the tiling continuous left of and above the origin.
    auto wrap = [](int64_t v, LONG size) { return static_cast<LONG>(((v % size) + size) % size); };
    return p.Get(wrap(int64_t{x} - origin.x, p.Width()), wrap(int64_t{y} - origin.y, p.Height()));
}

Palette::Palette(std::vector<ULONG> colours) : colours_(std::move(colours)) {
    Registry<PALOBJ, Palette>()[&object_] = this;
}

Palette::~Palette() {
    Registry<PALOBJ, Palette>().erase(&object_);
}

Xlate Xlate::Trivial() {
    Xlate x;
    x.object.flXlate = XO_TRIVIAL;
    return x;
}

Xlate Xlate::Table(std::vector<ULONG> entries) {
    Xlate x;
    x.object.flXlate = XO_TABLE;
    x.object.iSrcType = PAL_INDEXED;
    x.object.iDstType = PAL_INDEXED;
    // The count must be taken before the entries are moved away.
    x.object.cEntries = static_cast<ULONG>(entries.size());
    x.table = std::move(entries);
    return x;
}

// ---- Driver fixture ---------------------------------------------------------------------------

host::DeviceModel ModelOfDepth(ULONG bpp, bool palette, bool direct) {
    host::DeviceModel model;
    model.name = "depth" + std::to_string(bpp);
    model.bitsPerPixel = bpp;
    model.palette = palette;
    model.directFrameBuffer = direct;
    return model;
}

void DriverTest::SetUp() {
    ImageTest::SetUp();
    // Starts every test with zero counters and no driver table.
    Log() = EngineLog{};
}

void DriverTest::TearDown() {
    // The order matters: disabling the device calls into the library, so it must happen before
    // FreeLibrary, and the log must not keep a table whose functions are about to be unloaded.
    DisableDevice();
    Log().driver = nullptr;
    if (module_)
        FreeLibrary(module_);
    ImageTest::TearDown();
}

bool DriverTest::LoadDriver(const host::DeviceModel& model) {
    // Set before the library is loaded, so driver code sees the chosen model from its first call.
    host::SetDeviceModel(model);
    EXPECT_EQ(host::CurrentDeviceModel().bitsPerPixel, model.bitsPerPixel);
    module_ = LoadLibraryW(u"DDI.DLL");
    EXPECT_NE(module_, nullptr);
    if (!module_)
        return false;
    enableDriver_ = reinterpret_cast<PFN_DrvEnableDriver>(
        reinterpret_cast<void (*)()>(GetProcAddressW(module_, u"DrvEnableDriver")));
    EXPECT_NE(enableDriver_, nullptr);
    if (!enableDriver_)
        return false;
    // Both the callbacks and the table are members, so they outlive this call and remain usable
    // for the rest of the test.
    callbacks_ = Callbacks();
    const BOOL enabled =
        enableDriver_(DDI_DRIVER_VERSION, sizeof(DRVENABLEDATA), &table_, &callbacks_);
    EXPECT_TRUE(enabled);
    // From here on GetRbrush can reach DrvRealizeBrush.
    Log().driver = &table_;
    return enabled;
}

bool DriverTest::EnableDevice() {
    // With no buffer the driver reports the size it needs; the second call fills mode_. The
    // expected size is that of exactly one mode.
    const ULONG bytes = table_.DrvGetModes(nullptr, 0, nullptr);
    EXPECT_EQ(bytes, sizeof(DEVMODEW));
    EXPECT_EQ(table_.DrvGetModes(nullptr, sizeof mode_, &mode_), sizeof(DEVMODEW));
    HSURF patterns[1] = {};
    pdev_ = table_.DrvEnablePDEV(&mode_, nullptr, 0, patterns, sizeof gdiInfo_,
                                 reinterpret_cast<ULONG*>(&gdiInfo_), sizeof devInfo_, &devInfo_,
                                 nullptr, nullptr, nullptr);
    EXPECT_NE(pdev_, nullptr);
    if (!pdev_)
        return false;
    // The cast relies on the handle coming from CreateDeviceSurface, where handle and object
    // address are the same.
    primary_ = reinterpret_cast<SURFOBJ*>(table_.DrvEnableSurface(pdev_));
    EXPECT_NE(primary_, nullptr);
    return primary_ != nullptr;
}

void DriverTest::DisableDevice() {
    // Makes a repeated call harmless, so a test may disable the device itself before TearDown
    // does.
    if (!pdev_)
        return;
    // Undoes EnableDevice in reverse order. The surface is null if enabling stopped halfway, and
    // then just the PDEV is released.
    if (primary_)
        table_.DrvDisableSurface(pdev_);
    table_.DrvDisablePDEV(pdev_);
    pdev_ = nullptr;
    primary_ = nullptr;
}

} // namespace display_test
