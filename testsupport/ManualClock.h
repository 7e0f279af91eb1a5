#pragma once
// A tick counter that tests step by hand. While an object lives, GetTickCount (and with it every
// timer and activity time of the system) reads this clock instead of the system's; the destructor puts
// the system clock back. At most one may live at a time.

#include "platform/Kernel.h"

#include <atomic>

namespace testsupport {

class ManualClock {
public:
    explicit ManualClock(DWORD uStart = 1000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    DWORD now() const { return uNow.load(); }
    void set(DWORD uTick) { uNow.store(uTick); }
    // Moves the clock forward; wraps past 2^32 like the real counter.
    void advance(DWORD uMs) { uNow.store(uNow.load() + uMs); }

private:
    static DWORD read(void* pSelf);
    std::atomic<DWORD> uNow;
};

}  // namespace testsupport
