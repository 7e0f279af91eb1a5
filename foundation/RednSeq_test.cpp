/*
 * Table-driven tests of the sequence-pattern layer. Each row gives a template, and a subject where
 * needed, calls one Redn_Seq function and compares the outcome field by field or as texts. Every
 * returned result goes into a ResultPtr, so Redn_FreeMatchAllResult releases it even when an
 * assertion leaves the test early. matchTexts turns a result into the texts of its pairs, so a row
 * can state pair 0 and the stored groups as plain strings; offsets are checked separately where
 * the position matters.
 */
#include "foundation/RednSeq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Deleter for std::unique_ptr. unique_ptr never calls its deleter on null, so only real results
// reach Redn_FreeMatchAllResult.
struct ResultDeleter {
    void operator()(SRednMatchAllResult* p) const { Redn_FreeMatchAllResult(p); }
};
using ResultPtr = std::unique_ptr<SRednMatchAllResult, ResultDeleter>;

// Every match as the texts of its pairs.
std::vector<std::vector<std::string>> matchTexts(const SRednMatchAllResult* pResult) {
    std::vector<std::vector<std::string>> out;
    // The null check in the loop condition turns a null result into an empty list instead of a
    // dereference.
    for (unsigned m = 0; pResult && m < pResult->numMatches; ++m) {
        std::vector<std::string> pairs;
        for (unsigned k = 0; k < pResult->pMatches[m].uNumPairs; ++k) {
            const SRednPair& pair = pResult->pMatches[m].pPairs[k];
            // Each pair is cut from the result's own szSubject, so its offset counts from the
            // start of the subject. For example, pair {1, 4} of "ax12yb" gives "x12y".
            pairs.emplace_back(pResult->szSubject + pair.nOffset, pair.nLength);
        }
        out.push_back(pairs);
    }
    return out;
}

TEST(RednSeq, ParseFragmentsAndQuantifiers) {
    struct Fragment {
        std::string text;
        bool group;
        bool capture;
        int min;
        int max;
        // The defaulted equality lets EXPECT_EQ compare the whole fragment vector of a row in one
        // step.
        bool operator==(const Fragment&) const = default;
    };
    struct Row {
        const char* name;
        const char* tmpl;
        bool ok;
        std::vector<Fragment> fragments;
    } rows[] = {
        {"star", "abc [: (x) :]* def", true,
         {{"abc", false, false, 1, 1}, {"(x)", true, false, 0, -1}, {"def", false, false, 1, 1}}},
        {"plus", "[: a :]+", true, {{"a", true, false, 1, -1}}},
        {"no quantifier", "[: a :] b", true, {{"a", true, false, 1, 1}, {"b", false, false, 1, 1}}},
        {"range with capture", "[: (a) (b) :]{2,3,c}", true, {{"(a) (b)", true, true, 2, 3}}},
        {"letters without c", "[: a :]{2,3,x}", true, {{"a", true, false, 2, 3}}},
        {"least only", "[: a :]{2}", true, {{"a", true, false, 2, -1}}},
        {"least and comma", "[: a :]{2,}", true, {{"a", true, false, 2, -1}}},
        {"unlimited most", "[: a :]{1,-1}", true, {{"a", true, false, 1, -1}}},
        {"empty letters is no quantifier", "[: a :]{2,5,}", true, {{"a", true, false, 1, 1}, {"{2,5,}", false, false, 1, 1}}},
        {"huge count is held", "[: a :]{99999999999999}", true, {{"a", true, false, 2147483647, -1}}},
        {"empty fragments dropped", "  [:  :] x ", true, {{"x", false, false, 1, 1}}},
        {"no closing", "[: a", false, {}},
    };
    // Rows that expect a failed parse check only the return value; whatever segments holds
    // afterwards is not compared. "empty letters is no quantifier" shows that "{2,5,}" is not read
    // as a quantifier and stays behind as a plain fragment. An overflowing count such as
    // {99999999999999} ends as nMin 2147483647 with no upper bound.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<SRednSeqSegment> segments;
        EXPECT_EQ(Redn_SeqParse(row.tmpl, &segments), row.ok);
        std::vector<Fragment> got;
        // Converts each segment into the comparable Fragment form, field for field.
        for (const SRednSeqSegment& s : segments) got.push_back({s.strText, s.bGroup, s.bCapture, s.nMin, s.nMax});
        if (row.ok) {
            EXPECT_EQ(got, row.fragments);
        }
    }
}

