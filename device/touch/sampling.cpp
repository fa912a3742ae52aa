// TOUCH.DLL's sampling thread: waits for the touch panel's interrupt, reads every queued raw
// sample from the port and reports it to GWES's callback, calibrated when a calibration is in
// force; while a calibration point is being read, the strokes go to that read instead.
#include <mutex>

#include "pphw.h"
#include "touch.h"

namespace touch {
namespace {

// A calibration point read in progress.
struct CalibrationRead {
    enum class Phase { Idle, Armed, Stroke, Done, Aborted };
    Phase phase = Phase::Idle;
    int64_t sumX = 0;
    int64_t sumY = 0;
    int64_t samples = 0;
};

struct Sampler {
    std::mutex lock; // guards every field; never held while calling out of the driver
    PFN_TOUCH_PANEL_CALLBACK callback = nullptr;
    PFN_DISP_DRIVER_MOVE_CURSOR moveCursor = nullptr;
    std::optional<Calibration> calibration;
    bool panelOn = true;
    bool previousDown = false;
    int sampleRate = 1;
    bool highPriority = false;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE stop = nullptr;     // manual reset: the thread ends
    HANDLE readDone = nullptr; // manual reset: the calibration read ended
    CalibrationRead read;
};

Sampler gSampler;

// Feeds a raw sample to the calibration read in progress; true when the read ended with it.
bool FeedCalibrationRead(CalibrationRead& read, const HwTouchSample& sample, bool previousDown) {
    using Phase = CalibrationRead::Phase;
    switch (read.phase) {
    case Phase::Armed:
        // Only a stroke that starts after the request counts.
        if (sample.down && !previousDown) {
            read.phase = Phase::Stroke;
            read.sumX = sample.rawX;
            read.sumY = sample.rawY;
            read.samples = 1;
        }
        return false;
    case Phase::Stroke:
        if (sample.down) {
            read.sumX += sample.rawX;
            read.sumY += sample.rawY;
            ++read.samples;
            return false;
        }
        read.phase = Phase::Done;
        return true;
    default:
        return false;
    }
}

void Report(const HwTouchSample& sample) {
    TOUCH_PANEL_SAMPLE_FLAGS flags = TouchSampleValidFlag;
    INT32 x = sample.rawX;
    INT32 y = sample.rawY;
    PFN_TOUCH_PANEL_CALLBACK callback;
    PFN_DISP_DRIVER_MOVE_CURSOR moveCursor;
    {
        std::lock_guard guard(gSampler.lock);
        if (!gSampler.panelOn)
            return;
        const bool previousDown = gSampler.previousDown;
        gSampler.previousDown = sample.down != FALSE;
        if (gSampler.read.phase != CalibrationRead::Phase::Idle) {
            // The calibration screen reads the strokes; GWES sees none of them.
            if (FeedCalibrationRead(gSampler.read, sample, previousDown))
                SetEvent(gSampler.readDone);
            return;
        }
        if (sample.down)
            flags |= TouchSampleDownFlag;
        if (previousDown)
            flags |= TouchSamplePreviousDownFlag;
        if (gSampler.calibration) {
            const POINT calibrated = gSampler.calibration->Apply(x, y);
            x = calibrated.x;
            y = calibrated.y;
            flags |= TouchSampleIsCalibratedFlag;
        }
        callback = gSampler.callback;
        moveCursor = gSampler.moveCursor;
    }
    if (callback)
        callback(flags, x, y);
    if (moveCursor && (flags & TouchSampleIsCalibratedFlag) && (flags & TouchSampleDownFlag))
        moveCursor(x / 4, y / 4);
}

DWORD WINAPI SampleThread(LPVOID stopEvent) {
    const HANDLE stop = stopEvent;
    for (;;) {
        const HANDLE waits[2] = {stop, HwTouchInterrupt()};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return 0; // stopped (or the wait failed)
        HwTouchSample sample;
        while (HwReadTouch(&sample)) {
            // Once stopped, no further sample reaches the callback.
            if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                return 0;
            Report(sample);
        }
    }
}

int PriorityOf(bool high) {
    return high ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL;
}

} // namespace

bool StartSampling(PFN_TOUCH_PANEL_CALLBACK callback) {
    {
        std::lock_guard guard(gSampler.lock);
        gSampler.callback = callback;
        if (gSampler.thread)
            return true;
        gSampler.previousDown = false;
    }
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    const HANDLE thread =
        stop && readDone ? CreateThread(nullptr, 0, SampleThread, stop, CREATE_SUSPENDED, &threadId)
                         : nullptr;
    if (!thread) {
        if (stop)
            CloseHandle(stop);
        if (readDone)
            CloseHandle(readDone);
        std::lock_guard guard(gSampler.lock);
        gSampler.callback = nullptr;
        return false;
    }
    bool high;
    {
        std::lock_guard guard(gSampler.lock);
        gSampler.thread = thread;
        gSampler.threadId = threadId;
        gSampler.stop = stop;
        gSampler.readDone = readDone;
        high = gSampler.highPriority;
    }
    SetThreadPriority(thread, PriorityOf(high));
    ResumeThread(thread);
    return true;
}

void StopSampling() {
    HANDLE thread, stop, readDone;
    DWORD threadId;
    {
        std::lock_guard guard(gSampler.lock);
        thread = gSampler.thread;
        threadId = gSampler.threadId;
        stop = gSampler.stop;
        readDone = gSampler.readDone;
        gSampler.thread = gSampler.stop = gSampler.readDone = nullptr;
        gSampler.threadId = 0;
        gSampler.callback = nullptr;
        gSampler.previousDown = false;
        if (gSampler.read.phase != CalibrationRead::Phase::Idle &&
            gSampler.read.phase != CalibrationRead::Phase::Done)
            gSampler.read.phase = CalibrationRead::Phase::Aborted;
    }
    if (!thread)
        return;
    SetEvent(readDone); // a calibration read in progress ends
    SetEvent(stop);
    // The sampling thread itself (a callback that disables the driver) cannot wait for its own
    // end; its handles then stay with the process.
    if (threadId == GetCurrentThreadId())
        return;
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        return; // the caller is being ended; the thread goes with the process
    CloseHandle(thread);
    CloseHandle(stop);
    CloseHandle(readDone);
}

bool Sampling() {
    std::lock_guard guard(gSampler.lock);
    return gSampler.thread != nullptr;
}

void SetCalibration(const std::optional<Calibration>& calibration) {
    std::lock_guard guard(gSampler.lock);
    gSampler.calibration = calibration;
}

std::optional<Calibration> CurrentCalibration() {
    std::lock_guard guard(gSampler.lock);
    return gSampler.calibration;
}

void SetCursorCallback(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor) {
    std::lock_guard guard(gSampler.lock);
    gSampler.moveCursor = moveCursor;
}

void SetSampleRateSetting(int setting) {
    std::lock_guard guard(gSampler.lock);
    gSampler.sampleRate = setting;
}

int SampleRateSetting() {
    std::lock_guard guard(gSampler.lock);
    return gSampler.sampleRate;
}

void SetHighPriority(bool high) {
    HANDLE thread;
    {
        std::lock_guard guard(gSampler.lock);
        gSampler.highPriority = high;
        thread = gSampler.thread;
    }
    if (thread)
        SetThreadPriority(thread, PriorityOf(high));
}

void SetPanelPower(bool on) {
    std::lock_guard guard(gSampler.lock);
    gSampler.panelOn = on;
    // The pen lifts while the panel is off.
    if (!on)
        gSampler.previousDown = false;
}

bool ReadCalibrationPoint(INT32& rawX, INT32& rawY) {
    HANDLE readDone;
    {
        std::lock_guard guard(gSampler.lock);
        if (!gSampler.thread || gSampler.read.phase != CalibrationRead::Phase::Idle)
            return false;
        gSampler.read = CalibrationRead{};
        gSampler.read.phase = CalibrationRead::Phase::Armed;
        readDone = gSampler.readDone;
        ResetEvent(readDone);
    }
    const DWORD waited = WaitForSingleObject(readDone, INFINITE);
    std::lock_guard guard(gSampler.lock);
    const CalibrationRead read = gSampler.read;
    gSampler.read = CalibrationRead{};
    if (waited != WAIT_OBJECT_0 || read.phase != CalibrationRead::Phase::Done)
        return false;
    // The average of the stroke's down samples; the readings are 32-bit, so is their mean.
    rawX = static_cast<INT32>(read.sumX / read.samples);
    rawY = static_cast<INT32>(read.sumY / read.samples);
    return true;
}

void AbortCalibrationRead() {
    HANDLE readDone = nullptr;
    {
        std::lock_guard guard(gSampler.lock);
        if (gSampler.read.phase == CalibrationRead::Phase::Armed ||
            gSampler.read.phase == CalibrationRead::Phase::Stroke) {
            gSampler.read.phase = CalibrationRead::Phase::Aborted;
            readDone = gSampler.readDone;
        }
    }
    if (readDone)
        SetEvent(readDone);
}

} // namespace touch
