// The named device models. Together they cover every depth the display driver supports, grey
// and palette panels, a shadow frame buffer, portrait, landscape and VGA panels, a device without
// the display power escapes that refuses a soft reset, and the HP handhelds the product tells
// apart by their OEM text.
#include "models.h"

#include <vector>

namespace {

using host::DeviceModel;

// A model that differs from the default only where `change` says.
template <class Change>
DeviceModel Model(const char* name, Change change) {
    DeviceModel model;
    model.name = name;
    change(model);
    return model;
}

std::vector<DeviceModel> MakeModels() {
    return {
        Model("default", [](DeviceModel&) {}),
        // Grey panels: pixel values are grey levels, 0 black and all ones white.
        Model("mono1",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 1;
                  m.oemInfo = u"Pocket PC Emulator (monochrome)";
              }),
        Model("grey2",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 2;
                  m.oemInfo = u"Pocket PC Emulator (4 greys)";
              }),
        Model("grey4",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 4;
                  m.oemInfo = u"Pocket PC Emulator (16 greys)";
              }),
        // Palette panels: pixel values index the palette registers.
        Model("palette2",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 2;
                  m.palette = true;
                  m.oemInfo = u"Pocket PC Emulator (4 colours)";
              }),
        Model("palette4",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 4;
                  m.palette = true;
                  m.oemInfo = u"Pocket PC Emulator (16 colours)";
              }),
        // The CPU cannot address this panel's memory: the driver draws into a shadow buffer.
        Model("palette8",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 8;
                  m.palette = true;
                  m.directFrameBuffer = false;
                  m.oemInfo = u"Pocket PC Emulator (256 colours)";
              }),
        Model("rgb24",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 24;
                  m.oemInfo = u"Pocket PC Emulator (24-bit colour)";
              }),
        Model("rgb32",
              [](DeviceModel& m) {
                  m.bitsPerPixel = 32;
                  m.oemInfo = u"Pocket PC Emulator (32-bit colour)";
              }),
        Model("landscape",
              [](DeviceModel& m) {
                  m.panelWidth = 320;
                  m.panelHeight = 240;
                  m.oemInfo = u"Pocket PC Emulator (landscape)";
              }),
        Model("vga",
              [](DeviceModel& m) {
                  m.panelWidth = 480;
                  m.panelHeight = 640;
                  m.oemInfo = u"Pocket PC Emulator (VGA)";
              }),
        Model("basic",
              [](DeviceModel& m) {
                  m.powerEscapes = false;
                  m.refusesReset = true;
                  m.oemInfo = u"Pocket PC Emulator (basic)";
              }),
        Model("jornada545", [](DeviceModel& m) { m.oemInfo = u"HP Jornada 545"; }),
        // A handheld PC of platform version 2: landscape, no Pocket PC shell.
        Model("jornada720",
              [](DeviceModel& m) {
                  m.panelWidth = 640;
                  m.panelHeight = 240;
                  m.majorVersion = 2;
                  m.minorVersion = 11;
                  m.oemInfo = u"HP Jornada 720";
              }),
        Model("german",
              [](DeviceModel& m) {
                  m.languageId = 0x0407;
                  m.oemInfo = u"Pocket PC Emulator (Deutsch)";
              }),
    };
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

} // namespace

std::span<const DeviceModel> DeviceModels() {
    static const std::vector<DeviceModel> models = MakeModels();
    return models;
}

const DeviceModel* FindDeviceModel(std::string_view name) {
    for (const DeviceModel& model : DeviceModels())
        if (SameName(model.name, name))
            return &model;
    return nullptr;
}
