// The output plug-in's start and the state the mirroring reads.
//
// The start runs the first time an operation needs the external output: the plug-in opens the
// output in the configured mode, attaches by filling PluginBinding with its driver entries, and
// the display filter learns the plug-in's surface by a one-pixel copy from the output to the
// screen, which the copy hooks (DrvBitBlt, DrvCopyBits) capture instead of drawing. The output then
// gets the whole virtual screen. A start that fails anywhere leaves nothing behind and is tried
// again at the next operation; a started plug-in stays for the life of the display filter.
#include "Plugin.h"
#include "FilterDevice.h"

namespace video {

namespace {

// Gives back what a failed start took: the output, the library, the block the plug-in filled.
void Abandon(FilterDevice& device, const ExtInterface& table, HMODULE library, HDC output) {
    if (output && table.CloseOutput)
        table.CloseOutput(output);
    if (library)
        FreeLibrary(library);
    device.PluginBinding = {};
}

bool StartPlugin(FilterDevice& device) {
    ExtInterface table{};
    HMODULE library = nullptr;
    if (!device.LoadPlugin(&table, &library))
        return false;
    const DisplayConfig& config = device.LiveConfig;
    HDC output = table.OpenOutput ? table.OpenOutput(nullptr, config.Output, config.OutputWidth,
                                                     config.OutputHeight, config.OutputBitsPerPixel,
                                                     config.Reserved3, config.OutputRefresh)
                                  : nullptr;
    if (!output) {
        Abandon(device, table, library, nullptr);
        return false;
    }
    device.PluginBinding = {};
    if (!table.Attach || !table.Attach(nullptr, &device.PluginBinding, device.Binding.EngineVersion,
                                       &device.Binding.EngineCallbacks)) {
        Abandon(device, table, library, output);
        return false;
    }
    // The plug-in's surface, its PDEV and the record's second field are the display filter's
    // to fill: only the capture below may set them.
    device.PluginBinding.Pdev = nullptr;
    device.PluginBinding.PdevSecond = nullptr;
    device.PluginBinding.Surface = nullptr;

    HDC screen = GetDC(nullptr);
    if (!screen) {
        Abandon(device, table, library, output);
        return false;
    }
    device.PluginCapture.store(true);
    BitBlt(screen, 0, 0, 1, 1, output, 0, 0, SRCCOPY);
    device.PluginCapture.store(false);
    // Without the output's surface there is nothing to mirror on: the start has failed.
    if (!device.PluginBinding.Surface) {
        ReleaseDC(nullptr, screen);
        Abandon(device, table, library, output);
        return false;
    }
    BitBlt(output, 0, 0, config.Width, config.Height, screen, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);

    device.Plugin.Interface = table;
    device.Plugin.Library = library;
    device.Plugin.Output = output;
    return true;
}

} // namespace

MirrorReadiness PrepareMirror(FilterDevice& device) {
    if (device.LiveConfig.Output <= 0 || device.PadDrawingHere())
        return MirrorReadiness::Off;
    if (device.Plugin.Output)
        return MirrorReadiness::Running;
    if (device.PluginStarting)
        return MirrorReadiness::Off;
    device.PluginStarting = true;
    const bool started = StartPlugin(device);
    device.PluginStarting = false;
    return started ? MirrorReadiness::JustStarted : MirrorReadiness::Off;
}

bool MirroringReady(FilterDevice& device) {
    return PrepareMirror(device) != MirrorReadiness::Off;
}

} // namespace video
