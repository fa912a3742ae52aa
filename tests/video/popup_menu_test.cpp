// The display filter's popup menu on a booted device with the filter in the driver chain: opened
// by its escape, tracked beside the navigation pad, chosen with the pen through the touch
// filter. What each command does to the live configuration, that nothing is ever saved, that the
// menu leaves the panel as it was, and that a turn chosen in it shows the virtual screen turned.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BlitReference.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "OfflineView.h"
#include "PopupMenu.h"
#include "ProductNames.h"
#include "Surfaces.h"
#include "VideoProtocol.h"
#include "device_fixture.h"
#include "menu.h"
#include "pphost.h"
#include "windows.h"

namespace {

using namespace video;

constexpr DWORD kSettleMs = 10000;
constexpr LONG kPanelWidth = 240;
constexpr LONG kPanelHeight = 320;
// The shell's navigation bar, whose clock may turn a minute while a test runs: 26 rows of the
// virtual screen, 13 of the panel when scaled by half.
constexpr size_t kScaledBarRows = 13;

template <class T>
bool Ask(ULONG code, T* out) {
    HDC screen = GetDC(nullptr);
    const int result = ExtEscape(screen, static_cast<int>(code), 0, nullptr, sizeof(T),
                                 reinterpret_cast<LPSTR>(out));
    ReleaseDC(nullptr, screen);
    return result == 1;
}

int Tell(ULONG code) {
    HDC screen = GetDC(nullptr);
    const int result = ExtEscape(screen, static_cast<int>(code), 0, nullptr, 0, nullptr);
    ReleaseDC(nullptr, screen);
    return result;
}

DisplayConfig LiveConfig() {
    DisplayConfig config{};
    EXPECT_TRUE(Ask(video_protocol::kEscapeGetConfig, &config));
    return config;
}

RECTL Viewport() {
    RECTL viewport{};
    EXPECT_TRUE(Ask(video_protocol::kEscapeGetViewport, &viewport));
    return viewport;
}

// The configuration stored in the registry, as bytes.
std::vector<BYTE> SavedConfig() {
    DisplayConfig config{};
    GetCurrentConfig(&config);
    const auto* bytes = reinterpret_cast<const BYTE*>(&config);
    return {bytes, bytes + sizeof config};
}

bool Settle() {
    return host::WaitDeviceIdle(kSettleMs);
}

// The panel pixel over a virtual point, at rotation 0: halved in the scaled 480 x 640 view, less
// the viewport's corner one to one.
POINT PanelPointOf(POINT virtualPoint) {
    const DisplayConfig config = LiveConfig();
    if (config.Flags & CFG_ZOOM)
        return POINT{virtualPoint.x * kPanelWidth / config.Width,
                     virtualPoint.y * kPanelHeight / config.Height};
    const RECTL viewport = Viewport();
    return POINT{virtualPoint.x - viewport.left, virtualPoint.y - viewport.top};
}

void TapPanel(POINT p) {
    const POINT raw = host::RawPointOfPanelPixel(p.x, p.y);
    host::InjectTouch(raw.x, raw.y, true);
    host::InjectTouch(raw.x, raw.y, false);
    ASSERT_TRUE(Settle());
}

// The open menu's top level; empty when none is open.
std::vector<gwes::OpenMenuLevel> Menus() {
    EXPECT_TRUE(Settle());
    return gwes::OpenMenus();
}

// Opens the menu by its escape and waits until it shows.
gwes::OpenMenuLevel OpenMenu() {
    EXPECT_EQ(Tell(video_protocol::kEscapeShowPopupMenu), 1);
    const auto open = Menus();
    EXPECT_EQ(open.size(), 1u);
    return open.empty() ? gwes::OpenMenuLevel{} : open.front();
}

// Taps the item with the command id in the open menu's level; false when it has none.
bool TapItem(const gwes::OpenMenuLevel& level, UINT id) {
    for (size_t i = 0; i < level.ids.size(); ++i) {
        if (level.ids[i] != id)
            continue;
        const RECT& r = level.items[i];
        TapPanel(PanelPointOf(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
        return true;
    }
    return false;
}

std::vector<uint32_t> BelowBar(const host::PanelPicture& panel, size_t rows) {
    return {panel.rgb.begin() + static_cast<ptrdiff_t>(rows * static_cast<size_t>(panel.width)),
            panel.rgb.end()};
}

// Empty when the panel shows exactly the plain blitter's preview of the virtual frame buffer
// for the live configuration and viewport; else the first difference.
std::string CompareWithPreview() {
    const DisplayConfig config = LiveConfig();
    const RECTL viewport = Viewport();
    const OfflinePanel panel{kPanelWidth, kPanelHeight, 16};
    OfflineGeometry geometry;
    std::string error;
    if (!ResolveOfflineGeometry(panel, config, &geometry, &error))
        return "no preview: " + error;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                        kVirtualFrameBufferName);
    if (!mapping)
        return "no virtual frame buffer";
    const auto* view = static_cast<const BYTE*>(
        MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, geometry.VirtualBytes));
    std::vector<BYTE> screen(view, view + geometry.VirtualBytes);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    std::vector<BYTE> preview(geometry.PanelBytes, 0);
    OfflineView offline;
    if (!offline.Setup(panel, config, screen.data(), preview.data(), &error))
        return "no preview: " + error;
    const bool scaled = (config.Flags & CFG_ZOOM) != 0;
    offline.Filter().State.Viewport = viewport;
    offline.Filter().Blitter = reference::Member(16, scaled, config.Rotation);
    offline.Refresh(scaled ? RECTL{0, 0, config.Width, config.Height} : viewport);
    const host::PanelPicture picture = host::CapturePanel();
    for (LONG y = 0; y < kPanelHeight; ++y) {
        const BYTE* row =
            preview.data() + static_cast<size_t>(geometry.PanelStride) * (kPanelHeight - 1 - y);
        for (LONG x = 0; x < kPanelWidth; ++x) {
            const uint32_t rgb = picture.rgb[static_cast<size_t>(y) * kPanelWidth + x];
            const auto shown = static_cast<uint16_t>(
                ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
            const auto expected = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
            if (shown != expected)
                return "panel pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") differs from the preview";
        }
    }
    return {};
}

bool Overlap(const RECT& a, const RECTL& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class PopupMenuTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Boots with a 480 x 640 virtual screen at rotation 0 and the flags in force.
    void Boot(DWORD flags) {
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = 480;
        config.Height = 640;
        config.TextEmphasis = 50;
        config.Flags = CFG_KEEP_AFTER_RESET | flags;
        ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
        ASSERT_TRUE(EnableDriverChain());
        ASSERT_TRUE(host::Boot());
        ASSERT_TRUE(Settle());
    }
};

TEST_F(PopupMenuTest, ScaledMenuOffersItsItemsBesideThePadAndLeavesNoPixelsBehind) {
    Boot(CFG_ZOOM | CFG_HIDE_NAV_PAD);
    const host::PanelPicture before = host::CapturePanel();
    const gwes::OpenMenuLevel menu = OpenMenu();
    // Scaled 480 x 640 on the 240 x 320 panel at rotation 0: zoom, the point to zoom in at, the
    // emphasis submenu; the quarter turns fit, then the half turn; the pad is hidden.
    const std::vector<UINT> expected = {kMenuZoomIn,
                                        kMenuZoomInAtPoint,
                                        0,
                                        0,
                                        kMenuRotate90,
                                        kMenuRotate270,
                                        kMenuRotate180,
                                        0,
                                        kMenuShowPad,
                                        0,
                                        kMenuManager,
                                        kMenuHelp};
    EXPECT_EQ(menu.ids, expected);
    RECTL pad{};
    ASSERT_TRUE(Ask(video_protocol::kEscapeGetPadRect, &pad));
    EXPECT_FALSE(Overlap(menu.rect, pad)) << "the menu covers the pad";
    // The quarter turn's picture, from the dialog library, in its item.
    {
        const host::PanelPicture shown = host::CapturePanel();
        const COLORREF c = GetSysColor(COLOR_MENU);
        const uint32_t plain =
            ((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)) & 0xF8FCF8;
        const RECT& r = menu.items[4];
        int drawn = 0;
        for (LONG y = r.top / 2; y < r.bottom / 2; ++y)
            for (LONG x = r.left / 2; x < r.right / 2; ++x)
                drawn += (shown.rgb[static_cast<size_t>(y * kPanelWidth + x)] & 0xF8FCF8) != plain;
        EXPECT_GT(drawn, 20);
    }
    // A second request while the menu is open changes nothing.
    EXPECT_EQ(Tell(video_protocol::kEscapeShowPopupMenu), 1);
    EXPECT_EQ(Menus().size(), 1u);

    // Dismissed by the keys: the panel is as it was, the configuration too.
    host::InjectKey(VK_ESCAPE, true);
    host::InjectKey(VK_ESCAPE, false);
    EXPECT_TRUE(Menus().empty());
    EXPECT_TRUE(BelowBar(host::CapturePanel(), kScaledBarRows) == BelowBar(before, kScaledBarRows))
        << "the menu left pixels behind";
    EXPECT_EQ(LiveConfig().Rotation, 0);
}

TEST_F(PopupMenuTest, QuarterTurnChosenWithThePenTurnsTheViewAndNothingIsSaved) {
    Boot(CFG_ZOOM | CFG_HIDE_NAV_PAD);
    const std::vector<BYTE> saved = SavedConfig();
    ASSERT_TRUE(TapItem(OpenMenu(), kMenuRotate90));
    EXPECT_TRUE(Menus().empty());
    LONG rotation = -1;
    ASSERT_TRUE(Ask(video_protocol::kEscapeGetRotation, &rotation));
    EXPECT_EQ(rotation, 90);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CompareWithPreview(), "");
    EXPECT_EQ(SavedConfig(), saved);
}

