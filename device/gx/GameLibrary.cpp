// gx.dll, the device's game display library: a game opens the display for its window and then,
// between GXBeginDraw and GXEndDraw, writes the panel's video memory itself. What the panel is
// (its memory, pitches, depth and format) comes from the display driver's game-information
// escape; a panel whose memory the processor cannot address cannot be opened. The default keys
// are the keyboard's hardware buttons: the direction pad, its action button and the application
// buttons.
//
// One display per device: the state below is the library's, shared by whatever game has it
// open, and guarded by one lock.
#include <mutex>

#include "gx.h"
#include "windows.h"

namespace {

struct LibraryState {
    std::mutex lock;
    bool open = false;
    bool drawing = false;
    bool input = false;
    bool suspended = false;
    GXGameInformation info{}; // what the driver answered when the display was opened
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// Asks the display driver in force for the frame buffer; false when it is refused.
bool QueryGameInformation(GXGameInformation* info) {
    *info = GXGameInformation{};
    info->size = sizeof *info;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    const int result = ExtEscape(screen, static_cast<int>(GX_ESCAPE_GAME_INFORMATION), 0, nullptr,
                                 sizeof *info, reinterpret_cast<LPSTR>(info));
    ReleaseDC(nullptr, screen);
    if (result != 1 || !info->frameBuffer || info->width == 0 || info->height == 0) {
        *info = GXGameInformation{};
        return false;
    }
    return true;
}

// The hardware buttons: the pad, its action button (start) and the application buttons A to C,
// at their places below the screen (the pad in the middle, the application buttons at the
// sides) as the case of an upright device has them.
GXKeyList HardwareButtons(int options, LONG width, LONG height) {
    const LONG padX = width / 2;
    const LONG padY = height + 24;
    GXKeyList keys{};
    keys.vkUp = VK_UP;
    keys.ptUp = {padX, padY - 12};
    keys.vkDown = VK_DOWN;
    keys.ptDown = {padX, padY + 12};
    keys.vkLeft = VK_LEFT;
    keys.ptLeft = {padX - 12, padY};
    keys.vkRight = VK_RIGHT;
    keys.ptRight = {padX + 12, padY};
    keys.vkA = VK_APP1;
    keys.ptA = {16, padY};
    keys.vkB = VK_APP2;
    keys.ptB = {48, padY};
    keys.vkC = VK_APP3;
    keys.ptC = {width - 48, padY};
    keys.vkStart = VK_RETURN;
    keys.ptStart = {padX, padY};
    if (options == GX_LANDSCAPEKEYS) {
        // The device turned a quarter to the left: the pad's up button points left, its left
        // button down, and so on round.
        keys.vkLeft = VK_UP;
        keys.vkDown = VK_LEFT;
        keys.vkRight = VK_DOWN;
        keys.vkUp = VK_RIGHT;
        keys.ptLeft = {padX, padY - 12};
        keys.ptDown = {padX - 12, padY};
        keys.ptRight = {padX, padY + 12};
        keys.ptUp = {padX + 12, padY};
    }
    return keys;
}

// ---- Entries ----------------------------------------------------------------------------------

// Opens the display for `window` (null, or a window of the device). 0 when it is open already
// or the display driver gives no frame buffer a game can write.
int OpenDisplay(HWND window, DWORD /*flags*/) {
    if (window && !IsWindow(window))
        return 0;
    GXGameInformation info;
    if (!QueryGameInformation(&info))
        return 0;
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (state.open)
        return 0;
    state.open = true;
    state.drawing = false;
    state.suspended = false;
    state.info = info;
    return 1;
}

int CloseDisplay() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.open)
        return 0;
    state.open = false;
    state.drawing = false;
    state.suspended = false;
    state.input = false;
    state.info = GXGameInformation{};
    return 1;
}

// The top-left pixel of the panel, for the game to write until GXEndDraw. Null while the
// display is closed or suspended.
void* BeginDraw() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.open || state.suspended)
        return nullptr;
    state.drawing = true;
    return state.info.frameBuffer;
}

int EndDraw() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.open || !state.drawing)
        return 0;
    state.drawing = false;
    return 1;
}

// The game takes the hardware buttons (their keys reach its window) until GXCloseInput.
int OpenInput() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    state.input = true;
    return 1;
}

int CloseInput() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.input)
        return 0;
    state.input = false;
    return 1;
}

// The panel's geometry; all zero where a game cannot write the panel.
GXDisplayProperties GetDisplayProperties() {
    GXGameInformation info;
    GXDisplayProperties properties{};
    if (!QueryGameInformation(&info))
        return properties;
    properties.cxWidth = info.width;
    properties.cyHeight = info.height;
    properties.cbxPitch = info.xPitch;
    properties.cbyPitch = info.yPitch;
    properties.cBPP = static_cast<LONG>(info.bitsPerPixel);
    properties.ffFormat = info.format;
    return properties;
}

GXKeyList GetDefaultKeys(int options) {
    return HardwareButtons(options, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// While suspended (the game is not in front) the game may not draw: a draw phase in progress
// ends, and GXBeginDraw gives nothing until GXResume.
int Suspend() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.open)
        return 0;
    state.suspended = true;
    state.drawing = false;
    return 1;
}

int Resume() {
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.open)
        return 0;
    state.suspended = false;
    return 1;
}

// The scan lines a game changes, which limit what a library copies from a buffer in ordinary
// memory to the panel. This panel is written directly and nothing is ever copied, so there is
// nothing to limit: 0.
int SetViewport(DWORD, DWORD, DWORD, DWORD) {
    return 0;
}

// False: the pointer GXBeginDraw gives is the panel's video memory, not a buffer in ordinary
// memory copied to it.
int IsDisplayDRAMBuffer() {
    return 0;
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

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH)
        CloseDisplay();
    return TRUE;
}
