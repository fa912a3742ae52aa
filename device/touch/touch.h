// What TOUCH.DLL's files share: the linear calibration (calibration.cpp) and the sampling
// thread that reads the touch panel's port (sampling.cpp). The entries (entries.cpp) sit on
// both.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tchddi.h"
#include "windows.h"

namespace touch {

// ---- Calibration (calibration.cpp) ------------------------------------------------------------

// A calibration: screen quarter pixels = A · raw + C per axis, the coefficients in fixed point
// with kFractionBits fractional bits. The fit keeps every coefficient within bounds that let
// any 32-bit raw reading (clamped to kMostRaw) be mapped without overflow.
struct Calibration {
    static constexpr int kFractionBits = 24;
    int64_t xx, xy, x0; // x = xx · rawX + xy · rawY + x0
    int64_t yx, yy, y0; // y = yx · rawX + yy · rawY + y0

    // The raw reading in quarter pixels, rounded to the nearest.
    POINT Apply(INT32 rawX, INT32 rawY) const;
};

// One calibration point: where it is on the screen (pixels) and what the digitiser read there.
struct CalibrationPair {
    INT32 screenX;
    INT32 screenY;
    INT32 rawX;
    INT32 rawY;
};

// The least-squares affine fit of the screen points to the raw readings. Nothing when the
// points cannot define one: fewer than three, all raw readings on one line, values beyond the
// digitiser's and the screen's reach, or a fit steeper than any panel.
std::optional<Calibration> FitCalibration(std::span<const CalibrationPair> pairs);

// The screen points of the alignment procedure for a screen of `width` x `height` pixels:
// the centre, then the points an eighth of the way in from the top-left, bottom-left,
// bottom-right and top-right corners.
POINT CalibrationPoint(int index, LONG width, LONG height);

// ---- Sampling (sampling.cpp) ----------------------------------------------------------------

// Starts the sampling thread in the caller's process, or only swaps the callback when it runs.
bool StartSampling(PFN_TOUCH_PANEL_CALLBACK callback);
// Stops the sampling thread and forgets the callback.
void StopSampling();
bool Sampling();
// The calibration samples are mapped with (none: samples are reported raw).
void SetCalibration(const std::optional<Calibration>& calibration);
std::optional<Calibration> CurrentCalibration();
// The display's cursor callback, moved to every calibrated pen-down sample.
void SetCursorCallback(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor);
// Sample rate (0 low, 1 high) and thread priority, as TouchPanelSetMode sets them.
void SetSampleRateSetting(int setting);
int SampleRateSetting();
void SetHighPriority(bool high);
// While the panel is off, samples from the port are dropped.
void SetPanelPower(bool on);
// Waits for the next pen-down-up stroke and gives the average raw point of its down samples;
// false when aborted, when the driver stops or is not sampling.
bool ReadCalibrationPoint(INT32& rawX, INT32& rawY);
void AbortCalibrationRead();

} // namespace touch
