// The preview's inputs: a PNG or raw file of any bytes for a panel and a configuration chosen
// by the input. The preview either shows it or says why not; it never reads or writes beyond
// its buffers (the preview's are exactly the sizes the frame buffers need, so the blitters run
// under the sanitizer's eye).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DisplayConfig.h"
#include "OfflineView.h"
#include "emulator.h"
#include "fuzz_support.h"

namespace {

std::filesystem::path gFolder;

} // namespace

namespace emu {

// The emulator's sources name the build's folders through this (main.cpp's, for ppcemu); the
// preview uses none of them.
Layout BuildLayout() {
    return {gFolder / "rom", gFolder / "image", gFolder / "out"};
}

} // namespace emu

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wc-preview-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    gFolder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Reader in(data, size);
    static const char* const kPanels[] = {"8x8x16",   "16x12x1",    "12x16x4", "10x6x24",
                                          "6x10x32",  "9x7x2",      "16x16x8", "240x320x16",
                                          "64x48x16", "320x240x16", "30x40x8", "48x64x32"};
    const std::string panel = kPanels[in.Below(12)];
    static constexpr int kRotations[] = {0, 90, 180, 270};
    // Small sizes often, up to a few times the largest panel now and then.
    const auto extent = [&in] { return in.Flag() ? in.Below(40) : in.Below(1100); };
    const uint32_t width = extent();
    const uint32_t height = extent();
    const std::string config = "P|" + std::to_string(width) + "|" + std::to_string(height) + "|" +
                               std::to_string(kRotations[in.Below(4)]) + "|" +
                               std::to_string(in.Take<uint8_t>()) + "|0|" +
                               std::to_string(in.Below(101));
    const bool png = in.Flag();
    const bool pngOut = in.Flag();
    // A raw input is usually made the size the virtual screen needs (its bytes repeated), so
    // that the blitters run over it; sometimes it is left as it came, to try the size check.
    const bool exact = !png && in.Below(8) != 0;
    std::vector<uint8_t> file = in.Rest();
    if (exact) {
        video::OfflinePanel offline;
        unsigned w = 0, h = 0, bits = 0;
        std::sscanf(panel.c_str(), "%ux%ux%u", &w, &h, &bits);
        offline.Width = static_cast<LONG>(w);
        offline.Height = static_cast<LONG>(h);
        offline.BitsPerPixel = bits;
        DisplayConfig parsed;
        std::u16string text(config.begin(), config.end());
        ParseDisplayConfig(parsed, text.data());
        video::OfflineGeometry geometry;
        std::string error;
        if (video::ResolveOfflineGeometry(offline, parsed, &geometry, &error)) {
            if (file.empty())
                file.push_back(0xA5);
            const size_t given = file.size();
            file.resize(geometry.VirtualBytes);
            for (size_t i = given; i < file.size(); ++i)
                file[i] = file[i % given];
        }
    }
    const std::filesystem::path input = gFolder / (png ? "in.png" : "in.raw");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    const std::filesystem::path output = gFolder / (pngOut ? "out.png" : "out.raw");
    emu::Args args = {"--panel",
                      panel,
                      "--config",
                      config,
                      png ? "--in" : "--in-raw",
                      input.string(),
                      pngOut ? "--out" : "--out-raw",
                      output.string()};
    emu::PreviewCommand(args);
    return 0;
}
