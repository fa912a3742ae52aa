// ppcemu: boots and drives the simulated handheld, and manages its device image from the host.
#include <cstdio>
#include <string>

#include "emulator.h"
#include "pphost.h"

namespace {

constexpr const char* kUsage = R"(usage: ppcemu [--image DIR] COMMAND [ARGS]

Commands:
  demo [--out DIR] [--raw] boot the device with the configuration in force (a fresh image:
                           480x640 scaled), run the demo scene and write panel.png,
                           virtual.png and external.png (when an output is open) into DIR
                           (default build/out/); --raw adds panel.raw and virtual.raw
  run SCRIPT [--out DIR]   boot the device and run a script of steps, one a line (SCRIPT -
                           reads stdin): tap X Y, drag X1 Y1 X2 Y2 [X Y ...],
                           hold X Y MS, key NAME down|up,
                           escape CODE [INT ...], launch PROGRAM [ARGS], answer BUTTON,
                           wait MS, expect-pen X Y, expect-key NAME, screenshot NAME
                           (NAME-panel.png, NAME-virtual.png, their .raw forms,
                           NAME-external.png) into DIR (default build/out/); exit 3 when an
                           expectation failed
  window [--zoom N] [--script FILE] [--record FILE] [--virtual] [--out DIR]
                           open a window with the device live: the mouse is the pen, the
                           keyboard the device's keys (arrows, Enter, F1-F6 for app1-app6,
                           Escape, letters, digits, space, backspace); Ctrl+S screenshot
                           into DIR, Ctrl+R soft reset, Ctrl+Q quit; --zoom 1 to 4 (2);
                           --script runs its steps first; --record writes what was done as
                           a run script; --virtual shows the virtual screen beside the panel
  device list              list the device models; * marks the image's
  device set NAME [--bare] make the image a device of that model; --bare: one whose ROM
                           lacks the product (the files of build/package/WideCanvas.cab),
                           its driver chain set to the device's own drivers
  install FILE.cab [--answer BUTTON]...
                           boot the device and install a package with the device's installer
                           (wceload.exe); each --answer answers the next message box
  uninstall NAME [--answer BUTTON]...
                           boot the device and remove an installed application
  reg import [--strict] FILE
                           merge a .reg file into the image's registry as the desktop
                           registry editor imports it: lines it skips are skipped with a
                           warning; --strict refuses the whole file at the first of them
  reg export FILE          write the image's whole registry as a .reg file
  config list              list the configurations: -1 default, 0... user, then the selection
  config add "TEXT"        append a configuration given in its text form
  config select N          select configuration N (-2 off, -1 default, 0... user)
  preview --panel WxHxBPP --config "TEXT" (--in-raw FILE | --in FILE.png)
          (--out-raw FILE | --out FILE.png)
                           show what a panel of that size and depth (no palette) shows of a
                           virtual screen under a configuration, without booting; raw files
                           are frame-buffer bytes, rows bottom-up, ceil(W*BPP/8) bytes a row

--image DIR (before the command) works on another device image; a folder that does not exist
becomes a fresh one.
)";

} // namespace

namespace emu {

// Starts from the program's own location, so the paths do not depend on the folder the command is
// run from.
Layout BuildLayout() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // The first parent_path drops the program's name and the second its folder, which gives
    // build/rom, build/image and build/out. If the link cannot be read, `self` is empty and the
    // three paths become relative: rom, image and out.
    auto top = self.parent_path().parent_path(); // build/bin/ppcemu -> build/
    return {top / "rom", top / "image", top / "out"};
}

} // namespace emu

int main(int argc, char** argv) {
    emu::Args args(argv + 1, argv + argc);
    const auto layout = emu::BuildLayout();
    std::filesystem::path image = layout.defaultImage;
    // The emulator's own options come before the command; everything after the command word
    // belongs to the command, so that an option's value (a --config text, a file name) is never
    // taken for one of these.
    size_t at = 0;
    for (; at < args.size() && args[at].starts_with("-"); ++at) {
        if (args[at] == "--help" || args[at] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args[at] != "--image") {
            std::fprintf(stderr, "ppcemu: unknown option %s\n\n%s", args[at].c_str(), kUsage);
            return 2;
        }
        if (++at == args.size()) {
            std::fprintf(stderr, "ppcemu: --image needs a folder\n");
            return 2;
        }
        image = args[at];
    }
    if (at == args.size()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = args[at];
    args.erase(args.begin(), args.begin() + static_cast<long>(at) + 1);

    // The preview needs no device image: it runs the display filter's code on its own.
    if (command == "preview")
        return emu::PreviewCommand(args);

    host::SetRomFolder(layout.rom);
    std::string problem;
    if (!host::OpenImage(image, &problem)) {
        std::fprintf(stderr, "ppcemu: cannot open the device image %s: %s\n", image.c_str(),
                     problem.c_str());
        return 1;
    }
    int result = 2;
    if (command == "reg")
        result = emu::RegCommand(args);
    else if (command == "config")
        result = emu::ConfigCommand(args);
    else if (command == "demo")
        result = emu::DemoCommand(args, layout);
    else if (command == "run")
        result = emu::RunCommand(args, layout);
    else if (command == "window")
        result = emu::WindowCommand(args, layout);
    else if (command == "device")
        result = emu::DeviceCommand(args);
    else if (command == "install")
        result = emu::InstallCommand(args);
    else if (command == "uninstall")
        result = emu::UninstallCommand(args);
    else
        std::fprintf(stderr, "ppcemu: unknown command %s\n\n%s", command.c_str(), kUsage);
    host::CloseImage();
    return result;
}
