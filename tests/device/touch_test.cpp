// TOUCH.DLL: raw samples from the touch panel's port reach the sample callback with the pen
// flags, raw before a calibration is set and in calibrated quarter pixels after; the
// calibration is a least-squares affine fit, checked against an independent fit.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "pphw.h"
#include "tchddi.h"
#include "windows.h"

namespace {

struct Sample {
    TOUCH_PANEL_SAMPLE_FLAGS flags;
    INT32 x;
    INT32 y;
};

// What reaches the sample callback, from the driver's thread.
struct Received {
    // Guards the other members: the callbacks write them on the driver's thread while the tests
    // read them on their own.
    std::mutex lock;
    // Signalled by OnSample only, so a wait can depend on the number of samples but not on cursor
    // moves.
    std::condition_variable changed;
    std::vector<Sample> samples;
    // The thread of the latest OnSample call, 0 until the first one. The panel-off test uses it to
    // wait until the sampler is idle.
    DWORD threadId = 0;
    std::vector<POINT> cursor;
};
// Global because the driver's callbacks take no context argument through which a fixture could be
// reached. It outlives each test, so SetUp empties it.
Received gReceived;

BOOL APIENTRY OnSample(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    std::lock_guard guard(gReceived.lock);
    gReceived.samples.push_back({flags, x, y});
    gReceived.threadId = GetCurrentThreadId();
    gReceived.changed.notify_all();
    return TRUE;
}

// Stores the position without waking a waiter; a test that needs the cursor list waits for samples
// first.
BOOL APIENTRY OnMoveCursor(INT32 x, INT32 y) {
    std::lock_guard guard(gReceived.lock);
    gReceived.cursor.push_back({x, y});
    return TRUE;
}

// The samples received, once there are at least `count` (real time, at most 10 s).
std::vector<Sample> WaitForSamples(size_t count) {
    // A unique_lock, because wait_for has to release the mutex while it sleeps or OnSample could
    // never add a sample.
    std::unique_lock lock(gReceived.lock);
    // The result of the wait is ignored: after a timeout the caller gets whatever has arrived,
    // which is why callers assert the size before they index. A count of 0 returns at once.
    gReceived.changed.wait_for(lock, std::chrono::seconds(10),
                               [&] { return gReceived.samples.size() >= count; });
    // The copy is made before the lock is released, so later samples cannot change what the caller
    // examines.
    return gReceived.samples;
}

// An affine map screen = a · raw + b · rawY + c per axis, fitted by least squares through the
// normal equations in long double: the model the driver's fixed-point fit is checked against.
struct Affine {
    // Coefficients for screen x, in the order raw x, raw y, constant; b holds the same for screen
    // y.
    long double a[3];
    long double b[3];
    // Evaluates one axis in whole pixels. Callers multiply by 4 to compare with the driver's
    // quarter pixels.
    long double At(const long double (&k)[3], long double x, long double y) const {
        return k[0] * x + k[1] * y + k[2];
    }
};

// Solves each axis on its own from the same raw points. Both lists must have the same length and
// the raw points must include three that are not on one line, or a pivot becomes zero and the
// division fails.
Affine ModelFit(const std::vector<POINT>& screen, const std::vector<POINT>& raw) {
    Affine fit{};
    for (int axis = 0; axis < 2; ++axis) {
        // The augmented matrix of the normal equations: columns 0 to 2 sum the products of the row
        // terms, column 3 sums the row terms times the target. It starts from zero for each axis.
        long double m[3][4] = {};
        for (size_t i = 0; i < raw.size(); ++i) {
            // The constant 1 stands for the offset term, so m[2][2] ends up as the number of
            // points, 5 for the driver's five.
            const long double row[3] = {static_cast<long double>(raw[i].x),
                                        static_cast<long double>(raw[i].y), 1.0L};
            const long double target = axis == 0 ? screen[i].x : screen[i].y;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += row[r] * row[c];
                m[r][3] += row[r] * target;
            }
        }
        for (int p = 0; p < 3; ++p) { // Gauss-Jordan with partial pivoting
            // Picks the largest remaining entry of the column as pivot. The entries differ widely
            // in scale: squared readings near 2000 add up to millions, while the last diagonal
            // entry is just the point count.
            int best = p;
            for (int r = p + 1; r < 3; ++r)
                if (std::fabs(m[r][p]) > std::fabs(m[best][p]))
                    best = r;
            // Swaps the right-hand column along with the rest, so each equation stays whole. If
            // best is p, the row is swapped with itself and nothing changes.
            for (int c = 0; c < 4; ++c)
                std::swap(m[p][c], m[best][c]);
            // Clears column p above the pivot as well as below it, so no back substitution is
            // needed afterwards.
            for (int r = 0; r < 3; ++r) {
                if (r == p)
                    continue;
                // The factor is taken before the inner loop, because that loop's first step
                // overwrites m[r][p].
                const long double f = m[r][p] / m[p][p];
                for (int c = p; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
        }
        long double(&k)[3] = axis == 0 ? fit.a : fit.b;
        // Only the diagonal is left in the first three columns, so each unknown is its right-hand
        // value divided by its own diagonal entry.
        for (int i = 0; i < 3; ++i)
            k[i] = m[i][3] / m[i][i];
    }
    return fit;
}

// Loads the driver afresh for each test and resolves its entry points, starting from an empty
// gReceived and an empty touch port.
class TouchDriverTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        {
            std::lock_guard guard(gReceived.lock);
            gReceived.samples.clear();
            gReceived.cursor.clear();
            gReceived.threadId = 0;
        }
        HwTouchSample stale;
        // Empties the port. A sample left unread by earlier code would otherwise be the first to
        // reach this test's callback and shift every expected index.
        while (HwReadTouch(&stale)) {
        }
        module_ = LoadLibraryW(u"TOUCH.DLL");
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks module_.
        ASSERT_NE(module_, nullptr);
        enable = Entry<PFN_TouchPanelEnable>(u"TouchPanelEnable");
        disable = Entry<PFN_TouchPanelDisable>(u"TouchPanelDisable");
        getCaps = Entry<PFN_TouchPanelGetDeviceCaps>(u"TouchPanelGetDeviceCaps");
        setMode = Entry<PFN_TouchPanelSetMode>(u"TouchPanelSetMode");
        initializeCursor = Entry<PFN_TouchPanelInitializeCursor>(u"TouchPanelInitializeCursor");
        readPoint = Entry<PFN_TouchPanelReadCalibrationPoint>(u"TouchPanelReadCalibrationPoint");
        abortRead = Entry<PFN_TouchPanelReadCalibrationAbort>(u"TouchPanelReadCalibrationAbort");
        setCalibration = Entry<PFN_TouchPanelSetCalibration>(u"TouchPanelSetCalibration");
        calibrate = Entry<PFN_TouchPanelCalibrateAPoint>(u"TouchPanelCalibrateAPoint");
        power = Entry<PFN_TouchPanelPowerHandler>(u"TouchPanelPowerHandler");
        errorAnalysis = Entry<PFN_ErrorAnalysis>(u"ErrorAnalysis");
    }
    void TearDown() override {
        if (module_) {
            // Sampling has to stop before the library is freed, since the sampling thread runs the
            // driver's code. This call also follows tests that never enabled the panel and the one
            // that has already disabled it.
            disable();
            FreeLibrary(module_);
        }
        ImageTest::TearDown();
    }

