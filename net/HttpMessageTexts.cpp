/*
 * Builds the response and origin-request texts the system sends itself, and reads the first range
 * of a Range value. The parser walks one cursor forward with capped helpers for blanks and digits,
 * keeping the digits as text; the request builder uses leadingNumberIsNonZero to decide whether to
 * add a Range line.
 */
#include "net/HttpMessageTexts.h"

#include "foundation/HfTArgs.h"

#include <cstdint>
#include <cstring>

namespace {

// A fifth blank leaves the cursor on a blank, so the following digit or '-' test fails; after '-'
// it only means there is no last byte.
constexpr unsigned kMaxBlanks = 4;
// A longer run stops after 128 digits and the next character test then fails, so 129 zeros are
// rejected.
constexpr unsigned kMaxDigits = 128;

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

const char* skipBlanks(const char* p) {
    for (unsigned i = 0; i < kMaxBlanks && *p == ' '; ++i) ++p;
    return p;
}

// Takes the run of at most kMaxDigits digits at *pp; false when its value does not fit in 64 bits.
bool takeDigits(const char** pp, std::string* pstrDigits) {
    const char* p = *pp;
    std::uint64_t uuValue = 0;
    bool bFits = true;
    for (unsigned i = 0; i < kMaxDigits && isDigit(*p); ++i, ++p) {
        const unsigned uDigit = static_cast<unsigned>(*p - '0');
        // With 1844674407370955161 already read, a final 5 fits because (UINT64_MAX-5)/10 is
        // ...161, but a 6 does not because the bound drops to ...160. The loop keeps going after
        // an overflow so the cursor still passes the whole run.
        if (uuValue > (UINT64_MAX - uDigit) / 10)
            bFits = false;
        else
            uuValue = uuValue * 10 + uDigit;
    }
    pstrDigits->assign(*pp, static_cast<size_t>(p - *pp));
    *pp = p;
    return bFits;
}

// Whether the number at the start of szText, read the way atoi reads it (leading white space and a
// sign skipped), is not 0; without atoi's undefined result for numbers out of range.
bool leadingNumberIsNonZero(const char* szText) {
    const char* p = szText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    // Any nonzero digit decides, whatever the size of the number: "00" and "abc" give false, and
    // 23 nines give true.
    for (; isDigit(*p); ++p)
        if (*p != '0') return true;
    return false;
}

}  // namespace

std::string& http_MakeResponse(std::string* pstrOut, const char* szCode, const char* szReason,
                               unsigned uFlags, const char* szBody) {
    hef::HfTArgs status("%1 %2");
    status.arg(szCode);
    status.arg(szReason);

    std::string strBody;
    // Only emptiness is tested, so a one-blank body is sent as it is; with bit 0 set, strBody
    // stays empty and no Content-Length line is written.
    if (!(uFlags & 1)) strBody = (szBody && *szBody) ? std::string(szBody) : status.strText;

    hef::HfTArgs line("HTTP/1.1 %1\r\n");
    line.arg(status.strText.c_str());
    std::string& strOut = *pstrOut;
    strOut = line.strText;
    strOut += "Connection: close\r\n";
    if (!strBody.empty()) {
        hef::HfTArgs length("Content-Length: %1\r\n");
        length.arg(static_cast<std::uint64_t>(strBody.size()));
        strOut += length.strText;
    }
    strOut += "\r\n";
    strOut += strBody;
    return strOut;
}

std::string& http_BuildGetRequest(std::string* pstrOut, const char* szHost, const char* szPath,
                                  const char* szRangeStart, const char* szMethod) {
    std::string& strOut = *pstrOut;
    strOut = (szMethod && *szMethod) ? szMethod : "GET";
    strOut += ' ';
    strOut += szPath;
    strOut += " HTTP/1.1\r\n";
    strOut += "Host: ";
    strOut += szHost;
    strOut += "\r\n";
    strOut += "Accept: */*\r\n";
    strOut += "Pragma: no-cache\r\n";
    strOut += "Cache-Control: no-cache\r\n";
    strOut += "Connection: close\r\n";
    // The start is copied as given, not reparsed: "12" adds "Range: bytes=12-".
    if (szRangeStart && *szRangeStart && leadingNumberIsNonZero(szRangeStart)) {
        strOut += "Range: bytes=";
        strOut += szRangeStart;
        strOut += "-\r\n";
    }
    strOut += "\r\n";
    return strOut;
}

bool http_ParseRangeValue(const char* szValue, std::string* pstrFirst, SHttpRangeEnd* pLast) {
    if (pstrFirst) pstrFirst->clear();
    if (pLast) *pLast = SHttpRangeEnd();

    const char* p = std::strchr(szValue, '=');
    if (!p) return false;
    p = skipBlanks(p + 1);
    if (!isDigit(*p)) return false;
    std::string strFirst;
    if (!takeDigits(&p, &strFirst)) return false;
    p = skipBlanks(p);
    if (*p != '-') return false;
    p = skipBlanks(p + 1);
    // Results go to locals and are moved out only at the end, so any false return leaves the
    // outputs as they were cleared above.
    SHttpRangeEnd last;
    if (isDigit(*p)) {
        if (!takeDigits(&p, &last.strLast)) return false;
        last.bHasLast = true;
    }
    if (pstrFirst) *pstrFirst = std::move(strFirst);
    if (pLast) *pLast = std::move(last);
    return true;
}
