#include "platform/PublishedHook.h"

#include <gtest/gtest.h>

namespace {

using Fn = int (*)(void*);

// Slots live as long as the process, as those of the hooks do: the records they make stay reachable.
constinit platform_test::PublishedHook<Fn> g_pairsHook;
constinit platform_test::PublishedHook<Fn> g_reuseHook;

int readA(void* pContext) { return *static_cast<int*>(pContext); }
int readB(void* pContext) { return -*static_cast<int*>(pContext); }

// What a caller of the slot gets: the record's function called with the record's context; 0 for none.
int call(const platform_test::PublishedHook<Fn>& hook) {
    const auto* pRecord = hook.current();
    return pRecord ? pRecord->fn(pRecord->pContext) : 0;
}

TEST(PublishedHook, EachSetPutsItsOwnPairInForce) {
    int a = 1;
    int b = 2;
    platform_test::PublishedHook<Fn>& hook = g_pairsHook;
    struct Row {
        const char* name;
        Fn fn;
        void* pContext;
        int nCalled;  // what a caller gets then
    } rows[] = {
        {"first pair", &readA, &a, 1},
        {"same function, other context", &readA, &b, 2},
        {"other function, same context", &readB, &b, -2},
        {"a pair set before", &readA, &a, 1},
        {"cleared", nullptr, nullptr, 0},
        {"after the clear, a pair set before", &readB, &b, -2},
        {"other function, context set before with another", &readB, &a, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hook.set(row.fn, row.pContext);
        EXPECT_EQ(call(hook), row.nCalled);
        if (row.fn) {
            EXPECT_EQ(hook.current()->fn, row.fn);
            EXPECT_EQ(hook.current()->pContext, row.pContext);
        }
    }
}

TEST(PublishedHook, APairSetAgainTakesItsRecordAgain) {
    int a = 1;
    int b = 2;
    platform_test::PublishedHook<Fn>& hook = g_reuseHook;
    hook.set(&readA, &a);
    const auto* pFirst = hook.current();
    hook.set(&readA, &b);
    EXPECT_NE(hook.current(), pFirst);
    hook.set(&readA, &a);
    EXPECT_EQ(hook.current(), pFirst);
}

}  // namespace
