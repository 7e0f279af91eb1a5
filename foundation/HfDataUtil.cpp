/*
 * Formats integers in bases 2 to 36 through one digit generator shared by the string and buffer
 * forms, converts bytes to and from hex text, and builds hex dumps and printable copies. It also
 * reads and writes C streams and whole files. printSigned reuses printUnsigned for the magnitude,
 * and the buffer forms format into a std::string before copying it out.
 */
#include "foundation/HfDataUtil.h"

#include "foundation/HfStr.h"
#include "platform/Files.h"

#include <cstring>

namespace {

// A table of at least uBase characters keeps every digit index uValue % uBase inside it.
bool usableTable(unsigned uBase, const char* szDigits) {
    return uBase >= 2 && uBase <= 36 && szDigits != nullptr && std::strlen(szDigits) >= uBase;
}

// Grouped and padded digits of uValue, or "" for an unusable base or table.
std::string printUnsigned(uint64_t uValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                          unsigned uMinWidth, char chPad, const char* szDigits) {
    if (!usableTable(uBase, szDigits)) return std::string();
    // 64 characters hold the longest case, a 64-bit value in base 2. Digits are written backwards
    // from the end.
    char digits[64];
    char* const pEnd = digits + sizeof digits;
    char* p = pEnd;
    do {
        *--p = szDigits[uValue % uBase];
        uValue /= uBase;
    } while (uValue != 0);
    const std::size_t uCount = static_cast<std::size_t>(pEnd - p);
    const std::size_t uSepLen = (uGroupDigits == 0 || szSeparator == nullptr) ? 0 : std::strlen(szSeparator);
    std::string out;
    if (uGroupDigits == 0 || uCount <= uGroupDigits) {
        out.assign(p, uCount);
    } else {
        // The leftmost group takes the remainder so the others are full. For example, 1234567 in
        // groups of 3 has 7 digits and a lead of 1, giving "1", ",234" and ",567".
        std::size_t uLead = uCount % uGroupDigits;
        if (uLead == 0) uLead = uGroupDigits;
        out.reserve(uCount + (uCount / uGroupDigits) * uSepLen);
        out.append(p, uLead);
        for (std::size_t uPos = uLead; uPos < uCount; uPos += uGroupDigits) {
            // When szSeparator is null, uSepLen is 0, so the empty text stands in and nothing is
            // appended.
            out.append(szSeparator ? szSeparator : "", uSepLen);
            out.append(p + uPos, uGroupDigits);
        }
    }
    // Padding goes on after grouping, so separators count toward the width: "1,234" with width 7
    // gets two blanks in front.
    if (uMinWidth != 0 && chPad != '\0' && out.size() < uMinWidth) out.insert(0, uMinWidth - out.size(), chPad);
    return out;
}

std::string printSigned(int64_t nValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                        unsigned uMinWidth, char chPad, const char* szDigits) {
    if (nValue >= 0) {
        return printUnsigned(static_cast<uint64_t>(nValue), uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits);
    }
    // Negating in unsigned arithmetic gives the magnitude even for the most negative value,
    // 9223372036854775808, which has no positive int64_t.
    std::string magnitude = printUnsigned(0 - static_cast<uint64_t>(nValue), uBase, uGroupDigits, szSeparator,
                                          uMinWidth, chPad, szDigits);
    // An empty magnitude from an unusable base or table stays empty instead of becoming a lone
    // "-".
    return magnitude.empty() ? magnitude : "-" + magnitude;
}

// Returns szOut so the buffer forms can hand back the caller's pointer.
char* copyOut(char* szOut, const std::string& text) {
    hf_StrCpy(szOut, text.c_str());
    return szOut;
}

bool isPrintable(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

const char* orEmpty(const char* sz) { return sz ? sz : ""; }

constexpr char kHex[] = "0123456789ABCDEF";

// Value of one hex digit, or -1.
int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Matches the blank, TAB, LF, VT, FF and CR, the characters C's isspace accepts in the C locale.
bool isCSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// C's base-16 conversion of the two characters at p, low 8 bits.
char pairToByte(const char* p) {
    // Only the two characters of the pair are looked at, never the rest of szHex.
    const char* const pEnd = p + 2;
    while (p < pEnd && isCSpace(*p)) ++p;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-')) {
        bNegative = *p == '-';
        ++p;
    }
    unsigned uValue = 0;
    // Reading stops at the first non-hex character: "7z" gives 7 and "zz" gives 0.
    for (int d; p < pEnd && (d = hexValue(*p)) >= 0; ++p) uValue = uValue * 16 + static_cast<unsigned>(d);
    // Negation wraps: "-1" gives 0xFFFFFFFF, whose low 8 bits are 0xFF.
    if (bNegative) uValue = 0u - uValue;
    return static_cast<char>(uValue & 0xFFu);
}

}  // namespace

