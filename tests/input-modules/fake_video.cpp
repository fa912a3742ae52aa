// A display filter of which only the video interface exists, installed as ZEPVideo.dll in a
// folder of its own: it offers the entries the test chooses and records what reaches them.
#include <cstring>

#include "input_fakes.h"

using namespace input_fakes;

namespace {

// GetState, TranslatePen and MapPoints take their answers from this record, so a change the test
// makes to a result or an offset applies from the next call. The offer flags are read only while
// GetVideoInterface fills a table.
FakeVideoControl Control;

BOOL APIENTRY GetState(VideoState* state, DisplayConfig* config) {
    ++Control.getStateCalls;
    // Both outputs are overwritten whole, so nothing the caller put in them survives.
    std::memcpy(state, &Control.state, sizeof *state);
    std::memcpy(config, &Control.config, sizeof *config);
    return TRUE;
}

BOOL APIENTRY Pan(LONG, LONG, BOOL, BOOL) {
    return TRUE;
}

BOOL APIENTRY TranslateKey(DWORD*, DWORD*) {
    return FALSE;
}

int APIENTRY TranslatePen(DWORD flags, LONG x, LONG y) {
    ++Control.translatePenCalls;
    Control.penFlags = flags;
    Control.penX = x;
    Control.penY = y;
    return Control.translatePenResult;
}

BOOL APIENTRY MapPoints(int count, const LONG* xs, const LONG* ys, LONG* outXs, LONG* outYs) {
    ++Control.mapPointsCalls;
    // A refused call is still counted, but the output arrays stay as they were.
    if (!Control.mapPointsResult)
        return FALSE;
    // With offsets 100 and 200 the point (5, 7) becomes (105, 207). A count of zero writes nothing
    // and still succeeds.
    for (int i = 0; i < count; ++i) {
        outXs[i] = xs[i] + Control.mapOffsetX;
        outYs[i] = ys[i] + Control.mapOffsetY;
    }
    return TRUE;
}

BOOL APIENTRY SetTouchClient(const TouchClient* client) {
    ++Control.setTouchClientCalls;
    // Copied by value, so the test can read it after the caller's structure is gone.
    Control.lastClient = *client;
    return TRUE;
}

} // namespace

MODULE_EXPORT FakeVideoControl* GetFakeVideoControl() {
    return &Control;
}

MODULE_EXPORT BOOL APIENTRY GetVideoInterface(VideoInterface* table) {
    // The caller sets InterfaceSize beforehand; a smaller table is refused before any write, which
    // would otherwise run past its end.
    if (!table || table->InterfaceSize < sizeof(VideoInterface))
        return FALSE;
    table->Module = GetModuleHandleW(u"ZEPVideo.dll");
    table->GetState = Control.offerGetState ? GetState : nullptr;
    table->Pan = Pan;
    table->TranslateKey = Control.offerTranslateKey ? TranslateKey : nullptr;
    table->TranslatePen = Control.offerTranslatePen ? TranslatePen : nullptr;
    table->MapPoints = Control.offerMapPoints ? MapPoints : nullptr;
    table->SetTouchClient = Control.offerSetTouchClient ? SetTouchClient : nullptr;
    return TRUE;
}
