/*
 * Table tests of the hf_StrNCompare bounds and signed order, the case-folding predicate, bounded
 * search, backward character search, trimming and raw copy. Each row is labelled through
 * SCOPED_TRACE.
 */
#include "foundation/HfStr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HfStr, NCompare) {
    struct Row {
        const char* name;
        const char* a;
        const char* b;
        unsigned n;
        bool bCaseInsensitive;
        int expected;
    };
    const Row rows[] = {
        {"prefix equal", "abc", "abd", 2, false, 0},
        {"zero length", "abc", "xyz", 0, false, 0},
        {"shorter a", "ab", "abc", 5, false, -1},
        {"shorter b", "abc", "ab", 5, false, 1},
        {"case folded", "ABC", "abc", 3, true, 0},
        {"case kept", "ABC", "abc", 3, false, -1},
        {"whole texts", "abc", "abc", static_cast<unsigned>(-1), false, 0},
        {"high byte before NUL", "\xE9", "", 1, false, -1},
        {"high byte before a", "\xE9", "a", 1, false, -1},
        {"a after high byte", "a", "\xE9", 1, false, 1},
        {"prefix scheme", "HTTP://host", "http://", 7, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_StrNCompare(row.a, row.b, row.n, row.bCaseInsensitive), row.expected);
    }
}

TEST(HfStr, NCompareReadsNoMoreThanN) {
    // Neither text has a NUL within reach; the compare must stop after n characters.
    const char a[2] = {'x', 'y'};
    const char b[2] = {'x', 'y'};
    // The walk stops at i 1 because i + 1 reaches n, so neither array is read past its second
    // byte.
    EXPECT_EQ(hf_StrNCompare(a, b, 2, false), 0);
}

TEST(HfStr, CaseInsensitivePredicateFoldsOnlyAToZ) {
    const hef::HfCCharCaseInsensitivePred<char> pred;
    struct Row {
        const char* name;
        char a;
        char b;
        bool equal;
    };
    // The characters just outside 'A' to 'Z' and 'a' to 'z' are not folded, and two NULs compare
    // equal.
    const Row rows[] = {
        {"A a", 'A', 'a', true},
        {"Z z", 'Z', 'z', true},
        {"@ `", '\x40', '\x60', false},
        {"[ {", '\x5B', '\x7B', false},
        {"high bytes", '\xC9', '\xE9', false},
        {"NUL NUL", '\0', '\0', true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pred.isEqual(&row.a, &row.b), row.equal);
    }
    const char chUpperB = 'B';
    const char chLowerA = 'a';
    // Folded, 'a' stays 'a' and 'B' becomes 'b', so 'a' is less. The default predicate sees 97
    // against 66 and says no.
    EXPECT_TRUE(pred.isLess(&chLowerA, &chUpperB));
    const hef::HfCCharDfltPred<char> dflt;
    EXPECT_FALSE(dflt.isLess(&chLowerA, &chUpperB));
}

TEST(HfStr, FindN) {
    const char text[] = "http://host/";
    EXPECT_EQ(hf_StrFindN(text, 12, "HTTP://", 7, true), text);
    EXPECT_EQ(hf_StrFindN(text, 12, "HTTP://", 7, false), nullptr);
    EXPECT_EQ(hf_StrFindN(text, 12, "host", 4, false), text + 7);
    // With uLen 10 only three characters follow position 7, too few for the five-character needle.
    EXPECT_EQ(hf_StrFindN(text, 10, "host/", 5, false), nullptr) << "match must lie within uLen";
    EXPECT_EQ(hf_StrFindN(text, 12, "", 0, false), text);
    // An empty needle matches at the start of a non-empty text but nothing in a zero-length one.
    EXPECT_EQ(hf_StrFindN(text, 0, "", 0, false), nullptr);
    const char withNul[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(hf_StrFindN(withNul, 4, "bc", 2, false), withNul + 2) << "search goes over embedded NULs";
}

TEST(HfStr, FindPred) {
    const hef::HfCCharDfltPred<char> pred;
    const char* szText = "abc";
    // An empty text yields null even for an empty needle.
    EXPECT_EQ(hf_StrFindPred("", "", &pred), nullptr);
    EXPECT_EQ(hf_StrFindPred(szText, "", &pred), szText);
    EXPECT_EQ(hf_StrFindPred(szText, "bc", &pred), szText + 1);
    // "bcd" is longer than the two characters left from 'b'.
    EXPECT_EQ(hf_StrFindPred(szText, "bcd", &pred), nullptr);
}

TEST(HfStr, RChr) {
    const char* szPath = "a/b/c";
    EXPECT_EQ(hf_StrRChr(szPath, "/"), szPath + 3);
    EXPECT_EQ(hf_StrRChr("", "/"), nullptr);
    EXPECT_EQ(hf_StrRChr(szPath, "x"), nullptr);
    // A NUL search character never matches, although every text ends in one.
    EXPECT_EQ(hf_StrRChr(szPath, ""), nullptr);
    // The backward walk includes the first character.
    EXPECT_EQ(hf_StrRChr(szPath, "a"), szPath);
}

TEST(HfStr, Trim) {
    struct Row {
        const char* name;
        const char* text;
        const char* chars;
        const char* right;
        const char* both;
    };
    // Right-only trimming keeps the leading tab of "blanks and tabs". "only set" loses every
    // character.
    const Row rows[] = {
        {"port line", "Proxy port number is: 75, ", ", ", "Proxy port number is: 75",
         "Proxy port number is: 75"},
        {"empty", "", ", ", "", ""},
        {"blanks and tabs", "\t x y \t", " \t", "\t x y", "x y"},
        {"only set", "/\\/", "/\\", "", ""},
        {"nothing to trim", "abc", "/", "abc", "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_StrTrimRight(row.text, row.chars), row.right);
        EXPECT_EQ(hf_StrTrimSet(row.text, row.chars), row.both);
    }
}

TEST(HfStr, FromPtrLenCopyAndCat) {
    const char withNul[] = {'a', '\0', 'b'};
    EXPECT_EQ(hf_StrFromPtrLen(withNul, 3), std::string(withNul, 3));
    EXPECT_EQ(hf_StrFromPtrLen(withNul, -1), "a");
    EXPECT_EQ(hf_StrFromPtrLen(nullptr, 3), "");

    // Sixteen bytes hold "12345" and its NUL.
    char buf[16];
    EXPECT_EQ(hf_StrCpy(buf, "12"), buf);
    EXPECT_EQ(hf_StrCat(buf, "345"), buf);
    EXPECT_STREQ(buf, "12345");
}

}  // namespace