    // Looks up one export as a typed pointer. A missing name is a non-fatal failure and yields
    // null, because a fatal gtest assertion cannot be used in a function that returns a value.
    template <class Fn>
    Fn Entry(LPCWSTR name) {
        auto entry = reinterpret_cast<Fn>(GetProcAddressW(module_, name));
        EXPECT_NE(entry, nullptr) << host::ToUtf8(name);
        return entry;
    }

    // The driver's calibration points, and the digitiser's readings over them.
    void CalibrationPoints(std::vector<POINT>& screen, std::vector<POINT>& raw) {
        TPDC_CALIBRATION_POINT_COUNT count{};
        ASSERT_TRUE(getCaps(TPDC_CALIBRATION_POINT_COUNT_ID, &count));
        for (INT32 i = 0; i < count.cCalibrationPoints; ++i) {
            // The first field is the index of the point asked for; the driver fills in the display
            // size and the coordinates.
            TPDC_CALIBRATION_POINT point{i, 0, 0, 0, 0};
            ASSERT_TRUE(getCaps(TPDC_CALIBRATION_POINT_ID, &point));
            // Points are appended, so callers pass empty lists, and entry i of screen always
            // belongs to entry i of raw.
            screen.push_back({point.CalibrationX, point.CalibrationY});
            raw.push_back(host::RawPointOfPanelPixel(point.CalibrationX, point.CalibrationY));
        }
    }

