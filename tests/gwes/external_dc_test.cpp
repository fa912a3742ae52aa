// Device contexts on a second display driver. CreateDCW enables ZEPExternal.DLL, the sample
// output plug-in, beside the screen: drawing on its context reaches that driver, which draws into
// the external controller's video memory (seen through host::CaptureExternal), and copies between
// the screen and the output hand the target's driver the other device's surface. The device
// boots with GdiRecorder.dll, which writes down every call the screen's driver gets.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "device_fixture.h"
#include "gdi_recorder.h"
#include "gdi_test_support.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"
#include "winddi.h"

using namespace gdi_test;
using gdi_recorder::Call;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr char16_t kPlugIn[] = u"ZEPExternal.DLL";

DEVMODEW Mode(ULONG bits, int width = kWidth, int height = kHeight, DWORD refresh = 60) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode.dmBitsPerPel = bits;
    mode.dmPelsWidth = DWORD(width);
    mode.dmPelsHeight = DWORD(height);
    mode.dmDisplayFrequency = refresh;
    return mode;
}

// The drawing: a bit of every path a device context takes to its driver.
void DrawScene(HDC dc) {
    PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);

    // Fills under a complex clip, with a solid and a pattern brush (realised by the driver).
    HRGN clip = CreateRectRgn(10, 10, 300, 150);
    HRGN hole = CreateRectRgn(100, 40, 180, 90);
    CombineRgn(clip, clip, hole, RGN_DIFF);
    SelectClipRgn(dc, clip);
    HBRUSH blue = CreateSolidBrush(RGB(30, 60, 200));
    const RECT band{0, 0, 260, 120};
    FillRect(dc, &band, blue);
    struct {
        BITMAPINFOHEADER header;
        DWORD bits[8][8];
    } pattern{};
    pattern.header =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.bits[y][x] = (x / 2 + y / 2) % 2 ? 0x00E0A020 : 0x00203040;
    HBRUSH patterned = CreateDIBPatternBrushPt(&pattern, DIB_RGB_COLORS);
    HGDIOBJ oldBrush = SelectObject(dc, patterned);
    SetBrushOrgEx(dc, 3, 1, nullptr);
    PatBlt(dc, 120, 20, 170, 120, PATCOPY);
    PatBlt(dc, 150, 60, 140, 70, PATINVERT);
    SelectClipRgn(dc, nullptr);

    // Lines, shapes and polygons (paths stroked and filled by the driver).
    HPEN red = CreatePen(PS_SOLID, 1, RGB(220, 20, 20));
    HGDIOBJ oldPen = SelectObject(dc, red);
    for (int i = 0; i < 16; ++i) {
        MoveToEx(dc, 480, 90, nullptr);
        LineTo(dc, 330 + (i * 37) % 300, 10 + (i * 53) % 170);
    }
    SetROP2(dc, R2_XORPEN);
    const POINT zigzag[] = {{320, 200}, {600, 220}, {340, 250}, {620, 270}};
    Polyline(dc, zigzag, 4);
    SetROP2(dc, R2_COPYPEN);
    HPEN wide = CreatePen(PS_SOLID, 5, RGB(20, 160, 60));
    SelectObject(dc, wide);
    Ellipse(dc, 20, 170, 160, 260);
    SelectObject(dc, red);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    RoundRect(dc, 180, 170, 300, 250, 24, 16);
    const POINT star[] = {{80, 270}, {110, 380}, {20, 300}, {140, 300}, {40, 380}};
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);

    // Bitmaps of other formats: converted, translated, stretched, mirrored, masked, keyed.
    Canvas wideSource(AllFormats()[7], 24, 16);
    Canvas indexed(AllFormats()[3], 24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            wideSource.Set(x, y, ULONG((x * 10) << 16 | (y * 15) << 8 | ((x + y) * 5)));
            indexed.Set(x, y, ULONG((x + 3 * y) % 12));
        }
    BitBlt(dc, 330, 300, 24, 16, wideSource.dc(), 0, 0, SRCCOPY);
    BitBlt(dc, 360, 300, 24, 16, indexed.dc(), 0, 0, SRCCOPY);
    BitBlt(dc, 390, 300, 24, 16, indexed.dc(), 0, 0, SRCINVERT);
    StretchBlt(dc, 330, 330, 90, 50, wideSource.dc(), 2, 2, 20, 12, SRCCOPY);
    StretchBlt(dc, 469, 330, -40, 50, indexed.dc(), 0, 0, 24, 16, SRCCOPY);
    const BYTE maskRows[16][4] = {
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33},
        {0xF0, 0x0F, 0xAA}, {0x0F, 0xF0, 0x55}, {0xFF, 0, 0xCC}, {0, 0xFF, 0x33}};
    HBITMAP mask = CreateBitmap(24, 16, 1, 1, maskRows);
    MaskBlt(dc, 490, 300, 24, 16, wideSource.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, DSTINVERT));
    SetPixel(indexed.dc(), 0, 0, RGB(255, 0, 255));
    TransparentImage(dc, 520, 330, 48, 32, indexed.dc(), 0, 0, 24, 16, RGB(255, 0, 255));
    // A copy within the device, overlapping.
    BitBlt(dc, 10, 390, 200, 60, dc, 30, 370, SRCCOPY);

    // Text, transparent and opaque.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, 230, 400, 0, nullptr, u"External monitor", 16, nullptr);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(250, 240, 100));
    SetTextColor(dc, RGB(10, 20, 150));
    const RECT box{230, 430, 420, 460};
    ExtTextOutW(dc, 232, 432, ETO_CLIPPED | ETO_OPAQUE, &box, u"Wide canvas", 11, nullptr);
    SetPixel(dc, kWidth - 1, kHeight - 1, RGB(1, 2, 3));

    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    for (HGDIOBJ o : {HGDIOBJ(clip), HGDIOBJ(hole), HGDIOBJ(blue), HGDIOBJ(patterned), HGDIOBJ(red),
                      HGDIOBJ(wide), HGDIOBJ(mask)})
        DeleteObject(o);
}

