/*
 * Tests number formatting against a table and by reading every base back, plus the buffer forms,
 * hex conversion and dumps, and printable copies. It also covers stream reads and writes at
 * offsets, whole-file writing with failures, and the range test.
 */
#include "foundation/HfDataUtil.h"

#include "foundation/HfNumConv.h"
#include "platform/Files.h"
#include "platform/FileTestHooks.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// Thirty-six digits, so the table covers every base up to 36.
const char* const kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(HfStrPrintAny, Table) {
    struct Row {
        const char* name;
        std::string actual;
        std::string expected;
    };
    // 4294967295 is 2^32 - 1, so base 32 splits its 32 bits into five-bit digits: a top digit 3
    // from the two leftover bits, then six V for 31.
    const Row rows[] = {
        {"s64 grouped", hf_StrPrintAny(int64_t{-5000000201}, 10, 3, ",", 0, '\0', kDigits), "-5,000,000,201"},
        {"u64 zero padded", hf_StrPrintAny(uint64_t{5000000301}, 10, 0, "", 16, '0', kDigits), "0000005000000301"},
        {"u64 hex, separator ignored", hf_StrPrintAny(uint64_t{5000000301}, 16, 0, ",", 0, '\0', kDigits), "12A05F32D"},
        {"u32 decimal", hf_StrPrintAny(4294967295u, 10, 0, ",", 0, '\0', kDigits), "4294967295"},
        {"u32 binary", hf_StrPrintAny(4294967295u, 2, 0, ",", 0, '\0', kDigits), std::string(32, '1')},
        {"u32 base 32", hf_StrPrintAny(4294967295u, 32, 0, ",", 0, '\0', kDigits), "3VVVVVV"},
        {"u64 hex pairs", hf_StrPrintAny(uint64_t{4294967295u}, 16, 2, ",", 0, '\0', kDigits), "FF,FF,FF,FF"},
        {"u64 base 32", hf_StrPrintAny(uint64_t{5000000000}, 32, 0, nullptr, 0, '\0', kDigits), "4L0BSG0"},
        {"u64 base 16", hf_StrPrintAny(uint64_t{5000000000}, 16, 0, nullptr, 0, '\0', kDigits), "12A05F200"},
        {"u64 base 10", hf_StrPrintAny(uint64_t{5000000000}, 10, 0, nullptr, 0, '\0', kDigits), "5000000000"},
        {"s64 most negative", hf_StrPrintAny(std::numeric_limits<int64_t>::min(), 10, 0, nullptr, 0, '\0', kDigits),
         "-9223372036854775808"},
        {"u64 largest binary", hf_StrPrintAny(std::numeric_limits<uint64_t>::max(), 2, 0, nullptr, 0, '\0', kDigits),
         std::string(64, '1')},
        {"u64 zero", hf_StrPrintAny(uint64_t{0}, 10, 0, nullptr, 0, '\0', kDigits), "0"},
        {"sign before the width", hf_StrPrintAny(int64_t{-5}, 10, 0, nullptr, 4, '0', kDigits), "-0005"},
        {"inner groups zero-filled", hf_StrPrintAny(uint64_t{1000005}, 10, 3, ".", 0, '\0', kDigits), "1.000.005"},
        {"width counts separators", hf_StrPrintAny(uint64_t{1234}, 10, 3, ",", 7, ' ', kDigits), "  1,234"},
        {"width without pad", hf_StrPrintAny(uint64_t{7}, 10, 0, nullptr, 5, '\0', kDigits), "7"},
        {"own digit table", hf_StrPrintAny(uint64_t{10}, 2, 0, nullptr, 0, '\0', "ox"), "xoxo"},
        {"long separator", hf_StrPrintAny(uint64_t{1234567}, 10, 3, " | ", 0, '\0', kDigits), "1 | 234 | 567"},
        {"base 1 refused", hf_StrPrintAny(uint64_t{5}, 1, 0, nullptr, 0, '\0', kDigits), ""},
        {"base 37 refused", hf_StrPrintAny(uint64_t{5}, 37, 0, nullptr, 0, '\0', kDigits), ""},
        {"table shorter than base", hf_StrPrintAny(int64_t{-5}, 16, 0, nullptr, 0, '\0', "0123"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(HfStrPrintAny, ReadsBackInEveryBase) {
    // The values include both ends of the base-36 digits (35 and 36 print as "Z" and "10") and the
    // largest 64-bit value.
    const uint64_t values[] = {0, 1, 35, 36, 4294967295u, 5000000000ull, std::numeric_limits<uint64_t>::max()};
    for (unsigned uBase = 2; uBase <= 36; ++uBase) {
        for (uint64_t v : values) {
            SCOPED_TRACE(std::to_string(uBase) + " " + std::to_string(v));
            const std::string text = hf_StrPrintAny(v, uBase, 0, nullptr, 0, '\0', kDigits);
            bool bOverflow = false;
            // hf_AsciiToU64 reads the text with the same table; equality in every base shows the
            // digits come out in the right order.
            EXPECT_EQ(hf_AsciiToU64(text.c_str(), uBase, &bOverflow, kDigits), v);
            EXPECT_FALSE(bOverflow);
        }
    }
}

TEST(HfStrPrintAny, BufferFormsWriteTheSameTexts) {
    // 2 * max(64, 0) + 6 characters, the size the header gives for one-character separators.
    char buf[2 * 64 + 6];
    hf_U32ToAsciiTbl(4294967295u, buf, 32, kDigits);
    EXPECT_STREQ(buf, "3VVVVVV");
    EXPECT_STREQ(hf_U64ToAsciiTbl(uint64_t{1234567}, buf, ",", 10, 3, 0, '\0', kDigits), "1,234,567");
    // -255 in hex is FF. The width 4 pads the magnitude to 00FF, then the sign goes in front.
    EXPECT_STREQ(hf_S64ToAsciiTbl(int64_t{-255}, buf, ",", 16, 0, 4, '0', kDigits), "-00FF");
    EXPECT_STREQ(hf_U32ToAsciiGroupedTbl(65535u, buf, "_", 2, 4, 0, '\0', kDigits), "1111_1111_1111_1111");
    std::string allOnes = "1";
    for (int i = 1; i < 64; ++i) allOnes += ",1";
    // Base 2 with groups of 1 gives 64 digits and 63 commas, 127 characters plus the NUL, inside
    // the 134-character buffer.
    EXPECT_STREQ(hf_U64ToAsciiTbl(std::numeric_limits<uint64_t>::max(), buf, ",", 2, 1, 0, '\0', kDigits),
                 allOnes.c_str())
        << "the largest text with one-character separators fits the documented buffer";
}

TEST(HfHex, BytesToHexAndBack) {
    const std::string bytes("abc_123\t456", 11);
    // The TAB at offset 7 becomes 09; reading the hex back gives the original 11 bytes.
    EXPECT_EQ(hf_BytesToHex(bytes.data(), 11), "6162635F31323309343536");
    EXPECT_EQ(hf_BytesToHex("\x00\xFF\x80", 3), "00FF80");
    const std::vector<char> back = hf_HexToBytes("6162635F31323309343536", -1);
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
}

TEST(HfHex, HexToBytesTable) {
    struct Row {
        const char* name;
        const char* szHex;
        int nLen;
        std::vector<char> expected;
    };
    // "41424344" with length 4 reads only "4142", giving two bytes. "-1" negates 1 and keeps the
    // low 8 bits, giving 0xFF.
    const Row rows[] = {
        {"odd last character ignored", "0a0", -1, {'\x0A'}},
        {"no hex digit", "zz", -1, {'\0'}},
        {"lower and upper case", "fFa0", -1, {'\xFF', '\xA0'}},
        {"digit then junk", "7z", -1, {'\x07'}},
        {"leading blank", " F", -1, {'\x0F'}},
        {"plus sign", "+A", -1, {'\x0A'}},
        {"minus sign wraps", "-1", -1, {'\xFF'}},
        {"explicit length", "41424344", 4, {'A', 'B'}},
        {"empty", "", -1, {}},
        {"bad length", "4142", -5, {}},
        {"null text", nullptr, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_HexToBytes(row.szHex, row.nLen), row.expected);
    }
}

TEST(HfHexDump, Table) {
    struct Row {
        const char* name;
        std::string data;
        unsigned uPerLine;
        const char* szEnd;
        const char* szPrefix;
        const char* szHexPad;
        const char* szAsciiPad;
        std::string expected;
    };
    // First row traced: three bytes in four columns give "41 00 FF ", then the hex pad and a blank
    // for the fourth column. Next come "A.." (NUL and 0xFF are unprintable), the ASCII pad and the
    // line end.
    const Row rows[] = {
        {"short last column padded", std::string("A\0\xFF", 3), 4, "\n", "", " ", " ", "41 00 FF   A.. \n"},
        {"two lines", "abcde", 3, "|", "> ", "..", "_", "> 61 62 63 abc|> 64 65 .. de_|"},
        {"exact lines", "abcd", 2, "\n", nullptr, nullptr, nullptr, "61 62 ab\n63 64 cd\n"},
        {"empty block", "", 4, "\n", "x", " ", " ", ""},
        {"zero per line counts as one", "ab", 0, ";", "", "", "", "61 a;62 b;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_HexDump(row.data.data(), static_cast<unsigned>(row.data.size()), row.uPerLine, row.szEnd,
                             row.szPrefix, row.szHexPad, row.szAsciiPad),
                  row.expected);
    }
}

TEST(HfPrintableCopies, Table) {
    // Of the eight bytes, the letters, CR, LF and TAB are kept, while 0x01, DEL and 0xE9 each
    // become a dot.
    EXPECT_EQ(hf_BytesToPrintable("a\r\n\tb\x01\x7F\xE9", 8), "a\r\n\tb...");
    EXPECT_EQ(hf_EscapeLineEnds("a\r\nb", false), "a\\r\\nb");
    EXPECT_EQ(hf_EscapeLineEnds("a\r\nb", true), "a\\r\\n\nb");
    EXPECT_EQ(hf_EscapeLineEnds("", true), "");
}

TEST(HfStreams, ReadsAndWritesAtOffsets) {
    TempDir dir;
    // Nine bytes: 01 to 06, then "abc".
    const std::string path = dir.write("f", std::string("\x01\x02\x03\x04\x05\x06" "abc", 9));
    std::FILE* f = platform::OpenRegularFile(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    const unsigned char le[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(hf_ReadU32LE(le), 0x12345678u);
    EXPECT_EQ(hf_FReadU32At(f, 0), 0x04030201u);
    // Offset 7 reaches only 'b' (0x62) and 'c' (0x63); the last two bytes stay 0, giving 0x6362.
    EXPECT_EQ(hf_FReadU32At(f, 7), 0x00006362u) << "bytes past the end count as 0";
    // A negative offset makes the seek fail, so all four bytes count as 0.
    EXPECT_EQ(hf_FReadU32At(f, -1), 0u);
    EXPECT_EQ(hf_FReadBytesAt(f, 6, 8), (std::vector<char>{'a', 'b', 'c'})) << "no padding past the end";
    EXPECT_TRUE(hf_FReadBytesAt(f, -1, 8).empty()) << "a failed position gives nothing";
    // Offset 9 is the end of the file: the seek succeeds but nothing can be read.
    EXPECT_TRUE(hf_FReadBytesAt(f, 9, 8).empty());
    // Overwrites the bytes 02 and 03, which the final read checks.
    EXPECT_TRUE(hf_FWriteBytesAt(f, 1, "XY", 2));
    EXPECT_FALSE(hf_FWriteBytesAt(f, 1, "XY", 0));
    EXPECT_FALSE(hf_FWriteBytesAt(f, 1, "XY", -2));
    EXPECT_FALSE(hf_FWriteBytesAt(f, -1, "XY", 2));
    std::fclose(f);
    EXPECT_EQ(TempDir::read(path), std::string("\x01XY\x04\x05\x06" "abc", 9));
}

TEST(HfWriteFileData, WritesAppendsAndReportsFailure) {
    TempDir dir;
    const std::string path = dir.file("out");
    EXPECT_TRUE(hf_WriteFileData(path.c_str(), "hello", -1, 0));
    // Only the first 6 of the 8 bytes, " world", are appended.
    EXPECT_TRUE(hf_WriteFileData(path.c_str(), " world!!", 6, HF_WRITEFILE_APPEND));
    EXPECT_EQ(TempDir::read(path), "hello world");
    // Without the append flag the content is replaced.
    EXPECT_TRUE(hf_WriteFileData(path.c_str(), "new", -1, 0));
    EXPECT_EQ(TempDir::read(path), "new");
    // A null pointer with length 0 is accepted and empties the file.
    EXPECT_TRUE(hf_WriteFileData(path.c_str(), nullptr, 0, 0));
    EXPECT_EQ(TempDir::read(path), "");
    EXPECT_FALSE(hf_WriteFileData(dir.path().c_str(), "x", -1, 0)) << "a directory is no file";
    EXPECT_FALSE(hf_WriteFileData(dir.file("no/such/dir").c_str(), "x", -1, 0));
    // Lengths below -1 are refused before the file is opened.
    EXPECT_FALSE(hf_WriteFileData(path.c_str(), "x", -2, 0));
}

TEST(HfWriteFileData, FailedWriteOrCloseIsReported) {
    // A file size limit makes the write fail: for a block larger than the stream's buffer inside the
    // write itself, for a smaller one only when the close writes the buffer out.
    struct Row {
        const char* name;
        std::size_t uSize;
        unsigned uFlags;
    };
    const Row rows[] = {
        {"block fails in the write", 1 << 20, 0},
        {"small block fails in the close", 300, 0},
        {"appended block fails in the write", 1 << 20, HF_WRITEFILE_APPEND},
        {"appended small block fails in the close", 300, HF_WRITEFILE_APPEND},
    };
    TempDir dir;
    // The same path serves every row; the write without the limit replaces the file for the next
    // row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("out");
        const std::string data(row.uSize, 'x');
        bool bWritten = true;
        {
            // The limit holds only inside this block, so the second write below runs without it.
            const platform_test::FileSizeLimit limit(100);
            ASSERT_TRUE(limit.isSet());
            // Whether the failure comes in fwrite or in fclose, hf_WriteFileData must report it.
            bWritten = hf_WriteFileData(path.c_str(), data.data(), static_cast<int>(data.size()), row.uFlags);
        }
        EXPECT_FALSE(bWritten);
        EXPECT_TRUE(hf_WriteFileData(path.c_str(), data.data(), static_cast<int>(data.size()), 0))
            << "without the limit it writes";
    }
}

TEST(HfIsInRangeInclusive, Table) {
    EXPECT_TRUE(hf_isInRangeInclusive(200, 200, 299));
    EXPECT_TRUE(hf_isInRangeInclusive(299, 200, 299));
    EXPECT_FALSE(hf_isInRangeInclusive(300, 200, 299));
    EXPECT_FALSE(hf_isInRangeInclusive(199, 200, 299));
    // lo is above hi, so no value can pass.
    EXPECT_FALSE(hf_isInRangeInclusive(5, 9, 1));
}

}  // namespace
