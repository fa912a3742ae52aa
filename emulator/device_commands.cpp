// Commands that run the device: the demo, and the choice of device model.
#include <cstdio>
#include <string>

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
                model.directFrameBuffer ? "" : ", shadow", model.powerEscapes ? "" : ", no power escapes",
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
    if (args.size() == 2 && args[0] == "set") {
        const host::DeviceModel* model = FindDeviceModel(args[1]);
        if (!model) {
            std::fprintf(stderr, "ppcemu: no device model named %s (see: ppcemu device list)\n",
                         args[1].c_str());
            return 1;
        }
        host::SetDeviceModel(*model);
        PrintModel(*model, true);
        return 0;
    }
    std::fprintf(stderr, "usage: ppcemu device list | device set NAME\n");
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
    // configurations keeps its selection.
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
