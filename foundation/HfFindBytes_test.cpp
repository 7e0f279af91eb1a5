#include "foundation/HfFindBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

size_t expected(const std::string& strHaystack, const std::string& strNeedle) {
    const size_t uAt = std::string_view(strHaystack).find(strNeedle);
    return uAt == std::string_view::npos ? kHfBytesNotFound : uAt;
}

size_t found(const std::string& strHaystack, const std::string& strNeedle) {
    return hf_FindBytes(strHaystack.data(), strHaystack.size(), strNeedle.data(), strNeedle.size());
}

// The search over the first uLength bytes of strBuffer: the bytes after them are there to be read by a
// search that runs past its haystack, as they are where a haystack is a piece of a longer body.
size_t foundInFirst(const std::string& strBuffer, size_t uLength, const std::string& strNeedle) {
    return hf_FindBytes(strBuffer.data(), uLength, strNeedle.data(), strNeedle.size());
}

TEST(HfFindBytes, Table) {
    struct Row {
        const char* name;
        std::string strHaystack;
        std::string strNeedle;
        size_t uAt;
    } rows[] = {
        {"empty needle", "abc", "", 0},
        {"empty haystack", "", "a", kHfBytesNotFound},
        {"needle longer than the haystack", "ab", "abc", kHfBytesNotFound},
        {"whole", "foo", "foo", 0},
        {"leftmost of overlapping ones", "aaaaa", "aaa", 0},
        {"first and last byte right, middle wrong", "fxo foo", "foo", 4},
        {"NUL bytes", std::string("a\0b\0c", 5), std::string("b\0c", 3), 2},
        {"bytes above 0x7F", "caf\xc3\xa9 caf\xc3\xa9", "\xc3\xa9 ", 3},
        {"at the very end, past a block", std::string(40, 'x') + "needle", "needle", 40},
        {"one byte", std::string(37, 'x') + "y", "y", 37},
        {"not there", std::string(100, 'f'), "fo", kHfBytesNotFound},
        // Candidates of a block (first and last byte in place) that differ in the middle.
        {"a second candidate in one block", "axcabc" + std::string(20, 'x'), "abc", 3},
        {"last middle byte wrong", "abxd abcd" + std::string(20, 'x'), "abcd", 5},
        {"only middle byte wrong", "fxo foo" + std::string(20, 'x'), "foo", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(found(row.strHaystack, row.strNeedle), row.uAt);
    }
    EXPECT_EQ(hf_FindBytes(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(hf_FindBytes(nullptr, 0, "a", 1), kHfBytesNotFound);
}

TEST(HfFindBytes, NothingPastTheHaystacksLengthIsFound) {
    struct Row {
        const char* name;
        std::string strBuffer;
        size_t uLength;
        std::string strNeedle;
    } rows[] = {
        {"needle's last byte one past a block's end", "xxxxxxxxxxxxxxxab", 16, "ab"},
        {"needle's last byte one past, longer needle", std::string(15, 'x') + "abcdef", 20, "abcdef"},
        {"needle's last byte one past, after blocks", std::string(47, 'x') + "ab", 48, "ab"},
        {"needle's last byte one past, scalar rest", "xxab", 3, "ab"},
        {"whole needle past the end", std::string(16, 'x') + "ab", 16, "ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(foundInFirst(row.strBuffer, row.uLength, row.strNeedle), kHfBytesNotFound);
        EXPECT_NE(foundInFirst(row.strBuffer, row.strBuffer.size(), row.strNeedle), kHfBytesNotFound)
            << "the needle is in the whole buffer";
    }
}

// Every needle length up to past two blocks, at every offset of a haystack that ends at every length
// (cut by length inside the whole text, whose further bytes a search must not take), among decoys
// that share the needle's first or last byte: where blocks of starts begin and end is where such a
// search goes wrong.
TEST(HfFindBytes, EveryOffsetAndLengthAroundTheBlocks) {
    for (size_t uNeedle = 1; uNeedle <= 34; ++uNeedle) {
        std::string strNeedle;
        for (size_t i = 0; i < uNeedle; ++i) strNeedle += static_cast<char>('a' + i % 26);
        strNeedle.back() = 'Z';
        const std::string strDecoy = strNeedle.substr(0, uNeedle - 1) + 'Y';
        for (size_t uAt = 0; uAt <= 48; ++uAt) {
            std::string strHaystack(uAt, 'a');  // full of the first byte
            strHaystack += strNeedle;
            strHaystack += strDecoy + std::string(7, 'Z');
            for (size_t uCut = 0; uCut <= strHaystack.size(); ++uCut) {
                ASSERT_EQ(foundInFirst(strHaystack, uCut, strNeedle),
                          expected(strHaystack.substr(0, uCut), strNeedle))
                    << "needle " << uNeedle << ", at " << uAt << ", haystack " << uCut;
            }
        }
    }
}

TEST(HfFindBytes, RandomTextsOfFewLetters) {
    std::mt19937 rng(1227);
    for (int n = 0; n < 20000; ++n) {
        std::string strHaystack(rng() % 200, '\0');
        for (char& c : strHaystack) c = static_cast<char>('a' + rng() % 3);
        std::string strNeedle(1 + rng() % 6, '\0');
        for (char& c : strNeedle) c = static_cast<char>('a' + rng() % 3);
        ASSERT_EQ(found(strHaystack, strNeedle), expected(strHaystack, strNeedle))
            << strHaystack << " / " << strNeedle;
    }
}

}  // namespace
