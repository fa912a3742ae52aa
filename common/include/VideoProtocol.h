// The display filter's protocol with the other deliverables.
//
// The touch and keyboard filters live in the graphics process beside ZEPVideo and call it
// directly through the entry table that ZEPVideo's export GetVideoInterface fills; the touch
// filter registers itself with a TouchClient record. Programs reach ZEPVideo through private
// display driver escapes on a device context of the whole screen. This header holds the records
// and codes both sides use.
#pragma once

#include <cstddef>

#include "DisplayConfig.h"
#include "tchddi.h"
#include "windows.h"

// The state block the video interface hands out, little-endian, 376 bytes.
struct VideoState {
    BYTE Reserved1[264]; // always zero
    ULONG BitsPerPixel;
    ULONG ColorCount;
    ULONG PanelWidth;
    ULONG PanelHeight;
    ULONG GenericPen; // 1 unless the device is a jornada 52x/54x
    ULONG RawPen;     // pen samples go on in panel coordinates
    RECTL Viewport;
    ULONG PadSmall;
    ULONG PadWidth;
    ULONG PadHeight;
    RECTL PadRect;      // navigation pad in virtual coordinates
    RECTL PadPanelRect; // navigation pad in panel coordinates
    ULONG PadState;
    ULONG DirectPanel;
    ULONG ReadThrough;
    ULONG WriteThrough;
    ULONG PanelOff;    // last power state: the off flag of DrvPowerHandler or of the escape
    BYTE Reserved2[8]; // always zero
};
static_assert(sizeof(VideoState) == 376);
static_assert(offsetof(VideoState, BitsPerPixel) == 264);
static_assert(offsetof(VideoState, GenericPen) == 280);
static_assert(offsetof(VideoState, RawPen) == 284);
static_assert(offsetof(VideoState, Viewport) == 288);
static_assert(offsetof(VideoState, PadSmall) == 304);
static_assert(offsetof(VideoState, PadRect) == 316);
static_assert(offsetof(VideoState, PadPanelRect) == 332);
static_assert(offsetof(VideoState, PadState) == 348);
static_assert(offsetof(VideoState, DirectPanel) == 352);
static_assert(offsetof(VideoState, ReadThrough) == 356);
static_assert(offsetof(VideoState, WriteThrough) == 360);
static_assert(offsetof(VideoState, PanelOff) == 364);
// The touch filter's registration: the client module (non-null while one is registered), its
// pen sink and its recalibration call. On the device the record is 16 bytes.
struct TouchClient {
    DWORD ClientSize;
    HMODULE ClientModule;
    int(APIENTRY* PenSink)(DWORD flags, LONG x, LONG y);
    // The touch filter's TouchPanelSetCalibration; called with a count of 0 and null arrays to
    // apply the stored calibration again.
    PFN_TouchPanelSetCalibration Recalibrate;
};
static_assert(sizeof(TouchClient) == 4 * sizeof(void*)); // size field, padded, and 3 pointers
// The entry table GetVideoInterface fills. The caller sets InterfaceSize; on the device the
// table is 32 bytes (a 32-bit size and seven 32-bit pointers), here each pointer is 8 bytes and
// the size field is padded to the pointers' alignment, so InterfaceSize must be at least
// sizeof(VideoInterface).
struct VideoInterface {
    DWORD InterfaceSize;
    HMODULE Module; // ZEPVideo's own module
    // Copies the state block and the live configuration; TRUE.
    BOOL(APIENTRY* GetState)(VideoState* state, DisplayConfig* config);
    // Moves the viewport by (dx, dy), clamped; TRUE.
    BOOL(APIENTRY* Pan)(LONG dx, LONG dy, BOOL movePad, BOOL recalibrate);
    // Turns an arrow key by the rotation; TRUE when the key was taken for panning.
    BOOL(APIENTRY* TranslateKey)(DWORD* key, DWORD* keyFlags);
    // Takes one pen sample (quarter pixels); the pen sink's result, or what ZEPVideo decided.
    int(APIENTRY* TranslatePen)(DWORD flags, LONG x, LONG y);
    // Re-bases calibration points computed for the virtual screen onto the current view.
    BOOL(APIENTRY* MapPoints)(int count, const LONG* xs, const LONG* ys, LONG* outXs, LONG* outYs);
    // Registers the touch filter (its record is copied); TRUE.
    BOOL(APIENTRY* SetTouchClient)(const TouchClient* client);
};
static_assert(sizeof(VideoInterface) == 8 * sizeof(void*)); // size field, padded, + 7 pointers
static_assert(offsetof(VideoInterface, Module) == sizeof(void*));
static_assert(offsetof(VideoInterface, SetTouchClient) == 7 * sizeof(void*));

