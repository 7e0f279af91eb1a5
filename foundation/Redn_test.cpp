/*
 * Tests of the regular-expression layer built on PCRE2. They cover compiling with flags, single
 * matches, match-all searches that go on from a cursor inside the whole subject, the fixed-size
 * simple match-all, pattern helpers (checking, escaping, slash patterns), the work budget that
 * stops hostile patterns, and the CRednMatchHolder walk over a result. Compiled patterns and
 * results live in unique_ptrs whose deleters call Redn_Free and Redn_FreeMatchAllResult, so an
 * early return still releases them. Matching tests are parameterised by RednEngine: the engine
 * flag is ORed into each row's flags, so the JIT and interpreter paths must agree.
 */
#include "foundation/Redn.h"

#include "foundation/CRednMatchHolder.h"
#include "testsupport/WordLists.h"

#include <gtest/gtest.h>

// pcre2.h requires the code unit width to be defined before it is included; 8 selects the byte API
// that pcre2_config is called through here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::string>;

// Builds each text from an offset into szSubject. The caller must pass the subject the pairs refer
// to, and uCount must not exceed the array.
Spans pairTexts(const char* szSubject, const SRednPair* pPairs, unsigned uCount) {
    Spans out;
    for (unsigned i = 0; i < uCount; ++i) out.emplace_back(szSubject + pPairs[i].nOffset, pPairs[i].nLength);
    return out;
}

// Every match of a result as the texts of its stored pairs.
std::vector<Spans> matchTexts(const SRednMatchAllResult* pResult) {
    std::vector<Spans> out;
    // There is no null check; every caller asserts that the result exists first.
    for (unsigned m = 0; m < pResult->numMatches; ++m) {
        out.push_back(pairTexts(pResult->szSubject, pResult->pMatches[m].pPairs, pResult->pMatches[m].uNumPairs));
    }
    return out;
}

struct ResultDeleter {
    void operator()(SRednMatchAllResult* p) const { Redn_FreeMatchAllResult(p); }
};
using ResultPtr = std::unique_ptr<SRednMatchAllResult, ResultDeleter>;

struct RegexDeleter {
    void operator()(SRednRegex* p) const { Redn_Free(p); }
};
using RegexPtr = std::unique_ptr<SRednRegex, RegexDeleter>;

RegexPtr compile(const char* szPattern, unsigned uFlags = 0) {
    // Aggregate initialisation leaves every field after the pattern and the flags at zero.
    SRednCompileArgs args{szPattern, uFlags, 0, 0, 0};
    return RegexPtr(Redn_Compile(&args));
}

// Redn_CompileAndMatch of the pattern on the NUL-terminated subject; *pbMatched receives its result.
SRednCompileAndMatch compileAndMatch(const char* szPattern, const char* szSubject, unsigned uFlags,
                                     bool* pbMatched) {
    // Value-initialised, so every output field starts at zero. nLength -1 asks for the subject up
    // to its NUL.
    SRednCompileAndMatch args{};
    args.szPattern = szPattern;
    args.uFlags = uFlags;
    args.szSubject = szSubject;
    args.nLength = -1;
    *pbMatched = Redn_CompileAndMatch(&args);
    return args;
}

// Redn_MatchAllAdv with a limit and the check-more flag.
ResultPtr matchAll(const char* szPattern, const std::string& strSubject, int nMax, bool bCheckMore,
                   unsigned uFlags = 0) {
    RegexPtr re = compile(szPattern, uFlags);
    // EXPECT instead of ASSERT, because ASSERT can only be used in functions returning void. A
    // pattern that does not compile fails the test, and the function returns null.
    EXPECT_TRUE(re) << szPattern;
    if (!re) return nullptr;
    SRednMatchAllArgs args;
    args.szSubject = strSubject.c_str();
    // The explicit size lets subjects with embedded NULs or any bytes count in full.
    args.nLength = static_cast<int>(strSubject.size());
    args.nMaxMatches = nMax;
    args.bCheckMore = bCheckMore ? 1 : 0;
    return ResultPtr(Redn_MatchAllAdv(re.get(), &args));
}

// The tests of matching run twice: with the JIT-compiled code where the library has it, and with the
// interpreter that matches where it has not. Both must give the same results and stay bounded.
class RednEngine : public testing::TestWithParam<unsigned> {
  protected:
    unsigned engine() const { return GetParam(); }
};

// Parameter 0 lets the library use JIT where it has it, and RDF_NoJit forces the interpreter. The
// name generator labels the two instances Jit and Interpreter.
INSTANTIATE_TEST_SUITE_P(Engines, RednEngine, testing::Values(0u, unsigned{RDF_NoJit}),
                         [](const testing::TestParamInfo<unsigned>& paramInfo) {
                             return paramInfo.param == 0 ? std::string("Jit") : std::string("Interpreter");
                         });

TEST_P(RednEngine, CompileAndMatchReportsNonEmptySpans) {
    struct Row {
        const char* name;
        const char* pattern;
        const char* subject;
        bool matched;
        Spans pairs;
    } rows[] = {
        {"extended alternation", "(?x)  (?x:  a  |  (?:  z  ) )  (?:bc)", "abc", true, {"abc"}},
        {"group", "(?x)  a(b)c  ", "x abc def x ABC_", true, {"abc", "b"}},
        {"repeat count", "(?x)  \\w{2,}  ", "x abc def x ABC_", true, {"abc"}},
        {"caseless anchored", "(?ix) ^ x \\s A  ", "x abc def x ABC_", true, {"x a"}},
        {"no match", "(?ix) zzzzzzzzzzzz  ", "x abc def x ABC_", false, {}},
        {"empty match stores nothing", "x*", "abc", true, {}},
        {"unset group left out", "(a)|(b)", "b", true, {"b", "b"}},
        {"empty group left out", "a()(b)", "ab", true, {"ab", "b"}},
        {"empty whole match, non-empty group", "(?=(ab))", "ab", true, {"ab"}},
    };
    // "x*" on "abc" matches the empty text at 0 and stores no pair. In "(a)|(b)" on "b", unset
    // group 1 is left out, so the pairs are the whole match and group 2. The look-ahead row leaves
    // only the group, because the whole match is empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool bMatched = false;
        const SRednCompileAndMatch args = compileAndMatch(row.pattern, row.subject, engine(), &bMatched);
        EXPECT_EQ(bMatched, row.matched);
        EXPECT_EQ(args.bCompileError, 0);
        // A failed match is reported through bExecError, even though the compile succeeded.
        EXPECT_EQ(args.bExecError, row.matched ? 0 : 1);
        EXPECT_EQ(pairTexts(row.subject, args.aPairs, args.uCount), row.pairs);

        RegexPtr re = compile(row.pattern, engine());
        ASSERT_TRUE(re);
        SRednMatch match{row.subject, -1, 0, {}, 0};
        // Compiling once and matching with Redn_Match2 must give the same outcome and pairs as the
        // one-shot call.
        EXPECT_EQ(Redn_Match2(re.get(), &match), row.matched);
        EXPECT_EQ(pairTexts(row.subject, match.aPairs, match.uCount), row.pairs);
    }
}

