/*
 * Exercises CParser<char> end to end through the Parsed helper, which copies each text into a
 * buffer of exactly its size, parses it at once into a root named "Rootv" and reports error
 * positions as offsets into that buffer. Most tests are tables whose rows run under SCOPED_TRACE,
 * so a failing row names itself. Together they check the error codes, messages, positions and
 * lengths, what each option bit lets through, the nesting limits, the kinds, quotes and names
 * given to values, the conversion of numbers, that every truncated text fails inside itself, and
 * that one parser object can be reused.
 */
#include "json/CParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Value = json::CValue<char>;
using Parser = json::CParser<char>;

// Every bit set, including bits that have no meaning to the parser; with all depth bits present
// the limit becomes the 1024-level ceiling, as the "every bit" row of NestingLimits checks.
constexpr unsigned kAll = 0xFFFFFFFFu;

// Parses a copy of the text held in a buffer of exactly its size, so that a read past the end shows
// under the address sanitizer; positions are reported as offsets into it.
struct Parsed {
    // Members are built in declaration order, so vecText, parser and root all exist before the
    // body calls parse; bOk's default of false is then replaced by the result, which makes each
    // Parsed object exactly one parse.
    Parsed(const std::string& strText, unsigned uFlags)
        : vecText(strText.begin(), strText.end()), parser(uFlags) {
        // The range covers only the copied characters, with no terminator after them, so any read
        // past the last character leaves the buffer.
        bOk = parser.parse(json::STextRange(vecText.data(), static_cast<unsigned>(vecText.size())), root);
    }
    const json::SParseError& error() const { return *parser.getError(); }
    // Gives -1 for a null position (code 8, an empty subject); otherwise the distance from the
    // buffer's start, so " 42" failing at its number reports 1.
    long errorOffset() const { return error().pszPos == nullptr ? -1 : error().pszPos - vecText.data(); }

    std::vector<char> vecText;
    Parser parser;
    // The root gets a name before parsing; ArrayElementsAndValueKinds checks that the parser fills
    // in the value but leaves this name in place.
    Value root{"Rootv"};
    bool bOk = false;
};

// Copies the value's name into a string for comparison; array elements carry their index as
// decimal text.
std::string name(const Value& value) { return std::string(value.vecName.begin(), value.vecName.end()); }

// Builds uDepth openings followed by as many closings, so nested(2, "[", "]") is "[[]]", a tree
// two levels deep counting the root.
std::string nested(unsigned uDepth, const char* szOpen, const char* szClose) {
    std::string str;
    for (unsigned u = 0; u < uDepth; ++u) str += szOpen;
    for (unsigned u = 0; u < uDepth; ++u) str += szClose;
    return str;
}

