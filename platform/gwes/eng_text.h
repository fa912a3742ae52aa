// Text for the graphics engine: fonts chosen from a logical description, rendered with FreeType
// from the system's DejaVu fonts, without anti-aliasing.
//
// A string is drawn by rendering its glyphs into a 1-bit mask (most significant bit first, rows
// top-down) and blitting the text colour through that mask (eng_raster.h, kTextRop). Advances
// are whole pixels (hinted), with no kerning, so that an extent is the sum of the advances the
// renderer steps by. Fonts and their glyphs are cached; every function is thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winddi.h"

namespace gwes::text {

// What a program asks for, as its logical font says it.
struct FontDesc {
    // Pixels. Negative: character (em) height; positive: cell height (ascent + descent);
    // 0: the default, a 12-pixel character height. Sizes beyond 1024 pixels are cut to 1024.
    LONG height = 0;
    LONG weight = 400; // 600 and more is bold
    bool italic = false;
    // Face names choose the family: "Courier New", "Courier" and monospace names -> DejaVu Sans
    // Mono; "Times New Roman" and serif names -> DejaVu Serif; everything else -> DejaVu Sans.
    std::u16string faceName;
};

struct FontMetrics {
    LONG height = 0;          // ascent + descent: the cell
    LONG ascent = 0;          // cell top to baseline
    LONG descent = 0;         // baseline to cell bottom
    LONG internalLeading = 0; // cell height minus character height
    LONG externalLeading = 0;
    LONG aveCharWidth = 0;
    LONG maxCharWidth = 0;
    LONG weight = 400;
    bool italic = false;
};

class Font;

// The font for a description, shared and cached; null when no DejaVu font can be loaded (the
// fonts are missing). Bold uses the family's bold face (a synthetic emboldening when the file is
// missing); italic the oblique or italic face when present, else the upright face sheared.
PLATFORM_API std::shared_ptr<const Font> OpenFont(const FontDesc& desc);

PLATFORM_API FontMetrics GetMetrics(const Font& font);

// The font file a font renders from (for diagnostics and tests).
PLATFORM_API std::filesystem::path FontFile(const Font& font);

// The size of a string: the sum of its advance widths by the font's cell height. `advances`,
// when given, receives each UTF-16 unit's advance (0 for the second unit of a surrogate pair).
PLATFORM_API SIZE GetTextExtent(const Font& font, std::u16string_view text,
                                std::vector<LONG>* advances = nullptr);

// The box of the glyphs' bitmaps, relative to the baseline origin of the string (x right,
// y down: the top is negative above the baseline). Empty (all zero) when nothing is set.
PLATFORM_API RECTL GetInkBounds(const Font& font, std::u16string_view text);

// Renders a string into a 1-bit engine bitmap: glyph pixels are set (ORed) with the string's
// baseline origin at (originX, baselineY) of the mask; pixels outside the mask are dropped.
// `advances`, when not empty, gives the pen's step per UTF-16 unit (as ExtTextOut's widths) in
// place of the glyph advances. FALSE for a mask that is not a usable 1-bit bitmap.
PLATFORM_API BOOL DrawTextMask(const Font& font, std::u16string_view text, SURFOBJ* mask,
                               LONG originX, LONG baselineY,
                               const std::vector<LONG>& advances = {});

// Where the font files are looked for (each folder, then its subfolders) in place of the
// system's font folders. Changing them drops the engine's cache of fonts (fonts already opened
// stay usable); tests use it to see missing or partial font sets. An empty list restores the
// system's folders.
PLATFORM_API void SetFontFolders(std::vector<std::filesystem::path> folders);

} // namespace gwes::text
