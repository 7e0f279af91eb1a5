#pragma once
// The parts of a JSON number token as the tokenizer cut them: digit texts as written and their values.

#include <cstdint>
#include <string>

namespace json {

struct SDecimalNumber {
    // Fills every field from the digit texts (NUL-terminated, digits only; the fraction and exponent
    // texts may be empty). A value whose digits do not fit in 64 bits saturates at the largest value
    // (uuInteger, uuFraction at UINT64_MAX, iiExponent at +/-INT64_MAX), so an overlong number can
    // never wrap into a small or zero one.
    void set(const char* szInteger, bool bNegativeIn, const char* szFraction, const char* szExponent,
             bool bExponentNegative);
    // The integer digits, ".", the fraction digits, "E" and the exponent digits, joined.
    std::string toString() const;

    uint64_t uuInteger = 0;   // value of the integer digits
    bool bNegative = false;   // a '-' stood before the number
    uint64_t uuFraction = 0;  // value of the fraction digits without their leading and trailing zeros;
                              // 0 exactly when every fraction digit is '0' or there are none
    int64_t iiExponent = 0;   // value of the exponent digits, negative after 'e-'; 0 without exponent
    std::string strInteger;   // the integer digits as written
    std::string strFraction;  // the fraction digits as written, zeros included
    unsigned uFractionDigits = 0;
    std::string strExponent;  // the exponent digits as written, without the sign
};

}  // namespace json
