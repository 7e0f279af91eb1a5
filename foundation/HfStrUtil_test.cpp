/*
 * Table tests of hf_StrUtil option lookup, path parts, extension splitting, case conversion, wide
 * copying, reversal and vectors. Each row is labelled through SCOPED_TRACE, so a failure names its
 * case.
 */
#include "foundation/HfStrUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(HfStrUtil, CmdLineOption) {
    // argv1 ends with "-relevant", which has no value, and holds a bare "-" that matches no name.
    const char* first[] = {"abc", "def", "-speed", "200", "aaa", "-", "zzz", "-relevant"};
    const char* second[] = {"ex.exe", "=a", "2", "--noautodash", "Yes", "/misc", "1"};
    char** argv1 = const_cast<char**>(first);
    char** argv2 = const_cast<char**>(second);
    struct Row {
        const char* name;
        const char* option;
        char** argv;
        int argc;
        unsigned flags;
        const char* expected;
    };
    // "--noautodash" matches only with HF_CMDOPT_WITH_PREFIX, since without it one dash is dropped
    // and "-noautodash" remains. "ex.exe" is argv[0] and still matches, returning "=a".
    const Row rows[] = {
        {"value", "speed", argv1, 8, 0, "200"},
        {"switch", "relevant", argv1, 8, HF_CMDOPT_SWITCH, "1"},
        {"last argument has no value", "relevant", argv1, 8, 0, ""},
        {"absent", "fast", argv1, 8, 0, ""},
        {"with prefix", "--noautodash", argv2, 7, HF_CMDOPT_WITH_PREFIX, "Yes"},
        {"slash prefix", "misc", argv2, 7, 0, "1"},
        {"double dash is not a prefix", "noautodash", argv2, 7, 0, ""},
        {"case folded", "SPEED", argv1, 8, 0, "200"},
        {"case kept", "SPEED", argv1, 8, HF_CMDOPT_CASE_SENSITIVE, ""},
        {"value is taken whatever it is", "ex.exe", argv2, 7, HF_CMDOPT_WITH_PREFIX, "=a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_GetCmdLineOption(row.option, row.argc, row.argv, row.flags), row.expected);
    }
    // "relevant" gives the empty string and "fast" is absent, so "speed" decides with "200".
    EXPECT_EQ(hf_GetCmdLineOptionAny({"relevant", "fast", "speed"}, 8, argv1, 0), "200");
    EXPECT_EQ(hf_GetCmdLineOptionAny({"relevant"}, 8, argv1, 0), "");
}

TEST(HfStrUtil, PathParts) {
    EXPECT_EQ(hf_dirname("c:\\win\\sys.ini"), "c:\\win");
    EXPECT_EQ(hf_dirname(""), ".");
    EXPECT_EQ(hf_dirname("file.txt"), "file.txt");
    // The leading separator is cut off, leaving the empty string rather than "/".
    EXPECT_EQ(hf_dirname("/file"), "");
    EXPECT_EQ(hf_dirname("a/b\\c/d"), "a/b\\c");

    const char* szPath = "c:\\programs\\somefile.dat";
    EXPECT_STREQ(hf_basename(szPath), "somefile.dat");
    // The result points into the same buffer; 12 is the length of "c:\programs\".
    EXPECT_EQ(hf_basename(szPath), szPath + 12);
    EXPECT_STREQ(hf_basename("x/y\\z"), "z");
    EXPECT_STREQ(hf_basename("plain"), "plain");

    struct Row {
        const char* path;
        unsigned flags;
        const char* expected;
    };
    // In "somefile.12_4" the walk stops at '_', which is not a dot, so nothing is dropped.
    // "name.abcde" has five characters after its dot and is kept.
    const Row rows[] = {
        {"c:\\programs\\somefile.1234", 1, "somefile"},
        {"c:\\programs\\somefile.12_4", 1, "somefile.12_4"},
        {"somefile.dat", 1, "somefile"},
        {"name.abcde", 1, "name.abcde"},
        {"name.", 1, "name"},
        {"somefile.dat", 0, "somefile.dat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(hf_basename2(row.path, row.flags), row.expected);
    }
}

TEST(HfStrUtil, SplitNameExt) {
    using Pair = std::pair<std::string, std::string>;
    struct Row {
        const char* path;
        unsigned flags;
        unsigned maxExt;
        Pair expected;
    };
    // The dot in "a.b\" lies in the directory part and is ignored. "file.tar" with a maximum of 2
    // keeps its name whole.
    const Row rows[] = {
        {"", 0, 4, {"", ""}},
        {"dir/file.tar", 0, 4, {"file", "tar"}},
        {"file.a_b", 0, 4, {"file.a_b", ""}},
        {"file.a_b", 1, 4, {"file", "a_b"}},
        {"file.", 0, 4, {"file.", ""}},
        {"file.tar", 0, 2, {"file.tar", ""}},
        {"a.b\\file", 0, 4, {"file", ""}},
        {"x.tar.gz", 0, 4, {"x.tar", "gz"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(hf_SplitNameExt(row.path, row.flags, row.maxExt), row.expected);
    }
}

TEST(HfStrUtil, CaseAndClasses) {
    EXPECT_EQ(hf_StrToLower("abc", -1), "abc");
    // A byte above 0x7F is not a letter and passes unchanged.
    EXPECT_EQ(hf_StrToLower("AbC\xC9", -1), "abc\xC9");
    EXPECT_EQ(hf_StrChangeCase("Ab1", -1, 2), "AB1");
    // An explicit length keeps the embedded NUL and converts the letters on both sides of it.
    EXPECT_EQ(hf_StrChangeCase("a\0b", 3, 2), std::string("A\0B", 3));
    EXPECT_EQ(hf_StrChangeCase("abc", 2, 2), "AB");
    EXPECT_TRUE(hf_IsLetter('q'));
    EXPECT_TRUE(hf_IsLetter('Q'));
    EXPECT_FALSE(hf_IsLetter('1'));
    // Bytes above 0x7F are not letters, whatever they stand for in any code page.
    EXPECT_FALSE(hf_IsLetter('\xE9'));
    EXPECT_FALSE(hf_IsLetter('\0'));
    EXPECT_TRUE(hf_IsLetterOrDigit('7'));
    EXPECT_FALSE(hf_IsLetterOrDigit('_'));
}

TEST(HfStrUtil, WideReverseAndVectors) {
    EXPECT_EQ(hf_WStrToAscii(u"abc"), "abc");
    // Only the low byte of U+0141 is kept, which is 0x41.
    EXPECT_EQ(hf_WStrToAscii(u"ab\u0141", -1), "ab\x41");
    EXPECT_EQ(hf_WStrToAscii(u"abc", 2), "ab");

    char buf[] = "abc";
    EXPECT_STREQ(hf_StrReverse(buf, 3), "cba");
    char two[] = "xy";
    // A length of 1 makes no swap.
    EXPECT_STREQ(hf_StrReverse(two, 1), "xy");
    char four[] = "abcd";
    EXPECT_STREQ(hf_StrReverse(four, 4), "dcba");

    EXPECT_EQ(hf_StrVecFromPtrs({"a", nullptr, "b"}), (std::vector<std::string>{"a", "", "b"}));
    // The embedded NUL cuts the first string to "a".
    EXPECT_EQ(hf_StrVecFromStrs({std::string("a\0b", 3), "c"}), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
