/*
 * Table tests for lstrcpynA's limit and NUL, plus lstrcatA and null handling.
 */
#include "platform/WinString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BoundedCopy, CopiesAtMostOneLessThanTheLimitAndAlwaysEnds) {
    struct Row {
        const char* name;
        const char* pszSrc;
        int nMax;
        const char* pszExpected;
    };
    const Row rows[] = {
        {"fits", "abc", 8, "abc"},     {"exactly the limit", "abcdefg", 8, "abcdefg"},
        {"cut", "abcdefghij", 8, "abcdefg"}, {"limit one", "abc", 1, ""},
        {"empty source", "", 8, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char sz[16];
        // Prefilled with '#' so any byte written at or past the limit shows.
        std::memset(sz, '#', sizeof sz);
        EXPECT_EQ(lstrcpynA(sz, row.pszSrc, row.nMax), sz);
        EXPECT_STREQ(sz, row.pszExpected);
        // For "exactly the limit" (7 characters, limit 8) the NUL lands at index 7 and index 8
        // keeps its '#'.
        EXPECT_EQ(sz[row.nMax], '#') << "nothing written past the limit";
    }
    char szUntouched[2] = {'q', '\0'};
    // A limit of 0 returns the buffer without writing even a NUL.
    EXPECT_EQ(lstrcpynA(szUntouched, "abc", 0), szUntouched);
    EXPECT_STREQ(szUntouched, "q");
    EXPECT_EQ(lstrcpynA(nullptr, "abc", 4), nullptr);
}

TEST(Append, AddsToTheEnd) {
    char sz[16] = "Tray";
    EXPECT_EQ(lstrcatA(sz, "_CLS"), sz);
    EXPECT_STREQ(sz, "Tray_CLS");
    EXPECT_EQ(lstrcatA(sz, nullptr), nullptr);
}

}  // namespace
