#include "foundation/CThreadPeek.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts its steps and ends the loop after uLimit of them (0: never).
class CountingWorker : public CThreadPeek {
public:
    explicit CountingWorker(unsigned uLimitIn) : uLimit(uLimitIn) {}
    ~CountingWorker() override { stop(); }
    bool step() override {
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

private:
    const unsigned uLimit;
    unsigned uSteps = 0;
};

void waitUntilLoopEnded(const CThreadPeek& w) {
    while (w.hThread.load() != nullptr) std::this_thread::yield();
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
    w.bRun.store(false);
    waitUntilLoopEnded(w);
    const unsigned uSteps = w.steps();
    EXPECT_EQ(w.steps(), uSteps);
}

TEST(CThreadPeek, TerminateEndsTheWorkerAndStartMayRunAnother) {
    CountingWorker w(0);
    w.terminate();  // no worker: nothing happens
    w.start();
    w.waitForSteps(2);
    w.terminate();
    EXPECT_EQ(w.hThread.load(), nullptr);
    const unsigned uAfter = w.steps();
    EXPECT_EQ(w.steps(), uAfter) << "the worker has ended when terminate returns";
    w.start();
    w.waitForSteps(uAfter + 2);
    EXPECT_NE(w.hThread.load(), nullptr);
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
