/*
 * Reads the four characters at pHex as one base-16 number, and hands out one shared instance.
 */
#include "json/CDefaultUnicodeConversion.h"

#include "foundation/HfNumConv.h"

namespace json {

int CDefaultUnicodeConversion::convert(const char* pHex) {
    // Copying exactly four characters plus a terminator stops the conversion there.
    const char szHex[5] = {pHex[0], pHex[1], pHex[2], pHex[3], 0};
    return static_cast<int>(hf_AsciiToU64Dflt(szHex, 16, nullptr));
}

CDefaultUnicodeConversion* CDefaultUnicodeConversion::instance() {
    static CDefaultUnicodeConversion s_conversion;
    return &s_conversion;
}

}  // namespace json
