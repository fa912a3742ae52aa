// The screen-alignment procedure (TouchCalibrate): the touch driver in use names its calibration
// points for the screen in force; a target is drawn at each in turn and the driver reads where
// the pen touched it; the set goes to the driver and, once the driver takes it, the raw
// readings go into the registry, where the next boot finds them.
//
// The procedure draws on the screen through the GDI and waits for the pen in the driver, never
// inside a GDI call, so the display lock is not held while it waits.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boot.h"
#include "kernel.h"

namespace gwes {
namespace {

constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kCalibrationValue[] = u"CalibrationData";

// A target: a cross of two lines, each 2 * kTargetArm + 1 pixels long, centred on the point.
constexpr LONG kTargetArm = 10;
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr char16_t kPrompt[] =
    u"Tap the centre of the cross with the stylus. Repeat as it moves around the screen.";

struct DriverState {
    std::mutex lock; // guards module
    HMODULE module = nullptr;
};

DriverState& Driver() {
    static auto* state = new DriverState;
    return *state;
}

// One procedure at a time: the driver reads one calibration point at a time.
std::mutex& Procedure() {
    static auto* lock = new std::mutex;
    return *lock;
}

template <class Entry>
Entry Export(HMODULE module, LPCWSTR name) {
    return reinterpret_cast<Entry>(GetProcAddressW(module, name));
}

// A reference to the touch driver in use, so that it stays loaded while the procedure runs.
class DriverReference {
  public:
    DriverReference() {
        const HMODULE inUse = TouchDriverInUse();
        WCHAR path[MAX_PATH] = {};
        if (inUse && GetModuleFileNameW(inUse, path, MAX_PATH) > 0)
            module_ = LoadLibraryW(path);
    }
    ~DriverReference() {
        if (module_)
            FreeLibrary(module_);
    }
    DriverReference(const DriverReference&) = delete;
    DriverReference& operator=(const DriverReference&) = delete;
    HMODULE get() const { return module_; }

