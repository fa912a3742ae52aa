// The display configuration record and its "|"-separated text form.
//
// The record crosses deliverables in binary (the display filter copies it whole to the input
// filters and to escape clients), so its 164-byte layout is fixed, offsets included.
#pragma once

#include <cstddef>

#include "windows.h"

// Option bits of `DisplayConfig::Flags`. Every other bit is carried through unchanged.
inline constexpr DWORD CFG_ZOOM = 0x01;             // the whole virtual screen is scaled down
inline constexpr DWORD CFG_ARROW_PAN = 0x08;        // arrow keys pan while not zoomed
inline constexpr DWORD CFG_HIDE_NAV_PAD = 0x10;     // no navigation pad on the panel
inline constexpr DWORD CFG_KEEP_AFTER_RESET = 0x40; // the filters stay in force over a reset

inline constexpr DWORD DISPLAY_CONFIG_SIZE = 164;
// Units of the two text fields, NUL included: names hold at most 31 characters, the reserved
// text at most 15.
inline constexpr size_t CONFIG_NAME_CHARS = 32;
inline constexpr size_t CONFIG_RESERVED_TEXT_CHARS = 16;
// The text form of any record fits this many units with its NUL.
inline constexpr size_t CONFIG_TEXT_CHARS = 256;

struct DisplayConfig {
    DWORD Size;                                     // 164 once initialised; no reader checks it
    WCHAR Name[CONFIG_NAME_CHARS];                  // empty for the default configuration
    LONG Width;                                     // virtual width after rotation; 0 = panel's
    LONG Height;                                    // virtual height after rotation; 0 = panel's
    LONG Rotation;                                  // 0, 90, 180 or 270 degrees
    DWORD Flags;                                    // CFG_* bits
    LONG Reserved1;                                 // carried
    LONG TextEmphasis;                              // 0..100 percent, used while zoomed
    LONG Reserved2;                                 // carried
    LONG Output;                                    // 0 = none, n = n-th output of the plug-in
    LONG OutputWidth;                               // external mode width, 0 without output
    LONG OutputHeight;                              // external mode height, 0 without output
    LONG Reserved3;                                 // handed to the output plug-in unchanged
    LONG Reserved4;                                 // carried
    LONG OutputBitsPerPixel;                        // external mode depth
    LONG OutputRefresh;                             // output 1: hertz; television: 30 = NTSC
    WCHAR ReservedText[CONFIG_RESERVED_TEXT_CHARS]; // carried
    LONG Reserved5;                                 // carried
    LONG Reserved6;                                 // carried
};
static_assert(sizeof(DisplayConfig) == DISPLAY_CONFIG_SIZE);
static_assert(offsetof(DisplayConfig, Size) == 0);
static_assert(offsetof(DisplayConfig, Name) == 4);
static_assert(offsetof(DisplayConfig, Width) == 68);
static_assert(offsetof(DisplayConfig, Height) == 72);
static_assert(offsetof(DisplayConfig, Rotation) == 76);
static_assert(offsetof(DisplayConfig, Flags) == 80);
static_assert(offsetof(DisplayConfig, Reserved1) == 84);
static_assert(offsetof(DisplayConfig, TextEmphasis) == 88);
static_assert(offsetof(DisplayConfig, Reserved2) == 92);
static_assert(offsetof(DisplayConfig, Output) == 96);
static_assert(offsetof(DisplayConfig, OutputWidth) == 100);
static_assert(offsetof(DisplayConfig, OutputHeight) == 104);
static_assert(offsetof(DisplayConfig, Reserved3) == 108);
static_assert(offsetof(DisplayConfig, Reserved4) == 112);
static_assert(offsetof(DisplayConfig, OutputBitsPerPixel) == 116);
static_assert(offsetof(DisplayConfig, OutputRefresh) == 120);
static_assert(offsetof(DisplayConfig, ReservedText) == 124);
static_assert(offsetof(DisplayConfig, Reserved5) == 156);
static_assert(offsetof(DisplayConfig, Reserved6) == 160);

// Puts the record in its initial state: Size 164, empty texts, every integer 0.
void InitDisplayConfig(DisplayConfig& config);

// Writes the text form of `config` into `text`, which holds at least CONFIG_TEXT_CHARS units,
// NUL-terminated. Texts without a NUL inside their field are cut to the field's limit.
// Returns false only when `text` is null.
BOOL FormatDisplayConfig(WCHAR* text, const DisplayConfig& config);

// Initialises `config` and fills it from the text form in `text`, which is cut up in place.
// Missing fields keep their initial values, extra fields are ignored, long texts are cut to
// their field. A null text leaves the initial record. Always returns true.
BOOL ParseDisplayConfig(DisplayConfig& config, WCHAR* text);

// The field tokenizer: a non-null `text` starts a new scan, null continues the calling
// thread's scan. Returns the next field (each delimiter that ends one becomes NUL), or null
// when the scan has ended. Consecutive delimiters give empty fields; a delimiter at the very
// end of the text gives none.
WCHAR* NextField(WCHAR* text, const WCHAR* delimiters);
