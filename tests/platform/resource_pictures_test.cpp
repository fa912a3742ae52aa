// Pictures from resources: bitmaps keep their picture's pixels and depth, icons draw their
// image through their mask at the image size nearest to the one asked for, and the display
// filter's pad icons and hit map and the dialog library's rotation pictures are what their
// users expect.
#include <cstring>
#include <map>
#include <string>

#include "ResourceCompiler.h"
#include "resource_support.h"

namespace {

using resource_tests::ResourceImageTest;

// Compares loaded bitmaps and icons with the PNG files they were made from, pixel by pixel, or
// with fixed sizes and colours where no source picture is read. ReadPicture supplies the expected
// pixels and AsColorRef converts them to what GetPixel returns. Bitmaps are selected into a memory
// device context and read directly, while icons are drawn onto a Canvas, so that the effect of the
// mask can be seen. Device contexts, bitmaps and icons are released by the tests, and a bitmap has
// to be deselected before it is deleted.
class ResourcePictures : public ResourceImageTest {};

// A failed read is reported with the reader's message but does not stop the test, so the caller
// goes on with whatever the picture then holds.
rescomp::Picture ReadPicture(const std::string& file) {
    rescomp::Picture picture;
    std::string error;
    EXPECT_TRUE(rescomp::ReadPng(file, picture, error)) << error;
    return picture;
}

// The picture keeps red in bits 16 to 23, whereas a COLORREF keeps it in the lowest byte. So
// 0xFF102030 becomes 0x00302010, and the alpha is dropped.
COLORREF AsColorRef(uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// A 32-bit DIB section selected into a memory device context, filled with one colour.
class Canvas {
  public:
    Canvas(int width, int height, COLORREF fill) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        // Keeps the context's original bitmap, which the destructor needs in order to take this
        // one out again.
        old_ = SelectObject(dc_, bitmap_);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixel(dc_, x, y, fill);
    }
    // The order matters: a bitmap cannot be deleted while it is selected into a device context, so
    // the old one goes back first.
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

  private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    // Points into memory owned by bitmap_, so it must not be freed on its own.
    void* bits_ = nullptr;
};

// The size of a bitmap, and its depth.
struct BitmapShape {
    LONG width = 0;
    LONG height = 0;
    WORD bits = 0;
};
BitmapShape ShapeOf(HBITMAP bitmap) {
    BITMAP bm{};
    // GetObjectW returns the number of bytes it filled. If it fails, the zeroed structure gives a
    // shape of 0 x 0 at 0 bits.
    EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), int(sizeof bm));
    return {bm.bmWidth, bm.bmHeight, bm.bmBitsPixel};
}

// The size of an icon's image.
SIZE IconSize(HICON icon) {
    ICONINFO info{};
    EXPECT_TRUE(GetIconInfo(icon, &info));
    const BitmapShape shape = ShapeOf(info.hbmColor);
    // GetIconInfo creates new copies of both bitmaps for the caller, so they are deleted here
    // while the icon stays usable.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return SIZE{shape.width, shape.height};
}

