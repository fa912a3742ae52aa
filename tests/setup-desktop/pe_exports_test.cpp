// The Windows build of the desktop helper, read as the desktop's loader reads it: a 32-bit x86
// DLL whose export directory names exactly the three entries the installation program looks up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct PeFile {
    std::vector<uint8_t> bytes;

    uint32_t U16(size_t offset) const {
        return offset + 2 <= bytes.size() ? bytes[offset] | bytes[offset + 1] << 8 : 0;
    }
    uint32_t U32(size_t offset) const {
        return offset + 4 <= bytes.size() ? U16(offset) | U16(offset + 2) << 16 : 0;
    }
    // The file offset of a relative virtual address, through the section table; 0 when no
    // section holds it.
    size_t OffsetOf(uint32_t rva) const {
        const size_t coff = U32(0x3C) + 4;
        const size_t sections = coff + 20 + U16(coff + 16);
        for (uint32_t i = 0; i < U16(coff + 2); ++i) {
            const size_t section = sections + 40 * i;
            const uint32_t start = U32(section + 12);
            const uint32_t size = std::max(U32(section + 8), U32(section + 16));
            if (rva >= start && rva < start + size)
                return U32(section + 20) + (rva - start);
        }
        return 0;
    }
    std::string TextAt(uint32_t rva) const {
        const size_t offset = OffsetOf(rva);
        std::string text;
        for (size_t i = offset; offset && i < bytes.size() && bytes[i]; ++i)
            text += static_cast<char>(bytes[i]);
        return text;
    }
};

TEST(DesktopHelperDll, IsA32BitX86DllExportingTheThreeNames) {
    std::ifstream in(DESKTOP_DLL, std::ios::binary);
    ASSERT_TRUE(in) << DESKTOP_DLL;
    PeFile pe{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    ASSERT_GT(pe.bytes.size(), 0x40u);
    ASSERT_EQ(pe.U16(0), 0x5A4Du); // "MZ"
    const size_t coff = pe.U32(0x3C) + 4;
    ASSERT_EQ(pe.U32(coff - 4), 0x00004550u);  // "PE\0\0"
    EXPECT_EQ(pe.U16(coff), 0x014Cu);          // machine: i386
    EXPECT_NE(pe.U16(coff + 18) & 0x2000, 0u); // characteristics: a DLL
    const size_t optional = coff + 20;
    ASSERT_EQ(pe.U16(optional), 0x010Bu); // PE32, a 32-bit image
    const uint32_t exportRva = pe.U32(optional + 96);
    ASSERT_NE(exportRva, 0u);
    const size_t directory = pe.OffsetOf(exportRva);
    ASSERT_NE(directory, 0u);

    EXPECT_EQ(pe.TextAt(pe.U32(directory + 12)), "ZEPSetupDesktop.dll");
    const uint32_t functions = pe.U32(directory + 20);
    const uint32_t nameCount = pe.U32(directory + 24);
    const size_t names = pe.OffsetOf(pe.U32(directory + 32));
    const size_t ordinals = pe.OffsetOf(pe.U32(directory + 36));
    const size_t addresses = pe.OffsetOf(pe.U32(directory + 28));
    std::vector<std::string> exported;
    for (uint32_t i = 0; i < nameCount; ++i) {
        exported.push_back(pe.TextAt(pe.U32(names + 4 * i)));
        // Each name leads to code of the image, not to a forwarder or nothing.
        const uint32_t ordinal = pe.U16(ordinals + 2 * i);
        ASSERT_LT(ordinal, functions);
        EXPECT_NE(pe.U32(addresses + 4 * ordinal), 0u) << exported.back();
    }
    EXPECT_EQ(exported,
              (std::vector<std::string>{"ExecuteProgram", "ShellOpenFile", "_LocateCEManager@20"}));
}

} // namespace
