// Fonts and text masks with FreeType and the DejaVu fonts.
//
// One FreeType library serves every font; creating and destroying faces is serialised on its
// lock. Each font owns its face, sized once, and a cache of rendered glyphs guarded by the
// font's own lock (a FreeType face is not thread-safe).
#include "eng_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "eng_pixels.h"

namespace gwes::text {
namespace {

constexpr LONG kDefaultCharHeight = 12;
constexpr LONG kMaxHeight = 1024;
// Synthetic italics lean by 0.2 of the height (about 11 degrees), in 16.16.
constexpr FT_Fixed kShear = 0x3333;

enum class Family { Sans, Mono, Serif };

struct GlyphBits {
    LONG left = 0; // from the pen to the bitmap's left column
    LONG top = 0;  // from the baseline up to the bitmap's top row
    LONG width = 0;
    LONG rows = 0;
    LONG advance = 0;       // whole pixels
    std::vector<BYTE> bits; // (width + 7) / 8 bytes a row, MSB first, rows top-down
};

std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

// The process's FreeType library, made on first use and kept for the life of the process.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0)
            made = nullptr;
        return made;
    }();
    return library;
}

Family FamilyOf(const std::u16string& faceName) {
    std::string name;
    for (char16_t c : faceName)
        name.push_back(c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?');
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has("mono") || has("courier") || has("console") || has("consolas") || has("fixed") ||
        has("terminal") || has("typewriter"))
        return Family::Mono;
    if (has("sans"))
        return Family::Sans;
    if (has("serif") || has("times") || has("roman") || has("georgia") || has("bookman") ||
        has("garamond") || has("palatino") || has("schoolbook") || has("cambria"))
        return Family::Serif;
    return Family::Sans;
}

std::string FileName(Family family, bool bold, bool italic) {
    const char* base = family == Family::Mono    ? "DejaVuSansMono"
                       : family == Family::Serif ? "DejaVuSerif"
                                                 : "DejaVuSans";
    const char* slant = family == Family::Serif ? "Italic" : "Oblique";
    std::string name = base;
    if (bold || italic)
        name += "-";
    if (bold)
        name += "Bold";
    if (italic)
        name += slant;
    return name + ".ttf";
}

} // namespace

class Font {
  public:
    Font(FT_Face face, std::filesystem::path file, bool embolden, bool shear)
        : face_(face), file_(std::move(file)), embolden_(embolden), shear_(shear) {}
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() {
        std::lock_guard<std::mutex> hold(LibraryLock());
        FT_Done_Face(face_);
    }

    // Sizes the face for the description and computes the metrics. False when FreeType
    // refuses the size.
    bool Setup(const FontDesc& desc);

    const FontMetrics& Metrics() const { return metrics_; }
    const std::filesystem::path& File() const { return file_; }
    std::mutex& Lock() const { return lock_; }
    // The rendered glyph of a code point; call with Lock() held.
    const GlyphBits& Glyph(char32_t code) const;

  private:
    FT_Face face_;
    std::filesystem::path file_;
    bool embolden_;
    bool shear_;
    FT_F26Dot6 emboldenStrength_ = 0;
    FontMetrics metrics_;
    mutable std::mutex lock_;
    mutable std::unordered_map<char32_t, GlyphBits> glyphs_;
};

bool Font::Setup(const FontDesc& desc) {
    LONG height = desc.height == 0 ? -kDefaultCharHeight : desc.height;
    height = std::clamp<LONG>(height, -kMaxHeight, kMaxHeight);
    const int64_t unitsPerEm = face_->units_per_EM > 0 ? face_->units_per_EM : 2048;
    // The cell is the face's Windows ascent and descent where it has them.
    int64_t winAscent = face_->ascender;
    int64_t winDescent = -face_->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    const int64_t cellUnits = std::max<int64_t>(1, winAscent + winDescent);
    // Em size in 26.6 pixels: the character height, or the cell height scaled to the em.
    int64_t em64 = height < 0 ? int64_t{-height} * 64
                              : (int64_t{height} * 64 * unitsPerEm + cellUnits / 2) / cellUnits;
    em64 = std::max<int64_t>(em64, 64);
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(em64), 72, 72) != 0)
        return false;
    if (shear_) {
        FT_Matrix matrix{0x10000, kShear, 0, 0x10000};
        FT_Set_Transform(face_, &matrix, nullptr);
    }
    emboldenStrength_ = static_cast<FT_F26Dot6>(std::max<int64_t>(em64 / 24, 32));

    auto scale = [&](int64_t units) {
        return static_cast<LONG>((units * em64 + 32 * unitsPerEm) / (64 * unitsPerEm));
    };
    metrics_.ascent = scale(winAscent);
    metrics_.descent = height > 0 ? height - metrics_.ascent : scale(winDescent);
    metrics_.height = metrics_.ascent + metrics_.descent;
    metrics_.internalLeading = metrics_.height - static_cast<LONG>((em64 + 32) / 64);
    metrics_.externalLeading = 0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
        metrics_.aveCharWidth = scale(os2->xAvgCharWidth);
    } else {
        std::lock_guard<std::mutex> hold(lock_);
        metrics_.aveCharWidth = Glyph(U'x').advance;
    }
    metrics_.maxCharWidth = scale(face_->max_advance_width);
    metrics_.weight = desc.weight;
    metrics_.italic = desc.italic;
    return true;
}

