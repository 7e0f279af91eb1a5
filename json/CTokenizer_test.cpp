/*
 * Checks CTokenizer<char> from outside: which tokens and raw ranges a text yields, how numbers and
 * strings are decoded, which error code, message and piece of text each malformed input gives, and
 * that a derived class can widen a character class. Each text goes through the Tokenized helper,
 * which copies it into an exact-size buffer and tokenizes it at construction, so a test only reads
 * bOk, vecTokens and the error record afterwards. Table-driven tests tag each row with
 * SCOPED_TRACE, so a failure names its row.
 */
#include "json/CTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using json::SToken;
using Tokenizer = json::CTokenizer<char>;

// Every option on: single quotes, identifiers, comments and raw tabs. Rows that must show the
// strict grammar pass 0 instead.
constexpr unsigned kAllFlags =
    json::JTF_SingleQuotes | json::JTF_Identifiers | json::JTF_Comments | json::JTF_RawTabs;

// The text lives in a buffer of exactly its size, so that a read past the end shows under the
// address sanitizer.
struct Tokenized {
    // vecText is declared before tokenizer and vecTokens, so it is filled first; tokenize then
    // runs in the body once every member exists. A null conversion selects the shared default.
    Tokenized(const std::string& strText, unsigned uFlags)
        : vecText(strText.begin(), strText.end()), tokenizer(uFlags, nullptr) {
        bOk = tokenizer.tokenize(json::STextRange(vecText.data(), static_cast<unsigned>(vecText.size())),
                                 vecTokens);
    }
    // Drops only whitespace tokens; comments stay, so expectations can list them.
    std::vector<SToken> significant() const {
        std::vector<SToken> vecOut;
        for (const SToken& token : vecTokens)
            if (token.uKind != json::TK_Whitespace) vecOut.push_back(token);
        return vecOut;
    }
    // Turns an error position into an index into the text, e.g. 2 for the '#' of "[ #x".
    long offsetOf(const char* p) const { return p - vecText.data(); }

    std::vector<char> vecText;
    Tokenizer tokenizer;
    std::vector<SToken> vecTokens;
    bool bOk = false;
};

// The token's characters as written, quotes and escapes included, e.g. "'x'" for a single-quoted
// x.
std::string rangeText(const SToken& token) { return std::string(token.range.pszText, token.range.uLength); }
// The decoded characters; this is empty for tokens other than strings, as the first test's
// expectations show.
std::string decoded(const SToken& token) { return std::string(token.vecText.begin(), token.vecText.end()); }

// The tokenizer owns its error record; a copy would share it.
static_assert(!std::is_copy_constructible_v<Tokenizer> && !std::is_copy_assignable_v<Tokenizer>);

TEST(CTokenizerTest, TolerantDocumentTokens) {
    const Tokenized run("{a:'x',// note\nb:\"y\\u0041\"}", kAllFlags);
    ASSERT_TRUE(run.bOk);
    struct Expected {
        unsigned uKind;
        unsigned uSubKind;
        const char* szRange;
        const char* szText;
    } expected[] = {
        {json::TK_Punctuation, 1, "{", ""},         {json::TK_Identifier, 0, "a", ""},
        {json::TK_Punctuation, 4, ":", ""},         {json::TK_String, 3, "'x'", "x"},
        {json::TK_Punctuation, 5, ",", ""},         {json::TK_Comment, 0, "// note\n", ""},
        {json::TK_Identifier, 0, "b", ""},          {json::TK_Punctuation, 4, ":", ""},
        {json::TK_String, 2, "\"y\\u0041\"", "yA"}, {json::TK_Punctuation, 3, "}", ""},
    };
    const std::vector<SToken> tokens = run.significant();
    // Asserted first, so the loop below never indexes past the expected table.
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].uKind, expected[i].uKind);
        EXPECT_EQ(tokens[i].uSubKind, expected[i].uSubKind);
        EXPECT_EQ(rangeText(tokens[i]), expected[i].szRange);
        EXPECT_EQ(decoded(tokens[i]), expected[i].szText);
    }
}

