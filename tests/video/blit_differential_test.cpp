// Every fast member against its plain member over random geometry and content, and the panel
// pixels each member writes: exactly the images of the rect, nothing beside or outside.
//
// Cases are numbered and seeded by their number; BLIT_CASE=n reruns case n alone.
#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "BlitFilter.h"
#include "blit_support.h"

namespace blit_testing {
namespace {

enum class Content { Random, AllWhite, Strokes, Specks, Grey, PaletteColours };
const char* Name(Content c) {
    switch (c) {
    case Content::Random:
        return "random";
    case Content::AllWhite:
        return "all white";
    case Content::Strokes:
        return "black strokes on white";
    case Content::Specks:
        return "black specks on white";
    case Content::Grey:
        return "white, black and grey";
    default:
        return "palette colours";
    }
}

struct Case {
    Geometry geometry;
    bool palette;
    ULONG paletteSize;
    Content content;
    RECTL viewport; // used when unscaled
    RECTL rect;
    bool panelBottomUp;
    LONG panelPadding;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    out << c.geometry << (c.palette ? ", palette of " + std::to_string(c.paletteSize) : "") << ", "
        << Name(c.content) << ", rect (" << c.rect.left << ", " << c.rect.top << ", "
        << c.rect.right << ", " << c.rect.bottom << ")";
    if (!c.geometry.Zoom)
        out << ", viewport at (" << c.viewport.left << ", " << c.viewport.top << ")";
    return out << (c.panelBottomUp ? ", panel bottom-up" : ", panel top-down") << ", padding "
               << c.panelPadding;
}

class BlitDifferential : public BlitFixture {
  protected:
    using Rng = std::mt19937;

    static LONG Uniform(Rng& rng, LONG low, LONG high) {
        return std::uniform_int_distribution<LONG>(low, high)(rng);
    }

    // A virtual extent for a panel extent: the same, twice, three times, a size in between, or
    // smaller (only where the other axis still needs shrinking).
    static LONG VirtualExtent(Rng& rng, LONG panel, bool mayBeSmaller) {
        switch (Uniform(rng, 0, mayBeSmaller ? 5 : 4)) {
        case 0:
            return panel;
        case 1:
            return 2 * panel;
        case 2:
            return 3 * panel;
        case 3:
            return Uniform(rng, panel, 4 * panel + 3);
        case 4:
            return 2 * panel + 1;
        default:
            return Uniform(rng, 1, panel);
        }
    }

    static Case MakeCase(Rng& rng, int bpp, LONG rotation, bool scaled) {
        Case c{};
        Geometry& g = c.geometry;
        g.Bpp = bpp;
        g.Rotation = rotation;
        g.Zoom = scaled;
        const LONG size = Uniform(rng, 0, 9);
        if (size == 0) {
            g.PanelWidth = 240;
            g.PanelHeight = 320;
        } else {
            g.PanelWidth = Uniform(rng, 1, size < 3 ? 70 : 24);
            g.PanelHeight = Uniform(rng, 1, size < 3 ? 70 : 24);
        }
        const bool turned = rotation == 90 || rotation == 270;
        const LONG aw = turned ? g.PanelHeight : g.PanelWidth;
        const LONG ah = turned ? g.PanelWidth : g.PanelHeight;
        if (scaled) {
            const bool narrowX = Uniform(rng, 0, 1) == 0;
            g.VirtualWidth = VirtualExtent(rng, aw, narrowX);
            g.VirtualHeight = VirtualExtent(rng, ah, !narrowX);
            if (g.VirtualWidth <= aw && g.VirtualHeight <= ah)
                g.VirtualHeight = ah + 1 + Uniform(rng, 0, ah);
        } else {
            g.VirtualWidth = aw + Uniform(rng, 0, 2 * aw);
            g.VirtualHeight = ah + Uniform(rng, 0, 2 * ah);
        }
        const LONG emphases[] = {0, 25, 50, 75, 100, Uniform(rng, 0, 100)};
        g.Emphasis = emphases[Uniform(rng, 0, 5)];

        const bool paletteDepth = bpp == 2 || bpp == 4 || bpp == 8;
        c.palette = Uniform(rng, 0, 9) < (paletteDepth ? 5 : 1);
        c.paletteSize = bpp >= 8 ? (Uniform(rng, 0, 1) ? 256u : 16u) : (1u << bpp);
        c.content = static_cast<Content>(Uniform(rng, 0, c.palette ? 5 : 4));

        if (scaled) {
            c.viewport = RECTL{0, 0, g.VirtualWidth, g.VirtualHeight};
        } else {
            const LONG x0 = Uniform(rng, 0, g.VirtualWidth - aw);
            const LONG y0 = Uniform(rng, 0, g.VirtualHeight - ah);
            c.viewport = RECTL{x0, y0, x0 + aw, y0 + ah};
        }
        const RECTL& v = c.viewport;
        if (Uniform(rng, 0, 3) == 0) {
            c.rect = v;
        } else {
            const LONG l = Uniform(rng, v.left, v.right - 1);
            const LONG t = Uniform(rng, v.top, v.bottom - 1);
            c.rect = RECTL{l, t, Uniform(rng, l + 1, v.right), Uniform(rng, t + 1, v.bottom)};
        }
        c.panelBottomUp = Uniform(rng, 0, 1) == 0;
        c.panelPadding = Uniform(rng, 0, 3);
        return c;
    }

