// The device model in force: what the display hardware (hardware_display.cpp) and the device
// image (image.cpp) share.
#pragma once

#include <string>
#include <string_view>

#include "pphost.h"

namespace kernel {

// True when the hardware can take the model: a panel of 1 to 4096 pixels each way, a depth of
// 1, 2, 4, 8, 16, 24 or 32 bits, a palette only at 8 bits or fewer, a positive digitiser range.
bool ValidDeviceModel(const host::DeviceModel& model);
// Applies a valid model to the hardware (fresh video memory, palette registers cleared, panel
// off) and to the system information, without storing it. False, with nothing changed, for an
// invalid model or when its video memory cannot be allocated.
bool ApplyDeviceModel(const host::DeviceModel& model);
// Writes the model into the open image's `Device.txt` (atomically). False when no image is open
// or the file cannot be written.
bool StoreDeviceModel(const host::DeviceModel& model);

// Gives the open image the touch calibration of the model in force: the raw digitiser readings
// at the calibration points that the device's own touch driver names for the panel (HKLM
// "HARDWARE\DEVICEMAP\TOUCH", value "CalibrationData", the form GWES reads at boot). A
// calibration the image holds already stays unless `replace`. True when it was written; false
// when it stayed, or when the driver cannot be loaded or names no points on the panel.
bool WriteModelCalibration(bool replace);

// The model as `Device.txt` holds it: "key=value" lines, UTF-8.
std::string DeviceModelText(const host::DeviceModel& model);
// Reads `Device.txt` text over the defaults: blank lines and lines starting with "#" are
// skipped, unknown keys and values that do not parse leave the default in place.
host::DeviceModel ParseDeviceModelText(std::string_view text);

} // namespace kernel