std::string hf_StrPrintAny(int64_t nValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits) {
    return printSigned(nValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits);
}

std::string hf_StrPrintAny(uint64_t uValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits) {
    return printUnsigned(uValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits);
}

std::string hf_StrPrintAny(unsigned uValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits) {
    return printUnsigned(uValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits);
}

void hf_U32ToAsciiTbl(unsigned uValue, char* szOut, unsigned uBase, const char* szDigits) {
    copyOut(szOut, printUnsigned(uValue, uBase, 0, nullptr, 0, '\0', szDigits));
}

char* hf_U64ToAsciiTbl(uint64_t uValue, char* szOut, const char* szSeparator, unsigned uBase, unsigned uGroupDigits,
                       unsigned uMinWidth, char chPad, const char* szDigits) {
    return copyOut(szOut, printUnsigned(uValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits));
}

char* hf_S64ToAsciiTbl(int64_t nValue, char* szOut, const char* szSeparator, unsigned uBase, unsigned uGroupDigits,
                       unsigned uMinWidth, char chPad, const char* szDigits) {
    return copyOut(szOut, printSigned(nValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits));
}

char* hf_U32ToAsciiGroupedTbl(unsigned uValue, char* szOut, const char* szSeparator, unsigned uBase,
                              unsigned uGroupDigits, unsigned uMinWidth, char chPad, const char* szDigits) {
    return copyOut(szOut, printUnsigned(uValue, uBase, uGroupDigits, szSeparator, uMinWidth, chPad, szDigits));
}

std::string hf_BytesToHex(const char* pData, unsigned uLen) {
    std::string out;
    out.reserve(2 * static_cast<std::size_t>(uLen));
    for (unsigned i = 0; i < uLen; ++i) {
        const unsigned char b = static_cast<unsigned char>(pData[i]);
        // The high nibble comes first, so 0x5F gives "5F".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

std::vector<char> hf_HexToBytes(const char* szHex, int nLen) {
    std::vector<char> out;
    if (szHex == nullptr || nLen < -1) return out;
    // -1 means up to the NUL; other negative lengths were refused above.
    const std::size_t uLen = nLen == -1 ? std::strlen(szHex) : static_cast<std::size_t>(nLen);
    out.reserve(uLen / 2);
    // i + 1 < uLen takes only whole pairs, so an odd last character is skipped: "0a0" gives one
    // byte.
    for (std::size_t i = 0; i + 1 < uLen; i += 2) out.push_back(pairToByte(szHex + i));
    return out;
}

std::string hf_HexDump(const char* pData, unsigned uLen, unsigned uBytesPerLine, const char* szLineEnd,
                       const char* szLinePrefix, const char* szHexPad, const char* szAsciiPad) {
    std::string out;
    // 0 is raised to 1 because the line loop advances by uPerLine and would never end with 0.
    const std::size_t uPerLine = uBytesPerLine == 0 ? 1 : uBytesPerLine;
    for (std::size_t uLine = 0; uLine < uLen; uLine += uPerLine) {
        out += orEmpty(szLinePrefix);
        // Columns past uLen on the last line get szHexPad, so the ASCII part starts after the same
        // number of columns.
        for (std::size_t i = uLine; i < uLine + uPerLine; ++i) {
            if (i < uLen) {
                const unsigned char b = static_cast<unsigned char>(pData[i]);
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0x0F]);
            } else {
                out += orEmpty(szHexPad);
            }
            out.push_back(' ');
        }
        // A second pass over the same columns writes the characters after all the hex columns.
        for (std::size_t i = uLine; i < uLine + uPerLine; ++i) {
            if (i < uLen) {
                const unsigned char b = static_cast<unsigned char>(pData[i]);
                out.push_back(isPrintable(b) ? static_cast<char>(b) : '.');
            } else {
                out += orEmpty(szAsciiPad);
            }
        }
        out += orEmpty(szLineEnd);
    }
    return out;
}

