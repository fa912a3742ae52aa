// The preview's inputs: a PNG or raw file of any bytes for a small panel and a configuration
// chosen by the input. The preview either shows it or says why not; it never reads or writes
// beyond its buffers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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
    static const char* const kPanels[] = {"8x8x16", "16x12x1", "12x16x4", "10x6x24",
                                          "6x10x32", "9x7x2",  "16x16x8", "240x320x16"};
    const std::string panel = kPanels[in.Below(8)];
    static constexpr int kRotations[] = {0, 90, 180, 270};
    const std::string config = "P|" + std::to_string(in.Below(40)) + "|" +
                               std::to_string(in.Below(40)) + "|" +
                               std::to_string(kRotations[in.Below(4)]) + "|" +
                               std::to_string(in.Take<uint8_t>()) + "|0|" +
                               std::to_string(in.Below(101));
    const bool png = in.Flag();
    const bool pngOut = in.Flag();
    const std::vector<uint8_t> file = in.Rest();
    const std::filesystem::path input = gFolder / (png ? "in.png" : "in.raw");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::filesystem::path output = gFolder / (pngOut ? "out.png" : "out.raw");
    emu::Args args = {"--panel", panel, "--config", config, png ? "--in" : "--in-raw",
                      input.string(), pngOut ? "--out" : "--out-raw", output.string()};
    emu::PreviewCommand(args);
    return 0;
}
