// The hooks through which the kernel calls the graphics and windowing system (kernel.h).
#include <atomic>

#include "kernel.h"

namespace kernel {
namespace {

// Constant-initialised, so that GWES may register from its own static initialisation whatever
// the order in which the library's initialisers run.
std::atomic<void (*)(const MSG&)> gMessageTaken{nullptr};
std::atomic<void (*)()> gForgetDeviceHistory{nullptr};
std::atomic<std::u16string (*)(const std::vector<POINT>&)> gCalibrationText{nullptr};

} // namespace

void SetGraphicsHooks(const GraphicsHooks& hooks) {
    gMessageTaken.store(hooks.messageTaken, std::memory_order_release);
    gForgetDeviceHistory.store(hooks.forgetDeviceHistory, std::memory_order_release);
    gCalibrationText.store(hooks.calibrationText, std::memory_order_release);
}

void NoteTakenMessage(const MSG& msg) {
    if (const auto hook = gMessageTaken.load(std::memory_order_acquire))
        hook(msg);
}

void ForgetDeviceHistory() {
    if (const auto hook = gForgetDeviceHistory.load(std::memory_order_acquire))
        hook();
}

std::optional<std::u16string> CalibrationText(const std::vector<POINT>& raw) {
    if (const auto hook = gCalibrationText.load(std::memory_order_acquire))
        return hook(raw);
    return std::nullopt;
}

} // namespace kernel
