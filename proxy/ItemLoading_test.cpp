/*
 * Tests the loading of rewriting items from parsed JSON. parseSearchIn and parseReplaceLimit are
 * checked as plain text conversions, and parseItems on whole lists. load parses the text, captures
 * standard output around parseItems and returns what was printed. Each test can then check both
 * the built tree and the exact warnings, whose item numbers restart at 1 in each nested list.
 */
#include "proxy/ItemLoading.h"

#include "json/CParser.h"
#include "proxy/CConditionPsthr.h"
#include "proxy/CSrchReplPsthr.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using ItemList = std::vector<std::unique_ptr<IItemPassthru>>;

// A parse failure is reported through EXPECT with the parser's message, and the root is returned
// either way.
json::CValue<char> parseJson(const std::string& strText) {
    json::CValue<char> root;
    json::CParser<char> parser(0xFFFFFFFFu);
    EXPECT_TRUE(parser.parse(json::STextRange(strText.data(), static_cast<unsigned>(strText.size())), root))
        << parser.getError()->strMessage;
    return root;
}

// Parses the items of the JSON text's "items" list and returns what was printed.
std::string load(const std::string& strJson, ItemList* pItems) {
    const json::CValue<char> root = parseJson(strJson);
    testing::internal::CaptureStdout();
    parseItems(root["items"], pItems);
    return testing::internal::GetCapturedStdout();
}

TEST(ParseSearchIn, FindsTheNamesInAnyCase) {
    struct Row {
        const char* name;
        const char* text;
        unsigned flags;
    };
    // "Headers" lacks the ESF_ prefix and yields 0, since only an empty text falls back to
    // ESF_Content; the row with 7 holds all three bits, 1 | 2 | 4.
    const Row rows[] = {
        {"empty text", "", ESF_Content},
        {"headers and lower-case content", "ESF_Headers|esf_content", ESF_Headers | ESF_Content},
        {"url only", "ESF_OriginalURL", ESF_OriginalURL},
        {"all three, mixed case, any separator", "esf_HEADERS esf_Content,ESF_originalurl", 7},
        {"names none", "Headers", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseSearchIn(row.text), row.flags);
    }
}

TEST(ParseReplaceLimit, ConvertsWithoutOverflow) {
    struct Row {
        const char* name;
        const char* text;
        int limit;
    };
    // "-2147483648" has the absolute value 2^31, one past INT_MAX, so it saturates. The 23-digit
    // row returns INT_MAX as soon as the running value passes INT_MAX, before the long long could
    // overflow. "2.500000" stops at the dot and gives 2. "Unlimited" does not match the keyword in
    // that case and has no digits, so it gives 0.
    const Row rows[] = {
        {"absent", "<NF>", -1},
        {"unlimited", "unlimited", -1},
        {"other case is no keyword", "Unlimited", 0},
        {"one", "1", 1},
        {"minus two", "-2", 2},
        {"no digits", "abc", 0},
        {"empty", "", 0},
        {"blanks and plus", "  +7x", 7},
        {"double text", "2.500000", 2},
        {"largest int", "2147483647", INT_MAX},
        {"most negative int", "-2147483648", INT_MAX},
        {"beyond 64 bits", "-99999999999999999999999", INT_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseReplaceLimit(row.text), row.limit);
    }
}

TEST(ParseItems, BuildsItemsWithTheirKeys) {
    ItemList items;
    // Without eType an item is search-replace. The literal "a.b" gets its dot escaped, and "/q/i"
    // becomes "(?i)q". An empty szReplace is accepted because only an absent one is refused, and
    // -3 becomes the limit 3. A condition accepts an empty szSearch. The number 12 and the literal
    // true are read as their texts "12" and "true".
    const std::string strOut = load(R"({items: [
        {szSearch: "a.b", szReplace: "x"},
        {eType: "ET_SearchReplace", szSearch: "/q/i", szReplace: "", szSearchIn: "ESF_Headers esf_content",
         uReplaceLimit: -3},
        {eType: "ET_Condition", szSearch: "", szSearchIn: "ESF_OriginalURL", uReplaceLimit: 5,
         items: [{szSearch: "c", szReplace: "d", uReplaceLimit: "unlimited"}]},
        {szSearch: 12, szReplace: true},
    ]})",
                                    &items);
    EXPECT_EQ(strOut, "");
    ASSERT_EQ(items.size(), 4u);

    auto* pFirst = dynamic_cast<CSrchReplPsthr*>(items[0].get());
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->strPattern, "a\\.b");
    EXPECT_EQ(pFirst->strReplace, "x");
    EXPECT_EQ(pFirst->uFlags, unsigned{ESF_Content});
    EXPECT_EQ(pFirst->nLimit, -1);

    auto* pSecond = dynamic_cast<CSrchReplPsthr*>(items[1].get());
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->strPattern, "(?i)q");
    EXPECT_EQ(pSecond->uFlags, unsigned{ESF_Headers | ESF_Content});
    EXPECT_EQ(pSecond->nLimit, 3);

    auto* pCondition = dynamic_cast<CConditionPsthr*>(items[2].get());
    ASSERT_NE(pCondition, nullptr);
    EXPECT_EQ(pCondition->strPattern, "");
    EXPECT_EQ(pCondition->uFlags, unsigned{ESF_OriginalURL});
    EXPECT_EQ(pCondition->nLimit, 5);
    ASSERT_EQ(pCondition->vecChildren.size(), 1u);
    EXPECT_EQ(pCondition->vecChildren[0]->nLimit, -1);

    auto* pFourth = dynamic_cast<CSrchReplPsthr*>(items[3].get());
    ASSERT_NE(pFourth, nullptr);
    EXPECT_EQ(pFourth->strPattern, "12");
    EXPECT_EQ(pFourth->strReplace, "true");
}

