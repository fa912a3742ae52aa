// A display driver for the display filter's tests: every entry records how it was called (its
// index, its PDEV, the PDEV its surfaces carried) and returns a result of its own, so that a
// test can see which entry a hook reached and with what.
#include <cstring>
#include <initializer_list>

#include "test_display_driver.h"

using namespace test_display;

namespace {

// Holds only the latest call, since Record overwrites it. A test must read it before it triggers
// another entry.
Call gLastCall;
// Counts every DrvEnableDriver call and keeps the arguments of the latest one, including calls
// that were refused.
EnableRecord gEnable;
BOOL gEnableResult = TRUE;
// One flag for each pointer-sized slot of the driver table, using the same indexes as Record. A
// set flag makes DrvEnableDriver hand out null for that slot.
bool gOmitted[sizeof(DRVENABLEDATA) / sizeof(void*)] = {};

// The driver's own PDEV, and what its pointer-returning entries return.
int gPdevObject = 0;
// The 5-6-5 layout of a 16-bit pixel: red in the top five bits, green in the middle six, blue in
// the low five.
ULONG gMasks[3] = {0xF800, 0x07E0, 0x001F};

// Clears the whole record first, so nothing of an earlier call remains. Surfaces are kept in
// argument order, and a null one still takes a place: a BitBlt with neither source nor mask
// records three surfaces, the last two with a null PDEV. A null surface therefore looks the same
// as one whose dhpdev is null.
void Record(int index, DHPDEV pdev, std::initializer_list<SURFOBJ*> surfaces) {
    gLastCall = {};
    gLastCall.index = index;
    gLastCall.pdev = pdev;
    for (SURFOBJ* surface : surfaces)
        gLastCall.surfacePdev[gLastCall.surfaceCount++] = surface ? surface->dhpdev : nullptr;
}

// Makes a non-null handle that differs per entry, for instance 0x5004 for index 4. It points at
// nothing and may be compared but not dereferenced.
template <class T>
T Marker(int index) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x5000 + index));
}

// Passes the number on as it is instead of reducing it to TRUE or FALSE, so a test can tell which
// entry's result came back.
BOOL Result(int index) {
    return static_cast<BOOL>(ResultOf(index));
}

// No PDEV exists yet when this is called, so null is recorded. The address returned is the one
// TestDevicePdev gives, which lets a test recognise this driver's PDEV in later calls.
DHPDEV APIENTRY EnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                           LPWSTR, HANDLE) {
    Record(0, nullptr, {});
    return reinterpret_cast<DHPDEV>(&gPdevObject);
}
VOID APIENTRY DisablePDEV(DHPDEV pdev) {
    Record(1, pdev, {});
}
HSURF APIENTRY EnableSurface(DHPDEV pdev) {
    Record(2, pdev, {});
    return Marker<HSURF>(2);
}
VOID APIENTRY DisableSurface(DHPDEV pdev) {
    Record(3, pdev, {});
}
HBITMAP APIENTRY CreateDeviceBitmap(DHPDEV pdev, SIZEL, ULONG) {
    Record(4, pdev, {});
    return Marker<HBITMAP>(4);
}
// The entry receives neither a PDEV nor a SURFOBJ, so only the index tells that it was reached.
VOID APIENTRY DeleteDeviceBitmap(DHSURF) {
    Record(5, nullptr, {});
}
BOOL APIENTRY RealizeBrush(BRUSHOBJ*, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ*,
                           ULONG) {
    Record(6, nullptr, {target, pattern, mask});
    return Result(6);
}
BOOL APIENTRY StrokePath(SURFOBJ* surface, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                         LINEATTRS*, MIX) {
    Record(7, nullptr, {surface});
    return Result(7);
}
BOOL APIENTRY FillPath(SURFOBJ* surface, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
    Record(8, nullptr, {surface});
    return Result(8);
}
BOOL APIENTRY Paint(SURFOBJ* surface, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    Record(9, nullptr, {surface});
    return Result(9);
}
BOOL APIENTRY BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*, RECTL*,
                     POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    Record(10, nullptr, {target, source, mask});
    return Result(10);
}
BOOL APIENTRY CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
    Record(11, nullptr, {target, source});
    return Result(11);
}
BOOL APIENTRY AnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*, POINTL*,
                     RECTL*, RECTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4, ULONG, ULONG) {
    Record(12, nullptr, {target, source, mask});
    return Result(12);
}
BOOL APIENTRY TransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*,
                             ULONG) {
    Record(13, nullptr, {target, source});
    return Result(13);
}
BOOL APIENTRY SetPalette(DHPDEV pdev, PALOBJ*, FLONG, ULONG, ULONG) {
    Record(14, pdev, {});
    return Result(14);
}
ULONG APIENTRY SetPointerShape(SURFOBJ* surface, SURFOBJ* mask, SURFOBJ* colors, XLATEOBJ*, LONG,
                               LONG, LONG, LONG, RECTL*, FLONG) {
    Record(15, nullptr, {surface, mask, colors});
    return ResultOf(15);
}
VOID APIENTRY MovePointer(SURFOBJ* surface, LONG, LONG, RECTL*) {
    Record(16, nullptr, {surface});
}
ULONG APIENTRY GetModes(HANDLE, ULONG, DEVMODEW*) {
    Record(17, nullptr, {});
    return ResultOf(17);
}
ULONG APIENTRY RealizeColor(USHORT, ULONG, ULONG*, ULONG) {
    Record(18, nullptr, {});
    return ResultOf(18);
}
// Returns the array's own address, so a caller sees the driver's masks and not a copy.
ULONG* APIENTRY GetMasks(DHPDEV pdev) {
    Record(19, pdev, {});
    return gMasks;
}
ULONG APIENTRY UnrealizeColor(USHORT, ULONG, ULONG*, ULONG) {
    Record(20, nullptr, {});
    return ResultOf(20);
}
BOOL APIENTRY ContrastControl(DHPDEV pdev, ULONG, ULONG*) {
    Record(21, pdev, {});
    return Result(21);
}
VOID APIENTRY PowerHandler(DHPDEV pdev, BOOL off) {
    Record(22, pdev, {});
    // Must follow Record, which would otherwise clear the flag again.
    gLastCall.flag = off;
}
BOOL APIENTRY EndDoc(SURFOBJ* surface, FLONG) {
    Record(23, nullptr, {surface});
    return Result(23);
}
BOOL APIENTRY StartDoc(SURFOBJ* surface, LPWSTR, DWORD) {
    Record(24, nullptr, {surface});
    return Result(24);
}
BOOL APIENTRY StartPage(SURFOBJ* surface) {
    Record(25, nullptr, {surface});
    return Result(25);
}
// The one entry that records both a PDEV and a surface, so a test can check the two separately.
ULONG APIENTRY Escape(DHPDEV pdev, SURFOBJ* surface, ULONG, ULONG, PVOID, ULONG, PVOID) {
    Record(26, pdev, {surface});
    return ResultOf(26);
}

