// GWES's side of the kernel's hooks (kernel.h): registered while the platform library loads,
// before any of the device's threads runs or an image opens.
#include "boot.h"
#include "kernel.h"

namespace {

struct KernelHooksRegistration {
    KernelHooksRegistration() {
        kernel::SetGraphicsHooks({
            .messageTaken = &gwes::NoteTakenMessage,
            .forgetDeviceHistory = &gwes::ForgetDeviceHistory,
            .calibrationText = &gwes::CalibrationText,
        });
    }
};
const KernelHooksRegistration gRegistration;

} // namespace
