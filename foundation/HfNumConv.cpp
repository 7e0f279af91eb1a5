/*
 * Turns 64-bit numbers into digit text and back. Every writer first builds digits right to left in
 * a 64-byte stack buffer with digitsBackwards. The string family then groups and pads a copy with
 * groupAndPad, while hf_U64ToAscii works out the final length first and writes pad, digits and
 * separators straight into the caller's buffer. Signed writers put out "-" and pass the magnitude
 * to the unsigned ones. Readers skip blanks, look each character up through hf_CharToDigitTbl, and
 * stop at the first non-digit or before a digit that would overflow.
 */
#include "foundation/HfNumConv.h"

#include <cstring>
#include <limits>

// Digit d is the character at index d, and readers take a character's position here as its value;
// the table has only upper-case letters, so readers upper-case a character before the lookup.
const char* const hf_szDigits36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t'; }

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

// Puts separators between groups of uGroupDigits counted from the right, then pads in front.
std::string groupAndPad(std::string strDigits, unsigned uGroupDigits, const char* szSeparator,
                        unsigned uMinWidth, char chPad) {
    std::string str;
    if (uGroupDigits != 0 && strDigits.size() > uGroupDigits) {
        const std::size_t uSepLen = szSeparator == nullptr ? 0 : std::strlen(szSeparator);
        std::size_t uLead = strDigits.size() % uGroupDigits;
        // When the digit count is a multiple of the group size, the remainder is 0 and would leave
        // an empty lead group, so the lead takes a whole group: 6 digits in groups of 3 give
        // "123,456".
        if (uLead == 0) {
            uLead = uGroupDigits;
        }
        str.reserve(strDigits.size() + (strDigits.size() / uGroupDigits) * uSepLen);
        str.append(strDigits, 0, uLead);
        for (std::size_t uPos = uLead; uPos < strDigits.size(); uPos += uGroupDigits) {
            if (uSepLen != 0) {
                str.append(szSeparator, uSepLen);
            }
            str.append(strDigits, uPos, uGroupDigits);
        }
    } else {
        str = std::move(strDigits);
    }
    // The pad goes in front after grouping, so separators count towards uMinWidth: "1,234,567" is
    // 9 characters and gets 3 pad characters at width 12.
    if (uMinWidth != 0 && chPad != '\0' && str.size() < uMinWidth) {
        str.insert(0, uMinWidth - str.size(), chPad);
    }
    return str;
}

// Writes the digits of uValue in uBase backwards so that they end just before pEnd, and returns the
// position of the first digit. Room for 64 characters before pEnd is enough for any base from 2.
char* digitsBackwards(uint64_t uValue, unsigned uBase, char* pEnd) {
    char* p = pEnd;
    do {
        *--p = hf_szDigits36[uValue % uBase];
        uValue /= uBase;
    } while (uValue != 0);
    return p;
}

// A base outside 2..36 becomes 10; with base 1 digitsBackwards would never reach 0, and base 0
// would divide by zero.
unsigned validBase(unsigned uBase) { return (uBase >= 2 && uBase <= 36) ? uBase : 10; }

}  // namespace

std::string hf_U64ToDecGrouped(uint64_t uValue, unsigned /*uBase: always decimal*/, unsigned uGroupDigits,
                               const char* szSeparator, unsigned uMinWidth, char chPad) {
    char buf[64];
    char* const pEnd = buf + sizeof buf;
    const char* pFirst = digitsBackwards(uValue, 10, pEnd);
    return groupAndPad(std::string(pFirst, static_cast<const char*>(pEnd)), uGroupDigits, szSeparator,
                       uMinWidth, chPad);
}

std::string hf_S64ToDecGrouped(int64_t nValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                               unsigned uMinWidth, char chPad) {
    if (nValue >= 0) {
        return hf_U64ToDecGrouped(static_cast<uint64_t>(nValue), uBase, uGroupDigits, szSeparator, uMinWidth,
                                  chPad);
    }
    // Negation in unsigned arithmetic gives the exact magnitude even for INT64_MIN, whose
    // magnitude 9223372036854775808 has no int64_t form.
    const uint64_t uMagnitude = 0 - static_cast<uint64_t>(nValue);
    // The sign takes one column, so the magnitude is padded to one less, and the pad lands after
    // the sign: -5 at width 4 gives "005" and then "-005".
    return "-" + hf_U64ToDecGrouped(uMagnitude, uBase, uGroupDigits, szSeparator,
                                    uMinWidth == 0 ? 0 : uMinWidth - 1, chPad);
}

bool hf_CharToDigitTbl(char ch, unsigned uBase, unsigned* puDigit, const char* szDigits) {
    *puDigit = 0;
    if (ch == '\0' || szDigits == nullptr) {
        return false;
    }
    if (ch >= 'a' && ch <= 'z') {
        ch = static_cast<char>(ch - 'a' + 'A');
    }
    // strchr also matches the table's terminating NUL, which is why NUL is rejected above.
    const char* pHit = std::strchr(szDigits, ch);
    // A character found at or past position uBase is no digit of this base: '2' is at position 2,
    // so base 2 rejects it.
    if (pHit == nullptr || static_cast<unsigned>(pHit - szDigits) >= uBase) {
        return false;
    }
    *puDigit = static_cast<unsigned>(pHit - szDigits);
    return true;
}

