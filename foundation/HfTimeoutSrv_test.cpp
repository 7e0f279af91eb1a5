#include "foundation/HfTimeoutSrv.h"

#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using hef::HfTimeoutSrv;
using testsupport::ManualClock;

// An owner whose slot logs each firing and can set or cancel timers from inside it.
class Owner : public sigslot::has_slots<> {
public:
    explicit Owner(HfTimeoutSrv* pSrvIn) : pSrv(pSrvIn) {}

    void onTimeout(HfTimeoutSrv::STimeout t) {
        fired.push_back(t.uParam);
        lastIds.push_back(t.uId);
        if (bSetZeroOnce) {
            bSetZeroOnce = false;
            pSrv->setTimeout(0, this, &Owner::onTimeout, 99);
        }
        if (uCancel != 0) cancelResults.push_back(pSrv->cancelTimeout(uCancel));
    }

    // Re-arms itself every uPeriod ms, as the periodic checks of the servers do.
    void onPeriodic(HfTimeoutSrv::STimeout t) {
        fired.push_back(t.uParam);
        pSrv->setTimeout(uPeriod, this, &Owner::onPeriodic, t.uParam + 1);
    }

    HfTimeoutSrv* pSrv;
    std::vector<DWORD> fired;
    std::vector<DWORD> lastIds;
    std::vector<bool> cancelResults;
    bool bSetZeroOnce = false;
    DWORD uCancel = 0;
    DWORD uPeriod = 1000;
};

class TimeoutSrvTest : public ::testing::Test {
protected:
    ManualClock clock{5000};
    HfTimeoutSrv srv;
    Owner owner{&srv};
};

TEST_F(TimeoutSrvTest, NoTimersNothingHappens) {
    // A service that never had a timer, then one whose timers have all fired or been cancelled: passes
    // over any stretch of time fire nothing and use up no timer id.
    srv.processTimeouts();
    const DWORD idCancelled = srv.setTimeout(10, &owner, &Owner::onTimeout, 1);
    srv.setTimeout(0, &owner, &Owner::onTimeout, 2);
    srv.processTimeouts();
    EXPECT_TRUE(srv.cancelTimeout(idCancelled));
    ASSERT_EQ(owner.fired, (std::vector<DWORD>{2}));
    for (DWORD uMs : {0u, 10u, 1000u, 100000u}) {
        clock.advance(uMs);
        srv.processTimeouts();
    }
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{2}));
    EXPECT_EQ(srv.setTimeout(0, &owner, &Owner::onTimeout, 3), 3u);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{2, 3}));
}

TEST_F(TimeoutSrvTest, DueTimersFireOnceInOrderOfSetting) {
    srv.setTimeout(0, &owner, &Owner::onTimeout, 1);
    srv.setTimeout(5, &owner, &Owner::onTimeout, 2);
    srv.setTimeout(0, &owner, &Owner::onTimeout, 3);
    clock.advance(5);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{1, 2, 3}));
    srv.processTimeouts();
    EXPECT_EQ(owner.fired.size(), 3u);
}

TEST_F(TimeoutSrvTest, TimerFiresAtItsDeadlineNotBefore) {
    srv.setTimeout(1000, &owner, &Owner::onTimeout, 7);
    clock.advance(999);
    srv.processTimeouts();
    EXPECT_TRUE(owner.fired.empty());
    clock.advance(1);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{7}));
}

TEST_F(TimeoutSrvTest, IdsCountFromOneAndAreNotReusedAfterCancel) {
    const DWORD id1 = srv.setTimeout(10, &owner, &Owner::onTimeout, 0);
    const DWORD id2 = srv.setTimeout(10, &owner, &Owner::onTimeout, 0);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 2u);
    EXPECT_TRUE(srv.cancelTimeout(id2));
    EXPECT_EQ(srv.setTimeout(10, &owner, &Owner::onTimeout, 0), 3u);
}

TEST_F(TimeoutSrvTest, CancelIsTrueOnlyForPendingTimers) {
    const DWORD id = srv.setTimeout(10, &owner, &Owner::onTimeout, 1);
    EXPECT_TRUE(srv.cancelTimeout(id));
    EXPECT_FALSE(srv.cancelTimeout(id));
    EXPECT_FALSE(srv.cancelTimeout(12345));
    const DWORD idFired = srv.setTimeout(0, &owner, &Owner::onTimeout, 2);
    clock.advance(10);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{2}));
    EXPECT_FALSE(srv.cancelTimeout(idFired));
}

TEST_F(TimeoutSrvTest, ZeroTimerSetFromASlotFiresInTheSameCallAfterTheSlot) {
    owner.bSetZeroOnce = true;
    srv.setTimeout(0, &owner, &Owner::onTimeout, 1);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{1, 99}));
}

TEST_F(TimeoutSrvTest, SlotCancellingItsOwnFiringTimerGetsFalse) {
    const DWORD id = srv.setTimeout(0, &owner, &Owner::onTimeout, 1);
    owner.uCancel = id;
    srv.processTimeouts();
    EXPECT_EQ(owner.cancelResults, (std::vector<bool>{false}));
}

