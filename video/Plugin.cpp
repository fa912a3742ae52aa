// The output plug-in's start and the state the mirroring reads.
//
// The start runs the first time an operation needs the external output: the plug-in opens the
// output in the configured mode, attaches by filling PluginBinding with its driver entries, and
// the display filter learns the plug-in's surface by a one-pixel copy from the output to the
// screen, which the copy hooks (DrvBitBlt, DrvCopyBits) capture instead of drawing. The output then
// gets the whole virtual screen. A start that fails anywhere leaves nothing behind and is tried
// again at the next operation; a started plug-in stays for the life of the display filter.
#include "Plugin.h"

namespace video {

PluginBindingBlock PluginBinding = {};
std::atomic<bool> PluginCapture{false};
std::atomic<bool> PadDrawing{false};
PluginState Plugin = {};
PluginLoader LoadPlugin = &LoadExtInterface;

namespace {

// Set while a start runs: drawing that the start itself causes does not start it again.
bool Starting = false;

// Gives back what a failed start took: the output, the library, the block the plug-in filled.
void Abandon(const ExtInterface& table, HMODULE library, HDC output) {
    if (output && table.CloseOutput)
        table.CloseOutput(output);
    if (library)
        FreeLibrary(library);
    PluginBinding = {};
}

bool StartPlugin() {
    ExtInterface table{};
    HMODULE library = nullptr;
    if (!LoadPlugin(&table, &library))
        return false;
    const DisplayConfig& config = LiveConfig;
    HDC output = table.OpenOutput ? table.OpenOutput(nullptr, config.Output, config.OutputWidth,
                                                     config.OutputHeight, config.OutputBitsPerPixel,
                                                     config.Reserved3, config.OutputRefresh)
                                  : nullptr;
    if (!output) {
        Abandon(table, library, nullptr);
        return false;
    }
    PluginBinding = {};
    if (!table.Attach ||
        !table.Attach(nullptr, &PluginBinding, Binding.EngineVersion, &Binding.EngineCallbacks)) {
        Abandon(table, library, output);
        return false;
    }
    // The plug-in's surface, its PDEV and the record's second field are the display filter's
    // to fill: only the capture below may set them.
    PluginBinding.Pdev = nullptr;
    PluginBinding.PdevSecond = nullptr;
    PluginBinding.Surface = nullptr;

    HDC screen = GetDC(nullptr);
    if (!screen) {
        Abandon(table, library, output);
        return false;
    }
    PluginCapture.store(true);
    BitBlt(screen, 0, 0, 1, 1, output, 0, 0, SRCCOPY);
    PluginCapture.store(false);
    // Without the output's surface there is nothing to mirror on: the start has failed.
    if (!PluginBinding.Surface) {
        ReleaseDC(nullptr, screen);
        Abandon(table, library, output);
        return false;
    }
    BitBlt(output, 0, 0, config.Width, config.Height, screen, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);

    Plugin.Interface = table;
    Plugin.Library = library;
    Plugin.Output = output;
    return true;
}

} // namespace

MirrorReadiness PrepareMirror() {
    if (LiveConfig.Output <= 0 || PadDrawing.load())
        return MirrorReadiness::Off;
    if (Plugin.Output)
        return MirrorReadiness::Running;
    if (Starting)
        return MirrorReadiness::Off;
    Starting = true;
    const bool started = StartPlugin();
    Starting = false;
    return started ? MirrorReadiness::JustStarted : MirrorReadiness::Off;
}

bool MirroringReady() {
    return PrepareMirror() != MirrorReadiness::Off;
}

} // namespace video
