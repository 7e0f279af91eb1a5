#include "net/CHttpProtoParser.h"

#include "foundation/HfCStrPiece.h"
#include "foundation/HfTArgs.h"

#include <algorithm>

namespace {

const char kHeadTooLong[] = "HTTP head longer than 65536 bytes.";
const char kNoHeaderName[] = "Header line without a name before a colon.";

bool isHttpPrintable(unsigned char ch) {
    return (ch >= 0x20 && ch <= 0x7E) || ch == '\t' || ch == '\r' || ch == '\n';
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The collector's policy for header lines and the status line: bytes from 0x80 up (obs-text) are
// opaque data, collected as they came, since field values and the reason phrase may carry them;
// control bytes stay refused. Where obs-text may not stand (a field name, the status line before its
// reason phrase) the parser checks once the line is whole. The request line keeps the default policy,
// which refuses obs-text at the byte.
class CFieldTextPred : public hef::HfIStringFromDataPred {
  public:
    constexpr CFieldTextPred() = default;
    bool isPrintable(char ch) override {
        const unsigned char b = static_cast<unsigned char>(ch);
        return (b >= 0x20 && b != 0x7F) || b == '\t' || b == '\r' || b == '\n';
    }
    char mapChar(char ch) override { return isPrintable(ch) ? ch : '.'; }
};

// Stateless and constant-initialised: every parser and every copy of one may point at it.
constinit CFieldTextPred g_fieldTextPred;

// Offset of the first byte from 0x80 up in strText, npos when there is none.
size_t findObsText(const std::string& strText) {
    for (size_t u = 0; u < strText.size(); ++u)
        if (static_cast<unsigned char>(strText[u]) >= 0x80) return u;
    return std::string::npos;
}

// Offset just past the status code of a status line: after the first blank, non-digits are skipped,
// then exactly three digits followed by a blank or the end of the text. 0 when there is no such code.
size_t statusCodeEnd(const char* szLine) {
    const char* p = szLine;
    while (*p && *p != ' ') ++p;
    if (!*p) return 0;
    ++p;
    while (*p && !isDigit(*p)) ++p;
    for (int i = 0; i < 3; ++i, ++p)
        if (!isDigit(*p)) return 0;
    // "2000" or "20x" is no code at all, not a 200 with something after it.
    return (*p == '\0' || *p == ' ') ? static_cast<size_t>(p - szLine) : 0;
}

// The shared absent header. Made on first use; const, so no caller can change what the next failed
// look-up returns.
const HttpHeaderPair& emptyPair() {
    static const HttpHeaderPair pair;
    return pair;
}

bool namesEqual(const std::string& strName, const char* szName, bool bCaseInsensitive) {
    if (bCaseInsensitive) return http_LowerCopy(strName.c_str()) == http_LowerCopy(szName);
    return strName == szName;
}

}  // namespace

CHttpProtoParser::CHttpProtoParser(unsigned uFlagsIn)
    : uState((uFlagsIn & kFlagRequest) ? EST_RequestLine : EST_Identify),
      uIdentifyCount(0),
      lineCollector(0, (uFlagsIn & kFlagRequest) ? nullptr : &g_fieldTextPred),
      iStatusCode(0),
      bHeadersDone(false),
      uFlags(uFlagsIn),
      uHeadBytes(0),
      bHeadTooLong(false) {}

bool CHttpProtoParser::fail(std::string* pstrError, const char* szMessage) {
    uState = EST_Failed;
    bHeadTooLong = szMessage == kHeadTooLong;
    *pstrError = szMessage;
    return false;
}

bool CHttpProtoParser::collectLine(const char*& rpData, unsigned& ruLen, unsigned* puConsumed,
                                   const char* szRefused, bool* pbLine, std::string* pstrLine,
                                   const char** pszError) {
    *pbLine = false;
    const unsigned uAllowed = std::min(ruLen, kMaxHeadBytes - uHeadBytes);
    if (uAllowed == 0) {
        *pszError = kHeadTooLong;
        return false;
    }
    unsigned uTaken = 0;
    bool bFound = false;
    const bool bOk = lineCollector.feed(rpData, uAllowed, "\r\n", &uTaken, &bFound);
    rpData += uTaken;
    ruLen -= uTaken;
    *puConsumed += uTaken;
    uHeadBytes += uTaken;
    if (!bOk) {
        *pszError = szRefused;
        return false;
    }
    if (!bFound) {
        // Either the chunk ran out (wait for more) or the limit cut it (the next round fails).
        if (ruLen != 0 && uHeadBytes >= kMaxHeadBytes) {
            *pszError = kHeadTooLong;
            return false;
        }
        return true;
    }
    const std::string& strText = lineCollector.strText;
    pstrLine->assign(strText, 0, strText.size() - 2);
    lineCollector.reset();
    // Only the final CR LF ends a line; a CR or LF inside it would split the line again wherever the
    // text is written out.
    if (pstrLine->find_first_of("\r\n") != std::string::npos) {
        *pszError = szRefused;
        return false;
    }
    *pbLine = true;
    return true;
}

bool CHttpProtoParser::parse(const char* pData, unsigned uLen, unsigned* puConsumed, std::string* pstrError,
                             bool* pbHeadDone, unsigned* puFlags) {
    *puConsumed = 0;
    if (pbHeadDone) *pbHeadDone = false;
    unsigned uFlagsLocal = 0;
    unsigned& ruOutFlags = puFlags ? *puFlags : uFlagsLocal;
    const char* szError = nullptr;
    bool bLine = false;
    std::string strLine;

    if (uState == EST_Identify) {
        ++uIdentifyCount;
        while (strFirstBytes.size() < 4 && uLen != 0) {
            const unsigned uTaken = http_GatherBytes(pData, uLen, 4, &strFirstBytes);
            pData += uTaken;
            uLen -= uTaken;
            *puConsumed += uTaken;
            uHeadBytes += uTaken;
        }
        if (strFirstBytes.size() == 4) {
            if (strFirstBytes != "HTTP") return fail(pstrError, "Not recieved 'HTTP' as first four bytes.");
            strFirstBytes.clear();
            uIdentifyCount = 0;
            lineCollector.reset();
            uState = EST_StatusLine;
            ruOutFlags |= ESF_ProtocolOK;
        } else {
            if (uIdentifyCount > 4)
                return fail(pstrError, "Iteration count for protocol identify exceeded 4.");
            return true;
        }
    }

    if (uState == EST_StatusLine && uLen != 0) {
        if (!collectLine(pData, uLen, puConsumed, "Failed collecting full HTTP Status Line.", &bLine,
                         &strLine, &szError))
            return fail(pstrError, szError);
        if (bLine) {
            strStatusLine = "HTTP" + strLine;
            // Only the reason phrase, after the code, is free text; a line without a code has none.
            const size_t uCodeEnd = statusCodeEnd(strStatusLine.c_str());
            if (findObsText(strStatusLine) < (uCodeEnd == 0 ? std::string::npos : uCodeEnd))
                return fail(pstrError, "Failed collecting full HTTP Status Line.");
            iStatusCode = http_StatusCodeFromLine(strStatusLine.c_str());
            if (iStatusCode == 0) return fail(pstrError, "No Status Code in Status Line.");
            ruOutFlags |= ESF_StatusCode;
            uState = EST_Headers;
        }
    }

    if (uState == EST_RequestLine && uLen != 0) {
        if (!collectLine(pData, uLen, puConsumed, "Failed collecting HTTP request line from client.", &bLine,
                         &strLine, &szError))
            return fail(pstrError, szError);
        if (bLine) {
            vecRequestLine = http_SplitRequestLine(strLine.c_str());
            if (vecRequestLine.size() != 3) return fail(pstrError, "Request Line has invalid format.");
            ruOutFlags |= ESF_RequestLine;
            uState = EST_Headers;
            lineCollector.pPred = &g_fieldTextPred;
        }
    }

    while (uState == EST_Headers && uLen != 0) {
        if (!collectLine(pData, uLen, puConsumed, "Failed parsing Consecutive HTTP Headers.", &bLine,
                         &strLine, &szError))
            return fail(pstrError, szError);
        if (!bLine) break;
        if (strLine.empty()) {
            uState = EST_Done;
            bHeadersDone = true;
            if (pbHeadDone) *pbHeadDone = true;
            return true;
        }
        const bool bFolded = strLine[0] == ' ' || strLine[0] == '\t';
        if (bFolded && vecHeaders.empty())
            return fail(pstrError, "Continuation line before the first HTTP header.");
        ruOutFlags |= ESF_MoreConsecutveHeaders;
        if (bFolded) {
            // A folded line continues the header before it. The fold becomes one blank, so that the
            // value reads as the sender meant it and no header without a name is passed on.
            const size_t uText = strLine.find_first_not_of(" \t");
            const std::string strMore = uText == std::string::npos ? std::string() : strLine.substr(uText);
            std::string& strValue = vecHeaders.back().second;
            strValue += strValue.empty() ? strMore : ' ' + strMore;
            vecHeaderLines.back() += ' ' + strMore;
        } else {
            // A field name is a token: obs-text may stand only in the value, after the colon.
            if (findObsText(strLine) < strLine.find(':'))
                return fail(pstrError, "Failed parsing Consecutive HTTP Headers.");
            HttpHeaderPair header = http_SplitHeaderLine(strLine.c_str());
            // A name read with the blanks before its colon would be a field that the proxy does not see
            // (no "Content-Length" for its framing) but a lenient client does, once it is passed on.
            if (!(uFlags & kFlagRequest)) {
                const size_t uEnd = header.first.find_last_not_of(" \t");
                header.first.erase(uEnd == std::string::npos ? 0 : uEnd + 1);
            }
            // A line without "name:" is no header; passed on, it would reach the peer as one with an
            // empty name.
            if (header.first.empty()) return fail(pstrError, kNoHeaderName);
            vecHeaders.push_back(std::move(header));
            vecHeaderLines.push_back(std::move(strLine));
        }
        strLine.clear();
    }
    return true;
}

const HttpHeaderPair& CHttpProtoParser::findHeader(const char* szName, bool bCaseInsensitive) const {
    return http_FindHeader(szName, bCaseInsensitive, vecHeaders);
}

HttpHeaderPair* CHttpProtoParser::findHeaderToChange(const char* szName, bool bCaseInsensitive) {
    for (HttpHeaderPair& pair : vecHeaders)
        if (namesEqual(pair.first, szName, bCaseInsensitive)) return &pair;
    return nullptr;
}

std::string CHttpProtoParser::getHeaderValue(const char* szName, bool bCaseInsensitive) const {
    return findHeader(szName, bCaseInsensitive).second;
}

std::string CHttpProtoParser::getRequestLine() const {
    std::string strLine;
    for (size_t i = 0; i < vecRequestLine.size(); ++i) {
        if (i != 0) strLine += ' ';
        strLine += vecRequestLine[i];
    }
    return strLine;
}

std::string CHttpProtoParser::getRequestUri() const {
    return vecRequestLine.size() < 2 ? std::string() : vecRequestLine[1];
}

std::string CHttpProtoParser::buildHeaderText(bool bNoFinalEmptyLine) const {
    std::string strText = (uFlags & kFlagRequest) ? getRequestLine() : getStatusLine();
    strText += "\r\n";
    for (const HttpHeaderPair& pair : vecHeaders) {
        hef::HfTArgs line("%1: %2\r\n");
        line.arg(pair.first.c_str());
        line.arg(pair.second.c_str());
        strText += line.strText;
    }
    if (!bNoFinalEmptyLine) strText += "\r\n";
    return strText;
}

std::vector<std::string> http_SplitRequestLine(const char* szLine) {
    const std::string strLine(szLine);
    const size_t uFirst = strLine.find(' ');
    if (uFirst == std::string::npos) return {};
    const size_t uSecond = strLine.find(' ', uFirst + 1);
    if (uSecond == std::string::npos) return {};
    return {strLine.substr(0, uFirst), strLine.substr(uFirst + 1, uSecond - uFirst - 1),
            strLine.substr(uSecond + 1)};
}

HttpHeaderPair http_SplitHeaderLine(const char* szLine) {
    const std::string strLine(szLine);
    const size_t uColon = strLine.find(':');
    if (uColon == std::string::npos) return {std::string(), strLine};
    size_t uValue = uColon + 1;
    while (uValue < strLine.size() && strLine[uValue] == ' ') ++uValue;
    return {strLine.substr(0, uColon), strLine.substr(uValue)};
}

int http_StatusCodeFromLine(const char* szLine) {
    const size_t uEnd = statusCodeEnd(szLine);
    if (uEnd == 0) return 0;
    const char* p = szLine + uEnd - 3;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

const HttpHeaderPair& http_FindHeader(const char* szName, bool bCaseInsensitive,
                                      const std::vector<HttpHeaderPair>& vec) {
    for (const HttpHeaderPair& pair : vec)
        if (namesEqual(pair.first, szName, bCaseInsensitive)) return pair;
    return emptyPair();
}

std::string http_GetHeaderValue(const char* szName, bool bCaseInsensitive,
                                const std::vector<HttpHeaderPair>& vec) {
    return http_FindHeader(szName, bCaseInsensitive, vec).second;
}

void http_SetConnectionClose(std::vector<HttpHeaderPair>* pvecHeaders) {
    std::vector<std::string> vecDropped = {"keep-alive", "proxy-connection"};
    const auto isConnection = [](const HttpHeaderPair& header) {
        return http_LowerCopy(header.first.c_str()) == "connection";
    };
    for (const HttpHeaderPair& header : *pvecHeaders) {
        if (!isConnection(header)) continue;
        std::vector<hef::HfCStrPiece> vecOptions;
        hef::HfCStrPiece::explode(header.second.c_str(), ",", &vecOptions, hef::s_explodeOptsDflt);
        for (hef::HfCStrPiece& option : vecOptions) {
            const std::string strOption = http_LowerCopy(option.trim(" \t").toString().c_str());
            if (!strOption.empty() && strOption != "content-length" && strOption != "transfer-encoding" &&
                strOption != "connection")
                vecDropped.push_back(strOption);
        }
    }
    bool bKept = false;
    std::vector<HttpHeaderPair> vecKept;
    vecKept.reserve(pvecHeaders->size() + 1);
    for (HttpHeaderPair& header : *pvecHeaders) {
        if (isConnection(header)) {
            if (!bKept) vecKept.emplace_back("Connection", "close");
            bKept = true;
        } else if (std::find(vecDropped.begin(), vecDropped.end(), http_LowerCopy(header.first.c_str())) ==
                   vecDropped.end()) {
            vecKept.push_back(std::move(header));
        }
    }
    pvecHeaders->swap(vecKept);
    if (!bKept) pvecHeaders->emplace_back("Connection", "close");
}

std::string http_HeadersToString(const std::vector<HttpHeaderPair>& vec, const char* szPrefix,
                                 const char* szSuffix) {
    std::string strText;
    for (const HttpHeaderPair& pair : vec) {
        strText += szPrefix;
        strText += pair.first;
        strText += ": ";
        strText += pair.second;
        strText += szSuffix;
    }
    return strText;
}

std::string http_PrintableCopy(const char* pData, unsigned uLen) {
    std::string strText(pData, uLen);
    for (char& ch : strText)
        if (!isHttpPrintable(static_cast<unsigned char>(ch))) ch = '.';
    return strText;
}

unsigned http_GatherBytes(const char* pData, unsigned uLen, unsigned uWanted, std::string* pstr) {
    const size_t uLacking = pstr->size() < uWanted ? uWanted - pstr->size() : 0;
    const unsigned uTake = static_cast<unsigned>(std::min<size_t>(uLacking, uLen));
    *pstr += http_PrintableCopy(pData, uTake);
    return uTake;
}

std::string http_LowerCopy(const char* szText) {
    std::string strText(szText);
    for (char& ch : strText)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return strText;
}

std::string http_EscapeLineEnds(const char* szText, bool bKeepBreaks) {
    std::string strText;
    for (const char* p = szText; *p; ++p) {
        if (*p == '\n') {
            strText += "\\n";
            if (bKeepBreaks) strText += '\n';
        } else if (*p == '\r') {
            strText += "\\r";
        } else {
            strText += *p;
        }
    }
    return strText;
}