const GlyphBits& Font::Glyph(char32_t code) const {
    if (auto found = glyphs_.find(code); found != glyphs_.end())
        return found->second;
    GlyphBits glyph;
    const FT_UInt index = FT_Get_Char_Index(face_, code); // 0, the missing-glyph box, if absent
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
        FT_GlyphSlot slot = face_->glyph;
        FT_Pos advance = slot->advance.x;
        if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Embolden(&slot->outline, emboldenStrength_);
            advance += emboldenStrength_;
        }
        glyph.advance = static_cast<LONG>((advance + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<LONG>(bitmap.width);
            glyph.rows = static_cast<LONG>(bitmap.rows);
            const size_t rowBytes = (bitmap.width + 7) / 8;
            const size_t pitch =
                static_cast<size_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
            glyph.bits.resize(rowBytes * bitmap.rows);
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                // A negative pitch stores the rows bottom-up.
                const unsigned from = bitmap.pitch < 0 ? bitmap.rows - 1 - row : row;
                std::memcpy(glyph.bits.data() + row * rowBytes, bitmap.buffer + from * pitch,
                            rowBytes);
            }
        }
    }
    return glyphs_.emplace(code, std::move(glyph)).first->second;
}

namespace {

// One decoded character: its code point, the UTF-16 unit it starts at and how many it takes.
struct Character {
    char32_t code;
    size_t unit;
    size_t units;
};

std::vector<Character> Decode(std::u16string_view text) {
    std::vector<Character> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t code = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            out.push_back({code, i, 2});
            i += 2;
        } else {
            // An unpaired surrogate draws as the replacement character.
            const bool lone = c >= 0xD800 && c <= 0xDFFF;
            out.push_back({lone ? char32_t{0xFFFD} : char32_t{c}, i, 1});
            i += 1;
        }
    }
    return out;
}

struct Registry {
    std::mutex lock;
    std::vector<std::filesystem::path> folders; // empty: the system's folders
    std::map<std::string, std::optional<std::filesystem::path>> files;
    std::map<std::tuple<int, bool, bool, LONG>, std::shared_ptr<const Font>> fonts;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // kept for the life of the process
    return *registry;
}

std::vector<std::filesystem::path> SearchFolders(const Registry& registry) {
    if (!registry.folders.empty())
        return registry.folders;
    std::vector<std::filesystem::path> folders = {
        "/usr/share/fonts/truetype/dejavu",     "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
        "/usr/share/fonts/truetype/ttf-dejavu", "/usr/share/fonts",        "/usr/local/share/fonts",
    };
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
        folders.push_back(std::filesystem::path(home) / ".fonts");
    }
    return folders;
}

// The path of a font file: each folder directly first, then each folder's subfolders. Cached,
// misses included, until the folders change. Call with the registry lock held.
std::optional<std::filesystem::path> FindFile(Registry& registry, const std::string& name) {
    if (auto known = registry.files.find(name); known != registry.files.end())
        return known->second;
    std::optional<std::filesystem::path> found;
    const auto folders = SearchFolders(registry);
    std::error_code ec;
    for (const auto& folder : folders) {
        if (std::filesystem::is_regular_file(folder / name, ec)) {
            found = folder / name;
            break;
        }
    }
    for (size_t i = 0; !found && i < folders.size(); ++i) {
        std::filesystem::recursive_directory_iterator it(
            folders[i], std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == name && it->is_regular_file(ec)) {
                found = it->path();
                break;
            }
        }
        ec.clear();
    }
    registry.files[name] = found;
    return found;
}

// Opens a face and sizes it. Call with the registry lock held.
std::shared_ptr<const Font> Load(const std::filesystem::path& file, const FontDesc& desc,
                                 bool embolden, bool shear) {
    FT_Face face = nullptr;
    {
        std::lock_guard<std::mutex> hold(LibraryLock());
        FT_Library library = Library();
        if (library == nullptr || FT_New_Face(library, file.c_str(), 0, &face) != 0)
            return nullptr;
    }
    auto font = std::make_shared<Font>(face, file, embolden, shear);
    if (!font->Setup(desc))
        return nullptr;
    return font;
}

} // namespace

