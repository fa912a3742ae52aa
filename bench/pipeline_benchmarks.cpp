// The whole drawing pipeline on a booted device: a fixed mix of drawing operations (lines of
// text, fills, small blits from a memory bitmap, thin lines) through the graphics system on the
// screen, with the display filter in the chain at 16 bits (scaled 480 x 640 on a 240 x 320
// panel, and one to one at rotation 90 with a 640 x 480 virtual screen), against the same
// operations drawn by the device's own display driver alone on a panel of the virtual size.
// Their ratio is what the filter adds to drawing: hooks, damage, blits to the panel.
//
// The times are the process's CPU time, so that work the filter hands to its refresh thread
// counts too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "bench.h"
#include "pphost.h"
#include "windows.h"

namespace bench {

bool OpenScratchImage(const char* prefix, int panelWidth, int panelHeight,
                      std::filesystem::path* folder) {
    static std::atomic<int> counter{0};
    *folder = std::filesystem::temp_directory_path() /
              (prefix + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    host::SetRomFolder(ROM_FOLDER);
    if (!host::OpenImage(*folder))
        return false;
    host::DeviceModel model;
    model.name = "bench";
    model.panelWidth = panelWidth;
    model.panelHeight = panelHeight;
    model.bitsPerPixel = 16;
    host::SetDeviceModel(model);
    return true;
}

namespace {

// One boot of a device from a fresh image in a temporary folder; shut down and removed at the
// end of the scope.
class BootedDevice {
  public:
    // `config` null: the device's own driver alone; else the display filter in the chain with
    // that configuration in force.
    BootedDevice(LONG panelWidth, LONG panelHeight, const DisplayConfig* config) {
        if (!OpenScratchImage("wc-bench-", panelWidth, panelHeight, &folder_)) {
            error_ = "the device image cannot be opened";
            return;
        }
        if (config) {
            // The display entry alone: the pen and the keys play no part here.
            if (!SaveConfigList(*config, nullptr, 0, -1) ||
                !SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE)) {
                error_ = "the configuration or the driver chain cannot be written";
                return;
            }
        }
        if (!host::Boot()) {
            error_ = "the device does not boot";
            return;
        }
        screen_ = GetDC(nullptr);
        if (!screen_)
            error_ = "no device context of the screen";
    }
    ~BootedDevice() {
        if (screen_)
            ReleaseDC(nullptr, screen_);
        host::Shutdown();
        host::CloseImage();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    BootedDevice(const BootedDevice&) = delete;
    BootedDevice& operator=(const BootedDevice&) = delete;

    // Empty when the device is up with a screen context.
    const std::string& Error() const { return error_; }
    HDC Screen() const { return screen_; }

  private:
    std::filesystem::path folder_;
    std::string error_;
    HDC screen_ = nullptr;
};

enum class Kind { Text, Fill, Blit, Line };

struct Operation {
    Kind kind;
    RECT place; // where it draws, on the virtual screen
    COLORREF colour;
};

// The mix on a screen of w x h pixels: eight of each kind, interleaved, at seeded places.
std::vector<Operation> MakeMix(LONG w, LONG h) {
    std::mt19937 random(2024);
    const auto below = [&random](LONG n) {
        return std::uniform_int_distribution<LONG>(0, n - 1)(random);
    };
    static const COLORREF colours[] = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(200, 30, 30),
                                       RGB(20, 140, 40), RGB(30, 60, 220),   RGB(128, 128, 128)};
    std::vector<Operation> mix;
    for (int i = 0; i < 8; ++i) {
        for (const Kind kind : {Kind::Text, Kind::Fill, Kind::Blit, Kind::Line}) {
            LONG cx = 0, cy = 0;
            switch (kind) {
            case Kind::Text:
                cx = 220, cy = 16;
                break;
            case Kind::Fill:
                cx = 60, cy = 40;
                break;
            case Kind::Blit:
                cx = 32, cy = 32;
                break;
            case Kind::Line:
                cx = 120, cy = 80;
                break;
            }
            const LONG x = below(w - cx), y = below(h - cy);
            mix.push_back({kind, {x, y, x + cx, y + cy}, colours[below(6)]});
        }
    }
    return mix;
}

// The objects the mix draws with, made once per run.
class Tools {
  public:
    explicit Tools(HDC screen) : screen_(screen) {
        memory_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, 32, 32);
        oldBitmap_ = SelectObject(memory_, bitmap_);
        for (int band = 0; band < 4; ++band) {
            HBRUSH brush = CreateSolidBrush(RGB(60 * band, 255 - 50 * band, 90));
            const RECT rect = {band * 8, 0, band * 8 + 8, 32};
            FillRect(memory_, &rect, brush);
            DeleteObject(brush);
        }
        for (const COLORREF colour : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(200, 30, 30),
                                      RGB(20, 140, 40), RGB(30, 60, 220), RGB(128, 128, 128)}) {
            brushes_.push_back(CreateSolidBrush(colour));
            pens_.push_back(CreatePen(PS_SOLID, 1, colour));
            colours_.push_back(colour);
        }
        SetBkMode(screen, OPAQUE);
        SetBkColor(screen, RGB(255, 255, 255));
    }
    ~Tools() {
        for (HBRUSH brush : brushes_)
            DeleteObject(brush);
        for (HPEN pen : pens_)
            DeleteObject(pen);
        SelectObject(memory_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

    // Draws one operation; false when the graphics system refused it.
    bool Draw(const Operation& op) const {
        const size_t colour = IndexOf(op.colour);
        const RECT& r = op.place;
        switch (op.kind) {
        case Kind::Text: {
            static const WCHAR line[] = u"The quick brown fox jumps 0123";
            SetTextColor(screen_, op.colour == RGB(255, 255, 255) ? RGB(0, 0, 0) : op.colour);
            return ExtTextOutW(screen_, r.left, r.top, 0, nullptr, line, 30, nullptr) != FALSE;
        }
        case Kind::Fill:
            return FillRect(screen_, &r, brushes_[colour]) != 0;
        case Kind::Blit:
            return BitBlt(screen_, r.left, r.top, 32, 32, memory_, 0, 0, SRCCOPY) != FALSE;
        case Kind::Line: {
            HGDIOBJ old = SelectObject(screen_, pens_[colour]);
            const POINT points[] = {{r.left, r.top}, {r.right, r.bottom}, {r.right, r.top}};
            const BOOL drawn = Polyline(screen_, points, 3);
            SelectObject(screen_, old);
            return drawn != FALSE;
        }
        }
        return false;
    }

  private:
    size_t IndexOf(COLORREF colour) const {
        for (size_t i = 0; i < colours_.size(); ++i)
            if (colours_[i] == colour)
                return i;
        return 0;
    }

    HDC screen_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    std::vector<HBRUSH> brushes_;
    std::vector<HPEN> pens_;
    std::vector<COLORREF> colours_;
};

struct PipelineCase {
    const char* name;
    LONG virtualWidth, virtualHeight;
    LONG rotation;
    bool scaled;
    bool filtered; // the display filter in the chain; else the device driver on a panel of the
                   // virtual size
};

// The virtual screens: 480 x 640 upright, and 640 x 480 shown turned by 90 degrees.
constexpr PipelineCase kCases[] = {
    {"pipeline/filter_scaled16", kVirtualWidth, kVirtualHeight, 0, true, true},
    {"pipeline/device16_480x640", kVirtualWidth, kVirtualHeight, 0, false, false},
    {"pipeline/filter_1to1_16_rot90", kVirtualHeight, kVirtualWidth, 90, false, true},
    {"pipeline/device16_640x480", kVirtualHeight, kVirtualWidth, 0, false, false},
};

void DrawMix(benchmark::State& state, const PipelineCase& c) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = c.virtualWidth;
    config.Height = c.virtualHeight;
    config.Rotation = c.rotation;
    // The navigation pad is left out: it is redrawn on the refresh thread after drawing meets
    // it, work of its own rather than the drawing's.
    config.Flags = CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | (c.scaled ? CFG_ZOOM : 0);
    config.TextEmphasis = 50;
    const BootedDevice device(c.filtered ? kPanelWidth : c.virtualWidth,
                              c.filtered ? kPanelHeight : c.virtualHeight,
                              c.filtered ? &config : nullptr);
    if (!device.Error().empty()) {
        state.SkipWithError(device.Error().c_str());
        return;
    }
    HDC screen = device.Screen();
    if (GetDeviceCaps(screen, HORZRES) != c.virtualWidth ||
        GetDeviceCaps(screen, VERTRES) != c.virtualHeight ||
        GetDeviceCaps(screen, BITSPIXEL) != 16) {
        state.SkipWithError("the screen is not the virtual screen of the case");
        return;
    }
    const std::vector<Operation> mix = MakeMix(c.virtualWidth, c.virtualHeight);
    const Tools tools(screen);
    // The first drawing starts the filter's engine; it is not part of what is measured.
    PatBlt(screen, 0, 0, c.virtualWidth, c.virtualHeight, WHITENESS);
    for (auto _ : state) {
        for (const Operation& op : mix) {
            if (!tools.Draw(op)) {
                state.SkipWithError("a drawing operation failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mix.size()));
}

} // namespace

void RegisterPipelineBenchmarks() {
    for (const PipelineCase& c : kCases) {
        benchmark::RegisterBenchmark(c.name, DrawMix, c)
            ->Unit(benchmark::kMicrosecond)
            ->MeasureProcessCPUTime();
    }
}

} // namespace bench
