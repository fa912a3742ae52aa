// The drawing hooks in front of a device driver and a graphics engine written here: which
// surfaces reach the device driver, what is refreshed afterwards, the pass-through modes, the
// navigation pad's icon, and the repetition of drawing on the output plug-in.
//
// The module state is an offline view of a 240 x 320 panel at 16 bits showing a 480 x 640
// virtual screen one to one, its viewport panned to (100, 50, 340, 370). The blitter is the
// test's: it records the virtual rectangles the refresh engine hands it, which is how the tests
// see what was refreshed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Damage.h"
#include "Engine.h"
#include "OfflineView.h"
#include "Plugin.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "engine_records.h"

// Rectangles compare and print by their edges (found from inside std by their namespace).
static bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECTL& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using namespace video;

// The values serve purely as distinct non-null handles. A recorded dhpdev is compared with them to
// learn under whose PDEV a surface was handed over; the code here does not look behind them.
const DHPDEV kDevicePdev = reinterpret_cast<DHPDEV>(uintptr_t{0xD0});
const DHPDEV kPluginPdev = reinterpret_cast<DHPDEV>(uintptr_t{0x9D});
const HDC kOutputDc = reinterpret_cast<HDC>(uintptr_t{0x0D});
// Edges are left, top, right, bottom, with right and bottom exclusive: 340 - 100 = 240 and 370 -
// 50 = 320, the panel's size at one to one. Expected refresh rectangles below are cut to these
// edges, so a change here changes most of the tables.
constexpr RECTL kViewport = {100, 50, 340, 370};

// ---- What reached the device driver, the plug-in and the engine ------------------------------

struct Call {
    // One call as the fake entries saw it. Surface and clip pointers are kept for comparing
    // identity; whatever the hooks put back or release after the call (dhpdev, a small source's
    // pixels, the rectangle's values) is copied while the call is still running.
    std::string entry;
    bool plugin = false; // the plug-in's entry, not the device driver's
    SURFOBJ* target = nullptr;
    SURFOBJ* source = nullptr;
    SURFOBJ* mask = nullptr;
    CLIPOBJ* clip = nullptr;
    // The pointer tells whether the caller's own rectangle was passed on, while the copy in rect
    // tells which values it held during the call. The mirroring test compares the first, the
    // navigation pad test the second.
    RECTL* rectArg = nullptr;
    RECTL rect{};
    // These have to be snapshots: the hooks swap dhpdev for the call and restore it afterwards, so
    // reading it later through target or source would show the graphics system's PDEV again.
    DHPDEV targetPdev = nullptr; // the surfaces' dhpdev during the call
    DHPDEV sourcePdev = nullptr;
    DHPDEV pdev = nullptr;           // the PDEV of the palette entry
    ULONG first = 0, count = 0;      // its range
    std::vector<ULONG> sourcePixels; // a small 16-bit source, as it was during the call
};

// What one test observes. The fixture owns it, the callbacks fill it through gRec, and replacing
// it with a fresh object also puts deviceResult back to TRUE.
struct Recorder {
    std::vector<Call> calls;
    std::vector<std::string> events; // calls and engine callbacks, in order
    BOOL deviceResult = TRUE;
    // Counts the enumeration calls and also ends the stuck clip's answers, so it has to start from
    // zero before a test uses such a clip.
    int clipEnumCalls = 0;
    std::vector<ULONG> clipEnumSizes;
    std::vector<RECTL> refreshed; // what the blitter was asked to bring onto the panel
    struct ColorsRequest {
        PALOBJ* palette;
        ULONG start, count;
        ULONG* target;
    };
    std::vector<ColorsRequest> colorRequests;
};
// The entries and callbacks are plain function pointers without a context argument, so they reach
// the recorder through this global. It points at the running fixture's rec_ from SetUp until
// TearDown; calling a fake entry outside that span would dereference null.
Recorder* gRec = nullptr;

// Reads a source's pixels top row first, whatever its order in memory. The result is empty for a
// null surface, one without bits, a format other than 16 bits, or one larger than 8 x 8, so an
// empty vector means "not captured" and not "blank".
std::vector<ULONG> SmallPixels(const SURFOBJ* s) {
    std::vector<ULONG> pixels;
    if (!s || !s->pvScan0 || s->iBitmapFormat != BMF_16BPP || s->sizlBitmap.cx > 8 ||
        s->sizlBitmap.cy > 8)
        return pixels;
    for (LONG y = 0; y < s->sizlBitmap.cy; ++y) {
        // lDelta is signed: pvScan0 points at the top row, and in a bottom-up bitmap a negative
        // lDelta steps back through memory from there. For the 4 x 4 icon further down it is -8,
        // so row 1 starts 8 bytes before row 0.
        const auto* line = static_cast<const BYTE*>(s->pvScan0) + y * s->lDelta;
        for (LONG x = 0; x < s->sizlBitmap.cx; ++x) {
            WORD value;
            // Copying the two bytes makes no demand on the alignment or the declared type of the
            // bitmap's memory.
            std::memcpy(&value, line + 2 * x, 2);
            pixels.push_back(value);
        }
    }
    return pixels;
}

// Records a call; the device driver answers deviceResult, the plug-in always FALSE (its answer
// must not matter).
BOOL Record(bool plugin, const char* entry, SURFOBJ* target, SURFOBJ* source = nullptr,
            SURFOBJ* mask = nullptr, CLIPOBJ* clip = nullptr, RECTL* rect = nullptr) {
    // The snapshot is completed before it is stored, and the call and its event are appended
    // together. The calls can thus be examined in detail while events shows their order among the
    // clip enumerations.
    Call call;
    call.entry = entry;
    call.plugin = plugin;
    call.target = target;
    call.source = source;
    call.mask = mask;
    call.clip = clip;
    call.rectArg = rect;
    if (rect)
        call.rect = *rect;
    call.targetPdev = target ? target->dhpdev : nullptr;
    call.sourcePdev = source ? source->dhpdev : nullptr;
    call.sourcePixels = SmallPixels(source);
    gRec->calls.push_back(call);
    gRec->events.push_back(std::string(plugin ? "plugin " : "device ") + entry);
    return plugin ? FALSE : gRec->deviceResult;
}

// P chooses the party: true stands for the plug-in, false for the device driver. Each
// instantiation is a function of its own, so the two entry tables hold different addresses, and an
// entry called through the wrong table shows up in the record.
template <bool P>
BOOL APIENTRY FakeBitBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ*, RECTL* r,
                         POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return Record(P, "DrvBitBlt", t, s, m, c, r);
}
template <bool P>
BOOL APIENTRY FakeCopyBits(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ*, RECTL* r, POINTL*) {
    return Record(P, "DrvCopyBits", t, s, nullptr, c, r);
}
template <bool P>
BOOL APIENTRY FakeAnyBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ*, POINTL*,
                         RECTL* r, RECTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4, ULONG, ULONG) {
    return Record(P, "DrvAnyBlt", t, s, m, c, r);
}
template <bool P>
BOOL APIENTRY FakeTransparentBlt(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ*, RECTL* r, RECTL*,
                                 ULONG) {
    return Record(P, "DrvTransparentBlt", t, s, nullptr, c, r);
}
template <bool P>
BOOL APIENTRY FakePaint(SURFOBJ* t, CLIPOBJ* c, BRUSHOBJ*, POINTL*, MIX) {
    return Record(P, "DrvPaint", t, nullptr, nullptr, c);
}
template <bool P>
BOOL APIENTRY FakeFillPath(SURFOBJ* t, PATHOBJ*, CLIPOBJ* c, BRUSHOBJ*, POINTL*, MIX, FLONG) {
    return Record(P, "DrvFillPath", t, nullptr, nullptr, c);
}
template <bool P>
BOOL APIENTRY FakeStrokePath(SURFOBJ* t, PATHOBJ*, CLIPOBJ* c, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                             LINEATTRS*, MIX) {
    return Record(P, "DrvStrokePath", t, nullptr, nullptr, c);
}
// The pattern is recorded as the source and the mask as the mask, which lets the brush entry share
// the checks of the drawing entries.
template <bool P>
BOOL APIENTRY FakeRealizeBrush(BRUSHOBJ*, SURFOBJ* t, SURFOBJ* pattern, SURFOBJ* m, XLATEOBJ*,
                               ULONG) {
    return Record(P, "DrvRealizeBrush", t, pattern, m);
}
template <bool P>
BOOL APIENTRY FakeSetPalette(DHPDEV pdev, PALOBJ*, FLONG, ULONG first, ULONG count) {
    // A palette call has no surface, so it is recorded with a null target first and its PDEV and
    // range are then added to the entry just appended. Nothing may be recorded between these
    // lines, or back() would name another call.
    Record(P, "DrvSetPalette", nullptr);
    gRec->calls.back().pdev = pdev;
    gRec->calls.back().first = first;
    gRec->calls.back().count = count;
    return P ? FALSE : gRec->deviceResult;
}
template <bool P>
ULONG APIENTRY FakeSetPointerShape(SURFOBJ* t, SURFOBJ* m, SURFOBJ* colours, XLATEOBJ*, LONG, LONG,
                                   LONG, LONG, RECTL*, FLONG) {
    // The colour surface is recorded as the source. The BOOL from Record becomes the ULONG result,
    // 1 or 0.
    return Record(P, "DrvSetPointerShape", t, colours, m);
}
template <bool P>
VOID APIENTRY FakeMovePointer(SURFOBJ* t, LONG, LONG, RECTL*) {
    Record(P, "DrvMovePointer", t);
}