std::shared_ptr<const Font> OpenFont(const FontDesc& desc) {
    const Family family = FamilyOf(desc.faceName);
    const bool bold = desc.weight >= 600;
    const bool italic = desc.italic;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const auto key = std::make_tuple(static_cast<int>(family), bold, italic, desc.height);
    if (auto cached = registry.fonts.find(key); cached != registry.fonts.end())
        return cached->second;

    // The style's own face first; then the upright face sheared, the regular face emboldened,
    // or both; then the same in DejaVu Sans.
    struct Choice {
        Family family;
        bool boldFile, italicFile, embolden, shear;
    };
    std::vector<Choice> choices;
    for (Family f : {family, Family::Sans}) {
        choices.push_back({f, bold, italic, false, false});
        if (italic)
            choices.push_back({f, bold, false, false, true});
        if (bold)
            choices.push_back({f, false, italic, true, false});
        if (bold && italic)
            choices.push_back({f, false, false, true, true});
        if (f == Family::Sans)
            break;
    }
    for (const Choice& choice : choices) {
        const auto file =
            FindFile(registry, FileName(choice.family, choice.boldFile, choice.italicFile));
        if (!file)
            continue;
        if (auto font = Load(*file, desc, choice.embolden, choice.shear)) {
            registry.fonts.emplace(key, font);
            return font;
        }
    }
    return nullptr;
}

FontMetrics GetMetrics(const Font& font) {
    return font.Metrics();
}

std::filesystem::path FontFile(const Font& font) {
    return font.File();
}

SIZE GetTextExtent(const Font& font, std::u16string_view text, std::vector<LONG>* advances) {
    if (advances != nullptr)
        advances->assign(text.size(), 0);
    const auto characters = Decode(text);
    std::lock_guard<std::mutex> hold(font.Lock());
    int64_t width = 0;
    for (const Character& c : characters) {
        const LONG advance = font.Glyph(c.code).advance;
        width += advance;
        if (advances != nullptr)
            (*advances)[c.unit] = advance;
    }
    return SIZE{static_cast<LONG>(std::min<int64_t>(width, 0x7FFFFFFF)), font.Metrics().height};
}

RECTL GetInkBounds(const Font& font, std::u16string_view text) {
    const auto characters = Decode(text);
    std::lock_guard<std::mutex> hold(font.Lock());
    int64_t pen = 0;
    bool any = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const Character& c : characters) {
        const GlyphBits& g = font.Glyph(c.code);
        if (g.width > 0 && g.rows > 0) {
            const int64_t l = pen + g.left, t = -int64_t{g.top};
            const int64_t r = l + g.width, b = t + g.rows;
            left = any ? std::min(left, l) : l;
            top = any ? std::min(top, t) : t;
            right = any ? std::max(right, r) : r;
            bottom = any ? std::max(bottom, b) : b;
            any = true;
        }
        pen += g.advance;
    }
    return RECTL{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                 static_cast<LONG>(bottom)};
}

BOOL DrawTextMask(const Font& font, std::u16string_view text, SURFOBJ* mask, LONG originX,
                  LONG baselineY, const std::vector<LONG>& advances) {
    eng::Surface view;
    if (!eng::ViewSurface(mask, view) || view.ops->bpp != 1)
        return FALSE;
    const auto characters = Decode(text);
    std::lock_guard<std::mutex> hold(font.Lock());
    int64_t pen = originX;
    for (const Character& c : characters) {
        const GlyphBits& g = font.Glyph(c.code);
        const size_t rowBytes = (static_cast<size_t>(g.width) + 7) / 8;
        const int64_t x0 = pen + g.left;
        const int64_t y0 = int64_t{baselineY} - g.top;
        for (LONG gy = 0; gy < g.rows; ++gy) {
            const int64_t y = y0 + gy;
            if (y < 0 || y >= view.cy)
                continue;
            BYTE* row = view.Row(static_cast<LONG>(y));
            const BYTE* bits = g.bits.data() + static_cast<size_t>(gy) * rowBytes;
            for (LONG gx = 0; gx < g.width; ++gx) {
                const int64_t x = x0 + gx;
                if (x >= 0 && x < view.cx && eng::PixelLayout<1>::Get(bits, gx))
                    eng::PixelLayout<1>::Put(row, static_cast<LONG>(x), 1);
            }
        }
        if (c.unit < advances.size()) {
            pen += advances[c.unit];
            if (c.units == 2 && c.unit + 1 < advances.size())
                pen += advances[c.unit + 1];
        } else {
            pen += g.advance;
        }
    }
    return TRUE;
}

void SetFontFolders(std::vector<std::filesystem::path> folders) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.folders = std::move(folders);
    registry.files.clear();
    registry.fonts.clear();
}

} // namespace gwes::text
