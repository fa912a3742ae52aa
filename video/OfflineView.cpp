// The display filter's module state set up for a panel and a configuration without a device,
// the way DrvGetModes, DrvEnablePDEV and DrvEnableSurface set it up when the display is enabled.
#include "OfflineView.h"

#include <algorithm>

namespace video {

namespace {

// The scale tables hold virtual and panel indexes in 16 bits.
constexpr LONG kLargestExtent = 65535;

bool IsRotation(LONG rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// What the device reports as its colour count: the number of entries on palette and grey
// panels, 0xFFFFFFFF for direct colour.
ULONG ColourCountOf(const OfflinePanel& panel) {
    if (panel.Palette || panel.BitsPerPixel <= 8)
        return 1u << panel.BitsPerPixel;
    return 0xFFFFFFFFu;
}

// A surface over a buffer of the filter's own layout: rows bottom-up, so pvScan0 is the last
// row of the buffer and the stride is negative. The marker values are those the display filter
// writes into the surfaces it builds.
void FillSurface(SURFOBJ& surface, void* bits, LONG width, LONG height, LONG stride,
                 ULONG bitsPerPixel) {
    surface = {};
    surface.hsurf = reinterpret_cast<HSURF>(&surface);
    surface.dhpdev = FilterPdevData.DevicePdev;
    surface.hdev = FilterPdevData.Hdev;
    surface.sizlBitmap = {width, height};
    surface.cjBits = 0xCCCCCCCC;
    surface.iUniq = 0xCCCCCCCC;
    surface.pvBits = bits;
    surface.pvScan0 = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(stride) * (height - 1);
    surface.lDelta = -stride;
    surface.iBitmapFormat = BitmapFormatOfBits(bitsPerPixel);
    surface.iType = 0xCCCC;
    surface.fjBitmap = 0xCCCC;
}

RECTL Intersect(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECTL& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

} // namespace

bool ResolveOfflineGeometry(const OfflinePanel& panel, const DisplayConfig& config,
                            OfflineGeometry* geometry, std::string* error) {
    const auto fail = [error](const char* reason) {
        *error = reason;
        return false;
    };
    if (BitmapFormatOfBits(panel.BitsPerPixel) == 0)
        return fail("the depth must be 1, 2, 4, 8, 16, 24 or 32 bits per pixel");
    if (panel.Width < 1 || panel.Height < 1 || panel.Width > kLargestExtent ||
        panel.Height > kLargestExtent)
        return fail("the panel size must be 1 to 65535 pixels each way");
    if ((panel.Palette == nullptr) != (panel.RealizeColor == nullptr))
        return fail("a palette needs the device driver's colour conversion, and only a palette");
    if (panel.Palette && panel.BitsPerPixel > 8)
        return fail("a palette exists only at 1 to 8 bits per pixel");
    if (!IsRotation(config.Rotation))
        return fail("the rotation must be 0, 90, 180 or 270");

    // Sizes of 0 stand for the panel's extent along that virtual axis, as the modes report.
    const bool turned = config.Rotation == 90 || config.Rotation == 270;
    const LONG width = config.Width != 0 ? config.Width : turned ? panel.Height : panel.Width;
    const LONG height = config.Height != 0 ? config.Height : turned ? panel.Width : panel.Height;
    if (width < 1 || height < 1 || width > kLargestExtent || height > kLargestExtent)
        return fail("the virtual size must be 1 to 65535 pixels each way (0: the panel's)");

    geometry->VirtualWidth = width;
    geometry->VirtualHeight = height;
    geometry->VirtualStride = FilterStride(width, panel.BitsPerPixel);
    geometry->PanelStride = FilterStride(panel.Width, panel.BitsPerPixel);
    geometry->VirtualBytes = static_cast<size_t>(geometry->VirtualStride) * height;
    geometry->PanelBytes = static_cast<size_t>(geometry->PanelStride) * panel.Height;
    return true;
}

OfflineView::OfflineView()
    : saved_{Binding, FilterPdevData, State, Touch, Buffers, Surfaces, LiveConfig, {}} {
    std::copy(std::begin(ChannelMask), std::end(ChannelMask), saved_.channelMask);
}

OfflineView::~OfflineView() {
    Release();
}

void OfflineView::Release() {
    if (!borrowed_)
        return;
    FreeScaleTables();
    Blitter = nullptr;
    PaletteChanged();
    Binding = saved_.binding;
    FilterPdevData = saved_.pdev;
    State = saved_.state;
    Touch = saved_.touch;
    Buffers = saved_.buffers;
    Surfaces = saved_.surfaces;
    LiveConfig = saved_.config;
    std::copy(std::begin(saved_.channelMask), std::end(saved_.channelMask), ChannelMask);
    palette_.clear();
    geometry_ = {};
    borrowed_ = false;
}

bool OfflineView::Setup(const OfflinePanel& panel, const DisplayConfig& config, void* virtualBits,
                        void* panelBits, std::string* error) {
    Release();
    OfflineGeometry geometry;
    if (!ResolveOfflineGeometry(panel, config, &geometry, error))
        return false;
    if (!virtualBits || !panelBits) {
        *error = "no buffer for the virtual screen or the panel";
        return false;
    }
    // From here on the module state is the view's. It starts as a fresh load of the module
    // has it, so that nothing left by an earlier user (a device surface, a touch client, a
    // panel switched off) is followed.
    borrowed_ = true;
    geometry_ = geometry;
    Binding = {};
    FilterPdevData = {};
    State = {};
    Touch = {};
    Buffers = {};
    Surfaces = {};

    // The modes: the panel's size, and the configuration with its size defaults applied.
    State.PanelWidth = static_cast<ULONG>(panel.Width);
    State.PanelHeight = static_cast<ULONG>(panel.Height);
    LiveConfig = config;
    LiveConfig.Width = geometry.VirtualWidth;
    LiveConfig.Height = geometry.VirtualHeight;

    // The PDEV: depth, colour count, palette and the block filter's parameters. Without a
    // device there is no device PDEV and no graphics system handle; of the device driver's
    // entries only the colour conversion is there.
    State.BitsPerPixel = panel.BitsPerPixel;
    State.ColorCount = ColourCountOf(panel);
    Binding.DeviceEntries.DrvRealizeColor = panel.RealizeColor;
    if (panel.Palette) {
        palette_.assign(panel.Palette, panel.Palette + (size_t{1} << panel.BitsPerPixel));
        Buffers.PaletteCopy = palette_.data();
    }
    SetFilterParameters(panel.BitsPerPixel, panel.Palette != nullptr);
    PaletteChanged(); // indexes cached for another palette must not be used

    // The surfaces: the virtual frame buffer and a shadow panel image, both the caller's.
    FillSurface(Surfaces.VirtualSurface, virtualBits, geometry.VirtualWidth, geometry.VirtualHeight,
                geometry.VirtualStride, panel.BitsPerPixel);
    FillSurface(Surfaces.PanelImage, panelBits, panel.Width, panel.Height, geometry.PanelStride,
                panel.BitsPerPixel);
    Buffers.VirtualView = virtualBits;
    Buffers.PanelBuffer = panelBits;
    State.DirectPanel = 0;

    // As at an enable of the display: the navigation pad not placed yet.
    State.PadRect = kUnplacedPad;
    State.PadPanelRect = kUnplacedPad;

    if (!BuildScaleTables() || !Blitter) {
        *error = "no blitter serves this depth and rotation";
        Release();
        return false;
    }
    return true;
}

void OfflineView::Refresh() const {
    Refresh({0, 0, geometry_.VirtualWidth, geometry_.VirtualHeight});
}

void OfflineView::Refresh(const RECTL& rect) const {
    if (!borrowed_ || !Blitter)
        return;
    // Scaled, the whole virtual screen is shown. One to one, the viewport is; it can reach
    // beyond a virtual screen smaller than the panel, and nothing outside the virtual screen
    // may be read.
    const RECTL screen = {0, 0, geometry_.VirtualWidth, geometry_.VirtualHeight};
    const RECTL shown = Scaled() ? screen : Intersect(State.Viewport, screen);
    RECTL area = Intersect(rect, shown);
    if (IsEmpty(area))
        return;
    Blitter(&Surfaces.PanelImage, &area);
}

} // namespace video
