// Events, mutexes, critical sections and the waits on them.
//
// All of their state is guarded by the kernel lock, and every wait is `WaitUntil` on that
// lock, so waits follow the device clock and a terminated thread is unwound even while it is
// blocked. A mutex or critical section whose owner thread has ended is free again (a mutex
// reports that as abandoned), so the end of a thread never leaves another blocked for good.
#include <algorithm>
#include <map>
#include <span>

#include "process.h"

namespace kernel {
namespace {

// One wait in progress, registered with the events it waits on so that PulseEvent can release
// it although the event never stays signalled.
struct WaitBlock {
    std::vector<Object*> objects;
    bool all = false;
    const Thread* thread = nullptr;
    int pulsed = -1; // index of the object whose pulse released this wait
};

class Event final : public Object {
  public:
    Event(bool manualReset, bool initialState) : manual(manualReset), signaled(initialState) {}
    bool Waitable() const override { return true; }
    bool Signaled() const override { return signaled; }
    void Acquire() override {
        if (!manual)
            signaled = false;
    }

    const bool manual;
    bool signaled;
    std::vector<WaitBlock*> waiters; // oldest first
};

class Mutex final : public Object {
  public:
    bool Waitable() const override { return true; }
    // Both run in the waiting thread, whose record exists before any wait takes the lock.
    bool Signaled() const override { return AvailableTo(RegisteredThread().get()); }
    void Acquire() override { TakeFor(RegisteredThread()); }

    bool AvailableTo(const Thread* thread) const {
        return !owner || owner.get() == thread || owner->ended;
    }
    // True when taking it now takes it over from an owner that ended without releasing it.
    bool AbandonedFor(const Thread* thread) const {
        return owner && owner.get() != thread && owner->ended;
    }
    void TakeFor(const std::shared_ptr<Thread>& thread) {
        if (owner == thread) {
            ++recursion;
        } else {
            owner = thread;
            recursion = 1;
        }
    }