TEST(CParserTest, Errors) {
    struct Row {
        const char* name;
        std::string text;
        unsigned uFlags;
        int iCode;
        const char* szMessage;
        long iPos;  // -1: null position
        int iLength;
    } rows[] = {
        {"empty text", "", kAll, 8, "Subject empty (after removing whitespaces etc.).", -1, 0},
        {"only blanks and comments", " // x\n /* y */ ", kAll, 8,
         "Subject empty (after removing whitespaces etc.).", -1, 0},
        {"number root", " 42", kAll, 7, "Failed parsing root object.", 1, 2},
        {"string root", "\"s\"", kAll, 7, "Failed parsing root object.", 0, 3},
        {"closing bracket root", "]", kAll, 7, "Failed parsing root object.", 0, 1},
        {"trailing comma without option", "{\"a\":1,}", 0, 3, "Invalid property name.", 7, 1},
        {"trailing comma in array without option", "[1,]", 0, 5, "Unrecognized value of a variable.", 3, 1},
        {"number as member name", "{1:2}", kAll, 3, "Invalid property name.", 1, 1},
        {"bare name without option", "{a:1}", kAll & ~json::JPF_IdentifierNames, 3, "Invalid property name.",
         1, 1},
        {"missing colon", "{\"a\" 1}", kAll, 4, "No clon after property name.", 5, 1},
        {"missing comma", "{\"a\":1 \"b\":2}", kAll, 6, "Invalid token while looking for next property.", 7,
         3},
        {"wrong closing bracket", "[1}", kAll, 6, "Invalid token while looking for next property.", 2, 1},
        {"colon as value", "{\"a\"::}", kAll, 5, "Unrecognized value of a variable.", 5, 1},
        {"bare value without option", "{\"a\":b}", kAll & ~json::JPF_IdentifierValues, 5,
         "Unrecognized value of a variable.", 5, 1},
        {"comma as element", "[,]", kAll, 5, "Unrecognized value of a variable.", 1, 1},
        {"ends after opening bracket", "  {", kAll, 2, "Unexpected End of file", 2, 1},
        {"ends after nested opening", "[[", kAll, 2, "Unexpected End of file", 1, 1},
        {"ends after colon", "{\"a\": /* c */", kAll, 2, "Unexpected End of file", 5, 0},
        {"ends after name", "{\"abc\"", kAll, 2, "Unexpected End of file", 6, 0},
        {"ends after element", "[1, 22 ", kAll, 2, "Unexpected End of file", 6, 0},
        {"ends after comma", "[1,", kAll, 2, "Unexpected End of file", 3, 0},
        {"second root object", "{} {}", kAll, 9, "Characters trailing root object.", 3, 1},
        {"trailing number", "[]1", kAll, 9, "Characters trailing root object.", 2, 1},
        {"tokenizer failure", "{\"a\": @}", kAll, 1, "Unexpected characters while tokenizing.", 6, 2},
    };
    // ASSERT_FALSE ends the whole test at the first row that unexpectedly parses, since the checks
    // after it would read an empty error record.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed parsed(row.text, row.uFlags);
        ASSERT_FALSE(parsed.bOk);
        EXPECT_EQ(parsed.error().iCode, row.iCode);
        EXPECT_EQ(parsed.error().strMessage, row.szMessage);
        EXPECT_EQ(parsed.errorOffset(), row.iPos);
        EXPECT_EQ(parsed.error().iRemaining, row.iLength);
    }
}

TEST(CParserTest, TokenizerFailureIsKeptAsItsOwnRecord) {
    // The backslash escape "\q" is unknown to the tokenizer, which records code 5; the parser
    // reports code 1 but copies the tokenizer's message, position and length unchanged.
    const Parsed parsed("[\"a\\q\"]", kAll);
    ASSERT_FALSE(parsed.bOk);
    const json::STokenizeError& tokenizeError = *parsed.parser.getTokenizeError();
    EXPECT_TRUE(tokenizeError.bFailed);
    EXPECT_EQ(tokenizeError.iCode, 5);
    EXPECT_EQ(parsed.error().iCode, 1);
    EXPECT_EQ(parsed.error().strMessage, tokenizeError.strMessage);
    EXPECT_EQ(parsed.error().pszPos, tokenizeError.pszPos);
    EXPECT_EQ(parsed.error().iRemaining, tokenizeError.iRemaining);
}

// Each row either sets a single option bit alone or clears it from kAll. "identifier values alone"
// shows that JPF_IdentifierValues by itself is enough for bare words to be tokenized, and the last
// row uses only bits the parser defines no meaning for.
TEST(CParserTest, TokenizerBitsFollowTheOptions) {
    struct Row {
        const char* name;
        std::string text;
        unsigned uFlags;
        bool bOk;
    } rows[] = {
        {"single quotes on", "['a']", json::JPF_SingleQuotes, true},
        {"single quotes off", "['a']", kAll & ~json::JPF_SingleQuotes, false},
        {"identifier values alone", "[a]", json::JPF_IdentifierValues, true},
        {"identifier names alone", "{a:\"x\"}", json::JPF_IdentifierNames, true},
        {"comments on", "[/* c */ 1 // d\n]", json::JPF_Comments, true},
        {"comments off", "[/* c */ 1]", kAll & ~json::JPF_Comments, false},
        {"raw tab on", "[\"a\tb\"]", json::JPF_RawTabs, true},
        {"raw tab off", "[\"a\tb\"]", kAll & ~json::JPF_RawTabs, false},
        {"trailing comma on", "{\"a\":[1,],}", json::JPF_TrailingCommas, true},
        {"other bits have no effect", "[1]", 0x20 | 0x400 | 0x80000000u, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Parsed(row.text, row.uFlags).bOk, row.bOk);
    }
}

