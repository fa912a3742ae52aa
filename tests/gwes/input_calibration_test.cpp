// The touch calibration: a device image holds the digitiser's readings at the panel's
// calibration points, so that a booted device's pen lands on the pixel it touches; the
// screen-alignment procedure (TouchCalibrate) reads a tap at each target it draws, gives the
// driver the new calibration and keeps the readings, or changes nothing when a read fails.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models.h"
#include "window_input_support.h"

namespace {

using namespace input_test;

constexpr WCHAR kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr WCHAR kCalibrationValue[] = u"CalibrationData";
constexpr LONG kTargetArm = 10; // the half length of a target's lines

std::string ReadText(LPCWSTR keyPath, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    WCHAR buffer[512] = {};
    DWORD size = sizeof buffer - sizeof(WCHAR);
    const LONG result =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? host::ToUtf8(buffer) : "<no value>";
}

void WriteText(LPCWSTR keyPath, LPCWSTR name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The alignment points on a screen of width x height: the centre, then an eighth in from the
// top-left, bottom-left, bottom-right and top-right corners.
std::vector<POINT> AlignmentPoints(LONG width, LONG height) {
    return {{width / 2, height / 2},
            {width / 8, height / 8},
            {width / 8, height - height / 8},
            {width - width / 8, height - height / 8},
            {width - width / 8, height / 8}};
}

// The registry text of raw readings: "x,y x,y ...".
std::string CalibrationText(const std::vector<POINT>& raw) {
    std::string text;
    for (const POINT& p : raw)
        text += (text.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
    return text;
}

// The digitiser's readings at the panel's alignment points, each moved by (dx, dy) pixels.
std::vector<POINT> PanelReadings(LONG dx = 0, LONG dy = 0) {
    const host::DeviceModel model = host::CurrentDeviceModel();
    std::vector<POINT> raw;
    for (const POINT& p : AlignmentPoints(model.panelWidth, model.panelHeight))
        raw.push_back(host::RawPointOfPanelPixel(p.x + dx, p.y + dy));
    return raw;
}

void UseModel(const char* name) {
    const host::DeviceModel* model = FindDeviceModel(name);
    ASSERT_NE(model, nullptr) << name;
    host::SetDeviceModel(*model);
}

// Where the pen went down on the screen for a tap at raw reading `raw` (the test thread's
// windows taking it); nothing when no window got a pen-down.
std::optional<POINT> PenDownOfRawTap(POINT raw) {
    const size_t before = gwes::AppPenLog().size();
    host::InjectTouch(raw.x, raw.y, true);
    host::InjectTouch(raw.x, raw.y, false);
    Settle();
    const auto pens = PensSince(before);
    if (pens.empty() || pens[0].message != WM_LBUTTONDOWN)
        return std::nullopt;
    return pens[0].screen;
}

std::optional<POINT> PenDownOfTap(POINT at) {
    return PenDownOfRawTap(host::RawPointOfPanelPixel(at.x, at.y));
}

// The raw readings of the digitiser over panel pixel `pixel` of an axis of `extent` pixels, the
// digitiser spanning 0 ... rawMax linearly over the axis: the first and the last.
std::pair<LONG, LONG> RawSpan(LONG pixel, LONG extent, LONG rawMax) {
    const int64_t steps = int64_t{rawMax} + 1;
    auto firstOf = [&](int64_t p) { return (p * steps + extent - 1) / extent; };
    return {static_cast<LONG>(firstOf(pixel)), static_cast<LONG>(firstOf(pixel + 1) - 1)};
}

class Calibration : public DeviceTest {};

TEST_F(Calibration, FreshImageHoldsTheReadingsAtThePanelsAlignmentPointsAndAUserAgent) {
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), CalibrationText(PanelReadings()));
    constexpr WCHAR kUserAgent[] =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent";
    EXPECT_EQ(ReadText(kUserAgent, u""), "Mozilla/4.0");
    EXPECT_EQ(ReadText(kUserAgent, u"Platform"), "Windows CE");
    HKEY postPlatform = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            (std::u16string(kUserAgent) + u"\\Post Platform").c_str(), 0, KEY_READ,
                            &postPlatform),
              ERROR_SUCCESS);
    RegCloseKey(postPlatform);
}

