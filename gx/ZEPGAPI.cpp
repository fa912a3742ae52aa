// ZEPGAPI: the game display library's exports in front of the device's own library.
//
// By default every call goes to the device's library, which lets the game write the panel. A
// game that asks for the wide canvas (GXUseWideCanvas before GXOpenDisplay) while the display
// filter is in force gets the virtual frame buffer instead: the filter's shared memory, mapped
// into the game's process, and a refresh thread that tells the filter every 100 ms of the device
// clock which part of the virtual screen the game may have changed, while it draws.
//
// Installed as gx.dll, the device's own library is kept beside it as "ZEPgx.dll"; installed
// under its own name it loads the untouched "gx.dll". The own file name tells which.
#include <atomic>
#include <cstdint>

#include "DriverChain.h"
#include "DriverClient.h"
#include "VideoProtocol.h"
#include "gx.h"
#include "windows.h"

namespace {

namespace vp = video_protocol;

constexpr WCHAR kStandInName[] = u"gx.dll"; // the own name when standing in for the library
constexpr WCHAR kKeptLibrary[] = u"ZEPgx.dll";
constexpr WCHAR kDeviceLibrary[] = u"gx.dll";
constexpr DWORD kModuleNameChars = 260;
constexpr int kFrameBufferNameBytes = 259;
constexpr DWORD kRefreshPeriodMs = 100;

// The device's library and its twelve entries, each possibly missing.
struct RealLibrary {
    bool tried = false;
    HMODULE module = nullptr;
    LPCWSTR name = nullptr;
    PFN_GXOpenDisplay OpenDisplay = nullptr;
    PFN_GXCloseDisplay CloseDisplay = nullptr;
    PFN_GXBeginDraw BeginDraw = nullptr;
    PFN_GXEndDraw EndDraw = nullptr;
    PFN_GXOpenInput OpenInput = nullptr;
    PFN_GXCloseInput CloseInput = nullptr;
    PFN_GXGetDisplayProperties GetDisplayProperties = nullptr;
    PFN_GXGetDefaultKeys GetDefaultKeys = nullptr;
    PFN_GXSuspend Suspend = nullptr;
    PFN_GXResume Resume = nullptr;
    PFN_GXSetViewport SetViewport = nullptr;
    PFN_GXIsDisplayDRAMBuffer IsDisplayDRAMBuffer = nullptr;
};

// The module-wide state of the game's process. The game's calls use it from the game's threads;
// the refresh thread reads only the refresh rectangle, which GXSetViewport may change at any
// moment, and so is kept in atomics: rows (top in the high half, bottom in the low one; 0 for
// the whole screen) and the screen width.
struct ProxyState {
    HMODULE self = nullptr;
    RealLibrary real;
    bool canvas = false;
    bool open = false;
    HANDLE mapping = nullptr;
    void* view = nullptr;  // what MapViewOfFile gave, for unmapping
    BYTE* frame = nullptr; // the top scan line, the game's pointer
    bool drawing = false;
    bool input = false;
    bool suspended = false;
    bool suspendedDrawing = false;
    bool suspendedInput = false;
    std::atomic<uint64_t> refreshRows{0};
    std::atomic<LONG> refreshWidth{0};
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE stop = nullptr;
    HANDLE done = nullptr;
    // While the library is unloaded the loader's lock is held: the display filter is then told
    // from a thread of its own, never from the unloading thread, which must not wait for the
    // graphics system while a graphics thread may be waiting to load a library.
    bool detaching = false;
};

ProxyState& State() {
    static ProxyState state;
    return state;
}

template <class Entry>
void Resolve(HMODULE module, LPCWSTR name, Entry* entry) {
    *entry = ExportOf<Entry>(module, name);
}

// Loads the device's library once; it stays loaded for the life of the process.
RealLibrary& Real() {
    ProxyState& state = State();
    RealLibrary& real = state.real;
    if (real.tried)
        return real;
    real.tried = true;
    WCHAR own[kModuleNameChars] = {};
    GetModuleFileNameW(state.self, own, kModuleNameChars);
    const LPCWSTR name = wcsstr(own, kStandInName) ? kKeptLibrary : kDeviceLibrary;
    HMODULE module = LoadLibraryW(name);
    if (module && module == state.self) {
        // A name that finds this library again (installed as "GX.DLL") must not make every
        // call come back here.
        FreeLibrary(module);
        module = nullptr;
    }
    if (!module)
        return real;
    real.module = module;
    real.name = name;
    Resolve(module, u"" GX_NAME_OPEN_DISPLAY, &real.OpenDisplay);
    Resolve(module, u"" GX_NAME_CLOSE_DISPLAY, &real.CloseDisplay);
    Resolve(module, u"" GX_NAME_BEGIN_DRAW, &real.BeginDraw);
    Resolve(module, u"" GX_NAME_END_DRAW, &real.EndDraw);
    Resolve(module, u"" GX_NAME_OPEN_INPUT, &real.OpenInput);
    Resolve(module, u"" GX_NAME_CLOSE_INPUT, &real.CloseInput);
    Resolve(module, u"" GX_NAME_GET_DISPLAY_PROPERTIES, &real.GetDisplayProperties);
    Resolve(module, u"" GX_NAME_GET_DEFAULT_KEYS, &real.GetDefaultKeys);
    Resolve(module, u"" GX_NAME_SUSPEND, &real.Suspend);
    Resolve(module, u"" GX_NAME_RESUME, &real.Resume);
    Resolve(module, u"" GX_NAME_SET_VIEWPORT, &real.SetViewport);
    Resolve(module, u"" GX_NAME_IS_DISPLAY_DRAM_BUFFER, &real.IsDisplayDRAMBuffer);
    return real;
}

// A forwarded call: the entry's result, or a zero result when the library or entry is missing.
template <class Entry, class... Args>
auto Forward(Entry entry, Args... args) -> decltype(entry(args...)) {
    if (!entry)
        return decltype(entry(args...)){};
    return entry(args...);
}

bool FilterInForce() {
    return DriverEscape(static_cast<int>(vp::kEscapeFilterPresent), 0, nullptr, 0, nullptr) ==
           static_cast<int>(vp::kFilterIdentity);
}

DWORD WINAPI SendRawInputNow(LPVOID parameter) {
    const LONG value = static_cast<LONG>(reinterpret_cast<intptr_t>(parameter));
    if (FilterInForce())
        DriverEscape(static_cast<int>(vp::kEscapeRawPen), sizeof value,
                     reinterpret_cast<LPCSTR>(&value), 0, nullptr);
    return 0;
}

void SendRawInput(LONG value) {
    LPVOID parameter = reinterpret_cast<LPVOID>(static_cast<intptr_t>(value));
    const ProxyState& state = State();
    if (state.detaching && !state.input)
        return; // nothing to give back
    if (!state.detaching) {
        SendRawInputNow(parameter);
        return;
    }
    // At the end of a process no thread can be started any more; the input then stays as the
    // game left it.
    if (HANDLE helper = CreateThread(nullptr, 0, SendRawInputNow, parameter, 0, nullptr)) {
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
}

GXDisplayProperties CanvasProperties() {
    GXDisplayProperties properties{};
    static_assert(sizeof properties == sizeof(vp::GXDisplayProperties));
    if (DriverEscape(static_cast<int>(vp::kEscapeGXProperties), 0, nullptr, sizeof properties,
                     reinterpret_cast<LPSTR>(&properties)) != 1)
        properties = GXDisplayProperties{};
    return properties;
}

// ---- Refresh thread ---------------------------------------------------------------------------

void SendRefresh(HDC screen) {
    if (!screen)
        return;
    const ProxyState& state = State();
    const uint64_t rows = state.refreshRows.load(std::memory_order_relaxed);
    const int code = static_cast<int>(vp::kEscapeFrameChanged);
    if (rows == 0) {
        ExtEscape(screen, code, 0, nullptr, 0, nullptr);
        return;
    }
    const RECTL rect{0, static_cast<LONG>(rows >> 32),
                     state.refreshWidth.load(std::memory_order_relaxed),
                     static_cast<LONG>(rows & 0xFFFFFFFFu)};
    ExtEscape(screen, code, sizeof rect, reinterpret_cast<LPCSTR>(&rect), 0, nullptr);
}

DWORD WINAPI RefreshThread(LPVOID) {
    ProxyState& state = State();
    HDC screen = GetDC(nullptr);
    while (WaitForSingleObject(state.stop, kRefreshPeriodMs) == WAIT_TIMEOUT)
        SendRefresh(screen);
    SendRefresh(screen);
    if (screen)
        ReleaseDC(nullptr, screen);
    SetEvent(state.done);
    return 0;
}

void CloseThreadHandles(ProxyState& state) {
    for (HANDLE* handle : {&state.thread, &state.stop, &state.done}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
    state.threadId = 0;
}

bool StartRefreshThread(ProxyState& state) {
    state.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state.stop && state.done)
        state.thread = CreateThread(nullptr, 0, RefreshThread, nullptr, 0, &state.threadId);
    if (!state.thread) {
        CloseThreadHandles(state);
        return false;
    }
    SetThreadPriority(state.thread, THREAD_PRIORITY_ABOVE_NORMAL);
    return true;
}

// Ends the refresh thread after its last refresh. The thread may have been ended with the
// process before it could say it is done, and at the process's end it may be the thread that
// unloads this library: neither may block the unload.
void StopRefreshThread(ProxyState& state) {
    if (!state.thread)
        return;
    SetEvent(state.stop);
    SetThreadPriority(state.thread, THREAD_PRIORITY_HIGHEST);
    if (GetCurrentThreadId() != state.threadId) {
        const HANDLE ends[2] = {state.done, state.thread};
        WaitForMultipleObjects(2, ends, FALSE, INFINITE);
        WaitForSingleObject(state.thread, INFINITE);
    }
    CloseThreadHandles(state);
}

// ---- Exports ----------------------------------------------------------------------------------

int CloseInput();
int EndDraw();

int OpenDisplay(HWND window, DWORD flags) {
    ProxyState& state = State();
    if (state.open)
        return 0;
    if (!state.canvas) {
        const int result = Forward(Real().OpenDisplay, window, flags);
        state.open = result != 0;
        return result;
    }
    WCHAR name[kFrameBufferNameBytes / sizeof(WCHAR) + 1] = {};
    if (DriverEscape(static_cast<int>(vp::kEscapeFrameBufferName), 0, nullptr,
                     kFrameBufferNameBytes, reinterpret_cast<LPSTR>(name)) <= 0)
        return 0;
    name[kFrameBufferNameBytes / sizeof(WCHAR)] = 0;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name);
    if (!mapping)
        return 0;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return 0;
    }
    const GXDisplayProperties properties = CanvasProperties();
    BYTE* frame = static_cast<BYTE*>(view);
    if (properties.cbyPitch < 0 && properties.cyHeight > 0)
        frame += static_cast<ptrdiff_t>(-static_cast<int64_t>(properties.cbyPitch)) *
                 (properties.cyHeight - 1);
    state.mapping = mapping;
    state.view = view;
    state.frame = frame;
    state.refreshRows.store(0, std::memory_order_relaxed);
    state.open = true;
    return 1;
}

