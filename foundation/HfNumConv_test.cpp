/*
 * Checks both conversion families against table rows of inputs and expected text or values. The
 * string writers are tested with the argument shape the system uses and with other groupings,
 * separators and pads. The readers are tested on blanks, signs, bases and overflow edges, together
 * with the rule that the overflow flag is only ever set. The digit lookup and the buffer-writing
 * family are tested last, with each result written into its own buffer.
 */
#include "foundation/HfNumConv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kS64Min = std::numeric_limits<int64_t>::min();

// Width 0 means no padding and group size 0 means no grouping, so the "," and '0' in this call
// have no effect and plain digits are expected.
TEST(HfNumConv, U64ToDecGroupedAsTheSystemCallsIt) {
    struct Row {
        uint64_t value;
        const char* text;
    };
    const Row rows[] = {
        {0, "0"},
        {7, "7"},
        {1000, "1000"},
        {1000001, "1000001"},
        {5000000000ULL, "5000000000"},
        {kU64Max, "18446744073709551615"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(hf_U64ToDecGrouped(row.value, 10, 0, ",", 0, '0'), row.text);
    }
}

TEST(HfNumConv, DecGroupedOtherArguments) {
    struct Row {
        const char* name;
        std::string actual;
        const char* expected;
    };
    // Each result is computed while the table is built, so a row holds finished strings that the
    // loop only compares.
    const Row rows[] = {
        {"groups of 3", hf_U64ToDecGrouped(1234567, 10, 3, ",", 0, '0'), "1,234,567"},
        {"groups of 2", hf_U64ToDecGrouped(1234567, 10, 2, ".", 0, '0'), "1.23.45.67"},
        {"one group", hf_U64ToDecGrouped(123, 10, 3, ",", 0, '0'), "123"},
        {"exact groups", hf_U64ToDecGrouped(123456, 10, 3, ",", 0, '0'), "123,456"},
        {"null separator", hf_U64ToDecGrouped(123456, 10, 3, nullptr, 0, '0'), "123456"},
        {"pad zero", hf_U64ToDecGrouped(42, 10, 0, ",", 5, '0'), "00042"},
        {"pad NUL", hf_U64ToDecGrouped(42, 10, 0, ",", 5, '\0'), "42"},
        {"pad counts separators", hf_U64ToDecGrouped(1234567, 10, 3, ",", 12, ' '), "   1,234,567"},
        {"base ignored", hf_U64ToDecGrouped(255, 16, 0, ",", 0, '0'), "255"},
        {"negative padded", hf_S64ToDecGrouped(-5, 10, 0, ",", 4, '0'), "-005"},
        {"negative", hf_S64ToDecGrouped(-5, 10, 0, ",", 0, '0'), "-5"},
        {"most negative", hf_S64ToDecGrouped(kS64Min, 10, 0, ",", 0, '0'), "-9223372036854775808"},
        {"positive", hf_S64ToDecGrouped(4445, 10, 0, ",", 0, '0'), "4445"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(HfNumConv, AsciiToU64) {
    struct Row {
        const char* name;
        const char* text;
        unsigned base;
        uint64_t value;
        bool overflow;
    };
    // The overflow rows return the digits read before the one that would go past 64 bits:
    // "18446744073709551616" stops before the final 6 at 1844674407370955161, and seventeen hex F
    // stop after sixteen, at the 64-bit maximum.
    const Row rows[] = {
        {"blanks then digits", "  \t42abc", 10, 42, false},
        {"stops at blank", "12 34", 10, 12, false},
        {"empty", "", 10, 0, false},
        {"no sign", "-5", 10, 0, false},
        {"lower-case hex", "ff", 16, 255, false},
        {"no base prefix", "0x1F", 16, 0, false},
        {"leading blanks of all kinds", "\r\n\t 7", 10, 7, false},
        {"base 32 u32 max", "3VVVVVV", 32, 4294967295ULL, false},
        {"base 32", "4L0BSG0", 32, 5000000000ULL, false},
        {"u64 max decimal", "18446744073709551615", 10, kU64Max, false},
        {"u64 max hex", "FFFFFFFFFFFFFFFF", 16, kU64Max, false},
        {"twenty nines", "99999999999999999999", 10, 9999999999999999999ULL, true},
        {"u64 max plus one", "18446744073709551616", 10, 1844674407370955161ULL, true},
        // Weights and contributions would wrap here without the sum doing so.
        {"one and twenty zeros", "100000000000000000000", 10, 10000000000000000000ULL, true},
        {"seventeen hex digits", "10000000000000000", 16, 0x1000000000000000ULL, true},
        {"seventeen hex F", "FFFFFFFFFFFFFFFFF", 16, kU64Max, true},
        {"leading zeros fit", "000000000000000000000000001", 10, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts false because the reader never clears the flag.
        bool bOverflow = false;
        EXPECT_EQ(hf_AsciiToU64(row.text, row.base, &bOverflow, hf_szDigits36), row.value);
        EXPECT_EQ(bOverflow, row.overflow);
        bool bDfltOverflow = false;
        EXPECT_EQ(hf_AsciiToU64Dflt(row.text, row.base, &bDfltOverflow), row.value);
        EXPECT_EQ(bDfltOverflow, row.overflow);
        // A null flag pointer must give the same value without any write.
        EXPECT_EQ(hf_AsciiToU64(row.text, row.base, nullptr, hf_szDigits36), row.value);
    }
}

TEST(HfNumConv, OverflowFlagIsNeverCleared) {
    // Set to true beforehand to show that a read without overflow leaves the flag as it was.
    bool bOverflow = true;
    EXPECT_EQ(hf_AsciiToU64("12", 10, &bOverflow, hf_szDigits36), 12u);
    EXPECT_TRUE(bOverflow);
}

TEST(HfNumConv, AsciiToS64) {
    struct Row {
        const char* name;
        const char* text;
        int64_t value;
        bool overflow;
    };
    // All rows are read in base 10; "- 12" works because blanks are skipped again after the minus.
    const Row rows[] = {
        {"blanks and minus", "  -12", -12, false},
        {"plus not accepted", "+12", 0, false},
        {"blank after minus", "- 12", -12, false},
        {"positive", "34", 34, false},
        {"most negative", "-9223372036854775808", kS64Min, false},
        {"above signed range", "9223372036854775808", std::numeric_limits<int64_t>::max(), true},
        {"below signed range", "-9223372036854775809", kS64Min, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool bOverflow = false;
        EXPECT_EQ(hf_AsciiToS64(row.text, 10, &bOverflow, hf_szDigits36), row.value);
        EXPECT_EQ(bOverflow, row.overflow);
    }
}

TEST(HfNumConv, CharToDigit) {
    // A value that no call sets, so each check shows the digit that was stored, including 0 after
    // a failed lookup.
    unsigned uDigit = 99;
    EXPECT_TRUE(hf_CharToDigit('f', 16, &uDigit));
    EXPECT_EQ(uDigit, 15u);
    EXPECT_FALSE(hf_CharToDigit('g', 16, &uDigit));
    EXPECT_EQ(uDigit, 0u);
    EXPECT_TRUE(hf_CharToDigit('z', 36, &uDigit));
    EXPECT_EQ(uDigit, 35u);
    EXPECT_FALSE(hf_CharToDigit('\0', 36, &uDigit));
    EXPECT_FALSE(hf_CharToDigit('\xE9', 36, &uDigit));
    // '2' is in the table but at position 2, which is not below base 2.
    EXPECT_FALSE(hf_CharToDigitTbl('2', 2, &uDigit, hf_szDigits36));
}

TEST(HfNumConv, BuiltInTableFamily) {
    struct Row {
        const char* name;
        std::string actual;
        const char* expected;
    };
    // Ten separate buffers, so that each row's text stays in place while the rows are built; 160
    // bytes is more than the longest result the header allows.
    char b[10][160];
    hf_U32ToAscii(0, b[0], 10);
    hf_U32ToAscii(255, b[1], 2);
    hf_U32ToAscii(4294967295U, b[2], 32);
    const Row rows[] = {
        {"u32 zero", b[0], "0"},
        {"u32 base 2", b[1], "11111111"},
        {"u32 base 32", b[2], "3VVVVVV"},
        {"u64 grouped", hf_U64ToAscii(1000001, b[3], ",", 10, 3, 0, '\0'), "1,000,001"},
        {"u64 hex groups", hf_U64ToAscii(65535, b[4], ":", 16, 2, 0, '\0'), "FF:FF"},
        {"u64 padded", hf_U64ToAscii(5, b[5], ",", 10, 3, 4, '0'), "0005"},
        {"s64 negative", hf_S64ToAscii(-1234567, b[6], "", 10, 3), "-1234567"},
        {"s64 most negative", hf_S64ToAscii(kS64Min, b[7], ",", 10, 3), "-9,223,372,036,854,775,808"},
        {"u32 grouped inner zeros", hf_U32ToAsciiGrouped(1002003, b[8], nullptr, 10, 3, 0, '0'), "1002003"},
        {"u64 max grouped", hf_U64ToAscii(kU64Max, b[9], ",", 10, 3, 0, '\0'), "18,446,744,073,709,551,615"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
    // Leading zeros add nothing, and 'e' is read as E: 0xE9 is 14 * 16 + 9 = 233.
    EXPECT_EQ(hf_AsciiToU64Dflt("00e9", 16, nullptr), 233u);
}

}  // namespace
