// A game's refresh on the wide canvas: on a booted device with the display filter in the chain
// (480 x 640 at 16 bits scaled onto a 240 x 320 panel, text emphasis 50, as the blitters' own
// case), a game holds the canvas through ZEPGAPI with random content in it, and each iteration
// is one refresh of the whole canvas as the proxy's refresh thread asks for it: the escape, then
// the display filter's refresh thread bringing the canvas onto the panel. Set against the scaled
// blitter alone ("ours/scaled16_rot0/random"), the ratio is what the way through the escape and
// the filter's thread adds to the blit. Timed in process CPU time, so that the filter's refresh
// thread, and every thread the refresh wakes, counts.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "VideoProtocol.h"
#include "bench.h"
#include "gx.h"
#include "pphost.h"
#include "windows.h"

namespace bench {
namespace {

// A booted device with the canvas in force and a game's proxy holding it open; torn down at the
// end of the scope.
class CanvasGame {
  public:
    CanvasGame() {
        // The handheld has one processor: the device's threads (started from here, so they
        // inherit it) share the core this thread runs on, and a refresh costs the thread
        // switches it costs there rather than wake-ups across cores.
        sched_getaffinity(0, sizeof everyCore_, &everyCore_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("wc-bench-gx-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        host::SetRomFolder(ROM_FOLDER);
        if (!host::OpenImage(folder_)) {
            error_ = "the device image cannot be opened";
            return;
        }
        host::DeviceModel model;
        model.name = "bench";
        model.panelWidth = kPanelWidth;
        model.panelHeight = kPanelHeight;
        model.bitsPerPixel = 16;
        host::SetDeviceModel(model);
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = kVirtualWidth;
        config.Height = kVirtualHeight;
        config.Flags = CFG_ZOOM | CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD;
        config.TextEmphasis = 50;
        if (!SaveConfigList(config, nullptr, 0, -1) || !SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE)) {
            error_ = "the configuration or the driver chain cannot be written";
            return;
        }
        if (!host::Boot() || !host::WaitDeviceIdle(10000)) {
            error_ = "the device does not boot";
            return;
        }
        proxy_ = LoadLibraryW(u"ZEPGAPI.dll");
        const auto use = Entry<int (*)(int)>(u"GXUseWideCanvas");
        const auto open = Entry<PFN_GXOpenDisplay>(u"" GX_NAME_OPEN_DISPLAY);
        const auto properties =
            Entry<PFN_GXGetDisplayProperties>(u"" GX_NAME_GET_DISPLAY_PROPERTIES);
        const auto read = Entry<void* (*)()>(u"GXBeginRead");
        close_ = Entry<PFN_GXCloseDisplay>(u"" GX_NAME_CLOSE_DISPLAY);
        if (!use || !open || !properties || !read || !close_ || use(1) != 1 ||
            open(nullptr, GX_FULLSCREEN) != 1) {
            error_ = "the game cannot open the canvas through ZEPGAPI";
            return;
        }
        const GXDisplayProperties p = properties();
        BYTE* top = static_cast<BYTE*>(read());
        if (!top || p.cxWidth != kVirtualWidth || p.cyHeight != kVirtualHeight || p.cBPP != 16) {
            error_ = "the canvas is not 480 x 640 at 16 bits";
            return;
        }
        const size_t rowBytes = static_cast<size_t>(p.cxWidth) * 2;
        const std::vector<uint8_t> content = RandomBytes(rowBytes * p.cyHeight, 1);
        for (DWORD y = 0; y < p.cyHeight; ++y)
            std::memcpy(top + static_cast<ptrdiff_t>(y) * p.cbyPitch, &content[y * rowBytes],
                        rowBytes);
        screen_ = GetDC(nullptr);
        if (!screen_)
            error_ = "no device context of the screen";
    }
    ~CanvasGame() {
        if (screen_)
            ReleaseDC(nullptr, screen_);
        if (close_)
            close_();
        if (proxy_)
            FreeLibrary(proxy_);
        for (HMODULE device = GetModuleHandleW(u"gx.dll"); device;
             device = GetModuleHandleW(u"gx.dll"))
            FreeLibrary(device);
        host::Shutdown();
        host::CloseImage();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        sched_setaffinity(0, sizeof everyCore_, &everyCore_);
    }
    CanvasGame(const CanvasGame&) = delete;
    CanvasGame& operator=(const CanvasGame&) = delete;

    const std::string& Error() const { return error_; }

    // One refresh of the whole canvas as the proxy sends it, done once the display filter's
    // refresh thread has brought it onto the panel and waits again.
    bool Refresh() const {
        if (ExtEscape(screen_, static_cast<int>(video_protocol::kEscapeFrameChanged), 0, nullptr,
                      0, nullptr) != 1)
            return false;
        return host::WaitDeviceIdle(10000);
    }

  private:
    template <class Function>
    Function Entry(LPCWSTR name) const {
        return proxy_ ? reinterpret_cast<Function>(
                            reinterpret_cast<void (*)()>(GetProcAddressW(proxy_, name)))
                      : nullptr;
    }

    cpu_set_t everyCore_{};
    std::filesystem::path folder_;
    std::string error_;
    HMODULE proxy_ = nullptr;
    PFN_GXCloseDisplay close_ = nullptr;
    HDC screen_ = nullptr;
};

void CanvasRefresh(benchmark::State& state) {
    const CanvasGame game;
    if (!game.Error().empty()) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    if (!game.Refresh()) { // the first refresh starts the filter's engine
        state.SkipWithError("the refresh escape failed");
        return;
    }
    for (auto _ : state) {
        if (!game.Refresh()) {
            state.SkipWithError("the refresh escape failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kVirtualWidth} * kVirtualHeight * 2);
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("gx/canvas_refresh_scaled16", CanvasRefresh)
        ->Unit(benchmark::kMicrosecond)
        ->MeasureProcessCPUTime();
    return true;
}();

} // namespace
} // namespace bench
