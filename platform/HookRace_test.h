#pragma once
// Test-only: calls through a test hook while another thread keeps changing it, for the tests of
// TickHook.h and ResolverHook.h. Included by the platform's tests only.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace hookrace {

// Runs change() over and over on a thread of its own while this thread runs call() over and over for
// uMs of real time; returns how many calls were made. Whether a call falls inside a change is up to
// the scheduler; a few hundred milliseconds give it millions of chances.
inline long callWhileChanging(const std::function<void()>& change, const std::function<void()>& call,
                              unsigned uMs) {
    std::atomic<bool> bCalling{true};
    std::atomic<bool> bChanging{false};
    std::thread changer([&] {
        bChanging = true;
        while (bCalling) change();
    });
    while (!bChanging) std::this_thread::yield();
    long nCalls = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(uMs);
         std::chrono::steady_clock::now() < end;)
        for (int i = 0; i < 1000; ++i, ++nCalls) call();
    bCalling = false;
    changer.join();
    return nCalls;
}

}  // namespace hookrace
