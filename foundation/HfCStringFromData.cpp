/*
 * Collects received bytes into one line over any number of feed calls until the text ends with the
 * terminator, and refuses over-long lines and long non-printable runs. strText and the run counter
 * persist between calls until reset.
 */
#include "foundation/HfCStringFromData.h"

#include <cstring>

namespace hef {

_CDfltCharPred g_DfltCharPred;

bool _CDfltCharPred::isPrintable(char ch) {
    const unsigned char b = static_cast<unsigned char>(ch);
    return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r';
}

char _CDfltCharPred::mapChar(char ch) { return isPrintable(ch) ? ch : '.'; }

HfCStringFromData::HfCStringFromData(unsigned uMaxNonPrintRunIn, HfIStringFromDataPred* pPredIn,
                                     unsigned uMaxLineLenIn)
    : uMaxNonPrintRun(uMaxNonPrintRunIn),
      uNonPrintRun(0),
      pPred(pPredIn ? pPredIn : &g_DfltCharPred),
      uMaxLineLen(uMaxLineLenIn),
      bLineTooLong(false) {
    reset();
}

void HfCStringFromData::reset() {
    uNonPrintRun = 0;
    strText.clear();
    bLineTooLong = false;
}

bool HfCStringFromData::feed(const char* pData, unsigned uLen, const char* szTerminator, unsigned* puConsumed,
                             bool* pbFound) {
    *pbFound = false;
    *puConsumed = 0;
    const std::size_t t = std::strlen(szTerminator);
    for (unsigned i = 0; i < uLen; ++i) {
        const char b = pData[i];
        // The check runs before the byte is taken, so a line that fills the limit exactly with its
        // terminator is found first. With limit 6, "abcd\r\n" succeeds; with limit 5, the LF is
        // refused.
        if (uMaxLineLen != 0 && strText.size() >= uMaxLineLen) {
            bLineTooLong = true;
            return false;
        }
        if (pPred->isPrintable(b)) {
            uNonPrintRun = 0;
        } else if (++uNonPrintRun > uMaxNonPrintRun) {
            return false;
        }
        strText.push_back(pPred->mapChar(b));
        ++*puConsumed;
        if (strText.size() >= t && std::memcmp(strText.data() + strText.size() - t, szTerminator, t) == 0) {
            *pbFound = true;
            return true;
        }
    }
    return true;
}

}  // namespace hef
