#include "foundation/CThreadPeek.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts the worker threads that have exited, through an object of each thread's own that the thread
// destroys on its way out.
class ExitNote {
public:
    explicit ExitNote(std::atomic<unsigned>* pExitedIn) : pExited(pExitedIn) {}
    ~ExitNote() { pExited->fetch_add(1); }

private:
    std::atomic<unsigned>* pExited;
};

// Counts its steps and ends the loop after uLimit of them (0: never).
class CountingWorker : public CThreadPeek {
public:
    explicit CountingWorker(unsigned uLimitIn) : uLimit(uLimitIn) {}
    ~CountingWorker() override { stop(); }
    bool step() override {
        thread_local ExitNote note(&uThreadsExited);
        enterLock();
        const unsigned uNow = ++uSteps;
        leaveLock();
        return uLimit == 0 || uNow < uLimit;
    }
    unsigned steps() {
        enterLock();
        const unsigned u = uSteps;
        leaveLock();
        return u;
    }
    void waitForSteps(unsigned u) {
        while (steps() < u) std::this_thread::yield();
    }

    // Worker threads that ran at least one step and have exited since.
    std::atomic<unsigned> uThreadsExited{0};

private:
    const unsigned uLimit;
    unsigned uSteps = 0;
};

void waitUntilLoopEnded(const CThreadPeek& w) {
    while (w.hThread.load() != nullptr) std::this_thread::yield();
}

// As waitUntilLoopEnded, but gives up after a generous time so that a loop that never ends fails the
// test instead of hanging it.
bool loopEndsSoon(const CThreadPeek& w) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w.hThread.load() != nullptr) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(CThreadPeek, NothingRunsBeforeStart) {
    CountingWorker w(0);
    EXPECT_EQ(w.hThread.load(), nullptr);
    EXPECT_TRUE(w.bRun.load());
    EXPECT_NE(w.pcsLock, nullptr);
    EXPECT_EQ(w.steps(), 0u);
}

TEST(CThreadPeek, LoopEndsWhenStepSaysSo) {
    CountingWorker w(5);
    w.start();
    waitUntilLoopEnded(w);
    EXPECT_EQ(w.steps(), 5u);
    EXPECT_TRUE(w.bRun.load());
}

TEST(CThreadPeek, DestructionStopsAnEndlessWorker) {
    unsigned uSteps = 0;
    {
        CountingWorker w(0);
        w.start();
        w.waitForSteps(3);
        EXPECT_NE(w.hThread.load(), nullptr);
        uSteps = w.steps();
    }
    EXPECT_GE(uSteps, 3u);
}

TEST(CThreadPeek, ClearedRunFlagEndsTheLoop) {
    CountingWorker w(0);
    w.start();
    w.waitForSteps(1);
    // Cleared while the worker cannot be inside its count, so at most the step that had already
    // passed the flag test completes afterwards.
    w.enterLock();
    w.bRun.store(false);
    const unsigned uAtClear = w.steps();
    w.leaveLock();
    if (!loopEndsSoon(w)) {
        w.terminate();  // so that the destructor does not wait for ever
        FAIL() << "the loop goes on although bRun was cleared";
    }
    EXPECT_LE(w.steps(), uAtClear + 1);
}

TEST(CThreadPeek, TerminateEndsTheWorkerAndStartMayRunAnother) {
    CountingWorker w(0);
    w.terminate();  // no worker: nothing happens
    EXPECT_EQ(w.hThread.load(), nullptr);
    w.start();
    w.waitForSteps(2);
    w.terminate();
    EXPECT_EQ(w.hThread.load(), nullptr);
    EXPECT_EQ(w.uThreadsExited.load(), 1u) << "the worker has ended when terminate returns";
    const unsigned uAfter = w.steps();
    w.start();
    w.waitForSteps(uAfter + 2);
    EXPECT_NE(w.hThread.load(), nullptr);
    EXPECT_EQ(w.uThreadsExited.load(), 1u);
}

TEST(CThreadPeek, SecondStartWhileRunningStartsNoSecondWorker) {
    CountingWorker w(0);
    w.start();
    const HANDLE hFirst = w.hThread.load();
    w.start();
    EXPECT_EQ(w.hThread.load(), hFirst);
}

TEST(CThreadPeek, RestartAfterTheLoopEndedBySelf) {
    CountingWorker w(3);
    w.start();
    waitUntilLoopEnded(w);
    w.start();  // the limit is already reached: one more step, then the loop ends again
    waitUntilLoopEnded(w);
    EXPECT_EQ(w.steps(), 4u);
}

TEST(CThreadPeek, LockIsRecursiveAndKeepsTheWorkerOut) {
    CountingWorker w(0);
    w.enterLock();
    w.enterLock();
    w.start();
    // While the owner holds the lock, no step can complete its count.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_EQ(w.steps(), 0u);
    w.leaveLock();
    w.leaveLock();
    w.waitForSteps(1);
}

}  // namespace
