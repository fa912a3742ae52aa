// The navigation pad on booted devices of the default model (240 x 320 at 16 bits): where it
// shows on the panel, that it never enters the virtual frame buffer (outside its panel
// rectangle the panel is exactly the preview of the virtual screen), that it turns with the
// picture, that the pen reaches it through the touch driver, and that a hidden pad shows
// nothing. Zooming in at a point repaints the panel.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BlitReference.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "OfflineView.h"
#include "Surfaces.h"
#include "VideoInterface.h"
#include "blit_support.h"
#include "device_fixture.h"
#include "pphost.h"
#include "pphw.h"
#include "view_config.h"
#include "windows.h"

namespace {

using blit_testing::PixelIn;

class NavigationPadBootTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        if (screen_)
            ReleaseDC(nullptr, screen_);
        host::Shutdown();
        ImageTest::TearDown();
    }

    void Boot(LONG width, LONG height, LONG rotation, DWORD flags) {
        ASSERT_TRUE(SaveConfigList(
            view_testing::Config(width, height, rotation, CFG_KEEP_AFTER_RESET | flags), nullptr, 0,
            -1));
        ASSERT_TRUE(EnableDriverChain());
        ASSERT_TRUE(host::Boot());
        screen_ = GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
    }

    template <class T>
    T Ask(ULONG code) {
        T value{};
        EXPECT_EQ(ExtEscape(screen_, static_cast<int>(code), 0, nullptr, sizeof value,
                            reinterpret_cast<LPSTR>(&value)),
                  1);
        return value;
    }
    RECTL Viewport() { return Ask<RECTL>(video::kEscapeGetViewport); }

    // The virtual frame buffer, read by name as a game reads it.
    std::vector<BYTE> VirtualScreen(const DisplayConfig& config) {
        const size_t bytes =
            static_cast<size_t>(video::FilterStride(config.Width, 16)) * config.Height;
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                            video::kVirtualFrameBufferName);
        std::vector<BYTE> copy;
        if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
            if (const auto* view =
                    static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes))) {
                copy.assign(view, view + bytes);
                UnmapViewOfFile(view);
            }
        }
        if (mapping)
            CloseHandle(mapping);
        return copy;
    }

    // The panel's pixels that differ from the preview of the virtual screen, at rest: outside
    // `pad` (panel coordinates) the count of all of them, inside it separately.
    struct Difference {
        int outside = 0;
        int inside = 0;
        std::string first; // the first outside
    };
    Difference CompareWithPreview(const RECTL& pad) {
        Difference difference;
        EXPECT_TRUE(host::WaitDeviceIdle(10000));
        const DisplayConfig config = Ask<DisplayConfig>(video::kEscapeGetConfig);
        const RECTL viewport = Viewport();
        std::vector<BYTE> frame = VirtualScreen(config);
        const HwDisplay& display = *HwGetDisplay();
        video::OfflinePanel panel{display.width, display.height, display.bitsPerPixel};
        video::OfflineGeometry geometry;
        std::string error;
        video::OfflineView view;
        if (frame.empty() || !video::ResolveOfflineGeometry(panel, config, &geometry, &error) ||
            frame.size() != geometry.VirtualBytes) {
            ADD_FAILURE() << "no preview: " << error;
            return difference;
        }
        std::vector<BYTE> preview(geometry.PanelBytes, 0);
        EXPECT_TRUE(view.Setup(panel, config, frame.data(), preview.data(), &error)) << error;
        view.Filter().State.Viewport = viewport;
        view.Filter().Blitter = video::reference::Member(16, view.Scaled(), config.Rotation);
        view.Refresh();
        for (LONG y = 0; y < display.height; ++y) {
            const BYTE* shown = display.videoMemory + static_cast<size_t>(y) * display.stride;
            const BYTE* expected = preview.data() + static_cast<size_t>(geometry.PanelStride) *
                                                        (display.height - 1 - y);
            for (LONG x = 0; x < display.width; ++x) {
                if (PixelIn(shown, 16, x) == PixelIn(expected, 16, x))
                    continue;
                if (x >= pad.left && x < pad.right && y >= pad.top && y < pad.bottom) {
                    ++difference.inside;
                } else if (difference.outside++ == 0) {
                    difference.first =
                        "panel pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        }
        return difference;
    }

    static void Tap(LONG x, LONG y, bool down) {
        const POINT raw = host::RawPointOfPanelPixel(x, y);
        host::InjectTouch(raw.x, raw.y, down);
    }

    HDC screen_ = nullptr;
};

// The pad shows at its default place (6 pixels from the side, 32 from the bottom of the picture
// the user sees), on the panel alone: a colour painted under it fills the virtual frame buffer
// there, and the panel shows the pad over it.
TEST_F(NavigationPadBootTest, PadIsOnThePanelAndNeverInTheVirtualScreen) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        RECTL pad; // on the panel
    } cases[] = {
        {"scaled, 16-pixel pad", 480, 640, 0, CFG_ZOOM, {218, 272, 234, 288}},
        {"one to one, turned 90", 640, 480, 90, 0, {176, 6, 208, 38}},
        {"one to one, turned 180", 480, 640, 180, 0, {6, 32, 38, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Boot(c.width, c.height, c.rotation, c.flags);
        const RECTL padRect = Ask<RECTL>(video::kEscapeGetPadRect);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        const RECT under = {padRect.left - 4, padRect.top - 4, padRect.right + 4,
                            padRect.bottom + 4};
        FillRect(screen_, &under, red);
        DeleteObject(red);
        const Difference difference = CompareWithPreview(c.pad);
        EXPECT_EQ(difference.outside, 0) << difference.first;
        EXPECT_GT(difference.inside, 100); // the pad's picture

        // The virtual frame buffer holds the colour alone where the pad is shown.
        const DisplayConfig config = Ask<DisplayConfig>(video::kEscapeGetConfig);
        const std::vector<BYTE> frame = VirtualScreen(config);
        const LONG stride = video::FilterStride(config.Width, 16);
        int notRed = 0;
        for (LONG y = padRect.top; y < padRect.bottom; ++y) {
            const BYTE* row = frame.data() + static_cast<size_t>(config.Height - 1 - y) * stride;
            for (LONG x = padRect.left; x < padRect.right; ++x)
                notRed += PixelIn(row, 16, x) != 0xF800;
        }
        EXPECT_EQ(notRed, 0);
        // The round icon leaves its corners to the picture beneath.
        const host::PanelPicture picture = host::CapturePanel();
        EXPECT_EQ(picture.rgb[static_cast<size_t>(c.pad.top) * picture.width + c.pad.left] &
                      0xF8FCF8u,
                  0xF80000u);
        ReleaseDC(nullptr, screen_);
        screen_ = nullptr;
        host::Shutdown();
    }
}

// The pen reaches the pad through the touch driver. Held on the top edge, the pad lights its
// top arrow, turned with the picture: at 90 degrees the virtual screen's top is the panel's
// left. A tap on the bottom-right corner jumps the view there.
TEST_F(NavigationPadBootTest, PenOnThePadLightsItsZoneTurnedWithThePicture) {
    Boot(640, 480, 90, 0);
    const RECTL pad = {176, 6, 208, 38};
    // Virtual (15, 5) of the pad: one to one at 90 degrees, panel (y, W - 1 - x) from its corner.
    Tap(pad.left + 5, pad.top + 31 - 15, true);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    const host::PanelPicture picture = host::CapturePanel();
    int lit = 0, litLeft = 0;
    for (LONG y = pad.top; y < pad.bottom; ++y) {
        for (LONG x = pad.left; x < pad.right; ++x) {
            const uint32_t rgb = picture.rgb[static_cast<size_t>(y) * picture.width + x];
            if ((rgb >> 16) < 0x20 && (rgb & 0xFF) > 0xE0 && ((rgb >> 8) & 0xFF) > 0x50 &&
                ((rgb >> 8) & 0xFF) < 0x70) {
                ++lit;
                litLeft += x < pad.left + 10;
            }
        }
    }
    EXPECT_GT(lit, 10);
    EXPECT_EQ(litLeft, lit);
    Tap(pad.left + 5, pad.top + 16, false);

    // The bottom-right corner of what the user sees: virtual (26, 26) of the pad. The view
    // steps at most once per 100 ms of the device clock.
    Sleep(150);
    Tap(pad.left + 26, pad.top + 31 - 26, true);
    Tap(pad.left + 26, pad.top + 31 - 26, false);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    EXPECT_EQ(Viewport().left, 640 - 320);
    EXPECT_EQ(Viewport().top, 480 - 240);
    const Difference difference = CompareWithPreview(pad);
    EXPECT_EQ(difference.outside, 0) << difference.first;
}

// A hidden pad shows nothing: the panel is the preview everywhere.
TEST_F(NavigationPadBootTest, HiddenPadIsNotDrawn) {
    Boot(480, 640, 0, CFG_HIDE_NAV_PAD);
    const Difference difference = CompareWithPreview({202, 256, 234, 288});
    EXPECT_EQ(difference.outside, 0) << difference.first;
    EXPECT_EQ(difference.inside, 0);
}

// Zooming in at a point repaints the whole panel, also where the move of the view is nothing
// (the point near the virtual screen's top left): a panel scribbled over shows the picture.
TEST_F(NavigationPadBootTest, ZoomingInAtAPointRepaintsThePanel) {
    Boot(480, 640, 0, CFG_ZOOM);
    ASSERT_EQ(
        ExtEscape(screen_, static_cast<int>(video::kEscapeToggleZoom), 0, nullptr, 0, nullptr), 1);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    HwDisplay& display = *HwGetDisplay();
    std::memset(display.videoMemory, 0x5A, static_cast<size_t>(display.stride) * display.height);
    Tap(10, 10, true);
    Tap(10, 10, false);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    EXPECT_EQ(Ask<ULONG>(video::kEscapeIsOneToOne), 1u);
    EXPECT_EQ(Viewport().left, 0);
    EXPECT_EQ(Viewport().top, 0);
    // The pad keeps the corner of its 16-pixel place, grown to 32 pixels inside the margin.
    const Difference difference = CompareWithPreview({202, 272, 234, 304});
    EXPECT_EQ(difference.outside, 0) << difference.first;
    EXPECT_GT(difference.inside, 100);
}

} // namespace
