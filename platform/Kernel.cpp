#include "platform/Kernel.h"
#include "platform/ConsoleStreams.h"
#include "platform/PublishedHook.h"
#include "platform/TickHook.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <new>
#include <time.h>

namespace {

// Blocks below this size come from the heap, and up to this much free memory at its top is kept by the
// heap's own trimming.
constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
// Room for what one pass of the main loop prints, so that it goes out in one write.
constexpr size_t kConsoleBufferBytes = 64 * 1024;

std::recursive_mutex& mutexOf(CRITICAL_SECTION* pcs) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(pcs->storage));
}

constinit platform_test::PublishedHook<platform_test::TickSource> g_tickHook;

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* pcs) { new (pcs->storage) std::recursive_mutex(); }
void EnterCriticalSection(CRITICAL_SECTION* pcs) { mutexOf(pcs).lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* pcs) { mutexOf(pcs).unlock(); }
void DeleteCriticalSection(CRITICAL_SECTION* pcs) { mutexOf(pcs).~recursive_mutex(); }

DWORD GetTickCount() {
    if (const auto* pHook = g_tickHook.current()) return pHook->fn(pHook->pContext);
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD uMs) {
    timespec req{static_cast<time_t>(uMs / 1000), static_cast<long>(uMs % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void ProcessStartup() {
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBufferBytes);
    TakeStopSignals();
    // Response buffers of a few MB are made and freed for every request. By default the C library
    // maps such blocks from the system and gives them back when freed, so every response touches
    // fresh pages, a page fault each (tens of microseconds apiece in a sandboxed process). Kept in the
    // heap, freed blocks serve the next response as they are.
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kHeapBlockLimit);
}

void ReturnFreeHeapMemory() { malloc_trim(0); }

namespace platform_test {

void setTickSource(TickSource fn, void* pContext) { g_tickHook.set(fn, pContext); }

void clearTickSource() { g_tickHook.set(nullptr, nullptr); }

}  // namespace platform_test
