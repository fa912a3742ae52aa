// The resource compiler: its errors point at the line at fault, pictures become DIBs that hold
// the same pixels (read back by an independent decoder), icon images carry their transparency
// in the AND mask, and dialog templates read back (by the platform's reader) as written.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "ResourceCompiler.h"
#include "resources.h"

namespace {

// ---- An independent reader of packed DIBs -------------------------------------------------

struct Dib {
    int width = 0;
    // As stored in the header. For an icon image this counts the colour rows and the mask rows
    // together, twice the visible height.
    int height = 0;
    int bits = 0;
    std::vector<uint32_t> colors; // 0x00RRGGBB
    // Where the pixel rows start, counted from the beginning of the header.
    size_t bitsOffset = 0;
};

// Reads a little-endian number of up to four bytes, starting with the highest one: 28 00 00 00
// gives 40. Three bytes stored as blue, green, red give 0x00RRGGBB. Reading past the end throws
// from at(), so a truncated image fails the test.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | b.at(at + static_cast<size_t>(i));
    return value;
}

// Uses the fixed offsets of a BITMAPINFOHEADER: size at 0, width at 4, height at 8, bits per pixel
// at 14 and the number of colours used at 32. There is no file header in front, because a packed
// DIB starts with this structure.
Dib ReadDib(const std::vector<uint8_t>& b) {
    Dib dib;
    EXPECT_EQ(Le(b, 0, 4), 40u);
    dib.width = static_cast<int>(Le(b, 4, 4));
    dib.height = static_cast<int>(Le(b, 8, 4));
    dib.bits = static_cast<int>(Le(b, 14, 2));
    // A count of 0 is read as no colour table, so an image with a palette has to state its count
    // for PixelAt to find its colours.
    const uint32_t used = Le(b, 32, 4);
    for (uint32_t i = 0; i < used; ++i)
        dib.colors.push_back(Le(b, 40 + 4 * i, 3));
    // Table entries take four bytes, of which the last is not a colour. With 16 colours the pixels
    // start at 40 + 64 = 104.
    dib.bitsOffset = 40 + 4 * used;
    return dib;
}

// Rows are padded to whole groups of 32 bits. Five pixels at 4 bits are 20 bits and take 4 bytes;
// 33 pixels at 8 bits are 264 bits and take 36 bytes.
size_t RowBytes(int width, int bits) {
    return (static_cast<size_t>(width) * bits + 31) / 32 * 4;
}

// Pixel (x, y), y from the top, of the colour image of rows `rows`.
uint32_t PixelAt(const std::vector<uint8_t>& b, const Dib& dib, int rows, int x, int y) {
    // Rows are stored from the bottom up, so y = 0 is the last one. The row count is a parameter
    // because the header's height of an icon image includes the mask.
    const size_t row =
        dib.bitsOffset + RowBytes(dib.width, dib.bits) * static_cast<size_t>(rows - 1 - y);
    if (dib.bits == 24)
        return Le(b, row + 3 * static_cast<size_t>(x), 3);
    const size_t bit = static_cast<size_t>(x) * dib.bits;
    const uint8_t byte = b.at(row + bit / 8);
    // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 2 starts at bit 8 and
    // is shifted down by 4, while x = 3 starts at bit 12 and is shifted by 0.
    const unsigned index = (byte >> (8 - dib.bits - bit % 8)) & ((1u << dib.bits) - 1);
    return dib.colors.at(index);
}

// Gives a picture with exactly colorCount opaque colours, provided it has at least that many
// pixels: the first pixels use each palette entry once and the rest pick at random. The entries
// differ from each other because the factor 40503 is odd and the result is kept modulo 2 to the
// power of 24.
rescomp::Picture RandomPicture(std::mt19937& random, int width, int height, int colorCount) {
    std::vector<uint32_t> palette;
    for (int i = 0; i < colorCount; ++i)
        palette.push_back(0xFF000000u | ((static_cast<uint32_t>(i) * 40503u + 12345u) & 0xFFFFFFu));
    rescomp::Picture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        picture.pixels.push_back(i < colorCount ? palette[static_cast<size_t>(i)]
                                                : palette[random() % palette.size()]);
    return picture;
}

