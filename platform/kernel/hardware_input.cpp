// The simulated input hardware: the touch panel's sample port and the keyboard's scan port.
// Each port is a queue (a hardware FIFO) with an auto-reset interrupt event; the emulator and
// tests queue samples and keys, the device's drivers wait for the interrupt and read the port
// until it is empty.
//
// The digitiser is wired linearly over the panel: raw x grows to the right and raw y grows
// downwards, each axis spanning 0 ... touchRawMax of the device model over the whole panel.
#include <algorithm>
#include <deque>
#include <mutex>

#include "kernel.h"
#include "pphost.h"
#include "pphw.h"

namespace {

// What a port holds before it overflows; further input is lost, as with a full hardware FIFO.
constexpr size_t kPortDepth = 4096;

// The interrupt line of a port: an auto-reset event that the kernel's waits understand.
// `signaled` is guarded by the kernel lock.
class Interrupt final : public kernel::Object {
  public:
    bool Waitable() const override { return true; }
    bool Signaled() const override { return signaled; }
    void Acquire() override { signaled = false; }

    bool signaled = false;
};

template <class Item>
struct Port {
    std::mutex lock; // guards items and handle
    std::deque<Item> items;
    std::shared_ptr<Interrupt> interrupt = std::make_shared<Interrupt>();
    HANDLE handle = nullptr; // the interrupt's handle; renewed when it was closed

    void Push(const Item& item) {
        {
            std::lock_guard guard(lock);
            if (items.size() >= kPortDepth)
                return;
            items.push_back(item);
        }
        std::lock_guard kernelGuard(kernel::Lock());
        interrupt->signaled = true;
        kernel::WakeWaiters();
    }

    bool Pop(Item& item) {
        std::lock_guard guard(lock);
        if (items.empty())
            return false;
        item = items.front();
        items.pop_front();
        return true;
    }

    // The interrupt's handle. Handles go when an image is closed (and a driver may close it),
    // so a handle that no longer names the interrupt is replaced.
    HANDLE Handle() {
        std::lock_guard guard(lock);
        const DWORD error = GetLastError(); // a failed lookup must not change the caller's
        if (!handle || kernel::LookupHandle(handle) != interrupt)
            handle = kernel::AddHandle(interrupt);
        SetLastError(error);
        return handle;
    }
};

// Never destroyed: drivers may still read the ports while the host program exits.
Port<HwTouchSample>& TouchPort() {
    static auto* port = new Port<HwTouchSample>;
    return *port;
}

Port<HwKeyEvent>& KeyPort() {
    static auto* port = new Port<HwKeyEvent>;
    return *port;
}

// The raw reading at the middle of pixel `pixel` of an axis of `extent` pixels, the digitiser
// spanning 0 ... rawMax over the whole axis. Pixels outside the panel read as its edge.
LONG RawOfPixel(LONG pixel, LONG extent, LONG rawMax) {
    if (extent <= 0 || rawMax <= 0)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(pixel, 0, extent - 1);
    const int64_t steps = int64_t{rawMax} + 1;
    return static_cast<LONG>((2 * clamped + 1) * steps / (2 * int64_t{extent}));
}

} // namespace

HANDLE HwTouchInterrupt() {
    return TouchPort().Handle();
}

HANDLE HwKeyInterrupt() {
    return KeyPort().Handle();
}

BOOL HwReadTouch(HwTouchSample* sample) {
    if (!sample)
        return FALSE;
    return TouchPort().Pop(*sample) ? TRUE : FALSE;
}

BOOL HwReadKey(HwKeyEvent* key) {
    if (!key)
        return FALSE;
    return KeyPort().Pop(*key) ? TRUE : FALSE;
}

namespace host {

void InjectTouch(LONG rawX, LONG rawY, bool down) {
    TouchPort().Push(HwTouchSample{down ? TRUE : FALSE, rawX, rawY});
}

void InjectKey(UINT virtualKey, bool down) {
    KeyPort().Push(HwKeyEvent{virtualKey, down ? TRUE : FALSE});
}

POINT RawPointOfPanelPixel(LONG x, LONG y) {
    const DeviceModel model = CurrentDeviceModel();
    return POINT{RawOfPixel(x, model.panelWidth, model.touchRawMax),
                 RawOfPixel(y, model.panelHeight, model.touchRawMax)};
}

} // namespace host