// Each row parses exactly uAllowed levels, then one level more. Since every '[' is one character,
// the bracket that crosses the limit sits at offset uAllowed, and it is reported with length 1.
TEST(CParserTest, NestingLimits) {
    struct Row {
        const char* name;
        unsigned uFlags;
        unsigned uAllowed;
    } rows[] = {
        {"no depth bit", 0, 19},
        {"256", json::JPF_Depth256, 256},
        {"1024", json::JPF_Depth1024, 1024},
        {"256 wins over 1024", json::JPF_Depth256 | json::JPF_Depth1024, 256},
        {"unlimited stops at the ceiling", json::JPF_DepthUnlimited, Parser::kMaxDepth},
        {"every bit", kAll, Parser::kMaxDepth},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(Parsed(nested(row.uAllowed, "[", "]"), row.uFlags).bOk);
        const Parsed deeper(nested(row.uAllowed + 1, "[", "]"), row.uFlags);
        ASSERT_FALSE(deeper.bOk);
        EXPECT_EQ(deeper.error().iCode, 10);
        EXPECT_EQ(deeper.error().strMessage, "Object nesting exceeded maximum allowed.");
        EXPECT_EQ(deeper.errorOffset(), static_cast<long>(row.uAllowed));
        EXPECT_EQ(deeper.error().iRemaining, 1);
    }
}

// Each "{\"a\":" is five characters, so the opening that exceeds 1024 levels starts at offset 1024
// * 5. Neither text is ever closed, yet both fail with code 10 and not with code 2, because the
// depth check fires while tokens remain.
TEST(CParserTest, VeryDeepInputFailsInOrder) {
    std::string strObjects;
    for (int i = 0; i < 1100; ++i) strObjects += "{\"a\":";
    const Parsed objects(strObjects, kAll);
    ASSERT_FALSE(objects.bOk);
    EXPECT_EQ(objects.error().iCode, 10);
    EXPECT_EQ(objects.errorOffset(), 1024L * 5);

    const Parsed brackets(std::string(100000, '['), kAll);
    ASSERT_FALSE(brackets.bOk);
    EXPECT_EQ(brackets.error().iCode, 10);
    EXPECT_EQ(brackets.errorOffset(), 1024L);

    // The deepest accepted tree can be copied and destroyed.
    Parsed deepest(nested(Parser::kMaxDepth, "[", "]"), kAll);
    ASSERT_TRUE(deepest.bOk);
    // Copying the deepest accepted tree and walking down its first children checks that the copy
    // keeps all kMaxDepth levels, the root counted as 1; both trees are then destroyed at the end
    // of the test.
    const Value copy(deepest.root);
    const Value* pInner = &copy;
    unsigned uDepth = 1;
    while (!pInner->vecChildren.empty()) {
        pInner = &pInner->vecChildren[0];
        ++uDepth;
    }
    EXPECT_EQ(uDepth, Parser::kMaxDepth);
}

