// TOUCH.DLL, the handheld's own touch driver: the touch driver interface over the touch
// panel's sample port, with a linear calibration.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pphw.h"
#include "touch.h"

namespace {

// What the panel's controller offers; the simulated port delivers whatever is queued, so the
// rates describe the device rather than limit it.
constexpr INT32 kSamplesPerSecondLow = 50;
constexpr INT32 kSamplesPerSecondHigh = 100;
// More points than any calibration or analysis uses; a larger count is refused.
constexpr INT32 kMostPairs = 64;

// The screen the calibration points are placed on: the graphics system's screen once it is up
// (the metrics are 0 before), else the panel itself.
SIZE ScreenSize() {
    // The metrics are asked for on each call, so the answer moves from the panel's size to the
    // screen's once the graphics system is up. With neither available the size is 0 by 0, and
    // every calibration point falls on the origin.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width > 0 && height > 0)
        return SIZE{width, height};
    const HwDisplay* panel = HwGetDisplay();
    return panel ? SIZE{panel->width, panel->height} : SIZE{0, 0};
}

// The pairs of a caller's arrays; nothing when an array is missing.
std::optional<std::vector<touch::CalibrationPair>> Pairs(INT32 count, const INT32* screenX,
                                                         const INT32* screenY, const INT32* rawX,
                                                         const INT32* rawY) {
    // The count is checked before it is cast to size_t, where a negative value would become a huge
    // size. The upper bound equals the most points FitCalibration takes.
    if (count <= 0 || count > kMostPairs || !screenX || !screenY || !rawX || !rawY)
        return std::nullopt;
    std::vector<touch::CalibrationPair> pairs(static_cast<size_t>(count));
    for (INT32 i = 0; i < count; ++i)
        pairs[i] = {screenX[i], screenY[i], rawX[i], rawY[i]};
    return pairs;
}

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    // A driver unloaded while it samples (its user never disabled it) stops first, so that its
    // thread never runs in an unloaded module.
    if (reason == DLL_PROCESS_DETACH)
        touch::StopSampling();
    return TRUE;
}

// The callback is required here, so sampling is ended through TouchPanelDisable and not by passing
// null.
MODULE_EXPORT BOOL APIENTRY TouchPanelEnable(PFN_TOUCH_PANEL_CALLBACK callback) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return touch::StartSampling(callback) ? TRUE : FALSE;
}

MODULE_EXPORT VOID APIENTRY TouchPanelDisable() {
    touch::StopSampling();
}

