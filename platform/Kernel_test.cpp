#include "platform/Kernel.h"
#include "platform/TickHook.h"

#include "platform/HookRace_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// A sanitizer's runtime (the address, thread, memory, hardware-address or leak sanitizer) brings an
// allocator of its own, which the C library's heap settings do not reach. GCC names the address and
// thread sanitizers with macros; Clang, and GCC from version 14, answer __has_feature. GCC's leak
// sanitizer alone says nothing at compile time: its runtime, like every one with an allocator, defines
// the allocator query below, which no other program has.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define VORN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer) || __has_feature(leak_sanitizer)
#define VORN_SANITIZER_ALLOCATOR 1
#endif
#endif
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {

bool onSanitizerAllocator() {
#if defined(VORN_SANITIZER_ALLOCATOR)
    return true;
#else
    return &__sanitizer_get_allocated_size != nullptr;
#endif
}

TEST(CriticalSection, HolderMayEnterAgainAndOtherThreadsWait) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // recursive: the holder is admitted again
    bool otherEntered = false;
    std::thread other([&] {
        EnterCriticalSection(&cs);
        otherEntered = true;
        LeaveCriticalSection(&cs);
    });
    LeaveCriticalSection(&cs);
    Sleep(20);
    EXPECT_FALSE(otherEntered) << "one leave of two enters must keep the lock held";
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(otherEntered);
    DeleteCriticalSection(&cs);
}

TEST(TickCount, AdvancesWithRealTimeAndHookReplacesIt) {
    const DWORD uBefore = GetTickCount();
    Sleep(30);
    const DWORD uElapsed = GetTickCount() - uBefore;
    EXPECT_GE(uElapsed, 29u);
    EXPECT_LT(uElapsed, 5000u);

    DWORD uFake = 0xFFFFFFF0u;
    platform_test::setTickSource([](void* p) { return *static_cast<DWORD*>(p); }, &uFake);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    uFake += 0x20;  // wraps like the real counter
    EXPECT_EQ(GetTickCount(), 0x10u);
    platform_test::clearTickSource();
    EXPECT_NE(GetTickCount(), 0x10u);
}

// Two tick sources that count every call made with a context other than their own.
std::atomic<int> g_nForeignContexts{0};
DWORD g_uTagA = 0xA, g_uTagB = 0xB;
DWORD readSourceA(void* pContext) {
    if (pContext != &g_uTagA) ++g_nForeignContexts;
    return g_uTagA;
}
DWORD readSourceB(void* pContext) {
    if (pContext != &g_uTagB) ++g_nForeignContexts;
    return g_uTagB;
}

TEST(TickCount, ASourceIsCalledWithItsOwnContextWhileSourcesComeAndGo) {
    // Sources installed in turn and cleared, as the clocks of tests come and go, while another thread
    // reads the counter, as the host-name look-up thread does.
    g_nForeignContexts = 0;
    const long nReads = hookrace::callWhileChanging(
        [] {
            platform_test::setTickSource(&readSourceA, &g_uTagA);
            platform_test::setTickSource(&readSourceB, &g_uTagB);
            platform_test::clearTickSource();
        },
        [] { GetTickCount(); }, 300);
    EXPECT_EQ(g_nForeignContexts.load(), 0) << "in " << nReads << " reads";
}

TEST(ProcessStartup, WriteToPipeWithoutReaderFailsInsteadOfKillingTheProcess) {
    ProcessStartup();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(ProcessStartup, FreedResponseSizedBlocksAreReusedWithoutFreshPages) {
    if (onSanitizerAllocator()) GTEST_SKIP() << "a sanitizer's allocator is not the heap this sets up";
    ProcessStartup();
    // What one response does to the heap: a body grown by small appends, a rewritten copy, a head put
    // in front.
    const std::vector<char> piece(256, 'p');
    long nLastRound = 0;
    for (int nRound = 0; nRound < 3; ++nRound) {
        const long nBefore = minorFaults();
        std::vector<char> body;
        while (body.size() < (4u << 20)) body.insert(body.end(), piece.begin(), piece.end());
        std::vector<char> copy(body.begin(), body.end());
        body.insert(body.begin(), piece.begin(), piece.end());
        nLastRound = minorFaults() - nBefore;
    }
    // The first round maps about 3000 fresh pages; later ones find them in the heap.
    EXPECT_LT(nLastRound, 100);
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long nPages = 0, nResident = 0;
    statm >> nPages >> nResident;
    return nResident * sysconf(_SC_PAGESIZE);
}

TEST(ProcessStartup, FreedBlocksHeldByASmallOneGoBackWhenFreeMemoryIsReturned) {
    if (onSanitizerAllocator()) GTEST_SKIP() << "a sanitizer's allocator is not the heap this sets up";
    ProcessStartup();
    // What a burst of responses leaves behind: buffers of 3 MB, each followed by a small block that
    // outlives them (a log line, a client record), so that the freed buffers never lie at the top.
    constexpr long kMiB = 1 << 20;
    std::vector<std::unique_ptr<char[]>> buffers, smalls;
    for (int i = 0; i < 30; ++i) {
        buffers.push_back(std::make_unique<char[]>(3 * kMiB));  // zeroed: every page is touched
        // Small blocks come first from what earlier code freed lower in the heap, which holds nothing
        // above the buffer; they are kept, and taken until one lies above it.
        do {
            smalls.push_back(std::make_unique<char[]>(64));
        } while (std::less<const char*>()(smalls.back().get(), buffers.back().get()));
    }
    const long nPeak = residentBytes();
    buffers.clear();
    const long nFreed = residentBytes();
    EXPECT_GT(nFreed, nPeak - 20 * kMiB) << "the heap keeps the freed buffers for reuse by itself";
    ReturnFreeHeapMemory();
    EXPECT_LT(residentBytes(), nFreed - 80 * kMiB) << "90 MB were free";
}

}  // namespace