int CloseDisplay() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    if (!state.canvas) {
        state.open = false;
        return Forward(Real().CloseDisplay);
    }
    EndDraw();
    CloseInput();
    UnmapViewOfFile(state.view);
    CloseHandle(state.mapping);
    state.view = nullptr;
    state.frame = nullptr;
    state.mapping = nullptr;
    state.suspended = false;
    state.open = false;
    return 1;
}

void* BeginDraw() {
    ProxyState& state = State();
    if (!state.open)
        return nullptr;
    if (!state.canvas)
        return Forward(Real().BeginDraw);
    if (!state.view || (!state.thread && !StartRefreshThread(state)))
        return nullptr;
    state.drawing = true;
    return state.frame;
}

int EndDraw() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    if (!state.canvas)
        return Forward(Real().EndDraw);
    StopRefreshThread(state);
    state.drawing = false;
    return 1;
}

// While the game holds the input, the display filter hands the pen on in panel coordinates and
// leaves the keys unturned.
int OpenInput() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    SendRawInput(1);
    state.input = true;
    return Forward(Real().OpenInput);
}

int CloseInput() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    SendRawInput(0);
    state.input = false;
    return Forward(Real().CloseInput);
}

GXDisplayProperties GetDisplayProperties() {
    if (State().canvas)
        return CanvasProperties();
    return Forward(Real().GetDisplayProperties);
}