// The position in this list must agree with both the member order of DRVENABLEDATA and the index
// each entry gives to Record. Escape, for example, is the 27th initializer and records 26. If they
// drift apart, TestDeviceOmitEntry would remove a different entry from the one the records name.
constexpr DRVENABLEDATA kOwnTable = {
    EnablePDEV,
    DisablePDEV,
    EnableSurface,
    DisableSurface,
    CreateDeviceBitmap,
    DeleteDeviceBitmap,
    RealizeBrush,
    StrokePath,
    FillPath,
    Paint,
    BitBlt,
    CopyBits,
    AnyBlt,
    TransparentBlt,
    SetPalette,
    SetPointerShape,
    MovePointer,
    GetModes,
    RealizeColor,
    GetMasks,
    UnrealizeColor,
    ContrastControl,
    PowerHandler,
    EndDoc,
    StartDoc,
    StartPage,
    Escape,
};

} // namespace

// The request is recorded before it is judged, so a test can inspect a refused call too. On
// refusal the caller's table is left untouched.
MODULE_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG tableSize,
                                            DRVENABLEDATA* table, ENGCALLBACKS* callbacks) {
    ++gEnable.calls;
    gEnable.engineVersion = engineVersion;
    gEnable.tableSize = tableSize;
    gEnable.callbacks = callbacks;
    // The version and the table size must match exactly; a larger table is refused as well. The
    // callbacks are recorded but play no part in the decision.
    if (!gEnableResult || engineVersion != DDI_DRIVER_VERSION ||
        tableSize != sizeof(DRVENABLEDATA) || !table)
        return FALSE;
    *table = kOwnTable;
    // A bool takes one byte here, so sizeof gOmitted is also the number of slots. Slots are
    // cleared by byte offset: with four-byte pointers, index 26 starts at byte 104. This has to
    // come after the copy, which would otherwise fill the slots again.
    for (size_t i = 0; i < sizeof gOmitted; ++i)
        if (gOmitted[i])
            std::memset(reinterpret_cast<BYTE*>(table) + i * sizeof(void*), 0, sizeof(void*));
    return TRUE;
}

// The pointer stays good while the module is loaded, but what it shows changes with each recorded
// call. Copy the record to keep it.
MODULE_EXPORT const Call* TestDeviceLastCall() {
    return &gLastCall;
}

MODULE_EXPORT const EnableRecord* TestDeviceEnableRecord() {
    return &gEnable;
}

// Stays in force for later DrvEnableDriver calls until it is set again.
MODULE_EXPORT void TestDeviceSetEnableResult(BOOL result) {
    gEnableResult = result;
}

// Takes effect at the next DrvEnableDriver and does not alter a table already handed out. An index
// outside the table is ignored. Flags add up, and nothing here clears them while the module stays
// loaded.
MODULE_EXPORT void TestDeviceOmitEntry(int index) {
    if (index >= 0 && static_cast<size_t>(index) < sizeof gOmitted)
        gOmitted[index] = true;
}

// Gives the full table whatever has been omitted or refused and records nothing, so a test can
// compare it with the entries a hook installed.
MODULE_EXPORT void TestDeviceOwnTable(DRVENABLEDATA* table) {
    *table = kOwnTable;
}

MODULE_EXPORT DHPDEV TestDevicePdev() {
    return reinterpret_cast<DHPDEV>(&gPdevObject);
}
