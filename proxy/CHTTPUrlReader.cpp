#include "proxy/CHTTPUrlReader.h"

#include "foundation/HfTArgs.h"
#include "net/CNtwConnection.h"
#include "net/HttpMessageTexts.h"
#include "proxy/CHttpUrdrPrntfhDflt.h"
#include "proxy/HttpContentLength.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <utility>

bool CHTTPUrlReader::s_bTraceInstances = false;
int CHTTPUrlReader::s_nInstances = 0;

namespace {

constexpr unsigned kConnFlags = 0x10;  // the connection starts the socket services once per process

// Removes every trailing CR and LF.
void trimLineEnds(std::string* pstr) {
    while (!pstr->empty() && (pstr->back() == '\r' || pstr->back() == '\n')) pstr->pop_back();
}

// A byte that must not appear inside a header line (TAB is allowed).
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// The lines of a "\r\n"-separated text, empty ones left out.
std::vector<std::string> splitLines(const std::string& strText) {
    std::vector<std::string> vecLines;
    std::size_t uPos = 0;
    while (uPos < strText.size()) {
        std::size_t uEnd = strText.find("\r\n", uPos);
        if (uEnd == std::string::npos) uEnd = strText.size();
        if (uEnd > uPos) vecLines.push_back(strText.substr(uPos, uEnd - uPos));
        uPos = uEnd + 2;
    }
    return vecLines;
}

// 1xx other than 101: a response that precedes the final one.
bool isInterimStatus(int iCode) { return 100 <= iCode && iCode <= 199 && iCode != 101; }

bool isRangeLine(const std::string& strLine) {
    static const char kName[] = "range:";
    if (strLine.size() < sizeof kName - 1) return false;
    return QString::fromLatin1(strLine.substr(0, sizeof kName - 1)).compare(kName, Qt::CaseInsensitive) == 0;
}

}  // namespace

CHTTPUrlReader::CHTTPUrlReader(const SUrlReaderParams& params, hef::HfTimeoutSrv* pTimeoutSrvIn)
    : pParams(std::make_unique<SUrlReaderParams>(params)), pTimeoutSrv(pTimeoutSrvIn), head(0) {
    token.generate();
    if (s_bTraceInstances) std::printf("CHTTPUrlReader() %d\n", ++s_nInstances);
    if (pParams->pPrinter == nullptr) pParams->pPrinter = CHttpUrdrPrntfhDflt::instance();
    if (pParams->bAutoStart) init();
}

CHTTPUrlReader::~CHTTPUrlReader() {
    pConn.reset();  // silent: no onClosed
    if (uDelayTimerId != 0) pTimeoutSrv->cancelTimeout(uDelayTimerId);
    if (uPollTimerId != 0) pTimeoutSrv->cancelTimeout(uPollTimerId);
    if (s_bTraceInstances) std::printf("~CHTTPUrlReader() %d\n", --s_nInstances);
    token.invalidate();
}

bool CHTTPUrlReader::parseUrl(const std::string& strUrl, SUrlParts* pParts, std::string* pstrError) {
    if (strUrl.empty()) {
        *pstrError = "Input URL was empty.";
        return false;
    }
    for (unsigned char c : strUrl) {
        if (c <= 0x20 || c == 0x7F) {
            *pstrError = "URL holds a blank or control character.";
            return false;
        }
    }
    // UTF-8, so that an internationalised host name written in UTF-8 gets its ASCII form below.
    const QUrl url(QString::fromUtf8(strUrl.data(), static_cast<qsizetype>(strUrl.size())));
    if (!url.isValid()) {
        *pstrError = "Invalid URL: " + url.errorString().toStdString();
        return false;
    }
    pParts->strHost = url.host(QUrl::FullyEncoded).toUtf8().toStdString();
    if (pParts->strHost.empty()) {
        *pstrError = "Host part of URL was empty.";
        return false;
    }
    pParts->uPort = static_cast<unsigned>(url.port(80));
    const bool bIpv6 = pParts->strHost.find(':') != std::string::npos;
    pParts->strHostHeader = bIpv6 ? "[" + pParts->strHost + "]" : pParts->strHost;
    if (pParts->uPort != 80) pParts->strHostHeader += ":" + std::to_string(pParts->uPort);
    pParts->strTarget = getUrlPath(strUrl.c_str());
    return true;
}

