// ZEPExternal.DLL, the sample output plug-in: the device's external display output (a monitor
// connector and a television connector) offered to the wide canvas product.
//
// The plug-in is two things in one module:
// - the plug-in interface the product loads by name: "ExtGetInterface" fills a table of six
//   entries (open output, close output, an unused slot, attach, list outputs, list modes);
// - a display driver in the GPE style (DrvEnableDriver and its entries) whose primary surface
//   is the external controller's video memory. Opening an output makes a device context on this
//   driver with CreateDCW; attaching hands the display filter the same entries, so that it can
//   repeat its drawing on the output's surface.
//
// The drawing entries are the GPE drawing code the device's own display driver is built from;
// this module holds only what differs for the external controller (its modes and its device
// object, Driver.cpp) and the plug-in interface (Interface.cpp).
#pragma once

#include "winddi.h"
#include "windows.h"

namespace external {

// ---- The plug-in interface (laid out as the product reads it) -----------------------------------

// A display mode an output offers: 20 bytes, no pointers.
struct ModeRecord {
    LONG Width;
    LONG Height;
    LONG BitsPerPixel;
    LONG Refresh; // hertz on the monitor; on the television 30 is NTSC, 25 PAL
    LONG Flags;
};
static_assert(sizeof(ModeRecord) == 20);
constexpr LONG kModeUsable = 0x01;  // the controller can show the mode
constexpr LONG kModeMonitor = 0x04; // offered on output 1
constexpr LONG kModeNtsc = 0x08;    // offered on output 2 (television), NTSC timing
constexpr LONG kModePal = 0x10;     // offered on output 2 (television), PAL timing

// Names of outputs in the list: 64 UTF-16 units each, terminated.
constexpr int kOutputNameUnits = 64;
typedef WCHAR OutputNameText[kOutputNameUnits];

struct InterfaceTable;
typedef HDC (*OpenOutputEntry)(LPVOID reserved, LONG output, LONG width, LONG height,
                               LONG bitsPerPixel, LONG reserved3, LONG refresh);
typedef void (*CloseOutputEntry)(HDC output);
typedef BOOL (*AttachEntry)(LPVOID reserved, LPVOID block, ULONG version,
                            const ENGCALLBACKS* callbacks);
typedef int (*ListOutputsEntry)(OutputNameText** names, InterfaceTable* table);
typedef int (*ListModesEntry)(ModeRecord** modes);

// The table "ExtGetInterface" fills: six pointer-sized slots in this order.
struct InterfaceTable {
    OpenOutputEntry OpenOutput;
    CloseOutputEntry CloseOutput;
    FARPROC Unused; // never called; left null
    AttachEntry Attach;
    ListOutputsEntry ListOutputs;
    ListModesEntry ListModes;
};
static_assert(sizeof(InterfaceTable) == 6 * sizeof(void*));

// The display filter's block that attach fills. On the device it is 472 bytes: the PDEV at 268,
// the PDEV record's second field at 272, the surface at 276, 8 unused bytes, the 27 entries at
// 288. On this host the pointers are 8 bytes and every field keeps its order with natural
// alignment. The plug-in writes only `Entries`; the other fields are the display filter's.
struct AttachBlock {
    BYTE Reserved1[268];
    DHPDEV Pdev;
    void* PdevSecond;
    SURFOBJ* Surface;
    BYTE Reserved2[8];
    DRVENABLEDATA Entries; // the plug-in's display driver entries, in DRVENABLEDATA order
    BYTE Reserved3[76];
};
// The device's 472 bytes with 3 pointers and 27 entries widened, and 8 bytes of alignment.
static_assert(sizeof(AttachBlock) == 472 + (3 + 27) * (sizeof(void*) - 4) + 8);
static_assert(offsetof(AttachBlock, Pdev) == 272);
static_assert(offsetof(AttachBlock, Surface) == 288);
static_assert(offsetof(AttachBlock, Entries) == 304);

// ---- The outputs and their modes ----------------------------------------------------------------

constexpr LONG kMonitorOutput = 1;
constexpr LONG kTelevisionOutput = 2;
constexpr LONG kOutputCount = 2;

// The device name CreateDCW hands the driver for an output ("Monitor", "Television"), null
// for an unknown output; and back (0 for a name that is none of them).
LPCWSTR OutputDeviceName(LONG output);
LONG OutputOfDeviceName(LPCWSTR name);
// The name shown to the user for an output.
LPCWSTR OutputDisplayName(LONG output);

// Every mode the outputs offer, in the order the list shows them, with the usable flag set
// where the controller's video memory holds the frame.
const ModeRecord* Modes(size_t* count);
// True when `mode` is offered on `output` and usable.
bool OfferedOn(const ModeRecord& mode, LONG output);
// The usable mode of `output` with that size and depth and refresh (any refresh when 0); null
// when there is none.
const ModeRecord* FindMode(LONG output, LONG width, LONG height, LONG bitsPerPixel, LONG refresh);

// ---- The display driver (Driver.cpp) ------------------------------------------------------------

// The driver's entry table (what DrvEnableDriver and attach hand out).
DRVENABLEDATA DriverEntries();
// Keeps the graphics engine's callbacks for the drawing code; with `unlessKnown`, only when the
// driver has none yet (DrvEnableDriver always takes the ones it is given).
void UseEngine(const ENGCALLBACKS& callbacks, bool unlessKnown = false);
// Disables every device the driver still has (the module is going away).
void DisableAllDevices();

} // namespace external
