/*
 * Reads a parsed HTTP head to learn how its body is framed and how long it is. A strict decimal
 * parser feeds a Content-Range parser that fills an SContentRange with a begin, an exclusive end,
 * a file size, and flags that say which of these were given. The final transfer coding is taken
 * from the last Transfer-Encoding field that names one, and both length getters give up whenever
 * any coding is present. getFullContentLength gives the whole resource's size, while getBodyLength
 * gives the length of this message's body, preferring the Content-Range span for a 206 reply or
 * when Content-Length is absent.
 */
#include "proxy/HttpContentLength.h"

#include "net/CHttpProtoParser.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The number of a header value, 0 when it is not one.
uint64_t valueNumber(const std::string& strValue) {
    uint64_t uu = 0;
    // A value that fails to parse gives 0, so to a caller "abc" and "0" look the same.
    return http_DecToU64(strValue.c_str(), &uu) ? uu : 0;
}

// A part's first character must be one of szFirst; an empty part passes.
bool startsWithOneOf(const std::string& strPart, const char* szFirst) {
    return strPart.empty() || std::strchr(szFirst, strPart[0]) != nullptr;
}

}  // namespace

bool http_DecToU64(const char* szText, uint64_t* puuOut) {
    // The conversion below also takes a leading '+', which no length or range number may carry.
    const char* p = szText;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    // After leading whitespace the text must start with a digit, which rejects "+5", "-1" and an
    // empty text, each storing 0.
    if (*p < '0' || *p > '9') {
        *puuOut = 0;
        return false;
    }
    bool bOk = false;
    // The original text, leading whitespace included, is handed to the conversion; a value that
    // does not fit in 64 bits fails and stores 0.
    const qulonglong uu = QString::fromLatin1(szText).toULongLong(&bOk, 10);
    *puuOut = bOk ? uu : 0;
    return bOk;
}

bool parseContentRange(const char* szText, SContentRange* pOut, bool bDebug) {
    *pOut = SContentRange();
    std::string strRest(szText);
    // The "bytes" unit is optional and matched in any case, and one space after it is dropped, so
    // "bytes 500-999/2000" continues as "500-999/2000".
    if (strRest.size() >= 5 &&
        QString::fromLatin1(strRest.substr(0, 5)).compare("bytes", Qt::CaseInsensitive) == 0) {
        strRest.erase(0, 5);
        if (!strRest.empty() && strRest[0] == ' ') strRest.erase(0, 1);
    }
    if (strRest.empty()) return false;
    const std::size_t uDash = strRest.find('-');
    const std::size_t uSlash = strRest.find('/');
    // The dash must come before the slash: in "500-999/2000", uDash is 3 and uSlash is 7.
    if (uDash == std::string::npos || uSlash == std::string::npos || uDash >= uSlash) return false;

    const std::string strBgn = strRest.substr(0, uDash);
    const std::string strLastByte = strRest.substr(uDash + 1, uSlash - uDash - 1);
    std::string strFSiz = strRest.substr(uSlash + 1);

    // An empty begin is allowed and leaves uuBegin at 0.
    if (!startsWithOneOf(strBgn, "0123456789")) return false;
    if (!strBgn.empty() && !http_DecToU64(strBgn.c_str(), &pOut->uuBegin)) return false;
    if (!startsWithOneOf(strLastByte, "0123456789*")) return false;
    if (!startsWithOneOf(strFSiz, "0123456789*")) return false;
    while (!strFSiz.empty() && std::strchr(" \r\n\t", strFSiz.back()) != nullptr) strFSiz.pop_back();

    // An empty or "*" size means the size is unknown, and uuFileSize is left at 0.
    if (strFSiz.empty() || strFSiz == "*") {
        pOut->uuFileSize = 0;
        pOut->bSizeKnown = false;
    } else {
        if (!http_DecToU64(strFSiz.c_str(), &pOut->uuFileSize)) return false;
        pOut->bSizeKnown = true;
    }

    // With no last byte, the end falls back to the file size and counts as present only when that
    // size is known.
    if (strLastByte.empty() || strLastByte == "*") {
        pOut->uuEnd = pOut->uuFileSize;
        pOut->bEndPresent = pOut->bSizeKnown;
    } else {
        uint64_t uuLast = 0;
        // The largest value is refused because adding 1 to it would wrap.
        if (!http_DecToU64(strLastByte.c_str(), &uuLast) || uuLast == std::numeric_limits<uint64_t>::max())
            return false;
        pOut->bEndPresent = true;
        // uuEnd is one past the last byte: for "500-999/2000", uuEnd is 1000 and the range size is
        // 500.
        pOut->uuEnd = uuLast + 1;
    }
    // An end before the begin fails; for "900-100/2000", uuEnd is 101, which is below 900.
    if (pOut->bEndPresent && pOut->uuEnd < pOut->uuBegin) return false;
    if (pOut->bEndPresent) pOut->uuRangeSize = pOut->uuEnd - pOut->uuBegin;

    if (bDebug) {
        std::printf("strBgn:      [%s]\n", strBgn.c_str());
        std::printf("uuBegin:     [%s]\n", std::to_string(pOut->uuBegin).c_str());
        std::printf("strLastByte: [%s]\n", strLastByte.c_str());
        std::printf("uuEnd:       [%s]\n", std::to_string(pOut->uuEnd).c_str());
        std::printf("strFSiz:     [%s]\n", strFSiz.c_str());
        std::printf("uuFileSize:  [%s]\n", std::to_string(pOut->uuFileSize).c_str());
        std::printf("bEndPresent: [%d]\n", pOut->bEndPresent ? 1 : 0);
        std::printf("bSizeKnown:  [%d]\n", pOut->bSizeKnown ? 1 : 0);
        std::printf("uuRangeSize: [%s]\n", std::to_string(pOut->uuRangeSize).c_str());
    }
    return true;
}

