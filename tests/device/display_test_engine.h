// A small graphics engine of the display driver tests' own: bitmaps with guard bytes, the engine
// records (clip, path, brush, palette, translation objects) and the callback table, and a
// fixture that loads DDI.DLL and enables it through its DrvEnableDriver. Nothing here uses the
// platform's graphics engine.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "engine_records.h"
#include "pphost.h"
#include "pphw.h"
#include "winddi.h"
#include "windows.h"

namespace display_test {

inline constexpr ULONG kDepths[] = {1, 2, 4, 8, 16, 24, 32};
// "16bpp": the name of a test instance per depth.
inline std::string DepthName(const ::testing::TestParamInfo<ULONG>& depth) {
    return std::to_string(depth.param) + "bpp";
}

// ---- Pixel layouts, written here from the table of pixel layouts ------------------------------
ULONG ReadPixel(const BYTE* row, LONG x, ULONG bpp);
void WritePixel(BYTE* row, LONG x, ULONG bpp, ULONG value);
inline ULONG DepthMask(ULONG bpp) {
    return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
}
inline LONG RowBytesOf(LONG width, ULONG bpp) {
    return static_cast<LONG>((int64_t{width} * bpp + 7) / 8);
}

// A bitmap of the engine (dhsurf null) with guard bytes before and after its rows. Rows may be
// stored bottom-up (negative stride) and padded; comparing two bitmaps compares every byte,
// guards, padding and the unused bits of the last byte of a row included.
class Bitmap {
  public:
    static constexpr size_t kGuard = 64;
    static constexpr BYTE kGuardByte = 0xA5;

    Bitmap(LONG width, LONG height, ULONG bpp, bool bottomUp = false, LONG padding = 0);

    LONG Width() const { return width_; }
    LONG Height() const { return height_; }
    ULONG Bpp() const { return bpp_; }
    LONG Stride() const { return stride_; }
    BYTE* Row(LONG y) { return storage_.data() + RowOffset(y); }
    const BYTE* Row(LONG y) const { return storage_.data() + RowOffset(y); }
    ULONG Get(LONG x, LONG y) const { return ReadPixel(Row(y), x, bpp_); }
    void Set(LONG x, LONG y, ULONG value) { WritePixel(Row(y), x, bpp_, value & DepthMask(bpp_)); }

    // The engine's surface object for this bitmap (rebuilt on each call).
    SURFOBJ* Surface();
    // Random bytes for every row byte (padding included); the guards keep their pattern.
    void Randomize(std::mt19937& rng);
    // The first difference from `other` (same shape), in words; empty when they are equal.
    std::string Difference(const Bitmap& other) const;
    bool GuardsIntact() const;

    // Rows of another memory (`stride` apart, row 0 first) into this bitmap, and back.
    void CopyFrom(const BYTE* rows, LONG stride);
    std::string DifferenceFrom(const BYTE* rows, LONG stride) const;

  private:
    size_t RowOffset(LONG y) const;

    LONG width_;
    LONG height_;
    ULONG bpp_;
    LONG stride_;
    size_t firstRow_; // storage offset of row 0
    std::vector<BYTE> storage_;
    SURFOBJ surface_{};
};

// ---- Engine objects ---------------------------------------------------------------------------
// A clip object: trivial, one rectangle, or a complex region of rectangles that the engine
// enumerates a few at a time.
class Clip {
  public:
    Clip(BYTE complexity, RECTL bounds, std::vector<RECTL> rects = {});
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    CLIPOBJ* Object() { return &object_; }
    bool Contains(LONG x, LONG y) const;
    const std::vector<RECTL>& Rects() const { return rects_; }

    ULONG batchLimit = 3; // at most this many rectangles per CLIPOBJ_bEnum
    int enumStarts = 0;
    size_t next = 0;

  private:
    CLIPOBJ object_{};
    std::vector<RECTL> rects_;
};

using testing_support::PathRecord;

// A path object that the engine enumerates record by record.
class Path {
  public:
    explicit Path(std::vector<PathRecord> records);
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    PATHOBJ* Object() { return &object_; }
    const std::vector<PathRecord>& Records() const { return records_; }
    size_t next = 0;

  private:
    PATHOBJ object_{};
    std::vector<PathRecord> records_;
};

// A brush: solid (a pixel value) or a pattern bitmap in the target's format, realised through
// the driver's DrvRealizeBrush when the driver asks for it.
class Brush {
  public:
    explicit Brush(ULONG solidValue);
    explicit Brush(const Bitmap& pattern);
    ~Brush();
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    BRUSHOBJ* Object() { return &object_; }
    bool IsSolid() const { return object_.iSolidColor != 0xFFFFFFFF; }
    ULONG SolidValue() const { return object_.iSolidColor; }
    // The brush pixel for target (x, y), computed here from the rule.
    ULONG At(LONG x, LONG y, POINTL origin) const;
    // Forgets the realisation, as the engine does when a brush is selected anew.
    void Unrealize() { object_.pvRbrush = nullptr; }

    SURFOBJ* target = nullptr; // handed to DrvRealizeBrush
    int realizations = 0;
    std::vector<std::vector<ULONG>> allocations;
    std::vector<Bitmap> pattern; // one bitmap, or none for a solid brush

  private:
    BRUSHOBJ object_{};
};

// A palette object with COLORREF entries.
class Palette {
  public:
    explicit Palette(std::vector<ULONG> colours);
    ~Palette();
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;
    PALOBJ* Object() { return &object_; }
    const std::vector<ULONG>& Colours() const { return colours_; }

  private:
    PALOBJ object_{};
    std::vector<ULONG> colours_;
};

// A translation object: trivial, or a table.
struct Xlate {
    XLATEOBJ object{};
    std::vector<ULONG> table;
    static Xlate Trivial();
    static Xlate Table(std::vector<ULONG> entries);
    XLATEOBJ* Object() {
        object.pulXlate = table.empty() ? nullptr : table.data();
        return &object;
    }
};

// What the engine callbacks saw.
struct EngineLog {
    DRVENABLEDATA* driver = nullptr; // the driver that realises brushes
    int deviceSurfaces = 0;          // created and not yet deleted
    SURFOBJ lastDeviceSurface{};
    int palettesCreated = 0;
    ULONG paletteMode = 0;
    std::vector<ULONG> paletteColours;
    ULONG paletteMasks[3] = {};
};
EngineLog& Log();
ENGCALLBACKS Callbacks();

// ---- The driver -------------------------------------------------------------------------------
// A fresh image with a device model applied and DDI.DLL enabled through DrvEnableDriver.
class DriverTest : public testing_support::ImageTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Applies the model and loads the driver; false (with a failure) when that went wrong.
    bool LoadDriver(const host::DeviceModel& model);
    // DrvGetModes, DrvEnablePDEV and DrvEnableSurface as the engine calls them at boot.
    bool EnableDevice();
    void DisableDevice();

    HMODULE module_ = nullptr;
    PFN_DrvEnableDriver enableDriver_ = nullptr;
    DRVENABLEDATA table_{};
    ENGCALLBACKS callbacks_{};
    DHPDEV pdev_ = nullptr;
    SURFOBJ* primary_ = nullptr;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
    DEVMODEW mode_{};
};

// A model of the given depth: a palette at 8 bits, grey below, direct colour above.
host::DeviceModel ModelOfDepth(ULONG bpp, bool palette = false, bool direct = true);

} // namespace display_test