TEST_F(Calibration, AnotherPanelGetsItsOwnReadingsWhileACalibrationOfTheSamePanelStays) {
    const std::string own = "2000,2000 500,500 500,3500 3500,3500 3500,500";
    WriteText(kTouchKey, kCalibrationValue, host::FromUtf8(own));
    UseModel("rgb24"); // the same panel and digitiser
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), own);
    UseModel("vga");
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), CalibrationText(PanelReadings()));

    // Opened again, the image keeps what it holds; one without a calibration gets the model's.
    WriteText(kTouchKey, kCalibrationValue, host::FromUtf8(own));
    host::CloseImage();
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), own);
    HKEY touch = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, KEY_ALL_ACCESS, &touch),
              ERROR_SUCCESS);
    RegDeleteValueW(touch, kCalibrationValue);
    RegCloseKey(touch);
    host::CloseImage();
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    EXPECT_EQ(host::CurrentDeviceModel().name, "vga");
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), CalibrationText(PanelReadings()));
}

class CalibratedModel : public DeviceTest, public testing::WithParamInterface<const char*> {};

TEST_P(CalibratedModel, TapOnAPanelPixelReachesTheApplicationOnThatPixel) {
    UseModel(GetParam());
    const host::DeviceModel model = host::CurrentDeviceModel();
    ASSERT_TRUE(host::Boot());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), model.panelWidth);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), model.panelHeight);
    // Topmost, so that the window lies above the shell's navigation bar too and takes the pen on
    // every pixel of the panel.
    Make(WS_POPUP | WS_VISIBLE, 0, 0, model.panelWidth, model.panelHeight, nullptr, WS_EX_TOPMOST);
    Settle();
    const LONG w = model.panelWidth;
    const LONG h = model.panelHeight;
    std::vector<POINT> taps = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
    for (LONG y = 3; y < h; y += 41)
        for (LONG x = 7; x < w; x += 37)
            taps.push_back({x, y});
    // A touch anywhere on the pixel, but for a reading or two at its edges, lands on it: its
    // centre, and four readings in from its first and from its last.
    constexpr LONG kEdge = 4;
    for (const POINT& tap : taps) {
        const auto [firstX, lastX] = RawSpan(tap.x, w, model.touchRawMax);
        const auto [firstY, lastY] = RawSpan(tap.y, h, model.touchRawMax);
        for (const POINT raw :
             {host::RawPointOfPanelPixel(tap.x, tap.y), POINT{firstX + kEdge, firstY + kEdge},
              POINT{lastX - kEdge, lastY - kEdge}}) {
            const auto down = PenDownOfRawTap(raw);
            ASSERT_TRUE(down) << tap.x << "," << tap.y << " raw " << raw.x << "," << raw.y;
            EXPECT_EQ(down->x, tap.x) << tap.x << "," << tap.y << " raw " << raw.x << "," << raw.y;
            EXPECT_EQ(down->y, tap.y) << tap.x << "," << tap.y << " raw " << raw.x << "," << raw.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CalibratedModel, testing::Values("default", "landscape", "vga"));

// ---- The screen-alignment procedure ------------------------------------------------------------

// TouchCalibrate on a thread of the device; its result once it has ended.
class CalibrationRun {
  public:
    CalibrationRun() { thread_ = CreateThread(nullptr, 0, Main, nullptr, 0, nullptr); }
    ~CalibrationRun() {
        if (thread_)
            CloseHandle(thread_);
    }
    CalibrationRun(const CalibrationRun&) = delete;
    CalibrationRun& operator=(const CalibrationRun&) = delete;

    bool Started() const { return thread_ != nullptr; }
    // TRUE or FALSE from TouchCalibrate, or STILL_ACTIVE while it waits.
    DWORD Result() const {
        DWORD code = STILL_ACTIVE;
        GetExitCodeThread(thread_, &code);
        return code;
    }
    bool End() const { return WaitForSingleObject(thread_, kSettleMs) == WAIT_OBJECT_0; }

  private:
    static DWORD WINAPI Main(LPVOID) { return static_cast<DWORD>(TouchCalibrate()); }
    HANDLE thread_ = nullptr;
};

uint32_t PanelPixel(const host::PanelPicture& panel, LONG x, LONG y) {
    return panel
        .rgb[static_cast<size_t>(y) * static_cast<size_t>(panel.width) + static_cast<size_t>(x)];
}

// Once the procedure waits for the pen: a target is drawn at `at`, on white.
void ExpectTargetAt(POINT at) {
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    const host::PanelPicture panel = host::CapturePanel();
    EXPECT_EQ(PanelPixel(panel, at.x, at.y), 0x000000u) << at.x << "," << at.y;
    EXPECT_EQ(PanelPixel(panel, at.x - kTargetArm, at.y), 0x000000u);
    EXPECT_EQ(PanelPixel(panel, at.x, at.y + kTargetArm), 0x000000u);
    EXPECT_EQ(PanelPixel(panel, at.x + kTargetArm + 2, at.y + 2), 0xFFFFFFu);
}

class TouchCalibrateTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(host::Boot());
        // Something on the screen that the procedure must give back.
        Make(WS_POPUP | WS_VISIBLE | WS_BORDER, 20, 60, 150, 100);
        Settle();
        before_ = host::CapturePanel();
    }

    void ExpectScreenAsBefore() {
        Settle();
        EXPECT_TRUE(host::CapturePanel().rgb == before_.rgb);
    }

    host::PanelPicture before_;
};

