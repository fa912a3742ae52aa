// ppcemu preview: what the panel shows for a virtual screen under a configuration, computed by
// the display filter's own blitters without booting the device.
//
// Raw files hold a frame buffer's bytes exactly as the display filter stores them: rows
// bottom-up (the first stride bytes are the bottom row), ceil(width * bpp / 8) bytes a row,
// pixels in the device's layout. PNG files are colour pictures, rows top-down.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "DisplayConfig.h"
#include "OfflineView.h"
#include "ScaleGeometry.h"
#include "emulator.h"
#include "pixels.h"
#include "pphost.h"
#include "screenshot.h"

namespace emu {

namespace {

constexpr const char* kPreviewUsage =
    "usage: ppcemu preview --panel WxHxBPP --config \"TEXT\" (--in-raw FILE | --in FILE.png)\n"
    "                      (--out-raw FILE | --out FILE.png)\n";

// An empty string means that the option was not given, which works because ParseOptions refuses
// empty values.
struct PreviewOptions {
    std::string panel;
    std::string config;
    std::string inRaw;
    std::string inPng;
    std::string outRaw;
    std::string outPng;
};

// Returns the exit code for bad usage, so that a caller can report and leave in one statement.
// Failure does the same with 1 and without the usage text.
int BadUsage(const std::string& what) {
    std::fprintf(stderr, "ppcemu preview: %s\n%s", what.c_str(), kPreviewUsage);
    return 2;
}

int Failure(const std::string& what) {
    std::fprintf(stderr, "ppcemu preview: %s\n", what.c_str());
    return 1;
}

// Each option once, each with its value; nothing else.
std::optional<std::string> ParseOptions(const Args& args, PreviewOptions* options) {
    // Ties each option name to the member that takes its value. The order matters: the test for a
    // missing --config below uses its index, 1.
    const struct {
        const char* name;
        std::string PreviewOptions::*value;
    } known[] = {
        {"--panel", &PreviewOptions::panel},    {"--config", &PreviewOptions::config},
        {"--in-raw", &PreviewOptions::inRaw},   {"--in", &PreviewOptions::inPng},
        {"--out-raw", &PreviewOptions::outRaw}, {"--out", &PreviewOptions::outPng},
    };
    std::vector<bool> seen(std::size(known));
    // Walks in pairs of name and value, so a value is stored as it is even when it looks like an
    // option.
    for (size_t i = 0; i < args.size(); i += 2) {
        size_t k = 0;
        while (k < std::size(known) && args[i] != known[k].name)
            ++k;
        if (k == std::size(known))
            return "unknown argument " + args[i];
        if (seen[k])
            return args[i] + " is given twice";
        if (i + 1 == args.size() || args[i + 1].empty())
            return args[i] + " needs a value";
        seen[k] = true;
        options->*known[k].value = args[i + 1];
    }
    if (options->panel.empty())
        return "--panel is missing";
    // Looks at the entry for --config in the table above.
    if (!seen[1])
        return "--config is missing";
    // The two are equal when both inputs are given or neither is. Exactly one remains after this,
    // and the same holds for the outputs below, so Preview can choose by testing one of each pair.
    if (options->inRaw.empty() == options->inPng.empty())
        return "give one input: --in-raw FILE or --in FILE.png";
    if (options->outRaw.empty() == options->outPng.empty())
        return "give one output: --out-raw FILE or --out FILE.png";
    return std::nullopt;
}

// "240x320x16": width, height and depth of the panel, all decimal.
bool ParsePanel(const std::string& text, video::OfflinePanel* panel) {
    long values[3] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        const auto [next, status] = std::from_chars(at, end, values[i]);
        // from_chars takes no leading space or plus sign, so such text fails here. A minus sign is
        // read and then refused by the range test at the end.
        if (status != std::errc() || next == at)
            return false;
        at = next;
        // An x must follow the first two numbers: "240x320" fails for want of the second one, and
        // "240x320x16x" fails below because text is left over.
        if (i < 2) {
            if (at == end || *at != 'x')
                return false;
            ++at;
        }
    }
    // *panel is written after all the tests, so it is unchanged when the text is refused.
    if (at != end || values[0] < 1 || values[1] < 1 || values[0] > 65535 || values[1] > 65535 ||
        values[2] < 1 || values[2] > 32)
        return false;
    panel->Width = static_cast<LONG>(values[0]);
    panel->Height = static_cast<LONG>(values[1]);
    panel->BitsPerPixel = static_cast<ULONG>(values[2]);
    return true;
}

// Row y (0 = top) of a buffer stored bottom-up.
uint8_t* RowOf(std::vector<uint8_t>& buffer, LONG stride, LONG height, LONG y) {
    // With 320 rows of 480 bytes, the top row starts at 319 * 480 = 153120 and the bottom row at
    // 0.
    return buffer.data() + static_cast<size_t>(stride) * static_cast<size_t>(height - 1 - y);
}

std::optional<std::string> ReadRawInput(const std::string& file,
                                        const video::OfflineGeometry& geometry, ULONG bits,
                                        std::vector<uint8_t>* buffer) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return "cannot read " + file;
    // Raw bytes carry no extents of their own, so the size is the one sign that the file belongs
    // to this geometry. It is compared before the buffer is allocated, and the message gives the
    // layout that was expected.
    if (size != geometry.VirtualBytes)
        return file + " holds " + std::to_string(size) + " bytes; a " +
               std::to_string(geometry.VirtualWidth) + "x" +
               std::to_string(geometry.VirtualHeight) + " virtual screen at " +
               std::to_string(bits) + " bits per pixel is " +
               std::to_string(geometry.VirtualBytes) + " (" +
               std::to_string(geometry.VirtualStride) + " bytes a row, rows bottom-up)";
    buffer->resize(geometry.VirtualBytes);
    std::ifstream in(file, std::ios::binary);
    // A file that ends early sets the stream's fail state, so a partly filled buffer is reported
    // as an error.
    if (!in.read(reinterpret_cast<char*>(buffer->data()), static_cast<std::streamsize>(size)))
        return "cannot read " + file;
    return std::nullopt;
}

