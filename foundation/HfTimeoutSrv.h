#pragma once
// One-shot timers driven by the main loop. An owner asks for one of its member functions to be called
// once a number of milliseconds has passed and gets a timer id to cancel it with. Nothing runs by
// itself: processTimeouts, called once per pass of the main loop, fires every due timer on the
// calling thread. Periodic work re-arms itself from its slot.
//
// Deadlines are readings of the 32-bit millisecond tick counter. A timer is due once the signed
// difference between the tick reading and its deadline is not negative, so timers stay correct across
// the wrap of the counter (a delay must stay below 2^31 ms).
//
// The service also keeps the loop's listening clock (getListenTick), on which peers' silence is
// measured: while one pass of the loop runs long (a long rewrite, a blocking look-up or connect), no
// socket is read, so that time must not count as silence of the peers.

#include "foundation/sigslot.h"
#include "platform/Kernel.h"

#include <list>

namespace hef {

class HfTimeoutSrv : public sigslot::has_slots<> {
public:
    // Payload of a firing timer.
    struct STimeout {
        DWORD uId;
        DWORD uParam;
    };

    // Polymorphic payload of a timer that carries data (nothing in the system sets one).
    struct SData {
        virtual ~SData() = default;
    };

    // One pending timer, owned by the service.
    struct STimerEntry {
        STimerEntry() = default;
        STimerEntry(const STimerEntry&) = delete;
        STimerEntry& operator=(const STimerEntry&) = delete;
        ~STimerEntry() { delete pData; }

        DWORD uId = 0;
        DWORD uDeadline = 0;
        DWORD uParam = 0;
        sigslot::signal1<STimeout> sigTimeout;
        sigslot::signal1<SData*> sigData;
        SData* pData = nullptr;  // owned until handed to sigData's slots
        bool bUseData = false;
    };

    // Between two passes (two calls of processTimeouts) the listening clock moves on by the time that
    // passed, but by at most this much: a normal pass takes the loop's sleep and a little work.
    static constexpr DWORD kMaxPassGapMs = 250;

    HfTimeoutSrv();
    HfTimeoutSrv(const HfTimeoutSrv&) = delete;
    HfTimeoutSrv& operator=(const HfTimeoutSrv&) = delete;
    // Deletes pending timers without calling their slots. Owners cancel theirs before this runs.
    ~HfTimeoutSrv() override;

    // Sets a timer that calls (pOwner->*pfnSlot)({id, uParam}) once, uMs milliseconds from now, and
    // returns its id. Ids count up from 1 and are never given out again until the counter wraps.
    // May be called from inside a timer slot; a timer that is already due then fires in the same
    // processTimeouts call, after the timers set before it.
    template <class D>
    DWORD setTimeout(DWORD uMs, D* pOwner, void (D::*pfnSlot)(STimeout), DWORD uParam) {
        sigslot::lock_holder<> lock(this);
        const DWORD uNow = getTickCount();
        auto* pEntry = new STimerEntry();
        pEntry->uId = ++uLastId;
        pEntry->uDeadline = uNow + uMs;
        pEntry->uParam = uParam;
        pEntry->sigTimeout.connectSlot(pOwner, pfnSlot);
        listEntries.push_back(pEntry);
        return pEntry->uId;
    }

    // Removes a pending timer without calling its slot. False when no pending timer has that id
    // (never set, fired, cancelled, or the one being fired right now).
    bool cancelTimeout(DWORD uId);

    // Moves the listening clock on, then fires every due timer, in the order in which they were set,
    // each at most once. Called once per pass of the main loop.
    void processTimeouts();

    // The system's millisecond tick counter, of which timer deadlines are readings.
    static DWORD getTickCount() { return GetTickCount(); }
    // The listening clock in milliseconds (32-bit, wrapping; only differences of two readings mean
    // anything): it follows the tick counter from one processTimeouts call to the next, each gap counted
    // up to kMaxPassGapMs, and stands still in between. Idle times of clients and origins are
    // differences of two readings, so a pass that ran long is not taken for their silence.
    DWORD getListenTick() const { return uListenTick; }

private:
    static bool isDue(DWORD uNow, DWORD uDeadline) { return static_cast<std::int32_t>(uNow - uDeadline) >= 0; }

    std::list<STimerEntry*> listEntries;
    DWORD uLastId = 0;
    DWORD uLastPassTick;  // tick reading of the last processTimeouts call (or of the construction)
    DWORD uListenTick;
};

}  // namespace hef