std::string CHTTPUrlReader::getUrlPath(const char* szUrl) {
    const std::string strUrl(szUrl);
    std::size_t uStart = 0;
    const std::size_t uScheme = strUrl.find("://");
    if (uScheme != std::string::npos && strUrl.find_first_of("/?#") >= uScheme) {
        uStart = strUrl.find_first_of("/?#", uScheme + 3);
        if (uStart == std::string::npos) uStart = strUrl.size();
    }
    std::size_t uEnd = strUrl.find('#', uStart);
    if (uEnd == std::string::npos) uEnd = strUrl.size();

    static const char kHex[] = "0123456789ABCDEF";
    std::string strTarget;
    if (uStart == uEnd || strUrl[uStart] != '/') strTarget = "/";
    for (std::size_t i = uStart; i < uEnd; ++i) {
        const unsigned char c = static_cast<unsigned char>(strUrl[i]);
        if (c > 0x7E) {
            strTarget += '%';
            strTarget += kHex[c >> 4];
            strTarget += kHex[c & 0x0F];
        } else {
            strTarget += static_cast<char>(c);
        }
    }
    return strTarget;
}

bool CHTTPUrlReader::init() {
    SUrlParts parts;
    if (!parseUrl(pParams->strUrl, &parts, &strError)) {
        print(1, strError + "\n");
        return false;
    }
    if (pParams->uStartDelay == 0) {
        connect();
    } else {
        uDelayTimerId =
            pTimeoutSrv->setTimeout(pParams->uStartDelay, this, &CHTTPUrlReader::onStartDelayTimer, 0);
        sigDelay.fire({0, true, pParams->uStartDelay, pParams->uUserData});
    }
    bInitOk = true;
    return true;
}

bool CHTTPUrlReader::isInitOk(std::string* pErrText) const {
    if (pErrText != nullptr) *pErrText = strError;
    return bInitOk;
}

void CHTTPUrlReader::onStartDelayTimer(hef::HfTimeoutSrv::STimeout /*timeout*/) {
    uDelayTimerId = 0;
    sigDelay.fire({0, false, pParams->uStartDelay, pParams->uUserData});
    connect();
}

void CHTTPUrlReader::connect() {
    if (pConn) return;
    SUrlParts parts;
    if (!parseUrl(pParams->strUrl, &parts, &strError)) {
        print(1, strError + "\n");
        return;
    }
    pConn = std::make_unique<CNtwConnection>(kConnFlags, parts.strHost.c_str(), parts.uPort, this, this,
                                             pParams->pConnPrinter);
    pConn->bQuiet = true;
    armPollTimer();
}

void CHTTPUrlReader::armPollTimer() {
    uPollTimerId = pTimeoutSrv->setTimeout(kPollMs, this, &CHTTPUrlReader::onPollTimer, 0);
}

void CHTTPUrlReader::onPollTimer(hef::HfTimeoutSrv::STimeout /*timeout*/) {
    uPollTimerId = 0;
    if (!pConn) return;
    if (pConn->process()) {
        armPollTimer();
        return;
    }
    // The connection is finished. When that was not the end of the fetch, the step itself failed (a
    // readiness test or a send), and the owner still has to hear of it.
    if (!bDone) {
        print(1, "ERROR: connection to server failed.\n");
        fail("Connection to server failed.", 2);
    }
}

