/*
 * Tests the line collector with whole and split portions, non-printable limits, empty and mapped
 * terminators, its own predicate with copying, and the maximum line length. feedSplit drives the
 * split cases by cutting the input at one offset.
 */
#include "foundation/HfCStringFromData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hef::HfCStringFromData;

// Feeds the whole input in portions cut at the given offsets, each later portion starting where the
// collector stopped consuming. Returns the result of the last call.
struct FeedResult {
    bool bOk = true;
    bool bFound = false;
    unsigned uTotalConsumed = 0;
};

FeedResult feedSplit(HfCStringFromData& c, const std::string& input, std::size_t cut, const char* szTerm = "\r\n") {
    FeedResult r;
    std::size_t pos = 0;
    const std::size_t ends[] = {cut, input.size()};
    for (std::size_t end : ends) {
        if (end < pos) continue;
        unsigned uConsumed = 0;
        // With cut 0 the first portion is empty: feed returns true having consumed nothing, and
        // the second call takes the whole input.
        r.bOk = c.feed(input.data() + pos, static_cast<unsigned>(end - pos), szTerm, &uConsumed, &r.bFound);
        r.uTotalConsumed += uConsumed;
        pos += uConsumed;
        // Stops on a refusal or a found terminator, so bytes past the line are never fed.
        // Otherwise the first portion was consumed entirely and pos equals cut.
        if (!r.bOk || r.bFound) break;
    }
    return r;
}

