/*
 * Tests of the condition item: whether matches applies to a text, that process never writes
 * output, its starting defaults, a search stopped by a matching limit, and agreement with the
 * match library's own match-all result on each search path the searcher can choose.
 */
#include "proxy/CConditionPsthr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CConditionPsthr, MatchesWhenThePatternIsFound) {
    struct Row {
        const char* name;
        const char* search;
        std::string input;
        bool matches;
    };
    const Row rows[] = {
        {"literal found", "needle", "hay needle hay", true},
        {"literal missing", "needle", "hay hay", false},
        {"literal special characters", "a+b", "aab a+b", true},
        {"literal special characters are not operators", "a+b", "aab", false},
        {"slash pattern with i", "/NEEDLE/i", "a needle", true},
        {"pattern that does not compile", "/(/", "(", false},
        {"found after a NUL", "needle", std::string("x\0needle", 8), true},
        {"text that is not UTF-8", "needle", "\xc3 needle", false},
        {"empty search finds no non-empty match", "", "abc", false},
        {"empty text", "a", "", false},
        {"empty match where the search starts does not end it", "/a*/", "baa", true},
        {"only empty matches", "/x*/", "abc", false},
        {"later non-empty match of an optional pattern", "/a?b/", "xab", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CConditionPsthr item(row.search);
        // Built from the string's iterators so embedded NUL bytes stay part of the text.
        const std::vector<char> in(row.input.begin(), row.input.end());
        EXPECT_EQ(item.matches(&in), row.matches);
        // Whether or not the row applies, process must leave the output empty, since a condition
        // never changes a text.
        std::vector<char> out;
        SItemData data{&in, &out};
        item.process(&data);
        EXPECT_TRUE(out.empty());
    }
}

// A new item searches content only, has no limit (-1) and is always valid.
TEST(CConditionPsthr, StartsWithDefaults) {
    CConditionPsthr item("x");
    EXPECT_EQ(item.uFlags, unsigned{ESF_Content});
    EXPECT_EQ(item.nLimit, -1);
    EXPECT_TRUE(item.isValid());
}

TEST(CConditionPsthr, SearchCutByALimitBeforeAMatchDoesNotApply) {
    CConditionPsthr item("/\\w*\\s/");
    // 300 * 1024 = 307200 'a' bytes with no whitespace, so the pattern cannot match, and the
    // search runs into the matching limit.
    const std::string strRun(300 * 1024, 'a');
    const std::vector<char> in(strRun.begin(), strRun.end());
    // Standard output is captured before the call so the exact limit warning can be compared.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(item.matches(&in));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: search stopped at a matching limit, the rest of the text is not searched, "
              "szSearch:'/\\w*\\s/'.\n");
}

}  // namespace

namespace {

// Each row checks which search path the searcher picks, then that matches agrees with a direct
// match-all call on the item's own pattern.
TEST(CConditionPsthr, AppliesWhereTheLibraryFindsAMatch) {
    using Path = CRednSearcher::EPath;
    struct Row {
        const char* name;
        const char* search;
        std::string input;
        Path path;
    };
    const Row rows[] = {
        {"literal at the end", "needle", "hay needle", Path::Literal},
        {"literal missing", "needle", "needl eedle", Path::Literal},
        {"literal in multi-byte text", "K\xC3\xB6ln", "in K\xC3\xB6ln", Path::Literal},
        {"literal in text that is not UTF-8", "needle", "needle \xF5", Path::Literal},
        {"literal after a NUL", "needle", std::string("\0needle", 7), Path::Literal},
        {"empty literal", "", "abc", Path::Literal},
        {"caseless literal", "/NEEDLE/i", "a Needle", Path::CaselessLiteral},
        {"caseless literal in text that is not UTF-8", "/needle/i", "NEEDLE \xC1\xBF", Path::CaselessLiteral},
        {"caseless S", "/s/i", "\xC5\xBF", Path::Regex},
        {"regular expression", "/a?b/", "xab", Path::Regex},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CConditionPsthr item(row.search);
        EXPECT_EQ(item.searcher.path(), row.path);
        const std::vector<char> in(row.input.begin(), row.input.end());
        SRednMatchAllResult* pResult = Redn_CompileAndMatchAll(item.strPattern.c_str(), row.input.c_str(),
                                                               static_cast<int>(row.input.size()), 0, 1);
        // A null result, as for a pattern that does not compile, counts as no match.
        EXPECT_EQ(item.matches(&in), pResult && pResult->numMatches == 1);
        Redn_FreeMatchAllResult(pResult);
    }
}

}  // namespace
