/*
 * Checks the text operations of HfCStrPiece with GoogleTest: construction and access, find, both
 * replace forms and the callback engine behind them, explode, split and implode, trim, the escape
 * scanner, command-line splitting, explodeMulti and explodePath. Most cases are tables of rows run
 * in a loop under SCOPED_TRACE, so a failure names its row. Results that are vectors of pieces are
 * turned into vectors of strings before they are compared. Every piece points into a string
 * literal or a local array that outlives it.
 */
#include "foundation/HfCStrPiece.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hef::HfCStrPiece;
using hef::SExplodeOpts;
using hef::SReplaceOpts;

// Copies each piece's characters into a string so that results compare with EXPECT_EQ against
// plain Texts lists.
std::vector<std::string> texts(const std::vector<HfCStrPiece>& pieces) {
    std::vector<std::string> out;
    hf_PiecesToStrings(pieces, &out);
    return out;
}

using Texts = std::vector<std::string>;

TEST(HfCStrPiece, ConstructionAndAccess) {
    const char* sz = "abc";
    EXPECT_EQ(HfCStrPiece(sz).nLen, 3);
    EXPECT_EQ(HfCStrPiece(sz, 2).toString(), "ab");
    // A null pointer gives an empty piece whatever length is asked for.
    EXPECT_EQ(HfCStrPiece(nullptr, 5).nLen, 0);
    EXPECT_TRUE(HfCStrPiece().isEmpty());
    // The length is 2, but isEmpty also looks at the first character, and that is NUL here.
    EXPECT_TRUE(HfCStrPiece("\0x", 2).isEmpty()) << "a piece that begins with NUL counts as empty";
    EXPECT_FALSE(HfCStrPiece(sz, 1).isEmpty());

    // The scratch text lets the next checks show that copying takes only the pointer and length.
    HfCStrPiece piece(sz, 2);
    piece.strBuf = "scratch";
    const HfCStrPiece copy(piece);
    EXPECT_EQ(copy.pStr, sz);
    EXPECT_EQ(copy.nLen, 2);
    EXPECT_TRUE(copy.strBuf.empty());
    // The length argument, 1, replaces the copied length of 2.
    EXPECT_EQ(HfCStrPiece(piece, 1).toString(), "a");

    piece.set("xyz");
    EXPECT_EQ(piece.toString(), "xyz");
    EXPECT_EQ(piece.strBuf, "scratch") << "set leaves the scratch buffer alone";

    // at() past the length gives NUL without reading behind the piece.
    const char unterminated[2] = {'p', 'q'};
    const HfCStrPiece two(unterminated, 2);
    EXPECT_EQ(two.at(1), 'q');
    // Index 2 equals nLen, so at returns the shared NUL instead of reading past the array, which
    // has no terminator.
    EXPECT_EQ(two.at(2), '\0');
    EXPECT_EQ(HfCStrPiece().at(0), '\0');

    const char withNul[] = {'a', '\0', 'b'};
    // toString keeps the embedded NUL and the 'b' behind it, so the expected value is built with
    // an explicit size.
    EXPECT_EQ(HfCStrPiece(withNul, 3).toString(), std::string(withNul, 3));
}

TEST(HfCStrPiece, Find) {
    const char* szUrl = "http://host/";
    EXPECT_EQ(HfCStrPiece(szUrl).find("HTTP://", static_cast<unsigned>(-1), true), szUrl);
    EXPECT_EQ(HfCStrPiece(szUrl).find("HTTP://"), nullptr);
    const char* szAbc = "abc";
    // An empty needle matches at the first character of a non-empty piece.
    EXPECT_EQ(HfCStrPiece(szAbc).find(""), szAbc);
    EXPECT_EQ(HfCStrPiece().find("a"), nullptr);
    // The piece is empty, so even the empty needle finds nothing.
    EXPECT_EQ(HfCStrPiece("").find(""), nullptr);
    EXPECT_EQ(HfCStrPiece(szAbc, 2).find("c"), nullptr) << "nothing behind the piece is searched";
    // A needle length of 1 uses only "c" of "cd", which matches at offset 2.
    EXPECT_EQ(HfCStrPiece(szAbc).find("cd", 1), szAbc + 2);
}