TEST_F(TimeoutSrvTest, SlotCancellingAnotherDueTimerStopsIt) {
    srv.setTimeout(0, &owner, &Owner::onTimeout, 1);
    owner.uCancel = srv.setTimeout(0, &owner, &Owner::onTimeout, 2);
    srv.processTimeouts();
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{1}));
    EXPECT_EQ(owner.cancelResults, (std::vector<bool>{true}));
}

TEST(TimeoutSrvLifetime, DestroyingTheServiceCallsNoSlotAndDetachesOwners) {
    ManualClock clock(100);
    auto pSrv = std::make_unique<HfTimeoutSrv>();
    Owner owner(pSrv.get());
    sigslot::signal1<HfTimeoutSrv::STimeout> other;
    other.connectSlot(&owner, &Owner::onTimeout);
    pSrv->setTimeout(0, &owner, &Owner::onTimeout, 1);
    pSrv->setTimeout(50, &owner, &Owner::onTimeout, 2);
    pSrv.reset();
    EXPECT_TRUE(owner.fired.empty());
    // The owner still works with its remaining sender; the entries' signals are gone from its set
    // (ASan reports a use after free at the owner's destruction otherwise).
    other.fire({0, 42});
    EXPECT_EQ(owner.fired, (std::vector<DWORD>{42}));
}

// Deadline and clock positions around the 32-bit wrap of the tick counter.
TEST(TimeoutSrvWrap, TimersStayDueAcrossTheWrap) {
    struct Row {
        const char* name;
        DWORD uStart;
        DWORD uDelay;
        DWORD uEarly;  // ms after setting at which it must not have fired
    };
    const Row rows[] = {
        {"deadline wraps past zero", 0xFFFFFF00u, 0x200u, 0x1FFu},
        {"deadline just below the wrap, clock passes over it", 0xFFFFFC00u, 0x3F0u, 0x3EFu},
        {"deadline exactly at zero", 0xFFFFFFFFu - 9u, 10u, 9u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock(row.uStart);
        HfTimeoutSrv srv;
        Owner owner(&srv);
        srv.setTimeout(row.uDelay, &owner, &Owner::onTimeout, 1);
        srv.processTimeouts();
        clock.advance(row.uEarly);
        srv.processTimeouts();
        EXPECT_TRUE(owner.fired.empty()) << "fired early";
        clock.advance(row.uDelay - row.uEarly + 20);  // step over the deadline, across the wrap
        srv.processTimeouts();
        EXPECT_EQ(owner.fired, (std::vector<DWORD>{1}));
    }
}

TEST(TimeoutSrvWrap, PeriodicOwnerKeepsFiringAcrossTheWrap) {
    ManualClock clock(0xFFFFFFFFu - 3500u);
    HfTimeoutSrv srv;
    Owner owner(&srv);
    srv.setTimeout(owner.uPeriod, &owner, &Owner::onPeriodic, 0);
    for (int pass = 0; pass < 500; ++pass) {  // 8 s of 16 ms passes
        clock.advance(16);
        srv.processTimeouts();
    }
    ASSERT_EQ(owner.fired.size(), 7u);  // 8000 ms / 1000 ms, less the 16 ms granularity drift
    for (DWORD i = 0; i < owner.fired.size(); ++i) EXPECT_EQ(owner.fired[i], i);
}

}  // namespace

TEST_F(TimeoutSrvTest, ListeningClockCountsEachGapBetweenPassesUpToItsLimit) {
    // The clock stands still between passes and follows the tick counter from pass to pass; a pass
    // that ran long adds no more than a normal pass may take. Tried also across the counter's wrap.
    for (const DWORD uStart : {5000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(uStart);
        clock.set(uStart);
        HfTimeoutSrv service;
        const DWORD uBegin = service.getListenTick();
        struct Row {
            DWORD uAdvance;
            DWORD uCounted;
        };
        const Row rows[] = {{16, 16},
                            {0, 0},
                            {HfTimeoutSrv::kMaxPassGapMs, HfTimeoutSrv::kMaxPassGapMs},
                            {HfTimeoutSrv::kMaxPassGapMs + 1, HfTimeoutSrv::kMaxPassGapMs},
                            {5000, HfTimeoutSrv::kMaxPassGapMs},
                            {100, 100}};
        DWORD uExpected = 0;
        for (const Row& row : rows) {
            clock.advance(row.uAdvance);
            EXPECT_EQ(service.getListenTick() - uBegin, uExpected) << "moves only in processTimeouts";
            service.processTimeouts();
            uExpected += row.uCounted;
            EXPECT_EQ(service.getListenTick() - uBegin, uExpected) << row.uAdvance;
        }
        // Timers keep the tick counter's time: a long pass makes them due as it always did.
        service.setTimeout(1000, &owner, &Owner::onTimeout, 5);
        clock.advance(1000);
        service.processTimeouts();
        EXPECT_EQ(owner.fired, (std::vector<DWORD>{5}));
        owner.fired.clear();
    }
}
