// GDI objects: the handle table, stock objects, device contexts and their states, and the
// calls that create, select, inspect and delete objects.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "gdi.h"
#include "kernel.h"
#include "window.h"

namespace gwes {
namespace {

// The table's reference is what keeps a handle valid. Erasing an entry kills the handle at once,
// though the object itself lasts as long as some other shared pointer holds it.
struct ObjectTable {
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    // GDI handles live in a range of their own, well apart from the kernel's small numbers.
    uintptr_t next = 0x00100000;
};

// A function's static is built on first call, so the table is ready however early another static
// object needs it.
ObjectTable& Table() {
    static ObjectTable table;
    return table;
}

template <class T>
std::shared_ptr<T> MakeStock(std::shared_ptr<T> object) {
    // The flag is set before the object gets a handle, since DeleteObject relies on it to leave
    // stock objects in the table.
    object->stock = true;
    // The returned handle can be ignored because AddObject also stores it in the object.
    AddObject(object);
    return object;
}

std::shared_ptr<BrushObject> SolidBrush(COLORREF color) {
    auto brush = std::make_shared<BrushObject>();
    brush->color = color;
    return brush;
}

// The width stays at PenObject's default; CreatePen sets it afterwards.
std::shared_ptr<PenObject> MakePen(UINT style, COLORREF color) {
    auto pen = std::make_shared<PenObject>();
    pen->style = style;
    pen->color = color;
    return pen;
}

struct StockObjects {
    // Indexed by stock object number. Numbers that Stock() doesn't fill stay null, and
    // GetStockObject returns null for them.
    std::array<std::shared_ptr<GdiObject>, DEFAULT_PALETTE + 1> objects;
    // The 1x1 bitmap a new memory context starts with. It has no stock number, so it is kept
    // outside the array and reached through StockBitmap.
    std::shared_ptr<BitmapObject> bitmap;
};

// The lambda runs once, on first use. Nothing it calls may come back to Stock(), because
// re-entering the initialisation of a static is undefined behaviour; that is why it builds its
// objects directly and not through StockAs or StockBitmap.
StockObjects& Stock() {
    static StockObjects stock = [] {
        StockObjects s;
        s.objects[WHITE_BRUSH] = MakeStock(SolidBrush(RGB(255, 255, 255)));
        s.objects[LTGRAY_BRUSH] = MakeStock(SolidBrush(RGB(192, 192, 192)));
        s.objects[GRAY_BRUSH] = MakeStock(SolidBrush(RGB(128, 128, 128)));
        s.objects[DKGRAY_BRUSH] = MakeStock(SolidBrush(RGB(64, 64, 64)));
        s.objects[BLACK_BRUSH] = MakeStock(SolidBrush(RGB(0, 0, 0)));
        auto nullBrush = SolidBrush(0);
        nullBrush->style = BS_NULL;
        s.objects[NULL_BRUSH] = MakeStock(nullBrush);
        s.objects[WHITE_PEN] = MakeStock(MakePen(PS_SOLID, RGB(255, 255, 255)));
        s.objects[BLACK_PEN] = MakeStock(MakePen(PS_SOLID, RGB(0, 0, 0)));
        s.objects[NULL_PEN] = MakeStock(MakePen(PS_NULL, RGB(0, 0, 0)));
        s.objects[SYSTEM_FONT] = MakeStock(DefaultFont());
        auto palette = std::make_shared<PaletteObject>();
        for (COLORREF c : StandardColors())
            palette->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
        s.objects[DEFAULT_PALETTE] = MakeStock(palette);
        ColorSpace mono;
        mono.format = BMF_1BPP;
        mono.palette = {RGB(0, 0, 0), RGB(255, 255, 255)};
        mono.monochrome = true;
        s.bitmap = NewBitmap(mono, 1, 1);
        // NewBitmap rounds rows up to 4 bytes, but a device bitmap reports rows rounded to 2, so
        // this one-pixel row counts as 2 bytes.
        s.bitmap->widthBytes = 2;
        MakeStock(s.bitmap);
        return s;
    }();
    return stock;
}

// The cast is unchecked: the index must name a slot that Stock() filled with an object of type T.
template <class T>
std::shared_ptr<T> StockAs(int index) {
    return std::static_pointer_cast<T>(Stock().objects[static_cast<size_t>(index)]);
}

// Reads dc->memory, so that field has to be set before this is called. Only a memory context gets
// a bitmap; in others state.bitmap stays empty, and code that reads it must allow for that.
DCState DefaultState(DeviceContext* dc) {
    DCState state;
    state.pen = Use<PenObject>(StockAs<PenObject>(BLACK_PEN), dc);
    state.brush = Use<BrushObject>(StockAs<BrushObject>(WHITE_BRUSH), dc);
    state.font = Use<FontObject>(StockAs<FontObject>(SYSTEM_FONT), dc);
    state.palette = Use<PaletteObject>(StockAs<PaletteObject>(DEFAULT_PALETTE), dc);
    if (dc->memory)
        state.bitmap = Use<BitmapObject>(StockBitmap(), dc);
    return state;
}

// A monochrome device bitmap's colour space: black (0) and white (1).
ColorSpace MonochromeSpace() {
    ColorSpace mono;
    mono.format = BMF_1BPP;
    mono.palette = {RGB(0, 0, 0), RGB(255, 255, 255)};
    mono.monochrome = true;
    return mono;
}

// The colour space of a device bitmap of a depth made without a device context.
ColorSpace DeviceBitmapSpace(ULONG bits) {
    // One bit per pixel is black and white in any case, so the screen's palette is not consulted.
    if (bits == 1)
        return MonochromeSpace();
    ColorSpace space;
    space.format = BitmapFormatOfBits(bits);
    if (bits <= 8) {
        const ScreenState& screen = Screen();
        // Sharing the screen's palette makes equal indexes mean equal colours. On an 8-bit indexed
        // screen an 8-bit bitmap takes the screen's palette, while a 4-bit one gets the default
        // palette for 4 bits. Depths above 8 have no palette.
        space.palette = screen.enabled && screen.space.Bits() == bits && screen.space.Indexed()
                            ? screen.space.palette
                            : DefaultPalette(bits);
    }
    return space;
}

// Rows are rounded up to 2 bytes: 17 pixels at 1 bit need 3 bytes and give 4.
LONG DeviceBitmapWidthBytes(LONG width, ULONG bits) {
    return static_cast<LONG>(RowBytes(width, bits, 2));
}

std::shared_ptr<BitmapObject> NewDeviceBitmap(const ColorSpace& space, LONG width, LONG height) {
    // NewBitmap leaves a 4-byte-aligned widthBytes, replaced here by the figure that GetObjectW
    // reports and CreateBitmap steps through the caller's rows by. The surface's own stride,
    // lDelta, is separate and doesn't change.
    auto bitmap = NewBitmap(space, width, height);
    if (bitmap)
        bitmap->widthBytes = DeviceBitmapWidthBytes(width, space.Bits());
    return bitmap;
}

} // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
    // Many callers already hold this lock when they get here, so it has to be one that the same
    // thread can take again.
    GdiLock lock(DisplayLock());
    auto& table = Table();
    // Handles go 0x00100000, 0x00100004 and so on. The counter only moves forward, so a removed
    // handle is not given to the next object and a stale one fails its lookup.
    const uintptr_t value = table.next;
    table.next += 4;
    // The handle must be stored before the move below, which leaves `object` null.
    object->handle = reinterpret_cast<HGDIOBJ>(value);
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

// The caller gets a reference of its own, so the object survives even if its entry is removed
// while the caller is still using it.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle) {
    GdiLock lock(DisplayLock());
    auto& table = Table();
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end())
        return nullptr;
    return it->second;
}