std::optional<std::string> ReadPngInput(const std::string& file,
                                        const video::OfflineGeometry& geometry, ULONG bits,
                                        std::vector<uint8_t>* buffer) {
    const LONG width = geometry.VirtualWidth;
    const LONG height = geometry.VirtualHeight;
    std::vector<uint32_t> rgb;
    std::string error;
    // The extents of the virtual screen go in with the file, and the message of a failed read is
    // passed on as it is.
    if (!ReadPng(file, width, height, &rgb, &error))
        return error;
    // Gives the buffer its size and zeroes the bits after the last pixel of a row, which SetPixel
    // does not touch. At 1 bit, a row of 10 pixels leaves 6 such bits in its second byte.
    buffer->assign(geometry.VirtualBytes, 0);
    for (LONG y = 0; y < height; ++y) {
        uint8_t* row = RowOf(*buffer, geometry.VirtualStride, height, y);
        for (LONG x = 0; x < width; ++x)
            SetPixel(row, x, bits, PixelOfColour(rgb[static_cast<size_t>(y) * width + x], bits));
    }
    return std::nullopt;
}

int Preview(const PreviewOptions& options) {
    video::OfflinePanel panel;
    if (!ParsePanel(options.panel, &panel))
        return BadUsage("--panel takes WIDTHxHEIGHTxBITS, such as 240x320x16");
    DisplayConfig config;
    std::u16string text = host::FromUtf8(options.config);
    ParseDisplayConfig(config, text.data());
    video::OfflineGeometry geometry;
    std::string error;
    if (!video::ResolveOfflineGeometry(panel, config, &geometry, &error))
        return BadUsage(error);
    // What the display would refuse at its start is refused here too.
    if (!video::VirtualCoversPanel(geometry.VirtualWidth, geometry.VirtualHeight, panel.Width,
                                   panel.Height, config.Rotation)) {
        const bool turned = config.Rotation == 90 || config.Rotation == 270;
        return BadUsage(
            "the virtual screen must cover the panel turned by the rotation: at least " +
            std::to_string(turned ? panel.Height : panel.Width) + "x" +
            std::to_string(turned ? panel.Width : panel.Height) + " at rotation " +
            std::to_string(config.Rotation));
    }

    std::vector<uint8_t> virtualBits;
    const auto readError =
        options.inRaw.empty()
            ? ReadPngInput(options.inPng, geometry, panel.BitsPerPixel, &virtualBits)
            : ReadRawInput(options.inRaw, geometry, panel.BitsPerPixel, &virtualBits);
    if (readError)
        return Failure(*readError);

    std::vector<uint8_t> panelBits(geometry.PanelBytes, 0);
    video::OfflineView view;
    if (!view.Setup(panel, config, virtualBits.data(), panelBits.data(), &error))
        return Failure(error);
    view.Refresh();
    const DisplayConfig live = view.Config();
    const bool scaled = view.Scaled();

    const std::string& out = options.outRaw.empty() ? options.outPng : options.outRaw;
    if (options.outRaw.empty()) {
        std::vector<uint32_t> rgb(static_cast<size_t>(panel.Width) * panel.Height);
        for (LONG y = 0; y < panel.Height; ++y) {
            const uint8_t* row = RowOf(panelBits, geometry.PanelStride, panel.Height, y);
            for (LONG x = 0; x < panel.Width; ++x)
                rgb[static_cast<size_t>(y) * panel.Width + x] =
                    ColourOfPixel(GetPixel(row, x, panel.BitsPerPixel), panel.BitsPerPixel);
        }
        if (!WritePng(out, panel.Width, panel.Height, rgb, &error))
            return Failure(error);
    } else if (!WriteRaw(out, panelBits.data(), panelBits.size(), &error)) {
        return Failure(error);
    }
    std::printf("preview: %s (panel %ldx%ldx%lu%s; virtual %ldx%ld at rotation %ld, %s)\n",
                out.c_str(), long{panel.Width}, long{panel.Height},
                static_cast<unsigned long>(panel.BitsPerPixel),
                options.outRaw.empty() ? "" : ", rows bottom-up", long{live.Width},
                long{live.Height}, long{live.Rotation}, scaled ? "scaled" : "1:1 at the top left");
    return 0;
}

} // namespace

int PreviewCommand(const Args& args) {
    PreviewOptions options;
    if (const auto problem = ParseOptions(args, &options))
        return BadUsage(*problem);
    // The buffer sizes follow from the command line: a panel of 65535x65535 at 32 bits alone needs
    // about 17 GB. Running out of memory thus becomes an ordinary failure with exit code 1, and
    // the buffers made so far are freed on the way out.
    try {
        return Preview(options);
    } catch (const std::bad_alloc&) {
        return Failure("not enough memory for a panel or virtual screen of that size");
    }
}

} // namespace emu