  private:
    HMODULE module_ = nullptr;
};

struct Point {
    INT32 x;
    INT32 y;
};

// The driver's calibration points for a screen of width x height pixels; nothing when it does
// not name a usable set.
std::optional<std::vector<Point>> CalibrationPoints(PFN_TouchPanelGetDeviceCaps getCaps,
                                                    INT32 width, INT32 height) {
    TPDC_CALIBRATION_POINT_COUNT count{};
    if (!getCaps(TPDC_CALIBRATION_POINT_COUNT_ID, &count) || count.cCalibrationPoints <= 0 ||
        count.cCalibrationPoints > kernel::kMostCalibrationPoints)
        return std::nullopt;
    std::vector<Point> points;
    for (INT32 i = 0; i < count.cCalibrationPoints; ++i) {
        TPDC_CALIBRATION_POINT point{i, width, height, 0, 0};
        if (!getCaps(TPDC_CALIBRATION_POINT_ID, &point))
            return std::nullopt;
        points.push_back({point.CalibrationX, point.CalibrationY});
    }
    return points;
}

// The calibration screen on the screen's device context: the screen as it was is kept and put
// back at the end, and every window is told to repaint.
class CalibrationScreen {
  public:
    CalibrationScreen(HDC screen, int width, int height)
        : screen_(screen), width_(width), height_(height) {
        saved_ = CreateCompatibleDC(screen);
        picture_ = saved_ ? CreateCompatibleBitmap(screen, width, height) : nullptr;
        if (picture_) {
            previous_ = SelectObject(saved_, picture_);
            kept_ = BitBlt(saved_, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
        }
        paper_ = CreateSolidBrush(kPaper);
        ink_ = CreateSolidBrush(kInk);
        const RECT all{0, 0, width, height};
        FillRect(screen_, &all, paper_);
        RECT prompt{width / 16, height / 8 + kTargetArm + 8, width - width / 16,
                    height / 2 - kTargetArm - 8};
        SetTextColor(screen_, kInk);
        SetBkMode(screen_, TRANSPARENT);
        DrawTextW(screen_, kPrompt, -1, &prompt, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }

    ~CalibrationScreen() {
        if (kept_)
            BitBlt(screen_, 0, 0, width_, height_, saved_, 0, 0, SRCCOPY);
        if (previous_)
            SelectObject(saved_, previous_);
        if (picture_)
            DeleteObject(picture_);
        if (saved_)
            DeleteDC(saved_);
        DeleteObject(paper_);
        DeleteObject(ink_);
        InvalidateRect(nullptr, nullptr, TRUE);
    }
    CalibrationScreen(const CalibrationScreen&) = delete;
    CalibrationScreen& operator=(const CalibrationScreen&) = delete;

    void DrawTarget(const Point& at) { Cross(at, ink_); }
    void EraseTarget(const Point& at) { Cross(at, paper_); }

  private:
    void Cross(const Point& at, HBRUSH brush) {
        const RECT across{at.x - kTargetArm, at.y, at.x + kTargetArm + 1, at.y + 1};
        const RECT down{at.x, at.y - kTargetArm, at.x + 1, at.y + kTargetArm + 1};
        FillRect(screen_, &across, brush);
        FillRect(screen_, &down, brush);
    }

    HDC screen_;
    int width_;
    int height_;
    HDC saved_ = nullptr;
    HBITMAP picture_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    bool kept_ = false;
    HBRUSH paper_ = nullptr;
    HBRUSH ink_ = nullptr;
};

// The screen's device context for the length of a scope.
class ScreenContext {
  public:
    ScreenContext() : dc_(GetDC(nullptr)) {}
    ~ScreenContext() {
        if (dc_)
            ReleaseDC(nullptr, dc_);
    }
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    HDC get() const { return dc_; }

  private:
    HDC dc_;
};

bool StoreCalibration(const std::vector<POINT>& raw) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string text = CalibrationText(raw);
    const LONG result = RegSetValueExW(key, kCalibrationValue, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

void SetTouchDriverInUse(HMODULE module) {
    DriverState& driver = Driver();
    std::lock_guard guard(driver.lock);
    driver.module = module;
}

HMODULE TouchDriverInUse() {
    DriverState& driver = Driver();
    std::lock_guard guard(driver.lock);
    return driver.module;
}

std::u16string CalibrationText(const std::vector<POINT>& raw) {
    std::string text;
    for (const POINT& point : raw) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(point.x) + "," + std::to_string(point.y);
    }
    return std::u16string(text.begin(), text.end());
}

} // namespace gwes

using namespace gwes;

BOOL TouchCalibrate() {
    std::unique_lock procedure(Procedure(), std::try_to_lock);
    if (!procedure.owns_lock()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    const DriverReference driver;
    const auto getCaps =
        driver.get() ? Export<PFN_TouchPanelGetDeviceCaps>(driver.get(), u"TouchPanelGetDeviceCaps")
                     : nullptr;
    const auto readPoint = driver.get() ? Export<PFN_TouchPanelReadCalibrationPoint>(
                                              driver.get(), u"TouchPanelReadCalibrationPoint")
                                        : nullptr;
    const auto setCalibration =
        driver.get()
            ? Export<PFN_TouchPanelSetCalibration>(driver.get(), u"TouchPanelSetCalibration")
            : nullptr;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (!getCaps || !readPoint || !setCalibration || width <= 0 || height <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const auto points = CalibrationPoints(getCaps, width, height);
    const ScreenContext screen;
    if (!points || !screen.get()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    std::vector<INT32> screenX, screenY, rawX, rawY;
    std::vector<POINT> raw;
    {
        CalibrationScreen calibration(screen.get(), width, height);
        for (const Point& point : *points) {
            calibration.DrawTarget(point);
            INT32 x = 0;
            INT32 y = 0;
            if (!readPoint(&x, &y))
                return FALSE;
            calibration.EraseTarget(point);
            screenX.push_back(point.x);
            screenY.push_back(point.y);
            rawX.push_back(x);
            rawY.push_back(y);
            raw.push_back(POINT{x, y});
        }
    }
    if (!setCalibration(static_cast<INT32>(points->size()), screenX.data(), screenY.data(),
                        rawX.data(), rawY.data()))
        return FALSE;
    return StoreCalibration(raw) ? TRUE : FALSE;
}