// Each known index fills its own structure and returns. An unknown index or a bad point number
// breaks out of the switch to the shared error return at the end.
MODULE_EXPORT BOOL APIENTRY TouchPanelGetDeviceCaps(INT32 index, LPVOID output) {
    if (!output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (index) {
    case TPDC_SAMPLE_RATE_ID: {
        auto* rate = static_cast<TPDC_SAMPLE_RATE*>(output);
        rate->SamplesPerSecondLow = kSamplesPerSecondLow;
        rate->SamplesPerSecondHigh = kSamplesPerSecondHigh;
        rate->CurrentSampleRateSetting = touch::SampleRateSetting();
        return TRUE;
    }
    case TPDC_CALIBRATION_POINT_COUNT_ID: {
        auto* count = static_cast<TPDC_CALIBRATION_POINT_COUNT*>(output);
        count->flags = 0;
        count->cCalibrationPoints = TOUCH_CALIBRATION_POINT_COUNT;
        return TRUE;
    }
    case TPDC_CALIBRATION_POINT_ID: {
        auto* point = static_cast<TPDC_CALIBRATION_POINT*>(output);
        // The point number is an input inside the output structure. CalibrationPoint treats any
        // index it does not name as its last corner, so a bad number has to be refused here.
        if (point->PointNumber < 0 || point->PointNumber >= TOUCH_CALIBRATION_POINT_COUNT)
            break;
        const SIZE screen = ScreenSize();
        // On a 240 by 320 screen, point 1 is at (30, 40) and point 3 at (210, 280). The screen
        // size is returned along with the point, so the caller knows what the position refers to.
        const POINT at = touch::CalibrationPoint(point->PointNumber, screen.cx, screen.cy);
        point->cDisplayWidth = screen.cx;
        point->cDisplayHeight = screen.cy;
        point->CalibrationX = at.x;
        point->CalibrationY = at.y;
        return TRUE;
    }
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The second parameter is unused: each mode is fully given by its index.
MODULE_EXPORT BOOL APIENTRY TouchPanelSetMode(INT32 index, LPVOID) {
    switch (index) {
    case TPSM_SAMPLERATE_LOW_ID:
    case TPSM_SAMPLERATE_HIGH_ID:
        // The setting is 1 for the high rate and 0 for the low one.
        touch::SetSampleRateSetting(index == TPSM_SAMPLERATE_HIGH_ID ? 1 : 0);
        return TRUE;
    case TPSM_PRIORITY_HIGH_ID:
    case TPSM_PRIORITY_NORMAL_ID:
        touch::SetHighPriority(index == TPSM_PRIORITY_HIGH_ID);
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

// The callback is passed on unchecked and the call reports success in every case, null included.
MODULE_EXPORT BOOL APIENTRY TouchPanelInitializeCursor(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor) {
    touch::SetCursorCallback(moveCursor);
    return TRUE;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelReadCalibrationPoint(INT32* rawX, INT32* rawY) {
    if (!rawX || !rawY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The reading goes into locals first, so a failed or aborted read leaves the caller's values
    // as they were.
    INT32 x = 0;
    INT32 y = 0;
    if (!touch::ReadCalibrationPoint(x, y))
        return FALSE;
    *rawX = x;
    *rawY = y;
    return TRUE;
}

MODULE_EXPORT VOID APIENTRY TouchPanelReadCalibrationAbort() {
    touch::AbortCalibrationRead();
}

// Fits a new calibration from pairs of screen points, in pixels, and raw readings, and puts it in
// force only if the fit succeeds.
MODULE_EXPORT BOOL APIENTRY TouchPanelSetCalibration(INT32 count, INT32* screenX, INT32* screenY,
                                                     INT32* rawX, INT32* rawY) {
    // A count of 0 sets nothing and ignores the arrays; it asks whether a calibration is in force.
    if (count == 0)
        return touch::CurrentCalibration() ? TRUE : FALSE;
    const auto pairs = Pairs(count, screenX, screenY, rawX, rawY);
    if (!pairs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One or two pairs get through Pairs but fail here, since a fit needs at least three points
    // that are not all on one line. This failure sets no last error.
    const auto calibration = touch::FitCalibration(*pairs);
    if (!calibration)
        return FALSE; // the calibration in force stays
    touch::SetCalibration(calibration);
    return TRUE;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelCalibrateAPoint(INT32 rawX, INT32 rawY, INT32* x, INT32* y) {
    const auto calibration = touch::CurrentCalibration();
    if (!x || !y || !calibration)
        return FALSE;
    // The result is in quarter pixels, so a reading that maps to pixel 100 comes back as 400.
    // Nothing clips it to the screen, and it may be negative.
    const POINT calibrated = calibration->Apply(rawX, rawY);
    *x = calibrated.x;
    *y = calibrated.y;
    return TRUE;
}

MODULE_EXPORT VOID APIENTRY TouchPanelPowerHandler(BOOL off) {
    touch::SetPanelPower(!off);
}

// Measures how far the calibration in force puts each raw reading from its screen point, and
// returns the largest and the mean distance. It fits nothing and changes nothing, so the pairs
// need not be those the calibration was made from.
MODULE_EXPORT BOOL APIENTRY ErrorAnalysis(INT32 count, INT32* screenX, INT32* screenY, INT32* rawX,
                                          INT32* rawY, DWORD* maxError, DWORD* averageError) {
    const auto calibration = touch::CurrentCalibration();
    const auto pairs = Pairs(count, screenX, screenY, rawX, rawY);
    if (!calibration || !pairs || !maxError || !averageError)
        return FALSE;
    double worst = 0;
    double total = 0;
    for (const auto& pair : *pairs) {
        const POINT at = calibration->Apply(pair.rawX, pair.rawY);
        // Screen points are in pixels and Apply gives quarter pixels, so the former are multiplied
        // by 4. For a point at (100, 50) mapped to (403, 204), the differences are 3 and 4 and the
        // distance is 5 quarter pixels. Both results are in that unit.
        const double dx = double(at.x) - 4.0 * pair.screenX;
        const double dy = double(at.y) - 4.0 * pair.screenY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        worst = std::max(worst, distance);
        total += distance;
    }
    auto toDword = [](double value) {
        return static_cast<DWORD>(std::lround(std::min(value, 4294967295.0)));
    };
    *maxError = toDword(worst);
    *averageError = toDword(total / double(pairs->size()));
    return TRUE;
}
