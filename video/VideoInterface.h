// How the other deliverables reach the display filter.
//
// The touch and keyboard filters live in the graphics process beside ZEPVideo and call it
// directly through the entry table that ZEPVideo's export GetVideoInterface fills. Programs
// reach it through private display driver escapes on a device context of the whole screen,
// answered by the DrvEscape hook (Escapes.cpp). This header holds both protocols: the entry
// table, the escape codes and the records the escapes hand out.
#pragma once

#include <atomic>
#include <cstddef>

#include "VideoPrivate.h"

namespace video {

// ---- The video interface ---------------------------------------------------------------------

using ::VideoInterface;

// Fills the seven entries after InterfaceSize. FALSE, with nothing written, for no table or a
// table smaller than this host's VideoInterface. ZEPVideo exports it by name.
BOOL FillVideoInterface(VideoInterface* table);

BOOL APIENTRY GetState(VideoState* state, DisplayConfig* config);
BOOL APIENTRY TranslateKey(DWORD* key, DWORD* keyFlags);
int APIENTRY TranslatePen(DWORD flags, LONG x, LONG y);
BOOL APIENTRY MapPoints(int count, const LONG* xs, const LONG* ys, LONG* outXs, LONG* outYs);
BOOL APIENTRY SetTouchClient(const TouchClient* client);

struct FilterDevice;

// Forgets what the video interface remembers between calls (the zoom pick, the stroke the
// graphics system holds). Run at every enable of the driver.
void ResetVideoInterface(FilterDevice& device);

// ---- Escapes ---------------------------------------------------------------------------------

using namespace video_protocol;

// A private escape the display filter answers: the bytes of input it needs and of output it
// fills (an escape is refused, 0, when its buffers are missing or smaller), and whether the
// support query reports it.
struct EscapeSpec {
    ULONG Code;
    ULONG InputBytes;
    ULONG OutputBytes;
    bool Reported;
};

// The escape answered for `code`, or null for a code the filter hands on to the device driver.
const EscapeSpec* FindEscape(ULONG code);

} // namespace video
