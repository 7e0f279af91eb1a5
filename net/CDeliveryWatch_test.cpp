/*
 * Table-driven checks of the Keep or Reset verdict that CDeliveryWatch::look gives. Each case
 * starts a fresh watch at its start time with a head of kHead bytes. It then calls look once per
 * row, with an absolute time, a set of delivery facts and the case's idle limit, and compares each
 * verdict in order. The rows encode two limits: the idle limit while nothing past the head is
 * shown taken, and a pause of 60000 ms (or the idle limit when that is longer) after a look that
 * showed more taken.
 */
#include "net/CDeliveryWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using nproc::CDeliveryWatch;
using nproc::SDeliveryFacts;
using Verdict = CDeliveryWatch::EVerdict;

// Time handed to start; a look's time is this plus uAfterMs unless the case sets its own uStart.
constexpr unsigned kStart = 1000;
// Head size handed to start. The rows write kHead + n to mean n bytes of the body read, so kHead
// alone means none of the body.
constexpr std::uint64_t kHead = 200;

struct Look {
    // Added to the case's start time in unsigned arithmetic, so a start near the top of the range
    // wraps past zero.
    unsigned uAfterMs;  // since the start
    SDeliveryFacts facts;
    Verdict expected;
};

// Facts with the reads visible: the flag is set, and uuRead gives the bytes read next to the
// acknowledged count.
SDeliveryFacts seen(std::uint64_t uuAcked, std::uint64_t uuRead) { return {uuAcked, true, uuRead}; }
// Facts with only the acknowledged count: the flag is clear and the read count is 0, so the rows
// test acknowledgements alone.
SDeliveryFacts acked(std::uint64_t uuAcked) { return {uuAcked, false, 0}; }

struct Case {
    const char* name;
    unsigned uIdleMs;
    std::vector<Look> looks;
    // Defaulted so that only the wrapping case needs to name a start.
    unsigned uStart = kStart;
};

TEST(DeliveryWatchTest, JudgesByWhatThePeerTook) {
    const Verdict K = Verdict::Keep;
    const Verdict R = Verdict::Reset;
    // Worked example from "each read starts the pause anew": the read count last rises at 100000
    // ms (kHead + 102), so Keep holds at 160000 and Reset comes at 160001, 60001 ms after that
    // look.
    const std::vector<Case> cases = {
        {"a program that reads nothing is reset after the idle limit",
         2000,
         {{1000, seen(0, 0), K}, {2000, seen(0, 0), K}, {2001, seen(0, 0), R}}},
        {"what the system takes in does not count where the reads are seen",
         2000,
         {{1000, seen(65536, 0), K}, {2000, seen(131072, 0), K}, {3000, seen(196608, 0), R}}},
        {"a program that read some of it may pause for the pause limit",
         2000,
         {{1000, seen(8192, 4096), K}, {31000, seen(8192, 4096), K}, {61000, seen(8192, 4096), K},
          {61001, seen(8192, 4096), R}}},
        {"each read starts the pause anew",
         2000,
         {{1000, seen(8192, kHead + 100), K}, {50000, seen(16384, kHead + 101), K},
          {100000, seen(16384, kHead + 102), K}, {160000, seen(16384, kHead + 102), K},
          {160001, seen(16384, kHead + 102), R}}},
        {"the pause is the idle limit when that is longer",
         120000,
         {{1000, seen(8192, 4096), K}, {91000, seen(8192, 4096), K}, {121000, seen(8192, 4096), K},
          {121001, seen(8192, 4096), R}}},
        {"a program that read the head and none of the body has the idle limit",
         2000,
         {{500, seen(65536, kHead), K}, {2500, seen(65536, kHead), K}, {2501, seen(65536, kHead), R}}},
        {"a program that read one byte of the body may pause for the pause limit",
         2000,
         {{500, seen(65536, kHead + 1), K}, {60500, seen(65536, kHead + 1), K},
          {60501, seen(65536, kHead + 1), R}}},
        {"a program that reads nothing has the idle limit however long",
         120000,
         {{60000, seen(0, 0), K}, {120000, seen(0, 0), K}, {120001, seen(0, 0), R}}},
        {"acknowledgements in steps seconds apart keep a peer whose reads are not seen",
         2000,
         {{1000, acked(32768), K}, {9000, acked(65536), K}, {17000, acked(98304), K},
          {25000, acked(131072), K}, {70000, acked(163840), K}, {120000, acked(196608), K}}},
        {"a peer that acknowledged part and then nothing is reset after the pause limit",
         2000,
         {{1000, acked(65536), K}, {61000, acked(65536), K}, {61001, acked(65536), R}}},
        {"a peer that acknowledged the head and none of the body has the idle limit",
         2000,
         {{500, acked(kHead), K}, {2500, acked(kHead), K}, {2501, acked(kHead), R}}},
        {"a peer that acknowledged nothing has the idle limit",
         2000,
         {{1000, acked(0), K}, {2000, acked(0), K}, {2001, acked(0), R}}},
        {"a count that falls is no progress",
         2000,
         {{1000, acked(100000), K}, {30000, acked(90000), K}, {61000, acked(99999), K},
          {61001, acked(100000), R}}},
        {"each look is judged by what it shows",
         2000,
         {{1000, seen(8192, 4096), K}, {3000, acked(150000), K}, {63000, acked(150000), K},
          {63001, acked(150000), R}}},
        {"reads seen again after a look without them",
         2000,
         {{1000, acked(150000), K}, {2000, seen(150000, 0), K}, {2001, seen(150000, 0), R}}},
        {"the clock may wrap",
         2000,
         {{1000, seen(8192, 4096), K}, {61000, seen(8192, 4096), K}, {61001, seen(8192, 4096), R}},
         0xFFFFF000u},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since every case runs in this one test.
        SCOPED_TRACE(c.name);
        // A fresh watch per case, so no state carries from one case into the next.
        CDeliveryWatch watch;
        watch.start(c.uStart, kHead);
        for (const Look& look : c.looks) {
            SCOPED_TRACE(look.uAfterMs);
            // In the last case 0xFFFFF000 + 61001 wraps past zero, and the expected verdicts are
            // those of the same offsets from an unwrapped start.
            EXPECT_EQ(watch.look(c.uStart + look.uAfterMs, look.facts, c.uIdleMs), look.expected);
        }
    }
}

}  // namespace