TEST_F(PopupMenuTest, EachCommandChangesTheLiveConfigurationOnly) {
    // A tap outside the menu's items, on the panel's left edge.
    const POINT outside{2, 200};
    const struct {
        const char* what;
        DWORD flags;            // in force at the start (480 x 640, rotation 0, emphasis 50)
        std::vector<UINT> path; // items tapped: a submenu's item is tapped in the level it opens
        std::function<void(const DisplayConfig& before, const DisplayConfig& after)> check;
    } cases[] = {
        {"9001 zoom in: one to one",
         CFG_ZOOM,
         {kMenuZoomIn},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_ZOOM, 0u);
         }},
        {"9000 fit to the screen: scaled",
         0,
         {kMenuFitToScreen},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_ZOOM, DWORD{CFG_ZOOM});
         }},
        {"9011 arrow panning on",
         0,
         {kMenuArrowPan},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_ARROW_PAN, DWORD{CFG_ARROW_PAN});
         }},
        {"9011 arrow panning off",
         CFG_ARROW_PAN,
         {kMenuArrowPan},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_ARROW_PAN, 0u);
         }},
        {"9103 text emphasis 75%",
         CFG_ZOOM,
         {0, kMenuEmphasis0 + 3},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.TextEmphasis, 75);
         }},
        {"9100 text emphasis 0%",
         CFG_ZOOM,
         {0, kMenuEmphasis0},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.TextEmphasis, 0);
         }},
        {"9005 half turn",
         CFG_ZOOM,
         {kMenuRotate180},
         [](const DisplayConfig&, const DisplayConfig& after) { EXPECT_EQ(after.Rotation, 180); }},
        {"9006 three quarter turn",
         CFG_ZOOM,
         {kMenuRotate270},
         [](const DisplayConfig&, const DisplayConfig& after) { EXPECT_EQ(after.Rotation, 270); }},
        {"9009 hide the pad",
         CFG_ZOOM,
         {kMenuHidePad},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_HIDE_NAV_PAD, DWORD{CFG_HIDE_NAV_PAD});
             // The pad's place shows the virtual screen: the panel is its preview throughout.
             EXPECT_TRUE(Settle());
             EXPECT_EQ(CompareWithPreview(), "");
             // The menu now offers to show it again.
             const gwes::OpenMenuLevel again = OpenMenu();
             EXPECT_EQ(std::count(again.ids.begin(), again.ids.end(), kMenuShowPad), 1);
             EXPECT_EQ(std::count(again.ids.begin(), again.ids.end(), kMenuHidePad), 0);
             host::InjectKey(VK_ESCAPE, true);
             host::InjectKey(VK_ESCAPE, false);
             EXPECT_TRUE(Menus().empty());
         }},
        {"9010 show the pad",
         CFG_ZOOM | CFG_HIDE_NAV_PAD,
         {kMenuShowPad},
         [](const DisplayConfig&, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags & CFG_HIDE_NAV_PAD, 0u);
             // The pad is drawn over the picture again.
             EXPECT_TRUE(Settle());
             EXPECT_NE(CompareWithPreview(), "");
         }},
        {"9002 zoom in at a point: the next tap chooses it",
         CFG_ZOOM,
         {kMenuZoomInAtPoint},
         [](const DisplayConfig& before, const DisplayConfig& after) {
             EXPECT_EQ(after.Flags, before.Flags);
             TapPanel(POINT{120, 160});
             EXPECT_EQ(LiveConfig().Flags & CFG_ZOOM, 0u);
             const RECTL viewport = Viewport();
             EXPECT_EQ(viewport.left, 120);
             EXPECT_EQ(viewport.top, 160);
         }},
        {"dismissed by a tap outside: nothing",
         CFG_ZOOM,
         {},
         [&](const DisplayConfig& before, const DisplayConfig& after) {
             EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Boot(c.flags);
        const std::vector<BYTE> saved = SavedConfig();
        const DisplayConfig before = LiveConfig();
        gwes::OpenMenuLevel level = OpenMenu();
        if (c.path == std::vector<UINT>{kMenuArrowPan}) {
            // The item shows whether arrow panning is on.
            for (size_t i = 0; i < level.ids.size(); ++i) {
                if (level.ids[i] == kMenuArrowPan) {
                    EXPECT_EQ((level.states[i] & MFS_CHECKED) != 0, (c.flags & CFG_ARROW_PAN) != 0);
                }
            }
        }
        if (c.path.empty())
            TapPanel(outside);
        for (size_t step = 0; step < c.path.size(); ++step) {
            if (c.path[step] == 0) {
                // The emphasis submenu: the popup item of the top level.
                const RECT r = level.items[2];
                TapPanel(PanelPointOf(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
                const auto open = Menus();
                ASSERT_EQ(open.size(), 2u);
                level = open.back();
                continue;
            }
            ASSERT_TRUE(TapItem(level, c.path[step])) << "no item " << c.path[step];
        }
        EXPECT_TRUE(Menus().empty());
        const DisplayConfig after = LiveConfig();
        c.check(before, after);
        EXPECT_EQ(SavedConfig(), saved) << "the menu saved a configuration";
        host::Shutdown();
    }
}

TEST_F(PopupMenuTest, ManagerAndHelpAreStartedThroughTheLaunchHelpers) {
    // The manager, installed where the application's key says.
    HKEY key = nullptr;
    const std::u16string appKey = std::u16string(ZEP_KEY_APPS) + u"\\" + ZEP_APP_NAME;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, appKey.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const WCHAR folder[] = u"\\Program Files\\Wide Canvas";
    RegSetValueExW(key, ZEP_VALUE_INSTALL_DIR, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                   sizeof folder);
    RegCloseKey(key);
    CreateDirectoryW(u"\\Program Files", nullptr);
    CreateDirectoryW(folder, nullptr);
    ASSERT_TRUE(CopyFileW(u"\\Windows\\Scribble.exe",
                          u"\\Program Files\\Wide Canvas\\ZEPManager.exe", FALSE));
    Boot(CFG_ZOOM);
    const struct {
        UINT item;
        const char16_t* program;     // the end of the started program's path
        const char16_t* commandLine; // the end of its command line
    } cases[] = {
        {kMenuManager, u"\\Wide Canvas\\ZEPManager.exe", u""},
        {kMenuHelp, u"PEGHELP.exe", u"#Working_with_a_Wide_Canvas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const size_t launched = host::Launches().size();
        ASSERT_TRUE(TapItem(OpenMenu(), c.item));
        ASSERT_TRUE(Settle());
        const auto launches = host::Launches();
        ASSERT_EQ(launches.size(), launched + 1);
        const std::u16string program = launches.back().program;
        const std::u16string line = launches.back().commandLine;
        const std::u16string wantProgram = c.program;
        const std::u16string wantLine = c.commandLine;
        EXPECT_TRUE(program.size() >= wantProgram.size() &&
                    program.compare(program.size() - wantProgram.size(), wantProgram.size(),
                                    wantProgram) == 0)
            << host::ToUtf8(program);
        EXPECT_TRUE(line.size() >= wantLine.size() &&
                    line.compare(line.size() - wantLine.size(), wantLine.size(), wantLine) == 0)
            << host::ToUtf8(line);
    }
}

TEST_F(PopupMenuTest, WithoutItsResourceLibrariesTheMenuOffersItsPicturesItemsAsPlainBoxes) {
    host::DeviceModel model = host::CurrentDeviceModel();
    model.romLeavesOut = {u"ZEPString.DLL", u"ZEPString09.DLL", u"ZEPUserInterface.DLL"};
    host::SetDeviceModel(model);
    Boot(CFG_ZOOM | CFG_HIDE_NAV_PAD);
    const gwes::OpenMenuLevel menu = OpenMenu();
    // No texts: only the scaled section's separator, the rotation items and the separators
    // after them are left.
    const std::vector<UINT> expected = {0, kMenuRotate90, kMenuRotate270, kMenuRotate180, 0, 0};
    ASSERT_EQ(menu.ids, expected);
    // Each picture's place is a plain box of the menu's colour.
    const host::PanelPicture shown = host::CapturePanel();
    const COLORREF c = GetSysColor(COLOR_MENU);
    const uint32_t menuColour =
        ((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)) & 0xF8FCF8;
    for (size_t i = 1; i < 4; ++i) {
        const RECT& r = menu.items[i];
        for (LONG y = r.top / 2 + 1; y < r.bottom / 2 - 1; ++y)
            for (LONG x = r.left / 2 + 1; x < r.right / 2 - 1; ++x)
                ASSERT_EQ(shown.rgb[static_cast<size_t>(y * kPanelWidth + x)] & 0xF8FCF8,
                          menuColour)
                    << "item " << i << " at panel " << x << "," << y;
    }
    ASSERT_TRUE(TapItem(menu, kMenuRotate90));
    LONG rotation = -1;
    ASSERT_TRUE(Ask(video_protocol::kEscapeGetRotation, &rotation));
    EXPECT_EQ(rotation, 90);
}

TEST_F(PopupMenuTest, DoubleTapOnThePadsCentreOpensTheMenuBesideThePad) {
    Boot(CFG_ZOOM);
    RECTL pad{};
    ASSERT_TRUE(Ask(video_protocol::kEscapeGetPadRect, &pad));
    const POINT centre =
        PanelPointOf(POINT{(pad.left + pad.right) / 2, (pad.top + pad.bottom) / 2});
    for (int tap = 0; tap < 2; ++tap) {
        const POINT raw = host::RawPointOfPanelPixel(centre.x, centre.y);
        host::InjectTouch(raw.x, raw.y, true);
        host::InjectTouch(raw.x, raw.y, false);
    }
    const auto open = Menus();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(Overlap(open.front().rect, pad)) << "the menu covers the pad";
    // Dismissed by a tap outside: the view stays as it was.
    TapPanel(POINT{2, 200});
    EXPECT_TRUE(Menus().empty());
    EXPECT_EQ(LiveConfig().Flags & CFG_ZOOM, DWORD{CFG_ZOOM});
}

} // namespace
