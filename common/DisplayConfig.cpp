// The configuration record: initial state, text form writer and reader, field tokenizer.
#include "DisplayConfig.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr WCHAR kSeparator[] = u"|";

bool IsHighSurrogate(WCHAR unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Copies at most `capacity` - 1 units of `source` into `target` and terminates it. Reads no
// further than `capacity` units of `source`, so a field without a NUL is safe to copy. A text
// that is cut never ends in the first half of a surrogate pair.
void CopyBounded(WCHAR* target, size_t capacity, const WCHAR* source) {
    size_t length = wcsnlen(source, capacity - 1);
    if (length == capacity - 1 && source[length] != 0 && length > 0 &&
        IsHighSurrogate(source[length - 1]))
        --length;
    std::memcpy(target, source, length * sizeof(WCHAR));
    target[length] = 0;
}

template <size_t N>
void CopyBounded(WCHAR (&target)[N], const WCHAR* source) {
    CopyBounded(target, N, source);
}

// One step of the field scan that `cursor` holds; see NextField.
WCHAR* TakeField(WCHAR*& cursor, WCHAR* text, const WCHAR* delimiters) {
    if (text)
        cursor = text;
    if (!cursor)
        return nullptr;
    if (!delimiters)
        delimiters = u"";
    WCHAR* const end = cursor + wcslen(cursor);
    WCHAR* const field = cursor;
    WCHAR* next;
    if (*cursor == delimiters[0]) {
        // A delimiter right at the cursor: an empty field.
        *cursor = 0;
        next = cursor + 1;
    } else {
        size_t length = wcscspn(cursor, delimiters);
        cursor[length] = 0;
        next = field + length + 1;
    }
    // Past the text's NUL nothing is left, so a delimiter at the very end gives no field.
    cursor = next >= end ? nullptr : next;
    return field;
}

// The cursor that NextField continues from. Each thread scans on its own, so a scan in one
// thread never disturbs another's.
thread_local WCHAR* tFieldCursor = nullptr;

} // namespace

void InitDisplayConfig(DisplayConfig& config) {
    std::memset(&config, 0, sizeof config);
    config.Size = DISPLAY_CONFIG_SIZE;
}

BOOL FormatDisplayConfig(WCHAR* text, const DisplayConfig& config) {
    if (!text)
        return FALSE;
    // The record may come in binary from outside with texts that fill their field without a
    // NUL; bounded copies keep the writer inside the fields.
    WCHAR name[CONFIG_NAME_CHARS];
    WCHAR reservedText[CONFIG_RESERVED_TEXT_CHARS];
    CopyBounded(name, config.Name);
    CopyBounded(reservedText, config.ReservedText);
    // The longest possible text (31 + 15 characters, 16 integers of at most 11 characters and
    // 17 separators) is 239 units, so the print always fits.
    _snwprintf(
        text, CONFIG_TEXT_CHARS,
        u"%s%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%s%s%d%s%d", name, kSeparator,
        static_cast<int>(config.Width), kSeparator, static_cast<int>(config.Height), kSeparator,
        static_cast<int>(config.Rotation), kSeparator, static_cast<int>(config.Flags), kSeparator,
        static_cast<int>(config.Reserved1), kSeparator, static_cast<int>(config.TextEmphasis),
        kSeparator, static_cast<int>(config.Reserved2), kSeparator, static_cast<int>(config.Output),
        kSeparator, static_cast<int>(config.OutputWidth), kSeparator,
        static_cast<int>(config.OutputHeight), kSeparator, static_cast<int>(config.Reserved3),
        kSeparator, static_cast<int>(config.Reserved4), kSeparator,
        static_cast<int>(config.OutputBitsPerPixel), kSeparator,
        static_cast<int>(config.OutputRefresh), kSeparator, reservedText, kSeparator,
        static_cast<int>(config.Reserved5), kSeparator, static_cast<int>(config.Reserved6));
    return TRUE;
}

BOOL ParseDisplayConfig(DisplayConfig& config, WCHAR* text) {
    InitDisplayConfig(config);
    if (!text)
        return TRUE;
    // A cursor of its own: parsing never disturbs a scan the caller has open with NextField.
    WCHAR* cursor = nullptr;
    WCHAR* field = TakeField(cursor, text, kSeparator);

    // Each step takes the next field; false once the text has no more fields, which leaves
    // every later field in its initial state.
    auto text_field = [&](auto& target) {
        if (!field)
            return false;
        CopyBounded(target, field);
        field = TakeField(cursor, nullptr, kSeparator);
        return true;
    };
    auto number_field = [&](auto& target) {
        if (!field)
            return false;
        int value = 0;
        if (swscanf(field, u"%d", &value) == 1)
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        field = TakeField(cursor, nullptr, kSeparator);
        return true;
    };

    text_field(config.Name) && number_field(config.Width) && number_field(config.Height) &&
        number_field(config.Rotation) && number_field(config.Flags) &&
        number_field(config.Reserved1) && number_field(config.TextEmphasis) &&
        number_field(config.Reserved2) && number_field(config.Output) &&
        number_field(config.OutputWidth) && number_field(config.OutputHeight) &&
        number_field(config.Reserved3) && number_field(config.Reserved4) &&
        number_field(config.OutputBitsPerPixel) && number_field(config.OutputRefresh) &&
        text_field(config.ReservedText) && number_field(config.Reserved5) &&
        number_field(config.Reserved6);
    return TRUE;
}

WCHAR* NextField(WCHAR* text, const WCHAR* delimiters) {
    return TakeField(tFieldCursor, text, delimiters);
}