GXKeyList GetDefaultKeys(int options) {
    return Forward(Real().GetDefaultKeys, options);
}

int Suspend() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    if (!state.canvas)
        return Forward(Real().Suspend);
    if (!state.suspended) {
        state.suspendedDrawing = state.drawing;
        state.suspendedInput = state.input;
        if (state.drawing)
            EndDraw();
        if (state.input)
            CloseInput();
        state.suspended = true;
    }
    return 1;
}

int Resume() {
    ProxyState& state = State();
    if (!state.open)
        return 0;
    if (!state.canvas)
        return Forward(Real().Resume);
    if (state.suspended) {
        if (state.suspendedDrawing)
            BeginDraw();
        if (state.suspendedInput)
            OpenInput();
        state.suspended = false;
    }
    return 1;
}

// In canvas mode: the rows (top, height) of the virtual screen that the refresh thread reports,
// within the screen; a height of 0 (after clamping) means the whole screen.
int SetViewport(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2) {
    ProxyState& state = State();
    if (!state.canvas)
        return Forward(Real().SetViewport, top, height, reserved1, reserved2);
    const DWORD screenWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    const DWORD screenHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
    top = top < screenHeight ? top : screenHeight;
    height = height < screenHeight - top ? height : screenHeight - top;
    state.refreshWidth.store(static_cast<LONG>(screenWidth), std::memory_order_relaxed);
    state.refreshRows.store(height > 0 ? (uint64_t{top} << 32) | (top + height) : 0,
                            std::memory_order_relaxed);
    return 1;
}

