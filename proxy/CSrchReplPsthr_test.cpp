/*
 * These tests cover the search-and-replace item from four sides. One checks how parseReplaceParts
 * cuts a replacement text, and one checks how the constructor turns the search text into
 * strPattern. Table tests run process() over limits, NULs, invalid UTF-8, unset groups and empty
 * matches, plus two long texts that test the search's matching limit and its warning. A last table
 * checks which searcher path each search text selects, and compares process() with a rewrite built
 * from the library's stored match-all result.
 */
#include "proxy/CSrchReplPsthr.h"

#include "foundation/CRednMatchHolder.h"
#include "proxy/ItemLoading.h"
#include "testsupport/WordLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both helpers copy by iterator over the full size, so NUL bytes inside a text survive the round
// trip.
std::vector<char> bytes(const std::string& str) { return std::vector<char>(str.begin(), str.end()); }
std::string text(const std::vector<char>& vec) { return std::string(vec.begin(), vec.end()); }

TEST(ParseReplaceParts, CutsLiteralsAndGroupReferences) {
    struct Row {
        const char* name;
        std::string replace;
        std::vector<SReplPart> parts;
    };
    // In "\\12" only one digit is read as a reference and the 2 stays literal. In "a\\\\1" the
    // doubled backslash is its own literal part, so the 1 after it is plain text. "\xff\\1" is not
    // valid UTF-8, so the whole text is one literal and \1 is never a reference.
    const Row rows[] = {
        {"empty text has no parts", "", {}},
        {"plain text is one literal", "abc", {{-1, "abc"}}},
        {"reference between brackets", "[\\1]", {{-1, "["}, {1, "\\1"}, {-1, "]"}}},
        {"whole match", "\\0", {{0, "\\0"}}},
        {"two digits: reference then text", "\\12", {{1, "\\1"}, {-1, "2"}}},
        {"doubled backslash stays two", "a\\\\1", {{-1, "a"}, {-1, "\\\\"}, {-1, "1"}}},
        {"backslash before a letter is text", "\\n", {{-1, "\\n"}}},
        {"trailing backslash is text", "x\\", {{-1, "x\\"}}},
        {"invalid UTF-8 is one literal", "\xff\\1", {{-1, "\xff\\1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<SReplPart> parts;
        parseReplaceParts(row.replace, &parts);
        ASSERT_EQ(parts.size(), row.parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].nGroup, row.parts[i].nGroup) << i;
            EXPECT_EQ(parts[i].strText, row.parts[i].strText) << i;
        }
    }
}

TEST(CSrchReplPsthr, BuildsItsPatternFromTheSearchText) {
    struct Row {
        const char* name;
        const char* search;
        const char* pattern;
    };
    // Plain text becomes an escaped literal pattern. "/pattern/letters" becomes a regular
    // expression whose option letters become an inline "(?i)"-style prefix. Blanks before the
    // first slash and around the letters are trimmed, and a lone leading slash with no closing
    // slash is literal text.
    const Row rows[] = {
        {"literal is escaped", "a.b(c)", "a\\.b\\(c\\)"},
        {"slash pattern with option letter", "/fo+/i", "(?i)fo+"},
        {"slash pattern after blanks, options trimmed", " \t/fo+/ i ", "(?i)fo+"},
        {"slash pattern without options", "/a|b/", "a|b"},
        {"a single slash is a literal", "/abc", "/abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CSrchReplPsthr(row.search, "").strPattern, row.pattern);
    }
}

TEST(CSrchReplPsthr, ReplacesMatches) {
    struct Row {
        const char* name;
        const char* search;
        const char* replace;
        const char* limit;
        std::string input;
        std::string output;  // empty: no change
    };
    const Row rows[] = {
        {"literal dot matches only a dot", "a.c", "X", "<NF>", "abc a.c", "abc X"},
        {"literal without a match: no change", "zzz", "X", "<NF>", "abc", ""},
        {"slash pattern with i", "/fo+/i", "bar", "<NF>", "FOO fo f", "bar bar f"},
        {"unknown option letter: does not compile", "/fo+/q", "bar", "<NF>", "foo", ""},
        {"reference around a digit group", "/(\\d+)/", "[\\1]", "<NF>", "x12y", "x[12]y"},
        {"whole match", "/b+/", "<\\0>", "<NF>", "abbc", "a<bb>c"},
        {"unset group: the next number is the next group that matched", "/(a)?(b)/", "1=\\1,2=\\2", "<NF>",
         "b", "1=b,2="},
        {"all groups set", "/(a)?(b)/", "1=\\1,2=\\2", "<NF>", "ab", "1=a,2=b"},
        {"doubled backslash gives two backslashes", "x", "\\\\", "<NF>", "axb", "a\\\\b"},
        {"empty replacement deletes the matches", "b", "", "<NF>", "abcb", "ac"},
        {"limit 1", "o", "0", "1", "ooo", "0oo"},
        {"limit -2 allows two", "o", "0", "-2", "ooo", "00o"},
        {"unlimited", "o", "0", "unlimited", "ooo", "000"},
        {"no digits allow none", "o", "0", "abc", "ooo", ""},
        {"NUL inside the body is no end", "b", "X", "<NF>", std::string("a\0b\0b", 5),
         std::string("a\0X\0X", 5)},
        {"match after a NUL", "/c$/", "Z", "<NF>", std::string("ab\0c", 4), std::string("ab\0Z", 4)},
        {"body that is not UTF-8 never matches", "b", "X", "<NF>",
         "a\xff"
         "b",
         ""},
        {"replacing the whole text by nothing is no change", "abc", "", "<NF>", "abc", ""},
        {"^ holds at the start of the text only", "/^a/", "b", "<NF>", "aaaa", "baaa"},
        {"\\b sees the text before the cursor", "/\\bfoo/", "F", "<NF>", "foofoo foo", "Ffoo F"},
        {"an empty match is not replaced and does not end the search", "/a*/", "X", "<NF>", "baa", "bX"},
        {"17 groups that all take part", "/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)/", "<\\1\\9>",
         "<NF>", "xabcdefghijklmnopqx", "x<ai>x"},
        {"empty body", "a", "b", "<NF>", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSrchReplPsthr item(row.search, row.replace);
        // nLimit is set after construction and before process(). Here "<NF>" and "unlimited"
        // replace every match, "1" replaces one, "-2" replaces two, and "abc" replaces none.
        item.nLimit = parseReplaceLimit(row.limit);
        const std::vector<char> in = bytes(row.input);
        std::vector<char> out;
        SItemData data{&in, &out};
        item.process(&data);
        EXPECT_EQ(text(out), row.output);
        // These hold for every row, whether or not anything matched.
        EXPECT_TRUE(item.matches(&in));
        EXPECT_TRUE(item.isValid());
    }
}

TEST(CSrchReplPsthr, SearchCutByALimitRewritesUpToTheCutWithOneWarning) {
    // Two words, then a run without a blank that "\\w*\\s" scans from every one of its start positions.
    const std::string strRun(300 * 1024, 'a');
    CSrchReplPsthr item("/\\w*\\s/", "X");
    const std::vector<char> in = bytes("ab cd " + strRun);
    std::vector<char> out;
    SItemData data{&in, &out};
    testing::internal::CaptureStdout();
    item.process(&data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: search stopped at a matching limit, the rest of the text is not searched, "
              "szSearch:'/\\w*\\s/'.\n");
    EXPECT_EQ(text(out), "XX" + strRun);
}


TEST(CSrchReplPsthr, LargeAlternationReplacesEveryWordOfALongTextWithoutAWarning) {
    // 1000 words, every eighth word of 256 KB of text (some capitalised), the others words outside the
    // list: about 100 million units of work, more than a budget that ignored the pattern would allow.
    const std::string strSearch = "/(" + testsupport::listAlternatives(1000) + ")/i";
    std::string strText;
    std::string strExpected;
    for (unsigned i = 0; strText.size() < 256 * 1024; ++i) {
        // Unsigned multiplication wraps modulo 2^32 and scatters the choices. For i = 0, uMixed is
        // 0, so listWord(0) is used, wrapped and not capitalised. For i = 1, uMixed is 2654435761,
        // so listWord(1761) is used, outside the list, and capitalised because 2654435761 % 3 ==
        // 1.
        const unsigned uMixed = i * 2654435761u;
        std::string strWord = testsupport::listWord(i % 8 == 0 ? uMixed % 1000 : 1000 + uMixed % 1000);
        if (uMixed % 3 == 1) strWord[0] = static_cast<char>(strWord[0] - 'a' + 'A');
        // Every twelfth word ends its line instead of being followed by a blank.
        const char* szAfter = (i % 12 == 11) ? "\n" : " ";
        strText += strWord + szAfter;
        strExpected += (i % 8 == 0 ? "<" + strWord + ">" : strWord) + szAfter;
    }
    CSrchReplPsthr item(strSearch, "<\\0>");
    const std::vector<char> in = bytes(strText);
    std::vector<char> out;
    SItemData data{&in, &out};
    testing::internal::CaptureStdout();
    item.process(&data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 256 KB strings.
    EXPECT_TRUE(text(out) == strExpected);
}

}  // namespace

namespace {

// The rewritten text as the item made it when every match was first stored in a match-all result of
// the library and the text was then cut into pieces: the output that the item must still give.
std::string rewrittenFromStoredMatches(const CSrchReplPsthr& item, const std::string& strIn) {
    CRednMatchHolder holder;
    // The same pattern and limit that the item uses are applied to the whole text at once.
    holder.pResult = Redn_CompileAndMatchAll(item.strPattern.c_str(), strIn.c_str(),
                                             static_cast<int>(strIn.size()), 0, item.nLimit);
    holder.bOwns = true;
    // An empty string stands for "no change", matching process() leaving its output empty, both
    // when the pattern does not compile and when nothing matched.
    if (!holder.pResult || holder.pResult->numMatches == 0) return "";
    std::string strOut;
    unsigned uMatch = 0;
    int nLength = 0;
    bool bMatch = false;
    // getPiece walks the text as alternating pieces; a non-match piece is copied as it is, and
    // each match piece is rebuilt from the replacement parts.
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
        if (!bMatch) {
            strOut.append(p, static_cast<size_t>(nLength));
            continue;
        }
        for (const SReplPart& part : item.vecParts) {
            // uMatch counts match pieces only, so it indexes the stored matches in order.
            strOut += part.nGroup < 0 ? part.strText : holder.groupText(uMatch, static_cast<unsigned>(part.nGroup));
        }
        ++uMatch;
    }
    return strOut;
}

TEST(CSrchReplPsthr, RewritesAsTheLibrarysStoredMatchesDo) {
    // The page repeats 3000 lines that mix ASCII, "foo" in two cases, and multi-byte UTF-8
    // characters, so that matches fall across many positions.
    const std::string strPage = [] {
        std::string strText;
        for (int i = 0; i < 3000; ++i) strText += "<p>foo K\xC3\xB6ln FOO \xE2\x82\xAC foofoo</p>\r\n";
        return strText;
    }();
    using Path = CRednSearcher::EPath;
    struct Row {
        const char* name;
        std::string search;
        const char* replace;
        const char* limit;
        std::string input;
        Path path;
    };
    // The path column pins which searcher each search text selects: plain and slash-literal texts
    // use Literal, "/foo/i" uses CaselessLiteral, and "/k/i", groups, empty matches and
    // look-behind use Regex.
    const Row rows[] = {
        {"ASCII", "foo", "bar", "<NF>", "a foo b foo", Path::Literal},
        {"match at the start and the end", "foo", "bar", "<NF>", "foo x foo", Path::Literal},
        {"whole text", "foo", "bar", "<NF>", "foo", Path::Literal},
        {"no match", "foo", "bar", "<NF>", "fo of", Path::Literal},
        {"overlapping candidates", "aaa", "b", "<NF>", "aaaaa", Path::Literal},
        {"multi-byte text", "\xC3\xB6", "oe", "<NF>", "K\xC3\xB6ln \xC3\xB6\xC3\xB6", Path::Literal},
        {"multi-byte replacement", "o", "\xC3\xB6", "<NF>", "Koln oo", Path::Literal},
        {"not valid UTF-8", "foo", "bar", "<NF>", "foo \xFF foo", Path::Literal},
        {"cut character at the end", "foo", "bar", "<NF>", "foo \xE2\x82", Path::Literal},
        {"NUL bytes", "b", "X", "<NF>", std::string("a\0b\0b", 5), Path::Literal},
        {"search text up to its NUL", std::string("b\0c", 3), "X", "<NF>", "abc b", Path::Literal},
        {"special characters", "a.b(c)", "[\\0]", "<NF>", "axbc a.b(c)", Path::Literal},
        {"whole match and a doubled backslash", "oo", "<\\0\\\\1>", "<NF>", "foo", Path::Literal},
        {"reference to a group the literal lacks", "oo", "<\\1>", "<NF>", "foo", Path::Literal},
        {"limit 1", "o", "0", "1", "ooo", Path::Literal},
        {"limit -2", "o", "0", "-2", "ooo", Path::Literal},
        {"limit of none", "o", "0", "abc", "ooo", Path::Literal},
        {"replaced by nothing", "foo", "", "<NF>", "foo", Path::Literal},
        {"deleting", "o", "", "<NF>", "foo", Path::Literal},
        {"empty text", "foo", "bar", "<NF>", "", Path::Literal},
        {"line ends", "\r\n", "\n", "<NF>", "a\r\nb\r\n", Path::Literal},
        {"page", "foo", "bar", "<NF>", strPage, Path::Literal},
        {"slash pattern of a literal", "/foo/", "bar", "<NF>", "foo Foo", Path::Literal},
        {"caseless", "/foo/i", "bar", "<NF>", "FOO fOo foo", Path::CaselessLiteral},
        {"caseless page", "/foo/i", "[\\0]", "100", strPage, Path::CaselessLiteral},
        {"caseless K", "/k/i", "x", "<NF>", "k K \xE2\x84\xAA", Path::Regex},
        {"groups", "/(a)?(b)(c|)/", "[\\1\\2\\3]", "<NF>", "xbc ab abc", Path::Regex},
        {"unset group: the next number is the next group that matched", "/(a)?(b)/", "1=\\1,2=\\2", "<NF>",
         "b ab", Path::Regex},
        {"empty group: the next number is the next group that matched", "/a()(b)/", "[\\1]", "<NF>", "ab",
         Path::Regex},
        {"empty matches", "/x*/", "-", "<NF>", "abc", Path::Regex},
        {"empty and non-empty matches", "/a*/", "-", "<NF>", "baab", Path::Regex},
        {"^ and look-behind", "/^a|(?<=a)b/", "X", "<NF>", "aab ab", Path::Regex},
        {"regular expression over the page", "/f(o+)/", "\\1", "<NF>", strPage, Path::Regex},
        {"regular expression on invalid UTF-8", "/f(o+)/", "\\1", "<NF>", "foo\xC0", Path::Regex},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSrchReplPsthr item(row.search, row.replace);
        item.nLimit = parseReplaceLimit(row.limit);
        // The path is checked before processing, so a wrong path choice is reported separately
        // from a wrong rewrite.
        EXPECT_EQ(item.searcher.path(), row.path);
        const std::vector<char> in = bytes(row.input);
        std::vector<char> out;
        SItemData data{&in, &out};
        item.process(&data);
        EXPECT_TRUE(text(out) == rewrittenFromStoredMatches(item, row.input));
    }
}

}  // namespace