// Elements are named "0" to "8" by position. Numbers and bare words are JQ_Bare, literals and
// containers have JQ_None, and containers give empty text from asString. The bare word z becomes a
// string value because JPF_IdentifierValues is set in kAll.
TEST(CParserTest, ArrayElementsAndValueKinds) {
    const Parsed parsed("[10, \"x\", true, [1], 'y', z, null, false, {}]", kAll);
    ASSERT_TRUE(parsed.bOk);
    const Value& root = parsed.root;
    EXPECT_EQ(root.uKind, json::JT_Array);
    EXPECT_EQ(name(root), "Rootv");
    struct Expected {
        const char* szName;
        unsigned uKind;
        unsigned uQuote;
        const char* szText;
    } expected[] = {
        {"0", json::JT_Number, json::JQ_Bare, "10"},    {"1", json::JT_String, json::JQ_Double, "x"},
        {"2", json::JT_Literal, json::JQ_None, "true"}, {"3", json::JT_Array, json::JQ_None, ""},
        {"4", json::JT_String, json::JQ_Single, "y"},   {"5", json::JT_String, json::JQ_Bare, "z"},
        {"6", json::JT_Literal, json::JQ_None, "null"}, {"7", json::JT_Literal, json::JQ_None, "false"},
        {"8", json::JT_Object, json::JQ_None, ""},
    };
    ASSERT_EQ(root.vecChildren.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Value& child = root.vecChildren[i];
        EXPECT_EQ(name(child), expected[i].szName);
        EXPECT_EQ(child.uKind, expected[i].uKind);
        EXPECT_EQ(child.uQuote, expected[i].uQuote);
        EXPECT_EQ(child.asString(), expected[i].szText);
    }
    EXPECT_EQ(root.vecChildren[0].uNumKind, json::JN_Integer);
    ASSERT_EQ(root.vecChildren[3].vecChildren.size(), 1u);
    EXPECT_EQ(name(root.vecChildren[3].vecChildren[0]), "0");
}

// Names are whole decimal numbers, so element 10 is "10" and element 1000 is "1000"; looking up
// "1000" with operator[] must return that very element.
TEST(CParserTest, ElementNamesCountOnPastNine) {
    std::string strText = "[";
    for (int i = 0; i < 1001; ++i) strText += i == 0 ? "0" : ",0";
    const Parsed parsed(strText + "]", kAll);
    ASSERT_TRUE(parsed.bOk);
    ASSERT_EQ(parsed.root.vecChildren.size(), 1001u);
    EXPECT_EQ(name(parsed.root.vecChildren[10]), "10");
    EXPECT_EQ(name(parsed.root.vecChildren[1000]), "1000");
    EXPECT_EQ(&parsed.root["1000"], &parsed.root.vecChildren[1000]);
}

// One text mixes a leading line comment, bare and single-quoted member names, an escaped quote in
// a single-quoted string, and trailing commas in both an object and an array. The duplicate name
// "a" keeps both members, four children in all, while lookup by name finds the first, whose value
// is 1. getMember returns the given default "99" for a name that is absent.
TEST(CParserTest, TolerantObject) {
    const Parsed parsed(
        "// settings\n{ main: { 'uPort': 8080, bFlag: 1, /* c */ \"sz\": 'a\\'b', }, items: [ {eType: "
        "ET_Replace}, ], "
        "a: 1, a: 2 }",
        kAll);
    ASSERT_TRUE(parsed.bOk) << parsed.error().strMessage;
    const Value& root = parsed.root;
    EXPECT_EQ(root.uKind, json::JT_Object);
    EXPECT_EQ(root["main"]["uPort"].iiValue, 8080);
    EXPECT_EQ(root["main"]["sz"].asString(), "a'b");
    EXPECT_EQ(root["main"].getMember("uVerbosityLevel", "99").asString(), "99");
    EXPECT_EQ(root["items"]["0"]["eType"].asString(), "ET_Replace");
    EXPECT_EQ(root["items"]["0"]["eType"].uQuote, json::JQ_Bare);
    EXPECT_EQ(root["a"].iiValue, 1);
    ASSERT_EQ(root.vecChildren.size(), 4u);
    EXPECT_EQ(root.vecChildren[3].iiValue, 2);
}