std::string CHTTPUrlReader::buildRequestHead() {
    SUrlParts parts;
    std::string strIgnored;
    parseUrl(pParams->strUrl, &parts, &strIgnored);  // the URL passed init, so it parses

    // One "Range" field: the forwarded one when there is one, else the builder's for a range fetch.
    std::vector<std::string> vecExtra;
    bool bRangeForwarded = false;
    for (std::string& strLine : splitLines(pParams->strExtraHeaders)) {
        bool bClean = true;
        for (unsigned char c : strLine) bClean = bClean && !isControl(c);
        if (!bClean) {
            // A lone CR or LF would split the line into a header of its own (or end the head early).
            print(1, "ERROR: forwarded header line with a control character left out.\n");
            continue;
        }
        bRangeForwarded = bRangeForwarded || isRangeLine(strLine);
        vecExtra.push_back(std::move(strLine));
    }
    const std::string strRange = std::to_string(pParams->uuRangeBegin);

    std::string strHead;
    http_BuildGetRequest(&strHead, parts.strHostHeader.c_str(), parts.strTarget.c_str(),
                         bRangeForwarded ? nullptr : strRange.c_str(), pParams->bPost ? "POST" : nullptr);
    trimLineEnds(&strHead);
    for (const std::string& strLine : vecExtra) strHead += "\r\n" + strLine;
    if (pParams->bPost || !pParams->body.empty()) {
        hef::HfTArgs length("\r\nContent-Length: %1");
        length.arg(static_cast<uint64_t>(pParams->body.size()));
        strHead += length.strText;
    }
    strHead += "\r\n\r\n";
    return strHead;
}

bool CHTTPUrlReader::onConnected(nproc::SConnConnected* pArgs) {
    bIdleClockStarted = false;
    hef::HfTArgs status("Connecting to server, success:%1\n");
    status.arg(pArgs->bConnected ? 1u : 0u);
    print(2, status.strText);
    if (!pArgs->bConnected) return true;

    const std::string strHead = buildRequestHead();
    std::vector<char>& out = *pArgs->pOut;
    out.reserve(strHead.size() + pParams->body.size());
    out.assign(strHead.begin(), strHead.end());
    out.insert(out.end(), pParams->body.begin(), pParams->body.end());

    std::string strLogged = strHead;
    trimLineEnds(&strLogged);
    std::string strArrowed;
    for (std::size_t uPos = 0;;) {
        const std::size_t uEnd = strLogged.find("\r\n", uPos);
        if (uEnd == std::string::npos) {
            strArrowed.append(strLogged, uPos, std::string::npos);
            break;
        }
        strArrowed.append(strLogged, uPos, uEnd - uPos).append("\r\n--> ");
        uPos = uEnd + 2;
    }
    hef::HfTArgs sending("Sending HTTP request...\nRq-headers: %1\n(num-bytes: %2)\n\n");
    sending.arg(strArrowed.c_str());
    sending.arg(static_cast<uint64_t>(out.size()));
    print(2, sending.strText);
    return true;
}

bool CHTTPUrlReader::onData(nproc::SConnData* pArgs) {
    bIdleClockStarted = false;
    const char* pData = pArgs->pData;
    unsigned uSize = pArgs->uLength;
    while (!head.bHeadersDone) {
        unsigned uConsumed = 0;
        std::string strParseError;
        unsigned uFlags = 0;
        if (!head.parse(pData, uSize, &uConsumed, &strParseError, nullptr, &uFlags)) {
            hef::HfTArgs msg("ERROR: failed processing header data, msg: [%1]\n");
            msg.arg(strParseError.c_str());
            print(1, msg.strText);
            fail(strParseError, 1);
            return false;
        }
        if (uFlags & CHttpProtoParser::ESF_ProtocolOK) print(3, "INFO: ESF_ProtocolOK.\n");
        if (uFlags & CHttpProtoParser::ESF_StatusCode) {
            const int iCode = head.getStatusCode();
            hef::HfTArgs msg("INFO: ESF_StatusCode, %1.\n");
            msg.arg(iCode);
            print(3, msg.strText);
            // 4xx and 5xx pages are relayed like any other response; interim responses are skipped
            // below; 101 (a switch to another protocol) and unknown classes are not served.
            if (!(200 <= iCode && iCode <= 599) && !isInterimStatus(iCode)) {
                fail("Unsupported HTTP Status code recieved from server.", 2);
                return false;
            }
        }
        if (uFlags & CHttpProtoParser::ESF_MoreConsecutveHeaders)
            print(3, "INFO: ESF_MoreConsecutveHeaders.\n");
        pData += uConsumed;
        uSize -= uConsumed;
        if (!head.bHeadersDone) return true;
        if (isInterimStatus(head.getStatusCode())) {
            // An interim response has no body; the final response follows with a head of its own.
            hef::HfTArgs msg("INFO: interim response %1 skipped.\n");
            msg.arg(head.getStatusCode());
            print(3, msg.strText);
            head = CHttpProtoParser(0);
            if (uSize == 0) return true;
            continue;
        }
        if (!onHeadComplete()) return false;
    }
    if (uSize == 0) return true;
    return passBodyPiece(pData, uSize);
}