TEST(HfCStringFromData, RequestLineFoundInOnePortion) {
    HfCStringFromData c(0);
    const std::string input = "GET / HTTP/1.1\r\nHost: a\r\n";
    // Preset to 99 to show that feed starts the count from zero. The 14 characters of the request
    // line plus CR LF give 16, and the Host line is left unconsumed.
    unsigned uConsumed = 99;
    bool bFound = false;
    ASSERT_TRUE(c.feed(input.data(), static_cast<unsigned>(input.size()), "\r\n", &uConsumed, &bFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(uConsumed, 16u);
    EXPECT_EQ(c.strText, "GET / HTTP/1.1\r\n");
}

TEST(HfCStringFromData, LineSplitAtEveryOffsetGivesTheSameLine) {
    const std::string input = "GET / HTTP/1.1\r\nHost: a\r\n";
    // Cuts run from 0 to the input's 25 bytes. Cut 15 splits CR from LF, which still matches
    // because the terminator is compared with the collected text, not with the portion.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        SCOPED_TRACE(cut);
        HfCStringFromData c(0);
        FeedResult r = feedSplit(c, input, cut);
        EXPECT_TRUE(r.bOk);
        EXPECT_TRUE(r.bFound);
        EXPECT_EQ(r.uTotalConsumed, 16u);
        EXPECT_EQ(c.strText, "GET / HTTP/1.1\r\n");
    }
}

TEST(HfCStringFromData, ThreePortionsFindTheTerminatorOnTheLastByte) {
    HfCStringFromData c(0);
    const std::string line = "GET / HTTP/1.1\r\n";
    unsigned u = 0;
    // Preset to true to show that each call clears it. The portions of 8, 7 and 1 bytes complete
    // the terminator only with the final LF.
    bool bFound = true;
    ASSERT_TRUE(c.feed(line.data(), 8, "\r\n", &u, &bFound));
    EXPECT_FALSE(bFound);
    EXPECT_EQ(u, 8u);
    ASSERT_TRUE(c.feed(line.data() + 8, 7, "\r\n", &u, &bFound));
    EXPECT_FALSE(bFound);
    EXPECT_EQ(u, 7u);
    ASSERT_TRUE(c.feed(line.data() + 15, 1, "\r\n", &u, &bFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(c.strText, line);
}

TEST(HfCStringFromData, NonPrintableRunsAgainstTheLimit) {
    struct Row {
        const char* name;
        unsigned uLimit;
        std::string input;
        bool bOk;
        unsigned uConsumed;
        std::string text;
    };
    // Limit 2 traced: \x01 makes the run 1 and \xE9 makes it 2, still allowed, then z resets it.
    // In the next row \x02 makes it 3 and is refused at offset 2, so two dots stay.
    const Row rows[] = {
        {"control byte refused with limit 0", 0, std::string("ab\x01", 3), false, 2, "ab"},
        {"high byte refused with limit 0", 0, "a\x80", false, 1, "a"},
        {"0xFF refused with limit 0", 0, "\xFF", false, 0, ""},
        {"two in a row accepted with limit 2", 2, "\x01\xE9z", true, 3, "..z"},
        {"third in a row refused with limit 2", 2, "\x01\xE9\x02z", false, 2, ".."},
        {"printable byte ends the run", 1, "\x01" "a" "\x01", true, 3, ".a."},
        {"tab cr lf blank are printable", 0, "\t \r", true, 3, "\t \r"},
        {"nul is not printable", 1, std::string("a\0b", 3), true, 3, "a.b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HfCStringFromData c(row.uLimit);
        unsigned u = 0;
        bool bFound = false;
        EXPECT_EQ(c.feed(row.input.data(), static_cast<unsigned>(row.input.size()), "\r\n", &u, &bFound), row.bOk);
        EXPECT_FALSE(bFound);
        EXPECT_EQ(u, row.uConsumed);
        EXPECT_EQ(c.strText, row.text);
        EXPECT_FALSE(c.lineTooLong());
    }
}

TEST(HfCStringFromData, RunCarriesOverBetweenCallsUntilReset) {
    HfCStringFromData c(1);
    unsigned u = 0;
    bool bFound = false;
    ASSERT_TRUE(c.feed("\x01", 1, "\r\n", &u, &bFound));
    // The run counter is a member, so \x02 in a second call continues the run begun by \x01 and
    // exceeds limit 1.
    EXPECT_FALSE(c.feed("\x02", 1, "\r\n", &u, &bFound)) << "second byte of one run, in a later portion";
    c.reset();
    EXPECT_TRUE(c.strText.empty());
    EXPECT_TRUE(c.feed("\x02", 1, "\r\n", &u, &bFound));
}

TEST(HfCStringFromData, EmptyTerminatorIsFoundAfterTheFirstByte) {
    HfCStringFromData c(0);
    unsigned u = 0;
    bool bFound = false;
    // The empty terminator has length 0 and a zero-length compare matches, so the search ends once
    // the first byte is appended.
    ASSERT_TRUE(c.feed("xyz", 3, "", &u, &bFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(c.strText, "x");
}

TEST(HfCStringFromData, TerminatorIsComparedWithTheMappedText) {
    HfCStringFromData c(1);
    unsigned u = 0;
    bool bFound = false;
    // Limit 1 admits the single \x01, which the default predicate maps to '.', so ".b" matches the
    // collected "a.b".
    ASSERT_TRUE(c.feed("a\x01" "b", 3, ".b", &u, &bFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(c.strText, "a.b");
}

// Treats every byte but '#' as printable and upper-cases ASCII letters, so \xE9 passes unchanged.
class UpperPred : public hef::HfIStringFromDataPred {
public:
    bool isPrintable(char ch) override { return ch != '#'; }
    char mapChar(char ch) override { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
};

TEST(HfCStringFromData, OwnPredicateDecidesAndMapsAndSurvivesCopy) {
    UpperPred pred;
    HfCStringFromData c(0, &pred);
    unsigned u = 0;
    bool bFound = false;
    ASSERT_TRUE(c.feed("ab\xE9;", 4, ";", &u, &bFound));
    EXPECT_TRUE(bFound);
    EXPECT_EQ(c.strText, "AB\xE9;");
    HfCStringFromData copy(5);
    // Assignment copies the predicate pointer and the limits, so copy's limit 5 is replaced by 0.
    // '#' then starts a run of 1, which is over that limit.
    copy = c;
    EXPECT_EQ(copy.pPred, &pred);
    EXPECT_EQ(copy.uMaxNonPrintRun, 0u);
    EXPECT_EQ(copy.strText, "AB\xE9;");
    EXPECT_FALSE(copy.feed("#", 1, ";", &u, &bFound));
}

TEST(HfCStringFromData, MaximumLineLengthRefusesLongerLines) {
    struct Row {
        const char* name;
        unsigned uMax;
        std::string input;
        bool bOk;
        bool bFound;
        std::string text;
        bool bTooLong;
    };
    const Row rows[] = {
        {"no limit", 0, std::string(5000, 'a') + "\r\n", true, true, std::string(5000, 'a') + "\r\n", false},
        {"line of exactly the limit", 6, "abcd\r\nrest", true, true, "abcd\r\n", false},
        {"one byte over the limit", 5, "abcd\r\n", false, false, "abcd\r", true},
        {"endless line", 8, std::string(100, 'x'), false, false, std::string(8, 'x'), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Inputs over 50 bytes are cut every 997 offsets. The 100-byte endless line is cut only at
        // 0, and the 5002-byte line at 0, 997 and so on.
        for (std::size_t cut = 0; cut <= row.input.size(); cut += (row.input.size() > 50 ? 997 : 1)) {
            SCOPED_TRACE(cut);
            HfCStringFromData c(0, nullptr, row.uMax);
            FeedResult r = feedSplit(c, row.input, cut);
            EXPECT_EQ(r.bOk, row.bOk);
            EXPECT_EQ(r.bFound, row.bFound);
            EXPECT_EQ(c.strText, row.text);
            EXPECT_EQ(c.lineTooLong(), row.bTooLong);
        }
    }
    // With limit 2, 'c' is refused after "ab". reset clears the mark, and a CR LF line of exactly
    // two bytes then fits.
    HfCStringFromData c(0, nullptr, 2);
    unsigned u = 0;
    bool bFound = false;
    EXPECT_FALSE(c.feed("abc", 3, "\r\n", &u, &bFound));
    c.reset();
    EXPECT_FALSE(c.lineTooLong());
    EXPECT_TRUE(c.feed("\r\n", 2, "\r\n", &u, &bFound));
    EXPECT_TRUE(bFound);
}

}  // namespace
