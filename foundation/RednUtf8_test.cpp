#include "foundation/RednUtf8.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The library's own check of a subject in UTF mode: a match of the empty pattern, which matches at
// the start of every valid subject and gives one of the UTF-8 errors for any other.
class CLibraryCheck {
  public:
    CLibraryCheck() {
        int nError = 0;
        PCRE2_SIZE uOffset = 0;
        pRe = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &nError, &uOffset, nullptr);
        pMatchData = pcre2_match_data_create(1, nullptr);
    }
    ~CLibraryCheck() {
        pcre2_match_data_free(pMatchData);
        pcre2_code_free(pRe);
    }
    CLibraryCheck(const CLibraryCheck&) = delete;
    CLibraryCheck& operator=(const CLibraryCheck&) = delete;

    bool valid(const char* pText, size_t uLength) const {
        const int rc =
            pcre2_match(pRe, reinterpret_cast<PCRE2_SPTR>(pText), uLength, 0, 0, pMatchData, nullptr);
        EXPECT_TRUE(rc >= 0 || (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21)) << rc;
        return rc >= 0;
    }

  private:
    pcre2_code* pRe = nullptr;
    pcre2_match_data* pMatchData = nullptr;
};

std::string hex(const char* pText, size_t uLength) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string strHex;
    for (size_t i = 0; i < uLength; ++i) {
        const auto c = static_cast<unsigned char>(pText[i]);
        strHex += kDigits[c >> 4];
        strHex += kDigits[c & 15];
        strHex += ' ';
    }
    return strHex;
}

// Compares the two checks on uLength bytes of a longer buffer, so that a read past the length finds
// bytes that could complete a character there.
void expectSameVerdict(const CLibraryCheck& library, const char* pText, size_t uLength) {
    ASSERT_EQ(Redn_IsValidUtf8(pText, uLength), library.valid(pText, uLength)) << hex(pText, uLength);
}

// The sequence alone, behind 0 to 8 ASCII bytes (every place of a character in an eight-byte word),
// and with ASCII after it.
void expectSameVerdictInContexts(const CLibraryCheck& library, const std::string& strSequence) {
    for (size_t uBefore = 0; uBefore <= 8; ++uBefore) {
        const std::string strText = std::string(uBefore, 'a') + strSequence + "abcdefghij";
        expectSameVerdict(library, strText.data(), uBefore + strSequence.size());
        expectSameVerdict(library, strText.data(), strText.size());
    }
}

TEST(RednUtf8, EdgeSequencesAsTheLibraryChecksThem) {
    struct Row {
        const char* name;
        std::string text;
        bool valid;
    } rows[] = {
        {"empty", "", true},
        {"ASCII", "plain text", true},
        {"NUL", std::string("a\0b", 3), true},
        {"DEL", "\x7F", true},
        {"lone continuation byte", "\x80", false},
        {"last continuation byte", "\xBF", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong U+007F", "\xC1\xBF", false},
        {"U+0080", "\xC2\x80", true},
        {"U+07FF", "\xDF\xBF", true},
        {"overlong U+0000 in three bytes", "\xE0\x80\x80", false},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+D800 surrogate", "\xED\xA0\x80", false},
        {"U+DFFF surrogate", "\xED\xBF\xBF", false},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFE", "\xEF\xBF\xBE", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"overlong U+0000 in four bytes", "\xF0\x80\x80\x80", false},
        {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"five bytes", "\xF8\x88\x80\x80\x80", false},
        {"six bytes", "\xFC\x84\x80\x80\x80\x80", false},
        {"FE", "\xFE", false},
        {"FF", "\xFF", false},
        {"two-byte character cut short", "\xC3", false},
        {"three-byte character cut short", "\xE2\x82", false},
        {"four-byte character cut short", "\xF0\x9F\x98", false},
        {"cut short before ASCII",
         "\xC3"
         "a",
         false},
        {"ASCII in place of the second byte", "\xE2\x28\xA1", false},
        {"ASCII in place of the third byte", "\xE2\x82\x28", false},
        {"ASCII in place of the fourth byte", "\xF0\x9F\x98\x28", false},
        {"continuation byte after a character", "\xC3\xA9\x80", false},
        {"mixed text", "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80 end", true},
    };
    const CLibraryCheck library;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Redn_IsValidUtf8(row.text.data(), row.text.size()), row.valid);
        expectSameVerdictInContexts(library, row.text);
        // Every shorter piece of a valid multi-byte text ends inside a character or at its end.
        for (size_t uCut = 0; uCut < row.text.size(); ++uCut)
            expectSameVerdict(library, row.text.data(), uCut);
    }
    EXPECT_TRUE(Redn_IsValidUtf8(nullptr, 0));
}