TEST(HfCStrPiece, Replace) {
    struct Row {
        const char* name;
        std::string text;
        const char* search;
        const char* with;
        SReplaceOpts opts;
        std::string expected;
    };
    // In "no overlap", "aaa" matches "aa" at offset 0 and the scan resumes at offset 2, where only
    // one 'a' is left, so the result is "ba". A limit of -5 behaves like -1.
    const Row rows[] = {
        {"limit 1", "a-a-a", "a", "b", {1, false}, "b-a-a"},
        {"limit 0", "a-a-a", "a", "b", {0, false}, "a-a-a"},
        {"no limit", "a-a-a", "a", "b", {-1, false}, "b-b-b"},
        {"negative limit other than -1", "a-a-a", "a", "b", {-5, false}, "b-b-b"},
        {"no overlap", "aaa", "aa", "b", {-1, false}, "ba"},
        {"case-insensitive", "xXx", "X", "y", {-1, true}, "yyy"},
        {"case-sensitive", "xXx", "X", "y", {-1, false}, "xyx"},
        {"stops at NUL", std::string("a\0a", 3), "a", "b", {-1, false}, std::string("b\0a", 3)},
        {"search longer than text", "ab", "abc", "x", {-1, false}, "ab"},
        {"replacement not searched again", "ab", "a", "aa", {-1, false}, "aab"},
        {"grows", "1 2", " ", "   ", {-1, false}, "1   2"},
        {"deletes", "a--b--", "--", "", {-1, false}, "ab"},
        {"empty search leaves text", "abc", "", "x", {-1, false}, "abc"},
        {"empty text", "", "a", "b", {-1, false}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The explicit size keeps the embedded NUL of the "stops at NUL" row inside the piece;
        // measuring up to the first NUL would cut the text at offset 1.
        const HfCStrPiece piece(row.text.data(), static_cast<int>(row.text.size()));
        EXPECT_EQ(piece.replace(HfCStrPiece(row.search), HfCStrPiece(row.with), row.opts), row.expected);
    }
    // A default piece has a null pointer and yields an empty result.
    EXPECT_EQ(HfCStrPiece().replace(HfCStrPiece("a"), HfCStrPiece("b"), SReplaceOpts()), "");
}

TEST(HfCStrPiece, ReplaceLists) {
    const HfCStrPiece text("ab__cd--ef__gh");
    const char* searches[] = {"__", "--", nullptr};
    const char* replacements[] = {"==", "++", nullptr};
    const char* oneReplacement[] = {"**", nullptr};
    EXPECT_EQ(text.replace(searches, replacements, {-1, false}), "ab==cd++ef==gh");
    // The replacement list is shorter than the search list, so "**", the last replacement, serves
    // both searches.
    EXPECT_EQ(text.replace(searches, oneReplacement, {-1, false}), "ab**cd**ef**gh");
    EXPECT_EQ(text.replace(searches, nullptr, {-1, false}), "abcdefgh");
    // The limit counts replacements across all search texts: "__" and "--" use up both, and the
    // second "__" is left.
    EXPECT_EQ(text.replace(searches, replacements, {2, false}), "ab==cd++ef__gh");

    // The first search text in list order wins at a position, not the longest.
    const char* overlapping[] = {"a", "ab", nullptr};
    const char* marks[] = {"1", "2", nullptr};
    // At offsets 0 and 2, "a" comes first in the list and wins over "ab", so each 'b' is copied
    // unchanged.
    EXPECT_EQ(HfCStrPiece("abab").replace(overlapping, marks, {-1, false}), "1b1b");

    // The empty search is skipped, and "b" is still search 1, so it takes marks[1], "2".
    const char* withEmpty[] = {"", "b", nullptr};
    EXPECT_EQ(HfCStrPiece("abc").replace(withEmpty, marks, {-1, false}), "a2c")
        << "empty search text is skipped";
}

// Records every output call as its own string, so the checks can see how the engine splits its
// output into runs.
class RecordingCalb : public hef::HfIStrReplCalb<char> {
  public:
    void output(const char* p, int nLen) override { calls.emplace_back(p, static_cast<std::size_t>(nLen)); }
    std::vector<std::string> calls;
};

TEST(HfCStrPiece, ReplaceCalbGivesRunsAndReplacementsInOrder) {
    const HfCStrPiece search("x");
    const HfCStrPiece with("Y");
    RecordingCalb calb;
    hef::SReplaceCalbArgs args;
    args.opts = SReplaceOpts(1, false);
    args.pOut = &calb;
    HfCStrPiece("axbxc").replaceCalb(&search, 1, &with, 1, &args);
    // With a limit of 1, the text after the only replacement comes out as a single run, "bxc".
    EXPECT_EQ(calb.calls, (Texts{"a", "Y", "bxc"}));
    // The engine counted args.opts.nLimit down from 1 to 0.
    EXPECT_EQ(args.opts.nLimit, 0);

    RecordingCalb unlimited;
    args.opts = SReplaceOpts(-1, false);
    args.pOut = &unlimited;
    HfCStrPiece("axbxc").replaceCalb(&search, 1, &with, 1, &args);
    EXPECT_EQ(args.opts.nLimit, -1) << "a negative limit is not counted down";
    EXPECT_EQ(unlimited.calls, (Texts{"a", "Y", "b", "Y", "c"}));
}

TEST(HfCStrPiece, Explode) {
    struct Row {
        const char* name;
        const char* text;
        const char* sep;
        SExplodeOpts opts;
        Texts expected;
    };
    // Brace rows with an int count such as 2 or -1 pick the int constructor, and 2u picks the
    // unsigned one. A count of 0 stores nothing. An empty text gives one empty piece only when
    // bKeepEmpty is set.
    const Row rows[] = {
        {"default", "ab__cd__ef", "__", hef::s_explodeOptsDflt, {"ab", "cd", "ef"}},
        {"skip empty", "a,,b", ",", {}, {"a", "b"}},
        {"keep empty", "a,,b", ",", {true, -1, false, false}, {"a", "", "b"}},
        {"trailing sep", "a,", ",", {}, {"a"}},
        {"trailing sep kept", "a,", ",", {true, static_cast<unsigned>(-1), false, false}, {"a", ""}},
        {"max count 2", "a,b,c", ",", {false, 2, false, false}, {"a", "b"}},
        {"unsigned max count", "a,b,c", ",", {false, 2u, false, false}, {"a", "b"}},
        {"max count 0", "a,b,c", ",", {false, 0, false, false}, {}},
        {"include separator", "a,b", ",", {false, static_cast<unsigned>(-1), false, true}, {"a,", "b"}},
        {"empty text", "", ",", {}, {}},
        {"empty text kept", "", ",", {true, static_cast<unsigned>(-1), false, false}, {""}},
        {"no separator", "abc", ",", {}, {"abc"}},
        {"case-insensitive", "aXbxc", "x", {false, static_cast<unsigned>(-1), true, false}, {"a", "b", "c"}},
        {"header list", "Cookie,Range,Content-Type", ",", {}, {"Cookie", "Range", "Content-Type"}},
        {"empty separator leaves text", "a,b", "", {}, {"a,b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(HfCStrPiece(row.text).explode2(HfCStrPiece(row.sep), row.opts)), row.expected);
    }
}

// explode appends after the existing "first" entry, and the pieces it adds point into sz itself
// rather than into copies.
TEST(HfCStrPiece, ExplodeAppendsAndPointsIntoTheText) {
    const char* sz = "x;y";
    std::vector<HfCStrPiece> out{HfCStrPiece("first")};
    HfCStrPiece::explode(HfCStrPiece(sz), HfCStrPiece(";"), &out, hef::s_explodeOptsDflt);
    EXPECT_EQ(texts(out), (Texts{"first", "x", "y"}));
    EXPECT_EQ(out[1].pStr, sz);
    EXPECT_EQ(out[2].pStr, sz + 2);
}

TEST(HfCStrPiece, SplitAndImplode) {
    const HfCStrPiece piece("abcdef12345");
    const std::vector<HfCStrPiece> fromStart = piece.split(3);
    // The 11 characters split from the start into groups of 3, so the last piece is the short one,
    // "45".
    EXPECT_EQ(texts(fromStart), (Texts{"abc", "def", "123", "45"}));
    EXPECT_EQ(HfCStrPiece::implode(fromStart, "+"), "abc+def+123+45");
    const std::vector<HfCStrPiece> fromEnd = piece.split(-3);
    // Counting from the end, 11 % 3 = 2, so the first piece is "ab" and groups of 3 follow.
    EXPECT_EQ(texts(fromEnd), (Texts{"ab", "cde", "f12", "345"}));
    EXPECT_EQ(HfCStrPiece::implode(fromEnd, "-"), "ab-cde-f12-345");
    // Six characters divide evenly by 3, so no short piece appears.
    EXPECT_EQ(texts(HfCStrPiece("abcdef").split(-3)), (Texts{"abc", "def"}));
    EXPECT_EQ(texts(HfCStrPiece("ab").split(-5)), (Texts{"ab"}));
    EXPECT_EQ(texts(piece.split(0)), (Texts{"abcdef12345"}));

    // An empty piece still gives one copy for size 0, but no pieces for a positive or negative
    // size.
    EXPECT_EQ(HfCStrPiece().split(0).size(), 1u);
    EXPECT_TRUE(HfCStrPiece().split(2).empty());
    EXPECT_TRUE(HfCStrPiece().split(-2).empty());

    // A null separator joins the pieces with nothing between them.
    EXPECT_EQ(HfCStrPiece::implode(fromStart, nullptr), "abcdef12345");
    EXPECT_EQ(HfCStrPiece::implode({}, ","), "");
}

TEST(HfCStrPiece, Trim) {
    HfCStrPiece piece("_abc_");
    EXPECT_EQ(piece.trim("_").toString(), "abc");
    // nMax 1 removes only one of the two leading 'x'.
    EXPECT_EQ(HfCStrPiece("xxa").trimLeft("x", 1).toString(), "xa");
    EXPECT_EQ(HfCStrPiece("axx").trimRight("x", 0).toString(), "axx");
    EXPECT_EQ(HfCStrPiece("__a__").trim("_", 1).toString(), "_a_") << "each side counts for itself";
    EXPECT_EQ(HfCStrPiece("___").trim("_").toString(), "");
    // The set holds only ' ' before its NUL, so the tab is not in the set and trimming stops
    // there.
    EXPECT_EQ(HfCStrPiece(" \t a").trimLeft(std::string(" \0\t", 3)).toString(), "\t a")
        << "the set ends at its first NUL";
}

TEST(HfCStrPiece, EscapedSubString) {
    const HfCStrPiece piece("abc^]def]ghi");
    const HfCStrPiece escapes("^");
    const HfCStrPiece terminators("]");
    const HfCStrPiece noStops;
    // Scanning "abc^]def]ghi" counts a, b, c (3), then the escape and the ']' it protects (5),
    // then d, e, f (8); the next ']' is not taken, so the result is 8.
    EXPECT_EQ(piece.getEscapedSubString(escapes, terminators, noStops, false, false, false, nullptr, nullptr),
              8);

    int nLen = 0;
    EXPECT_EQ(piece.getEscapedSubString2(escapes, terminators, noStops, 2, &nLen), "abc]def");
    EXPECT_EQ(nLen, 8);
    EXPECT_EQ(piece.getEscapedSubString2(escapes, terminators, noStops, 0, nullptr), "abc^]def");

    std::string strOut;
    const char* pWhich = nullptr;
    const HfCStrPiece twoTerminators(")]");
    EXPECT_EQ(
        piece.getEscapedSubString(escapes, twoTerminators, noStops, false, true, false, &strOut, &pWhich), 9);
    EXPECT_EQ(strOut, "abc]def]");
    // pWhich points at ']', index 1 of ")]".
    EXPECT_EQ(pWhich, twoTerminators.pStr + 1);

    // An escape does not protect from a stop character.
    const HfCStrPiece stops(";");
    strOut.clear();
    pWhich = nullptr;
    // "ab^;cd" counts a, b and the escape (3); ';' still stops the scan, is taken (4), and the
    // escape is dropped from the output.
    EXPECT_EQ(HfCStrPiece("ab^;cd").getEscapedSubString(escapes, terminators, stops, false, false, true,
                                                        &strOut, &pWhich),
              4);
    EXPECT_EQ(strOut, "ab;");
    EXPECT_EQ(pWhich, stops.pStr);

    // Escaped escape, escape at the end, case-insensitive terminator.
    EXPECT_EQ(HfCStrPiece("a^^]b").getEscapedSubString2(escapes, terminators, noStops, 2, nullptr), "a^");
    // A trailing escape is consumed (3), but it adds nothing to the output.
    EXPECT_EQ(HfCStrPiece("ab^").getEscapedSubString2(escapes, terminators, noStops, 2, &nLen), "ab");
    EXPECT_EQ(nLen, 3);
    // Flags bit 0 lets 'X' match the terminator "x"; with flags 0 it does not, and the whole text
    // is returned.
    EXPECT_EQ(HfCStrPiece("abXcd").getEscapedSubString2(escapes, HfCStrPiece("x"), noStops, 1, nullptr),
              "ab");
    EXPECT_EQ(HfCStrPiece("abXcd").getEscapedSubString2(escapes, HfCStrPiece("x"), noStops, 0, nullptr),
              "abXcd");
    // An embedded NUL ends the scan.
    EXPECT_EQ(HfCStrPiece("ab\0]", 4).getEscapedSubString2(escapes, terminators, noStops, 0, &nLen), "ab");
}

TEST(HfCStrPiece, CommandLineArgv) {
    struct Row {
        const char* name;
        const char* line;
        Texts expected;
    };
    // In "quote inside word", each quote ends the current argument and starts a new one, giving
    // "ab", "c d" and "ef".
    const Row rows[] = {
        {"quoted", "ex.exe -a \"ab cd\" --pro", {"ex.exe", "-a", "ab cd", "--pro"}},
        {"unterminated quote", "a 'b c", {"a", "b c"}},
        {"empty quotes", "a \"\" b", {"a", "", "b"}},
        {"blank runs", "  a   b  ", {"a", "b"}},
        {"tab is ordinary", "a\tb c", {"a\tb", "c"}},
        {"quote inside word", "ab\"c d\"ef", {"ab", "c d", "ef"}},
        {"empty", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(HfCStrPiece(row.line).toCommandLineArgv()), row.expected);
    }
    // The quotes are not part of the argument pieces, as the joined result shows.
    EXPECT_EQ(HfCStrPiece::implode(HfCStrPiece("ex.exe -a \"ab cd\" --pro").toCommandLineArgv(), "=="),
              "ex.exe==-a==ab cd==--pro");
}

TEST(HfCStrPiece, ExplodeMultiAndPath) {
    std::vector<HfCStrPiece> seps{HfCStrPiece("/"), HfCStrPiece("\\")};
    EXPECT_EQ(texts(HfCStrPiece("a/b\\c").explodeMulti(seps, SExplodeOpts())), (Texts{"a", "b", "c"}));
    // explodeMulti leaves a NUL-terminated copy of each separator in its strBuf, which is why seps
    // is passed as non-const.
    EXPECT_EQ(seps[0].strBuf, "/");
    EXPECT_EQ(texts(HfCStrPiece("a/b\\c").explodeMulti(seps, {false, 1, false, false})),
              (Texts{"a", "b\\c"}));
    // Only "a/b" lies inside the piece, so the "/c" behind it is never seen.
    EXPECT_EQ(texts(HfCStrPiece("a/b/c", 3).explodeMulti(seps, SExplodeOpts())), (Texts{"a", "b"}));
    // The second "/" cuts off an empty piece; because bKeepEmpty is set it is kept, and with
    // bIncludeSeparator it holds just "/".
    EXPECT_EQ(texts(HfCStrPiece("a//b").explodeMulti(seps, {true, static_cast<unsigned>(-1), false, true})),
              (Texts{"a/", "/", "b"}));

    // On equal offsets the earlier separator wins.
    std::vector<HfCStrPiece> overlapping{HfCStrPiece("ab"), HfCStrPiece("a")};
    // "ab" and "a" both occur at offset 1; "ab" comes first in the list, so it is the one removed.
    EXPECT_EQ(texts(HfCStrPiece("xaby").explodeMulti(overlapping, SExplodeOpts())), (Texts{"x", "y"}));

    std::vector<HfCStrPiece> none;
    EXPECT_EQ(texts(HfCStrPiece("a/b").explodeMulti(none, SExplodeOpts())), (Texts{"a/b"}));
    EXPECT_TRUE(HfCStrPiece().explodeMulti(none, SExplodeOpts()).empty());
    std::vector<HfCStrPiece> emptySep{HfCStrPiece("")};
    // The empty separator is skipped, so the text is left whole.
    EXPECT_EQ(texts(HfCStrPiece("a/b").explodeMulti(emptySep, SExplodeOpts())), (Texts{"a/b"}));

    // The leading "/" cuts off an empty component, which is dropped.
    EXPECT_EQ(texts(HfCStrPiece("/usr\\lib/x").explodePath(0)), (Texts{"usr", "lib", "x"}));
    EXPECT_TRUE(HfCStrPiece().explodePath(0).empty());
    // Flags bit 0 turns the empty result into a single empty piece.
    EXPECT_EQ(texts(HfCStrPiece().explodePath(1)), (Texts{""}));
}

}  // namespace
