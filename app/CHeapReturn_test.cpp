/*
 * Drives CHeapReturn with a manual tick clock and a counting return function, checking the return
 * count after every pass. Each row starts a fresh clock, counter and object.
 */
#include "app/CHeapReturn.h"

#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Global because the return function is a plain function pointer without a context argument.
int g_nReturns = 0;
void countReturn() { ++g_nReturns; }

TEST(CHeapReturn, FreeMemoryGoesBackOnceAfterASecondWithoutTasks) {
    struct Pass {
        DWORD uAdvanceMs;  // the clock moves on by this much before the pass
        bool bTasks;
        int nReturns;  // returns counted after the pass
    };
    struct Row {
        const char* name;
        DWORD uStart;
        std::vector<Pass> passes;
    };
    // In the second row the task pass is at tick 1000, and 16 plus 983 reaches only 1999, so the
    // return comes at 2000, exactly kQuietMs later. The wrap row starts 256 ticks before the
    // counter wraps, so the quiet second spans zero.
    const Row rows[] = {
        {"no task ever ran: nothing to give back", 1000, {{0, false, 0}, {5000, false, 0}, {5000, false, 0}}},
        {"a second after the last task, once",
         1000,
         {{0, true, 0}, {16, false, 0}, {983, false, 0}, {1, false, 1}, {16, false, 1}, {60000, false, 1}}},
        {"tasks that keep coming within the second: no return until they stop",
         1000,
         {{0, true, 0},
          {900, false, 0},
          {50, true, 0},
          {900, false, 0},
          {50, true, 0},
          {999, false, 0},
          {1, false, 1}}},
        {"a long task: the quiet second counts from its end",
         1000,
         {{0, true, 0}, {5000, true, 0}, {999, false, 0}, {1, false, 1}}},
        {"each burst gets its return",
         1000,
         {{0, true, 0}, {1000, false, 1}, {10, true, 1}, {10, false, 1}, {1000, false, 2}}},
        {"across the wrap of the tick counter", 0xFFFFFF00u, {{0, true, 0}, {999, false, 0}, {1, false, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::ManualClock clock(row.uStart);
        g_nReturns = 0;
        CHeapReturn heapReturn(&countReturn);
        for (const Pass& pass : row.passes) {
            clock.advance(pass.uAdvanceMs);
            heapReturn.afterPass(pass.bTasks);
            EXPECT_EQ(g_nReturns, pass.nReturns) << "at tick " << clock.now();
        }
    }
}

}  // namespace