// ---- Errors ---------------------------------------------------------------------------------

TEST(ResourceScript, ErrorsNameTheLineAtFault) {
    const struct {
        const char* label;
        const char* script;
        // The line expected in front of the message, counted from 1; 0 stands for a message
        // checked without a line. Errors in something that spans lines are expected where it
        // begins, so the unclosed comment is reported at 1 and the empty popup at 2.
        int line;
        const char* message;
    } cases[] = {
        {"unknown statement", "LANGUAGE 9\n\nCURSOR 1 \"x\"", 3, "unknown statement CURSOR"},
        {"text not closed", "STRINGTABLE {\n 1 \"open\n}", 2, "text not closed"},
        {"unknown escape", "STRINGTABLE { 1 \"a\\q\" }", 1, "unknown escape"},
        {"string id too large", "STRINGTABLE {\n 70000 \"x\" }", 2, "out of range"},
        {"string twice", "STRINGTABLE {\n 5 \"a\"\n 5 \"b\" }", 3, "defined twice"},
        {"empty string", "STRINGTABLE { 7 \"\" }", 1, "empty"},
        {"resource twice", "RCDATA 1 { 1 }\nRCDATA 1 { 2 }", 0, "defined twice"},
        {"named twice in two cases", "RCDATA Data { 1 }\nRCDATA DATA { 2 }", 0, "defined twice"},
        {"resource number 0", "RCDATA 0 { 1 }", 1, "out of range"},
        {"byte out of range", "RCDATA 2 {\n 256 }", 2, "out of range"},
        {"empty data", "RCDATA 2 { }", 1, "cannot be empty"},
        {"unknown style", "DIALOG 1 0, 0, 9, 9 STYLE WS_BOGUS { }", 1, "unknown style WS_BOGUS"},
        {"font bit without font", "DIALOG 1 0, 0, 9, 9 STYLE DS_SETFONT { }", 1, "needs a FONT"},
        {"empty popup", "MENU 1 {\n POPUP \"a\" {\n }\n}", 2, "at least one item"},
        {"bad menu option", "MENU 1 { MENUITEM \"a\", 1, BOLD }", 1, "unknown menu item option"},
        {"malformed UTF-8", "STRINGTABLE { 1 \"\xC3\x28\" }", 1, "not valid UTF-8"},
        {"missing picture", "\nBITMAP 1 \"no-such.png\"", 2, "cannot open"},
        {"not a picture", "BITMAP 1 \"make.py\"", 1, "not a PNG file"},
        {"comment not closed", "/* a\n b", 1, "comment not closed"},
        {"malformed number", "RCDATA 12ab { 1 }", 1, "malformed number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new module for each script, so that a resource of one row cannot count as a duplicate
        // in another.
        rescomp::Module module;
        std::string error;
        EXPECT_FALSE(rescomp::CompileScript(c.script, TEST_PICTURE_FOLDER, module, error));
        const std::string prefix = c.line > 0 ? std::to_string(c.line) + ": " : "";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// ---- Pictures -------------------------------------------------------------------------------

TEST(ResourceScript, BitmapsHoldEveryPixelAtTheSmallestDepth) {
    // A fixed seed makes the pictures the same in every run. The cases share the generator, so
    // reordering them changes their pixels.
    std::mt19937 random(7);
    const struct {
        int width, height, colors, bits;
    } cases[] = {{1, 1, 1, 4},    {5, 3, 2, 4},      {7, 9, 16, 4},    {3, 11, 17, 8},
                 {33, 9, 256, 8}, {17, 17, 257, 24}, {2, 200, 300, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.colors) + " colours");
        const rescomp::Picture picture = RandomPicture(random, c.width, c.height, c.colors);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(rescomp::EncodeBitmap(picture, bytes, error)) << error;
        const Dib dib = ReadDib(bytes);
        EXPECT_EQ(dib.width, c.width);
        EXPECT_EQ(dib.height, c.height);
        EXPECT_EQ(dib.bits, c.bits);
        // The size must match exactly, which rules out both missing padding and stray bytes at the
        // end.
        EXPECT_EQ(bytes.size(), dib.bitsOffset + RowBytes(c.width, c.bits) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(PixelAt(bytes, dib, c.height, x, y),
                          picture.pixels[static_cast<size_t>(y * c.width + x)] & 0xFFFFFF)
                    << "at " << x << ", " << y;
    }
    rescomp::Picture holey = RandomPicture(random, 4, 4, 3);
    // One fully transparent pixel is enough for a refusal, because a bitmap has no mask to carry
    // it.
    holey.pixels[5] = 0x00FFFFFF;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(rescomp::EncodeBitmap(holey, bytes, error));
}

TEST(ResourceScript, IconImagesKeepTransparencyInTheirMask) {
    std::mt19937 random(11);
    for (int colors : {3, 40, 300}) {
        SCOPED_TRACE(std::to_string(colors) + " colours");
        rescomp::Picture picture = RandomPicture(random, 13, 6, colors);
        // Alpha 0 and 127 are transparent, 128 and above opaque.
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            // The values around the limit of 128 repeat every five pixels. As a row has 13 pixels,
            // the pattern shifts from row to row and reaches different bits of the mask bytes.
            static constexpr uint32_t kAlpha[] = {0x00, 0x7F, 0x80, 0xFF, 0xFF};
            picture.pixels[i] = (picture.pixels[i] & 0xFFFFFFu) | (kAlpha[i % 5] << 24);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(rescomp::EncodeIconImage(picture, bytes, error)) << error;
        const Dib dib = ReadDib(bytes);
        ASSERT_EQ(dib.height, 12); // the colour image and the mask
        // The mask follows the six colour rows directly and has one bit per pixel. Its rows of 13
        // bits are padded to 4 bytes, so it takes 24 bytes.
        const size_t maskStart = dib.bitsOffset + RowBytes(13, dib.bits) * 6;
        ASSERT_EQ(bytes.size(), maskStart + RowBytes(13, 1) * 6);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 13; ++x) {
                const uint32_t argb = picture.pixels[static_cast<size_t>(y * 13 + x)];
                const bool transparent = (argb >> 24) < 128;
                // The mask is stored bottom up too, hence 5 - y, and its leftmost pixel is the
                // highest bit: x = 10 is bit 5 of byte 1.
                const uint8_t maskByte = bytes[maskStart + RowBytes(13, 1) * (5 - y) + x / 8];
                EXPECT_EQ(((maskByte >> (7 - x % 8)) & 1) != 0, transparent);
                // Transparent pixels must have colour 0. Drawing keeps the background where the
                // mask is 1 and then combines the colour by XOR, so any other colour would alter
                // the background.
                EXPECT_EQ(PixelAt(bytes, dib, 6, x, y), transparent ? 0u : (argb & 0xFFFFFF));
            }
        }
    }
}

// ---- Dialog templates -----------------------------------------------------------------------

TEST(ResourceScript, DialogTemplatesReadBackAsWritten) {
    // Mixes the forms a script allows: negative positions, styles combined with brackets and
    // numbers, titles given as text or number, and class names in different cases.
    const char* script = R"(
DIALOG 149 -3, 4, 120, 60 STYLE WS_POPUP | (WS_CAPTION | 0x4) EXSTYLE 0x80000000
    CAPTION "Nom de la configuration" FONT 9, "Tahoma" CLASS "Prompt" MENU 77
{
    CONTROL "Name:", -1, "Static", SS_LEFT, 1, 2, 3, 4
    CONTROL "", 2110, "edit", ES_AUTOHSCROLL | WS_TABSTOP, 5, 6, 7, 8, WS_EX_CLIENTEDGE
    CONTROL 165, 2133, "STATIC", SS_BITMAP, -9, 10, 11, 12
    CONTROL "T", 6004, "SysTabControl32", 0x10, 13, 14, 15, 16
}
DIALOG Plain 0, 0, 1, 1 { }
)";
    rescomp::Module module;
    std::string error;
    ASSERT_TRUE(rescomp::CompileScript(script, TEST_PICTURE_FOLDER, module, error)) << error;
    // The resources are expected in the order of the script, so index 0 is dialog 149 and index 1
    // is Plain.
    ASSERT_EQ(module.resources.size(), 2u);

    kernel::DialogTemplate dialog;
    const auto& bytes = module.resources[0].bytes;
    ASSERT_TRUE(kernel::ReadDialogTemplate(bytes.data(), bytes.size(), dialog));
    // WS_POPUP is 0x80000000, WS_CAPTION 0x00C00000, and the script adds 0x4. DS_SETFONT is not
    // written in the script; it comes from the FONT clause.
    EXPECT_EQ(dialog.header.style, 0x80C00004u | DS_SETFONT);
    EXPECT_EQ(dialog.header.dwExtendedStyle, 0x80000000u);
    EXPECT_EQ(dialog.header.x, -3);
    EXPECT_EQ(dialog.header.cy, 60);
    EXPECT_EQ(dialog.title, u"Nom de la configuration");
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.face, u"Tahoma");
    EXPECT_EQ(dialog.className.text, u"Prompt");
    EXPECT_EQ(dialog.menu.number, 77);
    // Styles are expected just as written, with nothing added: 0x10080 is WS_TABSTOP with
    // ES_AUTOHSCROLL. Id -1 becomes 0xFFFF in a WORD. The edit and static classes are stored as
    // the numbers 0x81 and 0x82 whatever their case, while a class without such a number keeps its
    // name.
    const struct {
        WORD id;
        DWORD style;
        DWORD exStyle;
        short x;
        WORD classAtom;
        std::u16string className;
        WORD titleNumber;
        std::u16string title;
    } items[] = {
        {0xFFFF, 0x0, 0, 1, 0x82, u"", 0, u"Name:"},
        {2110, 0x10080, 0x200, 5, 0x81, u"", 0, u""},
        {2133, 0xE, 0, -9, 0x82, u"", 165, u""},
        {6004, 0x10, 0, 13, 0, u"SysTabControl32", 0, u"T"},
    };
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(dialog.items.size(), std::size(items));
    for (size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const auto& item = dialog.items[i];
        EXPECT_EQ(item.header.id, items[i].id);
        EXPECT_EQ(item.header.style, items[i].style);
        EXPECT_EQ(item.header.dwExtendedStyle, items[i].exStyle);
        EXPECT_EQ(item.header.x, items[i].x);
        EXPECT_EQ(item.className.number, items[i].classAtom);
        EXPECT_EQ(item.className.text, items[i].className);
        EXPECT_EQ(item.title.number, items[i].titleNumber);
        EXPECT_EQ(item.title.text, items[i].title);
        EXPECT_TRUE(item.creationData.empty());
    }

    const auto& plain = module.resources[1].bytes;
    // Reads into the object already filled by dialog 149, so the empty title and point size 0
    // below also show that old values are replaced.
    ASSERT_TRUE(kernel::ReadDialogTemplate(plain.data(), plain.size(), dialog));
    EXPECT_EQ(dialog.header.cdit, 0);
    EXPECT_EQ(dialog.title, u"");
    EXPECT_EQ(dialog.pointSize, 0);
    // Every shortened template is refused rather than read past its end.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each shortened template gets a vector of exactly its own size, with none of the original
        // bytes behind it. Even one byte less must be refused, so the template cannot end in
        // padding that the reader ignores.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(kernel::ReadDialogTemplate(cut.data(), cut.size(), dialog)) << size;
    }
}

} // namespace