// Each row traces the integer-or-double rule. "1.000" has only zero fraction digits, so it is
// integer 1; "2.50e1" has a non-zero fraction digit, so it is double 25.0 with iiValue truncated
// to 25 and six decimals in asString; "2e-1" becomes a double only because its exponent is
// negative. Integers beyond 64 bits saturate ("1e19" gives INT64_MAX), "0e99999999999" stays 0,
// and "1.5e400" is an infinite double with a saturated iiValue. A null szText skips the text
// check.
TEST(CParserTest, Numbers) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        const char* szNumber;
        unsigned uNumKind;
        int64_t iiValue;
        double dValue;
        const char* szText;
    } rows[] = {
        {"exponent makes integer", "1e2", json::JN_Integer, 100, 100.0, "100"},
        {"zero fraction is integer", "1.000", json::JN_Integer, 1, 1.0, "1"},
        {"negative zero", "-0", json::JN_Integer, 0, 0.0, "0"},
        {"negative", "-7", json::JN_Integer, -7, -7.0, "-7"},
        {"whole double", "2.50e1", json::JN_Double, 25, 25.0, "25.000000"},
        {"small double", "1.5E-2", json::JN_Double, 0, 0.015, "0.015000"},
        {"negative exponent", "2e-1", json::JN_Double, 0, 0.2, "0.200000"},
        {"fraction", "1.5", json::JN_Double, 1, 1.5, "1.500000"},
        {"negative fraction", "-2.75", json::JN_Double, -2, -2.75, "-2.750000"},
        {"largest integer", "9223372036854775807", json::JN_Integer, INT64_MAX, 9223372036854775807.0,
         "9223372036854775807"},
        {"most negative integer", "-9223372036854775808", json::JN_Integer, INT64_MIN, -9223372036854775808.0,
         "-9223372036854775808"},
        {"integer above range", "9223372036854775808", json::JN_Integer, INT64_MAX, 9223372036854775807.0,
         "9223372036854775807"},
        {"integer below range", "-9223372036854775809", json::JN_Integer, INT64_MIN, -9223372036854775808.0,
         "-9223372036854775808"},
        {"integer beyond 64 bits", "123456789012345678901234567890", json::JN_Integer, INT64_MAX,
         9223372036854775807.0, "9223372036854775807"},
        {"exponent leaves range", "1e19", json::JN_Integer, INT64_MAX, 9223372036854775807.0,
         "9223372036854775807"},
        {"exponent reaches 2^63 negative", "-9223372036854775808e0", json::JN_Integer, INT64_MIN,
         -9223372036854775808.0, "-9223372036854775808"},
        {"exponent just fits", "-922337203685477580e1", json::JN_Integer, -9223372036854775800,
         -9223372036854775800.0, "-9223372036854775800"},
        {"huge exponent", "1e999999999999999999999999", json::JN_Integer, INT64_MAX, 9223372036854775807.0,
         "9223372036854775807"},
        {"negative huge exponent", "-3e9223372036854775807", json::JN_Integer, INT64_MIN,
         -9223372036854775808.0, "-9223372036854775808"},
        {"zero with huge exponent", "0e99999999999", json::JN_Integer, 0, 0.0, "0"},
        {"double beyond range", "1.5e400", json::JN_Double, INT64_MAX, kInf, "inf"},
        {"negative double beyond range", "-1.5e400", json::JN_Double, INT64_MIN, -kInf, "-inf"},
        {"double below range", "1e-400", json::JN_Double, 0, 0.0, "0.000000"},
        {"tiny fraction with large exponent", "0.0000000001e-320", json::JN_Double, 0, 0.0, "0.000000"},
        {"huge negative exponent", "1.5e-99999999999999999999", json::JN_Double, 0, 0.0, "0.000000"},
        {"subnormal double", "4.9e-324", json::JN_Double, 0, 4.9e-324, "0.000000"},
        {"large double", "1.5e300", json::JN_Double, INT64_MAX, 1.5e300, nullptr},
        {"many fraction digits", "0.12345678901234567890123456789", json::JN_Double, 0,
         0.12345678901234567890123456789, "0.123457"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each number sits inside brackets because a bare number cannot be the root; that is code
        // 7.
        const Parsed parsed(std::string("[") + row.szNumber + "]", kAll);
        ASSERT_TRUE(parsed.bOk) << parsed.error().strMessage;
        const Value& number = parsed.root.vecChildren.at(0);
        EXPECT_EQ(number.uKind, json::JT_Number);
        EXPECT_EQ(number.uQuote, json::JQ_Bare);
        EXPECT_EQ(number.uNumKind, row.uNumKind);
        EXPECT_EQ(number.iiValue, row.iiValue);
        // EXPECT_DOUBLE_EQ accepts values a few units in the last place apart, so the long
        // fraction row passes, and an infinity still compares equal to an infinity of the same
        // sign.
        EXPECT_DOUBLE_EQ(number.dValue, row.dValue);
        if (row.szText != nullptr) {
            EXPECT_EQ(number.asString(), row.szText);
        }
    }
}

