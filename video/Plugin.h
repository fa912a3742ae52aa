// The optional output plug-in: an external monitor or television output kept in step with the
// panel by repeating every drawing operation on the primary on the plug-in's own surface.
//
// The plug-in is started the first time an operation needs it while the live configuration names
// an output: it opens the output, attaches to the display filter by filling PluginBinding, and
// the display filter learns the plug-in's surface by drawing one pixel from the output to the
// screen while PluginCapture is raised (the DrvBitBlt hook takes the source of that copy).
#pragma once

#include <atomic>
#include <cstddef>

#include "ResourceLibraries.h"
#include "VideoPrivate.h"

namespace video {

// The block handed to the plug-in's attach entry. On the device it is 472 bytes with the PDEV at
// 268, the PDEV record's second field at 272, the surface at 276, 8 unused bytes, and the 27
// entries at 288; here the pointers are 8 bytes and each field keeps its order with natural
// alignment.
struct PluginBindingBlock {
    BYTE Reserved1[268];
    DHPDEV Pdev;      // the plug-in's PDEV (the captured surface's dhpdev)
    void* PdevSecond; // the second field of the record Pdev points to
    SURFOBJ* Surface; // the plug-in's surface: the target of every mirrored operation
    BYTE Reserved2[8];
    DRVENABLEDATA Entries; // filled by the plug-in: its entries in DRVENABLEDATA order
    BYTE Reserved3[76];
};
// The device's 472 bytes with its three pointers and 27 entries widened to 8 bytes, and 8 bytes
// of alignment padding (before the PDEV and at the end).
static_assert(sizeof(PluginBindingBlock) == 472 + (3 + 27) * (sizeof(void*) - 4) + 8);
static_assert(offsetof(PluginBindingBlock, Pdev) == 272);
static_assert(offsetof(PluginBindingBlock, Surface) == 288);
static_assert(offsetof(PluginBindingBlock, Entries) == 304);

struct FilterDevice;

// The started plug-in. Output is set only once a start has gone through every step; the output
// and the library are then kept for the life of the display filter.
struct PluginState {
    ExtInterface Interface; // the table the plug-in filled
    HMODULE Library;        // the plug-in's library
    HDC Output;             // the external output's device context; null until started
};

// How the plug-in is loaded: LoadExtInterface. Replaceable, so that the start's failure paths
// can be driven by a table that is not a library's.
using PluginLoader = BOOL (*)(ExtInterface* table, HMODULE* library);

// Where mirroring stands for an operation.
enum class MirrorReadiness {
    Off,         // not mirrored: no output named, the pad drawing, or the plug-in not started
    JustStarted, // started by this very call: the output was given the whole virtual screen
    Running,     // started before this call
};

// The mirroring condition without a target test, starting the plug-in when it has not started
// (a failed start is tried again at the next call). Run on a thread that holds the graphics
// system's lock (a drawing hook or an escape): the start draws through the graphics system.
MirrorReadiness PrepareMirror(FilterDevice& device);

// PrepareMirror() != MirrorReadiness::Off.
bool MirroringReady(FilterDevice& device);

} // namespace video