std::string hf_BytesToPrintable(const char* pData, unsigned uLen) {
    std::string out;
    out.reserve(uLen);
    for (unsigned i = 0; i < uLen; ++i) {
        const unsigned char b = static_cast<unsigned char>(pData[i]);
        // Unlike the hex dump, this keeps CR, LF and TAB as they are.
        out.push_back((isPrintable(b) || b == '\r' || b == '\n' || b == '\t') ? static_cast<char>(b) : '.');
    }
    return out;
}

std::string hf_EscapeLineEnds(const char* szText, bool bAddNewline) {
    std::string out;
    for (const char* p = szText; *p; ++p) {
        if (*p == '\n') {
            out += "\\n";
            if (bAddNewline) out.push_back('\n');
        } else if (*p == '\r') {
            out += "\\r";
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

unsigned hf_ReadU32LE(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8) | (static_cast<unsigned>(p[2]) << 16) |
           (static_cast<unsigned>(p[3]) << 24);
}

unsigned hf_FReadU32At(std::FILE* pFile, long lOffset) {
    // Zeroed first, so bytes left unread by a failed seek or a short read count as 0.
    unsigned char buf[4] = {0, 0, 0, 0};
    if (pFile == nullptr) return 0;
    if (std::fseek(pFile, lOffset, SEEK_SET) == 0) std::fread(buf, 1, sizeof buf, pFile);
    return hf_ReadU32LE(buf);
}

std::vector<char> hf_FReadBytesAt(std::FILE* pFile, long lOffset, unsigned uLen) {
    std::vector<char> buf;
    if (pFile == nullptr || std::fseek(pFile, lOffset, SEEK_SET) != 0) return buf;
    buf.resize(uLen);
    // With uLen 0, fread is not called. Otherwise the vector shrinks to the bytes actually read,
    // so nothing is padded.
    buf.resize(uLen == 0 ? 0 : std::fread(buf.data(), 1, uLen, pFile));
    return buf;
}

bool hf_FWriteBytesAt(std::FILE* pFile, long lOffset, const void* pData, int nLen) {
    // A length of 0 or less gives false before any seek.
    if (pFile == nullptr || nLen <= 0 || std::fseek(pFile, lOffset, SEEK_SET) != 0) return false;
    return std::fwrite(pData, 1, static_cast<std::size_t>(nLen), pFile) == static_cast<std::size_t>(nLen);
}

bool hf_WriteFileData(const char* szPath, const char* pData, int nLen, unsigned uFlags) {
    // nLen -1 with a null pData is refused too, since strlen would need the text; null is accepted
    // only with length 0.
    if (nLen < -1 || (pData == nullptr && nLen != 0)) return false;
    std::FILE* pFile = platform::OpenRegularFile(szPath, (uFlags & HF_WRITEFILE_APPEND) ? "ab" : "wb");
    if (pFile == nullptr) return false;
    const std::size_t uLen = nLen == -1 ? std::strlen(pData) : static_cast<std::size_t>(nLen);
    std::uint64_t uuEnd = 0;
    // A failed FileSeekEnd64 also gives false. With nothing to write, fwrite is skipped, so "wb"
    // leaves an empty file and "ab" leaves it unchanged.
    bool bOk = platform::FileSeekEnd64(pFile, &uuEnd) && (uLen == 0 || std::fwrite(pData, 1, uLen, pFile) == uLen);
    // Buffered bytes may be written only at close, so a failed close means data may not have
    // reached the file.
    if (std::fclose(pFile) != 0) bOk = false;
    return bOk;
}

// With lo above hi, no value can pass.
bool hf_isInRangeInclusive(unsigned uValue, unsigned lo, unsigned hi) { return lo <= uValue && uValue <= hi; }