bool CHTTPUrlReader::onHeadComplete() {
    print(3, "INFO: got all header data.\n");
    hef::HfTArgs headers("Headers:\n%1\n");
    headers.arg(http_HeadersToString(head.vecHeaders, "<-- ", "\n").c_str());
    print(2, headers.strText);
    // Without one plain decimal length the end of the body is unknown: bad framing, refused before the
    // head is passed on. The same length repeated is still one length; two different ones are not.
    bool bLengthSeen = false;
    uint64_t uuFirstLength = 0;
    for (const HttpHeaderPair& header : head.vecHeaders) {
        if (http_LowerCopy(header.first.c_str()) != "content-length") continue;
        uint64_t uuLength = 0;
        if (!http_DecToU64(header.second.c_str(), &uuLength)) {
            fail("Invalid content length recieved from server (Content-Length header).", 1);
            return false;
        }
        if (bLengthSeen && uuLength != uuFirstLength) {
            fail("Conflicting Content-Length values received from server.", 1);
            return false;
        }
        bLengthSeen = true;
        uuFirstLength = uuLength;
    }
    sigGotAllHdrs.fire({head.getStatusLine() + "\r\n" + http_HeadersToString(head.vecHeaders, "", "\r\n"),
                        pParams->uUserData, &head});

    const int iCode = head.getStatusCode();
    if (300 <= iCode && iCode <= 399) {
        // The body of a 3xx is not read, with a Location or without one (a 304 has none, a 300 may
        // list its choices in the head alone): the head is the response.
        SUrnDone done(true, pParams->uUserData, std::string(), 0);
        const std::string strLocation = head.getHeaderValue("Location", true);
        if (!strLocation.empty()) done.setRedirect(strLocation);
        finish(std::move(done));
        return false;
    }

    // A range fetch expects the range it asked for. An origin that ignores the Range field answers 200
    // with the whole response, which is passed on as such (the client asked for the range itself and
    // understands a 200); error pages are relayed whatever was asked.
    if (pParams->uuRangeBegin != 0 && iCode < 400 && iCode != 200) {
        if (iCode != 206) {
            fail(QString("Invalid HTTP Status code recieved from server, expected 206 (Partial Content), "
                         "recieved: %1.")
                     .arg(iCode)
                     .toStdString(),
                 1);
            return false;
        }
        const std::string strRange = head.getHeaderValue("Content-Range", true);
        hef::HfTArgs msg("INFO: content-range text: [%1]\n");
        msg.arg(strRange.c_str());
        print(3, msg.strText);
        SContentRange range;
        if (strRange.empty()) {
            fail("No Content-Range recieved.", 1);
            return false;
        }
        if (!parseContentRange(strRange.c_str(), &range, false)) {
            fail("Invalid Content-Range recieved.", 1);
            return false;
        }
        if (range.uuBegin != pParams->uuRangeBegin) {
            fail("Invalid begin in Content-Range recieved.", 1);
            return false;
        }
        return true;  // the body ends with the connection
    }

    if (iCode == 204) {  // no body by definition, whatever the head says
        sigUpdateFileSize.fire({true, 0, pParams->uUserData});
        finish(SUrnDone(true, pParams->uUserData, std::string(), 0));
        return false;
    }
    const std::string strLength = head.getHeaderValue("Content-Length", true);
    hef::HfTArgs msg("INFO: content-length text: [%1]\n");
    msg.arg(strLength.c_str());
    print(3, msg.strText);
    uint64_t uuLength = 0;
    if (!getFullContentLength(&head, &uuLength)) {
        sigUpdateFileSize.fire({false, 0, pParams->uUserData});
        return true;
    }
    sigUpdateFileSize.fire({true, uuLength, pParams->uUserData});
    bExpectLength = true;
    bLengthKnown = true;
    uuExpected = uuLength;
    if (uuLength == 0) {  // an empty body is complete with the head
        finish(SUrnDone(true, pParams->uUserData, std::string(), 0));
        return false;
    }
    return true;
}