bool http_IsTransferEncodingField(const HttpHeaderPair& field) {
    // The field name is compared in lower case, so any capitalisation counts.
    return http_LowerCopy(field.first.c_str()) == "transfer-encoding";
}

SFinalCoding http_FindFinalCoding(const CHttpProtoParser* pHead) {
    SFinalCoding coding;
    const std::vector<HttpHeaderPair>& vecHeaders = pHead->vecHeaders;
    // The scan runs from the last field back. A field holding only blanks and commas is skipped,
    // so an earlier field decides instead. For "gzip, chunked", uEnd is 12 and the comma is at 4,
    // so uStart becomes 6 and the coding is "chunked".
    for (std::size_t uField = vecHeaders.size(); uField-- > 0;) {
        if (!http_IsTransferEncodingField(vecHeaders[uField])) continue;
        const std::string& strValue = vecHeaders[uField].second;
        const std::size_t uEnd = strValue.find_last_not_of(" \t,");
        if (uEnd == std::string::npos) continue;  // only empty elements: no coding in this field
        const std::size_t uComma = strValue.rfind(',', uEnd);
        std::size_t uStart = uComma == std::string::npos ? 0 : uComma + 1;
        uStart = strValue.find_first_not_of(" \t", uStart);
        coding.uField = uField;
        coding.uStart = uStart;
        coding.strCoding = strValue.substr(uStart, uEnd + 1 - uStart);
        break;
    }
    return coding;
}

bool http_HasTransferCoding(const CHttpProtoParser* pHead) {
    // Any final coding counts here, including one other than chunked.
    return http_FindFinalCoding(pHead).uField != SFinalCoding::kNone;
}

bool http_IsChunkedFraming(const CHttpProtoParser* pHead) {
    // Only a final coding of "chunked", in any case, means chunked framing.
    return http_LowerCopy(http_FindFinalCoding(pHead).strCoding.c_str()) == "chunked";
}

bool getFullContentLength(const CHttpProtoParser* pHead, uint64_t* puuOut) {
    // A sender must not frame a body both ways; when it does, the coding wins over every length.
    if (http_HasTransferCoding(pHead)) return false;
    // When Content-Length is present it wins, and a value that is not a number still returns true,
    // with 0.
    const std::string strLength = pHead->getHeaderValue("Content-Length", true);
    if (!strLength.empty()) {
        *puuOut = valueNumber(strLength);
        return true;
    }
    const std::string strRange = pHead->getHeaderValue("Content-Range", true);
    SContentRange range;
    // The fallback applies only when the range covers the whole file: "bytes 0-1999/2000" gives
    // 2000, while "bytes 500-999/2000" gives false.
    if (!strRange.empty() && parseContentRange(strRange.c_str(), &range, false) && range.bEndPresent &&
        range.bSizeKnown && range.uuRangeSize == range.uuFileSize) {
        *puuOut = range.uuFileSize;
        return true;
    }
    return false;
}

bool getBodyLength(const CHttpProtoParser* pHead, uint64_t* puuOut) {
    if (pHead->getStatusCode() == 0 || http_HasTransferCoding(pHead)) return false;
    const std::string strLength = pHead->getHeaderValue("Content-Length", true);
    // A 206 reply, or a head without Content-Length, takes the range size: "bytes 500-999/2000"
    // gives 500, whatever Content-Length says. If the range cannot be used, the Content-Length
    // value, when there is one, is used instead.
    if (pHead->getStatusCode() == 206 || strLength.empty()) {
        const std::string strRange = pHead->getHeaderValue("Content-Range", true);
        SContentRange range;
        if (!strRange.empty() && parseContentRange(strRange.c_str(), &range, false) && range.bEndPresent) {
            *puuOut = range.uuRangeSize;
            return true;
        }
    }
    if (!strLength.empty()) {
        *puuOut = valueNumber(strLength);
        return true;
    }
    return false;
}

// A 204 and every status from 300 to 399 count as ending at the head.
bool http_EndsAtHead(int iStatus) { return iStatus == 204 || (300 <= iStatus && iStatus <= 399); }
