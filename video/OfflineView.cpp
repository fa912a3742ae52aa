// A display filter device set up for a panel and a configuration without a display, the way
// DrvGetModes, DrvEnablePDEV and DrvEnableSurface set one up when the display is enabled.
#include "OfflineView.h"

#include "Rects.h"

#include <algorithm>

namespace video {

namespace {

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
void FillSurface(const FilterDevice& device, SURFOBJ& surface, void* bits, LONG width, LONG height,
                 LONG stride, ULONG bitsPerPixel) {
    surface = {};
    surface.hsurf = reinterpret_cast<HSURF>(&surface);
    surface.dhpdev = device.Pdev.DevicePdev;
    surface.hdev = device.Pdev.Hdev;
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

} // namespace

bool ResolveOfflineGeometry(const OfflinePanel& panel, const DisplayConfig& config,
                            OfflineGeometry* geometry, std::string* error) {
    const auto fail = [error](const char* reason) {
        *error = reason;
        return false;
    };
    if (BitmapFormatOfBits(panel.BitsPerPixel) == 0)
        return fail("the depth must be 1, 2, 4, 8, 16, 24 or 32 bits per pixel");
    if (!ExtentFits(panel.Width) || !ExtentFits(panel.Height))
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
    if (!ExtentFits(width) || !ExtentFits(height))
        return fail("the virtual size must be 1 to 65535 pixels each way (0: the panel's)");

    geometry->VirtualWidth = width;
    geometry->VirtualHeight = height;
    geometry->VirtualStride = FilterStride(width, panel.BitsPerPixel);
    geometry->PanelStride = FilterStride(panel.Width, panel.BitsPerPixel);
    geometry->VirtualBytes = static_cast<size_t>(geometry->VirtualStride) * height;
    geometry->PanelBytes = static_cast<size_t>(geometry->PanelStride) * panel.Height;
    return true;
}

OfflineView::OfflineView() : device_(std::make_unique<FilterDevice>()) {}

OfflineView::~OfflineView() = default;

bool OfflineView::Setup(const OfflinePanel& panel, const DisplayConfig& config, void* virtualBits,
                        void* panelBits, std::string* error) {
    ready_ = false;
    geometry_ = {};
    OfflineGeometry geometry;
    if (!ResolveOfflineGeometry(panel, config, &geometry, error))
        return false;
    if (!virtualBits || !panelBits) {
        *error = "no buffer for the virtual screen or the panel";
        return false;
    }
    // A fresh device, as a fresh load of the module has it, so that nothing left by an earlier
    // setup (another palette's indexes, a placed pad) is followed.
    device_ = std::make_unique<FilterDevice>();
    FilterDevice& device = *device_;
    EngineGuard guard(device.Lock);

    // The modes: the panel's size, and the configuration with its size defaults applied.
    device.State.PanelWidth = static_cast<ULONG>(panel.Width);
    device.State.PanelHeight = static_cast<ULONG>(panel.Height);
    device.LiveConfig = config;
    device.LiveConfig.Width = geometry.VirtualWidth;
    device.LiveConfig.Height = geometry.VirtualHeight;

    // The PDEV: depth, colour count, palette and the block filter's parameters. Without a
    // display there is no device PDEV and no graphics system handle; of the device driver's
    // entries only the colour conversion is there.
    device.State.BitsPerPixel = panel.BitsPerPixel;
    device.State.ColorCount = ColourCountOf(panel);
    device.Binding.DeviceEntries.DrvRealizeColor = panel.RealizeColor;
    if (panel.Palette) {
        palette_.assign(panel.Palette, panel.Palette + (size_t{1} << panel.BitsPerPixel));
        device.Buffers.PaletteCopy = palette_.data();
    }
    FilterParameters filter{};
    SetFilterParameters(&filter, panel.BitsPerPixel, panel.Palette != nullptr);
    device.Pdev.WhiteValue = filter.White;
    std::copy(std::begin(filter.Mask), std::end(filter.Mask), device.ChannelMask);

    // The surfaces: the virtual frame buffer and a shadow panel image, both the caller's.
    FillSurface(device, device.Surfaces.VirtualSurface, virtualBits, geometry.VirtualWidth,
                geometry.VirtualHeight, geometry.VirtualStride, panel.BitsPerPixel);
    FillSurface(device, device.Surfaces.PanelImage, panelBits, panel.Width, panel.Height,
                geometry.PanelStride, panel.BitsPerPixel);
    device.Buffers.VirtualView = virtualBits;
    device.Buffers.PanelBuffer = panelBits;
    device.State.DirectPanel = 0;

    if (!BuildScaleTables(device) || !device.Blitter) {
        *error = "no blitter serves this depth and rotation";
        return false;
    }
    geometry_ = geometry;
    ready_ = true;
    return true;
}

void OfflineView::Refresh() const {
    Refresh({0, 0, geometry_.VirtualWidth, geometry_.VirtualHeight});
}

void OfflineView::Refresh(const RECTL& rect) const {
    if (!ready_)
        return;
    FilterDevice& device = *device_;
    EngineGuard guard(device.Lock);
    // Scaled, the whole virtual screen is shown. One to one, the viewport is; it can reach
    // beyond a virtual screen smaller than the panel, and nothing outside the virtual screen
    // may be read.
    const RECTL screen = {0, 0, geometry_.VirtualWidth, geometry_.VirtualHeight};
    const RECTL shown = Scaled() ? screen : Intersect(device.State.Viewport, screen);
    RECTL area = Intersect(rect, shown);
    if (IsEmpty(area))
        return;
    device.Blitter(device.Frame(), &device.Surfaces.PanelImage, &area);
}

} // namespace video
