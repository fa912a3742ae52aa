// The display filter as one device: everything the filter keeps between calls lives in one
// FilterDevice, and the PDEV the graphics system holds is that device's record.
//
// Threads. The graphics system's threads call the hooks and the escapes (holding the graphics
// system's lock); the touch and keyboard filters' threads call the video interface; the
// refresh thread serves its message queue and draws the navigation pad through the graphics
// system; the plug-in's start draws through the graphics system. They share the device under
// one lock, the engine lock (Lock), and a few atomics.
//
// Lock order: the graphics system's lock, then the engine lock. The engine lock is recursive
// (a pan refreshes, a zoom rebuilds and pans) and never held while waiting for another thread
// or while calling out of ZEPVideo to code that may take the graphics system's lock (the pen
// sink, the plug-in's start, the reset, the navigation pad's drawing).
//
// Each field below says what guards it:
//   [lock]    read and written with the engine lock held
//   [enable]  written by DrvEnableDriver and the PDEV and surface hooks, which the graphics
//             system never runs alongside drawing; the refresh thread sees them under the lock
//   [const]   set by the library entry and DrvEnableDriver, read-only afterwards
//   [atomic]  an atomic of its own
//   [mirror]  the plug-in's state, set by its start on a thread holding the graphics system's
//             lock, which serialises every mirrored operation
#pragma once

// The standard headers come first: the platform's headers define names that some of them use.
#include <atomic>
#include <mutex>
#include <thread>

#include "Blitters.h"
#include "Damage.h"
#include "Engine.h"
#include "NavigationPad.h"
#include "Plugin.h"
#include "PopupMenu.h"
#include "ScaleGeometry.h"
#include "VideoPrivate.h"

namespace video {

// The engine lock: a recursive mutex that knows which thread holds it, so that code that relies
// on it being held can say so in an assertion.
class EngineMutex {
  public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock())
            return false;
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        if (--depth_ == 0)
            owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Whether the calling thread holds the lock. Only the owner itself stores its own id, so
    // the answer is exact for the calling thread.
    bool HeldHere() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

  private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // guarded by mutex_
};
using EngineGuard = std::lock_guard<EngineMutex>;

struct FilterDevice {
    FilterDevice();
    ~FilterDevice();
    FilterDevice(const FilterDevice&) = delete;
    FilterDevice& operator=(const FilterDevice&) = delete;

    FilterPdevRecord Pdev{};    // [enable] what the PDEV handle points at
    DeviceBinding Binding{};    // [const] the device driver and the engine's callbacks
    EngineMutex Lock;           // the engine lock
    VideoState State{};         // [lock] the state block the video interface hands out
    DisplayConfig LiveConfig{}; // [lock] the configuration in force
    TouchClient Touch{};        // [lock] the touch filter's registration
    SurfaceBuffers Buffers{};   // [enable] buffers of an enable of the display
    // [enable] The ModeCopy the device driver's PDEV was enabled with. A later DrvGetModes makes
    // a new copy and releases the one before it, but never this one while the device driver may
    // still read it; DrvDisablePDEV releases it after the device driver's PDEV is gone.
    DEVMODEW* DeviceModeCopy = nullptr;
    FilterSurfaces Surfaces{};         // [enable] the surfaces of an enable of the display
    EngineState Engine{};              // the refresh engine; each field says what guards it
    ScaleGeometry Scale;               // [lock] the scale tables
    ULONG ChannelMask[3] = {};         // [enable] the block filter's channel masks
    BlitterFunction Blitter = nullptr; // [lock] the member for the geometry in force
    PaletteIndexCache PaletteIndices;  // [atomic] realised palette indices
    ClipEnumeration ClipEnum{};        // [lock] the drawing hooks' clip enumeration buffer

    // The video interface's memory between calls.
    std::atomic<bool> PickZoom{false}; // [atomic] the next pen lift chooses where to zoom in
    // [lock] The graphics system has received a pen-down sample of the current stroke and not
    // yet its pen-up. A stroke it has seen is always ended for it: the pen-up goes on even where
    // edge panning or a moving view would take the sample, or the system would believe the pen
    // stays down (a drag never ending, a button held).
    bool SystemHoldsPen = false;

    // The output plug-in.
    PluginBindingBlock PluginBinding{};          // [mirror] the block the plug-in attached with
    PluginState Plugin{};                        // [mirror] the started plug-in
    PluginLoader LoadPlugin = &LoadExtInterface; // [const] replaceable for tests
    bool PluginStarting = false;            // [mirror] a start runs: its own drawing starts none
    std::atomic<bool> PluginCapture{false}; // [atomic] the start's capture copy is under way
    // [atomic] The thread that draws the navigation pad's icon onto the panel, 0 while none
    // does. Only that thread's blits go to the pad's place: another thread's blit at the same
    // moment is an ordinary one, refreshed and mirrored as any.
    std::atomic<DWORD> PadDrawingThread{0};

    // The navigation pad's gesture and icon; each field says what guards it.
    PadGesture Pad;
    BOOL (*OpenMenu)() = &OpenPopupMenu; // [const] the popup menu's opening, replaceable for tests
    PadPainter PaintPad = &PaintPadThroughGdi; // [const] the pad's drawing, replaceable for tests

    // Whether the calling thread is drawing the navigation pad.
    bool PadDrawingHere() const {
        const DWORD drawing = PadDrawingThread.load();
        return drawing != 0 && drawing == GetCurrentThreadId();
    }

    // The popup menu. PopupMenu is only tested, not locked: two requests at once may start two
    // threads, of which the second finds the first's menu and ends.
    std::atomic<HMENU> PopupMenu{nullptr}; // [atomic] the open menu, null while none is open
    std::atomic<DWORD> PopupThreadId{0};   // [atomic] the last popup thread

    // The PDEV handle the graphics system holds for this device.
    DHPDEV Handle() { return reinterpret_cast<DHPDEV>(&Pdev); }

    // What a blit reads, from the state in force. The caller holds the engine lock for as long
    // as it uses the frame (it points at the scale set and the palette).
    BlitFrame Frame();

    // Calls the device driver's entry; a device driver without that entry gives the entry's
    // failure result (FALSE, 0 or null).
    template <auto Entry, typename... Args>
    auto CallDevice(Args... args) const {
        const auto entry = Binding.DeviceEntries.*Entry;
        using Result = std::invoke_result_t<decltype(entry), Args...>;
        if (!entry) {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        return entry(args...);
    }
};

// The device this copy of the filter's code serves: the one the graphics system enables
// through DrvEnableDriver. A copy linked into a tool or a test starts with a fresh device of
// its own, which ScopedDevice may replace.
FilterDevice& Device();

// For its life, Device() is `device`; then the device before it again. Tests give each case a
// fresh device this way. Use from one thread, with no thread of the filter running.
class ScopedDevice {
  public:
    explicit ScopedDevice(FilterDevice& device);
    ~ScopedDevice();
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

  private:
    FilterDevice* previous_;
};

// The PDEV handle of the device in force.
inline DHPDEV FilterPdev() {
    return Device().Handle();
}

} // namespace video
