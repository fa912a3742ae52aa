// The resource compiler: reads a resource script (a small text language in the manner of the
// classic .rc scripts) and produces the resources of one module, each as type, name, language
// and the bytes the platform's resource calls read; then writes them as a C++ source that is
// compiled into the module.
//
// The script, one statement after another ("//" and "/* */" are comments):
//
//   LANGUAGE 0x0409                      language of the resources that follow (default 0)
//   STRINGTABLE { 42497 "Apply"  42498 "New..." }
//   BITMAP 165 "pictures/rotate-0.png"   a picture file, relative to the script
//   ICON 141 { "pad-32.png" "pad-16.png" }   one group, one image per file (or one file alone)
//   MENU 4000 {
//       POPUP "File" {
//           MENUITEM "New...", 4201
//           MENUITEM SEPARATOR
//           MENUITEM "Exit", 4206, GRAYED
//       }
//   }
//   DIALOG 149 0, 0, 160, 80 STYLE WS_POPUP | WS_CAPTION CAPTION "Name" FONT 8, "Tahoma" {
//       CONTROL "OK", 1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 60, 40, 14
//   }
//   RCDATA 300 { 1 2 0xFF "text" }       bytes (numbers 0 to 255, strings as UTF-8)
//   RCDATA 301 FILE "table.bin"
//
// A resource name is a number (1 to 65535) or an identifier (a named resource). Texts are
// UTF-8 in the script with the escapes \n \t \r \0 \\ \" and \xHH; they become UTF-16.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rescomp {

// Resource types, as the platform numbers them.
enum : uint16_t {
    kTypeBitmap = 2,
    kTypeIcon = 3,
    kTypeMenu = 4,
    kTypeDialog = 5,
    kTypeString = 6,
    kTypeRcData = 10,
    kTypeGroupIcon = 14,
};

// A number, or (when `text` is not empty) a name.
struct ResourceId {
    uint16_t number = 0;
    std::u16string text;
    bool operator==(const ResourceId&) const = default;
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> bytes;
};

struct Module {
    std::vector<Resource> resources;        // sorted by type, name and language
    std::set<std::filesystem::path> inputs; // the picture and data files the script read
};

// Compiles a script whose files are found relative to `folder`. On failure returns false and
// sets `error` to "LINE: message" (the first error ends the compilation).
bool CompileScript(std::string_view script, const std::filesystem::path& folder, Module& module,
                   std::string& error);

// The C++ source of a module's resource directory: every resource's bytes and one exported
// directory record that the loader finds by name.
std::string ModuleSource(const Module& module, std::string_view scriptName);

// ---- Encoders (also used by the parser) ---------------------------------------------------

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& bytes);

// UTF-8 to UTF-16; false for malformed UTF-8.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);

// An image in memory: rows top-down, 0xAARRGGBB per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// Reads a PNG file. False with `error` set when it cannot be read.
bool ReadPng(const std::filesystem::path& file, Picture& picture, std::string& error);
// A packed device-independent bitmap: header, colour table, bits (rows bottom-up). Pictures of
// at most 16 colours become 4 bits per pixel, of at most 256 colours 8 bits, others 24 bits;
// the colour table is sorted by colour. A picture with transparent pixels is refused.
bool EncodeBitmap(const Picture& picture, std::vector<uint8_t>& dib, std::string& error);
// One image of an icon: header (twice the height), colour table, colour bits, AND mask bits.
// Pixels with alpha below 128 are transparent: mask 1 and colour black.
bool EncodeIconImage(const Picture& picture, std::vector<uint8_t>& image, std::string& error);

} // namespace rescomp
