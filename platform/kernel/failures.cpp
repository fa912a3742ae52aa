// Injected failures: the n-th call at a site (an allocation of the local heap, of the graphics
// engine, of shared memory or of a bitmap, or a write to the registry) fails once, as it
// would fail on a device short of memory or storage. Only calls from outside the platform
// itself count (the product's modules, the device's drivers and programs, the host program):
// the platform's own bookkeeping is not what the tests probe.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

#include "kernel.h"
#include "pphost.h"

namespace {

constexpr int kSites = static_cast<int>(host::FailureSite::Count);

std::atomic<bool> gActive{false};
std::atomic<unsigned> gCalls[kSites];
std::atomic<unsigned> gFailAt[kSites];
std::atomic<unsigned> gFailed[kSites];

// The platform library's own address range, found from this function.
bool FromPlatform(const void* caller) {
    static const void* const platformBase = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&FromPlatform), &info) ? info.dli_fbase
                                                                           : nullptr;
    }();
    Dl_info info{};
    return dladdr(caller, &info) && info.dli_fbase == platformBase;
}

} // namespace

namespace kernel {

bool InjectedFailure(host::FailureSite site, const void* caller) {
    if (!gActive.load(std::memory_order_relaxed) || FromPlatform(caller))
        return false;
    const int i = static_cast<int>(site);
    const unsigned n = gCalls[i].fetch_add(1) + 1;
    unsigned at = gFailAt[i].load();
    if (at == 0 || n != at || !gFailAt[i].compare_exchange_strong(at, 0))
        return false;
    gFailed[i].fetch_add(1);
    // WC_FAILURE_TRACE=1 names the caller of each failed call, to find the code a failure hit.
    if (std::getenv("WC_FAILURE_TRACE")) {
        Dl_info info{};
        dladdr(caller, &info);
        std::fprintf(stderr, "injected failure: site %d call %u from %s (%s+%#lx)\n", i, n,
                     info.dli_fname ? info.dli_fname : "?", info.dli_sname ? info.dli_sname : "?",
                     static_cast<unsigned long>(static_cast<const char*>(caller) -
                                                static_cast<const char*>(info.dli_fbase)));
    }
    return true;
}

} // namespace kernel

namespace host {

void StartCountingCalls() {
    for (int i = 0; i < kSites; ++i) {
        gCalls[i] = 0;
        gFailAt[i] = 0;
        gFailed[i] = 0;
    }
    gActive = true;
}

void StopCountingCalls() {
    gActive = false;
    for (int i = 0; i < kSites; ++i)
        gFailAt[i] = 0;
}

void FailNthCall(FailureSite site, unsigned n) {
    gFailAt[static_cast<int>(site)] = n;
}

unsigned CallsAt(FailureSite site) {
    return gCalls[static_cast<int>(site)].load();
}

unsigned FailuresAt(FailureSite site) {
    return gFailed[static_cast<int>(site)].load();
}

} // namespace host
