// Commands that run the device: the demo, and the choice of device model.
#include <cstdio>
#include <string>

#include "DriverChain.h"
#include "device_run.h"
#include "device_screens.h"
#include "emulator.h"
#include "models.h"
#include "pphost.h"
#include "winbase.h"

namespace emu {
namespace {

// How long the demo waits for its scene program (real time).
constexpr DWORD kSceneTimeoutMs = 30000;

void PrintModel(const host::DeviceModel& model, bool current) {
    std::printf("%c %-12s %4ldx%-4ld %2lu bits%s%s%s, platform %lu.%02lu\n", current ? '*' : ' ',
                model.name.c_str(), long{model.panelWidth}, long{model.panelHeight},
                static_cast<unsigned long>(model.bitsPerPixel), model.palette ? ", palette" : "",
                model.directFrameBuffer ? "" : ", shadow",
                model.powerEscapes ? "" : ", no power escapes",
                static_cast<unsigned long>(model.majorVersion),
                static_cast<unsigned long>(model.minorVersion));
}

} // namespace

int DeviceCommand(const Args& args) {
    if (args.size() == 1 && args[0] == "list") {
        const std::string current = host::CurrentDeviceModel().name;
        for (const auto& model : DeviceModels())
            PrintModel(model, model.name == current);
        return 0;
    }
    const bool bare = args.size() == 3 && args[2] == "--bare";
    if ((args.size() == 2 || bare) && args[0] == "set") {
        const host::DeviceModel* named = FindDeviceModel(args[1]);
        if (!named) {
            std::fprintf(stderr, "ppcemu: no device model named %s (see: ppcemu device list)\n",
                         args[1].c_str());
            return 1;
        }
        host::DeviceModel model = *named;
        if (bare) {
            const auto package = BuildLayout().rom.parent_path() / "package" / "WideCanvas.cab";
            if (!ProductFiles(package, model.romLeavesOut)) {
                std::fprintf(stderr, "ppcemu: cannot read the product's package %s\n",
                             package.c_str());
                return 1;
            }
            // The device's own drivers, so that a device without the filters boots.
            for (const DriverEntry* entry :
                 {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY, &KEYBOARD_DRIVER_ENTRY})
                SwapDriver(*entry, FALSE);
        }
        host::SetDeviceModel(model);
        PrintModel(model, true);
        if (bare)
            std::printf("  without the product in ROM (%zu files)\n", model.romLeavesOut.size());
        return 0;
    }
    std::fprintf(stderr, "usage: ppcemu device list | device set NAME [--bare]\n");
    return 2;
}

int DemoCommand(const Args& args, const Layout& layout) {
    std::filesystem::path out = layout.defaultOut;
    bool raw = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--raw") {
            raw = true;
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else {
            std::fprintf(stderr, "usage: ppcemu demo [--out DIR] [--raw]\n");
            return 2;
        }
    }
    // A fresh image gets the samples, with the scaled 480 x 640 one selected; an image that has
    // configurations keeps its selection. A device without the product gets none: its
    // installation brings its own.
    if (!host::HostPathOf(u"\\Windows\\ZEPVideo.dll").empty())
        SeedSampleConfigs();
    const host::DeviceModel model = host::CurrentDeviceModel();
    std::printf("Device image: %s (model %s, %ldx%ld at %lu bits)\n", host::ImageFolder().c_str(),
                model.name.c_str(), long{model.panelWidth}, long{model.panelHeight},
                static_cast<unsigned long>(model.bitsPerPixel));
    PrintConfigList();
    ApplySelectedConfig();
    if (!StartDevice())
        return 1;
    // The scene is a window program: it has painted once it waits for input.
    const int scene = ShowProgram(u"\\Windows\\DemoScene.exe", u"", kSceneTimeoutMs);
    if (scene != static_cast<int>(STILL_ACTIVE))
        std::fprintf(stderr, "ppcemu: the demo scene did not come up (%d)\n", scene);
    const bool written = WriteScreens(out, "", raw);
    host::Shutdown();
    return written && scene == static_cast<int>(STILL_ACTIVE) ? 0 : 1;
}

} // namespace emu
