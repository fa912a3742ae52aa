// The display filter's picture of a virtual screen without a device: the module state set up
// for a panel and a configuration exactly as an enable of the display sets it, over two buffers
// the caller owns, and the selected blitter run over what the panel shows. The emulator's
// preview, the benchmarks and the tests share it, so that all of them run the filter's own code.
//
// For tools and tests only. A view borrows the module-wide state of the copy of the filter's
// code linked into the caller (ZEPVideo.dll keeps a copy of its own, so a device booted in the
// same process is not disturbed): one view at a time per process, used from one thread, and
// never in a process whose copy of the code drives a display. When the view ends, the records
// it set (State, LiveConfig, Binding, FilterPdevData, Buffers, Surfaces, Touch, ChannelMask)
// are put back as they were, and the blitters' own state is left as after a disable of the
// display: no scale tables, no blitter, no cached palette index. For a process that never
// enabled a display that is the state a boot finds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Blitters.h"
#include "VideoPrivate.h"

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
    // Keeps the module state for the destructor.
    OfflineView();
    // Puts the module state back (see above).
    ~OfflineView();
    OfflineView(const OfflineView&) = delete;
    OfflineView& operator=(const OfflineView&) = delete;

    // Sets the module state up, from the state a fresh load of the module has, as an enable of
    // the display with `config` in force does: panel size, depth and colour count, the live
    // configuration with its size defaults, the block filter's parameters, the palette,
    // VirtualSurface over `virtualBits` and PanelImage (a shadow panel) over `panelBits`, then
    // BuildScaleTables (the zoom flag is cleared where the virtual screen fits, the viewport
    // starts at the top left). The buffers must hold
    // Geometry().VirtualBytes and PanelBytes and outlive the view. False, with the reason in
    // `error`, when ResolveOfflineGeometry refuses the input or no blitter serves it; the
    // module state is then as it was before the view and Refresh does nothing. May be called
    // again for another panel or configuration.
    bool Setup(const OfflinePanel& panel, const DisplayConfig& config, void* virtualBits,
               void* panelBits, std::string* error);

    // Brings what the panel shows onto the panel buffer: the whole virtual screen when scaled,
    // the viewport (State.Viewport) when one to one. Where the viewport reaches beyond a
    // virtual screen smaller than the panel, only the part inside the virtual screen is
    // copied and the rest of the panel buffer is left as it is.
    void Refresh() const;
    // The same for one rectangle of the virtual screen, cut to what the panel shows.
    void Refresh(const RECTL& rect) const;

    const OfflineGeometry& Geometry() const { return geometry_; }
    // The live configuration after Setup: defaults applied, zoom flag decided.
    const DisplayConfig& Config() const { return LiveConfig; }
    bool Scaled() const { return (LiveConfig.Flags & CFG_ZOOM) != 0; }

  private:
    // Frees the tables, forgets the blitter and puts the kept records back (when the view holds
    // the module state).
    void Release();

    struct SavedState {
        DeviceBinding binding;
        FilterPdevRecord pdev;
        VideoState state;
        TouchClient touch;
        SurfaceBuffers buffers;
        FilterSurfaces surfaces;
        DisplayConfig config;
        ULONG channelMask[3];
    };
    SavedState saved_{};
    OfflineGeometry geometry_{};
    std::vector<ULONG> palette_; // PaletteCopy while the view is set up
    bool borrowed_ = false;      // the module state is the view's, saved_ holds the original
};

} // namespace video
