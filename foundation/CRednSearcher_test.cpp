/*
 * Checks which of three paths CRednSearcher takes for a pattern and its flags. It also checks that
 * the Literal and CaselessLiteral paths report exactly what the same pattern reports when
 * RDF_NoLiteral forces it onto the Regex path. Each search goes through search(), which runs
 * visitMatches with a CRecorder sink and packs the compile result, the SRednVisit counters and
 * every recorded offset vector into an SOutcome. expectSameAsTheLibrary builds both searchers,
 * asserts their paths, then compares the two outcomes whole. Fixed tables, needles placed across
 * window edges, seeded random texts and a sweep over all non-ASCII code points feed that
 * comparison.
 */
#include "foundation/CRednSearcher.h"

#include "foundation/Redn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Path = CRednSearcher::EPath;

// Turns a path into a name so that ASSERT_STREQ and EXPECT_STREQ print readable values on failure;
// a value outside the three enumerators gives "?".
const char* pathName(Path path) {
    switch (path) {
        case Path::Regex:
            return "Regex";
        case Path::Literal:
            return "Literal";
        case Path::CaselessLiteral:
            return "CaselessLiteral";
    }
    return "?";
}
using Offsets = std::vector<size_t>;  // a match's offset vector, as the sink receives it

// Records what a search passes on; answers false once it has taken uStopAfter matches.
class CRecorder : public IRednMatchSink {
  public:
    // The default ~0u is the largest unsigned, so a default recorder never asks to stop in any
    // subject these tests build.
    explicit CRecorder(unsigned uStopAfterIn = ~0u) : uStopAfter(uStopAfterIn) {}

    // Copies uPairCount pairs of offsets, 2 * uPairCount values, from the search's vector, then
    // answers whether to go on: with uStopAfter 2 the second match makes the size 2, 2 < 2 is
    // false, and the search is told to stop.
    bool onMatch(const size_t* pOvector, unsigned uPairCount) override {
        matches.emplace_back(pOvector, pOvector + 2 * uPairCount);
        return matches.size() < uStopAfter;
    }

    std::vector<Offsets> matches;

  private:
    unsigned uStopAfter;
};

// Everything a search gives: whether it ran, its outcome and the matches it passed on.
struct SOutcome {
    bool bCompiled = false;
    // Value-initialized, so the fields that operator== reads are zero when nothing writes them.
    SRednVisit visit{};
    std::vector<Offsets> matches;

    // Compares numMatches, bHasMoreMatches and bLimitHit one by one, plus the compile result and
    // the recorded offsets in order, so two searches agree only if they found the same matches at
    // the same offsets and reported the same flags.
    bool operator==(const SOutcome& other) const {
        return bCompiled == other.bCompiled && visit.numMatches == other.visit.numMatches &&
               visit.bHasMoreMatches == other.visit.bHasMoreMatches &&
               visit.bLimitHit == other.visit.bLimitHit && matches == other.matches;
    }
};

// gtest uses this to print an SOutcome when EXPECT_EQ fails; bHasMoreMatches is compared but not
// printed.
std::ostream& operator<<(std::ostream& os, const SOutcome& outcome) {
    os << "compiled " << outcome.bCompiled << ", " << outcome.visit.numMatches << " matches, limit hit "
       << outcome.visit.bLimitHit << ":";
    for (const Offsets& offsets : outcome.matches) {
        os << " (";
        // Printed as signed, so an offset of all one bits shows as -1 rather than as a huge
        // number.
        for (size_t u : offsets) os << static_cast<long long>(u) << " ";
        os << ")";
    }
    return os;
}

// Runs one search with a fresh CRecorder; bCompiled is visitMatches's return value, and the
// recorded matches are moved out so the outcome holds everything the sink saw.
SOutcome search(const CRednSearcher& searcher, const std::string& strSubject, int nMax,
                unsigned uStopAfter = ~0u) {
    SOutcome outcome;
    CRecorder recorder(uStopAfter);
    outcome.bCompiled = searcher.visitMatches(strSubject.data(), static_cast<int>(strSubject.size()), nMax,
                                              &recorder, &outcome.visit);
    outcome.matches = std::move(recorder.matches);
    return outcome;
}