TEST(CTokenizerTest, TokenSequences) {
    struct Row {
        const char* name;
        std::string text;
        unsigned uFlags;
        std::vector<std::string> ranges;  // every token, blanks included
    } rows[] = {
        {"empty text", "", kAllFlags, {}},
        {"line comment at end of text", "1 // end", kAllFlags, {"1", " ", "// end"}},
        {"empty block comment", "/**/[", kAllFlags, {"/**/", "["}},
        {"block comment ends at first close", "/* a */1/*b*/", kAllFlags, {"/* a */", "1", "/*b*/"}},
        {"slash after opening is no close", "/*/ x */", kAllFlags, {"/*/ x */"}},
        {"leading zero ends the integer", "012", 0, {"0", "12"}},
        {"keyword then number", "true1", 0, {"true", "1"}},
        {"keyword then number", "null5", 0, {"null", "5"}},
        {"keyword prefix is an identifier", "nullx", kAllFlags, {"nullx"}},
        {"identifier with digits and underscore",
         "true_x trueValue a1",
         kAllFlags,
         {"true_x", " ", "trueValue", " ", "a1"}},
        {"all punctuation", "[{]}:,", 0, {"[", "{", "]", "}", ":", ","}},
        {"blank run is one token", " \r\n\t x", kAllFlags, {" \r\n\t ", "x"}},
        {"number forms", "-0.50e-3 1E+2 7", 0, {"-0.50e-3", " ", "1E+2", " ", "7"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Tokenized run(row.text, row.uFlags);
        // On failure, the tokenizer's message is printed next to the row name.
        ASSERT_TRUE(run.bOk) << run.tokenizer.getError().strMessage;
        std::vector<std::string> ranges;
        for (const SToken& token : run.vecTokens) ranges.push_back(rangeText(token));
        EXPECT_EQ(ranges, row.ranges);
    }
}

// For "-0.50e-3", strFraction keeps the written "50" while uuFraction is 5 and uFractionDigits is
// 2. The sign appears only in bNegative and the exponent's sign only in iiExponent -3. The
// expected toString text is "0.50E3".
TEST(CTokenizerTest, NumberParts) {
    const Tokenized run("-0.50e-3", 0);
    ASSERT_TRUE(run.bOk);
    ASSERT_EQ(run.vecTokens.size(), 1u);
    const json::SDecimalNumber& number = run.vecTokens[0].number;
    EXPECT_EQ(run.vecTokens[0].uKind, json::TK_Number);
    EXPECT_EQ(number.strInteger, "0");
    EXPECT_EQ(number.uuInteger, 0u);
    EXPECT_TRUE(number.bNegative);
    EXPECT_EQ(number.strFraction, "50");
    EXPECT_EQ(number.uuFraction, 5u);
    EXPECT_EQ(number.uFractionDigits, 2u);
    EXPECT_EQ(number.strExponent, "3");
    EXPECT_EQ(number.iiExponent, -3);
    EXPECT_EQ(number.toString(), "0.50E3");
}

// Parts too long for their type do not fail tokenizing; they saturate. The 30-digit integer and
// the 23-digit fraction become UINT64_MAX, and the 23-digit exponent becomes INT64_MAX.
TEST(CTokenizerTest, OverlongNumberPartsSaturate) {
    const Tokenized run("123456789012345678901234567890.12345678901234567890123e+99999999999999999999999", 0);
    ASSERT_TRUE(run.bOk);
    const json::SDecimalNumber& number = run.vecTokens[0].number;
    EXPECT_EQ(number.uuInteger, UINT64_MAX);
    EXPECT_EQ(number.uuFraction, UINT64_MAX);
    EXPECT_EQ(number.iiExponent, INT64_MAX);
    // A huge negative exponent stops at -INT64_MAX, not at INT64_MIN.
    const Tokenized negative("1e-99999999999999999999999", 0);
    EXPECT_EQ(negative.vecTokens[0].number.iiExponent, -INT64_MAX);
}

TEST(CTokenizerTest, StringDecoding) {
    struct Row {
        const char* name;
        std::string text;
        std::string decoded;
    } rows[] = {
        {"escape table", R"("\\\/\b\f\n\r\t")", "\\/\b\f\n\r\t"},
        {"escaped own quote", R"("a\"b")", "a\"b"},
        {"escaped single quote in single quotes", R"('a\'b')", "a'b"},
        {"other quote unescaped", R"("it's" )", "it's"},
        {"ascii escape", R"("\u0041")", "A"},
        {"two-byte code point", R"("\u00E9")", "\xC3\xA9"},
        {"three-byte code point", R"("\u20ac")", "\xE2\x82\xAC"},
        {"largest BMP code point", R"("\uFFFF")", "\xEF\xBF\xBF"},
        {"surrogate pair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {"escaped NUL", R"("a\u0000b")", std::string("a\0b", 3)},
        {"raw high bytes and CR kept", "\"\xE9\x80\r\"", "\xE9\x80\r"},
        {"raw tab with the option", "\"a\tb\"", "a\tb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Tokenized run(row.text, kAllFlags);
        ASSERT_TRUE(run.bOk) << run.tokenizer.getError().strMessage;
        // Every row's text starts with a quote, so the first token must be the string.
        ASSERT_EQ(run.vecTokens[0].uKind, json::TK_String);
        EXPECT_EQ(decoded(run.vecTokens[0]), row.decoded);
    }
}

TEST(CTokenizerTest, Errors) {
    struct Row {
        const char* name;
        std::string text;
        unsigned uFlags;
        int iCode;
        const char* szMessage;
        long iPos;
        int iLength;
    } rows[] = {
        {"unknown character", "[ #x", kAllFlags, 1, "Unexpected characters while tokenizing.", 2, 2},
        {"minus without digits", "-x", kAllFlags, 1, "Unexpected characters while tokenizing.", 0, 2},
        {"plus before number", "+1", kAllFlags, 1, "Unexpected characters while tokenizing.", 0, 2},
        {"second dot", "1.5.3", 0, 1, "Unexpected characters while tokenizing.", 3, 2},
        {"unterminated string", "[\"abc", kAllFlags, 1, "Unexpected characters while tokenizing.", 1, 4},
        {"single quote without the option", "'a'", 0, 1, "Unexpected characters while tokenizing.", 0, 3},
        {"identifier without the option", "abc", 0, 1, "Unexpected characters while tokenizing.", 0, 3},
        {"comment without the option", "//x", 0, 1, "Unexpected characters while tokenizing.", 0, 3},
        {"lone slash", "1 /", kAllFlags, 1, "Unexpected characters while tokenizing.", 2, 1},
        {"slash then other", "/x", kAllFlags, 1, "Unexpected characters while tokenizing.", 0, 2},
        {"high byte outside a string", "\x80", kAllFlags, 1, "Unexpected characters while tokenizing.", 0, 1},
        {"newline in string", "\"a\nb\"", kAllFlags, 2, "Newline character inside string.", 1, 2},
        {"tab in string", "x\"ab\tc\"", kAllFlags & ~json::JTF_RawTabs, 3, "Tab character inside string.", 2,
         3},
        {"end inside escape", "\"ab\\", kAllFlags, 4, "Unexpected string end inside escape sequence.", 1, 3},
        {"quote is last character", "[ \"", kAllFlags, 4, "Unexpected string end (2).", 2, 1},
        {"unknown escape", "\"a\\xb\"", kAllFlags, 5, "Unknown string escape sequence.", 2, 2},
        {"other quote escaped", "\"\\'\"", kAllFlags, 5, "Unknown string escape sequence.", 1, 2},
        {"double quote escaped in single", "'\\\"'", kAllFlags, 5, "Unknown string escape sequence.", 1, 2},
        {"block comment not closed", "1 /* x *", kAllFlags, 6, "Multiline comment not terminated.", 2, 6},
        {"dot then blank", "1. ", 0, 7, "Invalid fraction format, no digit folloe  dot character.", 1, 2},
        {"dot at end", "1.", 0, 7, "Invalid fraction format, no digit folloe  dot character.", 1, 1},
        {"exponent sign then blank", "1e+ ", 0, 8,
         "Invalid exponent format, no digits after E character and optional sign.", 1, 3},
        {"exponent at end", "2E", 0, 8,
         "Invalid exponent format, no digits after E character and optional sign.", 1, 1},
        {"invalid hex digit", "\"\\u12G4\"", kAllFlags, 9, "Unicode sequence contains invalid characters.", 3,
         3},
        {"too few hex digits", "\"\\u12", kAllFlags, 10,
         "Unicode sequence has too few characters, 4 required.", 3, 2},
        {"lone high surrogate", "\"\\uD83Dx\"", kAllFlags, 9, "Unicode sequence is an unpaired surrogate.", 3,
         4},
        {"high surrogate then other escape", "\"\\uD83D\\u0041\"", kAllFlags, 9,
         "Unicode sequence is an unpaired surrogate.", 3, 4},
        {"high surrogate then bad escape", "\"\\uD83D\\u00G0\"", kAllFlags, 9,
         "Unicode sequence contains invalid characters.", 9, 3},
        {"lone low surrogate", "\"\\uDE00\"", kAllFlags, 9, "Unicode sequence is an unpaired surrogate.", 3,
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Tokenized run(row.text, row.uFlags);
        ASSERT_FALSE(run.bOk);
        const json::STokenizeError& error = run.tokenizer.getError();
        EXPECT_TRUE(error.bFailed);
        EXPECT_EQ(error.iCode, row.iCode);
        EXPECT_EQ(error.strMessage, row.szMessage);
        // Comparing indexes, not pointers, keeps the expectations independent of the buffer's
        // address.
        EXPECT_EQ(run.offsetOf(error.pszPos), row.iPos);
        EXPECT_EQ(error.iRemaining, row.iLength);
    }
}

// "[1, #" fails at '#', yet the three significant tokens cut before it stay in the vector.
TEST(CTokenizerTest, TokensBeforeAnErrorStay) {
    const Tokenized run("[1, #", kAllFlags);
    ASSERT_FALSE(run.bOk);
    EXPECT_EQ(run.significant().size(), 3u);
}

// Cutting a document at every length puts the end inside each escape, comment, number and keyword.
// Because the buffer has exactly the prefix's size, any read past it shows under the address
// sanitizer, and every token range and error piece must lie inside it.
TEST(CTokenizerTest, EveryPrefixStaysInsideTheText) {
    const std::string strText =
        "{ 'a' : [1, -2.5e-3, true, null, \"\\u00e9\\uD83D\\uDE00\\n\"], /* c */ b: x_1 // t\n, \"c\": "
        "0.0E+1 }";
    // The bound is inclusive, so the empty text and the whole text are both tried.
    for (size_t uLength = 0; uLength <= strText.size(); ++uLength) {
        SCOPED_TRACE(uLength);
        const Tokenized run(strText.substr(0, uLength), kAllFlags);
        const char* const pBegin = run.vecText.data();
        const char* const pEnd = pBegin + run.vecText.size();
        for (const SToken& token : run.vecTokens) {
            EXPECT_GE(token.range.pszText, pBegin);
            EXPECT_LE(token.range.pszText + token.range.uLength, pEnd);
        }
        if (!run.bOk) {
            const json::STokenizeError& error = run.tokenizer.getError();
            // A failed run must always record where it failed.
            ASSERT_NE(error.pszPos, nullptr);
            EXPECT_GE(error.pszPos, pBegin);
            EXPECT_LE(error.pszPos + error.iRemaining, pEnd);
        }
    }
}

// Only isIdentStart is overridden. isIdentChar reaches it through the virtual table, so '$' is
// also accepted inside and at the end of "$a$". "truex" stays one identifier, the third token
// after the blank.
TEST(CTokenizerTest, DerivedTokenizerWidensACharacterClass) {
    struct DollarTokenizer : Tokenizer {
        DollarTokenizer() : Tokenizer(json::JTF_Identifiers, nullptr) {}
        bool isIdentStart(const char* pCh, char& chOut) override {
            if (*pCh == '$') {
                chOut = '$';
                return true;
            }
            // Falling back to the base keeps '_', letters and digits as before.
            return Tokenizer::isIdentStart(pCh, chOut);
        }
    };
    DollarTokenizer tokenizer;
    const std::string strText = "$a$ truex";
    std::vector<SToken> tokens;
    ASSERT_TRUE(
        tokenizer.tokenize(json::STextRange(strText.data(), static_cast<unsigned>(strText.size())), tokens));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(rangeText(tokens[0]), "$a$");  // isIdentChar goes through the widened start class
    EXPECT_EQ(tokens[2].uKind, json::TK_Identifier);
}

TEST(CTokenizerTest, ConversionAnswerOutsideUnicodeIsRefused) {
    struct Broken : json::IUnicodeSequenceConversion {
        int convert(const char*) override { return -1; }
    } broken;
    Tokenizer tokenizer(0, &broken);
    const std::string strText = "\"\\u0041\"";
    std::vector<SToken> tokens;
    EXPECT_FALSE(
        tokenizer.tokenize(json::STextRange(strText.data(), static_cast<unsigned>(strText.size())), tokens));
    EXPECT_EQ(tokenizer.getError().iCode, 9);
}

}  // namespace