    static std::vector<ULONG> MakePalette(Rng& rng, ULONG size) {
        std::vector<ULONG> palette(size);
        for (ULONG& colour : palette)
            colour = std::uniform_int_distribution<ULONG>(0, 0xFFFFFF)(rng);
        // White and black somewhere, and sometimes twice.
        palette[static_cast<size_t>(Uniform(rng, 0, static_cast<LONG>(size) - 1))] = 0xFFFFFF;
        palette[static_cast<size_t>(Uniform(rng, 0, static_cast<LONG>(size) - 1))] = 0x000000;
        palette[static_cast<size_t>(Uniform(rng, 0, static_cast<LONG>(size) - 1))] = 0xFFFFFF;
        return palette;
    }

    // The stored value that means white, black or grey on this device.
    ULONG Stored(int bpp, ULONG colour) const {
        if (device_.Buffers.PaletteCopy && (bpp == 2 || bpp == 4 || bpp == 8))
            return NearestEntry(PAL_INDEXED, device_.State.ColorCount, device_.Buffers.PaletteCopy,
                                colour);
        const ULONG white = device_.Pdev.WhiteValue & (bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1);
        if (colour == 0xFFFFFF)
            return white;
        if (colour == 0)
            return 0;
        return bpp == 16 ? 0x8410u : white / 2;
    }

    void Paint(Rng& rng, Image& screen, Content content) const {
        const int bpp = screen.Bpp();
        const ULONG white = Stored(bpp, 0xFFFFFF), black = Stored(bpp, 0),
                    grey = Stored(bpp, 0x808080);
        const ULONG limit = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
        std::uniform_int_distribution<ULONG> any(0, limit);
        std::uniform_int_distribution<ULONG> index(0, bpp >= 8 ? 255u : limit);
        for (LONG y = 0; y < screen.Height(); ++y)
            for (LONG x = 0; x < screen.Width(); ++x) {
                ULONG value = white;
                switch (content) {
                case Content::Random:
                    value = any(rng);
                    break;
                case Content::Grey: {
                    const ULONG pick[] = {white, white, black, grey};
                    value = pick[std::uniform_int_distribution<int>(0, 3)(rng)];
                    break;
                }
                case Content::PaletteColours:
                    value = index(rng);
                    break;
                case Content::Specks:
                    value = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? black : white;
                    break;
                default:
                    break;
                }
                screen.Set(x, y, value);
            }
        if (content == Content::Strokes) {
            // Thin black lines: across, down and slanted.
            const LONG w = screen.Width(), h = screen.Height();
            for (int stroke = 0; stroke < 6; ++stroke) {
                LONG x = Uniform(rng, 0, w - 1), y = Uniform(rng, 0, h - 1);
                const LONG dx = Uniform(rng, -1, 1), dy = Uniform(rng, -1, 1);
                for (int step = 0; step < 3 * (w + h) && x >= 0 && y >= 0 && x < w && y < h;
                     ++step) {
                    screen.Set(x, y, black);
                    x += dx == 0 && dy == 0 ? 1 : dx;
                    y += dy;
                }
            }
        }
    }