TEST(Redn, CheckPatternGivesTheLibrarysMessageAndOffset) {
    struct Row {
        const char* pattern;
        unsigned flags;
        bool compiles;
        std::string message;
        unsigned offset;
    } rows[] = {
        {"a+b", 0, true, "", 0},
        {"(?i)fo(o", 0, false, "missing closing parenthesis", 8},
        {"(?q)a", 0, false, "unrecognized character after (? or (?-", 2},
        {"x[z", 0, false, "missing terminating ] for character class", 3},
        {"\\xFF\\", RDF_NoUtf8, false, "\\ at end of pattern", 5},
        {"\xE9", 0, false, "UTF-8 error: 2 bytes missing at end", 0},
        // "\C" could end a match inside a UTF-8 character.
        {"\\C(?<=\xC3\xA9)", 0, false, "using \\C is disabled by the application", 2},
        {"(*UTF)a\\C", RDF_NoUtf8, false, "using \\C is disabled by the application", 9},
        {"a\\C", RDF_NoUtf8, true, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        // Sentinel values. On success neither the message nor the offset is written; on failure
        // both come from the library.
        std::string strMessage = "untouched";
        unsigned uOffset = 99;
        EXPECT_EQ(Redn_CheckPattern(row.pattern, row.flags, &strMessage, &uOffset), row.compiles);
        EXPECT_EQ(strMessage, row.compiles ? "untouched" : row.message);
        EXPECT_EQ(uOffset, row.compiles ? 99u : row.offset);
        // Null output pointers are accepted and only the verdict is returned.
        EXPECT_EQ(Redn_CheckPattern(row.pattern, row.flags, nullptr, nullptr), row.compiles);
    }
    std::string strMessage = "untouched";
    // A null pattern fails without writing the message.
    EXPECT_FALSE(Redn_CheckPattern(nullptr, 0, &strMessage, nullptr));
    EXPECT_EQ(strMessage, "untouched");
}

TEST(Redn, JitWhereTheLibraryHasIt) {
    uint32_t uHasJit = 0;
    // PCRE2_CONFIG_JIT reports 1 when the library was built with JIT support, which is what bJit
    // must follow when RDF_NoJit is absent.
    ASSERT_EQ(pcre2_config(PCRE2_CONFIG_JIT, &uHasJit), 0);
    RegexPtr jit = compile("a+b");
    ASSERT_TRUE(jit);
    EXPECT_EQ(jit->bJit, uHasJit == 1);
    RegexPtr interpreted = compile("a+b", RDF_NoJit);
    ASSERT_TRUE(interpreted);
    EXPECT_FALSE(interpreted->bJit);
    // The JIT compiler does not take a callout right before the assertion of a condition, which the
    // work count puts there: such a pattern is interpreted, with the same result.
    RegexPtr condition = compile("(?(?=a)ab|cd)");
    ASSERT_TRUE(condition);
    EXPECT_FALSE(condition->bJit);
    ResultPtr result(Redn_CompileAndMatchAll("(?(?=a)ab|cd)", "xcdab", -1, 0, -1));
    ASSERT_TRUE(result);
    // Though interpreted, the conditional pattern still takes the second branch at "cd" and the
    // first at "ab", in subject order.
    EXPECT_EQ(matchTexts(result.get()), (std::vector<Spans>{{"cd"}, {"ab"}}));
}

TEST(Redn, CompiledPatternMatchesSeveralSubjects) {
    // Caseless and extended: blanks in the pattern are ignored, so "x aAa" gives "aAa" with group
    // "Aa".
    RegexPtr re = compile("(?ix) a(a+) ");
    ASSERT_TRUE(re);
    RegexPtr reNone = compile("(?ix) w+ ");
    ASSERT_TRUE(reNone);
    struct Row {
        const char* subject;
        Spans pairs;
    } rows[] = {{"aabc", {"aa", "a"}}, {"x aAa", {"aAa", "Aa"}}, {"zxc AAx", {"AA", "A"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subject);
        SRednMatch match{row.subject, -1, 0, {}, 0};
        EXPECT_TRUE(Redn_Match2(re.get(), &match));
        EXPECT_EQ(pairTexts(row.subject, match.aPairs, match.uCount), row.pairs);
        SRednMatch none{row.subject, -1, 0, {}, 0};
        EXPECT_FALSE(Redn_Match2(reNone.get(), &none));
        // A pattern that never matches sets bExecError and leaves uCount at 0 for each subject.
        EXPECT_EQ(none.bExecError, 1);
        EXPECT_EQ(none.uCount, 0u);
    }
}

TEST(Redn, CompileReportsErrorsAndGroupCount) {
    SRednCompileArgs bad{"(?ixx", 0, 0, 0, 0};
    EXPECT_EQ(Redn_Compile(&bad), nullptr);
    EXPECT_EQ(bad.bCompileError, 1);
    // The bad option string fails at compile time, before any pattern information is queried.
    EXPECT_EQ(bad.bFullInfoError, 0);

    SRednCompileArgs none{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(Redn_Compile(&none), nullptr);
    EXPECT_EQ(none.bCompileError, 1);

    SRednCompileArgs two{"(a)(?:b)(c)", 0, 0, 0, 0};
    RegexPtr re(Redn_Compile(&two));
    ASSERT_TRUE(re);
    // nCaptures counts only the capturing groups, while nOvecSize 3 is the whole match plus those
    // two groups.
    EXPECT_EQ(two.nCaptures, 2);
    EXPECT_EQ(re->nOvecSize, 3);

    std::string strMany;
    for (int i = 0; i < 20; ++i) strMany += "(x)";
    SRednCompileArgs many{strMany.c_str(), 0, 0, 0, 0};
    RegexPtr reMany(Redn_Compile(&many));
    ASSERT_TRUE(reMany);
    // Twenty groups are reported as 16.
    EXPECT_EQ(many.nCaptures, 16);

    // Settings that must open the pattern still work.
    SRednCompileAndMatch lead{};
    lead.szPattern = "(*CR)(*UCP)^b";
    lead.szSubject = "a\rb";
    lead.nLength = -1;
    // "^" without (?m) holds only at the start, so "b" after the CR is not found.
    EXPECT_FALSE(Redn_CompileAndMatch(&lead));
    lead.szPattern = "(*CR)(?m)^b";
    // The struct is reused, so the failure flag of the previous call is cleared first.
    lead.bExecError = 0;
    // With CR as the newline and (?m), "^" holds right after the CR, which shows that the leading
    // (*CR) still takes effect.
    EXPECT_TRUE(Redn_CompileAndMatch(&lead));
    EXPECT_EQ(lead.bCompileError, 0);
}

TEST_P(RednEngine, FlagsAndLineEnds) {
    struct Row {
        const char* name;
        const char* pattern;
        unsigned flags;
        std::string subject;
        Spans first;  // pairs of the first match; empty: no match
    } rows[] = {
        {"ungreedy", "a+", RDF_Ungreedy, "aaa", {"a"}},
        {"anchored misses", "b", RDF_Anchored, "ab", {}},
        {"anchored hits", "a", RDF_Anchored, "ab", {"a"}},
        {"CR is a line end", "(?m)^b", 0, "a\rb", {"b"}},
        {"CR LF is a line end", "(?m)a$", 0, "a\r\nb", {"a"}},
        {"next line is a line end", "(?m)^b", 0, "a\xC2\x85" "b", {"b"}},
        {"utf-8 character is one", "^.$", 0, "\xC3\xA9", {"\xC3\xA9"}},
        {"lone byte is not utf-8", ".", 0, "\xE9", {}},
        {"invalid byte ends every match", "a", 0, "a\xE9", {}},
        {"byte mode takes any byte", "^.$", RDF_NoUtf8, "\xE9", {"\xE9"}},
        {"pattern asks for utf-8 in byte mode", "(*UTF).", RDF_NoUtf8, "\xE9", {}},
        {"\\C takes one byte in byte mode", "\\C", RDF_NoUtf8, "\xC3\xA9", {"\xC3"}},
        {"null pattern never matches", nullptr, 0, "a", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A null pattern gives a null result rather than an empty one.
        if (!row.pattern) {
            EXPECT_EQ(Redn_CompileAndMatchAll(row.pattern, row.subject.c_str(), -1, engine(), -1), nullptr);
            continue;
        }
        // matchAll always yields a result for a pattern that compiles, even with no match. For
        // example, one invalid byte anywhere in the subject leaves "a" unmatched as well.
        ResultPtr result = matchAll(row.pattern, row.subject, -1, false, row.flags | engine());
        ASSERT_TRUE(result);
        std::vector<Spans> matches = matchTexts(result.get());
        // Only the first match is compared; rows with no expected pairs expect no match at all.
        if (row.first.empty()) {
            EXPECT_TRUE(matches.empty());
        } else {
            ASSERT_FALSE(matches.empty());
            EXPECT_EQ(matches[0], row.first);
        }
    }
}

TEST_P(RednEngine, MatchAllGoesOnFromTheCursorInTheWholeSubject) {
    struct Row {
        const char* name;
        const char* pattern;
        std::string subject;
        int max;
        bool checkMore;
        std::vector<Spans> matches;
        int hasMore;
        unsigned flags = 0;
    } rows[] = {
        {"two runs", "(?ix) a+ ", "x abc aa x", -1, true, {{"a"}, {"aa"}}, 0},
        {"^ holds at the start of the text only", "^a", "aaaa", -1, false, {{"a"}}, 0},
        {"\\A holds at the start of the text only", "\\Aa", "aaaa", -1, false, {{"a"}}, 0},
        {"^ holds at line starts with m", "(?m)^a", "aa\naa", -1, false, {{"a"}, {"a"}}, 0},
        {"\\b sees the text before the cursor", "\\bfoo", "foofoo foo", -1, false, {{"foo"}, {"foo"}}, 0},
        {"\\b between letters", "\\ba", "aaa", -1, false, {{"a"}}, 0},
        {"look-behind sees the text before the cursor", "(?<=a)a", "aaa", -1, false, {{"a"}, {"a"}}, 0},
        {"look-behind at the start", "(?<=x)a", "xaa", -1, false, {{"a"}}, 0},
        {"empty match does not end the search", "a*", "baa", -1, false, {{"aa"}}, 0},
        {"empty matches between matches", "b|x*", "abab", -1, false, {{"b"}, {"b"}}, 0},
        {"empty match after matches", "a|x*", "aab", -1, false, {{"a"}, {"a"}}, 0},
        {"non-empty match where an empty one was", "a*?", "aa", -1, false, {{"a"}, {"a"}}, 0},
        {"only empty matches", "x*", "abc", -1, false, {}, 0},
        {"empty matches do not count towards the limit", "b|x*", "ababab", 2, true, {{"b"}, {"b"}}, 1},
        {"CR LF is one character", "(?<=\\v)\\v|x*", "a\r\nb", -1, false, {}, 0},
        {"CR LF is two characters for a pattern that names LF", "(?<=\\v)\\v|\\n|x*", "a\r\nb", -1, false,
         {{"\n"}}, 0},
        {"UTF-8 character is stepped over whole", "x*|a", "\xF0\x9F\x98\x80" "a", -1, false, {{"a"}}, 0},
        {"byte mode steps one byte", "x*|\\xA9", "\xC3\xA9", -1, false, {{"\xA9"}}, 0, RDF_NoUtf8},
        {"anchored: matches follow one another", "a", "aaba", -1, false, {{"a"}, {"a"}}, 0, RDF_Anchored},
        {"anchored: an empty match ends the search", "a*", "baa", -1, false, {}, 0, RDF_Anchored},
        {"\\G: an empty match ends the search", "\\Ga*", "baa", -1, false, {}, 0},
        {"limit with look-ahead", "a", "aaa", 2, true, {{"a"}, {"a"}}, 1},
        {"limit without look-ahead", "a", "aaa", 2, false, {{"a"}, {"a"}}, 0},
        {"limit reached exactly", "a", "aa", 2, true, {{"a"}, {"a"}}, 0},
        {"zero limit searches nothing", "a", "aaa", 0, false, {}, 0},
        {"zero limit with look-ahead", "a", "aaa", 0, true, {}, 1},
        {"groups per match", "(?ix) a(\\w) (\\w|) ", "x abc AA x", -1, true, {{"abc", "b", "c"}, {"AA", "A"}},
         0},
        {"empty whole match with a group is not stored", "(?=(ab))", "abab", -1, false, {}, 0},
        {"nothing matches", "z", "aaa", -1, true, {}, 0},
    };
    // The search runs in the whole subject from a cursor, so "^" and "\A" hold only at offset 0,
    // and "\b" and look-behind see the text before the cursor. Empty matches are neither stored
    // nor counted towards the limit. After one, the cursor steps a whole UTF-8 character, or CR LF
    // at once unless the pattern names LF. With RDF_Anchored or "\G", an empty match ends the
    // search. With bCheckMore, bHasMoreMatches says whether a match lies beyond the limit.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResultPtr result = matchAll(row.pattern, row.subject, row.max, row.checkMore, row.flags | engine());
        ASSERT_TRUE(result);
        EXPECT_EQ(matchTexts(result.get()), row.matches);
        EXPECT_EQ(result->bHasMoreMatches, row.hasMore);
        // nSubjectLength is the length that was passed, whether or not anything matched.
        EXPECT_EQ(result->nSubjectLength, static_cast<int>(row.subject.size()));
        // pMatches is null exactly when no match is stored.
        EXPECT_EQ(result->pMatches == nullptr, row.matches.empty());
    }
}

TEST_P(RednEngine, MatchesOfTheWholeSubjectAreWhereTheyAre) {
    // The offsets and lengths of the matches, not only their texts.
    struct Row {
        const char* pattern;
        std::string subject;
        std::vector<std::pair<int, int>> spans;
    } rows[] = {
        {"^a", "aaaa", {{0, 1}}},
        {"\\bfoo", "foofoo foo", {{0, 3}, {7, 3}}},
        {"a*", "baa", {{1, 2}}},
    };
    // In "foofoo foo", the "foo" at 3 follows a letter and fails "\b", giving spans {0,3} and
    // {7,3}. "a*" on "baa" skips the empty match at 0 and finds {1,2}.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        ResultPtr result = matchAll(row.pattern, row.subject, -1, false, engine());
        ASSERT_TRUE(result);
        std::vector<std::pair<int, int>> spans;
        for (unsigned m = 0; m < result->numMatches; ++m) {
            spans.emplace_back(result->pMatches[m].pPairs[0].nOffset, result->pMatches[m].pPairs[0].nLength);
        }
        EXPECT_EQ(spans, row.spans);
    }
}

TEST(Redn, MatchAllOffsetsAreRelativeToTheSubject) {
    ResultPtr result(Redn_CompileAndMatchAll("b(c)", "abcabc", -1, 0, -1));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->numMatches, 2u);
    // The second "bc" starts at 4 and its group "c" at 5: offsets count from the start of the
    // subject, not from the cursor.
    EXPECT_EQ(result->pMatches[1].pPairs[0].nOffset, 4);
    EXPECT_EQ(result->pMatches[1].pPairs[1].nOffset, 5);
    EXPECT_EQ(result->nSubjectLength, 6);
}

TEST(Redn, NullSubjectNeverMatches) {
    RegexPtr re = compile("x*");
    ASSERT_TRUE(re);
    SRednMatch match{nullptr, -1, 0, {}, 0};
    // Redn_Match2 refuses a null subject through bExecError, even for a pattern that matches the
    // empty text.
    EXPECT_FALSE(Redn_Match2(re.get(), &match));
    EXPECT_EQ(match.bExecError, 1);

    ResultPtr result(Redn_CompileAndMatchAll("x*", nullptr, -1, 0, -1));
    // The match-all returns a non-null, empty result of length 0 for a null subject.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->numMatches, 0u);
    EXPECT_EQ(result->nSubjectLength, 0);

    SRednMatchAllSimple simple{};
    simple.szPattern = "a";
    simple.nLength = -1;
    simple.nMaxMatches = -1;
    EXPECT_EQ(Redn_MatchAllSimple(&simple), 0u);
    // The simple match-all returns 0 for a null subject without reporting an error.
    EXPECT_EQ(simple.bError, 0);
}

TEST(Redn, ALengthOfZeroIsTheEmptyText) {
    // A subject given with length 0 is empty, whatever bytes lie behind its pointer: only a length
    // below 0 means up to the NUL.
    const char* szText = "abc";
    EXPECT_EQ(Redn_SubjectLength(szText, 0), 0);
    EXPECT_EQ(Redn_SubjectLength(szText, -1), 3);
    struct Row {
        const char* name;
        std::function<unsigned(int nLength)> matches;  // matches of "a" in szText with that length
    } rows[] = {
        {"Redn_Match2",
         [&](int nLength) {
             RegexPtr re = compile("a");
             SRednMatch match{szText, nLength, 0, {}, 0};
             return Redn_Match2(re.get(), &match) ? match.uCount : 0u;
         }},
        {"Redn_CompileAndMatch",
         [&](int nLength) {
             SRednCompileAndMatch args{};
             args.szPattern = "a";
             args.szSubject = szText;
             args.nLength = nLength;
             return Redn_CompileAndMatch(&args) ? args.uCount : 0u;
         }},
        {"Redn_CompileAndMatchAll",
         [&](int nLength) {
             ResultPtr result(Redn_CompileAndMatchAll("a", szText, nLength, 0, -1));
             // The stored length follows the same rule as Redn_SubjectLength.
             EXPECT_EQ(result->nSubjectLength, Redn_SubjectLength(szText, nLength));
             return result->numMatches;
         }},
        {"Redn_CompileAndVisitMatches",
         [&](int nLength) {
             SRednVisit visit{};
             // A null sink is accepted here, and the call returns true when the pattern compiles.
             EXPECT_TRUE(Redn_CompileAndVisitMatches("a", szText, nLength, 0, -1, nullptr, &visit));
             return visit.numMatches;
         }},
        {"Redn_MatchAllSimple",
         [&](int nLength) {
             SRednMatchAllSimple args{};
             args.szPattern = "a";
             args.szSubject = szText;
             args.nLength = nLength;
             args.nMaxMatches = -1;
             return Redn_MatchAllSimple(&args);
         }},
    };
    // Each entry point finds no match with length 0 and exactly one with -1, the first "a" of
    // "abc".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.matches(0), 0u);
        EXPECT_EQ(row.matches(-1), 1u);
    }
    // The empty text is what a pattern of the empty text matches.
    RegexPtr re = compile("^$");
    SRednMatch match{szText, 0, 0, {}, 0};
    // At length 0 the subject is the empty text, so "^$" matches even though bytes follow the
    // pointer.
    EXPECT_TRUE(Redn_Match2(re.get(), &match));
}

