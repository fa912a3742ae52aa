// The display hardware: video memory for the model in force, what the panel shows at every
// depth, and the model kept with the image.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display_test_engine.h"
#include "models.h"

namespace display_test {
namespace {

using Panel = testing_support::ImageTest;

// Pixel values written into video memory and the colours the panel shows for them.
TEST_F(Panel, CaptureConvertsEveryDepth) {
    // The expected colours fix how a value widens to 24 bits. At 16 bits the top bits of a field
    // fill its low bits: 0x8410 has red 16, green 32 and blue 16, giving 0x84, 0x82 and 0x84. At
    // 32 bits the top byte is dropped, so 0xFF123456 shows as 0x123456.
    const struct {
        const char* name;
        ULONG bpp;
        bool palette;
        std::vector<ULONG> values;
        std::vector<uint32_t> rgb;
    } cases[] = {
        {"grey 1", 1, false, {0, 1, 1, 0}, {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000}},
        {"grey 2", 2, false, {0, 1, 2, 3}, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"grey 4", 4, false, {0, 7, 15}, {0x000000, 0x777777, 0xFFFFFF}},
        {"palette 1", 1, true, {1, 0}, {0x0A0B0C, 0x000000}},
        {"palette 2", 2, true, {3, 1, 2}, {0x1E2124, 0x0A0B0C, 0x141618}},
        {"palette 4", 4, true, {15, 9}, {0x96A5B4, 0x5A636C}},
        {"palette 8", 8, true, {200, 3}, {0xD09860, 0x1E2124}},
        {"rgb 16",
         16,
         false,
         {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0x0841},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x848284, 0xFFFFFF, 0x080808}},
        {"rgb 24", 24, false, {0x123456, 0xFFFFFF}, {0x123456, 0xFFFFFF}},
        {"rgb 32", 32, false, {0xFF123456, 0x00ABCDEF}, {0x123456, 0xABCDEF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::DeviceModel model = ModelOfDepth(c.bpp, c.palette);
        // Seven columns hold the longest value list (six) and are odd, so at 1, 2 and 4 bits a row
        // ends inside a byte.
        model.panelWidth = 7;
        model.panelHeight = 3;
        host::SetDeviceModel(model);
        HwDisplay& hw = *HwGetDisplay();
        ASSERT_EQ(hw.bitsPerPixel, c.bpp);
        // The registers are loaded for the grey and rgb cases too. A capture that wrongly looked
        // up the palette there would show 0x0A0B0C for value 1 instead of a grey.
        for (ULONG i = 0; i < 256; ++i) // register i: 10 i, 11 i, 12 i in its low bytes
            hw.palette[i] = ((10 * i) & 0xFF) << 16 | ((11 * i) & 0xFF) << 8 | ((12 * i) & 0xFF);
        // Row 1 holds the values; rows 0 and 2 stay black.
        BYTE* row = hw.videoMemory + hw.stride;
        for (size_t x = 0; x < c.values.size(); ++x)
            WritePixel(row, static_cast<LONG>(x), c.bpp, c.values[x]);
        hw.panelOn = TRUE;
        const host::PanelPicture picture = host::CapturePanel();
        ASSERT_EQ(picture.width, 7);
        ASSERT_EQ(picture.height, 3);
        EXPECT_TRUE(picture.on);
        // The picture is stored row by row, 7 pixels wide, so index 7 + x is pixel x of row 1.
        for (size_t x = 0; x < c.rgb.size(); ++x)
            EXPECT_EQ(picture.rgb[7 + x], c.rgb[x]) << "pixel " << x;
        // Row 0 was not written, so its pixels have value 0. Register 0 was loaded with 0 above,
        // so both branches expect black.
        EXPECT_EQ(picture.rgb[0], c.palette ? hw.palette[0] : 0u);
    }
}

TEST_F(Panel, AnOffPanelIsBlack) {
    HwDisplay& hw = *HwGetDisplay();
    // Filling the memory with ones makes the black picture below come from the panel state and not
    // from the content.
    std::memset(hw.videoMemory, 0xFF, static_cast<size_t>(hw.stride) * hw.height);
    hw.panelOn = FALSE;
    const host::PanelPicture off = host::CapturePanel();
    EXPECT_FALSE(off.on);
    ASSERT_EQ(off.rgb.size(), 240u * 320u);
    EXPECT_TRUE(std::all_of(off.rgb.begin(), off.rgb.end(), [](uint32_t c) { return c == 0; }));
    hw.panelOn = TRUE;
    // Switching the panel back on shows the last pixel in white, which proves that capturing an
    // off panel left video memory as it was.
    EXPECT_EQ(host::CapturePanel().rgb[240 * 320 - 1], 0xFFFFFFu);
}

// Video memory rows are ceil(width * bpp / 8) bytes rounded up to 4; a new model starts with
// cleared memory and registers and the panel off.
TEST_F(Panel, VideoMemoryFollowsTheModel) {
    // Two rows worked out: 241 pixels at 1 bit need 31 bytes and round up to 32; 3 pixels at 24
    // bits need 9 bytes and round up to 12.
    const struct {
        LONG width;
        ULONG bpp;
        LONG stride;
    } cases[] = {{240, 16, 480}, {241, 1, 32},    {61, 4, 32}, {3, 24, 12},
                 {5, 2, 4},      {640, 16, 1280}, {7, 32, 28}};
    for (const auto& c : cases) {
        host::DeviceModel model = ModelOfDepth(c.bpp);
        model.panelWidth = c.width;
        model.panelHeight = 5;
        host::SetDeviceModel(model);
        const HwDisplay& hw = *HwGetDisplay();
        EXPECT_EQ(hw.stride, c.stride) << c.width << " at " << c.bpp;
        EXPECT_EQ(hw.width, c.width);
        EXPECT_EQ(hw.height, 5);
        EXPECT_FALSE(hw.panelOn);
        // The range runs over stride * height bytes, so the padding at the end of the rows must be
        // zero as well.
        EXPECT_TRUE(std::all_of(hw.videoMemory, hw.videoMemory + hw.stride * 5,
                                [](BYTE b) { return b == 0; }));
    }
    // FindDeviceModel is dereferenced directly, so the names used in these tests must stay in the
    // model list.
    const host::DeviceModel& shadow = *FindDeviceModel("palette8");
    host::SetDeviceModel(shadow);
    const HwDisplay& hw = *HwGetDisplay();
    EXPECT_TRUE(hw.hasPalette);
    EXPECT_FALSE(hw.directFrameBuffer);
    EXPECT_TRUE(hw.powerEscapes);
    host::SetDeviceModel(*FindDeviceModel("basic"));
    EXPECT_FALSE(HwGetDisplay()->powerEscapes);
    EXPECT_TRUE(host::CurrentDeviceModel().refusesReset);
}

TEST_F(Panel, ModelSetsTheSystemInformation) {
    host::SetDeviceModel(*FindDeviceModel("jornada720"));
    host::SystemInfo info = host::CurrentSystemInfo();
    EXPECT_EQ(info.oemInfo, u"HP Jornada 720");
    EXPECT_EQ(info.majorVersion, 2u);
    EXPECT_NE(info.platformType, u"PocketPC");
    // The second model replaces the first while the test runs, so the information must be read
    // again: info holds the values of the earlier call.
    host::SetDeviceModel(*FindDeviceModel("jornada545"));
    info = host::CurrentSystemInfo();
    EXPECT_EQ(info.oemInfo, u"HP Jornada 545");
    EXPECT_EQ(info.majorVersion, 3u);
    EXPECT_EQ(info.platformType, u"PocketPC");
}

// Compares field by field. A field added to DeviceModel has to be added here too, or the tests
// that store and reload a model will not notice when it is lost.
bool SameModel(const host::DeviceModel& a, const host::DeviceModel& b) {
    return a.name == b.name && a.panelWidth == b.panelWidth && a.panelHeight == b.panelHeight &&
           a.bitsPerPixel == b.bitsPerPixel && a.palette == b.palette &&
           a.directFrameBuffer == b.directFrameBuffer && a.powerEscapes == b.powerEscapes &&
           a.refusesReset == b.refusesReset && a.oemInfo == b.oemInfo &&
           a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion &&
           a.languageId == b.languageId && a.touchRawMax == b.touchRawMax;
}

TEST_F(Panel, TheModelStaysWithTheImage) {
    // A fresh image has the default model, stored beside its registry.
    EXPECT_TRUE(SameModel(host::CurrentDeviceModel(), host::DeviceModel{}));
    EXPECT_TRUE(std::filesystem::exists(imageFolder() / "Device.txt"));

    for (const host::DeviceModel& model : DeviceModels()) {
        host::DeviceModel changed = model;
        // A backslash and a line break would damage a file of key=value lines if written raw, so
        // this text comes back equal only if storing and reading agree on escapes.
        changed.oemInfo += u" \\ with\nescapes";
        changed.touchRawMax = 1023;
        host::SetDeviceModel(changed);
        // The image must be closed before the hardware is reset; with it still open, the default
        // model set next would be stored over the changed one.
        host::CloseImage();
        host::SetDeviceModel(host::DeviceModel{}); // the hardware forgets, the image does not
        ASSERT_TRUE(host::OpenImage(imageFolder()));
        EXPECT_TRUE(SameModel(host::CurrentDeviceModel(), changed)) << model.name;
        // Checks that opening the image set up the hardware again, not just the model record.
        EXPECT_EQ(HwGetDisplay()->width, model.panelWidth);
        EXPECT_EQ(host::CurrentSystemInfo().oemInfo, changed.oemInfo);
    }
}

TEST_F(Panel, ModelsTheHardwareCannotTakeAreRefused) {
    host::SetDeviceModel(*FindDeviceModel("vga"));
    const auto text = [&] {
        std::ifstream in(imageFolder() / "Device.txt");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    const std::string stored = text();
    // Each function spoils one field of a default model, so a refusal can be traced to that field.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    for (auto change : std::vector<void (*)(host::DeviceModel&)>{
             [](host::DeviceModel& m) { m.bitsPerPixel = 3; },
             [](host::DeviceModel& m) { m.bitsPerPixel = 0; },
             [](host::DeviceModel& m) { m.palette = true; }, // at 16 bits
             [](host::DeviceModel& m) { m.panelWidth = 0; },
             [](host::DeviceModel& m) { m.panelHeight = -4; },
             [](host::DeviceModel& m) { m.panelWidth = 5000; },
             [](host::DeviceModel& m) { m.touchRawMax = 0; },
         }) {
        // Starting from the default, 240 pixels wide, and not from the 480 wide model in force
        // makes a model that slipped through visible in the width check.
        host::DeviceModel bad;
        change(bad);
        host::SetDeviceModel(bad);
        EXPECT_EQ(host::CurrentDeviceModel().name, "vga");
        EXPECT_EQ(HwGetDisplay()->width, 480);
        // A refused model must leave three things alone: the current model, the hardware and the
        // stored text.
        EXPECT_EQ(text(), stored);
    }
}

// Device.txt as a person may edit it: comments, blank lines, CRLF, hexadecimal, unknown keys and
// unreadable values (which keep their default).
TEST_F(Panel, HandEditedModelFileIsRead) {
    // The file is edited while the image is closed, so that the next OpenImage has to read it.
    host::CloseImage();
    {
        // Binary mode keeps the CRLF pairs exactly as written. The enclosing block closes the
        // stream, and so flushes it, before the image is opened.
        std::ofstream out(imageFolder() / "Device.txt", std::ios::binary | std::ios::trunc);
        out << "# edited\r\n\r\nname = custom\r\npanelWidth=0x140\r\npanelHeight=240\r\n"
               "bitsPerPixel=4\r\npalette=true\r\ncolour=blue\r\nlanguageId=0x0407\r\n"
               "majorVersion=lots\r\noemInfo=Caf\xC3\xA9 Device\r\n";
    }
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    const host::DeviceModel model = host::CurrentDeviceModel();
    EXPECT_EQ(model.name, "custom");
    EXPECT_EQ(model.panelWidth, 320);
    EXPECT_EQ(model.panelHeight, 240);
    EXPECT_EQ(model.bitsPerPixel, 4u);
    EXPECT_TRUE(model.palette);
    EXPECT_EQ(model.languageId, 0x0407);
    // "lots" is not a number, so the default 3 remains, while the keys before and after it are
    // still taken.
    EXPECT_EQ(model.majorVersion, 3u);
    EXPECT_EQ(model.oemInfo, u"Caf\u00E9 Device");

    // A model the hardware cannot take falls back to the default.
    host::CloseImage();
    {
        std::ofstream out(imageFolder() / "Device.txt", std::ios::trunc);
        out << "name=broken\nbitsPerPixel=12\n";
    }
    ASSERT_TRUE(host::OpenImage(imageFolder()));
    // The whole model falls back, name included: the readable "broken" is not kept beside a
    // repaired depth.
    EXPECT_TRUE(SameModel(host::CurrentDeviceModel(), host::DeviceModel{}));
}

} // namespace
} // namespace display_test
