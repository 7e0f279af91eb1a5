/*
 * Exercises signal1 and has_slots with receivers that append one line per slot call to a shared
 * log, then compares the log with the order the header promises. The cases cover emission without
 * connections, payload copies, doubled connections, destruction and disconnection from either
 * side, emission and connection from inside a slot, and copyReceiver.
 */
#include "foundation/sigslot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Payload {
    int iValue;
    std::string strText;
};

// A receiver that logs each call as "<name>:<value>".
class Recorder : public sigslot::has_slots<> {
public:
    Recorder(std::string nameIn, std::vector<std::string>* pLogIn) : name(std::move(nameIn)), pLog(pLogIn) {}

    // Takes the payload by value and then changes it, so later slots and the caller still seeing 7
    // and x show that each slot got its own copy.
    void onPayload(Payload p) {
        pLog->push_back(name + ":" + std::to_string(p.iValue) + p.strText);
        p.strText = "changed";  // must not reach the emitter or the next slot
        p.iValue = -1;
    }
    void onInt(int i) { pLog->push_back(name + ":" + std::to_string(i)); }

    std::string name;
    std::vector<std::string>* pLog;
};

TEST(Signal, EmittingWithoutConnectionsDoesNothing) {
    std::vector<std::string> log;
    Recorder a("a", &log);
    sigslot::signal1<int> never;    // never connected
    sigslot::signal1<int> emptied;  // its only receiver is gone
    sigslot::signal1<int> other;
    other.connectSlot(&a, &Recorder::onInt);
    {
        // Destroying gone detaches it from emptied, which leaves that signal with an empty
        // connection list rather than a dangling receiver.
        Recorder gone("gone", &log);
        emptied.connectSlot(&gone, &Recorder::onInt);
    }
    never.fire(1);
    emptied.fire(2);
    EXPECT_TRUE(log.empty()) << "no slot of any receiver runs";
    // The emissions left both signals and the receiver as they were.
    never.connectSlot(&a, &Recorder::onInt);
    never.fire(3);
    emptied.fire(4);
    other.fire(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3", "a:5"}));
}

TEST(Signal, SlotsRunInConnectionOrderEachWithItsOwnCopy) {
    std::vector<std::string> log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    sigslot::signal1<Payload> sig;
    sig.connectSlot(&a, &Recorder::onPayload);
    sig.connectSlot(&b, &Recorder::onPayload);
    sig.connectSlot(&c, &Recorder::onPayload);
    Payload p{7, "x"};
    sig.fire(p);
    EXPECT_EQ(log, (std::vector<std::string>{"a:7x", "b:7x", "c:7x"}));
    EXPECT_EQ(p.strText, "x");
}

TEST(Signal, DoubledConnectionRunsTwiceAndReceiverDestructionRemovesBoth) {
    std::vector<std::string> log;
    Recorder a("a", &log), c("c", &log);
    sigslot::signal1<int> sig;
    sig.connectSlot(&a, &Recorder::onInt);
    {
        Recorder b("b", &log);
        // Connecting b twice stores two list entries, so it runs twice; its destructor then
        // removes every entry with b as receiver, leaving a and c.
        sig.connectSlot(&b, &Recorder::onInt);
        sig.connectSlot(&b, &Recorder::onInt);
        sig.connectSlot(&c, &Recorder::onInt);
        sig.fire(1);
        EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "b:1", "c:1"}));
    }
    log.clear();
    sig.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2", "c:2"}));
}

