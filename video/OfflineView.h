// The display filter's picture of a virtual screen without a device: a filter device of its own
// set up for a panel and a configuration exactly as an enable of the display sets one up, over
// two buffers the caller owns, and the selected blitter run over what the panel shows. The
// emulator's preview, the benchmarks and the tests share it, so that all of them run the
// filter's own code. Views are independent of each other and of any device the process drives;
// each is used from one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FilterDevice.h"

namespace video {

// The panel a view shows on, in its native orientation.
struct OfflinePanel {
    LONG Width = 0;
    LONG Height = 0;
    ULONG BitsPerPixel = 0;
    // A palette device (1 to 8 bits): its 2^depth entries in the form the graphics system hands
    // palette colours to the driver, and the device driver's conversion of a colour to an entry
    // (called with destination type 1). Both null for a device without a palette.
    const ULONG* Palette = nullptr;
    PFN_DrvRealizeColor RealizeColor = nullptr;
};

// What a panel and a configuration come to: the virtual size after the defaults (0 becomes the
// panel's extent along that virtual axis) and the byte layout of both buffers. Both buffers
// store rows bottom-up with ceil(width * bpp / 8) bytes a row.
struct OfflineGeometry {
    LONG VirtualWidth = 0;
    LONG VirtualHeight = 0;
    LONG VirtualStride = 0;
    LONG PanelStride = 0;
    size_t VirtualBytes = 0; // VirtualStride * VirtualHeight
    size_t PanelBytes = 0;   // PanelStride * panel height
};

// Checks a panel and a configuration and works out their geometry. False, with the reason in
// `error`, for a depth other than 1, 2, 4, 8, 16, 24, 32, a panel or virtual size outside
// 1 ... 65535 (the scale tables hold 16-bit indexes), a rotation other than 0, 90, 180, 270, or
// a palette without its conversion (or on a depth above 8).
bool ResolveOfflineGeometry(const OfflinePanel& panel, const DisplayConfig& config,
                            OfflineGeometry* geometry, std::string* error);

class OfflineView {
  public:
    OfflineView();
    ~OfflineView();
    OfflineView(const OfflineView&) = delete;
    OfflineView& operator=(const OfflineView&) = delete;

    // Sets a fresh filter device up as an enable of the display with `config` in force does:
    // panel size, depth and colour count, the live configuration with its size defaults, the
    // block filter's parameters, the palette, VirtualSurface over `virtualBits` and PanelImage
    // (a shadow panel) over `panelBits`, then BuildScaleTables (the zoom flag is cleared where
    // the virtual screen fits, the viewport starts at the top left). The buffers must hold
    // Geometry().VirtualBytes and PanelBytes and outlive the view. False, with the reason in
    // `error`, when ResolveOfflineGeometry refuses the input or no blitter serves it; Refresh
    // then does nothing. May be called again for another panel or configuration.
    bool Setup(const OfflinePanel& panel, const DisplayConfig& config, void* virtualBits,
               void* panelBits, std::string* error);

    // Brings what the panel shows onto the panel buffer: the whole virtual screen when scaled,
    // the viewport when one to one. Where the viewport reaches beyond a virtual screen smaller
    // than the panel, only the part inside the virtual screen is copied and the rest of the
    // panel buffer is left as it is.
    void Refresh() const;
    // The same for one rectangle of the virtual screen, cut to what the panel shows.
    void Refresh(const RECTL& rect) const;

    const OfflineGeometry& Geometry() const { return geometry_; }
    // The live configuration after Setup: defaults applied, zoom flag decided.
    const DisplayConfig& Config() const { return device_->LiveConfig; }
    bool Scaled() const { return (device_->LiveConfig.Flags & CFG_ZOOM) != 0; }
    // The view's filter device (its state after Setup).
    FilterDevice& Filter() const { return *device_; }

  private:
    std::unique_ptr<FilterDevice> device_;
    OfflineGeometry geometry_{};
    std::vector<ULONG> palette_; // the device's PaletteCopy while the view is set up
    bool ready_ = false;         // Setup succeeded
};

} // namespace video
