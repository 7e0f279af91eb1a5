/*
 * Fills SDecimalNumber from the digit texts cut out of a number token, keeping each text and
 * turning it into a 64-bit value that saturates, and joins the texts back together for display.
 */
#include "json/SDecimalNumber.h"

#include "foundation/HfNumConv.h"
#include "foundation/HfStr.h"

namespace json {

namespace {

// A value beyond 64 bits saturates, so an overlong number can never read as a small or zero one.
uint64_t saturatedDecimal(const char* szDigits) {
    bool bOverflow = false;
    const uint64_t uuValue = hf_AsciiToU64Dflt(szDigits, 10, &bOverflow);
    return bOverflow ? UINT64_MAX : uuValue;
}

}  // namespace

void SDecimalNumber::set(const char* szInteger, bool bNegativeIn, const char* szFraction,
                         const char* szExponent, bool bExponentNegative) {
    strInteger = szInteger;
    strFraction = szFraction;
    strExponent = szExponent;
    bNegative = bNegativeIn;
    uFractionDigits = static_cast<unsigned>(strFraction.size());
    uuInteger = saturatedDecimal(szInteger);
    // Zeros and blanks are trimmed from both ends first, so "0500" gives 5, and a fraction of only
    // zeros gives 0.
    uuFraction = saturatedDecimal(hf_StrTrimSet(szFraction, "0 \r\n\t").c_str());
    const uint64_t uuExponent = saturatedDecimal(szExponent);
    // An exponent beyond INT64_MAX is held there before the sign is applied, so negating it cannot
    // overflow.
    iiExponent = uuExponent > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(uuExponent);
    if (bExponentNegative) iiExponent = -iiExponent;
}

std::string SDecimalNumber::toString() const { return strInteger + "." + strFraction + "E" + strExponent; }

}  // namespace json