TEST_P(RednEngine, MoreGroupsThanReported) {
    // 16 groups that all take part: the whole match and 16 groups make 17 spans, of which a single
    // match's fixed pair array keeps 16.
    std::string strSixteen;
    for (int i = 0; i < 16; ++i) strSixteen += "(.)";
    bool bMatched = false;
    const SRednCompileAndMatch args =
        compileAndMatch(strSixteen.c_str(), "abcdefghijklmnop", engine(), &bMatched);
    EXPECT_TRUE(bMatched);
    // The count stops at 16, so the last group's span is dropped; only the first two pairs are
    // compared by text.
    ASSERT_EQ(args.uCount, 16u);
    EXPECT_EQ(pairTexts(args.szSubject, args.aPairs, 2), (Spans{"abcdefghijklmnop", "a"}));

    // 17 groups that all take part: the offset vector has a pair for each, so the match is found, and
    // a match-all keeps every span.
    std::string strSeventeen;
    Spans expected{"abcdefghijklmnopq"};
    for (char c = 'a'; c <= 'q'; ++c) {
        strSeventeen += std::string("(") + c + ")";
        expected.emplace_back(1, c);
    }
    const std::string strSubject = "xabcdefghijklmnopqx";
    ResultPtr result = matchAll(strSeventeen.c_str(), strSubject, -1, false, engine());
    ASSERT_TRUE(result);
    EXPECT_EQ(matchTexts(result.get()), (std::vector<Spans>{expected}));

    const SRednCompileAndMatch single =
        compileAndMatch(strSeventeen.c_str(), strSubject.c_str(), engine(), &bMatched);
    EXPECT_TRUE(bMatched);
    // The single match keeps 16 pairs, and nCaptures reports 16 although the pattern has 17
    // groups.
    EXPECT_EQ(single.uCount, 16u);
    EXPECT_EQ(single.nCaptures, 16);
}

