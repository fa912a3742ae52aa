// The input panel (SIP): whether it shows, where it lies, and the input methods the device
// offers. Handhelds before platform version 3 have no input panel.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "input_panel.h"
#include "pphost.h"
#include "sipapi.h"
#include "window.h"

namespace {

// The input method every device has.
constexpr char16_t kKeyboardName[] = u"Keyboard";
constexpr CLSID kKeyboardClass = {
    0x6F1E9B40, 0x52A3, 0x11D2, {0x9A, 0x3C, 0x00, 0x60, 0x08, 0x2A, 0x1C, 0x5E}};
// The menu bar of the Pocket PC lies below the input panel.
constexpr LONG kMenuBarHeight = 26;

constexpr char16_t kClassesKey[] = u"CLSID";
constexpr char16_t kInputMethodValue[] = u"IsSIPInputMethod";

std::mutex gLock;
bool gShown = false; // guarded by gLock

// Sets the last error itself, so callers just return FALSE. Each Sip function asks this before it
// looks at its arguments, so on an older platform even a bad argument gives ERROR_NOT_SUPPORTED.
bool HasInputPanel() {
    if (host::CurrentSystemInfo().majorVersion >= 3)
        return true;
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

// Gives -1 for a character that is no hex digit, which makes ParseClassId reject the whole text.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" as a class id.
std::optional<CLSID> ParseClassId(std::u16string_view text) {
    // A dot stands for one hex digit; the braces and hyphens must match exactly.
    constexpr std::u16string_view kShape = u"{........-....-....-....-............}";
    if (text.size() != kShape.size())
        return std::nullopt;
    BYTE bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] != u'.') {
            if (text[i] != kShape[i])
                return std::nullopt;
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        // Two digits share a byte, the first ending in the high half: "6F" makes 0x06, then 0x6F.
        // The shape has 32 dots, so the index stays below 16.
        bytes[nibble / 2] = static_cast<BYTE>(bytes[nibble / 2] << 4 | digit);
        ++nibble;
    }
    CLSID id{};
    // The bytes are in the order of the text, so the three numeric fields are put together by
    // shifts, whatever the machine's byte order. Data4 is a byte array and is copied as it stands.
    id.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
               static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(id.Data4, bytes + 8, 8);
    return id;
}

// A string value of a key, cut to MAX_PATH - 1 characters; nothing when it is missing or not a
// string.
std::optional<std::u16string> ReadText(HKEY key, LPCWSTR name) {
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    // One character is held back from the query, as a registry string may be stored without its
    // NUL.
    DWORD bytes = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    buffer[MAX_PATH - 1] = u'\0';
    return std::u16string(buffer);
}

// The keyboard, then every input method the registry lists, each class id once.
std::vector<IMENUMINFO> InputMethods() {
    std::vector<IMENUMINFO> methods;
    // The first entry with a class id wins: the keyboard is added first, so a registry key with
    // the same id can neither repeat nor rename it.
    auto add = [&](const std::u16string& name, const CLSID& id) {
        for (const IMENUMINFO& known : methods)
            if (std::memcmp(&known.clsid, &id, sizeof id) == 0)
                return;
        // Zeroed, so the name copied below ends in a NUL even when it is cut.
        IMENUMINFO info{};
        const size_t count = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.begin(), count, info.szName);
        info.clsid = id;
        methods.push_back(info);
    };
    add(kKeyboardName, kKeyboardClass);
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassesKey, 0, KEY_READ, &classes) != ERROR_SUCCESS)
        return methods;
    for (DWORD index = 0;; ++index) {
        WCHAR keyName[REG_MAX_KEY_NAME + 1] = {};
        // The call overwrites the length with that of the name it found, so it is set to the full
        // buffer on each pass.
        DWORD length = REG_MAX_KEY_NAME + 1;
        const LONG result =
            RegEnumKeyExW(classes, index, keyName, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            continue;
        const auto id = ParseClassId(keyName);
        HKEY method = nullptr;
        if (!id || RegOpenKeyExW(classes, keyName, 0, KEY_READ, &method) != ERROR_SUCCESS)
            continue;
        // The marker must be the string "1"; a number value of 1 does not count. A missing marker
        // compares unequal.
        const auto marker = ReadText(method, kInputMethodValue);
        // A null name reads the key's default value, which holds the method's display name.
        const auto name = ReadText(method, nullptr);
        RegCloseKey(method);
        if (marker == u"1" && name)
            add(*name, *id);
    }
    RegCloseKey(classes);
    return methods;
}

} // namespace

BOOL SipShowIM(DWORD flags) {
    if (!HasInputPanel())
        return FALSE;
    if (flags & ~static_cast<DWORD>(SIPF_ON)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard guard(gLock);
        gShown = (flags & SIPF_ON) != 0;
    }
    gwes::ShowInputPanelWindow((flags & SIPF_ON) != 0);
    return TRUE;
}

BOOL SipEnumIM(IMENUMPROC callback) {
    if (!HasInputPanel())
        return FALSE;
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The list is complete before the first call and gLock is not held, so a callback may itself
    // show or hide the panel. A callback that returns FALSE ends the listing, yet the result is
    // still TRUE.
    for (IMENUMINFO info : InputMethods()) {
        if (!callback(&info))
            break;
    }
    return TRUE;
}

BOOL SipGetInfo(SIPINFO* info) {
    if (!HasInputPanel())
        return FALSE;
    if (!info || info->cbSize != sizeof(SIPINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT work = gwes::CurrentWorkArea();
    bool shown;
    {
        std::lock_guard guard(gLock);
        shown = gShown;
    }
    // With a work area ending at 320, the panel's bottom edge is 294, leaving 26 rows for the menu
    // bar.
    const LONG panelBottom = work.bottom - kMenuBarHeight;
    info->fdwFlags = shown ? SIPF_ON : SIPF_OFF;
    // Filled in even while the panel is hidden: it tells where the panel would lie.
    info->rcSipRect = RECT{work.left, panelBottom - SIP_PANEL_HEIGHT, work.right, panelBottom};
    info->rcVisibleDesktop =
        RECT{work.left, work.top, work.right, shown ? info->rcSipRect.top : panelBottom};
    info->dwImDataSize = 0;
    info->pvImData = nullptr;
    return TRUE;
}