TEST(RednUtf8, EveryOneAndTwoByteSequenceAsTheLibraryChecksIt) {
    const CLibraryCheck library;
    for (unsigned a = 0; a < 256; ++a) {
        expectSameVerdictInContexts(library, std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b) {
            const char aText[] = {static_cast<char>(a), static_cast<char>(b), '\x80', 'a'};
            expectSameVerdict(library, aText, 2);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(RednUtf8, EveryThreeByteSequenceAsTheLibraryChecksIt) {
    const CLibraryCheck library;
    for (unsigned uValue = 0; uValue < (1u << 24); ++uValue) {
        const char aText[] = {static_cast<char>(uValue >> 16), static_cast<char>(uValue >> 8),
                              static_cast<char>(uValue), '\x80'};
        expectSameVerdict(library, aText, 3);
        if (HasFatalFailure()) return;
    }
}

// Bytes at the edges of the ranges that the check tells apart.
const std::vector<unsigned> kEdgeBytes = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                          0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                          0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Every sequence of a first byte of firsts, a second of seconds and two edge bytes.
void expectSameVerdictOfFourBytes(const CLibraryCheck& library, const std::vector<unsigned>& firsts,
                                  const std::vector<unsigned>& seconds) {
    for (unsigned a : firsts) {
        for (unsigned b : seconds) {
            for (unsigned c : kEdgeBytes) {
                for (unsigned d : kEdgeBytes) {
                    const char aText[] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                          static_cast<char>(d), '\x80'};
                    expectSameVerdict(library, aText, 4);
                }
            }
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(RednUtf8, FourByteSequencesAsTheLibraryChecksThem) {
    const CLibraryCheck library;
    // Every lead byte of a four-byte character with every second byte, and edge bytes in every place.
    std::vector<unsigned> everyByte(256);
    for (unsigned u = 0; u < 256; ++u) everyByte[u] = u;
    expectSameVerdictOfFourBytes(library, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4}, everyByte);
    expectSameVerdictOfFourBytes(library, kEdgeBytes, kEdgeBytes);
}

TEST(RednUtf8, RandomSequencesAsTheLibraryChecksThem) {
    const CLibraryCheck library;
    std::mt19937 random(20240527u);
    std::uniform_int_distribution<unsigned> anyByte(0, 255);
    std::uniform_int_distribution<unsigned> leadByte(0xC0, 0xFF);
    std::uniform_int_distribution<unsigned> continuation(0x80, 0xBF);
    // Four- and five-byte sequences: any bytes, and lead bytes with continuation bytes, which are
    // valid more often.
    for (unsigned i = 0; i < 500000; ++i) {
        char aText[5] = {static_cast<char>(leadByte(random)), 0, 0, 0, '\x80'};
        const bool bStructured = i % 2 == 0;
        for (int k = 1; k < 4; ++k)
            aText[k] = static_cast<char>(bStructured ? continuation(random) : anyByte(random));
        expectSameVerdict(library, aText, 3);
        expectSameVerdict(library, aText, 4);
        if (HasFatalFailure()) return;
    }
    // Texts of valid characters and ASCII, now and then with one byte changed, at every alignment.
    const std::vector<std::string> pieces = {
        "a",  "word ",    "\xC3\xA9",     "\xE2\x82\xAC",    "\xF0\x9F\x98\x80",
        "\n", "12345678", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"};
    std::uniform_int_distribution<size_t> pieceOf(0, pieces.size() - 1);
    for (unsigned i = 0; i < 20000; ++i) {
        std::string strText;
        const unsigned uPieces = 1 + i % 24;
        for (unsigned k = 0; k < uPieces; ++k) strText += pieces[pieceOf(random)];
        if (i % 3 == 0) strText[anyByte(random) % strText.size()] = static_cast<char>(anyByte(random));
        expectSameVerdict(library, strText.data(), strText.size());
        if (HasFatalFailure()) return;
    }
}

}  // namespace