bool RemoveObject(HGDIOBJ handle) {
    // Declared ahead of the lock, it is also destroyed after this function's lock is let go, since
    // locals are destroyed in reverse order. An object's destructor therefore runs under the lock
    // only if the caller holds it too.
    std::shared_ptr<GdiObject> released; // destroyed after the entry is gone
    GdiLock lock(DisplayLock());
    auto& table = Table();
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end())
        return false;
    released = std::move(it->second);
    table.objects.erase(it);
    return true;
}

// Returns a plain pointer: the reference taken here ends on return, and the table's entry alone is
// sure to keep the context alive. Callers must hold the display lock from before this call until
// they have finished with the pointer. A bad handle sets the last error here, so callers need not.
DeviceContext* FindDC(HDC dc) {
    auto object = FindObject(dc);
    if (!object || object->kind != ObjectKind::DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<DeviceContext*>(object.get());
}

std::shared_ptr<BitmapObject> FindBitmap(HBITMAP bitmap) {
    return Find<BitmapObject>(bitmap, ObjectKind::Bitmap);
}

// Null for a number out of range, and also for one within range whose slot is empty.
std::shared_ptr<GdiObject> StockObject(int index) {
    if (index < 0 || index > DEFAULT_PALETTE)
        return nullptr;
    return Stock().objects[static_cast<size_t>(index)];
}

std::shared_ptr<BitmapObject> StockBitmap() {
    return Stock().bitmap;
}

HDC NewDeviceContext(bool memory, std::shared_ptr<DriverDevice> device) {
    auto dc = std::make_shared<DeviceContext>();
    // `memory` comes before DefaultState, which uses it to decide whether the stock bitmap is
    // selected.
    dc->memory = memory;
    dc->device = std::move(device);
    dc->state = DefaultState(dc.get());
    return static_cast<HDC>(AddObject(dc));
}

HDC NewWindowDC(HWND window, bool wholeWindow, const Region* paint) {
    GdiLock lock(DisplayLock());
    if (!Screen().enabled) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    POINT origin{};
    std::vector<RECT> visible;
    // The call serves to check the window. The origin and rectangles it returns are not kept in
    // the context, so they can't go stale there when the window moves.
    if (!WindowDrawingArea(window, wholeWindow, origin, visible)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->window = window;
    dc->wholeWindow = wholeWindow;
    // The paint region is copied, so the caller's need not outlive this call.
    if (paint)
        dc->paint = *paint;
    dc->state = DefaultState(dc.get());
    return static_cast<HDC>(AddObject(dc));
}

std::shared_ptr<BitmapObject> NewBitmap(const ColorSpace& space, LONG cx, LONG cy, LONG stride,
                                        bool bottomUp) {
    SurfacePtr surface = MakeSurface(space.format, cx, cy, stride, bottomUp);
    if (!surface)
        return nullptr;
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = std::move(surface);
    bitmap->space = space;
    // The colour space may have been copied from the screen's, but the bitmap is not the screen,
    // so the flag is cleared.
    bitmap->space.screen = false;
    // Rows rounded to 4 bytes are the default; NewDeviceBitmap replaces the value for device
    // bitmaps.
    bitmap->widthBytes = static_cast<LONG>(RowBytes(cx, space.Bits(), 4));
    return bitmap;
}

// Copies pixels, colour space and widthBytes, but not the `dib` flag or the header. Returns null
// when the new surface can't be made.
std::shared_ptr<BitmapObject> CopyBitmap(const BitmapObject& source) {
    SURFOBJ* from = source.surface.get();
    auto copy = NewBitmap(source.space, from->sizlBitmap.cx, from->sizlBitmap.cy);
    if (!copy)
        return nullptr;
    SURFOBJ* to = copy->surface.get();
    // Rounding to one byte counts pixel data without padding: 10 pixels at 1 bit copy 2 bytes,
    // whatever the two strides are.
    const size_t rowBytes = RowBytes(from->sizlBitmap.cx, source.space.Bits(), 1);
    // Each row is found from its own surface's lDelta, because the strides can differ in size and,
    // for a bottom-up surface, in sign. The offset is signed for that reason.
    for (LONG y = 0; y < from->sizlBitmap.cy; ++y)
        std::memcpy(static_cast<BYTE*>(to->pvScan0) + static_cast<ptrdiff_t>(y) * to->lDelta,
                    static_cast<const BYTE*>(from->pvScan0) +
                        static_cast<ptrdiff_t>(y) * from->lDelta,
                    rowBytes);
    copy->widthBytes = source.widthBytes;
    return copy;
}

} // namespace gwes

using namespace gwes;

// ---- Device contexts ----------------------------------------------------------------------------

HDC GetDC(HWND window) {
    GdiLock lock(DisplayLock());
    // A null window means the whole display: a context with no window, which ReleaseDC accepts
    // back with a null window.
    if (window != nullptr)
        return NewWindowDC(window, false);
    if (!Screen().enabled) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return NewDeviceContext(false);
}

HDC GetWindowDC(HWND window) {
    GdiLock lock(DisplayLock());
    // For a window this differs from GetDC only in asking for the whole window; for null the two
    // do the same.
    if (window != nullptr)
        return NewWindowDC(window, true);
    if (!Screen().enabled) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return NewDeviceContext(false);
}

int ReleaseDC(HWND window, HDC hdc) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    // Memory device contexts and those of CreateDCW are deleted, not released; a window's
    // context is released for its own window only.
    if (dc == nullptr || dc->memory || dc->device || dc->window != window)
        return 0;
    RemoveObject(hdc);
    return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
    GdiLock lock(DisplayLock());
    // A null handle is allowed and gives a memory context with no driver device, while a bad
    // handle fails.
    DeviceContext* dc = hdc != nullptr ? FindDC(hdc) : nullptr;
    if (hdc != nullptr && dc == nullptr)
        return nullptr;
    // The new context shares the driver device of the one given. It starts with the stock 1x1
    // monochrome bitmap selected, so a bitmap of the wanted size has to be selected before
    // drawing.
    return NewDeviceContext(true, dc ? dc->device : nullptr);
}

