/*
 * Unit tests that fix the behaviour of CValue<char> through its public fields and methods: lookup
 * by member name, getMember with a default, the asString text of each kind, number setters that
 * keep integer and double forms, assign, deep copy, move, and the live count with tracing. Small
 * helpers build trees directly, naming each child with setName and placing children straight into
 * vecChildren, so no parsing is involved. Only the trace test switches the static trace flag, and
 * it turns it off again before it ends.
 */
#include "json/CValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using json::CValue;
using Value = CValue<char>;

// Copies only the string's characters, with no trailing NUL, so a value set from the vector holds
// exactly that text and compares equal to it through name and asString.
std::vector<char> chars(const std::string& str) { return std::vector<char>(str.begin(), str.end()); }
std::string name(const Value& value) { return std::string(value.vecName.begin(), value.vecName.end()); }

// Copies inner and gives the copy a name; a named child is what operator[] and findMember look
// for.
Value member(const char* szName, const Value& inner) {
    Value value(inner);
    value.setName(szName);
    return value;
}

Value intValue(int64_t ii) {
    Value value;
    value.setInt64(ii);
    return value;
}

Value stringValue(const std::string& str) {
    Value value;
    value.setString(chars(str), json::JQ_Double);
    return value;
}

Value literalValue(const std::string& str) {
    Value value;
    value.setLiteral(chars(str));
    return value;
}

// Marks the value as an object first, then places the members in vecChildren in the given order,
// which is the order lookups scan.
Value objectOf(const std::vector<Value>& members) {
    Value value("Rootv");
    value.setObject(true);
    value.vecChildren = members;
    return value;
}

TEST(CValueTest, FreshValueIsNull) {
    const Value value;
    EXPECT_EQ(value.uKind, json::JT_Null);
    EXPECT_TRUE(value.vecName.empty());
    EXPECT_EQ(value.iiValue, 0);
    EXPECT_EQ(value.dValue, 0.0);
    EXPECT_EQ(value.uQuote, json::JQ_None);
    EXPECT_EQ(name(Value("Rootv")), "Rootv");
}

// operator[] returns a reference, so a miss cannot return a temporary. Misses on an object, on a
// fresh value, on the absent value itself and for a null name must all give one shared object at
// one address.
TEST(CValueTest, MissingMemberIsTheOneSharedAbsentValue) {
    const Value root = objectOf({member("a", intValue(1))});
    const Value& missing = root["b"];
    EXPECT_EQ(missing.uKind, json::JT_Null);
    EXPECT_TRUE(missing.vecName.empty());
    EXPECT_TRUE(missing.vecChildren.empty());
    EXPECT_EQ(missing.asString(), "");
    // Every miss, on any value, the absent value itself included, yields the same object.
    EXPECT_EQ(&missing, &Value()["x"]);
    EXPECT_EQ(&missing, &missing["b"]);
    EXPECT_EQ(&missing, &root[nullptr]);
}

// Names are compared whole and case-sensitively, and the empty name is found like any other.
// findMember takes a length, so the range over "abc" with length 2 matches "ab" (value 1), not
// "abc".
TEST(CValueTest, LookupMatchesWholeNamesExactly) {
    const Value root = objectOf({member("ab", intValue(1)), member("a", intValue(2)),
                                 member("A", intValue(3)), member("", intValue(4))});
    EXPECT_EQ(root["a"].iiValue, 2);
    EXPECT_EQ(root["A"].iiValue, 3);
    EXPECT_EQ(root["ab"].iiValue, 1);
    EXPECT_EQ(root[""].iiValue, 4);
    EXPECT_EQ(root["abc"].uKind, json::JT_Null);
    const char szName[] = {'a', 'b', 'c'};
    EXPECT_EQ(root.findMember(json::STextRange(szName, 2u)).iiValue, 1);
}

// The second "a" stays in vecChildren, but lookup stops at the first match and gives 1.
TEST(CValueTest, DuplicateNamesFindTheFirst) {
    const Value root = objectOf({member("a", intValue(1)), member("a", intValue(2))});
    ASSERT_EQ(root.vecChildren.size(), 2u);
    EXPECT_EQ(root.vecChildren[1].iiValue, 2);
    EXPECT_EQ(root["a"].iiValue, 1);
}

// Array elements are found the same way, with the index text as the member name.
TEST(CValueTest, ArrayElementsAreFoundByIndexText) {
    Value array;
    array.setArray(true);
    array.vecChildren = {member("0", stringValue("x")), member("1", stringValue("y"))};
    EXPECT_EQ(array["1"].asString(), "y");
}