// The full text parses, and every strict prefix of it must fail with a non-zero code and a
// message. Any range it reports must lie within the prefix; with the exact-size buffer, a read
// past the end would also show under the sanitizer. The empty prefix gives code 8 with a null
// position, so the range check skips it.
TEST(CParserTest, EveryPrefixFailsInsideTheText) {
    const std::string strText =
        "{ main: { 'uPort': 8080, b: [1, -2.5e-3, true, null, \"\\u00e9\"], }, /* c */ \"items\": [ {x: {}}, "
        "[] ] }";
    ASSERT_TRUE(Parsed(strText, kAll).bOk);
    for (size_t uLength = 0; uLength < strText.size(); ++uLength) {
        SCOPED_TRACE(uLength);
        const Parsed parsed(strText.substr(0, uLength), kAll);
        ASSERT_FALSE(parsed.bOk);
        const json::SParseError& error = parsed.error();
        EXPECT_NE(error.iCode, 0);
        EXPECT_FALSE(error.strMessage.empty());
        if (error.pszPos != nullptr) {
            EXPECT_GE(parsed.errorOffset(), 0);
            EXPECT_LE(parsed.errorOffset() + error.iRemaining, static_cast<long>(uLength));
        }
    }
}

// A failed parse followed by a successful one on the same parser must leave the error record as
// constructed: code 0, null position, empty message.
TEST(CParserTest, EachParseStartsAfresh) {
    const std::string strBad = "[1,";
    const std::string strGood = "{\"k\": 1}";
    Parser parser(kAll);
    Value first;
    ASSERT_FALSE(parser.parse(json::STextRange(strBad.data(), static_cast<unsigned>(strBad.size())), first));
    Value second;
    ASSERT_TRUE(
        parser.parse(json::STextRange(strGood.data(), static_cast<unsigned>(strGood.size())), second));
    EXPECT_EQ(parser.getError()->iCode, 0);
    EXPECT_EQ(parser.getError()->pszPos, nullptr);
    EXPECT_TRUE(parser.getError()->strMessage.empty());
    EXPECT_EQ(second["k"].iiValue, 1);
}

// Twenty thousand elements, with a comma left before the closing bracket, show that width does not
// count against the nesting limit; the last element is named "19999".
TEST(CParserTest, WideDocumentParses) {
    std::string strText = "{\"list\": [";
    for (int i = 0; i < 20000; ++i) strText += "{\"n\": 1, \"s\": \"abc\"},";
    strText += "]}";
    const Parsed parsed(strText, kAll);
    ASSERT_TRUE(parsed.bOk);
    EXPECT_EQ(parsed.root["list"].vecChildren.size(), 20000u);
    EXPECT_EQ(parsed.root["list"]["19999"]["s"].asString(), "abc");
}

}  // namespace