template <bool P>
DRVENABLEDATA FakeEntries() {
    // Value initialisation leaves the entries that are not assigned below null. An entry hooked
    // later needs a fake of its own and a line here, for both parties at once.
    DRVENABLEDATA e{};
    e.DrvBitBlt = FakeBitBlt<P>;
    e.DrvCopyBits = FakeCopyBits<P>;
    e.DrvAnyBlt = FakeAnyBlt<P>;
    e.DrvTransparentBlt = FakeTransparentBlt<P>;
    e.DrvPaint = FakePaint<P>;
    e.DrvFillPath = FakeFillPath<P>;
    e.DrvStrokePath = FakeStrokePath<P>;
    e.DrvRealizeBrush = FakeRealizeBrush<P>;
    e.DrvSetPalette = FakeSetPalette<P>;
    e.DrvSetPointerShape = FakeSetPointerShape<P>;
    e.DrvMovePointer = FakeMovePointer<P>;
    return e;
}

// Stands in for the blitter: it copies no pixels, so the panel's memory stays as it was, and a
// refresh is visible solely as a rectangle in refreshed. The rectangle is copied because the
// pointer belongs to the caller.
void RecordRefresh(const BlitFrame&, SURFOBJ* panel, const RECTL* rect) {
    EXPECT_EQ(panel, &Device().Surfaces.PanelImage);
    gRec->refreshed.push_back(*rect);
}

// A clip of the engine's: its rectangles are enumerated by the callbacks below.
struct FakeClip {
    // Has to stay the first member: the hooks are given this CLIPOBJ, and the enumeration
    // callbacks cast its address back to the FakeClip around it.
    CLIPOBJ object{};
    std::vector<RECTL> rects;
    // Index of the next rectangle to hand over. Starting an enumeration sets it to 0, and each
    // FakeClipEnum call moves it on by the number delivered.
    size_t next = 0;
    bool stuck = false; // answers "more" without delivering, up to 100 times

    // The bounds of a trivial clip are left empty on purpose for the tests: a hook that cut its
    // damage to them would refresh nothing, and the expected rectangles would be missing.
    static FakeClip Trivial() { return Make(DC_TRIVIAL, {0, 0, 0, 0}); }
    static FakeClip Rect(RECTL bounds) { return Make(DC_RECT, bounds); }
    // The bounds are taken as given and not computed from the rectangles, so the caller has to
    // pass a rectangle that encloses them.
    static FakeClip Complex(RECTL bounds, std::vector<RECTL> rects) {
        FakeClip clip = Make(DC_COMPLEX, bounds);
        clip.rects = std::move(rects);
        return clip;
    }
    static FakeClip Make(BYTE complexity, RECTL bounds) {
        FakeClip clip;
        clip.object.iDComplexity = complexity;
        clip.object.rclBounds = bounds;
        return clip;
    }
};
// Guards the casts in FakeClipEnumStart and FakeClipEnum: if a member were placed before object, a
// CLIPOBJ pointer would no longer be the address of its FakeClip.
static_assert(offsetof(FakeClip, object) == 0);

// A path of the engine's: its points are handed over in the batches given.
struct FakePath {
    PATHOBJ object{};
    std::vector<std::vector<POINTFIX>> batches;
    size_t next = 0;
    int enumCalls = 0;
};
// The same guard for the casts in the two path callbacks.
static_assert(offsetof(FakePath, object) == 0);

// Rewinds the clip and answers with its number of rectangles, which is 0 for trivial and rectangle
// clips made here. The event lets a test see a restart between the device driver's call and the
// plug-in's.
ULONG APIENTRY FakeClipEnumStart(CLIPOBJ* clip, BOOL, ULONG, ULONG, ULONG) {
    gRec->events.push_back("cEnumStart");
    auto* fake = reinterpret_cast<FakeClip*>(clip);
    fake->next = 0;
    return static_cast<ULONG>(fake->rects.size());
}

BOOL APIENTRY FakeClipEnum(CLIPOBJ* clip, ULONG bytes, ULONG* buffer) {
    ++gRec->clipEnumCalls;
    gRec->clipEnumSizes.push_back(bytes);
    auto* fake = reinterpret_cast<FakeClip*>(clip);
    if (fake->stuck) {
        buffer[0] = 0;
        return gRec->clipEnumCalls < 100;
    }
    return testing_support::EnumerateRects(fake->rects, fake->next, SIZE_MAX, bytes, buffer);
}

VOID APIENTRY FakePathEnumStart(PATHOBJ* path) {
    reinterpret_cast<FakePath*>(path)->next = 0;
}

// Hands over one batch per call and answers FALSE together with the last one. A caller therefore
// has to use the data before it looks at the answer; dropping the points of a FALSE call would
// lose the end of the path.
BOOL APIENTRY FakePathEnum(PATHOBJ* path, PATHDATA* data) {
    auto* fake = reinterpret_cast<FakePath*>(path);
    ++fake->enumCalls;
    *data = PATHDATA{};
    // Reached when the path has no batches or is read past its end: the answer is FALSE and data
    // has been zeroed, so no stale points remain.
    if (fake->next >= fake->batches.size())
        return FALSE;
    auto& batch = fake->batches[fake->next++];
    data->count = static_cast<ULONG>(batch.size());
    // The points are not copied: pptfx leads into the path's own batch and is valid as long as the
    // FakePath lives and its batches are not changed.
    data->pptfx = batch.data();
    return fake->next < fake->batches.size();
}

// Entry e gets the colour 0xC0000 + e, so a copied colour shows which entry it came from. Entry
// 10, for example, becomes 0xC000A whether it was asked for alone or in the middle of a range.
ULONG APIENTRY FakeGetColors(PALOBJ* palette, ULONG start, ULONG count, ULONG* colours) {
    gRec->colorRequests.push_back({palette, start, count, colours});
    for (ULONG i = 0; i < count; ++i)
        colours[i] = 0xC0000 + start + i;
    return count;
}

// A path through points given in whole pixels.
FakePath PathThrough(std::vector<POINTL> points) {
    // Path points are fixed-point numbers with four fraction bits, hence the factor 16: pixel 160
    // becomes 2560. All points go into a single batch; tests that need several fill batches
    // themselves.
    FakePath path;
    std::vector<POINTFIX> fixed;
    for (const POINTL& p : points)
        fixed.push_back({p.x * 16, p.y * 16});
    path.batches.push_back(fixed);
    return path;
}

// ---- Fixture ---------------------------------------------------------------------------------