// The three pictures cover 24, 8 and 4 bits per pixel. At 8 and 4 bits the colours pass through a
// colour table and still have to come back exactly.
TEST_F(ResourcePictures, BitmapsKeepThePicturesPixelsAndDepth) {
    const struct {
        LPCWSTR name;
        const char* file;
        WORD bits;
    } cases[] = {
        {MAKEINTRESOURCEW(400), "many-colors.png", 24},
        {MAKEINTRESOURCEW(401), "mid-colors.png", 8},
        {u"picture", "few-colors.png", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const rescomp::Picture picture =
            ReadPicture(std::string(TEST_PICTURE_FOLDER) + "/" + c.file);
        HBITMAP bitmap = LoadBitmapW(module(), c.name);
        ASSERT_NE(bitmap, nullptr);
        const BitmapShape shape = ShapeOf(bitmap);
        EXPECT_EQ(shape.width, picture.width);
        EXPECT_EQ(shape.height, picture.height);
        EXPECT_EQ(shape.bits, c.bits);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                ASSERT_EQ(GetPixel(dc, x, y),
                          AsColorRef(picture.pixels[size_t(y * picture.width + x)]))
                    << "at " << x << ", " << y;
        // Without this the bitmap would still be selected, and the DeleteObject that is expected
        // to succeed below could fail.
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(bitmap));
        // LoadImageW gives the same bitmap.
        HANDLE image = LoadImageW(module(), c.name, IMAGE_BITMAP, 0, 0, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ShapeOf(static_cast<HBITMAP>(image)).bits, c.bits);
        DeleteObject(image);
    }
    EXPECT_EQ(LoadBitmapW(module(), MAKEINTRESOURCEW(402)), nullptr);
    // 400 does exist as a resource, but LR_LOADFROMFILE asks for a file, and a number names no
    // file.
    EXPECT_EQ(LoadImageW(module(), MAKEINTRESOURCEW(400), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
              nullptr);
}

// Icon 700 has images of 16 and 32 pixels. For 20 x 22 the differences add up to 4 + 6 = 10
// against the small one and 12 + 10 = 22 against the large one. For 26 x 24 they are 10 + 8 = 18
// and 6 + 8 = 14, so the large one wins although the height alone would be a tie.
TEST_F(ResourcePictures, IconsDrawTheirNearestImageThroughTheMask) {
    const struct {
        const char* label;
        LPCWSTR name;
        int width, height; // asked for; 0: LoadIconW
        const char* file;
    } cases[] = {
        {"system size", MAKEINTRESOURCEW(700), 0, 0, "icon-32.png"},
        {"small", MAKEINTRESOURCEW(700), 16, 16, "icon-16.png"},
        {"nearer the small", MAKEINTRESOURCEW(700), 20, 22, "icon-16.png"},
        {"nearer the large", MAKEINTRESOURCEW(700), 26, 24, "icon-32.png"},
        {"only image", u"Single", 0, 0, "icon-16.png"},
    };
    const COLORREF background = RGB(1, 2, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const rescomp::Picture picture =
            ReadPicture(std::string(TEST_PICTURE_FOLDER) + "/" + c.file);
        HICON icon = c.width == 0 ? LoadIconW(module(), c.name)
                                  : static_cast<HICON>(LoadImageW(module(), c.name, IMAGE_ICON,
                                                                  c.width, c.height, 0));
        ASSERT_NE(icon, nullptr);
        const SIZE size = IconSize(icon);
        // The icon keeps the size of the image chosen and is not scaled to the size asked for: a
        // request for 20 x 22 gives 16 x 16.
        EXPECT_EQ(size.cx, picture.width);
        EXPECT_EQ(size.cy, picture.height);
        // Two pixels more than the largest image, which is drawn at (1, 1), so a border of
        // background remains on each side and shows any drawing outside the image.
        Canvas canvas(34, 34, background);
        // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size, so nothing is
        // stretched and pixels can be compared one to one.
        ASSERT_TRUE(DrawIconEx(canvas.dc(), 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
        for (int y = 0; y < 34; ++y) {
            for (int x = 0; x < 34; ++x) {
                // Moves back from canvas to picture coordinates: canvas (1, 1) is picture pixel
                // (0, 0), and canvas column 0 gives -1, which is background.
                const int px = x - 1;
                const int py = y - 1;
                COLORREF expected = background;
                if (px >= 0 && py >= 0 && px < picture.width && py < picture.height) {
                    const uint32_t argb = picture.pixels[size_t(py * picture.width + px)];
                    // The mask has one bit per pixel, so alpha is cut at 128: below it the
                    // background shows through, from there on the full colour is drawn without
                    // blending.
                    if ((argb >> 24) >= 128)
                        expected = AsColorRef(argb);
                }
                ASSERT_EQ(canvas.At(x, y), expected) << "at " << x << ", " << y;
            }
        }
        EXPECT_TRUE(DestroyIcon(icon));
    }
    EXPECT_EQ(LoadIconW(module(), MAKEINTRESOURCEW(701)), nullptr);
}

// The navigation pad: one icon per state id, 32 x 32 for the large pad and 16 x 16 for the
// small one, and the hit map whose bands of colour name the zones.
TEST_F(ResourcePictures, PadIconsAndHitMapServeTheNavigationPad) {
    HMODULE video = LoadLibraryW(u"TestVideoResources.dll");
    ASSERT_NE(video, nullptr);
    // Maps each icon id to the side length expected of its square image.
    const std::map<int, LONG> icons = {{141, 32}, {142, 32}, {143, 32}, {147, 32}, {148, 32},
                                       {149, 32}, {150, 32}, {151, 32}, {152, 32}, {153, 32},
                                       {144, 16}, {145, 16}, {146, 16}};
    for (const auto& [id, side] : icons) {
        SCOPED_TRACE(id);
        HICON icon = LoadIconW(video, MAKEINTRESOURCEW(id));
        ASSERT_NE(icon, nullptr);
        const SIZE size = IconSize(icon);
        EXPECT_EQ(size.cx, side);
        EXPECT_EQ(size.cy, side);
        DestroyIcon(icon);
    }

    HBITMAP map = LoadBitmapW(video, MAKEINTRESOURCEW(115));
    ASSERT_NE(map, nullptr);
    const BitmapShape shape = ShapeOf(map);
    EXPECT_EQ(shape.width, 32);
    EXPECT_EQ(shape.height, 32);
    // Nine different colours fit into the 16 entries that 4 bits can address.
    EXPECT_EQ(shape.bits, 4);
    // Zones by band (0-9, 10-21, 22-31), as the pad reads them.
    const COLORREF zones[3][3] = {
        {RGB(255, 0, 255), RGB(255, 255, 255), RGB(0, 255, 0)},
        {RGB(0, 255, 255), RGB(128, 128, 128), RGB(0, 0, 255)},
        {RGB(255, 0, 0), RGB(0, 0, 0), RGB(255, 255, 0)},
    };
    // The row is chosen by y and the column by x. Pixel x = 25, y = 3 falls into bands 2 and 0, so
    // zones[0][2], green, is expected.
    auto band = [](int v) { return v < 10 ? 0 : v < 22 ? 1 : 2; };
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, map);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(GetPixel(dc, x, y), zones[band(y)][band(x)]) << "at " << x << ", " << y;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(map);
    FreeLibrary(video);
}

// The rotation pictures have the sizes of the popup menu's items for each panel.
TEST_F(ResourcePictures, RotationPicturesHaveTheirItemsSizes) {
    HMODULE library = LoadLibraryW(u"ZEPUserInterface.DLL");
    ASSERT_NE(library, nullptr);
    // A quarter turn swaps width and height, so within a panel the sizes alternate: 16 x 26, then
    // 26 x 16. The ids do not follow the order of the angles, so rows must not be sorted by id.
    const struct {
        int id;
        LONG width, height;
    } cases[] = {
        // 240 x 320 panel: 0, 90, 180, 270 degrees.
        {166, 16, 26},
        {171, 26, 16},
        {167, 16, 26},
        {169, 26, 16},
        // 640 x 240 panel.
        {165, 26, 19},
        {172, 19, 26},
        {168, 26, 19},
        {170, 19, 26},
        // Any other panel.
        {173, 26, 19},
        {174, 19, 26},
        {175, 26, 19},
        {176, 19, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        HBITMAP bitmap = LoadBitmapW(library, MAKEINTRESOURCEW(c.id));
        ASSERT_NE(bitmap, nullptr);
        const BitmapShape shape = ShapeOf(bitmap);
        EXPECT_EQ(shape.width, c.width);
        EXPECT_EQ(shape.height, c.height);
        DeleteObject(bitmap);
    }
    FreeLibrary(library);
}

} // namespace