TEST(ParseItems, WarnsPerListAndSkips) {
    ItemList items;
    const std::string strOut = load(R"({items: [
        {szSearch: "", szReplace: "x"},
        {szReplace: "x"},
        {szSearch: "a"},
        {szSearch: "<NF>", szReplace: "x"},
        {eType: "et_condition", szSearch: "a"},
        {eType: "ET_Condition", items: [{eType: "bogus"}]},
        {eType: "ET_SrReplaceHTMLElement", szSearch: "a", szReplace: "b"},
        {eType: "ET_Condition", szSearch: "ok", items: [
            {eType: "nested"},
            {szSearch: "n", szReplace: "m"},
            {szSearch: "n"},
        ]},
        "a string",
    ]})",
                                    &items);
    // Item 5 is refused because type names are compared with case. The nested "bogus" of item 6
    // brings no warning, since a refused item's children are never read. Item 7 disappears without
    // a word. The nested list of item 8 numbers its values from 1. The string at item 9 has no
    // szSearch and is warned about as missing one.
    EXPECT_EQ(strOut,
              "WARNING: empty search pattern specified (szSearch), item:1.\n"
              "WARNING: no search pattern specified (szSearch), item:2.\n"
              "WARNING: no replace pattern specified (szReplace), item:3.\n"
              "WARNING: no search pattern specified (szSearch), item:4.\n"
              "WARNING: unknown item type, item:5, eType:'et_condition'.\n"
              "WARNING: no regex pattern specified (szSearch), item:6.\n"
              "WARNING: unknown item type, item:1, eType:'nested'.\n"
              "WARNING: no replace pattern specified (szReplace), item:3.\n"
              "WARNING: no search pattern specified (szSearch), item:9.\n");
    ASSERT_EQ(items.size(), 1u);
    ASSERT_NE(dynamic_cast<CConditionPsthr*>(items[0].get()), nullptr);
    ASSERT_EQ(items[0]->vecChildren.size(), 1u);
    EXPECT_EQ(dynamic_cast<CSrchReplPsthr*>(items[0]->vecChildren[0].get())->strPattern, "n");
}

TEST(ParseItems, ItemWhoseExpressionDoesNotCompileIsLeftOutWithAWarning) {
    ItemList items;
    const std::string strOut = load(R"({items: [
        {szSearch: "/fo(o/i", szReplace: "x", items: [{szSearch: "a", szReplace: "b"}]},
        {szSearch: "a(", szReplace: "a literal is escaped"},
        {eType: "ET_Condition", szSearch: "ok", items: [
            {szSearch: "n", szReplace: "m"},
            {eType: "ET_Condition", szSearch: "/x[z/", items: [{szSearch: "c", szReplace: "d"}]},
        ]},
        {szSearch: "/a/q", szReplace: "b"},
        {szSearch: "/\\C(?<=é)/", szReplace: "x"},
    ]})",
                                    &items);
    // Offsets point into the pattern as made, not into szSearch: "(?i)fo(o" is 8 characters long
    // and fails at its end. Item 1's nested item is dropped with it, unseen. "a(" compiles because
    // a literal is escaped. The failing nested condition is numbered 2 within its own list.
    EXPECT_EQ(strOut,
              "WARNING: regular expression does not compile (szSearch), item:1, at offset 8 of '(?i)fo(o': "
              "missing closing parenthesis.\n"
              "WARNING: regular expression does not compile (szSearch), item:2, at offset 3 of 'x[z': "
              "missing terminating ] for character class.\n"
              "WARNING: regular expression does not compile (szSearch), item:4, at offset 2 of '(?q)a': "
              "unrecognized character after (? or (?-.\n"
              "WARNING: regular expression does not compile (szSearch), item:5, at offset 2 of "
              "'\\C(?<=é)': using \\C is disabled by the application.\n");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->strPattern, "a\\(");
    ASSERT_NE(dynamic_cast<CConditionPsthr*>(items[1].get()), nullptr);
    ASSERT_EQ(items[1]->vecChildren.size(), 1u);
    EXPECT_EQ(items[1]->vecChildren[0]->strPattern, "n");
}

TEST(ParseItems, ListOfAnObjectsMembersAndOfAString) {
    ItemList items;
    // An object given as the list yields its members' values as items; a string yields none and
    // prints nothing.
    EXPECT_EQ(
        load(R"({items: {first: {szSearch: "a", szReplace: "b"}, second: {szSearch: "c", szReplace: "d"}}})",
             &items),
        "");
    EXPECT_EQ(items.size(), 2u);
    ItemList none;
    EXPECT_EQ(load(R"({items: "abc"})", &none), "");
    EXPECT_TRUE(none.empty());
}

}  // namespace