// Both when the holder is an object without the name and when it is the shared absent value,
// getMember builds a new unnamed string with bare quoting from the default text; a null default
// gives the empty string.
TEST(CValueTest, GetMemberOfMissingNameGivesBareDefaultString) {
    const Value root = objectOf({member("b", intValue(1))});
    for (const Value* pHolder : {&root, &root["missing"]}) {
        const Value got = pHolder->getMember("a", "75");
        EXPECT_EQ(got.uKind, json::JT_String);
        EXPECT_EQ(got.uQuote, json::JQ_Bare);
        EXPECT_TRUE(got.vecName.empty());
        EXPECT_EQ(got.asString(), "75");
    }
    EXPECT_EQ(root.getMember("a", nullptr).asString(), "");
}

// A present member comes back as a copy that keeps its kind and its name.
TEST(CValueTest, GetMemberCopiesAPresentMemberWithItsName) {
    const Value root = objectOf({member("port", intValue(8080)), member("n", literalValue("null"))});
    const Value port = root.getMember("port", "75");
    EXPECT_EQ(port.uKind, json::JT_Number);
    EXPECT_EQ(name(port), "port");
    EXPECT_EQ(port.asString(), "8080");
    // The literal null is a present value, not a missing one.
    const Value nul = root.getMember("n", "dflt");
    EXPECT_EQ(nul.uKind, json::JT_Literal);
    EXPECT_EQ(nul.asString(), "null");
}

// Integers are written in decimal across the whole int64 range. Literals and strings give their
// text up to the first NUL, so "ab\0cd" gives "ab". Objects and null give the empty string.
TEST(CValueTest, AsStringOfScalars) {
    Value withNul;
    withNul.setString(chars(std::string("ab\0cd", 5)), json::JQ_Double);
    Value object = objectOf({member("a", intValue(1))});
    struct Row {
        const char* name;
        Value value;
        std::string text;
    } rows[] = {
        {"integer", intValue(100), "100"},
        {"negative integer", intValue(-7), "-7"},
        {"most negative", intValue(INT64_MIN), "-9223372036854775808"},
        {"largest", intValue(INT64_MAX), "9223372036854775807"},
        {"literal true", literalValue("true"), "true"},
        {"string", stringValue("text"), "text"},
        {"string stops at NUL", withNul, "ab"},
        {"object", object, ""},
        {"null", Value(), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.asString(), row.text);
    }
}

// The text of a double must equal printf "%f" exactly: signed zero, values too small to show (1e-7
// gives 0.000000), rounding at the sixth decimal, magnitudes up to DBL_MAX written in full, and
// infinities.
TEST(CValueTest, DoublesAreWrittenAsPercentF) {
    // The tests run in the C locale, where snprintf's "%f" is the reference.
    const double adValues[] = {1.5,
                               25.0,
                               0.015,
                               -0.0,
                               0.0,
                               1e-7,
                               5e-7,
                               0.1234565,
                               2.5e-6,
                               123456.789,
                               1e22,
                               -1e22,
                               DBL_MAX,
                               -DBL_MAX,
                               DBL_MIN,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    for (double d : adValues) {
        SCOPED_TRACE(d);
        Value value;
        value.setDouble(d);
        // 512 characters hold the longest case, -DBL_MAX, whose %f text has a sign, 309 integer
        // digits, a point and six decimals.
        char szExpected[512];
        std::snprintf(szExpected, sizeof(szExpected), "%f", d);
        EXPECT_EQ(value.asString(), szExpected);
    }
}

// setInt64 also fills dValue, and setDouble also fills iiValue: truncated toward zero, clamped to
// the int64 range at 2^63 and beyond and for infinities, and 0 for NaN.
TEST(CValueTest, NumberSettersKeepBothForms) {
    Value value;
    value.setInt64(-3);
    EXPECT_EQ(value.uNumKind, json::JN_Integer);
    EXPECT_EQ(value.dValue, -3.0);
    struct Row {
        const char* name;
        double d;
        int64_t ii;
    } rows[] = {
        {"truncates toward zero", -2.75, -2},
        {"positive", 2.75, 2},
        {"too large", 1e300, INT64_MAX},
        {"too small", -1e300, INT64_MIN},
        {"infinite", std::numeric_limits<double>::infinity(), INT64_MAX},
        {"2^63", 9223372036854775808.0, INT64_MAX},
        {"-2^63", -9223372036854775808.0, INT64_MIN},
        {"not a number", std::nan(""), 0},
    };
    // One value is reused for every row, so each setDouble must overwrite what the previous row
    // left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        value.setDouble(row.d);
        EXPECT_EQ(value.uKind, json::JT_Number);
        EXPECT_EQ(value.uNumKind, json::JN_Double);
        EXPECT_EQ(value.iiValue, row.ii);
    }
}