uint64_t hf_AsciiToU64(const char* szText, unsigned uBase, bool* pbOverflow, const char* szDigits) {
    if (szText == nullptr) {
        return 0;
    }
    constexpr uint64_t uMax = std::numeric_limits<uint64_t>::max();
    uint64_t uValue = 0;
    unsigned uDigit = 0;
    for (const char* p = skipBlanks(szText); hf_CharToDigitTbl(*p, uBase, &uDigit, szDigits); ++p) {
        // uValue * uBase + uDigit must stay within 64 bits.
        if (uValue > (uMax - uDigit) / uBase) {
            if (pbOverflow != nullptr) {
                *pbOverflow = true;
            }
            break;
        }
        // The check above passed, so this cannot wrap: in decimal at 1844674407370955161 the digit
        // 5 passes and gives the 64-bit maximum, while 6 fails and reading stops.
        uValue = uValue * uBase + uDigit;
    }
    return uValue;
}

int64_t hf_AsciiToS64(const char* szText, unsigned uBase, bool* pbOverflow, const char* szDigits) {
    if (szText == nullptr) {
        return 0;
    }
    // Blanks are skipped before the sign, and hf_AsciiToU64 skips them again after it, so "- 12"
    // reads as -12.
    const char* p = skipBlanks(szText);
    const bool bNegative = *p == '-';
    if (bNegative) {
        ++p;
    }
    bool bOverflow = false;
    // A local flag gathers overflow from the read and from the range checks below, because the
    // caller's flag may only be set and never cleared.
    const uint64_t uMagnitude = hf_AsciiToU64(p, uBase, &bOverflow, szDigits);
    constexpr uint64_t uMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!bNegative && uMagnitude > uMaxPositive) {
        bOverflow = true;
    } else if (bNegative && uMagnitude > uMaxPositive + 1) {
        bOverflow = true;
    }
    if (bOverflow && pbOverflow != nullptr) {
        *pbOverflow = true;
    }
    if (bNegative) {
        // A magnitude above INT64_MAX here is exactly 2^63 or an overflow, and both give
        // INT64_MIN.
        return uMagnitude > uMaxPositive ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(uMagnitude);
    }
    return uMagnitude > uMaxPositive ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(uMagnitude);
}

void hf_U32ToAscii(unsigned uValue, char* szOut, unsigned uBase) {
    char buf[64];
    char* const pEnd = buf + sizeof buf;
    const char* pFirst = digitsBackwards(uValue, validBase(uBase), pEnd);
    const std::size_t uLen = static_cast<std::size_t>(pEnd - pFirst);
    std::memcpy(szOut, pFirst, uLen);
    szOut[uLen] = '\0';
}

char* hf_U64ToAscii(uint64_t uValue, char* szOut, const char* szSeparator, unsigned uBase,
                    unsigned uGroupDigits, unsigned uMinWidth, char chPad) {
    char digits[64];
    char* const pEnd = digits + sizeof digits;
    const char* pFirst = digitsBackwards(uValue, validBase(uBase), pEnd);
    const std::size_t uDigits = static_cast<std::size_t>(pEnd - pFirst);
    const std::size_t uSepLen = szSeparator == nullptr ? 0 : std::strlen(szSeparator);
    // Ceiling division: 7 digits in groups of 3 make 3 groups and so 2 separators, while
    // uGroupDigits 0 means a single group.
    const std::size_t uGroups = uGroupDigits == 0 ? 1 : (uDigits + uGroupDigits - 1) / uGroupDigits;
    const std::size_t uLen = uDigits + (uGroups - 1) * uSepLen;
    const std::size_t uPad = (uMinWidth != 0 && chPad != '\0' && uLen < uMinWidth) ? uMinWidth - uLen : 0;

    char* p = szOut;
    std::memset(p, chPad, uPad);
    p += uPad;
    std::size_t uLead = uGroupDigits == 0 ? uDigits : uDigits % uGroupDigits;
    if (uLead == 0) {
        uLead = uGroupDigits;
    }
    std::memcpy(p, pFirst, uLead);
    p += uLead;
    // After the lead group, the digits left are a whole number of groups, so pGroup reaches pEnd
    // exactly; with uGroupDigits 0 the lead already ends at pEnd and the loop does not run.
    for (const char* pGroup = pFirst + uLead; pGroup != pEnd; pGroup += uGroupDigits) {
        if (uSepLen != 0) {
            std::memcpy(p, szSeparator, uSepLen);
            p += uSepLen;
        }
        std::memcpy(p, pGroup, uGroupDigits);
        p += uGroupDigits;
    }
    *p = '\0';
    return szOut;
}

char* hf_U32ToAsciiGrouped(unsigned uValue, char* szOut, const char* szSeparator, unsigned uBase,
                           unsigned uGroupDigits, unsigned uMinWidth, char chPad) {
    return hf_U64ToAscii(uValue, szOut, szSeparator, uBase, uGroupDigits, uMinWidth, chPad);
}

char* hf_S64ToAscii(int64_t nValue, char* szOut, const char* szSeparator, unsigned uBase,
                    unsigned uGroupDigits) {
    // The magnitude is written just after the sign, with no padding, and szOut is returned so that
    // the result starts at the "-".
    if (nValue < 0) {
        szOut[0] = '-';
        hf_U64ToAscii(0 - static_cast<uint64_t>(nValue), szOut + 1, szSeparator, uBase, uGroupDigits, 0,
                      '\0');
        return szOut;
    }
    return hf_U64ToAscii(static_cast<uint64_t>(nValue), szOut, szSeparator, uBase, uGroupDigits, 0, '\0');
}

bool hf_CharToDigit(char ch, unsigned uBase, unsigned* puDigit) {
    return hf_CharToDigitTbl(ch, uBase, puDigit, hf_szDigits36);
}

uint64_t hf_AsciiToU64Dflt(const char* szText, unsigned uBase, bool* pbOverflow) {
    return hf_AsciiToU64(szText, uBase, pbOverflow, hf_szDigits36);
}