    // Splits the points into the four parallel arrays the driver takes. The count comes from
    // screen, so raw must hold at least as many points.
    BOOL SetCalibration(const std::vector<POINT>& screen, const std::vector<POINT>& raw) {
        std::vector<INT32> sx, sy, rx, ry;
        for (size_t i = 0; i < screen.size(); ++i) {
            sx.push_back(screen[i].x);
            sy.push_back(screen[i].y);
            rx.push_back(raw[i].x);
            ry.push_back(raw[i].y);
        }
        return setCalibration(static_cast<INT32>(screen.size()), sx.data(), sy.data(), rx.data(),
                              ry.data());
    }

    void CalibrateFromPanel() {
        std::vector<POINT> screen, raw;
        CalibrationPoints(screen, raw);
        ASSERT_TRUE(SetCalibration(screen, raw));
    }

    // Returns quarter pixels. It needs a calibration in force: without one the driver refuses and
    // the expectation here fails.
    POINT Calibrated(LONG rawX, LONG rawY) {
        INT32 x = 0, y = 0;
        EXPECT_TRUE(calibrate(rawX, rawY, &x, &y));
        return {x, y};
    }

    HMODULE module_ = nullptr;
    // This and the entry points below are valid only while module_ is loaded.
    PFN_TouchPanelEnable enable = nullptr;
    PFN_TouchPanelDisable disable = nullptr;
    PFN_TouchPanelGetDeviceCaps getCaps = nullptr;
    PFN_TouchPanelSetMode setMode = nullptr;
    PFN_TouchPanelInitializeCursor initializeCursor = nullptr;
    PFN_TouchPanelReadCalibrationPoint readPoint = nullptr;
    PFN_TouchPanelReadCalibrationAbort abortRead = nullptr;
    PFN_TouchPanelSetCalibration setCalibration = nullptr;
    PFN_TouchPanelCalibrateAPoint calibrate = nullptr;
    PFN_TouchPanelPowerHandler power = nullptr;
    PFN_ErrorAnalysis errorAnalysis = nullptr;
};

// Pixels all over the 240 x 320 panel, corners and edges included.
const POINT kPixels[] = {{0, 0},   {239, 0},  {0, 319},  {239, 319}, {120, 160},
                         {1, 318}, {37, 211}, {200, 17}, {119, 159}, {238, 1}};

TEST_F(TouchDriverTest, SamplesWithoutACalibrationAreRawWithThePenFlags) {
    ASSERT_TRUE(enable(OnSample));
    // Down, down, up, up gives each combination of present and previous pen state once, starting
    // from a pen that is up.
    host::InjectTouch(100, 200, true);
    host::InjectTouch(110, 210, true);
    host::InjectTouch(120, 220, false);
    host::InjectTouch(130, 230, false);
    const auto samples = WaitForSamples(4);
    ASSERT_EQ(samples.size(), 4u);
    // Down describes the sample itself and PreviousDown the one before it. The third sample, the
    // first with the pen up, therefore carries PreviousDown alone beside the valid flag.
    const TOUCH_PANEL_SAMPLE_FLAGS valid = TouchSampleValidFlag;
    const TOUCH_PANEL_SAMPLE_FLAGS expected[] = {
        valid | TouchSampleDownFlag, valid | TouchSampleDownFlag | TouchSamplePreviousDownFlag,
        valid | TouchSamplePreviousDownFlag, valid};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].flags, expected[i]) << i;
        EXPECT_EQ(samples[i].x, 100 + 10 * LONG(i));
        EXPECT_EQ(samples[i].y, 200 + 10 * LONG(i));
    }
}

