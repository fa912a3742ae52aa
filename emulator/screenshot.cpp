#include "screenshot.h"

#include <cstdio>
#include <memory>

#include <png.h>

namespace emu {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The most that deflate (a PNG's compression) expands its data: 258 bytes from about two bits.
constexpr uint64_t kDeflateMostExpansion = 1032;

} // namespace

bool WritePng(const std::filesystem::path& file, int width, int height,
              const std::vector<uint32_t>& rgb, std::string* error) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height) {
        *error = "no picture to write";
        return false;
    }
    File out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        *error = "cannot create " + file.string();
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "cannot write " + file.string();
        return false;
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = &rgb[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<png_byte>(source[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(source[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(source[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(out.get()) != 0) {
        *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

bool ReadPng(const std::filesystem::path& file, int width, int height, std::vector<uint32_t>* rgb,
             std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        *error = "cannot read " + file.string() + ": " + image.message;
        return false;
    }
    // Only the header has been read: a picture of another size is refused before its pixels
    // get any memory, whatever size its header claims.
    if (image.width != static_cast<png_uint_32>(width) ||
        image.height != static_cast<png_uint_32>(height)) {
        *error = file.string() + " is " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + "; the virtual screen is " + std::to_string(width) +
                 "x" + std::to_string(height);
        png_image_free(&image);
        return false;
    }
    // Nor may a header claim more pixels than its file can hold: deflate expands data at most
    // 1032 times, and the rows of the sparest picture (1 bit a pixel, one filter byte a row)
    // are that far from fitting in the file.
    std::error_code failed;
    const auto fileSize = std::filesystem::file_size(file, failed);
    const uint64_t sparestRows = uint64_t{image.height} * (1 + (uint64_t{image.width} + 7) / 8);
    if (failed || sparestRows > kDeflateMostExpansion * fileSize) {
        *error = file.string() + " claims " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels, more than its " +
                 std::to_string(fileSize) + " bytes can hold";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // Transparent pixels are composed onto the buffer: black.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        *error = "cannot read " + file.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    rgb->resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < rgb->size(); ++i)
        (*rgb)[i] =
            uint32_t{pixels[3 * i]} << 16 | uint32_t{pixels[3 * i + 1]} << 8 | pixels[3 * i + 2];
    return true;
}

bool WriteRaw(const std::filesystem::path& file, const void* bytes, size_t size,
              std::string* error) {
    File out(std::fopen(file.c_str(), "wb"));
    if (!out || std::fwrite(bytes, 1, size, out.get()) != size || std::fflush(out.get()) != 0) {
        *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

} // namespace emu
