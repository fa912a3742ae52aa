// Pictures: PNG files read with libpng, turned into the device-independent bitmaps that the
// platform's bitmap and icon resources hold.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <memory>

#include <png.h>

#include "ResourceCompiler.h"

namespace rescomp {

namespace {

// Size of the fields PutHeader writes ahead of the colour table, and itself the value of the first
// one.
constexpr uint32_t kHeaderSize = 40; // BITMAPINFOHEADER

// Little-endian, as the bitmap format stores its fields: 0x1234 becomes the bytes 34 12. Bits
// above the low 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Alpha has no middle ground in the output: 127 counts as transparent and 128 as fully opaque.
bool Transparent(uint32_t argb) {
    return (argb >> 24) < 128;
}

// Drops the alpha, so pixels that differ in alpha alone share one table entry.
uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

// Rows of `bits` pixels, each padded to a multiple of 4 bytes.
size_t Stride(int width, int bits) {
    // Rounds the row's bits up to whole 32-bit words. Ten pixels at 4 bits give (40 + 31) / 32 = 2
    // words, or 8 bytes; five pixels at 24 bits give 151 / 32 = 4 words, or 16 bytes.
    return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
}

// The colours of a picture and the depth that holds them.
struct ColorTable {
    std::vector<uint32_t> colors; // RGB, sorted; empty at 24 bits
    int bits = 24;
};

// Gathers the opaque pixels' colours, then sorts them so that std::unique, which compares
// neighbours, removes the duplicates. `withBlack` must be true when the picture has transparent
// pixels: PutColorBits looks up black for them, and the lookup throws if the table lacks it. That
// entry counts towards the limits, so 16 opaque colours other than black plus black make 17 and
// need 8 bits.
ColorTable TableFor(const Picture& picture, bool withBlack) {
    std::vector<uint32_t> colors;
    if (withBlack)
        colors.push_back(0);
    for (uint32_t argb : picture.pixels) {
        if (!Transparent(argb))
            colors.push_back(Rgb(argb));
    }
    std::sort(colors.begin(), colors.end());
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    ColorTable table;
    if (colors.size() <= 16)
        table.bits = 4;
    else if (colors.size() <= 256)
        table.bits = 8;
    if (table.bits <= 8)
        table.colors = std::move(colors);
    return table;
}

// `height` is the value for the header, which for an icon is twice the picture's. Parser::Icon
// reads the depth back from byte 14 and the colour count from byte 32, so the order and widths of
// the fields must stay.
void PutHeader(std::vector<uint8_t>& out, int width, int height, const ColorTable& table,
               uint32_t imageBytes) {
    Put32(out, kHeaderSize);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(table.bits));
    Put32(out, 0); // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(table.colors.size()));
    Put32(out, 0);
    for (uint32_t rgb : table.colors) {
        out.push_back(static_cast<uint8_t>(rgb));       // blue
        out.push_back(static_cast<uint8_t>(rgb >> 8));  // green
        out.push_back(static_cast<uint8_t>(rgb >> 16)); // red
        out.push_back(0);
    }
}

// The colour bits, rows bottom-up; transparent pixels are black.
void PutColorBits(std::vector<uint8_t>& out, const Picture& picture, const ColorTable& table) {
    // Maps a colour to its place in the table; empty at 24 bits, where pixels are written
    // directly.
    std::map<uint32_t, uint32_t> index;
    for (size_t i = 0; i < table.colors.size(); ++i)
        index[table.colors[i]] = static_cast<uint32_t>(i);
    const size_t stride = Stride(picture.width, table.bits);
    for (int y = picture.height - 1; y >= 0; --y) {
        // Starts at zero, which fills the padding and lets the 4-bit case OR two pixels into one
        // byte.
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t argb = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            const uint32_t rgb = Transparent(argb) ? 0 : Rgb(argb);
            const auto ux = static_cast<size_t>(x);
            if (table.bits == 24) {
                row[ux * 3] = static_cast<uint8_t>(rgb);
                row[ux * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
                row[ux * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
            } else if (table.bits == 8) {
                row[ux] = static_cast<uint8_t>(index.at(rgb));
            } else {
                const auto value = static_cast<uint8_t>(index.at(rgb));
                // The left pixel of a pair takes the high half: indices 3 and 10 become 0x3A. The
                // index fits in 4 bits because this depth is chosen for at most 16 colours.
                row[ux / 2] |= (ux % 2 == 0) ? static_cast<uint8_t>(value << 4) : value;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// The pixel count must match the sides because the encoders index `pixels` by row and column. The
// 4096 limit also keeps the image size within the header's 32-bit field: 4096 x 4096 at 24 bits is
// 50331648 bytes.
bool CheckSize(const Picture& picture, std::string& error) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 4096 ||
        picture.height > 4096 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
        error = "picture size out of range";
        return false;
    }
    return true;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

bool ReadPng(const std::filesystem::path& file, Picture& picture, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!stream) {
        error = "cannot open " + file.string();
        return false;
    }
    uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, stream.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = file.string() + " is not a PNG file";
        return false;
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png)
        reader.info = png_create_info_struct(reader.png);
    // `info` stays null when either structure could not be made, so one test covers both.
    if (!reader.info) {
        error = "out of memory";
        return false;
    }
    // libpng reports a damaged file by jumping back here; nothing with a destructor is made
    // between the jump target and the calls that may jump.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    if (setjmp(png_jmpbuf(reader.png))) {
        error = file.string() + " is a damaged PNG file";
        return false;
    }
    png_init_io(reader.png, stream.get());
    // The signature check above consumed these bytes, so libpng must be told to start after them.
    png_set_sig_bytes(reader.png, 8);
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    // Checked before the buffers are sized, which caps the pixel data at 4096 x 4096 x 4 bytes.
    if (width == 0 || height == 0 || width > 4096 || height > 4096) {
        error = file.string() + ": picture size out of range";
        return false;
    }
    // Every kind of PNG becomes 8-bit RGBA.
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    // Adds an opaque alpha byte after blue to pixels that have no alpha; existing alpha is kept.
    png_set_filler(reader.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    // Must follow the transformations and precede the row size query, which would otherwise
    // describe the untransformed rows.
    png_read_update_info(reader.png, reader.info);
    // The row pointers below are spaced width * 4 bytes apart, so longer rows would run into their
    // neighbours and past the buffer.
    if (png_get_rowbytes(reader.png, reader.info) != width * 4) {
        error = file.string() + ": unsupported PNG layout";
        return false;
    }
    data.resize(static_cast<size_t>(width) * height * 4);
    rows.resize(height);
    // The rows point into `data`, which must not be resized from here on.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = data.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(reader.png, rows.data());
    png_read_end(reader.png, nullptr);

    // Written after the last libpng call, so a damaged file leaves `picture` as it was.
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t* p = &data[i * 4];
        // RGBA bytes become 0xAARRGGBB: 10 20 30 FF gives 0xFF102030.
        picture.pixels[i] =
            (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return true;
}

bool EncodeBitmap(const Picture& picture, std::vector<uint8_t>& dib, std::string& error) {
    if (!CheckSize(picture, error))
        return false;
    if (std::any_of(picture.pixels.begin(), picture.pixels.end(), Transparent)) {
        error = "a bitmap cannot have transparent pixels";
        return false;
    }
    const ColorTable table = TableFor(picture, false);
    const size_t bytes = Stride(picture.width, table.bits) * static_cast<size_t>(picture.height);
    dib.clear();
    PutHeader(dib, picture.width, picture.height, table, static_cast<uint32_t>(bytes));
    PutColorBits(dib, picture, table);
    return true;
}

bool EncodeIconImage(const Picture& picture, std::vector<uint8_t>& image, std::string& error) {
    if (!CheckSize(picture, error))
        return false;
    // Parser::Icon stores each side in a single byte of the group directory.
    if (picture.width > 255 || picture.height > 255) {
        error = "an icon image is at most 255 x 255 pixels";
        return false;
    }
    const bool anyTransparent =
        std::any_of(picture.pixels.begin(), picture.pixels.end(), Transparent);
    const ColorTable table = TableFor(picture, anyTransparent);
    const size_t maskStride = Stride(picture.width, 1);
    // A 16 x 16 image at 4 bits has 8 colour bytes and 4 mask bytes per row, so 12 * 16 = 192
    // bytes; its header gives a height of 32.
    const size_t bytes =
        (Stride(picture.width, table.bits) + maskStride) * static_cast<size_t>(picture.height);
    image.clear();
    PutHeader(image, picture.width, picture.height * 2, table, static_cast<uint32_t>(bytes));
    PutColorBits(image, picture, table);
    for (int y = picture.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride, 0);
        for (int x = 0; x < picture.width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
            if (Transparent(picture.pixels[static_cast<size_t>(y) * picture.width + x]))
                row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        image.insert(image.end(), row.begin(), row.end());
    }
    return true;
}

} // namespace rescomp