TEST(Redn, OvectorToPairsSkipsUnsetAndEmptySpans) {
    const size_t aVector[] = {0, 5, kRednUnset, kRednUnset, 2, 2, 1, 3};
    SRednPair aOut[kRednMaxPairs];
    // Pair {0,5} is kept, the unset pair is skipped, the empty pair {2,2} is skipped, and {1,3}
    // becomes offset 1, length 2. That makes 2 pairs.
    ASSERT_EQ(Redn_OvectorToPairs(aVector, 4, aOut), 2);
    EXPECT_EQ(aOut[0].nOffset, 0);
    EXPECT_EQ(aOut[0].nLength, 5);
    EXPECT_EQ(aOut[1].nOffset, 1);
    EXPECT_EQ(aOut[1].nLength, 2);
    // With a null output the function only counts the pairs it would store.
    EXPECT_EQ(Redn_OvectorToPairs(aVector, 4, nullptr), 2);

    std::vector<size_t> many;
    for (size_t i = 0; i < 20; ++i) {
        many.push_back(i);
        many.push_back(i + 1);
    }
    // Twenty one-byte pairs: with an output array 16 are written and returned, while a null output
    // counts all 20.
    EXPECT_EQ(Redn_OvectorToPairs(many.data(), 20, aOut), 16);
    EXPECT_EQ(Redn_OvectorToPairs(many.data(), 20, nullptr), 20);
}

