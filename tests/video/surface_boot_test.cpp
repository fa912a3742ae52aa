// A device booted with the display filter in the driver chain: the graphics system works on a
// screen of the configuration's size, held in shared memory that another process can open by
// name, and the disable gives the memory back.
#include <cstring>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "Surfaces.h"
#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

class SurfaceBootTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

// Opens the virtual frame buffer by name; null when no block of that name exists.
HANDLE OpenFrameBuffer() {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                        video::kVirtualFrameBufferName);
    if (mapping && GetLastError() == ERROR_ALREADY_EXISTS)
        return mapping;
    if (mapping)
        CloseHandle(mapping);
    return nullptr;
}

TEST_F(SurfaceBootTest, GraphicsSystemDrawsOnTheVirtualScreenInSharedMemory) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        LONG screenWidth, screenHeight;
    } cases[] = {
        {"480x640 scaled", 480, 640, 0, 480, 640},
        {"panel turned", 0, 0, 90, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = c.width;
        config.Height = c.height;
        config.Rotation = c.rotation;
        config.Flags = CFG_KEEP_AFTER_RESET | CFG_ZOOM;
        ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
        ASSERT_TRUE(EnableDriverChain());
        ASSERT_TRUE(host::Boot());

        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.screenWidth);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.screenHeight);
        HDC screen = GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(GetDeviceCaps(screen, HORZRES), c.screenWidth);
        EXPECT_EQ(GetDeviceCaps(screen, VERTRES), c.screenHeight);
        ASSERT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);

        // 16-bit pixels, rows bottom-up, no padding.
        const LONG stride = c.screenWidth * 2;
        const auto bytes = static_cast<SIZE_T>(stride) * c.screenHeight;
        HANDLE mapping = OpenFrameBuffer();
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes + 1), nullptr);
        auto* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
        ASSERT_NE(view, nullptr);
        auto pixel = [&](LONG x, LONG y) -> BYTE* {
            return view + static_cast<ptrdiff_t>(c.screenHeight - 1 - y) * stride + x * 2;
        };

        // Drawing beyond the panel's own size lands in the shared memory.
        const LONG x = c.screenWidth - 7, y = c.screenHeight - 5;
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        const RECT spot = {x - 2, y - 2, x + 3, y + 3};
        FillRect(screen, &spot, red);
        DeleteObject(red);
        WORD value = 0;
        std::memcpy(&value, pixel(x, y), sizeof value);
        EXPECT_EQ(value, 0xF800);

        // What is written into the shared memory is what the graphics system reads there.
        const WORD blue = 0x001F;
        std::memcpy(pixel(100, 200), &blue, sizeof blue);
        EXPECT_EQ(GetPixel(screen, 100, 200), RGB(0, 0, 255));

        ReleaseDC(nullptr, screen);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        host::Shutdown();
        // The filter's disable released the block: the name is free again.
        HANDLE after = OpenFrameBuffer();
        EXPECT_EQ(after, nullptr);
        if (after)
            CloseHandle(after);
    }
}

} // namespace