TEST_F(TouchDriverTest, CalibrationPointsAreTheAlignmentPointsOfTheScreen) {
    TPDC_CALIBRATION_POINT_COUNT count{};
    ASSERT_TRUE(getCaps(TPDC_CALIBRATION_POINT_COUNT_ID, &count));
    EXPECT_EQ(count.cCalibrationPoints, 5);
    // No graphics system runs: the screen is the panel. The centre, then an eighth in from the
    // top-left, bottom-left, bottom-right and top-right corners.
    const POINT expected[] = {{120, 160}, {30, 40}, {30, 280}, {210, 280}, {210, 40}};
    // An eighth of 240 x 320 is 30 and 40, so the far edges are 240 - 30 = 210 and 320 - 40 = 280,
    // and the centre is 120, 160.
    for (INT32 i = 0; i < 5; ++i) {
        TPDC_CALIBRATION_POINT point{i, 0, 0, 0, 0};
        ASSERT_TRUE(getCaps(TPDC_CALIBRATION_POINT_ID, &point));
        EXPECT_EQ(point.cDisplayWidth, 240);
        EXPECT_EQ(point.cDisplayHeight, 320);
        EXPECT_EQ(point.CalibrationX, expected[i].x) << i;
        EXPECT_EQ(point.CalibrationY, expected[i].y) << i;
    }
    // Valid indexes run from 0 to 4; these are the nearest values on either side.
    for (INT32 wrong : {-1, 5}) {
        TPDC_CALIBRATION_POINT point{wrong, 0, 0, 0, 0};
        EXPECT_FALSE(getCaps(TPDC_CALIBRATION_POINT_ID, &point)) << wrong;
    }
    EXPECT_FALSE(getCaps(TPDC_CALIBRATION_POINT_ID, nullptr));
    EXPECT_FALSE(getCaps(7, &count));

    TPDC_SAMPLE_RATE rate{};
    // Low is set first and high second, and the setting is read back after each, so the result
    // does not depend on the rate in force at the start.
    ASSERT_TRUE(setMode(TPSM_SAMPLERATE_LOW_ID, nullptr));
    ASSERT_TRUE(getCaps(TPDC_SAMPLE_RATE_ID, &rate));
    EXPECT_EQ(rate.CurrentSampleRateSetting, 0);
    EXPECT_LT(rate.SamplesPerSecondLow, rate.SamplesPerSecondHigh);
    ASSERT_TRUE(setMode(TPSM_SAMPLERATE_HIGH_ID, nullptr));
    ASSERT_TRUE(getCaps(TPDC_SAMPLE_RATE_ID, &rate));
    EXPECT_EQ(rate.CurrentSampleRateSetting, 1);
    EXPECT_FALSE(setMode(9, nullptr));
}

TEST_F(TouchDriverTest, FiveAlignmentPointsCalibrateRawReadingsToQuarterPixels) {
    std::vector<POINT> screen, raw;
    CalibrationPoints(screen, raw);
    ASSERT_TRUE(SetCalibration(screen, raw));
    const Affine model = ModelFit(screen, raw);
    // The bottom-right pixel 239, 319, for example, must come out within 1 of 956, 1276. The
    // tolerance leaves room for the whole-number raw reading and the driver's rounding.
    for (const POINT& pixel : kPixels) {
        const POINT reading = host::RawPointOfPanelPixel(pixel.x, pixel.y);
        const POINT at = Calibrated(reading.x, reading.y);
        // The pixel under the pen, and the independent fit, to within a quarter pixel.
        EXPECT_NEAR(at.x, 4 * pixel.x, 1) << pixel.x << "," << pixel.y;
        EXPECT_NEAR(at.y, 4 * pixel.y, 1) << pixel.x << "," << pixel.y;
        EXPECT_NEAR(at.x, 4 * model.At(model.a, reading.x, reading.y), 1);
        EXPECT_NEAR(at.y, 4 * model.At(model.b, reading.x, reading.y), 1);
    }
    // Starting at 99 makes the checks below fail if the driver leaves either output unwritten.
    DWORD worst = 99, average = 99;
    std::vector<INT32> sx, sy, rx, ry;
    for (size_t i = 0; i < screen.size(); ++i) {
        sx.push_back(screen[i].x);
        sy.push_back(screen[i].y);
        rx.push_back(raw[i].x);
        ry.push_back(raw[i].y);
    }
    ASSERT_TRUE(errorAnalysis(5, sx.data(), sy.data(), rx.data(), ry.data(), &worst, &average));
    EXPECT_LE(worst, 1u);
    for (INT32& x : sx)
        x += 10; // ten pixels off: forty quarter pixels
    // Only the expected x values moved; the raw points and the calibration did not. Each point is
    // off by the same distance, so the largest and the mean error both come out near 40.
    ASSERT_TRUE(errorAnalysis(5, sx.data(), sy.data(), rx.data(), ry.data(), &worst, &average));
    EXPECT_NEAR(worst, 40, 1);
    EXPECT_NEAR(average, 40, 1);
}