TEST(Redn, MatchAllSimple) {
    struct Row {
        const char* name;
        const char* pattern;
        const char* subject;
        int length;
        int max;
        bool checkMore;
        std::vector<int> offsets;
        int hasMore;
        int resume;  // offset of pResume
    } rows[] = {
        {"limit not reached", "(?ix)Abc", "ABc def Ab xabc", -1, 3, true, {0, 12}, 0, 15},
        {"no limit", "(?ix)Ab", "AbAbAbAbAb", -1, -1, false, {0, 2, 4, 6, 8}, 0, 10},
        {"limit with look-ahead", "a", "aaaa", -1, 2, true, {0, 1}, 1, 2},
        {"NUL inside the length ends it", "a", "aa\0aa", 5, -1, false, {0, 1}, 0, 2},
        {"length ends it", "a", "aaaa", 3, -1, false, {0, 1, 2}, 0, 3},
        {"no match", "z", "aaaa", -1, -1, false, {}, 0, 0},
    };
    // pResume is where the search stopped. With a limit it is the end of the last match (offset 2
    // in "aaaa" with limit 2). Otherwise it is the end of the searched text. When nothing matched
    // it is the subject start. A NUL inside the given length ends the subject, so "aa\0aa" with
    // length 5 resumes at 2.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SRednMatchAllSimple args{};
        args.szPattern = row.pattern;
        args.szSubject = row.subject;
        args.nLength = row.length;
        args.nMaxMatches = row.max;
        args.bCheckMore = row.checkMore ? 1 : 0;
        const unsigned uCount = Redn_MatchAllSimple(&args);
        ASSERT_EQ(uCount, row.offsets.size());
        for (unsigned i = 0; i < uCount; ++i) EXPECT_EQ(args.aMatches[i].nOffset, row.offsets[i]);
        EXPECT_EQ(args.bHasMoreMatches, row.hasMore);
        EXPECT_EQ(args.pResume - row.subject, row.resume);
        EXPECT_EQ(args.bError, 0);
    }

    SRednMatchAllSimple bad{};
    bad.szPattern = "(";
    bad.szSubject = "a";
    bad.nLength = -1;
    bad.nMaxMatches = -1;
    EXPECT_EQ(Redn_MatchAllSimple(&bad), 0u);
    // A pattern that does not compile returns 0 and sets bError.
    EXPECT_EQ(bad.bError, 1);
}

TEST(Redn, MatchAllSimpleStopsAtSixtyFour) {
    const std::string strSubject(70, 'a');
    SRednMatchAllSimple args{};
    args.szPattern = "a";
    args.szSubject = strSubject.c_str();
    args.nLength = -1;
    args.nMaxMatches = -1;
    args.bCheckMore = 1;
    // The result array holds 64 matches. The 70 "a"s fill it, and the look-ahead reports that more
    // remain.
    EXPECT_EQ(Redn_MatchAllSimple(&args), 64u);
    EXPECT_EQ(args.bHasMoreMatches, 1);
}

TEST(Redn, MatchAllSimpleReadsNothingPastTheLength) {
    // The subject is the last bytes of its allocation and has no NUL: a read past the given length
    // is caught by the address sanitizer.
    auto buffer = std::make_unique<char[]>(4);
    std::memcpy(buffer.get(), "abab", 4);
    SRednMatchAllSimple args{};
    args.szPattern = "ab";
    args.szSubject = buffer.get();
    args.nLength = 4;
    args.nMaxMatches = -1;
    args.bCheckMore = 1;
    EXPECT_EQ(Redn_MatchAllSimple(&args), 2u);
    // pResume lands exactly on the end of the buffer, one past its last byte.
    EXPECT_EQ(args.pResume, buffer.get() + 4);
}

TEST(Redn, EscapeLiteral) {
    struct Row {
        const char* text;
        int length;
        std::string escaped;
    } rows[] = {
        {"a.b*c", -1, "a\\.b\\*c"},
        {"1-2 (x)", -1, "1\\-2 \\(x\\)"},
        {"a.bc", 3, "a\\.b"},
        {"a\0b", 3, "a"},
        {"\\^$.[]|()?*+{}-", -1, "\\\\\\^\\$\\.\\[\\]\\|\\(\\)\\?\\*\\+\\{\\}\\-"},
        {"/ #%", -1, "/ #%"},
        {"", -1, ""},
    };
    // Each metacharacter, including "-", gets a backslash, while "/", " ", "#" and "%" are copied
    // as they are. A length cuts the text, and a NUL inside the length ends it ("a\0b" with length
    // 3 gives "a").
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Redn_EscapeLiteral(row.text, row.length), row.escaped);
    }
    // A null text gives the empty string.
    EXPECT_EQ(Redn_EscapeLiteral(nullptr, -1), "");

    // An escaped literal matches exactly itself.
    const std::string strLiteral = "x\\^$.[]|()?*+{}-y";
    const std::string strPattern = Redn_EscapeLiteral(strLiteral.c_str(), -1);
    const std::string strSubject = "..." + strLiteral + "...";
    // Round trip: the escaped pattern finds the literal once, between the dots, with no dot
    // matched by a wildcard.
    ResultPtr result(Redn_CompileAndMatchAll(strPattern.c_str(), strSubject.c_str(), -1, 0, -1));
    ASSERT_TRUE(result);
    EXPECT_EQ(matchTexts(result.get()), (std::vector<Spans>{{strLiteral}}));
}

TEST(Redn, SlashPatterns) {
    struct Row {
        const char* name;
        const char* text;
        int length;
        bool isSlash;
        int open;
        int close;
        std::string pattern;
    } rows[] = {
        {"options", "/abc\\/[xz]*/ix", -1, true, 0, 11, "(?ix)abc\\/[xz]*"},
        {"blanks and no options", "  /a+/ ", -1, true, 2, 5, "a+"},
        {"blanks around options", "\t/a/ i \r\n", -1, true, 1, 3, "(?i)a"},
        {"no closing slash", "/abc", -1, false, 0, 0, ""},
        {"no opening slash", "abc/", -1, false, 0, 0, ""},
        {"empty body", "//i", -1, true, 0, 1, "(?i)"},
        {"length cuts the options", "/a/ix", 4, true, 0, 2, "(?i)a"},
        {"length cuts the closing slash", "/a/i", 2, false, 0, 0, ""},
        {"only blanks", "   ", -1, false, 0, 0, ""},
        {"empty", "", -1, false, 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int anPos[2] = {-1, -1};
        EXPECT_EQ(Redn_IsSlashPattern(row.text, row.length, anPos), row.isSlash);
        if (row.isSlash) {
            EXPECT_EQ(anPos[0], row.open);
            EXPECT_EQ(anPos[1], row.close);
        }
        EXPECT_EQ(Redn_IsSlashPattern(row.text, row.length, nullptr), row.isSlash);
        // Text that is not a slash pattern converts to the empty string.
        EXPECT_EQ(Redn_FromSlashPattern(row.text, row.length), row.pattern);
    }
    EXPECT_FALSE(Redn_IsSlashPattern(nullptr, -1, nullptr));

    // Option letters the library does not know make the compile fail.
    const std::string strBad = Redn_FromSlashPattern("/a/q", -1);
    // "/a/q" becomes "(?q)a", which the library rejects, so the match-all returns null.
    EXPECT_EQ(Redn_CompileAndMatchAll(strBad.c_str(), "a", -1, 0, -1), nullptr);
}

TEST_P(RednEngine, HostilePatternsEndWithoutAMatch) {
    using Clock = std::chrono::steady_clock;
    const std::string strRun(300 * 1024, 'a');
    struct Row {
        const char* name;
        const char* pattern;
        std::string subject;
    } rows[] = {
        // Exponential backtracking: ends at the match limit of one attempt.
        {"nested repeats", "(a+)+$", strRun + "b"},
        // Deep backtracking: ends at the depth or heap limit of one attempt.
        {"alternation of overlapping branches", "^(a|aa)+$", strRun + "b"},
        {"repeated group", "(\\w)*\\s", strRun},
        // A scan to the end from every start position: ends at the work budget of the search.
        {"quadratic scan", "\\w*\\s", strRun},
        {"quadratic scan of a group", "(?:\\w\\w)*\\s", std::string(30 * 1024, 'a')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Clock::time_point start = Clock::now();
        ResultPtr result(Redn_CompileAndMatchAll(row.pattern, row.subject.c_str(),
                                                 static_cast<int>(row.subject.size()), engine(), -1));
        const auto elapsed = Clock::now() - start;
        ASSERT_TRUE(result);
        EXPECT_EQ(result->numMatches, 0u);
        // bLimitHit tells a cut search apart from one that found nothing.
        EXPECT_EQ(result->bLimitHit, 1);
        // Without the search's work budget the quadratic scan alone runs for over a minute; the bound
        // is loose so that a loaded machine or a sanitizer build cannot make it fail.
        EXPECT_LT(elapsed, std::chrono::seconds(30));
    }
}

TEST_P(RednEngine, SearchCutByALimitKeepsTheMatchesBeforeIt) {
    // Words, then a run without a blank that "\w*\s" scans from every one of its start positions.
    std::string strSubject;
    for (int i = 0; i < 1000; ++i) strSubject += "ab ";
    strSubject += std::string(300 * 1024, 'a');
    for (int round = 0; round < 2; ++round) {
        // The same subject is searched twice, compiling anew each time, and both rounds must keep
        // the 1000 word matches that precede the run.
        SCOPED_TRACE(round);
        ResultPtr result(Redn_CompileAndMatchAll("\\w*\\s", strSubject.c_str(),
                                                 static_cast<int>(strSubject.size()), engine(), -1));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->numMatches, 1000u);
        EXPECT_EQ(result->bLimitHit, 1);
    }

    SRednMatchAllSimple simple{};
    simple.szPattern = "\\w*\\s";
    simple.uFlags = engine();
    simple.szSubject = strSubject.c_str();
    simple.nLength = static_cast<int>(strSubject.size());
    simple.nMaxMatches = -1;
    simple.bCheckMore = 1;
    // The 64-entry array fills with the leading words before the run is reached, so no limit is
    // hit.
    EXPECT_EQ(Redn_MatchAllSimple(&simple), 64u);
    EXPECT_EQ(simple.bHasMoreMatches, 1);
    EXPECT_EQ(simple.bLimitHit, 0);
    // Starting 990 words in leaves 10 matches before the run, which then hits the limit.
    simple.szSubject = strSubject.c_str() + 3 * 990;
    simple.nLength -= 3 * 990;
    EXPECT_EQ(Redn_MatchAllSimple(&simple), 10u);
    EXPECT_EQ(simple.bLimitHit, 1);

    // A search that ends without a limit says so.
    ResultPtr plain(Redn_CompileAndMatchAll("b", "abab", -1, engine(), -1));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bLimitHit, 0);
}