TEST_F(TouchCalibrateTest, TapAtEachTargetCalibratesThePenAndIsKeptForTheNextBoot) {
    // Taps three pixels right of and two above each target: the pen then lands that far
    // left and down of where it touches.
    constexpr LONG dx = 3, dy = -2;
    const CalibrationRun run;
    ASSERT_TRUE(run.Started());
    for (const POINT& target : AlignmentPoints(240, 320)) {
        ExpectTargetAt(target);
        ASSERT_EQ(run.Result(), STILL_ACTIVE);
        Tap(target.x + dx, target.y + dy);
    }
    ASSERT_TRUE(run.End());
    EXPECT_EQ(run.Result(), DWORD{TRUE});
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), CalibrationText(PanelReadings(dx, dy)));
    ExpectScreenAsBefore();

    Make(WS_POPUP | WS_VISIBLE, 0, 0, 240, 320);
    Settle();
    for (const POINT at : {POINT{100, 100}, POINT{200, 30}}) {
        const auto down = PenDownOfTap(at);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->x, at.x - dx);
        EXPECT_EQ(down->y, at.y - dy);
    }
    host::Shutdown();
    ASSERT_TRUE(host::Boot());
    Make(WS_POPUP | WS_VISIBLE, 0, 0, 240, 320);
    Settle();
    const auto down = PenDownOfTap(POINT{50, 250});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->x, 50 - dx);
    EXPECT_EQ(down->y, 250 - dy);
}

TEST_F(TouchCalibrateTest, FailedReadEndsWithFalseAndChangesNothing) {
    const std::string stored = ReadText(kTouchKey, kCalibrationValue);
    const HMODULE touch = GetModuleHandleW(u"TOUCH.DLL");
    ASSERT_NE(touch, nullptr);
    const auto abortRead = reinterpret_cast<PFN_TouchPanelReadCalibrationAbort>(
        GetProcAddressW(touch, u"TouchPanelReadCalibrationAbort"));
    ASSERT_NE(abortRead, nullptr);
    const auto targets = AlignmentPoints(240, 320);

    const CalibrationRun run;
    ASSERT_TRUE(run.Started());
    ExpectTargetAt(targets[0]);
    Tap(targets[0].x + 5, targets[0].y + 5);
    ExpectTargetAt(targets[1]);
    abortRead();
    ASSERT_TRUE(run.End());
    EXPECT_EQ(run.Result(), DWORD{FALSE});
    EXPECT_EQ(ReadText(kTouchKey, kCalibrationValue), stored);
    ExpectScreenAsBefore();

    // The calibration in force stays the image's.
    Make(WS_POPUP | WS_VISIBLE, 0, 0, 240, 320);
    Settle();
    const auto down = PenDownOfTap(POINT{120, 200});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->x, 120);
    EXPECT_EQ(down->y, 200);

    // Without a touch driver there is nothing to calibrate.
    host::Shutdown();
    EXPECT_FALSE(TouchCalibrate());
}

} // namespace