TEST(Signal, DestroyedSignalLeavesReceiversUsable) {
    std::vector<std::string> log;
    Recorder a("a", &log);
    {
        // The signal dies first and removes itself from a's senders, so a's destructor later
        // touches only other.
        sigslot::signal1<int> gone;
        gone.connectSlot(&a, &Recorder::onInt);
    }
    sigslot::signal1<int> other;
    other.connectSlot(&a, &Recorder::onInt);
    other.fire(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3"}));
    // Destroying a now must not touch the destroyed signal (ASan would report it).
}

TEST(Signal, DisconnectAllOnEitherSideAllowsReconnecting) {
    std::vector<std::string> log;
    Recorder a("a", &log);
    sigslot::signal1<int> s1, s2;
    s1.connectSlot(&a, &Recorder::onInt);
    s2.connectSlot(&a, &Recorder::onInt);
    // Clearing from the receiver side detaches a from both signals; disconnectAllReceivers below
    // clears from the signal side, and afterwards a and s1 can still be connected again.
    a.disconnectAllSenders();
    s1.fire(1);
    s2.fire(1);
    EXPECT_TRUE(log.empty());

    s1.connectSlot(&a, &Recorder::onInt);
    s1.disconnectAllReceivers();
    s1.fire(2);
    EXPECT_TRUE(log.empty());
    s1.connectSlot(&a, &Recorder::onInt);
    s1.fire(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3"}));
}

// A receiver whose slot re-emits or connects others while the signal is emitting.
class Reentrant : public sigslot::has_slots<> {
public:
    Reentrant(std::string nameIn, std::vector<std::string>* pLogIn, sigslot::signal1<int>* pSigIn)
        : name(std::move(nameIn)), pLog(pLogIn), pSig(pSigIn) {}

    void onReemitOnce(int i) {
        pLog->push_back(name + ":" + std::to_string(i));
        // The nested fire(2) runs on the same thread under the recursive lock: it logs a:2 (no
        // further re-emit, since i is 2) and b:2 before the outer walk reaches b with 1.
        if (i == 1) pSig->fire(2);
    }
    void onConnectLate(int i) {
        pLog->push_back(name + ":" + std::to_string(i));
        // pLate is cleared after one connection, so the second emission adds nothing more.
        if (pLate != nullptr) {
            pSig->connectSlot(pLate, &Recorder::onInt);
            pLate = nullptr;
        }
    }

    std::string name;
    std::vector<std::string>* pLog;
    sigslot::signal1<int>* pSig;
    Recorder* pLate = nullptr;
};

TEST(Signal, NestedEmissionRunsEverySlotBeforeTheOuterOneGoesOn) {
    std::vector<std::string> log;
    sigslot::signal1<int> sig;
    Reentrant a("a", &log, &sig);
    Recorder b("b", &log);
    sig.connectSlot(&a, &Reentrant::onReemitOnce);
    sig.connectSlot(&b, &Recorder::onInt);
    sig.fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:2", "b:2", "b:1"}));
}

TEST(Signal, ConnectionAddedDuringEmissionRunsNowOnlyIfItsAdderWasNotLast) {
    struct Row {
        const char* name;
        bool bFirstConnects;
        std::vector<std::string> firstFire;
    };
    const Row rows[] = {
        {"added by the first slot runs after the second", true, {"A:1", "B:1", "late:1"}},
        {"added by the last slot waits for the next emission", false, {"A:1", "B:1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> log;
        sigslot::signal1<int> sig;
        Reentrant a("A", &log, &sig), b("B", &log, &sig);
        Recorder late("late", &log);
        (row.bFirstConnects ? a : b).pLate = &late;
        sig.connectSlot(&a, &Reentrant::onConnectLate);
        sig.connectSlot(&b, &Reentrant::onConnectLate);
        sig.fire(1);
        EXPECT_EQ(log, row.firstFire);
        log.clear();
        sig.fire(2);
        EXPECT_EQ(log, (std::vector<std::string>{"A:2", "B:2", "late:2"}));
    }
}

TEST(Signal, CopyReceiverDuplicatesOnlyThatReceiversConnections) {
    std::vector<std::string> log;
    Recorder a("a", &log), b("b", &log), n("n", &log);
    sigslot::signal1<int> sig;
    sig.connectSlot(&a, &Recorder::onInt);
    sig.connectSlot(&b, &Recorder::onInt);
    // copyReceiver only appends connections, so the caller adds sig to n's senders itself; b's
    // connection is not copied, giving a, b, then n.
    sig.copyReceiver(&a, &n);
    n.addSender(&sig);
    sig.fire(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a:5", "b:5", "n:5"}));
}

}  // namespace