// Nested parentheses stay inside their alternative ("(a(b)c)" gives "a(b)c"). Text of blanks only
// gives no piece at all, and an unclosed "(" makes the split fail.
TEST(RednSeq, SplitAlternatives) {
    struct Row {
        const char* text;
        bool ok;
        std::vector<std::string> pieces;
    } rows[] = {
        {"a (b c) d", true, {"a", "b c", "d"}},
        {"(x)", true, {"x"}},
        {"(a(b)c) (d)", true, {"a(b)c", "d"}},
        {"(\\d)", true, {"\\d"}},
        {"  ", true, {}},
        {"(a", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<std::string> pieces;
        EXPECT_EQ(Redn_SeqSplitAlternatives(row.text, &pieces), row.ok);
        if (row.ok) {
            EXPECT_EQ(pieces, row.pieces);
        }
    }
}

TEST(RednSeq, MatchWithoutBacktracking) {
    using Texts = std::vector<std::vector<std::string>>;
    struct Row {
        const char* name;
        const char* tmpl;
        const char* subject;
        Texts matches;  // empty: null result
        int start;      // offset of pair 0
    } rows[] = {
        {"digits between", "x [: (\\d) :]+ y", "ax12yb", {{"x12y"}}, 1},
        {"gap before y", "x [: (\\d) :]+ y", "ax12 yb", {}, 0},
        {"group repeated zero times", "x [: (\\d) :]* y", "axyb", {{"xy"}}, 1},
        {"first x is taken", "x [: (\\d) :]+ y", "ax bx12yb", {}, 0},
        {"groups of fragments", "(a) [: (\\d) :]+ (b)", "-a1b", {{"a1b", "a", "b"}}, 1},
        {"groups of alternatives", "a [: ((\\d)) :]+", "a12", {{"a12", "1", "2"}}, 0},
        {"whole group stored", "a [: (\\d) :]{1,-1,c}", "a12", {{"a12", "12"}}, 0},
        {"most bounds the group", "a [: (\\d) :]{1,2} 3", "a123", {{"a123"}}, 0},
        {"least not reached", "a [: (\\d) :]{3,5}", "a12", {}, 0},
        {"later fragment starts at the cursor", "a [: (\\d) :]* ^b", "ab", {{"ab"}}, 0},
        {"template without ending", "[: a", "a", {}, 0},
        {"alternatives without ending", "[: (a :]", "a", {}, 0},
        {"nothing matched any text", "[: (x) :]*", "abc", {}, 0},
        {"leading empty group does not anchor", "[: (x) :]* abc", "zzabc", {{"abc"}}, 2},
        {"leading group repeats without gaps", "[: (\\d) :]+", "a1b2", {{"1"}}, 1},
        {"empty match does not match", "a x*", "ab", {}, 0},
    };
    // "first x is taken" shows that there is no backtracking. The fragment "x" takes the x at
    // offset 1, the group then fails at the blank, and the later "x12y" is never tried. In
    // "leading empty group does not anchor", a leading group that repeats zero times fixes no
    // position, so "abc" is searched freely and found at offset 2.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A length of -1 reads the subject up to its NUL, with no flags.
        ResultPtr result(Redn_SeqMatch(row.tmpl, row.subject, -1, 0));
        if (row.matches.empty()) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(matchTexts(result.get()), row.matches);
        // Pair 0 is the whole sequence, so its offset is where the first fragment that consumed
        // text matched.
        EXPECT_EQ(result->pMatches[0].pPairs[0].nOffset, row.start);
    }
    EXPECT_EQ(Redn_SeqMatch("a", nullptr, -1, 0), nullptr);
}

TEST(RednSeq, MatchGroupCountsRepetitions) {
    const char* apAlternatives[] = {"a", "b"};
    // In "xabbay", with at least 2 and at most 3 repetitions, the first repetition floats to the
    // "a" at offset 1. The two "b"s follow right behind it, and the third repetition reaches nMax,
    // so the span is "abb" and not "abba".
    ResultPtr result(Redn_SeqMatchGroup(apAlternatives, 2, "xabbay", -1, 0, 2, 3));
    ASSERT_TRUE(result);
    EXPECT_EQ(matchTexts(result.get()), (std::vector<std::vector<std::string>>{{"abb"}}));
    EXPECT_EQ(result->pMatches[0].pPairs[0].nOffset, 1);

    // Zero repetitions are allowed here, so a subject without "a" or "b" gives a non-null result
    // that holds no match.
    ResultPtr none(Redn_SeqMatchGroup(apAlternatives, 2, "xyz", -1, 0, 0, -1));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->numMatches, 0u);
    // With nMin 1 the same subject gives null.
    EXPECT_EQ(Redn_SeqMatchGroup(apAlternatives, 2, "xyz", -1, 0, 1, -1), nullptr);
}

TEST(RednSeq, MatchAll) {
    struct Row {
        const char* name;
        const char* tmpl;
        const char* subject;
        int max;
        std::vector<std::vector<std::string>> matches;
    } rows[] = {
        {"two sequences", "a[: (\\d) :]+", "a1 a22 a", -1, {{"a1"}, {"a22"}}},
        {"limit", "a[: (\\d) :]+", "a1 a22 a3", 1, {{"a1"}}},
        {"groups relative to the subject", "a(\\d)", "a1 a2", -1, {{"a1", "1"}, {"a2", "2"}}},
        {"none", "z", "abc", -1, {}},
        {"zero limit", "a", "abc", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each search resumes where the previous match ended. The last "a" of "a1 a22 a" has no
        // digit after it, so the search stops there, and a limit of 0 yields null rather than an
        // empty result.
        ResultPtr result(Redn_SeqMatchAll(row.tmpl, row.subject, -1, 0, row.max));
        if (row.matches.empty()) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(matchTexts(result.get()), row.matches);
    }
}

}  // namespace
