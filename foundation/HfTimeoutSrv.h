#pragma once
// One-shot timers driven by the main loop. An owner asks for one of its member functions to be called
// once a number of milliseconds has passed and gets a timer id to cancel it with. Nothing runs by
// itself: processTimeouts, called once per pass of the main loop, fires every due timer on the
// calling thread. Periodic work re-arms itself from its slot.
//
// Deadlines are readings of the 32-bit millisecond tick counter. A timer is due once the signed
// difference between the tick reading and its deadline is not negative, so timers stay correct across
// the wrap of the counter (a delay must stay below 2^31 ms).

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

    HfTimeoutSrv() = default;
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

    // Fires every due timer, in the order in which they were set, each at most once.
    void processTimeouts();

    // The system's millisecond tick counter; the activity clock of the servers and URL readers.
    static DWORD getTickCount() { return GetTickCount(); }

private:
    static bool isDue(DWORD uNow, DWORD uDeadline) { return static_cast<std::int32_t>(uNow - uDeadline) >= 0; }

    std::list<STimerEntry*> listEntries;
    DWORD uLastId = 0;
};

}  // namespace hef
