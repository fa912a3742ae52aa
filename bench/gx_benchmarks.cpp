// A game's refresh on the wide canvas: on a booted device with the display filter in the chain
// (480 x 640 at 16 bits scaled onto a 240 x 320 panel, text emphasis 50, as the blitters' own
// case), a game holds the canvas through ZEPGAPI with random content in it, and each iteration
// is one refresh of the whole canvas as the proxy's refresh thread asks for it: the escape, which
// brings the canvas onto the panel, and the wait until nothing of the device runs any more, so
// that whatever the refresh leaves to another thread counts too. Set against the scaled blitter
// alone ("ours/scaled16_rot0/random"), the ratio is what the way through the escape adds to the
// blit. Timed in process CPU time, so that every thread the refresh wakes counts. After the
// timed refreshes the panel must be the preview of the canvas, or the case reports no time.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "OfflineView.h"
#include "VideoProtocol.h"
#include "bench.h"
#include "gx.h"
#include "pphost.h"
#include "pphw.h"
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
        if (!OpenScratchImage("wc-bench-gx-", kPanelWidth, kPanelHeight, &folder_)) {
            error_ = "the device image cannot be opened";
            return;
        }
        DisplayConfig& config = config_;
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
        // Rows are stored bottom-up: the lowest address is the bottom scan line's.
        frame_ = top - static_cast<ptrdiff_t>(-p.cbyPitch) * (p.cyHeight - 1);
        frameBytes_ = static_cast<size_t>(-p.cbyPitch) * p.cyHeight;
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

    // One refresh of the whole canvas as the proxy sends it, done once nothing of the device
    // runs any more.
    bool Refresh() const {
        if (ExtEscape(screen_, static_cast<int>(video_protocol::kEscapeFrameChanged), 0, nullptr, 0,
                      nullptr) != 1)
            return false;
        return host::WaitDeviceIdle(10000);
    }

    // Whether the panel, read while the device rests, is the display filter's preview of the
    // canvas: the refreshes timed were whole ones.
    bool PanelShowsCanvas() const {
        const HwDisplay* display = HwGetDisplay();
        const size_t panelRow = static_cast<size_t>(kPanelWidth) * 2;
        std::vector<uint8_t> panel(panelRow * kPanelHeight);
        if (!display || display->width != kPanelWidth || display->height != kPanelHeight ||
            !host::WhileDeviceRests([&] {
                for (LONG y = 0; y < kPanelHeight; ++y)
                    std::memcpy(&panel[y * panelRow],
                                display->videoMemory + static_cast<ptrdiff_t>(y) * display->stride,
                                panelRow);
            }))
            return false;
        const video::OfflinePanel shape{kPanelWidth, kPanelHeight, 16};
        video::OfflineGeometry geometry;
        std::string error;
        if (!video::ResolveOfflineGeometry(shape, config_, &geometry, &error) ||
            geometry.VirtualBytes != frameBytes_)
            return false;
        std::vector<uint8_t> canvas(frame_, frame_ + frameBytes_);
        std::vector<uint8_t> preview(geometry.PanelBytes, 0);
        video::OfflineView view;
        if (!view.Setup(shape, config_, canvas.data(), preview.data(), &error))
            return false;
        view.Refresh();
        // The preview's rows are bottom-up, the panel's top-down.
        for (LONG y = 0; y < kPanelHeight; ++y)
            if (std::memcmp(
                    &panel[y * panelRow],
                    &preview[static_cast<size_t>(geometry.PanelStride) * (kPanelHeight - 1 - y)],
                    panelRow) != 0)
                return false;
        return true;
    }

  private:
    template <class Function>
    Function Entry(LPCWSTR name) const {
        return proxy_ ? reinterpret_cast<Function>(
                            reinterpret_cast<void (*)()>(GetProcAddressW(proxy_, name)))
                      : nullptr;
    }

    cpu_set_t everyCore_{};
    DisplayConfig config_{};
    const BYTE* frame_ = nullptr; // the canvas's bottom scan line, its lowest address
    size_t frameBytes_ = 0;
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
    if (!game.PanelShowsCanvas()) {
        state.SkipWithError("the panel is not the preview of the canvas after the refreshes");
        return;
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
