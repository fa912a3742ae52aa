// window_capture: reads what an X window shows, from the X server itself, for the window tests.
//
//   window_capture compare WINDOW PICTURE.png ZOOM LEFT TOP [SKIP-RRGGBB]
//       compares the window's pixels from (LEFT, TOP) with the picture, each of its pixels a
//       ZOOM x ZOOM block; window pixels of the colour SKIP-RRGGBB are not compared but
//       counted. Prints "same" (and "N skipped") and exits 0, or the first difference and
//       exits 1.
//   window_capture pixel WINDOW X Y
//       prints the colour of the window's pixel (X, Y) as rrggbb.
//   window_capture save WINDOW FILE.png
//       writes the whole window as a PNG (the README's picture is made so).
//
// WINDOW is the X window id (decimal or 0x hex), as xdotool prints it. Exit code 2 on errors.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

namespace {

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<unsigned long> rgb; // 0xRRGGBB, rows top-down
};

int ChannelShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool CaptureWindow(const char* id, Capture* capture) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_capture: cannot open the display\n");
        return false;
    }
    const Window window = std::strtoul(id, nullptr, 0);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "window_capture: no window %s\n", id);
        XCloseDisplay(display);
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "window_capture: cannot read window %s\n", id);
        XCloseDisplay(display);
        return false;
    }
    // A true-colour visual: each channel 8 bits wide under its mask.
    const int red = ChannelShift(image->red_mask);
    const int green = ChannelShift(image->green_mask);
    const int blue = ChannelShift(image->blue_mask);
    capture->width = attributes.width;
    capture->height = attributes.height;
    capture->rgb.resize(static_cast<size_t>(capture->width) * capture->height);
    for (int y = 0; y < capture->height; ++y)
        for (int x = 0; x < capture->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            capture->rgb[static_cast<size_t>(y) * capture->width + x] =
                ((pixel & image->red_mask) >> red) << 16 |
                ((pixel & image->green_mask) >> green) << 8 | ((pixel & image->blue_mask) >> blue);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

bool ReadPicture(const char* file, int* width, int* height, std::vector<png_byte>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file)) {
        std::fprintf(stderr, "window_capture: cannot read %s: %s\n", file, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        std::fprintf(stderr, "window_capture: cannot read %s: %s\n", file, image.message);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

int Compare(char** args) {
    Capture capture;
    int width, height;
    std::vector<png_byte> picture;
    if (!CaptureWindow(args[0], &capture) || !ReadPicture(args[1], &width, &height, &picture))
        return 2;
    const int zoom = std::atoi(args[2]);
    const int left = std::atoi(args[3]);
    const int top = std::atoi(args[4]);
    const bool skipping = args[5] != nullptr;
    const unsigned long skip = skipping ? std::strtoul(args[5], nullptr, 16) : 0;
    if (zoom < 1 || left < 0 || top < 0 || left + width * zoom > capture.width ||
        top + height * zoom > capture.height) {
        std::printf("the window (%dx%d) cannot hold the %dx%d picture at zoom %d from (%d, %d)\n",
                    capture.width, capture.height, width, height, zoom, left, top);
        return 1;
    }
    long skipped = 0;
    for (int y = 0; y < height * zoom; ++y)
        for (int x = 0; x < width * zoom; ++x) {
            const png_byte* p = &picture[3 * (static_cast<size_t>(y / zoom) * width + x / zoom)];
            const unsigned long want = static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2];
            const unsigned long shown =
                capture.rgb[static_cast<size_t>(top + y) * capture.width + left + x];
            if (skipping && shown == skip) {
                ++skipped;
                continue;
            }
            if (shown != want) {
                std::printf("differs at window pixel (%d, %d): shown %06lx, picture %06lx\n",
                            left + x, top + y, shown, want);
                return 1;
            }
        }
    std::printf("same\n");
    if (skipping)
        std::printf("%ld skipped\n", skipped);
    return 0;
}

int Pixel(char** args) {
    Capture capture;
    if (!CaptureWindow(args[0], &capture))
        return 2;
    const int x = std::atoi(args[1]);
    const int y = std::atoi(args[2]);
    if (x < 0 || y < 0 || x >= capture.width || y >= capture.height) {
        std::fprintf(stderr, "window_capture: (%d, %d) is outside the window\n", x, y);
        return 2;
    }
    std::printf("%06lx\n", capture.rgb[static_cast<size_t>(y) * capture.width + x]);
    return 0;
}

int Save(char** args) {
    Capture capture;
    if (!CaptureWindow(args[0], &capture))
        return 2;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(capture.width);
    image.height = static_cast<png_uint_32>(capture.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb;
    rgb.reserve(capture.rgb.size() * 3);
    for (const unsigned long pixel : capture.rgb) {
        rgb.push_back(static_cast<png_byte>(pixel >> 16));
        rgb.push_back(static_cast<png_byte>(pixel >> 8));
        rgb.push_back(static_cast<png_byte>(pixel));
    }
    if (!png_image_write_to_file(&image, args[1], 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "window_capture: cannot write %s: %s\n", args[1], image.message);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "compare" && (argc == 7 || argc == 8))
        return Compare(argv + 2);
    if (verb == "pixel" && argc == 5)
        return Pixel(argv + 2);
    if (verb == "save" && argc == 4)
        return Save(argv + 2);
    std::fprintf(stderr, "usage: window_capture compare WINDOW PICTURE.png ZOOM LEFT TOP "
                         "[SKIP-RRGGBB] | pixel WINDOW X Y | save WINDOW FILE.png\n");
    return 2;
}
