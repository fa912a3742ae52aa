// Screenshots of the running device: the panel from the display controller, the virtual screen
// from the display filter's shared frame buffer, the external output from the output hardware.
#include "device_screens.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ConfigStore.h"
#include "Surfaces.h"
#include "VideoInterface.h"
#include "device_run.h"
#include "pixels.h"
#include "pphost.h"
#include "pphw.h"
#include "screenshot.h"
#include "windows.h"

namespace emu {
namespace {

// These are the depths the pixel readers know. Another one, such as 15, would fall into GetPixel's
// four-byte default case and read past the end of the row.
bool ValidDepth(ULONG bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// Rounds up to whole bytes, with no further alignment: 3 pixels at 1 bit give (3 + 7) / 8 = 1
// byte, 5 pixels at 16 bits give 87 / 8 = 10. The product is taken in 64 bits so that it cannot
// overflow a LONG.
LONG StrideOf(LONG width, ULONG bits) {
    return static_cast<LONG>((int64_t{width} * bits + 7) / 8);
}

// The virtual screen's geometry as the display filter reports it to games; false when the
// filter does not answer or the answer is not a frame buffer the filter would make.
bool GeometryFromFilter(VirtualScreen* screen) {
    video::GXDisplayProperties properties{};
    if (ScreenEscape(video::kEscapeGXProperties, nullptr, 0, &properties, sizeof properties) <= 0)
        return false;
    const LONG width = static_cast<LONG>(properties.cxWidth);
    const LONG height = static_cast<LONG>(properties.cyHeight);
    const ULONG bits = static_cast<ULONG>(properties.cBPP);
    if (width < 1 || height < 1 || width > video::kMostExtent || height > video::kMostExtent ||
        !ValidDepth(bits) || properties.cbyPitch != -StrideOf(width, bits))
        return false;
    screen->width = width;
    screen->height = height;
    screen->bits = bits;
    return true;
}

// The geometry the display filter gave the virtual screen when it started: the configuration in
// force, extents of 0 replaced by the panel's (turned at 90 and 270), at the panel's depth.
void GeometryFromConfig(VirtualScreen* screen) {
    DisplayConfig config;
    GetCurrentConfig(&config);
    const HwDisplay* display = HwGetDisplay();
    const bool turned = config.Rotation == 90 || config.Rotation == 270;
    screen->width = config.Width != 0 ? config.Width : turned ? display->height : display->width;
    screen->height = config.Height != 0 ? config.Height : turned ? display->width : display->height;
    screen->bits = display->bitsPerPixel;
}

std::string SizeText(LONG width, LONG height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool WritePicture(const std::filesystem::path& file, LONG width, LONG height,
                  const std::vector<uint32_t>& rgb, const std::string& what) {
    std::string error;
    if (!WritePng(file, width, height, rgb, &error)) {
        std::fprintf(stderr, "ppcemu: %s\n", error.c_str());
        return false;
    }
    std::printf("%s: %s (%ldx%ld)\n", what.c_str(), file.c_str(), long{width}, long{height});
    return true;
}

bool WriteBytes(const std::filesystem::path& file, const void* bytes, size_t size) {
    std::string error;
    if (!WriteRaw(file, bytes, size, &error)) {
        std::fprintf(stderr, "ppcemu: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool WritePanelFiles(const std::filesystem::path& folder, const std::string& prefix, bool raw) {
    const auto picture = host::CapturePanel();
    const auto png = folder / (prefix + "panel.png");
    std::string error;
    if (!WritePng(png, picture.width, picture.height, picture.rgb, &error)) {
        std::fprintf(stderr, "ppcemu: %s\n", error.c_str());
        return false;
    }
    std::printf("panel: %s (%ldx%ld%s)\n", png.c_str(), long{picture.width}, long{picture.height},
                picture.on ? "" : ", panel off");
    if (!raw)
        return true;
    const HwDisplay* display = HwGetDisplay();
    const auto file = folder / (prefix + "panel.raw");
    if (!WriteBytes(file, display->videoMemory,
                    static_cast<size_t>(display->stride) * static_cast<size_t>(display->height)))
        return false;
    std::printf("panel: %s (%ldx%ld, %lu bits, stride %ld, rows top-down)\n", file.c_str(),
                long{display->width}, long{display->height},
                static_cast<unsigned long>(display->bitsPerPixel), long{display->stride});
    return true;
}

bool WriteVirtualFiles(const std::filesystem::path& folder, const std::string& prefix, bool raw) {
    std::string why;
    const auto screen = ReadVirtualScreen(&why);
    if (!screen) {
        std::printf("virtual: none (%s)\n", why.c_str());
        return true;
    }
    if (!WritePicture(folder / (prefix + "virtual.png"), screen->width, screen->height,
                      ColoursOf(*screen), "virtual"))
        return false;
    if (!raw)
        return true;
    const auto file = folder / (prefix + "virtual.raw");
    if (!WriteBytes(file, screen->bytes.data(), screen->bytes.size()))
        return false;
    std::printf("virtual: %s (%ldx%ld, %lu bits, stride %ld, rows bottom-up)\n", file.c_str(),
                long{screen->width}, long{screen->height}, static_cast<unsigned long>(screen->bits),
                long{screen->stride});
    return true;
}

bool WriteExternalFiles(const std::filesystem::path& folder, const std::string& prefix) {
    const auto picture = host::CaptureExternal();
    // Without an open output this succeeds silently, where the virtual screen prints a line with
    // the reason.
    if (picture.width <= 0 || picture.height <= 0)
        return true; // no output is open
    return WritePicture(folder / (prefix + "external.png"), picture.width, picture.height,
                        picture.rgb, "external");
}

} // namespace

VirtualScreenMapping::~VirtualScreenMapping() {
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseHandle(mapping_);
}

bool VirtualScreenMapping::Open(std::string* why) {
    VirtualScreen& screen = geometry_;
    if (!GeometryFromFilter(&screen))
        GeometryFromConfig(&screen);
    if (screen.width < 1 || screen.height < 1 || screen.width > video::kMostExtent ||
        screen.height > video::kMostExtent || !ValidDepth(screen.bits)) {
        *why = "the configuration in force gives no virtual screen of a size the filter makes";
        return false;
    }
    screen.stride = StrideOf(screen.width, screen.bits);
    const uint64_t size = uint64_t(screen.stride) * uint64_t(screen.height);

    // Asking for the name opens the existing block; a block this call had to create means that
    // the display filter has none, and it is dropped at once.
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           static_cast<DWORD>(size), video::kVirtualFrameBufferName);
    if (!mapping) {
        *why = "the virtual frame buffer cannot be opened";
        return false;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        *why = "the wide canvas is not in force";
        return false;
    }
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
    if (!view) {
        CloseHandle(mapping);
        *why = "the virtual frame buffer is smaller than a " +
               SizeText(screen.width, screen.height) + " screen at " + std::to_string(screen.bits) +
               " bits";
        return false;
    }
    mapping_ = mapping;
    view_ = view;
    size_ = static_cast<size_t>(size);
    return true;
}

std::optional<VirtualScreen> ReadVirtualScreen(std::string* why) {
    VirtualScreenMapping mapping;
    if (!mapping.Open(why))
        return std::nullopt;
    VirtualScreen screen = mapping.Geometry();
    screen.bytes.assign(mapping.Bytes(), mapping.Bytes() + mapping.Size());
    return screen;
}

std::vector<uint32_t> ColoursOf(const VirtualScreen& screen) {
    const HwDisplay* display = HwGetDisplay();
    const bool palette = display->hasPalette && screen.bits <= 8;
    std::vector<uint32_t> rgb(static_cast<size_t>(screen.width) *
                              static_cast<size_t>(screen.height));
    for (LONG y = 0; y < screen.height; ++y) {
        // Rows are stored bottom-up: picture row y is buffer row height - 1 - y.
        const uint8_t* row =
            screen.bytes.data() + static_cast<size_t>(screen.stride) * (screen.height - 1 - y);
        uint32_t* out = &rgb[static_cast<size_t>(y) * static_cast<size_t>(screen.width)];
        for (LONG x = 0; x < screen.width; ++x) {
            const ULONG value = GetPixel(row, x, screen.bits);
            out[x] = palette ? display->palette[value & 0xFF] & 0xFFFFFF
                             : ColourOfPixel(value, screen.bits);
        }
    }
    return rgb;
}

void SettlePanel() {
    // Nothing on the device runs any more: no refresh is under way while the panel is read.
    host::WaitDeviceIdle(3000);
    using Clock = std::chrono::steady_clock;
    constexpr auto kQuiet = std::chrono::milliseconds(100);
    constexpr auto kPoll = std::chrono::milliseconds(10);
    constexpr auto kMostWait = std::chrono::seconds(3);
    const HwDisplay* display = HwGetDisplay();
    const size_t size = static_cast<size_t>(display->stride) * static_cast<size_t>(display->height);
    // Comparing with a copy of the whole video memory finds changes by whoever draws, without help
    // from the driver.
    std::vector<uint8_t> last(display->videoMemory, display->videoMemory + size);
    const auto start = Clock::now();
    auto stillSince = start;
    // Ends after 100 ms without a change, or after 3 seconds in all. If the last change is seen at
    // 40 ms, the loop ends at about 140 ms; a panel that keeps changing is read as it is after 3
    // seconds.
    while (Clock::now() - stillSince < kQuiet && Clock::now() - start < kMostWait) {
        std::this_thread::sleep_for(kPoll);
        if (std::memcmp(last.data(), display->videoMemory, size) != 0) {
            // The new content becomes the reference and the quiet time starts again. Without the
            // new copy, one change would count as a change at each later poll.
            last.assign(display->videoMemory, display->videoMemory + size);
            stillSince = Clock::now();
        }
    }
}

bool WriteScreens(const std::filesystem::path& folder, const std::string& prefix, bool raw) {
    std::error_code ignored;
    // An error here is ignored because a folder that cannot be made shows up at once as a failed
    // write of the panel's PNG, with a message.
    std::filesystem::create_directories(folder, ignored);
    SettlePanel();
    // The chain stops at the first failure, so the files after it are not attempted.
    return WritePanelFiles(folder, prefix, raw) && WriteVirtualFiles(folder, prefix, raw) &&
           WriteExternalFiles(folder, prefix);
}

} // namespace emu
