/*
 * Table-driven tests of the text helpers. They cover match counting with its captures and empty
 * matches, template tags with their fallbacks, URL encoding round trips, conversion to wide
 * strings, and trimming, including surrogate pairs.
 */
#include "desktop/TextHelpers.h"

#include <gtest/gtest.h>

#include <QRegExp>

#include <string>
#include <vector>

namespace {

using Captures = std::vector<std::vector<QString>>;

TEST(CountRegExpMatches, CountsNonOverlappingMatchesWithTheirCaptures) {
    struct Row {
        const char* name;
        const char* pattern;
        const char* text;
        int nExpected;
        Captures expected;
    };
    // "xab ab" finds "ab" at 1 and then at 4 from position 3; "^a" stops after the first "a"
    // because later searches are not at the start; "a*" in "baa" gives "" at 0, "aa" at 1 and ""
    // at the end; an invalid pattern finds nothing.
    const Row rows[] = {
        {"groups", "a(b)", "abab", 2, {{"ab", "b"}, {"ab", "b"}}},
        {"match not at the search position is counted once", "ab", "xab ab", 2, {{"ab"}, {"ab"}}},
        {"caret means the start of the whole text", "^a", "aaa", 1, {{"a"}}},
        {"empty matches advance one character", "x*", "ab", 3, {{""}, {""}, {""}}},
        {"empty and non-empty matches", "a*", "baa", 3, {{""}, {"aa"}, {""}}},
        {"optional group that took no part", "a(c)?", "a", 1, {{"a", ""}}},
        {"no match", "z", "abc", 0, {}},
        {"empty text", "a", "", 0, {}},
        {"invalid pattern", "(", "(((", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRegExp pattern(row.pattern);
        EXPECT_EQ(qthlpr_CountRegExpMatches(pattern, row.text, nullptr), row.nExpected);
        // The vector starts with one entry, which shows that results are appended rather than
        // replacing what was there.
        Captures captures{{"kept"}};
        EXPECT_EQ(qthlpr_CountRegExpMatches(pattern, row.text, &captures), row.nExpected);
        Captures expected{{"kept"}};
        expected.insert(expected.end(), row.expected.begin(), row.expected.end());
        EXPECT_EQ(captures, expected) << "appended after what the vector held";
        // -1 is QRegExp's matched length when no match has been made.
        EXPECT_EQ(pattern.matchedLength(), -1) << "the caller's pattern keeps no match state";
    }
}

TEST(FillFileNameTemplate, TagsTakeTheirPartsFromTheAlternativeThenThePath) {
    struct Row {
        const char* name;
        const char* tmpl;
        unsigned uIndex;
        const char* path;
        const char* altPath;
        const char* expected;
    };
    // "photo.big.jpg" gives base name "photo" (up to the first dot) and suffix "jpg" (after the
    // last); "<FN1>" and "<FN10>" stay because only index 2 is filled; "noext" decides the suffix,
    // so "unk" is used.
    const Row rows[] = {
        {"tags ignore case", "<fn2>_<C2>.<EXT2>", 2, "dir/photo.big.jpg", "", "photo_07.jpg"},
        {"alternative path wins", "<fn2>_<C2>.<EXT2>", 2, "dir/photo.big.jpg", "x.txt", "x_07.txt"},
        {"nothing to name", "<FN1>|<FNE1>|<EXT1>", 1, "", "", "unknown|unknown|unk"},
        {"file name with its suffixes", "<FNE1>", 1, "a/b/photo.big.jpg", "", "photo.big.jpg"},
        {"alternative path decides even an empty suffix", "<FN1>.<EXT1>", 1, "p.jpg", "noext", "noext.unk"},
        {"URL path is decoded", "<FNE3>", 3, "http://host/dir/my%20file.png?x=1#top", "", "my file.png"},
        {"other indices stay", "<FN1><FN2><FN10>", 2, "a.b", "", "<FN1>a<FN10>"},
        {"every occurrence", "<ts1>-<TS1>-<C1>", 1, "", "", "1700000000-1700000000-07"},
        {"index of two digits", "<EXT12>", 12, "z.gz", "", "gz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row uses timestamp 1700000000 and counter 7, which gives "07".
        EXPECT_EQ(qthlpr_FillFileNameTemplate(row.tmpl, row.uIndex, row.path, row.altPath, 1700000000, 7),
                  QString(row.expected));
    }
    EXPECT_EQ(qthlpr_FillFileNameTemplate("<C1>", 1, "", "", 0, 123), "123")
        << "two digits at least, not at most";
    // Counter 0 pads to "00", and the largest unsigned timestamp is printed whole after it.
    EXPECT_EQ(qthlpr_FillFileNameTemplate("<C1><TS1>", 1, "", "", 4294967295u, 0), "004294967295");
}

TEST(UrlCoding, EncodesUtf8BytesAndDecodesBack) {
    struct Row {
        const char* name;
        QString text;
        const char* encoded;
    };
    // Each row is encoded and then decoded back; "%" itself becomes "%25", and the NUL character
    // survives as "%00".
    const Row rows[] = {
        {"blank and slash", "a b/c", "a%20b%2Fc"},
        {"unreserved characters stay", "AZaz09-._~", "AZaz09-._~"},
        {"reserved characters", "?&=#%+", "%3F%26%3D%23%25%2B"},
        {"two-byte character", QString::fromUtf8("caf\xC3\xA9"), "caf%C3%A9"},
        {"character beyond 16 bits", QString::fromUtf8("\xF0\x9F\x98\x80"), "%F0%9F%98%80"},
        {"NUL character", QString("a") + QChar(0) + "b", "a%00b"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qthlpr_UrlEncode(row.text), QString(row.encoded));
        EXPECT_EQ(qthlpr_UrlDecode(row.encoded), row.text);
    }
    EXPECT_EQ(qthlpr_UrlDecode("100%"), "100%") << "a malformed escape stays";
    EXPECT_EQ(qthlpr_UrlDecode("%e2%82%ac"), QString::fromUtf8("\xE2\x82\xAC")) << "lower-case hex digits";
}

TEST(QStringToWString, OneWideCharacterPerCodePoint) {
    // One character beyond 16 bits, made of two UTF-16 units, becomes one wchar_t; the NUL is
    // dropped, and the lone surrogate is kept as its own value.
    QString text = QString::fromUtf8("a\xC3\xA9\xF0\x9F\x98\x80");
    text += QChar(0);
    text += QChar(0xD800);  // lone surrogate
    text += QChar('z');
    const std::wstring expected{L'a', static_cast<wchar_t>(0xE9), static_cast<wchar_t>(0x1F600),
                                static_cast<wchar_t>(0xD800), L'z'};
    EXPECT_EQ(qthlpr_QStringToWString(text), expected);
    // The out parameter starts non-empty, which shows it is cleared before filling.
    std::wstring out = L"old";
    qthlpr_QStringToWString(text, out);
    EXPECT_EQ(out, expected) << "the out parameter is replaced";
    qthlpr_QStringToWString(QString(), out);
    EXPECT_TRUE(out.empty());
}

TEST(Trim, RemovesCharactersOfTheSetFromTheEnds) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600: D83D DE00
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x81");   // U+1F601: D83D DE01
    struct Row {
        const char* name;
        QString text;
        QString set;
        QString right;
        QString left;
        QString both;
    };
    // With set "=-", "-=a=-b-=" loses "-=" at the right and "-=" at the left; the grin pair shares
    // only its first half with the set's pair, so nothing is trimmed.
    const Row rows[] = {
        {"dashes at the end", "xx--", "-", "xx", "xx--", "xx"},
        {"all in the set", "--", "-", "", "", ""},
        {"empty set trims nothing", " a ", "", " a ", " a ", " a "},
        {"empty text", "", "-", "", "", ""},
        {"several characters", "-=a=-b-=", "=-", "-=a=-b", "a=-b-=", "a=-b"},
        {"case-sensitive", "Aa", "a", "A", "Aa", "A"},
        {"inner characters stay", "-a-a-", "-", "-a-a", "a-a-", "a-a"},
        {"pair of the set", smile + "x" + smile, smile, smile + "x", "x" + smile, "x"},
        {"pair that shares its first half with the set", grin + "x" + grin, smile, grin + "x" + grin,
         grin + "x" + grin, grin + "x" + grin},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qthlpr_TrimRight(row.text, row.set), row.right);
        EXPECT_EQ(qthlpr_TrimLeft(row.text, row.set), row.left);
        EXPECT_EQ(qthlpr_Trim(row.text, row.set), row.both);
    }
}

}  // namespace