int IsDisplayDRAMBuffer() {
    if (State().canvas)
        return 1;
    return Forward(Real().IsDisplayDRAMBuffer);
}

template <class Function>
FARPROC Entry(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

MODULE_EXPORT const MODULE_NAMED_EXPORT ModuleNamedExports[] = {
    {GX_NAME_OPEN_DISPLAY, Entry(&OpenDisplay)},
    {GX_NAME_CLOSE_DISPLAY, Entry(&CloseDisplay)},
    {GX_NAME_BEGIN_DRAW, Entry(&BeginDraw)},
    {GX_NAME_END_DRAW, Entry(&EndDraw)},
    {GX_NAME_OPEN_INPUT, Entry(&OpenInput)},
    {GX_NAME_CLOSE_INPUT, Entry(&CloseInput)},
    {GX_NAME_GET_DISPLAY_PROPERTIES, Entry(&GetDisplayProperties)},
    {GX_NAME_GET_DEFAULT_KEYS, Entry(&GetDefaultKeys)},
    {GX_NAME_SUSPEND, Entry(&Suspend)},
    {GX_NAME_RESUME, Entry(&Resume)},
    {GX_NAME_SET_VIEWPORT, Entry(&SetViewport)},
    {GX_NAME_IS_DISPLAY_DRAM_BUFFER, Entry(&IsDisplayDRAMBuffer)},
    {nullptr, nullptr},
};

// The frame buffer to read, while the display is open on the wide canvas; no refresh follows.
MODULE_EXPORT void* GXBeginRead() {
    const ProxyState& state = State();
    return state.open && state.canvas ? state.frame : nullptr;
}

MODULE_EXPORT int GXIsWideCanvasPresent() {
    return IsCanvasActive() ? 1 : 0;
}

// Chooses the wide canvas (non-zero) or the device's library (0) for the next GXOpenDisplay.
// The wide canvas is had only while the display filter is in force. While the display is open
// the choice stays. Returns the mode in force.
MODULE_EXPORT int GXUseWideCanvas(int request) {
    ProxyState& state = State();
    if (!state.open)
        state.canvas = request != 0 && IsCanvasActive();
    return state.canvas ? 1 : 0;
}

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ProxyState& state = State();
        state.self = static_cast<HMODULE>(module);
        state.real = RealLibrary{};
        GXUseWideCanvas(0);
    } else if (reason == DLL_PROCESS_DETACH) {
        // At the end of the process the device's library, loaded after this one, has gone
        // first and closed its own display; it is called only while it is still there.
        ProxyState& state = State();
        if (state.real.module && GetModuleHandleW(state.real.name) != state.real.module)
            state.real = RealLibrary{true};
        state.detaching = true;
        CloseDisplay();
    }
    return TRUE;
}