class DrawingHooksTest : public testing_support::ImageTest {
  protected:
    // The order matters. The view has to be set up before its filter device can become Device(),
    // and the assignments after that go to this device; made earlier, they would land on another
    // one.
    void SetUp() override {
        ImageTest::SetUp();
        gRec = &rec_;

        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = 480;
        config.Height = 640;
        config.Flags = CFG_HIDE_NAV_PAD;
        // Both buffers are sized for 16 bits, two bytes a pixel: 480 x 640 for the virtual screen
        // and 240 x 320 for the panel. The view is given their addresses, so the vectors must not
        // be resized after Setup.
        virtual_.assign(480 * 2 * 640, 0);
        panel_.assign(240 * 2 * 320, 0);
        std::string error;
        ASSERT_TRUE(view_.Setup({240, 320, 16}, config, virtual_.data(), panel_.data(), &error))
            << error;
        // From here on Device() means the view's filter device.
        useView_.emplace(view_.Filter());
        // The engine counts as started: the panel image is the view's, no refresh thread runs.
        Device().Engine.LateInitDone = true;
        Device().State.Viewport = kViewport;
        // The panel image is the device's own frame buffer: a refresh is the blitter alone.
        Device().State.DirectPanel = 1;
        // Replaces the blitter chosen by Setup, so from now on a refresh is recorded and paints
        // nothing.
        Device().Blitter = RecordRefresh;

        Device().Pdev.DevicePdev = kDevicePdev;
        // The virtual surface carries the device driver's PDEV from the start, unlike the surfaces
        // of the graphics system, whose PDEV the hooks have to exchange for the length of a call.
        Device().Surfaces.VirtualSurface.dhpdev = kDevicePdev;
        Device().Surfaces.PanelImage.dhpdev = kDevicePdev;
        // The same address is stored as the dhsurf of primary_ below. That value is what sets the
        // primary apart from the two engine bitmaps, whose dhsurf stays zero.
        Device().Surfaces.SurfaceObject = &surfaceObject_;
        devicePrimary_.dhpdev = kDevicePdev;
        Device().Surfaces.DevicePrimary = &devicePrimary_;
        Device().Binding.DeviceEntries = FakeEntries<false>();
        Device().Binding.EngineVersion = DDI_DRIVER_VERSION;
        // The hooks reach clips, paths and palettes through these callbacks. Those not assigned
        // here are not provided by the fixture, so a hook that starts using another one needs a
        // fake for it here.
        Device().Binding.EngineCallbacks.CLIPOBJ_cEnumStart = FakeClipEnumStart;
        Device().Binding.EngineCallbacks.CLIPOBJ_bEnum = FakeClipEnum;
        Device().Binding.EngineCallbacks.PATHOBJ_vEnumStart = FakePathEnumStart;
        Device().Binding.EngineCallbacks.PATHOBJ_bEnum = FakePathEnum;
        Device().Binding.EngineCallbacks.PALOBJ_cGetColors = FakeGetColors;

        // The graphics system's surfaces: the primary and two engine bitmaps, all carrying
        // the PDEV it knows.
        primary_.dhsurf = static_cast<DHSURF>(Device().Surfaces.SurfaceObject);
        // FilterPdev() is the PDEV the graphics system knows. The tests compare with it after a
        // call to see that the exchange for the device driver's PDEV was undone.
        for (SURFOBJ* s : {&primary_, &memoryTarget_, &memorySource_})
            s->dhpdev = FilterPdev();
        pluginSurface_.dhpdev = kPluginPdev;
    }

    void TearDown() override {
        Device().PluginBinding = {};
        Device().Plugin = {};
        Device().LoadPlugin = &LoadExtInterface;
        Device().PadDrawingThread = 0;
        Device().PluginCapture = false;
        gRec = nullptr;
        ImageTest::TearDown();
    }

    // The plug-in as a successful start leaves it.
    void StartedPlugin() {
        // Leaves out loading, opening and attaching and sets just their outcome: a configured
        // output, an open handle, a filled entry table, and the surface and PDEV to draw with.
        // Tests that need the mirror off afterwards set LiveConfig.Output back to 0.
        Device().LiveConfig.Output = 1;
        Device().Plugin.Output = kOutputDc;
        Device().PluginBinding.Entries = FakeEntries<true>();
        Device().PluginBinding.Surface = &pluginSurface_;
        Device().PluginBinding.Pdev = kPluginPdev;
    }

    // Replaces the whole recorder, so deviceResult becomes TRUE again. A test that makes the
    // device driver fail must not call this between its steps.
    void Clear() { rec_ = Recorder{}; }

    // The device driver's calls.
    std::vector<Call> DeviceDrawing() const {
        std::vector<Call> calls;
        for (const Call& c : rec_.calls)
            if (!c.plugin)
                calls.push_back(c);
        return calls;
    }
    std::vector<Call> PluginCalls() const {
        std::vector<Call> calls;
        for (const Call& c : rec_.calls)
            if (c.plugin)
                calls.push_back(c);
        return calls;
    }
    // The virtual rectangles refreshed, in order.
    const std::vector<RECTL>& Refreshes() const { return rec_.refreshed; }

    Recorder rec_;
    OfflineView view_;
    // Declared after view_, so it is destroyed first: the view's device stops being Device()
    // before the view itself goes away.
    std::optional<ScopedDevice> useView_; // the view's filter device is Device() while it lives
    std::vector<BYTE> virtual_, panel_;
    int surfaceObject_ = 0; // stands for the GPE surface object: only its address matters
    SURFOBJ primary_{}, memoryTarget_{}, memorySource_{}, devicePrimary_{}, pluginSurface_{};
};

// The surface hooks, called the same way for the table tests.
enum class Hook { BitBlt, CopyBits, AnyBlt, TransparentBlt, Paint, FillPath, StrokePath };

// The names have to match the strings the fake entries pass to Record letter by letter, since
// tests compare them and search the events for them. The default branch stands for StrokePath, the
// one hook without a case.
const char* EntryOf(Hook hook) {
    switch (hook) {
    case Hook::BitBlt:
        return "DrvBitBlt";
    case Hook::CopyBits:
        return "DrvCopyBits";
    case Hook::AnyBlt:
        return "DrvAnyBlt";
    case Hook::TransparentBlt:
        return "DrvTransparentBlt";
    case Hook::Paint:
        return "DrvPaint";
    case Hook::FillPath:
        return "DrvFillPath";
    default:
        return "DrvStrokePath";
    }
}

bool HasSource(Hook hook) {
    return hook == Hook::BitBlt || hook == Hook::CopyBits || hook == Hook::AnyBlt ||
           hook == Hook::TransparentBlt;
}

// Gives the seven hooks one signature for the table tests. Paint and the path hooks ignore source
// and rect, and path is used by the path hooks alone, so callers pass null where an argument does
// not apply. The mask is null in each call made here.
BOOL CallHook(Hook hook, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, RECTL* rect,
              PATHOBJ* path = nullptr) {
    // The helper objects live on this stack frame and are gone when the hook returns, so nothing a
    // test checks afterwards may point at them.
    POINTL origin = {0, 0};
    RECTL sourceRect = {0, 0, 10, 10};
    BRUSHOBJ brush{};
    LINEATTRS line{};
    switch (hook) {
    case Hook::BitBlt:
        return DrvBitBlt(target, source, nullptr, clip, nullptr, rect, &origin, nullptr, &brush,
                         &origin, 0xCCCC);
    case Hook::CopyBits:
        return DrvCopyBits(target, source, clip, nullptr, rect, &origin);
    case Hook::AnyBlt:
        return DrvAnyBlt(target, source, nullptr, clip, nullptr, nullptr, rect, &sourceRect,
                         nullptr, nullptr, nullptr, 0xCCCC, 0, 0);
    case Hook::TransparentBlt:
        return DrvTransparentBlt(target, source, clip, nullptr, rect, &sourceRect, 0);
    case Hook::Paint:
        return DrvPaint(target, clip, &brush, &origin, 0x0D0D);
    case Hook::FillPath:
        return DrvFillPath(target, path, clip, &brush, &origin, 0x0D0D, FP_ALTERNATEMODE);
    default:
        return DrvStrokePath(target, path, clip, nullptr, &brush, &origin, &line, 0x0D0D);
    }
}

// ---- Surfaces and damage ---------------------------------------------------------------------