// The same search by the searcher's own path and by the library, whose path is asserted.
void expectSameAsTheLibrary(const std::string& strPattern, const std::string& strSubject, int nMax, Path path,
                            unsigned uStopAfter = ~0u) {
    // Flags 0 let the searcher pick its own path; the RDF_NoLiteral searcher is the reference run,
    // asserted below to be on the Regex path.
    const CRednSearcher fast(strPattern, 0);
    const CRednSearcher library(strPattern, RDF_NoLiteral);
    // ASSERT_* returns only from this helper, so the caller's loop goes on with the next row after
    // a path mismatch.
    ASSERT_STREQ(pathName(fast.path()), pathName(path));
    ASSERT_STREQ(pathName(library.path()), pathName(Path::Regex));
    // Both runs share nMax and uStopAfter, so limits and early stops must also behave alike.
    EXPECT_EQ(search(fast, strSubject, nMax, uStopAfter), search(library, strSubject, nMax, uStopAfter));
}

std::string repeated(const std::string& strPiece, size_t uCount) {
    std::string strText;
    for (size_t i = 0; i < uCount; ++i) strText += strPiece;
    return strText;
}

// Each row pairs a pattern and flags with the expected path. Per the table, a (?i) prefix keeps a
// byte search only for ASCII needles without k or s. Any other option, a metacharacter, an escape
// of a letter, digit or blank, a pattern that fails to compile, RDF_NoUtf8, RDF_Anchored and
// RDF_NoLiteral all lead to Regex, while RDF_Ungreedy and RDF_NoJit keep Literal.
TEST(CRednSearcher, TakesTheByteSearchOnlyForPlainLiterals) {
    struct Row {
        const char* name;
        std::string pattern;
        unsigned flags;
        Path path;
    } rows[] = {
        {"literal", "foo", 0, Path::Literal},
        {"escaped literal", Redn_EscapeLiteral("a.b*c(d)[e]{f}|g?h+i^j$k\\l-m", -1), 0, Path::Literal},
        {"escaped slash of a slash pattern", "a\\/b", 0, Path::Literal},
        {"multi-byte literal", "K\xC3\xB6ln", 0, Path::Literal},
        {"empty pattern", "", 0, Path::Literal},
        {"caseless ASCII", "(?i)foo bar-1", 0, Path::CaselessLiteral},
        {"caseless empty", "(?i)", 0, Path::CaselessLiteral},
        {"caseless K", "(?i)kelvin", 0, Path::Regex},
        {"caseless S", "(?i)past", 0, Path::Regex},
        {"caseless non-ASCII", "(?i)k\xC3\xB6ln", 0, Path::Regex},
        {"other option", "(?m)foo", 0, Path::Regex},
        {"two options", "(?im)foo", 0, Path::Regex},
        {"quantifier", "fo+", 0, Path::Regex},
        {"dot", "f.o", 0, Path::Regex},
        {"escape of a letter", "a\\d", 0, Path::Regex},
        {"escape of a digit", "a\\1", 0, Path::Regex},
        {"escape of a blank", "a\\ b", 0, Path::Regex},
        {"backslash at the end", "a\\", 0, Path::Regex},
        {"closing bracket", "a]", 0, Path::Regex},
        {"invalid UTF-8 does not compile", "\xC3", 0, Path::Regex},
        {"too large to compile", repeated("abcdefgh", 20000), 0, Path::Regex},
        {"byte mode", "foo", RDF_NoUtf8, Path::Regex},
        {"anchored", "foo", RDF_Anchored, Path::Regex},
        {"forced to the library", "foo", RDF_NoLiteral, Path::Regex},
        {"ungreedy changes no literal", "foo", RDF_Ungreedy, Path::Literal},
        {"interpreter changes no literal", "foo", RDF_NoJit, Path::Literal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(pathName(CRednSearcher(row.pattern, row.flags).path()), pathName(row.path));
    }
}

// Runs each row through expectSameAsTheLibrary, so the byte search must reproduce the Regex path's
// counts, flags and offsets. Rows cover overlapping candidates, multi-byte neighbours, invalid
// UTF-8, NUL bytes, line ends, limits of 0, 1, 2 and 10 against three matches, empty needles and a
// long subject.
TEST(CRednSearcher, LiteralsFindWhatTheLibraryFinds) {
    // An 11-byte piece repeated 20000 times, a subject of 220000 bytes.
    const std::string strLong = repeated("text K\xC3\xB6ln ", 20000);
    struct Row {
        const char* name;
        std::string pattern;
        std::string subject;
        int max;
        Path path;
    } rows[] = {
        {"ASCII", "foo", "a foo b foofoo", -1, Path::Literal},
        {"match at the start and at the end", "foo", "foo and foo", -1, Path::Literal},
        {"whole subject", "foo", "foo", -1, Path::Literal},
        {"no match", "foo", "fo of oof", -1, Path::Literal},
        {"overlapping candidates", "aaa", "aaaaa", -1, Path::Literal},
        {"overlapping candidates, two fit", "aa", "aaaaa", -1, Path::Literal},
        {"multi-byte needle", "\xC3\xB6", "K\xC3\xB6ln k\xC3\xB6ln \xC3\xB6", -1, Path::Literal},
        {"multi-byte neighbours", "\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC x\xE2\x82\xAC", -1,
         Path::Literal},
        {"ASCII needle among multi-byte characters", "ln", "K\xC3\xB6ln \xF0\x9F\x98\x80ln", -1,
         Path::Literal},
        {"invalid UTF-8 never matches", "foo", "foo \xFF foo", -1, Path::Literal},
        {"invalid UTF-8 at the end", "foo", "foo foo\xC3", -1, Path::Literal},
        {"surrogate never matches", "foo", "foo \xED\xA0\x80", -1, Path::Literal},
        {"empty subject", "foo", "", -1, Path::Literal},
        {"NUL bytes", "foo", std::string("a\0foo\0foo\0", 10), -1, Path::Literal},
        {"needle of NUL-free bytes next to NUL", "b", std::string("\0b\0", 3), -1, Path::Literal},
        {"line ends in the needle", "\nb", "a\r\nb\nb", -1, Path::Literal},
        {"CR LF needle", "\r\n", "x\r\n\r\ny\r\n", -1, Path::Literal},
        {"escaped specials", Redn_EscapeLiteral("a.b*c(d)", -1), "axb a.b*c(d) a.b*c(d)", -1, Path::Literal},
        {"escaped slash", "a\\/b", "a/b ab a//b a/b", -1, Path::Literal},
        {"limit 1", "o", "ooo", 1, Path::Literal},
        {"limit 2", "o", "ooo", 2, Path::Literal},
        {"limit 0", "o", "ooo", 0, Path::Literal},
        {"limit above the matches", "o", "ooo", 10, Path::Literal},
        {"empty needle", "", "abc", -1, Path::Literal},
        {"long subject", "K\xC3\xB6ln", strLong, -1, Path::Literal},
        {"caseless", "(?i)foo", "FOO fOo foo Foo", -1, Path::CaselessLiteral},
        {"caseless Z", "(?i)zoo", "ZOO zoo Zoo", -1, Path::CaselessLiteral},
        // Every letter but K and S (which go to the library), in both cases in the needle and the subject.
        {"caseless letters, small needle", "(?i)abcdefghijlmnopqrtuvwxyz",
         "ABCDEFGHIJLMNOPQRTUVWXYZ abcdefghijlmnopqrtuvwxyz aBcDeFgHiJlMnOpQrTuVwXyZ", -1,
         Path::CaselessLiteral},
        {"caseless letters, capital needle", "(?i)ABCDEFGHIJLMNOPQRTUVWXYZ",
         "ABCDEFGHIJLMNOPQRTUVWXYZ abcdefghijlmnopqrtuvwxyz aBcDeFgHiJlMnOpQrTuVwXyZ", -1,
         Path::CaselessLiteral},
        {"caseless with non-letters", "(?i)a-1 \\[b\\]", "A-1 [B] a-1 [b] A_1 [B]", -1,
         Path::CaselessLiteral},
        {"caseless next to multi-byte characters", "(?i)ln", "K\xC3\xB6LN K\xC3\xB6ln", -1,
         Path::CaselessLiteral},
        {"caseless overlapping candidates", "(?i)aa", "aAaAa", -1, Path::CaselessLiteral},
        {"caseless invalid UTF-8", "(?i)foo", "FOO \xC0\x80", -1, Path::CaselessLiteral},
        {"caseless limit", "(?i)o", "oOo", 2, Path::CaselessLiteral},
        {"caseless empty needle", "(?i)", "abc", -1, Path::CaselessLiteral},
        {"caseless NUL bytes", "(?i)b", std::string("\0B\0b", 4), -1, Path::CaselessLiteral},
        {"caseless long subject", "(?i)LN ", strLong, -1, Path::CaselessLiteral},
        {"caseless K goes to the library", "(?i)k", "k K \xE2\x84\xAA", -1, Path::Regex},
        {"caseless S goes to the library", "(?i)s", "s S \xC5\xBF", -1, Path::Regex},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectSameAsTheLibrary(row.pattern, row.subject, row.max, row.path);
    }
}

TEST(CRednSearcher, CaselessSearchAcrossItsWindows) {
    // Needles of 7 bytes and of 8000 bytes (about the longest literal that the library compiles) at
    // places that cut across the edges of the windows of folded bytes, in capitals and small letters.
    std::string strShort = "NeeDle.";
    std::string strLong;
    // Cycles 'a' to 'g' until the needle is 8000 bytes long: abcdefgabc and so on.
    for (size_t i = 0; strLong.size() < 8000; ++i) strLong += static_cast<char>('a' + i % 7);
    for (const std::string* pNeedle : {&strShort, &strLong}) {
        SCOPED_TRACE(pNeedle->size());
        // 307200 bytes of 'x', a letter in neither needle, so matches can come only from the
        // planted text.
        std::string strSubject(300 * 1024, 'x');
        // Starts at 0, at 65530 (the short needle then spans 65530 to 65536), at 65536 - n + 1 so
        // that the last byte falls on offset 65536, just past 131072, at 200000, and flush with
        // the subject's end.
        for (size_t uAt : {size_t{0}, size_t{65530}, size_t{65536} - pNeedle->size() + 1, size_t{131072} + 3,
                           size_t{200000}, strSubject.size() - pNeedle->size()}) {
            for (size_t i = 0; i < pNeedle->size(); ++i) {
                const char c = (*pNeedle)[i];
                // Letters at subject offsets divisible by 3 become capitals, so each copy mixes
                // cases differently from the needle; 'N', 'D' and '.' stay as they are.
                strSubject[uAt + i] =
                    (uAt + i) % 3 == 0 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            }
        }
        // Escaping makes '.' literal, and the (?i) prefix must select the caseless byte search.
        expectSameAsTheLibrary("(?i)" + Redn_EscapeLiteral(pNeedle->c_str(), -1), strSubject, -1,
                               Path::CaselessLiteral);
    }
}

TEST(CRednSearcher, RandomLiteralsFindWhatTheLibraryFinds) {
    // Subjects and needles of a few characters that make near misses likely: letters in both cases,
    // K and S with their wide caseless partners, multi-byte characters, NUL and line ends.
    const std::vector<std::string> pieces = {
        "a", "A", "b", "k", "K", "\xE2\x84\xAA", "s", "\xC5\xBF", "\xC3\xA9", "\0", "\n", "\r", "-", "."};
    // A fixed seed makes every run draw the same 3000 cases.
    std::mt19937 random(4242u);
    std::uniform_int_distribution<size_t> pieceOf(0, pieces.size() - 1);
    auto text = [&](unsigned uPieces) {
        std::string strText;
        for (unsigned k = 0; k < uPieces; ++k) strText += pieces[pieceOf(random)];
        return strText;
    };
    for (unsigned i = 0; i < 3000; ++i) {
        // Subjects grow from 0 to 39 pieces and start over every 40 iterations.
        const std::string strSubject = text(i % 40);
        // Needles have 1 to 3 pieces.
        std::string strNeedle = text(1 + i % 3);
        // Redn_EscapeLiteral receives c_str(), so a NUL inside the needle would cut it short;
        // removing NULs keeps the needle and the escaped pattern the same text.
        strNeedle.erase(std::remove(strNeedle.begin(), strNeedle.end(), '\0'), strNeedle.end());
        const std::string strLiteral = Redn_EscapeLiteral(strNeedle.c_str(), -1);
        SCOPED_TRACE(testing::Message() << "needle '" << strNeedle << "' subject '" << strSubject << "'");
        // Every fifth case caps the search at 2 matches.
        expectSameAsTheLibrary(strLiteral, strSubject, i % 5 == 0 ? 2 : -1, Path::Literal);
        // The caseless run is compared without a path check, because needles with K, k, S, s or
        // non-ASCII pieces go to Regex and others to CaselessLiteral.
        const CRednSearcher caseless("(?i)" + strLiteral, 0);
        EXPECT_EQ(search(caseless, strSubject, -1),
                  search(CRednSearcher("(?i)" + strLiteral, RDF_NoLiteral), strSubject, -1));
        // Stops at the first failing case so one mismatch does not produce thousands of messages.
        if (HasFailure()) return;
    }
}

// The UTF-8 text of a code point.
std::string utf8(unsigned uCode) {
    std::string strText;
    if (uCode < 0x80) {
        strText += static_cast<char>(uCode);
    } else if (uCode < 0x800) {
        strText += static_cast<char>(0xC0 | uCode >> 6);
        strText += static_cast<char>(0x80 | (uCode & 0x3F));
    } else if (uCode < 0x10000) {
        strText += static_cast<char>(0xE0 | uCode >> 12);
        strText += static_cast<char>(0x80 | (uCode >> 6 & 0x3F));
        strText += static_cast<char>(0x80 | (uCode & 0x3F));
    } else {
        strText += static_cast<char>(0xF0 | uCode >> 18);
        strText += static_cast<char>(0x80 | (uCode >> 12 & 0x3F));
        strText += static_cast<char>(0x80 | (uCode >> 6 & 0x3F));
        strText += static_cast<char>(0x80 | (uCode & 0x3F));
    }
    return strText;
}

// True when the pattern finds exactly one match; the limit of 1 caps the count, and a null result
// counts as no match.
bool matchesOnce(const std::string& strPattern, const std::string& strSubject) {
    SRednMatchAllResult* pResult = Redn_CompileAndMatchAll(strPattern.c_str(), strSubject.data(),
                                                           static_cast<int>(strSubject.size()), 0, 1);
    const bool bMatched = pResult && pResult->numMatches == 1;
    Redn_FreeMatchAllResult(pResult);
    return bMatched;
}

// Derives from the library itself which ASCII characters have a non-ASCII caseless partner, then
// checks that exactly those send a one-character caseless pattern to Regex.
TEST(CRednSearcher, CaselessByteSearchExactlyWhereTheLibraryPairsASCIIWithASCIIOnly) {
    // Every code point outside ASCII (surrogates aside): the ones that a caseless class of every
    // ASCII character but NUL matches are the caseless partners of ASCII characters.
    std::string strSubject;
    // Covers 0x80 to 0x10FFFF without 0xD800 to 0xDFFF, about 4.4 MB of UTF-8.
    for (unsigned uCode = 0x80; uCode <= 0x10FFFF; ++uCode) {
        if (uCode < 0xD800 || uCode > 0xDFFF) strSubject += utf8(uCode);
    }
    // Each match is one character, so the first pair of each match gives the partner's bytes; -1
    // asks for all matches.
    SRednMatchAllResult* pResult = Redn_CompileAndMatchAll("(?i)[\\x{1}-\\x{7F}]", strSubject.data(),
                                                           static_cast<int>(strSubject.size()), 0, -1);
    ASSERT_NE(pResult, nullptr);
    // A hit limit would mean the partner list might be incomplete.
    EXPECT_EQ(pResult->bLimitHit, 0);
    std::vector<std::string> partners;  // in order of code point
    for (unsigned m = 0; m < pResult->numMatches; ++m) {
        const SRednPair& pair = pResult->pMatches[m].pPairs[0];
        partners.emplace_back(strSubject, static_cast<size_t>(pair.nOffset),
                              static_cast<size_t>(pair.nLength));
    }
    Redn_FreeMatchAllResult(pResult);
    EXPECT_EQ(partners, (std::vector<std::string>{"\xC5\xBF", "\xE2\x84\xAA"}));  // U+017F, U+212A

    // The ASCII characters with such a partner, and the way a caseless searcher of each one goes.
    std::string strWithWidePartner;
    for (char c = 1; c > 0; ++c) {
        const std::string strPattern = "(?i)" + Redn_EscapeLiteral(std::string(1, c).c_str(), -1);
        // A character has a wide partner if its caseless one-character pattern matches one of the
        // partners.
        const bool bWide = std::any_of(partners.begin(), partners.end(), [&](const std::string& strWide) {
            return matchesOnce(strPattern, strWide);
        });
        if (bWide) strWithWidePartner += c;
        SCOPED_TRACE(static_cast<int>(c));
        // The searcher must fall back to Regex for exactly those characters and use the byte
        // search for all others.
        EXPECT_STREQ(pathName(CRednSearcher(strPattern, 0).path()),
                     pathName(bWide ? Path::Regex : Path::CaselessLiteral));
    }
    EXPECT_EQ(strWithWidePartner, "KSks");
}

// A sink that says stop after the second of four matches leaves numMatches at the two taken, on
// each of the three paths, and the result must equal the Regex reference.
TEST(CRednSearcher, ASinkThatSaysStopEndsTheSearch) {
    for (const char* szPattern : {"o", "(?i)o", "o+"}) {
        SCOPED_TRACE(szPattern);
        const CRednSearcher searcher(szPattern, 0);
        const SOutcome outcome = search(searcher, "o o o o", -1, 2);
        EXPECT_EQ(outcome.visit.numMatches, 2u);
        EXPECT_EQ(outcome.matches.size(), 2u);
        expectSameAsTheLibrary(szPattern, "o o o o", -1, searcher.path(), 2);
    }
}

// A null sink still lets visitMatches count, and a null subject gives no matches. Length -1 reads
// the subject up to its NUL (three matches), whereas 0 is an empty text. Reusing visit shows that
// each call overwrites numMatches rather than adding to it.
TEST(CRednSearcher, NullSinkNullSubjectAndEmptySubject) {
    for (const char* szPattern : {"o", "(?i)o", "o+"}) {
        SCOPED_TRACE(szPattern);
        const CRednSearcher searcher(szPattern, 0);
        SRednVisit visit{};
        EXPECT_TRUE(searcher.visitMatches("o o o", -1, -1, nullptr, &visit));
        EXPECT_EQ(visit.numMatches, 3u);
        EXPECT_TRUE(searcher.visitMatches(nullptr, -1, -1, nullptr, &visit));
        EXPECT_EQ(visit.numMatches, 0u);
        EXPECT_TRUE(searcher.visitMatches("o o o", 0, -1, nullptr, &visit));
        EXPECT_EQ(visit.numMatches, 0u) << "a length of 0 is the empty text";
    }
}

// The subject is 30720 'a' and a final 'b', so none of the patterns can match; each must compile,
// find nothing and report that a limit was hit.
TEST(CRednSearcher, WorkBudgetAndLimitsStopHostilePatterns) {
    // Each of them runs into a limit of one match attempt or into the search's work budget over 30 KB
    // of "a" (without the budget, the scans from every start position would take a second or so).
    const std::string strSubject = std::string(30 * 1024, 'a') + "b";
    for (const char* szPattern : {"(a+)+$", "^(a|aa)+$", "(\\w)*\\s", "\\w*\\s", "(?:\\w\\w)*\\s"}) {
        SCOPED_TRACE(szPattern);
        const SOutcome outcome = search(CRednSearcher(szPattern, 0), strSubject, -1);
        EXPECT_TRUE(outcome.bCompiled);
        EXPECT_EQ(outcome.visit.numMatches, 0u);
        EXPECT_EQ(outcome.visit.bLimitHit, 1);
    }
}

}  // namespace
