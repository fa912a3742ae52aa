// The scale geometry: the six tables that say which virtual lines make up each panel line of
// the scaled view, with the sizes and rotation they were built for. The scaled blitters read
// them to filter, the view geometry to convert between panel and virtual coordinates.
//
// One owner, one lock: a display filter device owns its ScaleGeometry, and every rebuild, free
// and read happens under that device's engine lock. A rebuild fills complete new tables before
// it replaces the old ones, so a failed allocation leaves the geometry as it was; a reader
// takes Set() once per operation and uses it until the operation ends, while it still holds the
// lock.
#pragma once

#include <algorithm>

#include "windows.h"

namespace video {

// The largest extent along either axis, of the virtual screen or of the panel: the scale tables
// hold 16-bit line numbers.
inline constexpr LONG kMostExtent = 65535;

// Whether an extent is one the tables describe: 1 ... kMostExtent.
constexpr bool ExtentFits(LONG extent) {
    return extent >= 1 && extent <= kMostExtent;
}

// Whether a panel's extent is one the tables describe.
constexpr bool ExtentFits(ULONG extent) {
    return extent >= 1 && extent <= static_cast<ULONG>(kMostExtent);
}

// Whether a virtual screen covers the panel turned by `rotation`: VW >= AW and VH >= AH, where
// AW and AH are the panel's extents along the virtual x and y axes (PH and PW at 90 and 270,
// else PW and PH). The display refuses a configuration that breaks it at its start, and every
// request after (a reload, a rotation) that would break it; the preview refuses what the
// display would. A smaller virtual screen would leave the one-to-one viewport and the pad
// partly outside it, where nothing can be drawn or tapped. (The table builder itself serves
// narrower axes, line for line.)
constexpr bool VirtualCoversPanel(LONG vw, LONG vh, LONG pw, LONG ph, LONG rotation) {
    const bool turned = rotation == 90 || rotation == 270;
    return vw >= (turned ? ph : pw) && vh >= (turned ? pw : ph);
}

// The six scale tables (16-bit entries, local heap).
struct ScaleTables {
    USHORT* ColumnMap;   // VW + 1 entries: panel index of each virtual column
    USHORT* RowMap;      // VH + 1 entries: panel index of each virtual row
    USHORT* ColumnFirst; // panel extent along virtual x, + 1: first virtual column of each index
    USHORT* ColumnLast;  // ... and the last
    USHORT* RowFirst;    // panel extent along virtual y, + 1: first virtual row of each index
    USHORT* RowLast;     // ... and the last
};

// The stretch of panel indices along one axis whose blocks are all two virtual lines wide, each
// starting where the one before ends: [From, To], empty when From > To.
struct PairSpan {
    LONG From = 0, To = -1;
    bool Holds(LONG a, LONG b) const { return From <= std::min(a, b) && std::max(a, b) <= To; }
};

// The tables of one scaled rebuild with the geometry they were built for.
struct ScaleSet {
    LONG VW, VH;   // the virtual screen
    LONG PW, PH;   // the panel
    LONG AW, AH;   // the panel's extent along the virtual x and y axes
    LONG Rotation; // degrees
    const USHORT* ColumnMap;
    const USHORT* RowMap;
    const USHORT* ColumnFirst;
    const USHORT* ColumnLast;
    const USHORT* RowFirst;
    const USHORT* RowLast;
    PairSpan ColumnPairs; // the longest stretch of 2-wide blocks along ColumnFirst/ColumnLast
    PairSpan RowPairs;    // the same along RowFirst/RowLast
};

class ScaleGeometry {
  public:
    ScaleGeometry() = default;
    ~ScaleGeometry() { Free(); }
    ScaleGeometry(const ScaleGeometry&) = delete;
    ScaleGeometry& operator=(const ScaleGeometry&) = delete;

    // Builds the tables for a virtual screen of vw x vh shown on a pw x ph panel turned by
    // `rotation` (0, 90, 180, 270; extents 1 ... 65535) and puts them in force. False when
    // memory is short: the tables in force stay.
    bool Rebuild(LONG vw, LONG vh, LONG pw, LONG ph, LONG rotation);

    // Frees the tables; Set() is null afterwards.
    void Free();

    // The tables in force, or null before the first scaled rebuild and after Free.
    const ScaleSet* Set() const { return built_ ? &set_ : nullptr; }
    // The same as a record whose tables are all null when none are in force.
    const ScaleSet& Tables() const { return set_; }

  private:
    ScaleSet set_{};
    bool built_ = false;
};

} // namespace video