TEST_F(DrawingHooksTest, PrimaryIsReplacedByTheVirtualSurfaceAndOnlyDrawingOnItIsRefreshed) {
    const struct {
        const char* label;
        bool targetPrimary, sourcePrimary;
    } sides[] = {
        {"neither", false, false},
        {"target", true, false},
        {"source", false, true},
        {"both", true, true},
    };
    for (Hook hook : {Hook::BitBlt, Hook::CopyBits, Hook::AnyBlt, Hook::TransparentBlt, Hook::Paint,
                      Hook::FillPath, Hook::StrokePath}) {
        for (const auto& side : sides) {
            if (!HasSource(hook) && side.sourcePrimary)
                continue;
            SCOPED_TRACE(std::string(EntryOf(hook)) + ", primary: " + side.label);
            Clear();
            SURFOBJ* target = side.targetPrimary ? &primary_ : &memoryTarget_;
            SURFOBJ* source =
                HasSource(hook) ? (side.sourcePrimary ? &primary_ : &memorySource_) : nullptr;
            FakeClip clip = FakeClip::Trivial();
            RECTL rect = {150, 100, 200, 140};
            FakePath path = PathThrough({{160, 110}, {170, 120}});
            ASSERT_TRUE(CallHook(hook, target, source, &clip.object, &rect, &path.object));

            const auto drawing = DeviceDrawing();
            ASSERT_EQ(drawing.size(), 1u);
            const Call& call = drawing[0];
            EXPECT_EQ(call.entry, EntryOf(hook));
            EXPECT_EQ(call.target,
                      side.targetPrimary ? &Device().Surfaces.VirtualSurface : &memoryTarget_);
            // The device driver sees its own PDEV; the graphics system gets its own back.
            EXPECT_EQ(call.targetPdev, kDevicePdev);
            if (HasSource(hook)) {
                EXPECT_EQ(call.source,
                          side.sourcePrimary ? &Device().Surfaces.VirtualSurface : &memorySource_);
                EXPECT_EQ(call.sourcePdev, kDevicePdev);
            }
            for (SURFOBJ* s : {&primary_, &memoryTarget_, &memorySource_})
                EXPECT_EQ(s->dhpdev, FilterPdev());

            std::vector<RECTL> expected;
            if (side.targetPrimary) {
                if (HasSource(hook))
                    expected = {rect};
                else if (hook == Hook::Paint)
                    expected = {kViewport}; // a trivial clip bounds nothing: all that is seen
                else
                    expected = {{160, 110, 171, 121}}; // the path's bounds
            }
            EXPECT_EQ(Refreshes(), expected);
        }
    }
}

TEST_F(DrawingHooksTest, FailedDrawingIsReportedAndRefreshesNothing) {
    // Set once before the loop, which is why the loop clears just the calls: Clear() would bring
    // back TRUE. The refresh list needs no clearing, as it is expected to stay empty throughout.
    rec_.deviceResult = FALSE;
    for (Hook hook : {Hook::BitBlt, Hook::CopyBits, Hook::AnyBlt, Hook::TransparentBlt, Hook::Paint,
                      Hook::FillPath, Hook::StrokePath}) {
        SCOPED_TRACE(EntryOf(hook));
        rec_.calls.clear();
        FakeClip clip = FakeClip::Trivial();
        RECTL rect = {150, 100, 200, 140};
        FakePath path = PathThrough({{160, 110}, {170, 120}});
        EXPECT_FALSE(CallHook(hook, &primary_, &memorySource_, &clip.object, &rect, &path.object));
        // The failure comes from the device driver itself: it was asked once, and its answer was
        // passed back without a second try.
        EXPECT_EQ(DeviceDrawing().size(), 1u);
        EXPECT_TRUE(Refreshes().empty());
    }
}

TEST_F(DrawingHooksTest, DamageIsTheRectangleWithinTheClipCutToTheViewport) {
    // Damage is the target rectangle cut by the clip and then by the viewport. With the rectangle
    // clip, {80, 40, 150, 100} and {140, 0, 480, 90} leave {140, 40, 150, 90}, and the viewport's
    // top moves that to {140, 50, 150, 90}. A rectangle starting at x = 340 leaves nothing,
    // because the viewport's right edge is exclusive.
    const struct {
        const char* label;
        Hook hook;
        std::optional<FakeClip> clip;
        RECTL rect;
        std::vector<RECTL> refreshed;
    } cases[] = {
        {"trivial clip",
         Hook::BitBlt,
         FakeClip::Trivial(),
         {80, 40, 150, 100},
         {{100, 50, 150, 100}}},
        {"no clip", Hook::BitBlt, std::nullopt, {120, 60, 130, 70}, {{120, 60, 130, 70}}},
        {"rectangle clip",
         Hook::BitBlt,
         FakeClip::Rect({140, 0, 480, 90}),
         {80, 40, 150, 100},
         {{140, 50, 150, 90}}},
        {"clip beside the rectangle",
         Hook::BitBlt,
         FakeClip::Rect({0, 0, 90, 640}),
         {120, 60, 130, 70},
         {}},
        {"outside the viewport", Hook::BitBlt, FakeClip::Trivial(), {400, 500, 420, 520}, {}},
        {"touching the viewport's edge", Hook::BitBlt, FakeClip::Trivial(), {340, 60, 360, 70}, {}},
        {"given right to left",
         Hook::BitBlt,
         FakeClip::Trivial(),
         {150, 100, 120, 60},
         {{120, 60, 150, 100}}},
        {"stretched onto the viewport",
         Hook::AnyBlt,
         FakeClip::Rect({0, 0, 300, 300}),
         {0, 0, 480, 640},
         {{100, 50, 300, 300}}},
        {"paint, rectangle clip",
         Hook::Paint,
         FakeClip::Rect({0, 0, 130, 80}),
         {},
         {{100, 50, 130, 80}}},
        {"paint, no clip", Hook::Paint, std::nullopt, {}, {kViewport}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Clear();
        // A fresh copy, because the hook takes pointers to a clip and a rectangle it could change
        // while the table is const. An empty optional becomes a null CLIPOBJ, the case of drawing
        // without a clip.
        std::optional<FakeClip> clip = c.clip;
        RECTL rect = c.rect;
        ASSERT_TRUE(
            CallHook(c.hook, &primary_, &memorySource_, clip ? &clip->object : nullptr, &rect));
        EXPECT_EQ(Refreshes(), c.refreshed);
    }
}

TEST_F(DrawingHooksTest, ComplexClipIsRefreshedRectangleByRectangleFiftyAtATime) {
    // 120 rectangles, 12 across and 10 down, with gaps between them.
    std::vector<RECTL> rects;
    for (LONG row = 0; row < 10; ++row)
        for (LONG column = 0; column < 12; ++column)
            rects.push_back({40 * column + 2, 64 * row + 2, 40 * column + 38, 64 * row + 60});
    // The bounds enclose the grid exactly: the last column ends at 40 * 11 + 38 = 478 and the last
    // row at 64 * 9 + 60 = 636.
    FakeClip clip = FakeClip::Complex({2, 2, 478, 636}, rects);
    RECTL rect = {150, 100, 300, 400};
    ASSERT_TRUE(CallHook(Hook::BitBlt, &primary_, &memorySource_, &clip.object, &rect));

    // 120 rectangles at 50 a call arrive as 50, 50 and 20, and the third call already answers that
    // no more follow.
    EXPECT_EQ(rec_.clipEnumCalls, 3);
    // 804 bytes are a 4-byte count and 50 rectangles of 16 bytes.
    EXPECT_EQ(rec_.clipEnumSizes, std::vector<ULONG>(3, 804u));
    // Every rectangle that meets the damage bounds once, cut to them, in the clip's order.
    const RECTL bounds = {150, 100, 300, 370}; // the target rect within the viewport
    // Built independently of the hooks from the same grid. Columns 3 to 7 and rows 1 to 5 meet the
    // bounds, so 25 parts are expected; the first, from {122, 66, 158, 124}, is cut to {150, 100,
    // 158, 124}.
    std::vector<RECTL> expected;
    for (const RECTL& r : rects) {
        const RECTL part = {std::max(r.left, bounds.left), std::max(r.top, bounds.top),
                            std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom)};
        if (part.left < part.right && part.top < part.bottom)
            expected.push_back(part);
    }
    // Without this, a mistake in the numbers above could make both lists empty and the comparison
    // would pass without testing anything.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Refreshes(), expected);

    // A complex clip without rectangles refreshes nothing; an enumeration that delivers no
    // rectangle ends even when it claims there are more.
    Clear();
    // The start of the enumeration reports 0 rectangles, and that is enough to end the work: the
    // fetching callback is not called at all.
    FakeClip empty = FakeClip::Complex({0, 0, 480, 640}, {});
    ASSERT_TRUE(CallHook(Hook::BitBlt, &primary_, &memorySource_, &empty.object, &rect));
    EXPECT_TRUE(Refreshes().empty());
    EXPECT_EQ(rec_.clipEnumCalls, 0);
    Clear();
    FakeClip stuck = FakeClip::Complex({0, 0, 480, 640}, rects);
    stuck.stuck = true;
    ASSERT_TRUE(CallHook(Hook::BitBlt, &primary_, &memorySource_, &stuck.object, &rect));
    EXPECT_TRUE(Refreshes().empty());
    // One empty delivery ends the enumeration although the callback answered TRUE, so progress
    // depends on the count delivered and not on the answer alone.
    EXPECT_EQ(rec_.clipEnumCalls, 1);
}