// Text of ordinary words, about 6 bytes a word, with line ends now and then, of at least uSize bytes.
std::string ordinaryWords(size_t uSize) {
    // Consecutive words always differ: from i to i + 1 the index moves by 7 or 8 modulo 12, never
    // by 0. For example, i = 11 gives (77 + 0) % 12 = 5, and i = 12 gives (84 + 1) % 12 = 1. This
    // gives the doubled-words pattern nothing to find.
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                                         "eta",   "theta", "iota", "kappa", "lambda",  "mu"};
    std::string strText;
    strText.reserve(uSize + 16);
    for (unsigned i = 0; strText.size() < uSize; ++i) {
        strText += kWords[(i * 7 + i / 12) % 12];
        // A line end follows every 11th word, and a blank follows the others.
        strText += (i % 11 == 10) ? "\n" : " ";
    }
    return strText;
}

TEST_P(RednEngine, OrdinarySearchOverTenMegabytesCompletes) {
    // Every word differs from the next but the last two: one match, at the end, whatever the load.
    const std::string strSubject = ordinaryWords(10 * 1024 * 1024) + "END END";
    ResultPtr result(Redn_CompileAndMatchAll("\\b(\\w+)\\s+\\1\\b", strSubject.c_str(),
                                             static_cast<int>(strSubject.size()), engine(), -1));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bLimitHit, 0);
    EXPECT_EQ(matchTexts(result.get()), (std::vector<Spans>{{"END END", "END"}}));
}



// At least uSize bytes of words, every uEvery-th one of the first uCount words (the others are words
// outside that list), some capitalised or in capitals, with a line end after every 12th.
// *puListWords receives the number of words of the list in the text.
std::string wordText(unsigned uCount, unsigned uEvery, size_t uSize, unsigned* puListWords) {
    std::string strText;
    strText.reserve(uSize + 16);
    *puListWords = 0;
    for (unsigned i = 0; strText.size() < uSize; ++i) {
        // The unsigned multiplication wraps modulo 2^32 and scatters the word choices and case
        // changes over i.
        const unsigned uMixed = i * 2654435761u;
        std::string strWord;
        if (i % uEvery == 0) {
            strWord = testsupport::listWord(uMixed % uCount);
            ++*puListWords;
        } else {
            // Indices from uCount on come from outside the alternation's list, so these words
            // never match it.
            strWord = testsupport::listWord(uCount + uMixed % 1000);
        }
        // Capitalises the first letter, then possibly the whole word, so a caseless match is not
        // required by the rows that use these texts.
        if (uMixed % 5 == 1) strWord[0] = static_cast<char>(strWord[0] - 'a' + 'A');
        if (uMixed % 7 == 3) {
            for (char& c : strWord) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
        }
        strText += strWord;
        strText += (i % 12 == 11) ? "\n" : " ";
    }
    return strText;
}

TEST_P(RednEngine, LinearSearchesStayWithinTheBudgetWhateverThePatternsSize) {
    // An alternation of words tries each of its branches at every start position, so its work per byte
    // grows with the pattern. Work below the budget's part per byte on a stretch of such text keeps
    // the search within the budget over any length of that text (5 MB at the largest buffer limits).
    unsigned uWords = 0;
    std::string strPrefixes;
    // Builds 25 branches of nine "a"s and a final letter from b to z. On a subject of only "a"s,
    // each branch reads nine bytes before it fails, at every start position.
    for (char c = 'b'; c <= 'z'; ++c)
        strPrefixes += (strPrefixes.empty() ? "(" : "|") + std::string(9, 'a') + c;
    struct Row {
        const char* name;
        std::string pattern;
        std::string subject;
    } rows[] = {
        {"1000 words over a page of them", testsupport::wordAlternation(1000), wordText(1000, 1, 64 * 1024, &uWords)},
        {"1000 words among other words", testsupport::wordAlternation(1000), wordText(1000, 8, 16 * 1024, &uWords)},
        {"200 words among other words", testsupport::wordAlternation(200), wordText(200, 8, 64 * 1024, &uWords)},
        {"branches that match long prefixes", strPrefixes + ")", std::string(64 * 1024, 'a')},
        {"the same with an empty branch", strPrefixes + "|)", std::string(64 * 1024, 'a')},
        {"doubled words", "\\b(\\w+)\\s+\\1\\b", ordinaryWords(64 * 1024)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegexPtr re = compile(row.pattern.c_str(), engine());
        ASSERT_TRUE(re);
        SRednMatchAllArgs args;
        args.szSubject = row.subject.c_str();
        args.nLength = static_cast<int>(row.subject.size());
        args.bCheckMore = 0;
        ResultPtr result(Redn_MatchAllAdv(re.get(), &args));
        EXPECT_EQ(result->bLimitHit, 0);
        // The part of the budget that grows with the subject: the budget at this length minus the
        // budget for an empty subject.
        const unsigned long long uuPerLength =
            Redn_WorkBudget(re.get(), args.nLength) - Redn_WorkBudget(re.get(), 0);
        // uuWork after the search must stay below that per-length part alone.
        EXPECT_LT(re->uuWork, uuPerLength);
    }
}

TEST_P(RednEngine, LargeAlternationReplacesEveryWordOfALongText) {
    // 1000 words among others over 256 KB: some 100 million units of work, more than a budget that
    // ignored the pattern would allow.
    unsigned uWords = 0;
    const std::string strSubject = wordText(1000, 8, 256 * 1024, &uWords);
    const std::string strPattern = testsupport::wordAlternation(1000);
    ResultPtr result(Redn_CompileAndMatchAll(strPattern.c_str(), strSubject.c_str(),
                                             static_cast<int>(strSubject.size()), engine(), -1));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bLimitHit, 0);
    EXPECT_EQ(result->numMatches, uWords);
}

