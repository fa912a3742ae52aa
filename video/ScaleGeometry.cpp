// The scale tables: for each virtual line the panel line it lands on, and for each panel line
// the first and last virtual line it shows.
#include <cassert>
#include <cstdint>

#include "ScaleGeometry.h"

namespace video {
namespace {

// Panel index of virtual line i along one axis: i * factor from the panel's first line, or
// from `last` downwards on a mirrored axis; truncated toward zero and kept in 16 bits.
USHORT MapLine(LONG i, double factor, bool mirrored, LONG last) {
    const double place = mirrored ? static_cast<double>(last) - i * factor : i * factor;
    return static_cast<USHORT>(static_cast<int32_t>(place));
}

// One axis: the map of `virtualExtent` + 1 entries and the first/last virtual line of each of
// the `panelExtent` + 1 panel indices.
void FillAxis(USHORT* map, USHORT* first, USHORT* last, LONG virtualExtent, LONG panelExtent,
              bool mirrored, LONG mirrorFrom) {
    double factor = static_cast<double>(panelExtent) / virtualExtent;
    if (factor > 1.0)
        factor = 1.0; // the virtual screen is never enlarged
    for (LONG i = 0; i <= virtualExtent; ++i)
        map[i] = MapLine(i, factor, mirrored, mirrorFrom);
    // The map is monotone, so the lines of one panel index are consecutive.
    for (LONG i = 0; i < virtualExtent; ++i) {
        const USHORT k = map[i];
        if (k > panelExtent)
            continue; // unreachable while the factor is at most 1
        if (i == 0 || map[i - 1] != k)
            first[k] = static_cast<USHORT>(i);
        last[k] = static_cast<USHORT>(i);
    }
}

// The longest stretch of panel indices in [0, panelExtent) whose blocks are pairs of virtual
// lines following each other (upwards, or downwards on a mirrored axis).
PairSpan LongestPairs(const USHORT* first, const USHORT* last, LONG panelExtent) {
    PairSpan best, current;
    for (LONG k = 0; k < panelExtent; ++k) {
        const bool pair = last[k] == first[k] + 1;
        const bool follows = current.From <= current.To &&
                             (first[k] == first[k - 1] + 2 || first[k] + 2 == first[k - 1]);
        if (!pair) {
            current = {};
            continue;
        }
        current = follows ? PairSpan{current.From, k} : PairSpan{k, k};
        if (current.To - current.From > best.To - best.From)
            best = current;
    }
    return best;
}

void FreeTableArrays(ScaleTables& tables) {
    for (USHORT** table : {&tables.ColumnMap, &tables.RowMap, &tables.ColumnFirst,
                           &tables.ColumnLast, &tables.RowFirst, &tables.RowLast}) {
        if (*table)
            LocalFree(*table);
        *table = nullptr;
    }
}

// The tables of a set, as the arrays they were allocated as.
ScaleTables TablesOf(const ScaleSet& set) {
    return {const_cast<USHORT*>(set.ColumnMap),   const_cast<USHORT*>(set.RowMap),
            const_cast<USHORT*>(set.ColumnFirst), const_cast<USHORT*>(set.ColumnLast),
            const_cast<USHORT*>(set.RowFirst),    const_cast<USHORT*>(set.RowLast)};
}

} // namespace

bool ScaleGeometry::Rebuild(LONG vw, LONG vh, LONG pw, LONG ph, LONG rotation) {
    // The 16-bit tables describe nothing else; the rebuild of a device refuses other geometry
    // before it gets here.
    assert(ExtentFits(vw) && ExtentFits(vh) && ExtentFits(pw) && ExtentFits(ph));
    assert(rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
    const bool turned = rotation == 90 || rotation == 270;
    const LONG aw = turned ? ph : pw;
    const LONG ah = turned ? pw : ph;

    ScaleTables fresh{};
    auto allocate = [](LONG entries) {
        return static_cast<USHORT*>(
            LocalAlloc(LPTR, static_cast<SIZE_T>(entries) * sizeof(USHORT)));
    };
    fresh.ColumnMap = allocate(vw + 1);
    fresh.ColumnFirst = allocate(aw + 1);
    fresh.ColumnLast = allocate(aw + 1);
    fresh.RowMap = allocate(vh + 1);
    fresh.RowFirst = allocate(ah + 1);
    fresh.RowLast = allocate(ah + 1);
    if (!fresh.ColumnMap || !fresh.ColumnFirst || !fresh.ColumnLast || !fresh.RowMap ||
        !fresh.RowFirst || !fresh.RowLast) {
        FreeTableArrays(fresh);
        return false;
    }

    // Virtual columns run up the panel from its last row at 90 and leftwards from its last
    // column at 180; virtual rows run leftwards from its last column at 270 and up from its
    // last row at 180.
    FillAxis(fresh.ColumnMap, fresh.ColumnFirst, fresh.ColumnLast, vw, aw,
             rotation == 90 || rotation == 180, rotation == 90 ? ph - 1 : pw - 1);
    FillAxis(fresh.RowMap, fresh.RowFirst, fresh.RowLast, vh, ah,
             rotation == 180 || rotation == 270, rotation == 180 ? ph - 1 : pw - 1);

    Free();
    set_ = ScaleSet{vw,
                    vh,
                    pw,
                    ph,
                    aw,
                    ah,
                    rotation,
                    fresh.ColumnMap,
                    fresh.RowMap,
                    fresh.ColumnFirst,
                    fresh.ColumnLast,
                    fresh.RowFirst,
                    fresh.RowLast,
                    LongestPairs(fresh.ColumnFirst, fresh.ColumnLast, aw),
                    LongestPairs(fresh.RowFirst, fresh.RowLast, ah)};
    built_ = true;
    return true;
}

void ScaleGeometry::Free() {
    if (!built_)
        return;
    ScaleTables tables = TablesOf(set_);
    FreeTableArrays(tables);
    set_ = {};
    built_ = false;
}

} // namespace video