TEST_F(TouchDriverTest, FitOfAnUnevenRotatedDigitiserMatchesTheIndependentFit) {
    // A digitiser mounted turned and sheared, read with jitter: more points than unknowns, no
    // exact solution; the least-squares fits must agree.
    std::vector<POINT> screen = {{120, 160}, {30, 40},  {30, 280}, {210, 280},
                                 {210, 40},  {60, 200}, {180, 90}};
    std::vector<POINT> raw;
    const int jitter[] = {3, -2, 0, 5, -4, 1, -3};
    for (size_t i = 0; i < screen.size(); ++i) {
        const LONG x = screen[i].x, y = screen[i].y;
        // Raw x follows mainly screen y, with a negative factor, and raw y follows mainly screen
        // x. The first point, 120, 160 with jitter 3, reads 3900 - 2080 + 240 + 3 = 2063 and 300 +
        // 1800 + 480 - 3 = 2577.
        raw.push_back({3900 - 13 * y + 2 * x + jitter[i], 300 + 15 * x + 3 * y - jitter[i]});
    }
    ASSERT_TRUE(SetCalibration(screen, raw));
    const Affine model = ModelFit(screen, raw);
    // These readings are not calibration points, and some, such as -50, 5000, lie well outside
    // them, so the two fits must also agree when extrapolated. There is no exact pixel to compare
    // with, only the model.
    for (const POINT& reading : std::vector<POINT>{
             {0, 0}, {4095, 4095}, {2000, 1000}, {3900, 300}, {-50, 5000}, {1234, 3456}}) {
        const POINT at = Calibrated(reading.x, reading.y);
        EXPECT_NEAR(at.x, 4 * model.At(model.a, reading.x, reading.y), 1)
            << reading.x << "," << reading.y;
        EXPECT_NEAR(at.y, 4 * model.At(model.b, reading.x, reading.y), 1)
            << reading.x << "," << reading.y;
    }
}

TEST_F(TouchDriverTest, CalibratedSamplesReachTheCallbackInQuarterPixels) {
    // The calibration is set before sampling starts, so even the first sample has to carry the
    // calibrated flag.
    CalibrateFromPanel();
    ASSERT_TRUE(initializeCursor(OnMoveCursor));
    ASSERT_TRUE(enable(OnSample));
    for (const POINT& pixel : kPixels) {
        const POINT reading = host::RawPointOfPanelPixel(pixel.x, pixel.y);
        host::InjectTouch(reading.x, reading.y, true);
    }
    host::InjectTouch(0, 0, false);
    const auto samples = WaitForSamples(std::size(kPixels) + 1);
    ASSERT_EQ(samples.size(), std::size(kPixels) + 1);
    for (size_t i = 0; i < std::size(kPixels); ++i) {
        TOUCH_PANEL_SAMPLE_FLAGS flags =
            TouchSampleValidFlag | TouchSampleDownFlag | TouchSampleIsCalibratedFlag;
        // The first sample follows a lifted pen; each later one follows a pen that was down.
        if (i > 0)
            flags |= TouchSamplePreviousDownFlag;
        EXPECT_EQ(samples[i].flags, flags) << i;
        EXPECT_NEAR(samples[i].x, 4 * kPixels[i].x, 1) << i;
        EXPECT_NEAR(samples[i].y, 4 * kPixels[i].y, 1) << i;
    }
    EXPECT_EQ(samples.back().flags,
              TouchSampleValidFlag | TouchSamplePreviousDownFlag | TouchSampleIsCalibratedFlag);
    // The display's cursor followed the pen down, in whole pixels.
    std::lock_guard guard(gReceived.lock);
    // The pen-up sample arrives last and must add no cursor move, so there is one entry for each
    // pixel and none for the lift.
    ASSERT_EQ(gReceived.cursor.size(), std::size(kPixels));
    for (size_t i = 0; i < std::size(kPixels); ++i) {
        // The cursor is checked against the sample the driver delivered, not the ideal pixel: a
        // sample of 479 must give 119 even where the pixel was 120. Division rounds toward zero,
        // so -1 gives 0.
        EXPECT_EQ(gReceived.cursor[i].x, samples[i].x / 4);
        EXPECT_EQ(gReceived.cursor[i].y, samples[i].y / 4);
    }
}