TEST(Redn, SmallPatternsKeepASmallBudget) {
    // The hostile patterns stop after 2^26 units of work and 64 per byte, or a little more for the
    // larger ones.
    struct Row {
        const char* pattern;
        unsigned long long perByte;
    } rows[] = {
        {"(a+)+$", 64}, {"^(a|aa)+$", 72}, {"\\w*\\s", 64}, {"(?:\\w\\w)*\\s", 64}, {"(\\w)*\\s", 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        RegexPtr re = compile(row.pattern);
        ASSERT_TRUE(re);
        // The budget is 2^26 plus perByte units for each byte. Length 0 and a negative length give
        // the base only.
        EXPECT_EQ(Redn_WorkBudget(re.get(), 300 * 1024), (1ull << 26) + row.perByte * 300 * 1024);
        EXPECT_EQ(Redn_WorkBudget(re.get(), 0), 1ull << 26);
        EXPECT_EQ(Redn_WorkBudget(re.get(), -1), 1ull << 26);
    }
    // A null pattern has no budget.
    EXPECT_EQ(Redn_WorkBudget(nullptr, 100), 0u);
}

TEST_P(RednEngine, MatchAllChecksTheSubjectForUtf8Once) {
    // One match every 75 bytes or so over 1 MB: a check of the rest of the subject at every call
    // would read it some 7000 times over.
    const std::string strSubject = ordinaryWords(1024 * 1024);
    unsigned uExpected = 0;
    // Counts the occurrences of "theta" by hand. The step of 5 resumes after each found word.
    for (size_t u = strSubject.find("theta"); u != std::string::npos; u = strSubject.find("theta", u + 5))
        ++uExpected;
    RegexPtr re = compile("theta", engine());
    ASSERT_TRUE(re);
    SRednMatchAllArgs args;
    args.szSubject = strSubject.c_str();
    args.nLength = static_cast<int>(strSubject.size());
    ResultPtr result(Redn_MatchAllAdv(re.get(), &args));
    EXPECT_EQ(result->bLimitHit, 0);
    EXPECT_EQ(result->numMatches, uExpected);
    EXPECT_GT(uExpected, 10000u);
    // The check reads the subject once, and the search itself moves over it about once.
    EXPECT_LT(re->uuWork, 3 * strSubject.size());
}

TEST(Redn, BackslashCDoesNotCompileInUtfMode) {
    // In UTF mode "\C" could leave a match, and the start of the next search, inside a character.
    SRednCompileArgs args{"\\C(?<=\xC3\xA9)", 0, 0, 0, 0};
    EXPECT_EQ(Redn_Compile(&args), nullptr);
    EXPECT_EQ(args.bCompileError, 1);
    EXPECT_EQ(Redn_CompileAndMatchAll("\\C(?<=\xC3\xA9)", "\xC3\xA9\xC3\xA9", -1, 0, -1), nullptr);
    // "(*UTF)" switches UTF mode on inside the pattern, so "\C" is refused even with RDF_NoUtf8.
    EXPECT_EQ(Redn_CompileAndMatchAll("(*UTF)\\C", "a", -1, RDF_NoUtf8, -1), nullptr);
    SRednMatchAllSimple simple{};
    simple.szPattern = "a\\C";
    simple.szSubject = "ab";
    simple.nLength = -1;
    simple.nMaxMatches = -1;
    // The simple match-all reports the refused pattern through bError.
    EXPECT_EQ(Redn_MatchAllSimple(&simple), 0u);
    EXPECT_EQ(simple.bError, 1);
}

TEST_P(RednEngine, LongSubjectsMatchWithoutTheMachineStack) {
    // Backtracking frames for every character, far more than a machine stack would hold.
    const std::string strSubject(50 * 1024, 'a');
    ResultPtr result(Redn_CompileAndMatchAll("^(?:(a)|b)*$", strSubject.c_str(), -1, engine(), -1));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->numMatches, 1u);
    // The single match spans the whole 50 KB subject.
    EXPECT_EQ(result->pMatches[0].pPairs[0].nLength, static_cast<int>(strSubject.size()));

    // Deeper than the limits allow: no match, no crash.
    const std::string strLong(300 * 1024, 'a');
    ResultPtr longer(Redn_CompileAndMatchAll("^(?:(a)|b)*$", strLong.c_str(), -1, engine(), -1));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->numMatches, 0u);
    // The deeper subject ends with bLimitHit rather than a match.
    EXPECT_EQ(longer->bLimitHit, 1);
}

TEST(RednMatchHolder, PiecesAlternateGapsAndMatches) {
    struct Row {
        const char* name;
        const char* pattern;
        const char* subject;
        std::vector<std::pair<std::string, bool>> pieces;
    } rows[] = {
        {"gaps between", "b", "abcb", {{"a", false}, {"b", true}, {"c", false}, {"b", true}}},
        {"no matches", "z", "abc", {{"abc", false}}},
        {"rest after the last", "a", "ab", {{"a", true}, {"b", false}}},
        {"adjacent matches", "a", "aa", {{"a", true}, {"a", true}}},
        {"empty subject", "a", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With bOwns set, the holder is given the result to release.
        CRednMatchHolder holder;
        holder.pResult = Redn_CompileAndMatchAll(row.pattern, row.subject, -1, 0, -1);
        holder.bOwns = true;
        std::vector<std::pair<std::string, bool>> pieces;
        int nLength = 0;
        bool bMatch = false;
        // getPiece alternates gap pieces and match pieces in subject order. Empty gaps are
        // skipped, so adjacent matches give two match pieces in a row, and it returns null after
        // the last piece.
        for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
            pieces.emplace_back(std::string(p, nLength), bMatch);
        }
        EXPECT_EQ(pieces, row.pieces);
        // An index past the end gives null.
        EXPECT_EQ(holder.getPiece(static_cast<int>(row.pieces.size()) + 3, &nLength, &bMatch), nullptr);
        // Going back restarts the walk.
        if (!row.pieces.empty()) {
            const char* p = holder.getPiece(0, &nLength, &bMatch);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::string(p, nLength), row.pieces[0].first);
        }
    }
    CRednMatchHolder empty;
    int nLength = 0;
    bool bMatch = false;
    EXPECT_EQ(empty.getPiece(0, &nLength, &bMatch), nullptr);
    // The holder cannot be copied, so no two holders can share one owned result.
    static_assert(!std::is_copy_constructible_v<CRednMatchHolder>);
    static_assert(!std::is_copy_assignable_v<CRednMatchHolder>);
}

