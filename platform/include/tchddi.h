// The touch driver interface: the entries a touch driver exports (by these names) and that the
// graphics and windowing system (GWES) calls, the flags of a pen sample and the records of the
// device capabilities.
//
// Coordinates reach the sample callback in quarter pixels of the screen once a calibration is
// in force (the sample then carries TouchSampleIsCalibratedFlag), in the digitiser's raw units
// before.
#pragma once

#include "wintypes.h"

typedef int32_t INT32;
typedef uint32_t UINT32;

// ---- Pen samples ----------------------------------------------------------------------------
typedef UINT32 TOUCH_PANEL_SAMPLE_FLAGS;

#define TouchSampleValidFlag 0x01        // the sample holds a position
#define TouchSampleDownFlag 0x02         // the pen touches the panel
#define TouchSampleIsCalibratedFlag 0x04 // x and y are calibrated quarter pixels
#define TouchSamplePreviousDownFlag 0x08 // the sample before this one was down
#define TouchSampleIgnore 0x10           // the receiver should drop the sample
#define TouchSampleMouse 0x20            // the sample comes from a mouse, not the pen

// GWES's sample callback: one pen sample; the result tells the driver whether it was taken.
typedef BOOL(APIENTRY* PFN_TOUCH_PANEL_CALLBACK)(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y);
// GWES's cursor callback: moves the display's cursor to a screen pixel.
typedef BOOL(APIENTRY* PFN_DISP_DRIVER_MOVE_CURSOR)(INT32 x, INT32 y);

// ---- Device capabilities (TouchPanelGetDeviceCaps) ------------------------------------------
#define TPDC_SAMPLE_RATE_ID 0
#define TPDC_CALIBRATION_POINT_ID 1
#define TPDC_CALIBRATION_POINT_COUNT_ID 2

struct TPDC_SAMPLE_RATE {
    INT32 SamplesPerSecondLow;
    INT32 SamplesPerSecondHigh;
    INT32 CurrentSampleRateSetting; // 0 low, 1 high
};
static_assert(sizeof(TPDC_SAMPLE_RATE) == 12);

// The caller sets PointNumber; the driver fills the screen size it used and the point.
struct TPDC_CALIBRATION_POINT {
    INT32 PointNumber;
    INT32 cDisplayWidth;
    INT32 cDisplayHeight;
    INT32 CalibrationX;
    INT32 CalibrationY;
};
static_assert(sizeof(TPDC_CALIBRATION_POINT) == 20);

struct TPDC_CALIBRATION_POINT_COUNT {
    UINT32 flags;
    INT32 cCalibrationPoints;
};
static_assert(sizeof(TPDC_CALIBRATION_POINT_COUNT) == 8);

// ---- Modes (TouchPanelSetMode) --------------------------------------------------------------
#define TPSM_SAMPLERATE_LOW_ID 0
#define TPSM_SAMPLERATE_HIGH_ID 1
#define TPSM_PRIORITY_HIGH_ID 2   // the driver's sampling thread runs above normal priority
#define TPSM_PRIORITY_NORMAL_ID 3 // ... at normal priority

// ---- The entries, as a touch driver exports them ---------------------------------------------
// Starts sampling: every pen sample goes to `callback`, from a thread of the driver in the
// caller's process. FALSE for a null callback.
typedef BOOL(APIENTRY* PFN_TouchPanelEnable)(PFN_TOUCH_PANEL_CALLBACK callback);
// Stops sampling; the calibration stays.
typedef VOID(APIENTRY* PFN_TouchPanelDisable)();
// Fills the record of capability `index`; FALSE for an unknown index or a null record.
typedef BOOL(APIENTRY* PFN_TouchPanelGetDeviceCaps)(INT32 index, LPVOID output);
// Applies mode `index` (TPSM_...); FALSE for an unknown index.
typedef BOOL(APIENTRY* PFN_TouchPanelSetMode)(INT32 index, LPVOID input);
// Gives the driver the display's cursor callback (null: none).
typedef BOOL(APIENTRY* PFN_TouchPanelInitializeCursor)(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor);
// Waits for the next pen-down-up stroke and returns where the pen was, in raw units. FALSE
// when aborted or when the driver is not sampling.
typedef BOOL(APIENTRY* PFN_TouchPanelReadCalibrationPoint)(INT32* rawX, INT32* rawY);
// Makes a TouchPanelReadCalibrationPoint in progress return FALSE.
typedef VOID(APIENTRY* PFN_TouchPanelReadCalibrationAbort)();
// Sets the calibration from `count` pairs of screen pixels and raw readings. A count of 0
// keeps the calibration in force (TRUE when there is one); a set that cannot define one
// (fewer than three points, all on one line) keeps it too and returns FALSE.
typedef BOOL(APIENTRY* PFN_TouchPanelSetCalibration)(INT32 count, INT32* screenX, INT32* screenY,
                                                     INT32* rawX, INT32* rawY);
// A raw reading in calibrated quarter pixels; FALSE without a calibration.
typedef BOOL(APIENTRY* PFN_TouchPanelCalibrateAPoint)(INT32 rawX, INT32 rawY, INT32* x, INT32* y);
// Powers the panel off (no samples) or on.
typedef VOID(APIENTRY* PFN_TouchPanelPowerHandler)(BOOL off);
// How far the calibration in force puts the raw readings from their screen points: the
// largest and the average distance, in quarter pixels. FALSE without a calibration or points.
typedef BOOL(APIENTRY* PFN_ErrorAnalysis)(INT32 count, INT32* screenX, INT32* screenY, INT32* rawX,
                                          INT32* rawY, DWORD* maxError, DWORD* averageError);

// The points of the screen-alignment procedure, in the order the drivers offer them.
#define TOUCH_CALIBRATION_POINT_COUNT 5