BOOL DeleteDC(HDC hdc) {
    // Kept outside the block so that the module is released last, when the context is gone and
    // this function's lock has been dropped. The device is disabled before RemoveObject because it
    // is reached through the context. A memory context that merely shares a device leaves it
    // running.
    kernel::Module* driver = nullptr;
    {
        GdiLock lock(DisplayLock());
        DeviceContext* dc = FindDC(hdc);
        if (dc == nullptr)
            return FALSE;
        // A device made by CreateDCW goes down with its device context.
        if (dc->device && !dc->memory)
            driver = DisableDriverDevice(*dc->device);
        if (!RemoveObject(hdc))
            return FALSE;
    }
    ReleaseDriverModule(driver);
    return TRUE;
}

int SaveDC(HDC hdc) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return 0;
    // The whole state is copied and the current one stays in force. The result is the new depth,
    // so the first save returns 1, and 0 is free to mean failure.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedLevel) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return FALSE;
    const int levels = static_cast<int>(dc->saved.size());
    // Negative levels count back from the latest save: with three saved, -1 is level 3 and -3 is
    // level 1. Both 0 and -4, which works out as 0, are refused below.
    const int level = savedLevel < 0 ? levels + 1 + savedLevel : savedLevel;
    if (level < 1 || level > levels)
        return FALSE;
    dc->state = dc->saved[static_cast<size_t>(level - 1)];
    // The restored level and those above it are dropped: restoring level 2 of 3 leaves one saved
    // state.
    dc->saved.resize(static_cast<size_t>(level - 1));
    return TRUE;
}