TEST_F(DrawingHooksTest, PathBoundsRoundOutwardWithArithmeticShifts) {
    // Coordinates are sixteenths of a pixel. The smallest is rounded down; the largest is rounded
    // up and one is added for the exclusive edge: 47 rounds up to 3 and gives 4, while 32 is
    // exactly 2 and gives 3. For -17 the rounding down has to reach -2; a division that cuts
    // towards zero would give -1 and lose a pixel column.
    const struct {
        const char* label;
        std::vector<std::vector<POINTFIX>> batches;
        bool found;
        RECTL bounds;
    } cases[] = {
        {"two batches", {{{16, 16}}, {{47, 33}}}, true, {1, 1, 4, 4}},
        {"negative coordinates", {{{-17, -1}, {0, 0}}}, true, {-2, -1, 1, 1}},
        {"one whole pixel", {{{32, 48}}}, true, {2, 3, 3, 4}},
        {"points only in the last batch", {{}, {{160, 160}}}, true, {10, 10, 11, 11}},
        {"no points", {{}}, false, {7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePath path;
        path.batches = c.batches;
        // The sevens mark the output as untouched: when the path delivers no point, the function
        // answers FALSE and has to leave them in place.
        RECTL out = {7, 7, 7, 7};
        EXPECT_EQ(PathBounds(Device(), &path.object, &out), c.found ? TRUE : FALSE);
        EXPECT_EQ(out, c.bounds);
        // One call for each batch: the enumeration goes on past an empty batch and stops at the
        // FALSE that comes with the last one, whose points still count.
        EXPECT_EQ(path.enumCalls, static_cast<int>(c.batches.size()));
    }
}

TEST_F(DrawingHooksTest, PathDamageIsItsBoundsWithinClipAndViewport) {
    // In the stroke narrowed by the clip, the line's middle is (225, 230). The two expected pieces
    // overlap around it, from x = 224 to 227, and the clip's top at 230 cuts both. The fill
    // through the same points is one rectangle, since a filled area can reach anywhere within its
    // bounds.
    const struct {
        const char* label;
        Hook hook;
        std::vector<POINTL> points;
        FakeClip clip;
        std::vector<RECTL> refreshed;
    } cases[] = {
        {"left of the panned viewport",
         Hook::FillPath,
         {{10, 10}, {20, 20}},
         FakeClip::Trivial(),
         {}},
        {"inside",
         Hook::FillPath,
         {{200, 200}, {250, 260}},
         FakeClip::Trivial(),
         {{200, 200, 251, 261}}},
        {"across the viewport's corner",
         Hook::StrokePath,
         {{80, 30}, {120, 60}},
         FakeClip::Trivial(),
         {{100, 50, 121, 61}}},
        {"narrowed by the clip, in two pieces along the stroke",
         Hook::StrokePath,
         {{200, 200}, {250, 260}},
         FakeClip::Rect({0, 230, 480, 640}),
         {{200, 230, 227, 232}, {224, 230, 251, 261}}},
        {"a filled path is refreshed whole",
         Hook::FillPath,
         {{200, 200}, {250, 260}},
         FakeClip::Rect({0, 230, 480, 640}),
         {{200, 230, 251, 261}}},
        {"clip beside the path",
         Hook::FillPath,
         {{200, 200}, {250, 260}},
         FakeClip::Rect({300, 0, 480, 640}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Clear();
        FakeClip clip = c.clip;
        FakePath path = PathThrough(c.points);
        // Neither a source nor a rectangle is given: the damage of a path has to come from its
        // points, the clip and the viewport.
        ASSERT_TRUE(CallHook(c.hook, &primary_, nullptr, &clip.object, nullptr, &path.object));
        EXPECT_EQ(DeviceDrawing().size(), 1u); // drawn into the virtual screen all the same
        EXPECT_EQ(Refreshes(), c.refreshed);
    }
}

TEST_F(DrawingHooksTest, LongStrokesRefreshABandAlongEachSegment) {
    // Every pixel a one-pixel line through the points can set (the ideal line, a pixel either
    // side) is refreshed; nothing outside the path's bounds is; and far less than the bounds.
    const std::vector<std::vector<POINTL>> strokes = {
        {{100, 60}, {400, 260}},              // shallow
        {{380, 70}, {120, 600}},              // steep, right to left
        {{110, 100}, {400, 101}, {110, 500}}, // nearly level, then slanted back
    };
    for (const auto& points : strokes) {
        SCOPED_TRACE(testing::PrintToString(points.front().x));
        Clear();
        FakeClip clip = FakeClip::Trivial();
        FakePath path = PathThrough(points);
        ASSERT_TRUE(
            CallHook(Hook::StrokePath, &primary_, nullptr, &clip.object, nullptr, &path.object));
        RECTL bounds;
        ASSERT_TRUE(PathBounds(Device(), &path.object, &bounds));
        bounds = {std::max(bounds.left, kViewport.left), std::max(bounds.top, kViewport.top),
                  std::min(bounds.right, kViewport.right),
                  std::min(bounds.bottom, kViewport.bottom)};
        const std::vector<RECTL> refreshed = Refreshes();
        int64_t area = 0;
        for (const RECTL& r : refreshed) {
            EXPECT_TRUE(r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
                        r.bottom <= bounds.bottom);
            area += int64_t{r.right - r.left} * (r.bottom - r.top);
        }
        EXPECT_LT(area, int64_t{bounds.right - bounds.left} * (bounds.bottom - bounds.top) / 2);
        const auto covered = [&](LONG x, LONG y) {
            if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
                return true; // outside the viewport or the path: never needed
            return std::any_of(refreshed.begin(), refreshed.end(), [&](const RECTL& r) {
                return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            });
        };
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const POINTL a = points[i], b = points[i + 1];
            const LONG steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
            for (LONG k = 0; k <= steps; ++k) {
                const double x = a.x + double(b.x - a.x) * k / steps;
                const double y = a.y + double(b.y - a.y) * k / steps;
                for (const LONG dx : {-1, 0, 1})
                    for (const LONG dy : {-1, 0, 1})
                        EXPECT_TRUE(covered(std::lround(x) + dx, std::lround(y) + dy))
                            << "pixel " << std::lround(x) + dx << ", " << std::lround(y) + dy;
            }
        }
    }
}

// ---- Pass-through modes and the navigation pad -----------------------------------------------

TEST_F(DrawingHooksTest, ReadAndWriteThroughSendBlitsToTheDevicesSurface) {
    // The two surfaces a blit on the primary can end up on: the device's own primary when passed
    // through, or the virtual surface otherwise.
    SURFOBJ* const device = &devicePrimary_;
    SURFOBJ* const virt = &Device().Surfaces.VirtualSurface;
    // Each switch acts on its own side: ReadThrough replaces a primary source, WriteThrough a
    // primary target. Refreshing follows from the resulting target, so "read-through, both
    // primary" refreshes because it still draws on the virtual surface. The last row shows that
    // DrvAnyBlt heeds neither switch.
    const struct {
        const char* label;
        Hook hook;
        ULONG readThrough, writeThrough;
        bool targetPrimary, sourcePrimary;
        SURFOBJ* deviceTarget;
        SURFOBJ* deviceSource;
        bool refreshed;
    } table[] = {
        {"write-through", Hook::BitBlt, 0, 1, true, false, device, &memorySource_, false},
        {"read-through", Hook::BitBlt, 1, 0, false, true, &memoryTarget_, device, false},
        {"read-through, both primary", Hook::BitBlt, 1, 0, true, true, virt, device, true},
        {"write-through, both primary", Hook::BitBlt, 0, 1, true, true, device, virt, false},
        {"both, both primary", Hook::BitBlt, 1, 1, true, true, device, device, false},
        {"write-through leaves other blits alone", Hook::AnyBlt, 1, 1, true, true, virt, virt,
         true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.label);
        Clear();
        // Clear() resets the recorder and not the device's state, so both switches are set anew
        // for each row.
        Device().State.ReadThrough = c.readThrough;
        Device().State.WriteThrough = c.writeThrough;
        FakeClip clip = FakeClip::Trivial();
        RECTL rect = {150, 100, 200, 140};
        ASSERT_TRUE(CallHook(c.hook, c.targetPrimary ? &primary_ : &memoryTarget_,
                             c.sourcePrimary ? &primary_ : &memorySource_, &clip.object, &rect));
        const auto drawing = DeviceDrawing();
        ASSERT_EQ(drawing.size(), 1u);
        EXPECT_EQ(drawing[0].target, c.deviceTarget);
        EXPECT_EQ(drawing[0].source, c.deviceSource);
        EXPECT_EQ(Refreshes(), c.refreshed ? std::vector<RECTL>{rect} : std::vector<RECTL>{});
    }
}

TEST_F(DrawingHooksTest, PadIconGoesTurnedOntoThePanelAtThePadsPlace) {
    StartedPlugin(); // the pad's drawing is never mirrored
    Device().LiveConfig.Rotation = 90;
    Device().State.PadPanelRect = {10, 20, 14, 24};
    Device().PadDrawingThread = GetCurrentThreadId();
    // A 4 x 4 icon at 16 bits, rows bottom-up.
    std::vector<WORD> pixels(16);
    for (WORD i = 0; i < 16; ++i)
        pixels[i] = static_cast<WORD>(0x100 + i);
    SURFOBJ icon{};
    icon.sizlBitmap = {4, 4};
    icon.pvBits = pixels.data();
    icon.pvScan0 = pixels.data() + 12;
    icon.lDelta = -8;
    icon.iBitmapFormat = BMF_16BPP;
    icon.dhpdev = FilterPdev();
    const std::vector<ULONG> original = SmallPixels(&icon);

    FakeClip clip = FakeClip::Rect({0, 0, 4, 4});
    RECTL rect = {0, 0, 4, 4};
    ASSERT_TRUE(CallHook(Hook::BitBlt, &primary_, &icon, &clip.object, &rect));
    const auto drawing = DeviceDrawing();
    ASSERT_EQ(drawing.size(), 1u);
    const Call& call = drawing[0];
    EXPECT_EQ(call.target, &devicePrimary_);
    EXPECT_NE(call.source, &icon);
    EXPECT_EQ(call.clip, nullptr);
    EXPECT_EQ(call.rect, Device().State.PadPanelRect);
    // Turned by 90 degrees: icon pixel (x, y) lands at (y, 3 - x).
    ASSERT_EQ(call.sourcePixels.size(), 16u);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x)
            EXPECT_EQ(call.sourcePixels[(3 - x) * 4 + y], original[y * 4 + x]) << x << "," << y;
    EXPECT_TRUE(Refreshes().empty());
    EXPECT_TRUE(PluginCalls().empty());
    EXPECT_EQ(icon.dhpdev, FilterPdev());

    // An icon that cannot be turned fails the blit and reaches nothing.
    Clear();
    icon.iBitmapFormat = 0;
    EXPECT_FALSE(CallHook(Hook::BitBlt, &primary_, &icon, &clip.object, &rect));
    EXPECT_TRUE(rec_.calls.empty());
}

// While one thread draws the pad, a blit of another thread to the primary is an ordinary blit:
// drawn into the virtual frame buffer, refreshed and mirrored.
TEST_F(DrawingHooksTest, OnlyThePadsOwnThreadDrawsAtThePadsPlace) {
    StartedPlugin();
    Device().State.PadPanelRect = {10, 20, 14, 24};
    Device().PadDrawingThread = GetCurrentThreadId(); // this thread draws the pad
    struct Blit {
        SURFOBJ* primary;
        SURFOBJ* source;
        BOOL result = FALSE;
    } blit{&primary_, &memorySource_};
    HANDLE other = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            auto* b = static_cast<Blit*>(parameter);
            FakeClip clip = FakeClip::Trivial();
            RECTL rect = {150, 100, 200, 140};
            b->result = CallHook(Hook::BitBlt, b->primary, b->source, &clip.object, &rect);
            return 0;
        },
        &blit, 0, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
    CloseHandle(other);
    EXPECT_TRUE(blit.result);
    auto drawing = DeviceDrawing();
    ASSERT_EQ(drawing.size(), 1u);
    EXPECT_EQ(drawing[0].target, &Device().Surfaces.VirtualSurface);
    EXPECT_EQ(Refreshes(), (std::vector<RECTL>{{150, 100, 200, 140}}));
    EXPECT_EQ(PluginCalls().size(), 1u);

    // The pad's own thread still draws at the pad's place, unmirrored.
    Clear();
    FakeClip clip = FakeClip::Trivial();
    RECTL rect = {0, 0, 4, 4};
    std::vector<WORD> pixels(16, 0x1234);
    SURFOBJ icon{};
    icon.sizlBitmap = {4, 4};
    icon.pvBits = pixels.data();
    icon.pvScan0 = pixels.data() + 12;
    icon.lDelta = -8;
    icon.iBitmapFormat = BMF_16BPP;
    icon.dhpdev = FilterPdev();
    ASSERT_TRUE(CallHook(Hook::BitBlt, &primary_, &icon, &clip.object, &rect));
    drawing = DeviceDrawing();
    ASSERT_EQ(drawing.size(), 1u);
    EXPECT_EQ(drawing[0].target, &devicePrimary_);
    EXPECT_EQ(drawing[0].rect, Device().State.PadPanelRect);
    EXPECT_TRUE(Refreshes().empty());
    EXPECT_TRUE(PluginCalls().empty());
}

// ---- The output plug-in ----------------------------------------------------------------------

TEST_F(DrawingHooksTest, CaptureTakesTheOutputsSurfaceInsteadOfDrawing) {
    struct {
        void* first;
        void* second;
    } outputPdev = {nullptr, reinterpret_cast<void*>(uintptr_t{0x5EC})};
    int outputObject = 0;
    SURFOBJ output{};
    // A non-null dhsurf marks the surface as a device's own. The engine bitmap memorySource_ keeps
    // a dhsurf of zero, which is the difference the second half of the test relies on.
    output.dhsurf = reinterpret_cast<DHSURF>(&outputObject);
    output.dhpdev = reinterpret_cast<DHPDEV>(&outputPdev);
    Device().PluginCapture = true;
    // The graphics system may make the one-pixel copy with either copy entry.
    for (Hook hook : {Hook::BitBlt, Hook::CopyBits}) {
        SCOPED_TRACE(EntryOf(hook));
        // Empties the binding before each try; otherwise the surface caught in the previous round
        // would satisfy the checks.
        Device().PluginBinding = {};
        FakeClip clip = FakeClip::Trivial();
        RECTL rect = {0, 0, 1, 1};
        // The copy reports success although nothing is drawn: during capture the call serves just
        // to bring the output's surface into the hook as its source.
        EXPECT_TRUE(CallHook(hook, &primary_, &output, &clip.object, &rect));
        EXPECT_TRUE(rec_.calls.empty());
        EXPECT_TRUE(Refreshes().empty());
        EXPECT_EQ(Device().PluginBinding.Pdev, output.dhpdev);
        EXPECT_EQ(Device().PluginBinding.PdevSecond, outputPdev.second);
        EXPECT_EQ(Device().PluginBinding.Surface, &output);

        // An engine bitmap (a copy made on the way, gone after the call) is not the output.
        Device().PluginBinding = {};
        // A copy from an engine bitmap is also answered with success and not drawn, but it leaves
        // the binding empty. Keeping such a surface would leave a pointer to something that is
        // gone after the call.
        EXPECT_TRUE(CallHook(hook, &primary_, &memorySource_, &clip.object, &rect));
        EXPECT_EQ(Device().PluginBinding.Surface, nullptr);
        EXPECT_TRUE(rec_.calls.empty());
    }
}

// An entry called with the primary as its surface, and whether the plug-in repeats it.
struct EntryCase {
    // The name is compared with the one recorded, so it has to be spelled as the fake entries
    // spell it.
    const char* entry;
    std::function<void()> call;
    bool mirrored;
};

TEST_F(DrawingHooksTest, DrawingOnThePrimaryIsRepeatedOnThePluginsSurface) {
    FakeClip clip = FakeClip::Rect({0, 0, 480, 640});
    RECTL rect = {150, 100, 200, 140};
    FakePath path = PathThrough({{160, 110}, {170, 120}});
    PALOBJ palette{};
    BRUSHOBJ brush{};
    const std::vector<EntryCase> entries = {
        {"DrvBitBlt",
         [&] { CallHook(Hook::BitBlt, &primary_, &memorySource_, &clip.object, &rect); }, true},
        {"DrvAnyBlt",
         [&] { CallHook(Hook::AnyBlt, &primary_, &memorySource_, &clip.object, &rect); }, true},
        {"DrvTransparentBlt",
         [&] { CallHook(Hook::TransparentBlt, &primary_, &memorySource_, &clip.object, &rect); },
         true},
        {"DrvCopyBits",
         [&] { CallHook(Hook::CopyBits, &primary_, &memorySource_, &clip.object, &rect); }, true},
        {"DrvPaint", [&] { CallHook(Hook::Paint, &primary_, nullptr, &clip.object, nullptr); },
         true},
        {"DrvFillPath",
         [&] { CallHook(Hook::FillPath, &primary_, nullptr, &clip.object, nullptr, &path.object); },
         true},
        {"DrvStrokePath",
         [&] {
             CallHook(Hook::StrokePath, &primary_, nullptr, &clip.object, nullptr, &path.object);
         },
         true},
        {"DrvRealizeBrush",
         [&] { DrvRealizeBrush(&brush, &primary_, &memorySource_, nullptr, nullptr, 0); }, false},
        {"DrvSetPalette", [&] { DrvSetPalette(FilterPdev(), &palette, 0, 0, 4); }, true},
        {"DrvSetPointerShape",
         [&] {
             DrvSetPointerShape(&primary_, nullptr, &memorySource_, nullptr, 0, 0, 5, 5, &rect, 0);
         },
         true},
        {"DrvMovePointer", [&] { DrvMovePointer(&primary_, 5, 5, &rect); }, true},
    };
    const struct {
        const char* label;
        LONG output;
        bool padDrawing;
        bool expectMirror;
    } conditions[] = {
        {"output 1", 1, false, true},
        {"no output", 0, false, false},
        {"pad drawing", 1, true, false},
    };
    StartedPlugin();
    for (const auto& condition : conditions) {
        Device().LiveConfig.Output = condition.output;
        Device().PadDrawingThread = condition.padDrawing ? GetCurrentThreadId() : 0;
        for (const EntryCase& e : entries) {
            SCOPED_TRACE(std::string(condition.label) + ", " + e.entry);
            Clear();
            e.call();
            const auto mirrored = PluginCalls();
            if (!(condition.expectMirror && e.mirrored)) {
                EXPECT_TRUE(mirrored.empty());
                continue;
            }
            ASSERT_EQ(mirrored.size(), 1u);
            const Call& m = mirrored[0];
            EXPECT_EQ(m.entry, e.entry);
            if (m.entry == "DrvSetPalette") {
                EXPECT_EQ(m.pdev, kPluginPdev);
                EXPECT_EQ(m.first, 0u);
                EXPECT_EQ(m.count, 4u);
                continue;
            }
            EXPECT_EQ(m.target, &pluginSurface_);
            // Everything else as the graphics system passed it, its PDEV given back.
            const auto drawing = DeviceDrawing();
            ASSERT_FALSE(drawing.empty());
            EXPECT_EQ(m.source, drawing[0].source == &Device().Surfaces.VirtualSurface
                                    ? &primary_
                                    : drawing[0].source);
            EXPECT_EQ(m.clip, drawing[0].clip);
            EXPECT_EQ(m.rectArg, drawing[0].rectArg);
            if (m.source) {
                EXPECT_EQ(m.sourcePdev, FilterPdev());
            }
        }
    }
    // Drawing that does not land on the primary is not repeated.
    Device().LiveConfig.Output = 1;
    Device().PadDrawingThread = 0;
    Clear();
    CallHook(Hook::BitBlt, &memoryTarget_, &primary_, &clip.object, &rect);
    EXPECT_TRUE(PluginCalls().empty());
}

TEST_F(DrawingHooksTest, BlitsThatReadThePrimaryAreRepeatedBeforeTheyAreDrawn) {
    // A scroll overlaps its own source: the plug-in must read the virtual screen as it was, so
    // it draws first; a blit from memory is repeated after the device driver has drawn.
    StartedPlugin();
    for (Hook hook : {Hook::BitBlt, Hook::CopyBits, Hook::AnyBlt, Hook::TransparentBlt}) {
        for (bool fromScreen : {true, false}) {
            // The recorded events should consist of exactly the two calls in the order given. The
            // trivial clip helps here, since it needs no enumeration that would add events of its
            // own.
            SCOPED_TRACE(std::string(EntryOf(hook)) +
                         (fromScreen ? " from the screen" : " from memory"));
            Clear();
            FakeClip clip = FakeClip::Trivial();
            RECTL rect = {150, 100, 200, 140};
            ASSERT_TRUE(CallHook(hook, &primary_, fromScreen ? &primary_ : &memorySource_,
                                 &clip.object, &rect));
            const std::string entry = EntryOf(hook);
            const std::vector<std::string> expected =
                fromScreen ? std::vector<std::string>{"plugin " + entry, "device " + entry}
                           : std::vector<std::string>{"device " + entry, "plugin " + entry};
            EXPECT_EQ(rec_.events, expected);
            const auto mirrored = PluginCalls();
            ASSERT_EQ(mirrored.size(), 1u);
            EXPECT_EQ(mirrored[0].target, &pluginSurface_);
            // For a scroll the plug-in gets primary_ as its source, not the virtual surface that
            // the device driver is given in its place.
            EXPECT_EQ(mirrored[0].source, fromScreen ? &primary_ : &memorySource_);
            EXPECT_EQ(mirrored[0].sourcePdev, FilterPdev());
        }
    }
}

TEST_F(DrawingHooksTest, PathHooksRestartTheClipEnumerationForDeviceAndPlugin) {
    StartedPlugin();
    for (Hook hook : {Hook::FillPath, Hook::StrokePath}) {
        SCOPED_TRACE(EntryOf(hook));
        Clear();
        FakeClip clip = FakeClip::Rect({0, 0, 480, 640});
        FakePath path = PathThrough({{160, 110}, {170, 120}});
        ASSERT_TRUE(CallHook(hook, &primary_, nullptr, &clip.object, nullptr, &path.object));
        // Keeps the enumeration starts and the hook's own calls. The position of a clip's
        // enumeration lies in the clip, so whoever draws first leaves it used up; without the
        // second start the plug-in would begin where the device driver stopped.
        std::vector<std::string> order;
        for (const std::string& event : rec_.events)
            if (event == "cEnumStart" || event.find(EntryOf(hook)) != std::string::npos)
                order.push_back(event);
        const std::string entry = EntryOf(hook);
        EXPECT_EQ(order, (std::vector<std::string>{"cEnumStart", "device " + entry, "cEnumStart",
                                                   "plugin " + entry}));
    }
}

TEST_F(DrawingHooksTest, PaletteCopyIsRefreshedAndThePanelRepaintedWithTheNewColours) {
    StartedPlugin();
    // 0xAAAA marks an entry as not written. The fake colours begin at 0xC0000, so the two cannot
    // be confused.
    std::vector<ULONG> copy(16, 0xAAAA);
    Device().Buffers.PaletteCopy = copy.data();
    Device().State.ColorCount = 16;
    PALOBJ palette{};
    // The range is cut to the 16 entries there are: 10 entries from 10 on leave 16 - 10 = 6, and a
    // range that starts at 16 leaves none. Without the cut the engine would write past the end of
    // the copy.
    const struct {
        const char* label;
        ULONG first, count;
        ULONG copiedFirst, copiedCount; // what is asked of the engine; count 0: nothing
    } cases[] = {
        {"inside", 2, 4, 2, 4},
        {"beyond the device's entries", 10, 10, 10, 6},
        {"past the end", 16, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Clear();
        std::fill(copy.begin(), copy.end(), 0xAAAA);
        EXPECT_TRUE(DrvSetPalette(FilterPdev(), &palette, 0, c.first, c.count));
        // Only the device's entries are asked for, straight into their place in the copy.
        if (c.copiedCount) {
            ASSERT_EQ(rec_.colorRequests.size(), 1u);
            EXPECT_EQ(rec_.colorRequests[0].palette, &palette);
            EXPECT_EQ(rec_.colorRequests[0].start, c.copiedFirst);
            EXPECT_EQ(rec_.colorRequests[0].count, c.copiedCount);
            // The engine writes straight into the copy at the offset of the first entry, with no
            // buffer in between; a target of copy.data() alone would put entry 10 in place 0.
            EXPECT_EQ(rec_.colorRequests[0].target, copy.data() + c.copiedFirst);
        } else {
            EXPECT_TRUE(rec_.colorRequests.empty());
        }
        for (ULONG i = 0; i < 16; ++i) {
            // Works out for each of the 16 entries whether it lay in the cut range, so the loop
            // checks the new colours and also that their neighbours were left alone.
            const bool copied =
                c.copiedCount && i >= c.copiedFirst && i < c.copiedFirst + c.copiedCount;
            EXPECT_EQ(copy[i], copied ? 0xC0000 + i : 0xAAAA) << i;
        }
        // The plug-in first, then the device driver with its own PDEV, then the panel.
        std::vector<std::string> palettes;
        for (const std::string& event : rec_.events)
            if (event.find("DrvSetPalette") != std::string::npos)
                palettes.push_back(event);
        EXPECT_EQ(palettes,
                  (std::vector<std::string>{"plugin DrvSetPalette", "device DrvSetPalette"}));
        const auto drawing = DeviceDrawing();
        ASSERT_EQ(drawing.size(), 1u);
        EXPECT_EQ(drawing[0].pdev, kDevicePdev);
        // The device driver gets the range as the caller gave it: 10 from 10 on, not the 6 that
        // were copied.
        EXPECT_EQ(drawing[0].first, c.first);
        EXPECT_EQ(drawing[0].count, c.count);
        // New colours change the look of pixels that were not redrawn, so the whole viewport is
        // refreshed; when no entry was copied nothing is.
        EXPECT_EQ(Refreshes(),
                  c.copiedCount ? std::vector<RECTL>{kViewport} : std::vector<RECTL>{});
    }
}

TEST_F(DrawingHooksTest, PluginThatDoesNotStartIsNotMirroredAndIsTriedAgain) {
    // The values differ from one another so that openArgs below shows both that each setting
    // arrives and that it arrives in its own position.
    Device().LiveConfig.Output = 1;
    Device().LiveConfig.OutputWidth = 800;
    Device().LiveConfig.OutputHeight = 600;
    Device().LiveConfig.OutputBitsPerPixel = 16;
    Device().LiveConfig.Reserved3 = 7;
    Device().LiveConfig.OutputRefresh = 60;
    FakeClip clip = FakeClip::Trivial();
    RECTL rect = {150, 100, 200, 140};

    // No plug-in file: drawing goes on unmirrored.
    const WCHAR missing[] = u"NoSuchOutput.DLL";
    ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_PRODUCT, ZEP_VALUE_EXTERNAL_INTERFACE,
                              REG_SZ, missing));
    EXPECT_TRUE(CallHook(Hook::BitBlt, &primary_, &memorySource_, &clip.object, &rect));
    // The failed start leaves no output handle, and the blit is still drawn and refreshed once.
    EXPECT_EQ(Device().Plugin.Output, nullptr);
    EXPECT_EQ(DeviceDrawing().size(), 1u);
    EXPECT_EQ(Refreshes().size(), 1u);

    // A plug-in that fails at each step in turn; the device has not booted, so there is no
    // screen to capture the output's surface on either.
    static struct Stage {
        // The counters and switches are static because the replacements below are lambdas without
        // captures, as plain function pointers have to be, and a static local can be used in them
        // without capturing it.
        int loads = 0, opens = 0, attaches = 0;
        std::vector<HDC> closed;
        bool loadFails = false, openFails = false, attachFails = false;
        std::vector<LONG> openArgs;
        LPVOID attachBlock = nullptr;
        ULONG attachVersion = 0;
        const ENGCALLBACKS* attachCallbacks = nullptr;
    } stage;
    Device().LoadPlugin = [](ExtInterface* table, HMODULE* library) -> BOOL {
        ++stage.loads;
        *library = nullptr;
        if (stage.loadFails)
            return FALSE;
        table->OpenOutput = [](LPVOID reserved, LONG output, LONG width, LONG height, LONG bits,
                               LONG reserved3, LONG refresh) -> HDC {
            ++stage.opens;
            // The reserved pointer is reduced to 0 or 1 so that it fits into the list of numbers;
            // the 0 expected below means that null was passed.
            stage.openArgs = {reserved ? 1 : 0, output, width, height, bits, reserved3, refresh};
            return stage.openFails ? nullptr : kOutputDc;
        };
        table->CloseOutput = [](HDC output) { stage.closed.push_back(output); };
        table->Attach = [](LPVOID, LPVOID block, ULONG version,
                           const ENGCALLBACKS* callbacks) -> BOOL {
            ++stage.attaches;
            stage.attachBlock = block;
            stage.attachVersion = version;
            stage.attachCallbacks = callbacks;
            // The table is filled before the answer is given, so even a refusal leaves entries
            // behind. That is what makes the later check for a null DrvBitBlt meaningful.
            static_cast<PluginBindingBlock*>(block)->Entries = FakeEntries<true>();
            return stage.attachFails ? FALSE : TRUE;
        };
        return TRUE;
    };
    // Each row fails one step later than the row before. The output is closed in the rows where it
    // had been opened, and in the last one the attach succeeds but no surface can be captured.
    const struct {
        const char* label;
        bool loadFails, openFails, attachFails;
        int opens, attaches;
        bool closed;
    } cases[] = {
        {"no table", true, false, false, 0, 0, false},
        {"output does not open", false, true, false, 1, 0, false},
        {"attach refused", false, false, true, 1, 1, true},
        {"no screen to capture on", false, false, false, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        stage = Stage{};
        stage.loadFails = c.loadFails;
        stage.openFails = c.openFails;
        stage.attachFails = c.attachFails;
        // The second attempt shows that a failure is not remembered: the next drawing on the
        // primary starts again from loading. The counters run on across both attempts, hence the
        // products with attempt.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            Clear();
            EXPECT_TRUE(CallHook(Hook::BitBlt, &primary_, &memorySource_, &clip.object, &rect));
            EXPECT_EQ(stage.loads, attempt);
            EXPECT_EQ(stage.opens, c.opens * attempt);
            EXPECT_EQ(stage.attaches, c.attaches * attempt);
            // One closing of the same handle for each attempt that opened it: after the second
            // attempt {kOutputDc, kOutputDc}, or an empty list where nothing was opened.
            EXPECT_EQ(stage.closed, std::vector<HDC>(c.closed ? attempt : 0, kOutputDc));
            EXPECT_TRUE(PluginCalls().empty());
            EXPECT_EQ(Device().Plugin.Output, nullptr);
            // Nothing the plug-in filled is left to call.
            EXPECT_EQ(Device().PluginBinding.Entries.DrvBitBlt, nullptr);
            EXPECT_EQ(DeviceDrawing().size(), 1u);
        }
        if (c.opens) {
            // In order: the reserved pointer as null, output 1, 800 by 600 at 16 bits, Reserved3
            // as 7, and the refresh rate of 60.
            EXPECT_EQ(stage.openArgs, (std::vector<LONG>{0, 1, 800, 600, 16, 7, 60}));
        }
        if (c.attaches) {
            // The plug-in is given the address of the device's own binding and engine callbacks,
            // not of copies, so what it writes into the block takes effect at once and has to be
            // cleared when the start fails.
            EXPECT_EQ(stage.attachBlock, &Device().PluginBinding);
            EXPECT_EQ(stage.attachVersion, DDI_DRIVER_VERSION);
            EXPECT_EQ(stage.attachCallbacks, &Device().Binding.EngineCallbacks);
        }
    }
}

} // namespace