TEST_F(TouchDriverTest, SetsThatCannotDefineACalibrationKeepThePreviousOne) {
    INT32 sx[] = {120, 30, 30, 210, 210};
    INT32 sy[] = {160, 40, 280, 280, 40};
    // A count of 0 asks for the stored calibration to be applied again, which fails while there is
    // none. The same count succeeds at the end of this test.
    EXPECT_FALSE(setCalibration(0, sx, sy, sx, sy)); // nothing in force yet
    INT32 x = 0, y = 0;
    EXPECT_FALSE(calibrate(100, 100, &x, &y));

    CalibrateFromPanel();
    const POINT before = Calibrated(2048, 2048);

    // Used for both raw x and raw y, so the readings lie on a diagonal and leave the fit without a
    // unique solution.
    INT32 line[] = {100, 200, 300, 400, 500};   // raw readings on one line
    INT32 same[] = {700, 700, 700, 700, 700};   // one raw reading five times
    INT32 huge[] = {1 << 30, 0, 5, 9, 1 << 29}; // beyond any digitiser
    INT32 many[65] = {};
    struct Case {
        const char* name;
        INT32 count;
        INT32 *sx, *sy, *rx, *ry;
    };
    // Two points are too few because each axis has three unknowns. The other cases have enough
    // points but no unique fit, values out of range, a missing array or a count outside the
    // limits.
    const Case cases[] = {
        {"two points", 2, sx, sy, sx, sy},        {"collinear", 5, sx, sy, line, line},
        {"one reading", 5, sx, sy, same, same},   {"beyond reach", 5, sx, sy, huge, sy},
        {"null array", 5, sx, sy, nullptr, sy},   {"negative count", -5, sx, sy, sx, sy},
        {"too many", 65, many, many, many, many},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(setCalibration(c.count, c.sx, c.sy, c.rx, c.ry)) << c.name;
        // The same reading is converted after each refusal, so a set that was partly applied
        // before being refused would show up as a changed result.
        const POINT after = Calibrated(2048, 2048);
        EXPECT_EQ(after.x, before.x) << c.name;
        EXPECT_EQ(after.y, before.y) << c.name;
    }
    EXPECT_TRUE(setCalibration(0, nullptr, nullptr, nullptr, nullptr)); // re-applies
    // A calibration is in force here, so the refusal is due to the null output pointer alone.
    EXPECT_FALSE(calibrate(1, 1, nullptr, &y));
}

TEST_F(TouchDriverTest, CalibrationPointIsTheAverageOfTheNextStroke) {
    ASSERT_TRUE(enable(OnSample));
    INT32 x = 0, y = 0;
    BOOL read = FALSE;
    // Atomic because this thread polls it while the other one runs. x, y and read need no such
    // care: they are examined only after join.
    std::atomic<DWORD> reader{0};
    std::thread thread([&] {
        reader = GetCurrentThreadId();
        read = readPoint(&x, &y);
    });
    // Once the read waits, the stroke is the calibration screen's.
    while (!reader)
        std::this_thread::yield();
    const bool waiting = host::WaitThreadIdle(reader, 10000);
    // If the reader never settled, the abort releases it so that join can return. The assertion on
    // waiting comes after join, because destroying a std::thread that is still joinable ends the
    // process.
    if (!waiting)
        abortRead();
    host::InjectTouch(1000, 2000, true);
    host::InjectTouch(1010, 2030, true);
    host::InjectTouch(1020, 2010, true);
    // Lifting the pen ends the stroke; its position, 5, 5, is not part of the average.
    host::InjectTouch(5, 5, false);
    thread.join();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(read);
    // The mean of 1000, 1010 and 1020 is 1010; that of 2000, 2030 and 2010 is 2013.33, which is
    // cut to 2013.
    EXPECT_EQ(x, 1010);
    EXPECT_EQ(y, 2013);

    // The next stroke is GWES's again, and it received none of the calibration stroke.
    host::InjectTouch(7, 8, true);
    const auto samples = WaitForSamples(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].x, 7);
    EXPECT_EQ(samples[0].flags, TouchSampleValidFlag | TouchSampleDownFlag);
}