bool CHTTPUrlReader::passBodyPiece(const char* pData, unsigned uSize) {
    // Bytes beyond a known length are not part of the body.
    if (bExpectLength && uuExpected - uuReceived < uSize)
        uSize = static_cast<unsigned>(uuExpected - uuReceived);
    bool bContinue = true;
    sigDataArrived.fire({pData, uSize, pParams->uUserData, &bContinue});
    uuReceived += uSize;
    if (!bExpectLength || uuReceived < uuExpected) return bContinue;
    print(3, "INFO: detected end-of-file, returning zero to close connection.\n");
    finish(SUrnDone(true, pParams->uUserData, std::string(), 0));
    return false;
}

bool CHTTPUrlReader::onIdle(nproc::SConnIdle* /*pArgs*/) {
    const unsigned uNow = pTimeoutSrv->getListenTick();
    if (!bIdleClockStarted) {
        bIdleClockStarted = true;
        uIdleSince = uNow;
        return true;
    }
    const unsigned uElapsed = uNow - uIdleSince;
    if (bLengthKnown || uuReceived > 0) {
        if (uElapsed > kIdleLimitBodyMs) {
            fail("Server idle timeout.", 2);
            return false;
        }
        return true;
    }
    // Nothing of the body yet: the close that follows ends the fetch in onClosed.
    return uElapsed <= kIdleLimitNoDataMs;
}

unsigned CHTTPUrlReader::silentMs() const {
    return bIdleClockStarted ? pTimeoutSrv->getListenTick() - uIdleSince : 0;
}

bool CHTTPUrlReader::hasWaitingInput() const { return pConn && pConn->hasWaitingInput(); }

void CHTTPUrlReader::onClosed(nproc::SConnClosed* /*pArgs*/) {
    bIdleClockStarted = false;
    print(3, "URL Reader socked closed.\n");
    if (bDone) return;
    if (bLengthKnown) {
        fail("Socked closed prematurely.", 2);
    } else if (uuReceived > 0 && pConn && pConn->state() == CNtwConnection::kStateError) {
        // A receive failed (a reset, for one): the body was cut off, not ended by the server.
        print(1, "ERROR: connection to server failed.\n");
        fail("Connection to server failed.", 2);
    } else if (uuReceived > 0 ||
               (head.bHeadersDone && pConn && pConn->state() == CNtwConnection::kStateClosedByPeer)) {
        // A body without a known length ends with the server's close, an empty one included (a head
        // and then a clean close); a close of the reader's own (its no-data limit) is no such end.
        print(3, "INFO: data recieving terminated by conection close.\n");
        finish(SUrnDone(true, pParams->uUserData, std::string(), 0));
    } else if (pConn && pConn->socketError() != 0) {
        print(1, "ERROR: no socket for the connection to the server.\n");
        fail("No connection to the server could be made: the proxy has no socket to spare.", kUrnNoSocket);
    } else {
        fail("Connection closed but no data recieved.", 2);
    }
}

void CHTTPUrlReader::finish(SUrnDone done) {
    if (bDone) return;
    bDone = true;
    sigDone.fire(std::move(done));
}

void CHTTPUrlReader::print(unsigned uLevel, const std::string& strText) {
    pParams->pPrinter->printUrdr(strText.c_str(), uLevel);
}