TEST(RednMatchHolder, PiecesRebuildTheSubject) {
    std::string strSubject;
    for (int i = 0; i < 2000; ++i) strSubject += (i % 3 == 0) ? "xx-" : "-y";
    CRednMatchHolder holder;
    holder.pResult = Redn_CompileAndMatchAll("x+", strSubject.c_str(), -1, 0, -1);
    holder.bOwns = true;
    ASSERT_TRUE(holder.pResult);
    std::string strRebuilt;
    unsigned uMatches = 0;
    int nLength = 0;
    bool bMatch = false;
    // Concatenating every piece must rebuild the subject byte for byte. The number of match pieces
    // must equal numMatches.
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
        strRebuilt.append(p, nLength);
        if (bMatch) ++uMatches;
    }
    EXPECT_EQ(strRebuilt, strSubject);
    EXPECT_EQ(uMatches, holder.pResult->numMatches);
}

TEST(RednMatchHolder, GroupTextAndHasPair) {
    const std::string strSubject = "x abc AA x";
    CRednMatchHolder holder;
    holder.pResult = matchAll("(?ix) a(\\w) (\\w|) ", strSubject, -1, true).release();
    holder.bOwns = true;
    struct Row {
        unsigned match;
        unsigned group;
        std::string text;
    } rows[] = {{0, 0, "abc"}, {0, 1, "b"}, {0, 2, "c"}, {1, 0, "AA"}, {1, 1, "A"},
                {1, 2, ""},    {2, 0, ""},  {2, 1, ""},  {0, 3, ""}};
    // Group 2 of the second match took the empty alternative and is not stored, so its text is "".
    // A match index or group index past the stored ones also gives "".
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.match) + "," + std::to_string(row.group));
        EXPECT_EQ(holder.groupText(row.match, row.group), row.text);
        // hasPair is true exactly where groupText is non-empty.
        EXPECT_EQ(holder.hasPair(row.match, row.group), !row.text.empty());
    }
    CRednMatchHolder empty;
    EXPECT_FALSE(empty.hasPair(0, 0));
    EXPECT_EQ(empty.groupText(0, 0), "");
}

TEST(RednMatchHolder, HandMadeResultCannotReadOutside) {
    // A result whose spans overlap and run past the subject, as no match-all makes them.
    SRednPair aFirst[] = {{1, 2}};
    SRednPair aSecond[] = {{2, 10}};
    SRednMatchPairs aMatches[] = {{aFirst, 1}, {aSecond, 1}};
    // The hand-made result has 2 matches over the 4-byte "abcd". The second span overlaps the
    // first and runs past the end.
    SRednMatchAllResult result{aMatches, 2, 4, "abcd", 0, 0};
    CRednMatchHolder holder;
    holder.pResult = &result;
    std::vector<std::string> pieces;
    int nLength = 0;
    bool bMatch = false;
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) pieces.emplace_back(p, nLength);
    // The overlapping span that runs past the end is not returned as a piece; only the gap before
    // the first match, that match, and the rest "d" come back.
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "bc", "d"}));
    // groupText gives "" for the span that runs outside the subject.
    EXPECT_EQ(holder.groupText(1, 0), "");
}

}  // namespace

namespace {

// Counts the matches that a visiting search passes on.
class CMatchCounter : public IRednMatchSink {
  public:
    bool onMatch(const size_t*, unsigned) override {
        // Counts every call and returns true each time.
        ++uMatches;
        return true;
    }
    unsigned uMatches = 0;
};

TEST_P(RednEngine, UtfCheckCountsOneUnitOfWorkPerByte) {
    // The library finds "q" by looking for its character, without a match attempt (and so without a
    // callout) where it is absent: the work of a search for it in a text without one is the UTF-8
    // check's alone, one unit per byte in UTF mode and none in byte mode, also when the check fails.
    const std::string strValid = ordinaryWords(64 * 1024);
    std::string strInvalid = strValid;
    // Replacing one byte in the middle with 0xFF makes the subject invalid.
    strInvalid[strInvalid.size() / 2] = '\xFF';
    struct Row {
        const char* name;
        const std::string& subject;
        unsigned flags;
        unsigned long long work;
    } rows[] = {
        {"valid UTF-8", strValid, 0, strValid.size()},
        {"not valid UTF-8", strInvalid, 0, strInvalid.size()},
        {"byte mode", strValid, RDF_NoUtf8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegexPtr re = compile("q", row.flags | engine());
        ASSERT_TRUE(re);
        SRednMatchAllArgs args;
        args.szSubject = row.subject.c_str();
        args.nLength = static_cast<int>(row.subject.size());
        CMatchCounter counter;
        const SRednVisit visit = Redn_VisitMatches(re.get(), &args, &counter);
        // The search for "q" costs exactly the row's units, with no match attempts.
        EXPECT_EQ(re->uuWork, row.work);
        EXPECT_EQ(visit.numMatches, 0u);
        EXPECT_EQ(visit.bLimitHit, 0);

        SRednMatch match{row.subject.c_str(), args.nLength, 0, {}, 0};
        EXPECT_FALSE(Redn_Match2(re.get(), &match));
        // The value is the same after the second call, so uuWork holds the work of the latest
        // search rather than a running total.
        EXPECT_EQ(re->uuWork, row.work);
    }
}

TEST_P(RednEngine, VisitingSearchPassesOnWhatAMatchAllStores) {
    struct Row {
        const char* name;
        const char* pattern;
        std::string subject;
        int max;
    } rows[] = {
        {"groups", "(?ix) a(\\w) (\\w|) ", "x abc AA x", -1},
        {"empty matches between", "b|x*", "ababab", -1},
        {"limit", "a", "aaaa", 2},
        {"not valid UTF-8", "a", "a\xE9", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResultPtr result(Redn_CompileAndMatchAll(row.pattern, row.subject.c_str(),
                                                 static_cast<int>(row.subject.size()), engine(), row.max));
        ASSERT_TRUE(result);
        class CSpans : public IRednMatchSink {
          public:
            explicit CSpans(const char* szSubjectIn) : szSubject(szSubjectIn) {}
            bool onMatch(const size_t* pOvector, unsigned uPairCount) override {
                SRednPair aPairs[kRednMaxPairs];
                // Converts the raw offset vector with the same rule that the match-all applies
                // when it stores pairs.
                const int nPairs = Redn_OvectorToPairs(pOvector, uPairCount, aPairs);
                matches.push_back(pairTexts(szSubject, aPairs, static_cast<unsigned>(nPairs)));
                return true;
            }
            const char* szSubject;
            std::vector<Spans> matches;
        } spans(row.subject.c_str());
        SRednVisit visit{};
        ASSERT_TRUE(Redn_CompileAndVisitMatches(row.pattern, row.subject.c_str(),
                                                static_cast<int>(row.subject.size()), engine(), row.max,
                                                &spans, &visit));
        // The sink must see exactly the matches and pairs that the match-all stores, including the
        // case where an invalid subject yields none.
        EXPECT_EQ(spans.matches, matchTexts(result.get()));
        EXPECT_EQ(visit.numMatches, result->numMatches);
        EXPECT_EQ(visit.bLimitHit, result->bLimitHit);
    }
    // The visit starts out non-zero, so the checks below show that a failed compile clears the
    // counts.
    SRednVisit visit{1, 1, 1};
    // A pattern that does not compile makes the call return false.
    EXPECT_FALSE(Redn_CompileAndVisitMatches("(", "(", -1, engine(), -1, nullptr, &visit));
    EXPECT_EQ(visit.numMatches, 0u);
    EXPECT_EQ(visit.bLimitHit, 0);
}

}  // namespace