    // The panel pixels that are images of the rect, by the blitters' placement rules.
    std::vector<bool> Images(const Case& c) const {
        const Geometry& g = c.geometry;
        std::vector<bool> hit(static_cast<size_t>(g.PanelWidth) *
                              static_cast<size_t>(g.PanelHeight));
        auto mark = [&](LONG column, LONG row) {
            hit[static_cast<size_t>(row) * static_cast<size_t>(g.PanelWidth) +
                static_cast<size_t>(column)] = true;
        };
        const bool turned = g.Rotation == 90 || g.Rotation == 270;
        const RECTL& r = c.rect;
        if (device_.LiveConfig.Flags & CFG_ZOOM) {
            const LONG k0 = std::min(device_.Scale.Tables().ColumnMap[r.left],
                                     device_.Scale.Tables().ColumnMap[r.right - 1]);
            const LONG k1 = std::max(device_.Scale.Tables().ColumnMap[r.left],
                                     device_.Scale.Tables().ColumnMap[r.right - 1]);
            const LONG m0 = std::min(device_.Scale.Tables().RowMap[r.top],
                                     device_.Scale.Tables().RowMap[r.bottom - 1]);
            const LONG m1 = std::max(device_.Scale.Tables().RowMap[r.top],
                                     device_.Scale.Tables().RowMap[r.bottom - 1]);
            for (LONG k = k0; k <= k1; ++k)
                for (LONG m = m0; m <= m1; ++m)
                    turned ? mark(m, k) : mark(k, m);
            return hit;
        }
        const LONG x0 = c.viewport.left, y0 = c.viewport.top;
        const LONG pw = g.PanelWidth, ph = g.PanelHeight;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                switch (g.Rotation) {
                case 0:
                    mark(x - x0, y - y0);
                    break;
                case 90:
                    mark(y - y0, x0 + ph - 1 - x);
                    break;
                case 180:
                    mark(x0 + pw - 1 - x, y0 + ph - 1 - y);
                    break;
                default:
                    mark(y0 + pw - 1 - y, x - x0);
                    break;
                }
        return hit;
    }