// What a picture shows at (x, y).
COLORREF Shown(const host::PanelPicture& picture, int x, int y) {
    const uint32_t rgb = picture.rgb[size_t(y) * size_t(picture.width) + size_t(x)];
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

class ExternalDc : public testing_support::ImageTest {
  protected:
    void Boot(const char* modelName = "default") {
        const host::DeviceModel* model = FindDeviceModel(modelName);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        const fs::path target = host::ImageFolder() / "root" / "Windows" / "GdiRecorder.dll";
        fs::copy_file(fs::path(GWES_TEST_MODULE_FOLDER) / "GdiRecorder.dll", target,
                      fs::copy_options::overwrite_existing);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Drivers", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"GdiRecorder.dll";
        RegSetValueExW(key, u"Display", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       DWORD((name.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        ASSERT_TRUE(host::Boot());
        auto state = reinterpret_cast<gdi_recorder::StateFunction>(
            GetProcAddressW(GetModuleHandleW(u"GdiRecorder.dll"), u"GdiRecorderState"));
        ASSERT_NE(state, nullptr);
        state_ = state();
        screen_ = GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        state_->calls.clear(); // the shell's windows painted at the boot
    }

    HDC Open(ULONG bits) {
        const DEVMODEW mode = Mode(bits);
        output_ = CreateDCW(kPlugIn, u"Monitor", nullptr, &mode);
        return output_;
    }
    void Close() {
        if (output_) {
            EXPECT_TRUE(DeleteDC(output_));
        }
        output_ = nullptr;
    }

    void TearDown() override {
        Close();
        if (screen_)
            ReleaseDC(nullptr, screen_);
        host::Shutdown();
        ImageTest::TearDown();
    }

    std::vector<Call> Take() {
        std::vector<Call> calls;
        calls.swap(state_->calls);
        return calls;
    }

    // The output's own surface, as the screen's driver received it.
    bool IsOutputSurface(const SURFOBJ& surface) const {
        return surface.iType == STYPE_DEVICE && surface.dhsurf != nullptr &&
               surface.dhpdev != nullptr && surface.dhpdev != state_->pdev &&
               surface.hsurf != state_->primary && surface.sizlBitmap.cx == kWidth &&
               surface.sizlBitmap.cy == kHeight;
    }

    gdi_recorder::State* state_ = nullptr;
    HDC screen_ = nullptr;
    HDC output_ = nullptr;
};

// ---- Drawing on the output ----------------------------------------------------------------------

class ExternalDcDepths : public ExternalDc, public ::testing::WithParamInterface<const char*> {};

// The same drawing on the output (its driver drawing into the controller's video memory) and on
// a memory bitmap compatible with it (the engine drawing) shows the same colours, while the
// panel keeps what it showed.
TEST_P(ExternalDcDepths, DrawingOnTheOutputShowsWhatTheEngineDraws) {
    Boot(GetParam());
    const ULONG bits = ULONG(GetDeviceCaps(screen_, BITSPIXEL));
    ASSERT_NE(Open(bits), nullptr);
    EXPECT_EQ(HwExternalOutput(), HW_EXTERNAL_MONITOR);
    const host::PanelPicture panelBefore = host::CapturePanel();

    HDC memory = CreateCompatibleDC(output_);
    HBITMAP bitmap = CreateCompatibleBitmap(output_, kWidth, kHeight);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    DrawScene(output_);
    DrawScene(memory);
    EXPECT_TRUE(Take().empty()) << "the screen's driver took part";

    Canvas expected(AllFormats()[7], kWidth, kHeight, true);
    ASSERT_TRUE(expected.Valid());
    ASSERT_TRUE(BitBlt(expected.dc(), 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY));
    const host::PanelPicture shown = host::CaptureExternal();
    ASSERT_EQ(shown.width, kWidth);
    ASSERT_EQ(shown.height, kHeight);
    ASSERT_TRUE(shown.on);
    int differences = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < kHeight && differences < 5; ++y)
        for (int x = 0; x < kWidth && differences < 5; ++x) {
            const uint32_t onOutput = shown.rgb[size_t(y) * kWidth + size_t(x)];
            colours.insert(onOutput);
            if (onOutput != (expected.At(x, y) & 0xFFFFFF)) {
                ++differences;
                ADD_FAILURE() << GetParam() << ": differs at " << x << "," << y << ": output "
                              << std::hex << onOutput << " engine " << expected.At(x, y);
            }
        }
    EXPECT_GE(colours.size(), 8u);
    // What the output shows is what GDI reads back from it.
    EXPECT_EQ(GetPixel(output_, 100, 100), Shown(shown, 100, 100));
    EXPECT_EQ(GetPixel(output_, kWidth - 1, kHeight - 1), Shown(shown, kWidth - 1, kHeight - 1));

    const host::PanelPicture panelAfter = host::CapturePanel();
    EXPECT_TRUE(panelAfter.rgb == panelBefore.rgb);

    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

INSTANTIATE_TEST_SUITE_P(Models, ExternalDcDepths,
                         ::testing::Values("palette8", "default", "rgb24", "rgb32"));

// ---- Copies between the screen and the output ---------------------------------------------------

// Fills a device context with a pattern of many colours: bands of a gradient and a checker.
void Paint(HDC dc, int width, int height, int seed) {
    Canvas source(AllFormats()[7], 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            source.Set(x, y,
                       ULONG(((x * 4 + seed) & 0xFF) << 16 | ((y * 4) & 0xFF) << 8 |
                             (((x ^ y) * 8 + seed * 3) & 0xFF)));
    for (int y = 0; y < height; y += 64)
        for (int x = 0; x < width; x += 64)
            BitBlt(dc, x, y, 64, 64, source.dc(), 0, 0, SRCCOPY);
}

// Copies between the screen and the output go to the target's driver with the other device's
// surface as the source (DrvBitBlt, not DrvCopyBits, for a plain copy); a device's surface is
// read through its own driver only when the pixels must be converted or mirrored on the way.
TEST_F(ExternalDc, CopiesBetweenDevicesReachTheTargetsDriverWithTheOtherSurface) {
    Boot();
    enum Device { Screen, Output };
    enum class Seen { OutputSurface, EngineCopy, ScreenRead, Primary };
    struct ScreenCall {
        const char* entry;
        Seen source;
    };
    const struct {
        const char* label;
        ULONG outputBits;
        Device from, to;
        int width, height;                   // of the target rectangle; a negative width mirrors
        int sourceWidth, sourceHeight;       // of the source rectangle
        std::vector<ScreenCall> screenCalls; // what the screen's driver gets, in order
    } cases[] = {
        {"screen to output", 16, Screen, Output, 50, 40, 50, 40, {}},
        {"screen stretched onto output", 16, Screen, Output, 100, 80, 50, 40, {}},
        {"output to screen",
         16,
         Output,
         Screen,
         50,
         40,
         50,
         40,
         {{"DrvBitBlt", Seen::OutputSurface}}},
        {"output stretched onto screen",
         16,
         Output,
         Screen,
         100,
         80,
         50,
         40,
         {{"DrvAnyBlt", Seen::OutputSurface}}},
        {"output mirrored onto screen",
         16,
         Output,
         Screen,
         -50,
         40,
         50,
         40,
         {{"DrvAnyBlt", Seen::EngineCopy}}},
        {"8-bit output onto the 16-bit screen",
         8,
         Output,
         Screen,
         50,
         40,
         50,
         40,
         {{"DrvBitBlt", Seen::OutputSurface}}},
        {"16-bit screen onto an 8-bit output",
         8,
         Screen,
         Output,
         50,
         40,
         50,
         40,
         {{"DrvCopyBits", Seen::ScreenRead}}},
        {"within the screen", 16, Screen, Screen, 50, 40, 50, 40, {{"DrvCopyBits", Seen::Primary}}},
        {"mirrored within the screen",
         16,
         Screen,
         Screen,
         -50,
         40,
         50,
         40,
         {{"DrvCopyBits", Seen::ScreenRead}, {"DrvAnyBlt", Seen::EngineCopy}}},
        {"mirrored within the output", 16, Output, Output, -50, 40, 50, 40, {}},
    };
    Paint(screen_, 240, 320, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(Open(c.outputBits), nullptr);
        Paint(output_, kWidth, kHeight, 7);
        Take();
        auto dc = [&](Device d) { return d == Screen ? screen_ : output_; };
        auto picture = [](Device d) {
            return d == Screen ? host::CapturePanel() : host::CaptureExternal();
        };
        const host::PanelPicture from = picture(c.from);
        const int tx = c.width < 0 ? 150 : 100, ty = 60, sx = 13, sy = 21;
        ASSERT_TRUE(StretchBlt(dc(c.to), tx, ty, c.width, c.height, dc(c.from), sx, sy,
                               c.sourceWidth, c.sourceHeight, SRCCOPY));

        const std::vector<Call> calls = Take();
        ASSERT_EQ(calls.size(), c.screenCalls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            const Call& call = calls[i];
            EXPECT_EQ(call.entry, c.screenCalls[i].entry);
            switch (c.screenCalls[i].source) {
            case Seen::OutputSurface:
                EXPECT_TRUE(IsOutputSurface(call.sourceRecord));
                EXPECT_EQ(call.targetRecord.hsurf, state_->primary);
                if (c.outputBits == 8) {
                    EXPECT_TRUE(call.xlateFlags & XO_TABLE);
                }
                break;
            case Seen::EngineCopy:
                EXPECT_EQ(call.sourceRecord.iType, STYPE_BITMAP);
                EXPECT_EQ(call.targetRecord.hsurf, state_->primary);
                break;
            case Seen::ScreenRead:
                EXPECT_EQ(call.sourceRecord.hsurf, state_->primary);
                EXPECT_EQ(call.targetRecord.iType, STYPE_BITMAP);
                break;
            case Seen::Primary:
                EXPECT_EQ(call.sourceRecord.hsurf, state_->primary);
                EXPECT_EQ(call.targetRecord.hsurf, state_->primary);
                break;
            }
        }

        // Every target pixel shows its source pixel's colour, as near as the target has it.
        const host::PanelPicture to = picture(c.to);
        const int width = std::abs(c.width);
        int differences = 0;
        for (int y = 0; y < c.height && differences < 3; ++y)
            for (int x = 0; x < width && differences < 3; ++x) {
                const int ox = c.width < 0 ? tx - x : tx + x;
                const int fx = sx + x * c.sourceWidth / width;
                const int fy = sy + y * c.sourceHeight / c.height;
                const COLORREF expected = GetNearestColor(dc(c.to), Shown(from, fx, fy));
                if (Shown(to, ox, ty + y) != expected) {
                    ++differences;
                    ADD_FAILURE() << "target " << ox << "," << ty + y << " shows " << std::hex
                                  << Shown(to, ox, ty + y) << ", expected " << expected;
                }
            }
        Close();
    }
}

// ---- The output as a device ---------------------------------------------------------------------

TEST_F(ExternalDc, TheOutputIsADeviceOfItsOwn) {
    Boot("palette8");
    ASSERT_NE(Open(8), nullptr);
    EXPECT_EQ(GetObjectType(output_), DWORD(OBJ_DC));
    EXPECT_EQ(GetDeviceCaps(output_, HORZRES), kWidth);
    EXPECT_EQ(GetDeviceCaps(output_, VERTRES), kHeight);
    EXPECT_EQ(GetDeviceCaps(output_, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(output_, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(output_, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(screen_, HORZRES), 240);

    // Memory device contexts and bitmaps compatible with it take its geometry and format.
    HDC memory = CreateCompatibleDC(output_);
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), kWidth);
    HBITMAP bitmap = CreateCompatibleBitmap(output_, 16, 8);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 8);

    // Its escapes go to its own driver: switching its power switches the output, not the panel.
    const ULONG asked = SETPOWERMANAGEMENT;
    EXPECT_EQ(ExtEscape(output_, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0,
                        nullptr),
              1);
    EXPECT_TRUE(Take().empty());
    const VIDEO_POWER_MANAGEMENT off{sizeof(VIDEO_POWER_MANAGEMENT), 1, VideoPowerOff};
    EXPECT_EQ(ExtEscape(output_, SETPOWERMANAGEMENT, sizeof off, reinterpret_cast<LPCSTR>(&off), 0,
                        nullptr),
              1);
    EXPECT_FALSE(host::CaptureExternal().on);
    EXPECT_TRUE(host::CapturePanel().on);
    const VIDEO_POWER_MANAGEMENT on{sizeof(VIDEO_POWER_MANAGEMENT), 1, VideoPowerOn};
    ExtEscape(output_, SETPOWERMANAGEMENT, sizeof on, reinterpret_cast<LPCSTR>(&on), 0, nullptr);
    EXPECT_TRUE(host::CaptureExternal().on);

    // Its palette is its own: realising a palette there leaves the system palette alone.
    PALETTEENTRY before{}, after{};
    GetSystemPaletteEntries(screen_, 100, 1, &before);
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[1];
    } logical{0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
    SelectPalette(output_, palette, FALSE);
    EXPECT_EQ(RealizePalette(output_), 0u);
    GetSystemPaletteEntries(screen_, 100, 1, &after);
    EXPECT_EQ(std::tie(before.peRed, before.peGreen, before.peBlue),
              std::tie(after.peRed, after.peGreen, after.peBlue));
    SelectPalette(output_, HPALETTE(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(palette);

    // Released like a window's context it is not; deleted, it takes the output down with its
    // driver, and its handle is gone.
    EXPECT_EQ(ReleaseDC(nullptr, output_), 0);
    EXPECT_NE(GetModuleHandleW(kPlugIn), nullptr);
    EXPECT_TRUE(DeleteDC(output_));
    const HDC deleted = output_;
    output_ = nullptr;
    EXPECT_EQ(HwExternalOutput(), 0);
    EXPECT_EQ(host::CaptureExternal().width, 0);
    EXPECT_EQ(GetModuleHandleW(kPlugIn), nullptr);
    EXPECT_FALSE(PatBlt(deleted, 0, 0, 1, 1, BLACKNESS));
    EXPECT_FALSE(DeleteDC(deleted));
    // What was compatible with it stays usable.
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), kWidth);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

TEST_F(ExternalDc, CreateDCWRefusesWhatItCannotEnable) {
    Boot();
    const DEVMODEW good = Mode(16);
    const DEVMODEW tooBig = Mode(32, 1280, 1024);
    const DEVMODEW odd = Mode(16, 123, 45);
    const DEVMODEW television = Mode(16, 720, 576, 25);
    const struct {
        const char* label;
        const char16_t* driver;
        const char16_t* device;
        const DEVMODEW* mode;
        DWORD error;
    } refused[] = {
        {"missing file", u"NoSuchDriver.dll", u"Monitor", &good, ERROR_MOD_NOT_FOUND},
        {"not a display driver", u"ZEPString.DLL", nullptr, nullptr, ERROR_PROC_NOT_FOUND},
        {"a mode larger than video memory", kPlugIn, u"Monitor", &tooBig, ERROR_NOT_READY},
        {"a mode the output does not offer", kPlugIn, u"Monitor", &odd, ERROR_NOT_READY},
        {"a television mode on the monitor", kPlugIn, u"Monitor", &television, ERROR_NOT_READY},
        {"an unknown output", kPlugIn, u"Projector", &good, ERROR_NOT_READY},
        {"an empty name", u"", nullptr, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(CreateDCW(c.driver, c.device, nullptr, c.mode), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetModuleHandleW(c.driver), nullptr) << "the module stays loaded";
        EXPECT_EQ(HwExternalOutput(), 0);
    }

    // Without a mode the driver's first; one output at a time; the screen by its old name.
    HDC first = CreateDCW(kPlugIn, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetDeviceCaps(first, HORZRES), kWidth);
    EXPECT_EQ(GetDeviceCaps(first, BITSPIXEL), 8);
    EXPECT_EQ(CreateDCW(kPlugIn, u"Television", nullptr, &television), nullptr);
    EXPECT_TRUE(DeleteDC(first));
    HDC tv = CreateDCW(kPlugIn, u"Television", nullptr, &television);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(HwExternalOutput(), HW_EXTERNAL_TELEVISION);
    EXPECT_EQ(host::CaptureExternal().width, 720);
    EXPECT_TRUE(DeleteDC(tv));
    HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 240);
    ReleaseDC(nullptr, display);
}

// The devices beside the screen stop with the device: the output goes dark, the driver's module
// goes, and the context that is left draws nothing until it is deleted.
TEST_F(ExternalDc, TheOutputStopsWithTheDevice) {
    Boot();
    ASSERT_NE(Open(16), nullptr);
    ASSERT_TRUE(PatBlt(output_, 0, 0, 10, 10, BLACKNESS));
    ReleaseDC(nullptr, screen_);
    screen_ = nullptr;
    host::Shutdown();
    EXPECT_EQ(HwExternalOutput(), 0);
    EXPECT_EQ(host::CaptureExternal().width, 0);
    EXPECT_EQ(GetModuleHandleW(kPlugIn), nullptr);
    EXPECT_FALSE(PatBlt(output_, 0, 0, 10, 10, WHITENESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    EXPECT_EQ(GetDeviceCaps(output_, HORZRES), kWidth);
    Close();
    // The controller is free for the next start.
    ASSERT_TRUE(host::Boot());
    EXPECT_NE(Open(16), nullptr);
}

} // namespace
