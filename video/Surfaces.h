// The surfaces of an enable of the display beyond the hooks: the panel image the blitters write.
//
// The virtual frame buffer is the named shared memory block below; it holds VW x VH pixels,
// rows bottom-up, ceil(VW * bpp / 8) bytes a row, and lives from DrvEnableSurface to
// DrvDisablePDEV. Other programs (the game display proxy) open it by name.
#pragma once

#include "ScaleGeometry.h"
#include "VideoPrivate.h"

namespace video {

// The name of the virtual frame buffer's shared memory.
inline constexpr WCHAR kVirtualFrameBufferName[] = u"WCVirtualFrameBuffer";

struct FilterDevice;

// Sets PanelImage and DirectPanel. When the device driver's primary surface lies in video
// memory and has the panel's size, PanelImage is that frame buffer (DirectPanel 1); otherwise
// it is a zero-filled shadow buffer of the panel's size, rows bottom-up (DirectPanel 0), which
// replaces any earlier one. TRUE; FALSE only where the fatal-error path returned after the
// shadow buffer could not be allocated.
BOOL BuildPanelImage(FilterDevice& device);

} // namespace video