    std::shared_ptr<Thread> owner;
    DWORD recursion = 0;
};

// Named events and mutexes share one namespace; a name lives as long as one handle does.
std::map<std::u16string, std::weak_ptr<Object>>& NamedObjects() {
    static auto* names = new std::map<std::u16string, std::weak_ptr<Object>>;
    return *names;
}

// Creates a named or unnamed object. An existing name of the same kind opens that object and
// sets ERROR_ALREADY_EXISTS; a name held by another kind fails with ERROR_INVALID_HANDLE.
template <class T, class Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
    std::shared_ptr<Object> object;
    bool existed = false;
    {
        std::lock_guard guard(Lock());
        if (name && *name) {
            auto& names = NamedObjects();
            std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
            auto& slot = names[std::u16string(name)];
            object = slot.lock();
            if (object && !std::dynamic_pointer_cast<T>(object)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = object != nullptr;
            if (!object) {
                object = make();
                slot = object;
            }
        } else {
            object = make();
        }
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return AddHandle(std::move(object));
}

bool SignaledFor(const Object& object, const Thread& thread) {
    if (auto* mutex = dynamic_cast<const Mutex*>(&object))
        return mutex->AvailableTo(&thread);
    return object.Signaled();
}

// The index that satisfies the wait now (any: the lowest signalled one; all: 0), or -1.
int SatisfiedIndex(const WaitBlock& block) {
    const int count = static_cast<int>(block.objects.size());
    for (int i = 0; i < count; ++i) {
        const bool ready = block.pulsed == i || SignaledFor(*block.objects[i], *block.thread);
        if (!block.all && ready)
            return i;
        if (block.all && !ready)
            return -1;
    }
    return block.all ? 0 : -1;
}

// Takes what satisfied the wait; returns the wait's result.
DWORD TakeObjects(WaitBlock& block, int index, const std::shared_ptr<Thread>& self) {
    int abandoned = -1;
    auto take = [&](int i) {
        Object* object = block.objects[i];
        if (auto* mutex = dynamic_cast<Mutex*>(object)) {
            if (mutex->AbandonedFor(self.get()) && abandoned < 0)
                abandoned = i;
            mutex->TakeFor(self);
        } else if (block.pulsed != i) {
            object->Acquire();
        }
    };
    if (block.all) {
        for (int i = 0; i < static_cast<int>(block.objects.size()); ++i)
            take(i);
    } else {
        take(index);
    }
    if (abandoned >= 0)
        return WAIT_ABANDONED + static_cast<DWORD>(abandoned);
    return WAIT_OBJECT_0 + static_cast<DWORD>(block.all ? 0 : index);
}

// Registers a wait with its events for as long as it lasts (kernel lock held throughout).
class PulseRegistration {
  public:
    explicit PulseRegistration(WaitBlock& block) : block_(block) {
        for (Object* object : block_.objects) {
            if (auto* event = dynamic_cast<Event*>(object))
                event->waiters.push_back(&block_);
        }
    }
    ~PulseRegistration() {
        for (Object* object : block_.objects) {
            if (auto* event = dynamic_cast<Event*>(object))
                std::erase(event->waiters, &block_);
        }
    }
    PulseRegistration(const PulseRegistration&) = delete;
    PulseRegistration& operator=(const PulseRegistration&) = delete;

  private:
    WaitBlock& block_;
};

std::shared_ptr<Object> ResolveWaitable(HANDLE handle) {
    std::shared_ptr<Object> object;
    if (handle == kCurrentThreadHandle)
        object = CurrentThread();
    else if (handle == kCurrentProcessHandle)
        object = CurrentThread()->process;
    else
        object = LookupHandle(handle);
    if (object && !object->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

DWORD Wait(std::span<const HANDLE> handles, bool all, DWORD milliseconds) {
    CheckAlive();
    if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const auto& self = CurrentThread();
    std::vector<std::shared_ptr<Object>> objects; // keeps them alive if a handle is closed
    WaitBlock block;
    block.all = all;
    block.thread = self.get();
    for (HANDLE handle : handles) {
        auto object = ResolveWaitable(handle);
        if (!object)
            return WAIT_FAILED;
        if (all && std::find(block.objects.begin(), block.objects.end(), object.get()) !=
                       block.objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER); // waiting for all of one object twice
            return WAIT_FAILED;
        }
        block.objects.push_back(object.get());
        objects.push_back(std::move(object));
    }

    std::unique_lock lock(Lock());
    PulseRegistration registration(block);
    const std::function<bool()> ready = [&] { return SatisfiedIndex(block) >= 0; };
    BlockedScope blocked(*self, ready);
    WaitUntil(lock, milliseconds, [&] { return ready() || Interrupted(*self); });
    const int index = SatisfiedIndex(block);
    if (index < 0) {
        if (Interrupted(*self)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return WAIT_TIMEOUT;
    }
    return TakeObjects(block, index, self);
}

template <class T>
std::shared_ptr<T> LookupObject(HANDLE handle) {
    return Lookup<T>(handle);
}

// A critical section: an owner thread and a recursion count, waited for on the kernel lock.
struct CriticalSectionState {
    std::shared_ptr<Thread> owner;
    DWORD recursion = 0;
    DWORD waiters = 0;

    bool AvailableTo(const Thread& thread) const {
        return !owner || owner.get() == &thread || owner->ended;
    }
    void Take(const std::shared_ptr<Thread>& thread) {
        if (owner == thread) {
            ++recursion;
        } else {
            owner = thread;
            recursion = 1;
        }
    }
};

// Kernel lock: the state behind a section (made here when the section was never initialised).
CriticalSectionState& SectionState(LPCRITICAL_SECTION section) {
    if (!section->impl)
        section->impl = new CriticalSectionState;
    return *static_cast<CriticalSectionState*>(section->impl);
}

} // namespace
} // namespace kernel

using namespace kernel;

BOOL CloseHandle(HANDLE object) {
    if (object == kCurrentThreadHandle || object == kCurrentProcessHandle)
        return TRUE;
    if (!RemoveHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return Wait(std::span<const HANDLE>(&object, 1), false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (!objects && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return Wait(std::span<const HANDLE>(objects, count), waitAll != FALSE, milliseconds);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamed<Event>(
        name, [&] { return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE handle) {
    auto event = LookupObject<Event>(handle);
    if (!event)
        return FALSE;
    std::lock_guard guard(Lock());
    event->signaled = true;
    WakeWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = LookupObject<Event>(handle);
    if (!event)
        return FALSE;
    std::lock_guard guard(Lock());
    event->signaled = false;
    return TRUE;
}

BOOL PulseEvent(HANDLE handle) {
    auto event = LookupObject<Event>(handle);
    if (!event)
        return FALSE;
    std::lock_guard guard(Lock());
    // Release the waits that this event would satisfy at this moment: all of them for a
    // manual-reset event, the oldest for an auto-reset one. The event ends up reset.
    for (WaitBlock* block : event->waiters) {
        if (block->pulsed >= 0)
            continue;
        auto it = std::find(block->objects.begin(), block->objects.end(), event.get());
        const int index = static_cast<int>(it - block->objects.begin());
        if (block->all) {
            bool othersReady = true;
            for (int i = 0; i < static_cast<int>(block->objects.size()); ++i) {
                if (i != index && !SignaledFor(*block->objects[i], *block->thread))
                    othersReady = false;
            }
            if (!othersReady)
                continue;
        }
        block->pulsed = index;
        if (!event->manual)
            break;
    }
    event->signaled = false;
    WakeWaiters();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    const auto& self = CurrentThread();
    // An existing mutex is opened as it is, without taking it.
    return CreateNamed<Mutex>(name, [&] {
        auto mutex = std::make_shared<Mutex>();
        if (initialOwner)
            mutex->TakeFor(self);
        return mutex;
    });
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = LookupObject<Mutex>(handle);
    if (!mutex)
        return FALSE;
    const auto& self = CurrentThread();
    std::lock_guard guard(Lock());
    if (mutex->owner != self) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--mutex->recursion == 0) {
        mutex->owner.reset();
        WakeWaiters();
    }
    return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    if (section)
        section->impl = new CriticalSectionState;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    std::lock_guard guard(Lock());
    delete static_cast<CriticalSectionState*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    CheckAlive();
    const auto& self = CurrentThread();
    std::unique_lock lock(Lock());
    auto& state = SectionState(section);
    if (!state.AvailableTo(*self)) {
        ++state.waiters;
        struct Waiting {
            DWORD& count;
            ~Waiting() { --count; }
        } waiting{state.waiters};
        const std::function<bool()> ready = [&] { return state.AvailableTo(*self); };
        BlockedScope blocked(*self, ready);
        WaitUntil(lock, INFINITE, [&] { return ready() || Interrupted(*self); });
        if (!ready())
            return; // a terminated thread that is unwinding does not block; it owns nothing
    }
    state.Take(self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return FALSE;
    const auto& self = CurrentThread();
    std::lock_guard guard(Lock());
    auto& state = SectionState(section);
    if (!state.AvailableTo(*self))
        return FALSE;
    state.Take(self);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    const auto& self = CurrentThread();
    std::lock_guard guard(Lock());
    auto& state = SectionState(section);
    if (state.owner != self)
        return;
    if (--state.recursion == 0) {
        state.owner.reset();
        if (state.waiters > 0)
            WakeWaiters();
    }
}
