// The touch calibration a device image starts with, as a device maker puts it into the default
// registry: the digitiser's raw readings at the points the device's touch driver names for the
// panel, so that the pen lands where it touches from the first boot on. GWES pairs them at boot
// with the points the driver names for the screen in force (boot.cpp).
#include <optional>
#include <string>
#include <vector>

#include "device_model.h"
#include "kernel.h"
#include "tchddi.h"

namespace kernel {
namespace {

constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kCalibrationValue[] = u"CalibrationData";
constexpr char16_t kDeviceDefault[] = u"TOUCH.DLL";

// A string value of the touch key, or nothing when it is missing, empty or not a string.
std::optional<std::u16string> TouchValue(HKEY key, LPCWSTR name) {
    WCHAR buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD bytes = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ || buffer[0] == 0)
        return std::nullopt;
    return std::u16string(buffer);
}

// The device's own touch driver: the one the driver chain saved when a filter took its place,
// else the one named, else the device's usual driver.
std::u16string DeviceTouchDriver(HKEY key) {
    if (auto saved = TouchValue(key, u"OldDriverName"))
        return *saved;
    return TouchValue(key, u"DriverName").value_or(kDeviceDefault);
}

// The raw readings at the driver's calibration points for the panel; nothing when the driver
// cannot be loaded or names no usable set for it.
std::optional<std::vector<POINT>> PanelCalibration(const std::u16string& driverName,
                                                   const host::DeviceModel& model) {
    const HMODULE module = LoadLibraryW(driverName.c_str());
    if (!module)
        return std::nullopt;
    const auto getCaps = reinterpret_cast<PFN_TouchPanelGetDeviceCaps>(
        GetProcAddressW(module, u"TouchPanelGetDeviceCaps"));
    std::optional<std::vector<POINT>> raw;
    TPDC_CALIBRATION_POINT_COUNT count{};
    if (getCaps && getCaps(TPDC_CALIBRATION_POINT_COUNT_ID, &count) &&
        count.cCalibrationPoints > 0 && count.cCalibrationPoints <= kMostCalibrationPoints) {
        raw.emplace();
        for (INT32 i = 0; i < count.cCalibrationPoints; ++i) {
            TPDC_CALIBRATION_POINT point{i, model.panelWidth, model.panelHeight, 0, 0};
            // A driver that places its points on another screen (a graphics system runs) does
            // not name the panel's points.
            if (!getCaps(TPDC_CALIBRATION_POINT_ID, &point) ||
                point.cDisplayWidth != model.panelWidth ||
                point.cDisplayHeight != model.panelHeight) {
                raw.reset();
                break;
            }
            raw->push_back(host::RawPointOfPanelPixel(point.CalibrationX, point.CalibrationY));
        }
    }
    FreeLibrary(module);
    return raw;
}

} // namespace

bool WriteModelCalibration(bool replace) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool written = false;
    DWORD bytes = 0;
    const bool held = RegQueryValueExW(key, kCalibrationValue, nullptr, nullptr, nullptr, &bytes) ==
                      ERROR_SUCCESS;
    if (replace || !held) {
        const auto raw = PanelCalibration(DeviceTouchDriver(key), host::CurrentDeviceModel());
        if (const auto text = raw ? CalibrationText(*raw) : std::nullopt)
            written = RegSetValueExW(key, kCalibrationValue, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text->c_str()),
                                     static_cast<DWORD>((text->size() + 1) * sizeof(char16_t))) ==
                      ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return written;
}

} // namespace kernel