// For pens, brushes, fonts and bitmaps the result is the handle that was selected before, which
// programs use to put the old object back. A region returns its type instead. On failure the
// context's state stays as it was.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    auto object = FindObject(handle);
    if (dc == nullptr || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DCState& state = dc->state;
    switch (object->kind) {
    case ObjectKind::Pen: {
        // Read before the slot is overwritten, after which the old object can no longer be reached
        // from the state.
        HGDIOBJ previous = state.pen->handle;
        state.pen = Use<PenObject>(std::static_pointer_cast<PenObject>(object), dc);
        return previous;
    }
    case ObjectKind::Brush: {
        HGDIOBJ previous = state.brush->handle;
        state.brush = Use<BrushObject>(std::static_pointer_cast<BrushObject>(object), dc);
        return previous;
    }
    case ObjectKind::Font: {
        HGDIOBJ previous = state.font->handle;
        state.font = Use<FontObject>(std::static_pointer_cast<FontObject>(object), dc);
        return previous;
    }
    case ObjectKind::Bitmap: {
        auto bitmap = std::static_pointer_cast<BitmapObject>(object);
        // A bitmap draws in one device context at a time (the stock bitmap in any number).
        if (!dc->memory || (!bitmap->stock && bitmap->uses > 0 && bitmap->owner != dc)) {
            // Reached for a context that is not a memory one, or for a bitmap in use by another
            // context. Selecting a bitmap again into the context that owns it passes the test.
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        HGDIOBJ previous = state.bitmap->handle;
        state.bitmap = Use<BitmapObject>(bitmap, dc);
        return previous;
    }
    case ObjectKind::Region: {
        // SelectClipRgn stores a copy, so the region object does not become part of the context
        // and there is no previous handle to return.
        const int type = SelectClipRgn(hdc, static_cast<HRGN>(handle));
        return type == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
    }
    // Palettes, icons and device contexts end up here.
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ handle) {
    GdiLock lock(DisplayLock());
    auto object = FindObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reported as success though nothing is removed, so programs may delete stock handles like
    // their own.
    if (object->stock)
        return TRUE;
    // Device contexts and icons have calls of their own: deleting a context here would skip
    // disabling its driver device. An object still in use has to be deselected first.
    if (object->kind == ObjectKind::DC || object->kind == ObjectKind::Icon || object->uses > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return RemoveObject(handle) ? TRUE : FALSE;
}

namespace {

int CopyOut(const void* record, int recordSize, int size, LPVOID buffer) {
    // A null buffer asks for the size needed; `size` is not looked at.
    if (buffer == nullptr)
        return recordSize;
    // A negative size has to stop here, before the cast to size_t would turn it into a huge count.
    if (size <= 0)
        return 0;
    // A short buffer gets the start of the record and the count says how much: asking for 4 bytes
    // of a longer record copies 4.
    const int n = std::min(size, recordSize);
    std::memcpy(buffer, record, static_cast<size_t>(n));
    return n;
}

} // namespace

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    GdiLock lock(DisplayLock());
    auto object = FindObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (object->kind) {
    case ObjectKind::Pen: {
        auto* pen = static_cast<PenObject*>(object.get());
        // A LOGPEN keeps its width in x; y is always 0 here, and CreatePenIndirect ignores it in
        // turn.
        const LOGPEN record{pen->style, POINT{pen->width, 0}, pen->color};
        return CopyOut(&record, sizeof record, size, buffer);
    }
    case ObjectKind::Brush: {
        auto* brush = static_cast<BrushObject*>(object.get());
        // The last field is 0 for pattern brushes too, so the record doesn't lead back to the
        // pattern bitmap.
        const LOGBRUSH record{brush->style, brush->color, 0};
        return CopyOut(&record, sizeof record, size, buffer);
    }
    case ObjectKind::Font: {
        auto* font = static_cast<FontObject*>(object.get());
        return CopyOut(&font->logFont, sizeof font->logFont, size, buffer);
    }
    case ObjectKind::Palette: {
        auto* palette = static_cast<PaletteObject*>(object.get());
        // Only the number of entries is returned, as a 2-byte value, not the colours.
        const WORD count = static_cast<WORD>(palette->entries.size());
        return CopyOut(&count, sizeof count, size, buffer);
    }
    case ObjectKind::Bitmap: {
        auto* bitmap = static_cast<BitmapObject*>(object.get());
        // Zeroed first, so a bitmap that is not a DIB section reports null bits.
        DIBSECTION record{};
        record.dsBm.bmType = 0;
        record.dsBm.bmWidth = bitmap->Width();
        record.dsBm.bmHeight = bitmap->Height();
        record.dsBm.bmWidthBytes = bitmap->widthBytes;
        record.dsBm.bmPlanes = 1;
        record.dsBm.bmBitsPixel = static_cast<WORD>(bitmap->space.Bits());
        if (bitmap->dib) {
            record.dsBm.bmBits = bitmap->surface->pvBits;
            record.dsBmih = bitmap->header;
            record.dsBitfields[0] = bitmap->space.masks[0];
            record.dsBitfields[1] = bitmap->space.masks[1];
            record.dsBitfields[2] = bitmap->space.masks[2];
            // A DIB section fills the whole DIBSECTION when the buffer has room, or when only the
            // size is asked for. A smaller buffer, such as one for a BITMAP, falls through and
            // gets just the BITMAP part.
            if (size >= static_cast<int>(sizeof(DIBSECTION)) || buffer == nullptr)
                return CopyOut(&record, sizeof record, size, buffer);
        }
        return CopyOut(&record.dsBm, sizeof record.dsBm, size, buffer);
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ handle) {
    GdiLock lock(DisplayLock());
    auto object = FindObject(handle);
    if (!object)
        return 0;
    switch (object->kind) {
    case ObjectKind::DC:
        return static_cast<DeviceContext*>(object.get())->memory ? OBJ_MEMDC : OBJ_DC;
    // Icons have no OBJ_* number, so they give the same 0 as an unknown handle.
    case ObjectKind::Icon:
        return 0;
    default:
        // Relies on ObjectKind's values being the OBJ_* numbers; a new kind must keep to that or
        // get a case of its own.
        return static_cast<DWORD>(object->kind);
    }
}

HGDIOBJ GetStockObject(int index) {
    GdiLock lock(DisplayLock());
    auto object = StockObject(index);
    return object ? object->handle : nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return nullptr;
    switch (type) {
    case OBJ_PEN:
        return dc->state.pen->handle;
    case OBJ_BRUSH:
        return dc->state.brush->handle;
    case OBJ_FONT:
        return dc->state.font->handle;
    case OBJ_PAL:
        return dc->state.palette->handle;
    case OBJ_BITMAP:
        // Only memory contexts are given a bitmap, so this slot alone needs the null check.
        return dc->state.bitmap ? dc->state.bitmap->handle : nullptr;
    default:
        return nullptr;
    }
}

// ---- Attributes ---------------------------------------------------------------------------------

namespace {

// Runs `change` on the state of a device context; `fail` is the result for a bad handle.
template <class R, class F>
R WithState(HDC hdc, R fail, F change) {
    // The lock is held while `change` runs, so the context can't be deleted by another thread in
    // between.
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    return dc ? change(dc->state) : fail;
}

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    // std::exchange stores the new value and returns the old one, which is the result these
    // setters owe their caller.
    return WithState(hdc, CLR_INVALID,
                     [&](DCState& s) { return std::exchange(s.textColor, color); });
}
COLORREF GetTextColor(HDC hdc) {
    return WithState(hdc, CLR_INVALID, [](DCState& s) { return s.textColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return WithState(hdc, CLR_INVALID, [&](DCState& s) { return std::exchange(s.bkColor, color); });
}
COLORREF GetBkColor(HDC hdc) {
    return WithState(hdc, CLR_INVALID, [](DCState& s) { return s.bkColor; });
}
int SetBkMode(HDC hdc, int mode) {
    // Refused before the handle is looked up, so a bad mode leaves the state alone and does not
    // set the last error.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return WithState(hdc, 0, [&](DCState& s) { return std::exchange(s.bkMode, mode); });
}
int GetBkMode(HDC hdc) {
    return WithState(hdc, 0, [](DCState& s) { return s.bkMode; });
}
int SetROP2(HDC hdc, int rop2) {
    // The valid codes run from R2_BLACK (1) to R2_WHITE (16), so a result of 0 can't be mistaken
    // for a previous code.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE)
        return 0;
    return WithState(hdc, 0, [&](DCState& s) { return std::exchange(s.rop2, rop2); });
}
int GetROP2(HDC hdc) {
    return WithState(hdc, 0, [](DCState& s) { return s.rop2; });
}
int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return WithState(hdc, 0, [&](DCState& s) { return std::exchange(s.fillMode, mode); });
}
int GetPolyFillMode(HDC hdc) {
    return WithState(hdc, 0, [](DCState& s) { return s.fillMode; });
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    return WithState(hdc, FALSE, [&](DCState& s) {
        // The old origin is written out before it is replaced; null means the caller doesn't want
        // it.
        if (previous != nullptr)
            *previous = s.brushOrg;
        s.brushOrg = POINT{x, y};
        return TRUE;
    });
}
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    return WithState(hdc, FALSE, [&](DCState& s) {
        // Only the stored position changes; nothing is drawn.
        if (previous != nullptr)
            *previous = s.position;
        s.position = POINT{x, y};
        return TRUE;
    });
}
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT position) {
    if (position == nullptr)
        return FALSE;
    return WithState(hdc, FALSE, [&](DCState& s) {
        *position = s.position;
        return TRUE;
    });
}

// ---- Pens, brushes, fonts -----------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
    // Other styles fail rather than being drawn as solid.
    if (style != PS_SOLID && style != PS_NULL && style != PS_DASH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    auto pen = MakePen(static_cast<UINT>(style), color);
    // Widths of 0 and below become 1, and GetObjectW then reports 1 as well.
    pen->width = std::max(1, width);
    return static_cast<HPEN>(AddObject(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (pen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    GdiLock lock(DisplayLock());
    return static_cast<HBRUSH>(AddObject(SolidBrush(color)));
}

HBRUSH CreatePatternBrush(HBITMAP handle) {
    GdiLock lock(DisplayLock());
    auto bitmap = FindBitmap(handle);
    if (!bitmap)
        return nullptr;
    auto brush = std::make_shared<BrushObject>();
    brush->style = BS_PATTERN;
    // The brush owns a copy of the pixels, so the bitmap can be drawn on, selected or deleted
    // afterwards without changing the pattern.
    brush->pattern = CopyBitmap(*bitmap);
    if (!brush->pattern) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBRUSH>(AddObject(brush));
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (logFont == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    auto font = std::make_shared<FontObject>();
    font->logFont = *logFont;
    // The caller's name may fill the array with no terminator. Ending it here bounds later reads,
    // at the cost of the last character of such a name.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(font));
}

// ---- Device bitmaps -----------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::Bitmap)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (planes != 1 || BitmapFormatOfBits(bitsPerPixel) == 0 || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    if (width == 0 || height == 0) {
        width = height = 1;
        bitsPerPixel = 1;
        bits = nullptr;
    }
    auto bitmap = NewDeviceBitmap(DeviceBitmapSpace(bitsPerPixel), width, height);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bits != nullptr) {
        // The program's rows are top-down, each a multiple of 2 bytes.
        const auto* from = static_cast<const BYTE*>(bits);
        SURFOBJ* so = bitmap->surface.get();
        const size_t rowBytes = RowBytes(width, bitsPerPixel, 1);
        for (LONG y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta,
                        from + static_cast<size_t>(y) * static_cast<size_t>(bitmap->widthBytes),
                        rowBytes);
    }
    return static_cast<HBITMAP>(AddObject(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::Bitmap)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || width < 0 || height < 0)
        return nullptr;
    if (width == 0 || height == 0)
        return CreateBitmap(0, 0, 1, 1, nullptr);
    ColorSpace space;
    if (dc->memory) {
        space = dc->state.bitmap->space;
    } else if (dc->device) {
        space = dc->device->space;
    } else {
        if (!Screen().enabled) {
            SetLastError(ERROR_NOT_READY);
            return nullptr;
        }
        space = Screen().space;
    }
    auto bitmap = NewDeviceBitmap(space, width, height);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(AddObject(bitmap));
}

// ---- System colours ---------------------------------------------------------------------------

namespace {

// The device's standard colour scheme, by COLOR_* index: grey faces, a dark blue caption and
// selection, white windows.
constexpr std::array<COLORREF, COLOR_GRADIENTINACTIVECAPTION + 1> kSystemColors = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(255, 255, 255), // COLOR_BACKGROUND
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(192, 192, 192), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(192, 192, 192), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),       // COLOR_3DDKSHADOW
    RGB(223, 223, 223), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(192, 192, 192), // COLOR_STATIC
    RGB(0, 0, 0),       // COLOR_STATICTEXT
    RGB(0, 0, 128),     // COLOR_GRADIENTACTIVECAPTION
    RGB(128, 128, 128), // COLOR_GRADIENTINACTIVECAPTION
};

bool KnownSystemColor(int index) {
    // The sign is tested first, since a negative index cast to size_t would become very large.
    return index >= 0 && static_cast<size_t>(index) < kSystemColors.size();
}

} // namespace

DWORD GetSysColor(int index) {
    // An unknown index gives 0 with no error set, the same value as black; GetSysColorBrush is the
    // call that tells them apart.
    return KnownSystemColor(index) ? kSystemColors[static_cast<size_t>(index)] : 0;
}

HBRUSH GetSysColorBrush(int index) {
    if (!KnownSystemColor(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GdiLock lock(DisplayLock());
    // Made on first use and kept: stock objects that DeleteObject leaves alone.
    static std::array<std::shared_ptr<BrushObject>, kSystemColors.size()> brushes;
    // The reference lets the first call fill the slot, and later calls return the same handle. The
    // lock taken above keeps two threads from both filling it.
    auto& brush = brushes[static_cast<size_t>(index)];
    if (!brush)
        brush = MakeStock(SolidBrush(kSystemColors[static_cast<size_t>(index)]));
    return static_cast<HBRUSH>(brush->handle);
}
