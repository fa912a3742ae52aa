// The characters of the keyboard's keys: the US layout, with shift, caps lock and control.
#include "keyboard.h"

namespace keyboard {
namespace {

constexpr UINT32 kVkBack = 0x08;
constexpr UINT32 kVkTab = 0x09;
constexpr UINT32 kVkReturn = 0x0D;
constexpr UINT32 kVkShift = 0x10;
constexpr UINT32 kVkControl = 0x11;
constexpr UINT32 kVkMenu = 0x12;
constexpr UINT32 kVkCapital = 0x14;
constexpr UINT32 kVkEscape = 0x1B;
constexpr UINT32 kVkSpace = 0x20;
constexpr UINT32 kVkNumpad0 = 0x60;
constexpr UINT32 kVkDivide = 0x6F;
constexpr UINT32 kVkLShift = 0xA0;
constexpr UINT32 kVkRShift = 0xA1;
constexpr UINT32 kVkLControl = 0xA2;
constexpr UINT32 kVkRControl = 0xA3;
constexpr UINT32 kVkLMenu = 0xA4;
constexpr UINT32 kVkRMenu = 0xA5;

// The digits' characters under shift.
constexpr char16_t kShiftedDigits[] = u")!@#$%^&*(";

// The punctuation keys: virtual key, character, character under shift.
struct Punctuation {
    UINT32 key;
    char16_t plain;
    char16_t shifted;
};
constexpr Punctuation kPunctuation[] = {
    {0xBA, u';', u':'},  {0xBB, u'=', u'+'}, {0xBC, u',', u'<'},  {0xBD, u'-', u'_'},
    {0xBE, u'.', u'>'},  {0xBF, u'/', u'?'}, {0xC0, u'`', u'~'},  {0xDB, u'[', u'{'},
    {0xDC, u'\\', u'|'}, {0xDD, u']', u'}'}, {0xDE, u'\'', u'"'},
};

// The numeric keypad from VK_NUMPAD0: digits, then * + (separator) - . /
constexpr char16_t kKeypad[] = u"0123456789*+\0-./";

// A null state array reads as every key up, which lets callers without modifier state pass null.
// The key is used as an index without a range check; the callers here pass only the constants
// above.
bool Down(const UINT8* keyState, UINT32 key) {
    return keyState && (keyState[key] & KeyStateDownFlag);
}

// A modifier counts as held whether the state marks its general code or just its left or right
// one, so a state that records only one of them still works.
bool AnyDown(const UINT8* keyState, UINT32 either, UINT32 left, UINT32 right) {
    return Down(keyState, either) || Down(keyState, left) || Down(keyState, right);
}

} // namespace

KEY_STATE_FLAGS ShiftStateOf(const UINT8* keyState) {
    KEY_STATE_FLAGS flags = 0;
    if (AnyDown(keyState, kVkControl, kVkLControl, kVkRControl))
        flags |= KeyShiftAnyCtrlFlag;
    if (AnyDown(keyState, kVkShift, kVkLShift, kVkRShift))
        flags |= KeyShiftAnyShiftFlag;
    if (AnyDown(keyState, kVkMenu, kVkLMenu, kVkRMenu))
        flags |= KeyShiftAnyAltFlag;
    // Caps lock is read from the toggled bit, so holding the key down does not matter, only
    // whether it is latched. This test bypasses Down and so needs its own null check.
    if (keyState && (keyState[kVkCapital] & KeyStateToggledFlag))
        flags |= KeyShiftCapitalFlag;
    return flags;
}

// Tries letters, digits, keypad and punctuation in turn, then the few keys left over. Control
// changes letters only, and Alt changes nothing: Ctrl+2 still gives '2'.
WCHAR CharacterOf(UINT32 virtualKey, const UINT8* keyState) {
    // Only the low byte selects the key, so 0x141 is handled as 0x41, the letter A.
    const UINT32 key = virtualKey & 0xFF;
    const KEY_STATE_FLAGS shiftState = ShiftStateOf(keyState);
    const bool shift = (shiftState & KeyShiftAnyShiftFlag) != 0;
    if (key >= u'A' && key <= u'Z') {
        // Control wins over shift and caps lock: for C, 0x43 - 0x41 + 1 gives 3.
        if (shiftState & KeyShiftAnyCtrlFlag)
            return static_cast<WCHAR>(key - u'A' + 1); // control characters 1 ... 26
        // Shift and caps lock cancel each other out: either one alone gives a capital, both
        // together a small letter.
        const bool upper = shift != ((shiftState & KeyShiftCapitalFlag) != 0);
        return static_cast<WCHAR>(upper ? key : key - u'A' + u'a');
    }
    // Caps lock leaves digits alone. Shift+2 takes index 2 of the shifted row, '@'.
    if (key >= u'0' && key <= u'9')
        return shift ? kShiftedDigits[key - u'0'] : static_cast<WCHAR>(key);
    // Shift has no effect here. The separator, 0x6C, lands on index 12, the embedded zero, and so
    // gives no character.
    if (key >= kVkNumpad0 && key <= kVkDivide)
        return kKeypad[key - kVkNumpad0];
    for (const auto& p : kPunctuation) {
        if (p.key == key)
            return shift ? p.shifted : p.plain;
    }
    switch (key) {
    case kVkSpace:
        return u' ';
    case kVkReturn:
        return u'\r';
    case kVkBack:
        return u'\b';
    case kVkTab:
        return u'\t';
    case kVkEscape:
        return 0x1B;
    default:
        return 0;
    }
}

} // namespace keyboard
