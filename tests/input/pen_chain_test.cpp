// A tap on the panel reaches the application at the virtual pixel the panel shows under the pen,
// through the whole chain: the device's touch driver calibrated at boot, the touch filter, the
// display filter's mapping, GWES's routing to the window under the pen.
//
// The model is what the panel shows: the virtual screen is painted so that the colour of every
// pixel names its place (one pixel per colour one to one, cells of 8 x 8 pixels for the scaled
// view); the colour the panel shows under the pen says where the application must receive the
// tap.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "boot.h"
#include "device_fixture.h"
#include "filter_test_support.h"
#include "pphost.h"
#include "windows.h"

namespace {

using namespace input_testing;

struct ViewCase {
    const char* name;
    LONG width, height; // the virtual screen
    LONG rotation;
    bool scaled;
    LONG panX, panY; // the one-to-one viewport's corner
};

const ViewCase kViews[] = {
    {"scaled_0", 480, 640, 0, true, 0, 0},
    {"scaled_90", 640, 480, 90, true, 0, 0},
    {"scaled_180", 480, 640, 180, true, 0, 0},
    {"scaled_270", 640, 480, 270, true, 0, 0},
    {"one_to_one_0", 480, 640, 0, false, 120, 160},
    {"one_to_one_90", 640, 480, 90, false, 200, 100},
    {"one_to_one_180", 480, 640, 180, false, 90, 300},
    {"one_to_one_270", 640, 480, 270, false, 310, 40},
};

// The 5-6-5 colour of a code, and back; 0xFFFF (white) names no place.
constexpr uint32_t kNowhere = 0xFFFF;
uint32_t ColourOf(uint32_t code) {
    return ((code >> 11) << 19) | (((code >> 5) & 63) << 10) | ((code & 31) << 3);
}
uint32_t CodeOf(uint32_t rgb) {
    return (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
}

class PenChainTest : public testing_support::ImageTest,
                     public testing::WithParamInterface<ViewCase> {
  protected:
    void TearDown() override {
        host::WaitDeviceIdle(10000);
        host::Shutdown();
        ImageTest::TearDown();
    }

    static int Escape(int code, std::vector<LONG> input = {}, int outputSize = 0,
                      void* output = nullptr) {
        HDC screen = GetDC(nullptr);
        const int result = ExtEscape(screen, code, static_cast<int>(input.size() * sizeof(LONG)),
                                     reinterpret_cast<LPCSTR>(input.data()), outputSize,
                                     static_cast<LPSTR>(output));
        ReleaseDC(nullptr, screen);
        return result;
    }
};

TEST_P(PenChainTest, TapReachesTheApplicationOnTheVirtualPixelShownUnderThePen) {
    const ViewCase& view = GetParam();
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = view.width;
    config.Height = view.height;
    config.Rotation = view.rotation;
    config.Flags = CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | (view.scaled ? CFG_ZOOM : 0);
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());
    ASSERT_TRUE(Loaded(ZEP_FILE_TOUCH_FILTER));

    // An application whose window takes the pen over the work area.
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\Scribble.exe", nullptr, nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &process));
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));

    if (!view.scaled) {
        ASSERT_EQ(Escape(425033, {view.panX, view.panY}), 1);
    }
    RECTL viewport{};
    ASSERT_EQ(Escape(425032, {}, sizeof viewport, &viewport), 1);

    // The places: every virtual pixel of the viewport one to one (as many rows as the codes
    // allow), 8 x 8 cells of the whole screen scaled.
    const LONG cell = view.scaled ? 8 : 1;
    const LONG left = view.scaled ? 0 : viewport.left;
    const LONG top = view.scaled ? 0 : viewport.top;
    const LONG across = view.scaled ? view.width / cell : viewport.right - viewport.left;
    const auto placeOf = [&](LONG x, LONG y) -> uint32_t {
        if (x < left || y < top || (x - left) / cell >= across)
            return kNowhere;
        const int64_t code = int64_t{(y - top) / cell} * across + (x - left) / cell;
        return code < static_cast<int64_t>(kNowhere) ? static_cast<uint32_t>(code) : kNowhere;
    };
    std::vector<uint32_t> picture(static_cast<size_t>(view.width * view.height));
    for (LONG y = 0; y < view.height; ++y)
        for (LONG x = 0; x < view.width; ++x)
            picture[static_cast<size_t>(y * view.width + x)] = ColourOf(placeOf(x, y));
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER), view.width, -view.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(SetDIBitsToDevice(
                  screen, 0, 0, static_cast<DWORD>(view.width), static_cast<DWORD>(view.height), 0,
                  0, 0, static_cast<UINT>(view.height), picture.data(), &info, DIB_RGB_COLORS),
              view.height);
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    const host::PanelPicture panel = host::CapturePanel();
    ASSERT_EQ(panel.width, 240);
    ASSERT_EQ(panel.height, 320);
    const auto shown = [&](LONG x, LONG y) {
        return CodeOf(panel.rgb[static_cast<size_t>(y * panel.width + x)]);
    };

    int checked = 0;
    for (LONG py = 11; py < panel.height; py += 23) {
        for (LONG px = 7; px < panel.width; px += 19) {
            // Scaled, only where the neighbours show the same place: a panel pixel on a cell's
            // edge shows a blend of two.
            const uint32_t code = shown(px, py);
            bool interior = code != kNowhere;
            const LONG reach = view.scaled ? 1 : 0;
            for (LONG dy = -reach; dy <= reach && interior; ++dy)
                for (LONG dx = -reach; dx <= reach && interior; ++dx)
                    interior = py + dy >= 0 && py + dy < panel.height && px + dx >= 0 &&
                               px + dx < panel.width && shown(px + dx, py + dy) == code;
            if (!interior)
                continue;
            const LONG placeX =
                left + static_cast<LONG>(code % static_cast<uint32_t>(across)) * cell;
            const LONG placeY =
                top + static_cast<LONG>(code / static_cast<uint32_t>(across)) * cell;
            // The application's window lies in the work area; one to one, a band along the
            // viewport's edges pans the view instead (a few pixels: 8 leaves room).
            if (placeX < work.left || placeX + cell > work.right || placeY < work.top + 2 ||
                placeY + cell > work.bottom - 2)
                continue;
            if (!view.scaled && (placeX < viewport.left + 8 || placeX >= viewport.right - 8 ||
                                 placeY < viewport.top + 8 || placeY >= viewport.bottom - 8))
                continue;
            SCOPED_TRACE(testing::Message() << "panel " << px << "," << py << " shows virtual "
                                            << placeX << "," << placeY);
            const size_t before = gwes::AppPenLog().size();
            const POINT raw = host::RawPointOfPanelPixel(px, py);
            host::InjectTouch(raw.x, raw.y, true);
            host::InjectTouch(raw.x, raw.y, false);
            ASSERT_TRUE(host::WaitDeviceIdle(10000));
            const std::vector<gwes::AppPenRecord> log = gwes::AppPenLog();
            ASSERT_GE(log.size(), before + 2) << "the application received no tap";
            const gwes::AppPenRecord& down = log[before];
            EXPECT_EQ(down.message, static_cast<UINT>(WM_LBUTTONDOWN));
            EXPECT_GE(down.screen.x, placeX);
            EXPECT_LT(down.screen.x, placeX + cell);
            EXPECT_GE(down.screen.y, placeY);
            EXPECT_LT(down.screen.y, placeY + cell);
            EXPECT_EQ(log.back().message, static_cast<UINT>(WM_LBUTTONUP));
            EXPECT_EQ(log.back().screen.x, down.screen.x);
            EXPECT_EQ(log.back().screen.y, down.screen.y);
            ++checked;
        }
    }
    EXPECT_GE(checked, 12) << "too few taps landed where the panel shows a place";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

INSTANTIATE_TEST_SUITE_P(Views, PenChainTest, testing::ValuesIn(kViews),
                         [](const testing::TestParamInfo<ViewCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
