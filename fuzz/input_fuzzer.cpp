// Pen and key samples through the device's whole input chain: a booted device with the wide
// canvas in force (the touch and keyboard filters in front of the device's drivers, the display
// filter mapping the pen and the arrows), a view chosen by the input (scaled or one to one, a
// rotation), then a sequence of pen samples (over panel pixels, anywhere on the digitiser, off
// it) and key transitions. The device must stay up and answer the filter's identity escape.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "VideoProtocol.h"
#include "fuzz_support.h"
#include "pphost.h"
#include "windows.h"

namespace {

using namespace video_protocol;

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

int Escape(ULONG code, const void* input, int inputSize, void* output, int outputSize) {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int result =
        ExtEscape(screen, static_cast<int>(code), inputSize, static_cast<LPCSTR>(input), outputSize,
                  static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

constexpr UINT kKeys[] = {0x25, 0x26, 0x27, 0x28, 0x0D, 0x1B, 0x20, 0x09, 0x08, 0x41, 0x5A,
                          0x30, 0xC1, 0xC2, 0xC3, 0xC4, 0x86, 0x5B, 0x10, 0x11, 0x12};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    static const std::filesystem::path folder = fuzz_support::OpenScratchImage((*argv)[0]);
    // A 480 x 640 canvas with arrow panning and the pad, kept over resets so that a reset the
    // input causes comes back with it.
    DisplayConfig defaults;
    InitDisplayConfig(defaults);
    DisplayConfig configs[2];
    std::u16string first = u"Pan|480|640|0|73|0|50";
    std::u16string second = u"Wide|640|480|90|65|0|50";
    ParseDisplayConfig(configs[0], first.data());
    ParseDisplayConfig(configs[1], second.data());
    // libFuzzer keeps clearing the coverage counters of a library after it is unloaded, in
    // memory that may have been handed out again: the touch driver, which the boot loads for
    // its calibration points, frees and loads again, is held loaded here for the whole run.
    if (!LoadLibraryW(u"\\Windows\\TOUCH.DLL"))
        std::abort();
    if (!SaveConfigList(defaults, configs, 2, 0) || !EnableDriverChain() || !host::Boot())
        std::abort();
    // At exit the device is still running on its threads, which the process's static objects
    // would go from under: the run ends here, its folder removed, without the later handlers.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder.parent_path(), ignored);
        _exit(0);
    });
    host::WaitDeviceIdle(5000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Reader in(data, size);
    const LONG oneToOne = in.Flag() ? 1 : 0;
    Escape(kEscapeSetOneToOne, &oneToOne, sizeof oneToOne, nullptr, 0);
    static constexpr LONG kRotations[] = {0, 90, 180, 270};
    const LONG rotation = kRotations[in.Below(4)];
    Escape(kEscapeSetRotation, &rotation, sizeof rotation, nullptr, 0);

    const host::DeviceModel model = host::CurrentDeviceModel();
    bool penDown = false;
    for (int step = 0; step < 48 && !in.Empty(); ++step) {
        switch (in.Below(4)) {
        case 0:
        case 1: {
            POINT raw;
            if (in.Below(4) != 0) {
                // Over a panel pixel, now and then just off the panel.
                const LONG x =
                    static_cast<LONG>(in.Below(static_cast<uint32_t>(model.panelWidth) + 8)) - 4;
                const LONG y =
                    static_cast<LONG>(in.Below(static_cast<uint32_t>(model.panelHeight) + 8)) - 4;
                raw = host::RawPointOfPanelPixel(x, y);
            } else {
                raw = {in.Take<int16_t>(), in.Take<int16_t>()};
            }
            penDown = in.Below(4) != 0;
            host::InjectTouch(raw.x, raw.y, penDown);
            break;
        }
        case 2: {
            const UINT key = in.Below(4) != 0 ? kKeys[in.Below(sizeof kKeys / sizeof kKeys[0])]
                                              : in.Take<uint8_t>();
            host::InjectKey(key, in.Flag());
            break;
        }
        default:
            if (in.Flag())
                host::WaitDeviceIdle(200);
            break;
        }
    }
    if (penDown) {
        const POINT raw = host::RawPointOfPanelPixel(0, 0);
        host::InjectTouch(raw.x, raw.y, false);
    }
    for (UINT key : {0x25u, 0x26u, 0x27u, 0x28u, 0x0Du})
        host::InjectKey(key, false);
    host::WaitDeviceIdle(2000);
    BYTE identity[64] = {};
    Check(Escape(kEscapeFilterPresent, nullptr, 0, identity, sizeof identity) != 0 ||
          host::WaitBooted(5000));
    return 0;
}