  public:
    // Runs one case; false (with the failure reported) when the fast member differs.
    bool RunCase(int number, int bpp, LONG rotation, bool scaled) {
        Rng rng(static_cast<Rng::result_type>(number) * 2654435761u + 17);
        const Case c = MakeCase(rng, bpp, rotation, scaled);
        const Geometry& g = c.geometry;
        std::ostringstream label;
        label << "case " << number << ": " << c;
        SCOPED_TRACE(label.str());

        const std::vector<ULONG> palette =
            c.palette ? MakePalette(rng, c.paletteSize) : std::vector<ULONG>{};
        EXPECT_TRUE(Configure(g, c.palette ? &palette : nullptr));
        EXPECT_EQ((device_.LiveConfig.Flags & CFG_ZOOM) != 0, scaled);
        if (!scaled)
            device_.State.Viewport = c.viewport; // panned there
        const BlitterFunction fast = SelectBlitter(static_cast<ULONG>(bpp), scaled, rotation);
        const BlitterFunction plain = reference::Member(static_cast<ULONG>(bpp), scaled, rotation);
        if (!fast || !plain || device_.Blitter != fast) {
            ADD_FAILURE() << "no member";
            return false;
        }

        Image screen(bpp, g.VirtualWidth, g.VirtualHeight);
        Paint(rng, screen, c.content);
        UseAsVirtual(screen);

        // The same random panel for both members.
        Image expected(bpp, g.PanelWidth, g.PanelHeight, c.panelBottomUp, c.panelPadding);
        for (size_t i = 0; i < expected.LinesBytes(); ++i)
            expected.Lines()[i] = static_cast<BYTE>(rng());
        Image actual = expected;
        SURFOBJ expectedSurface = expected.Surface();
        SURFOBJ actualSurface = actual.Surface();
        Blit(&expectedSurface, &c.rect, plain);
        Blit(&actualSurface, &c.rect, fast);

        if (!actual.GuardsIntact() || !screen.GuardsIntact()) {
            ADD_FAILURE() << "wrote outside the panel's lines";
            return false;
        }
        if (actual.Bytes() != expected.Bytes()) {
            for (LONG y = 0; y < g.PanelHeight; ++y)
                for (LONG x = 0; x < g.PanelWidth; ++x)
                    if (actual.Get(x, y) != expected.Get(x, y)) {
                        ADD_FAILURE()
                            << "first differing panel pixel (" << x << ", " << y << "): fast "
                            << std::hex << actual.Get(x, y) << ", plain " << expected.Get(x, y);
                        return false;
                    }
            ADD_FAILURE() << "the panel lines' padding differs";
            return false;
        }

        // Written pixels: the same over a panel of zero bits and one of set bits.
        Image zeros(bpp, g.PanelWidth, g.PanelHeight, c.panelBottomUp, c.panelPadding);
        Image ones = zeros;
        ones.Fill(0xFF);
        SURFOBJ zerosSurface = zeros.Surface();
        SURFOBJ onesSurface = ones.Surface();
        Blit(&zerosSurface, &c.rect, fast);
        Blit(&onesSurface, &c.rect, fast);
        const std::vector<bool> images = Images(c);
        for (LONG y = 0; y < g.PanelHeight; ++y)
            for (LONG x = 0; x < g.PanelWidth; ++x) {
                const bool written = zeros.Get(x, y) == ones.Get(x, y);
                if (written != images[static_cast<size_t>(y) * static_cast<size_t>(g.PanelWidth) +
                                      static_cast<size_t>(x)]) {
                    ADD_FAILURE() << "panel pixel (" << x << ", " << y << ") "
                                  << (written ? "written but not an image of the rect"
                                              : "not written");
                    return false;
                }
            }
        return true;
    }
};

const int kDepthList[] = {1, 2, 4, 8, 16, 24, 32};
const LONG kRotationList[] = {0, 90, 180, 270};
constexpr int kCasesPerMember = 16;

// Every seeded case of every member; BLIT_CASE=n runs case n alone.
void RunAllCases(BlitDifferential& fixture) {
    const char* only = std::getenv("BLIT_CASE");
    int number = 0;
    for (bool scaled : {true, false})
        for (int bpp : kDepthList)
            for (LONG rotation : kRotationList)
                for (int i = 0; i < kCasesPerMember; ++i, ++number) {
                    if (only && std::atoi(only) != number)
                        continue;
                    if (!fixture.RunCase(number, bpp, rotation, scaled))
                        return; // one failure tells the case; the rest would repeat it
                }
}

TEST_F(BlitDifferential, FastMembersMatchThePlainOnes) {
    RunAllCases(*this);
}

// With the fast paths off, the depth-independent engine does all the filtering: it gives the
// plain members' panels too, so the fast paths and the engine agree bit for bit.
TEST_F(BlitDifferential, EngineWithoutFastPathsMatchesThePlainOnes) {
    struct FastPathsRestored {
        const bool before = UseFastPaths(false);
        ~FastPathsRestored() { UseFastPaths(before); }
    } restored;
    RunAllCases(*this);
}

// The geometries of the product's own configurations at full size, each rotation and depth,
// with strokes or specks of black on white: the 2 x 2 paths, the mirrored odd lines, the
// edges of the chunks and the wide chunks.
TEST_F(BlitDifferential, FullScreenConfigurations) {
    const struct {
        LONG vw, vh;
        bool zoom;
    } screens[] = {{480, 640, true}, {640, 480, true}, {480, 640, false}, {320, 240, true}};
    Rng rng(7);
    for (const auto& s : screens)
        for (int bpp : kDepthList)
            for (LONG rotation : kRotationList) {
                const Geometry g{240, 320, bpp, s.vw, s.vh, rotation, s.zoom, 50};
                SCOPED_TRACE(::testing::Message() << g);
                ASSERT_TRUE(Configure(g));
                Image screen(bpp, device_.LiveConfig.Width, device_.LiveConfig.Height);
                Paint(rng, screen, rotation % 180 ? Content::Specks : Content::Strokes);
                UseAsVirtual(screen);
                Image expected(bpp, 240, 320), actual(bpp, 240, 320);
                SURFOBJ expectedSurface = expected.Surface(), actualSurface = actual.Surface();
                const RECTL rect = device_.State.Viewport;
                const bool scaled = (device_.LiveConfig.Flags & CFG_ZOOM) != 0;
                Blit(&expectedSurface, &rect,
                     reference::Member(static_cast<ULONG>(bpp), scaled, rotation));
                Blit(&actualSurface, &rect);
                ASSERT_TRUE(actual.Bytes() == expected.Bytes());
            }
}

// The usual scaled view, a halving at 16 bits, where every block is 2 x 2: rows of every length
// from one block to past two groups of sixteen (what the groups leave, at either parity of the
// rect's edges), narrow columns of block rows, turned groups of block rows, against the
// mirrored edges' single and triple lines, with white and black
// (darkened, or not at emphasis 0) and other content; with both vector widths where the
// processor has the wider.
TEST_F(BlitDifferential, HalvingRowsOfEveryLength) {
    struct WidthRestored {
        const bool wide = video::blit::UseWideVectors(true);
        ~WidthRestored() { video::blit::UseWideVectors(wide); }
    } restored;
    Rng rng(11);
    for (const bool wide : {false, restored.wide}) {
        video::blit::UseWideVectors(wide);
        for (LONG rotation : kRotationList)
            for (LONG emphasis : {0, 50, 100})
                for (Content content : {Content::Specks, Content::Grey, Content::Random}) {
                    const bool turned = rotation == 90 || rotation == 270;
                    const Geometry g{
                        240,      320,  16,      turned ? 640 : 480, turned ? 480 : 640,
                        rotation, true, emphasis};
                    SCOPED_TRACE(::testing::Message()
                                 << g << ", " << Name(content) << (wide ? ", AVX2" : ", SSE2"));
                    ASSERT_TRUE(Configure(g));
                    Image screen(16, g.VirtualWidth, g.VirtualHeight);
                    Paint(rng, screen, content);
                    UseAsVirtual(screen);
                    Image expected(16, 240, 320);
                    for (size_t i = 0; i < expected.LinesBytes(); ++i)
                        expected.Lines()[i] = static_cast<BYTE>(rng());
                    Image actual = expected;
                    SURFOBJ expectedSurface = expected.Surface(), actualSurface = actual.Surface();
                    const BlitterFunction plain = reference::Member(16, true, rotation);
                    for (LONG width = 1; width <= 70; ++width) {
                        const LONG vw = g.VirtualWidth, vh = g.VirtualHeight;
                        const LONG lefts[] = {0, 1, 2 * Uniform(rng, 1, vw / 4) + 1, vw - width,
                                              vw - width - 1};
                        for (const LONG left : lefts) {
                            // Narrow ones as tall as a thin line's damage; some of the wide
                            // ones tall enough for groups of eight block rows.
                            const LONG height =
                                Uniform(rng, 1, width < 16 || Uniform(rng, 0, 3) == 0 ? 40 : 5);
                            const LONG top = Uniform(rng, 0, 2) == 0 ? vh - height
                                                                     : Uniform(rng, 0, vh - height);
                            const RECTL rect{left, top, left + width, top + height};
                            SCOPED_TRACE(::testing::Message()
                                         << "rect (" << rect.left << ", " << rect.top << ", "
                                         << rect.right << ", " << rect.bottom << ")");
                            Blit(&expectedSurface, &rect, plain);
                            Blit(&actualSurface, &rect);
                            ASSERT_TRUE(actual.Bytes() == expected.Bytes());
                        }
                    }
                    ASSERT_TRUE(actual.GuardsIntact());
                }
    }
}

// Rects that the caller should have clipped, a viewport panned off the virtual screen, and a
// virtual screen larger than its buffer: no member reads or writes outside a buffer.
TEST_F(BlitDifferential, MembersStayInsideTheirBuffers) {
    const RECTL rects[] = {{-50, -50, 10, 10},
                           {0, 0, 100000, 100000},
                           {40, 60, 900, 900},
                           {-10, 20, 5, 700},
                           {47, 63, 48, 64}};
    const POINTL origins[] = {{0, 0}, {20, 30}, {-30, -30}, {1000, 5}};
    for (int bpp : kDepthList)
        for (LONG rotation : kRotationList)
            for (bool zoom : {true, false})
                for (LONG bufferWidth : {48, 40}) {
                    const Geometry g{24, 32, bpp, 48, 64, rotation, zoom, 50};
                    SCOPED_TRACE(::testing::Message() << g << ", buffer width " << bufferWidth);
                    ASSERT_TRUE(Configure(g));
                    const RECTL viewport = device_.State.Viewport;
                    Image screen(bpp, bufferWidth, bufferWidth == 48 ? 64 : 50);
                    UseAsVirtual(screen);
                    for (const POINTL& origin : origins) {
                        if (!zoom)
                            device_.State.Viewport =
                                RECTL{origin.x, origin.y, origin.x + viewport.right,
                                      origin.y + viewport.bottom};
                        for (const RECTL& rect : rects) {
                            Image panel(bpp, 24, 32);
                            SURFOBJ surface = panel.Surface();
                            Blit(&surface, &rect);
                            ASSERT_TRUE(panel.GuardsIntact());
                            ASSERT_TRUE(screen.GuardsIntact());
                        }
                    }
                }
}

// Rebuilds on this thread while another blits, each under the device's engine lock as the
// refresh engine takes it: every blit finds the whole tables of one geometry or the other and
// draws exactly what that geometry shows, and none reads tables after they are freed (the
// suite's sanitiser builds see every such read).
TEST_F(BlitDifferential, RebuildsWhileBlitting) {
    Image screen(16, 960, 1280);
    Rng rng(5);
    Paint(rng, screen, Content::Random);
    UseAsVirtual(screen);
    // What each geometry shows, by the plain member: a halving and a quartering of the screen's
    // top left or all of it.
    const LONG sizes[2][2] = {{480, 640}, {960, 1280}};
    std::vector<BYTE> shown[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(Configure({240, 320, 16, sizes[k][0], sizes[k][1], 0, true, 50}));
        Image panel(16, 240, 320);
        SURFOBJ surface = panel.Surface();
        const RECTL rect{0, 0, sizes[k][0], sizes[k][1]};
        Blit(&surface, &rect, reference::Member(16, true, 0));
        shown[k] = panel.Bytes();
    }
    ASSERT_NE(shown[0], shown[1]);
    lock_.unlock();

    std::atomic<bool> done{false};
    std::atomic<int> blits{0};
    std::atomic<int> wrong{0};
    std::thread blitter([&] {
        Image panel(16, 240, 320);
        SURFOBJ surface = panel.Surface();
        while (!done.load()) {
            {
                EngineGuard guard(device_.Lock);
                const RECTL rect{0, 0, device_.LiveConfig.Width, device_.LiveConfig.Height};
                device_.Blitter(device_.Frame(), &surface, &rect);
            }
            if (panel.Bytes() != shown[0] && panel.Bytes() != shown[1])
                wrong.fetch_add(1);
            blits.fetch_add(1);
        }
    });
    // Rebuild until the other thread has blitted many times meanwhile.
    for (int i = 0; i < 200 || blits.load() < 50; ++i) {
        EngineGuard guard(device_.Lock);
        device_.LiveConfig.Width = sizes[i % 2][0];
        device_.LiveConfig.Height = sizes[i % 2][1];
        if (!BuildScaleTables(device_)) {
            ADD_FAILURE() << "rebuild " << i << " failed";
            break;
        }
    }
    done.store(true);
    blitter.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << blits.load() << " blits";
}

} // namespace
} // namespace blit_testing