namespace video_protocol {

inline constexpr ULONG kEscapeIdentity = 207;            // -> kFilterIdentity
inline constexpr ULONG kEscapeFilterPresent = 425000;    // -> kFilterIdentity
inline constexpr ULONG kEscapeReloadConfig = 425001;     // read the configuration in force again
inline constexpr ULONG kEscapeRefreshAll = 425002;       // refresh the whole view
inline constexpr ULONG kEscapeFrameChanged = 425003;     // in: optional RECTL written from outside
inline constexpr ULONG kEscapeGetConfig = 425030;        // out: DisplayConfig
inline constexpr ULONG kEscapeGetPanelSize = 425031;     // out: width, height
inline constexpr ULONG kEscapeGetViewport = 425032;      // out: RECTL
inline constexpr ULONG kEscapePanTo = 425033;            // in: x, y of the viewport's corner
inline constexpr ULONG kEscapeGetRotation = 425034;      // out: rotation
inline constexpr ULONG kEscapeSetRotation = 425035;      // in: rotation
inline constexpr ULONG kEscapeGetPadRect = 425036;       // out: RECTL
inline constexpr ULONG kEscapeMovePadTo = 425037;        // in: x, y of the pad's corner
inline constexpr ULONG kEscapeTogglePanelPower = 425040; // panel off / on
inline constexpr ULONG kEscapeToggleZoom = 425050;       // scaled -> pick a point, 1:1 -> scaled
inline constexpr ULONG kEscapeIsOneToOne = 425051;       // out: 1 when not scaled
inline constexpr ULONG kEscapeSetOneToOne = 425052;      // in: non-zero 1:1, 0 scaled
inline constexpr ULONG kEscapeShowPopupMenu = 425070;    // open the popup menu
inline constexpr ULONG kEscapeFrameBufferName = 425200;  // out: the shared memory's name
inline constexpr ULONG kEscapeGXProperties = 425201;     // out: GXDisplayProperties
inline constexpr ULONG kEscapeRawPen = 425220;           // in: RawPen
inline constexpr ULONG kEscapeReadThrough = 425221;      // in: ReadThrough
inline constexpr ULONG kEscapeWriteThrough = 425222;     // in: WriteThrough
// The GX library's own information request: never answered here, passed to the device driver.
inline constexpr ULONG kEscapeGXInformation = 0x20000;

// What both identity queries answer.
inline constexpr ULONG kFilterIdentity = 3;

// The virtual frame buffer as a game sees it (the GX library's display properties record).
// No pointers: the device's 24-byte layout holds here too.
struct GXDisplayProperties {
    DWORD cxWidth;  // virtual width
    DWORD cyHeight; // virtual height
    LONG cbxPitch;  // bytes from one pixel to the next: bpp / 8, 0 below 8 bits
    LONG cbyPitch;  // bytes from one row to the next below it: negative, rows are bottom-up
    LONG cBPP;      // bits per pixel
    DWORD ffFormat; // kGX* flags
};
static_assert(sizeof(GXDisplayProperties) == 24);
static_assert(offsetof(GXDisplayProperties, cyHeight) == 4);
static_assert(offsetof(GXDisplayProperties, cbxPitch) == 8);
static_assert(offsetof(GXDisplayProperties, cbyPitch) == 12);
static_assert(offsetof(GXDisplayProperties, cBPP) == 16);
static_assert(offsetof(GXDisplayProperties, ffFormat) == 20);

// The GX library's format flags.
inline constexpr DWORD kGXPalette = 0x10;
inline constexpr DWORD kGXDirect = 0x20;
inline constexpr DWORD kGXDirect555 = 0x40;
inline constexpr DWORD kGXDirect565 = 0x80;
inline constexpr DWORD kGXDirect888 = 0x100;
inline constexpr DWORD kGXDirect444 = 0x200;

} // namespace video_protocol