// Turning a value into a scalar, or clearing its object mark, empties its children; setInt64 also
// drops the text that setString left.
TEST(CValueTest, ScalarSettersDropChildren) {
    Value value = objectOf({member("a", intValue(1))});
    value.setString(chars("s"), json::JQ_Single);
    EXPECT_EQ(value.uKind, json::JT_String);
    EXPECT_EQ(value.uQuote, json::JQ_Single);
    EXPECT_TRUE(value.vecChildren.empty());

    value = objectOf({member("a", intValue(1))});
    value.setObject(false);
    EXPECT_EQ(value.uKind, json::JT_Null);
    EXPECT_TRUE(value.vecChildren.empty());

    value.setString(chars("s"), json::JQ_Double);
    value.setInt64(5);
    EXPECT_TRUE(value.vecText.empty());
}

// assign copies the kind and the children; its second argument decides whether the target keeps
// its own name ("target") or takes the source's ("src").
TEST(CValueTest, AssignKeepsOrCopiesTheName) {
    const Value source = member("src", objectOf({member("a", intValue(1))}));
    Value keep("target");
    keep.assign(source, true);
    EXPECT_EQ(name(keep), "target");
    EXPECT_EQ(keep.uKind, json::JT_Object);
    EXPECT_EQ(keep["a"].iiValue, 1);

    Value take("target");
    take.assign(source, false);
    EXPECT_EQ(name(take), "src");
}

// assign consults the virtual isReadOnly and leaves the value null when it returns true.
TEST(CValueTest, ReadOnlyValueRefusesAssign) {
    struct ReadOnly : Value {
        bool isReadOnly() const override { return true; }
    };
    ReadOnly value;
    value.assign(intValue(4), false);
    EXPECT_EQ(value.uKind, json::JT_Null);
}

// The source is deleted before any read, so the copy must own its whole tree, two levels deep.
TEST(CValueTest, CopyIsDeepAndOutlivesTheSource) {
    auto* pSource = new Value(objectOf({member("list", objectOf({member("x", stringValue("deep"))}))}));
    const Value copy(*pSource);
    delete pSource;
    EXPECT_EQ(name(copy), "Rootv");
    EXPECT_EQ(copy["list"]["x"].asString(), "deep");
}

// A moved-from value is left null, with no children and no name.
TEST(CValueTest, MoveLeavesAnEmptyNullValue) {
    Value source = member("m", objectOf({member("x", intValue(1))}));
    Value moved(std::move(source));
    EXPECT_EQ(moved["x"].iiValue, 1);
    EXPECT_EQ(source.uKind, json::JT_Null);
    EXPECT_TRUE(source.vecChildren.empty());
    EXPECT_TRUE(source.vecName.empty());
}

// liveCount is constructions minus destructions, traced or not. With tracing on, each constructor
// and destructor prints its tag and the count after the change; with iBefore 3 the output is
// "CValue<T> 4", "CValue<T> 5", "~CValue<T> 4", "~CValue<T> 3", since b is destroyed before a.
TEST(CValueTest, TraceCountsAndPrintsLiveValues) {
    const int iBefore = Value::liveCount();
    testing::internal::CaptureStdout();
    Value::setTrace(true);
    {
        Value a;
        Value b(a);
        EXPECT_EQ(Value::liveCount(), iBefore + 2);
    }
    // Tracing goes off before stdout is released, so later constructions print nothing; the
    // untraced block checks that counting goes on without it.
    Value::setTrace(false);
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Value::liveCount(), iBefore);
    const std::string strExpected =
        "CValue<T> " + std::to_string(iBefore + 1) + "\nCValue<T> " + std::to_string(iBefore + 2) +
        "\n~CValue<T> " + std::to_string(iBefore + 1) + "\n~CValue<T> " + std::to_string(iBefore) + "\n";
    EXPECT_EQ(strOut, strExpected);
    { Value untraced; }
    EXPECT_EQ(Value::liveCount(), iBefore);
}

}  // namespace
