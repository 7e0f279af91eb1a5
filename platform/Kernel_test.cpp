#include "platform/Kernel.h"
#include "platform/TickHook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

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
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings an allocator of its own";
#endif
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

}  // namespace