TEST_F(TouchDriverTest, AbortedOrUnsampledCalibrationReadFails) {
    INT32 x = 0, y = 0;
    EXPECT_FALSE(readPoint(&x, &y)); // not sampling
    ASSERT_TRUE(enable(OnSample));
    // Starts as TRUE so that the FALSE expected at the end must come from the aborted call.
    BOOL read = TRUE;
    std::atomic<DWORD> reader{0};
    std::thread thread([&] {
        reader = GetCurrentThreadId();
        read = readPoint(&x, &y);
    });
    while (!reader)
        std::this_thread::yield();
    // Not fatal, so that the abort and the join below are reached even if the wait fails.
    EXPECT_TRUE(host::WaitThreadIdle(reader, 10000));
    abortRead();
    thread.join();
    EXPECT_FALSE(read);
}

TEST_F(TouchDriverTest, PanelOffDropsSamplesAndDisableStopsSampling) {
    ASSERT_TRUE(enable(OnSample));
    host::InjectTouch(1, 1, true);
    ASSERT_EQ(WaitForSamples(1).size(), 1u);
    DWORD sampler;
    {
        std::lock_guard guard(gReceived.lock);
        sampler = gReceived.threadId;
    }
    power(TRUE);
    host::InjectTouch(2, 2, true);
    // Without this wait the panel could be switched on again before the sampler had read the
    // second sample, which would then be delivered.
    ASSERT_TRUE(host::WaitThreadIdle(sampler, 10000)); // read and dropped
    power(FALSE);
    host::InjectTouch(3, 3, true);
    const auto samples = WaitForSamples(2);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].x, 3);
    // The pen counted as lifted while the panel was off.
    EXPECT_EQ(samples[1].flags, TouchSampleValidFlag | TouchSampleDownFlag);

    disable();
    host::InjectTouch(4, 4, true);
    HwTouchSample left{};
    // After the disable the sample stays in the port, so reading it directly must succeed.
    ASSERT_TRUE(HwReadTouch(&left)); // nobody reads the port any more
    EXPECT_EQ(left.rawX, 4);
    // A count of 0 does not wait; the total is still the two samples delivered before the disable.
    EXPECT_EQ(WaitForSamples(0).size(), 2u);
}

TEST(RawPointOfPanelPixel, DigitiserSpansThePanelLinearly) {
    host::DeviceModel model;
    model.panelWidth = 320;
    model.panelHeight = 240;
    model.touchRawMax = 1023;
    const auto folder = testing_support::UniqueTempFolder("wc-raw");
    host::SetRomFolder(ROM_FOLDER);
    ASSERT_TRUE(host::OpenImage(folder));
    // The model is set after the image is opened, because a fresh image starts with the default
    // model.
    host::SetDeviceModel(model);
    struct Case {
        LONG x, y, rawX, rawY;
    };
    // Pixel p reads at the middle of its share: (2p + 1) · 1024 / (2 · extent).
    const Case cases[] = {{0, 0, 1, 2},
                          {319, 239, 1022, 1021},
                          {160, 120, 513, 514},
                          {-5, 400, 1, 1021},
                          {100000, -1, 1022, 2}};
    for (const Case& c : cases) {
        const POINT raw = host::RawPointOfPanelPixel(c.x, c.y);
        EXPECT_EQ(raw.x, c.rawX) << c.x;
        EXPECT_EQ(raw.y, c.rawY) << c.y;
    }
    // The image is closed before its folder is deleted.
    host::CloseImage();
    std::filesystem::remove_all(folder);
}

} // namespace
