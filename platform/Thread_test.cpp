/*
 * Exercises the thread wrapper using a hand-opened Gate that holds a routine at a known point. The
 * tests check timed and unlimited waits, TerminateThread as a stop followed by a wait, closing the
 * handle of a running thread, and the refusal of unsupported arguments and null handles.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A gate the test opens by hand, so a thread can be held inside its routine without sleeping.
struct Gate {
    std::mutex mtx;
    std::condition_variable cv;
    // bOpen is read and written under mtx, so an open that happens before wait is remembered
    // rather than lost.
    bool bOpen = false;
    void open() {
        std::lock_guard<std::mutex> lock(mtx);
        bOpen = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mtx);
        cv.wait(lock, [this] { return bOpen; });
    }
};

DWORD waitAtGate(void* p) {
    static_cast<Gate*>(p)->wait();
    return 0;
}

TEST(Thread, WaitTimesOutWhileTheThreadRunsAndSucceedsOnceItEnded) {
    Gate gate;
    DWORD uId = 0;
    HANDLE h = CreateThread(nullptr, 0, &waitAtGate, &gate, 0, &uId);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(uId, 0u);
    // A timeout of 0 only checks the state. Here the thread is held at the gate, so the result is
    // a timeout.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h, 5), WAIT_TIMEOUT);
    gate.open();
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // The first successful wait already joined the thread, so this call finds bDone set and
    // returns at once.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_EQ(CloseHandle(h), TRUE);
}

struct StopProbe {
    std::atomic<bool> bStarted{false};
    std::atomic<long> nLoops{0};
};

DWORD loopUntilStopped(void* p) {
    auto* pProbe = static_cast<StopProbe*>(p);
    pProbe->bStarted.store(true);
    while (!ThreadStopRequested()) pProbe->nLoops.fetch_add(1);
    return 0;
}

TEST(Thread, TerminateIsACooperativeStopAndJoin) {
    StopProbe probe;
    HANDLE h = CreateThread(nullptr, 0, &loopUntilStopped, &probe, 0, nullptr);
    ASSERT_NE(h, nullptr);
    while (!probe.bStarted.load()) std::this_thread::yield();
    EXPECT_FALSE(ThreadStopRequested()) << "the request belongs to the other thread";
    EXPECT_EQ(TerminateThread(h, 0), TRUE);
    // TerminateThread returns only after the loop has left, so this count can no longer change.
    const long nAfter = probe.nLoops.load();
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(probe.nLoops.load(), nAfter) << "the thread had ended when TerminateThread returned";
    CloseHandle(h);
}

TEST(Thread, ClosingTheHandleOfARunningThreadLetsItFinish) {
    static Gate s_gate;  // outlives the detached thread
    // It is static because the routine is a lambda without captures, which is the only kind that
    // converts to LPTHREAD_START_ROUTINE.
    static std::atomic<bool> s_bFinished{false};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            static_cast<Gate*>(p)->wait();
            s_bFinished.store(true);
            return 0;
        },
        &s_gate, 0, nullptr);
    ASSERT_NE(h, nullptr);
    // The routine is still blocked at the gate, so bDone is false and closing the handle detaches
    // the thread.
    EXPECT_EQ(CloseHandle(h), TRUE);
    s_gate.open();
    while (!s_bFinished.load()) std::this_thread::yield();
}

TEST(Thread, UnsupportedArgumentsAreRefused) {
    Gate gate;
    int security = 0;
    // Each call breaks one rule in turn: a security record, a stack size, a creation flag, and
    // then a null routine. Every one of them returns null before any thread is made.
    EXPECT_EQ(CreateThread(&security, 0, &waitAtGate, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 65536, &waitAtGate, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, &waitAtGate, &gate, 4, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(TerminateThread(nullptr, 0), FALSE);
    EXPECT_EQ(CloseHandle(nullptr), FALSE);
}

}  // namespace
