/*
 * Runs an HTTP server on top of the network server base: it keeps one SClient record per
 * connection, feeds incoming bytes to that record's request parser, collects any POST body, and
 * dispatches each request once, either to the file reply or to the proxy hook. Errors are answered
 * at once and the record is dropped. Timers registered with the timeout service drive an idle
 * check, delayed closes and one shared zero-delay erase pass; each pending timer id is kept so the
 * destructor can cancel it. Records leave vecClientRecs only through eraseClient, which also
 * removes them from the erase queue.
 */
#include "net/CHttpSrv.h"

#include "foundation/HfDataText.h"
#include "foundation/HfStr.h"
#include "foundation/HfTArgs.h"
#include "net/HttpMessageTexts.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Period of the self-rearming idle check.
constexpr unsigned kIdleCheckMs = 1000;
// Delay between ending output of a hook reply and closing that connection.
constexpr unsigned kCloseDelayMs = 1000;
// Idle limit used when no server config is given.
constexpr unsigned kDefaultIdleTimeoutMs = 2000;

// Copies the text's bytes without a terminating NUL.
void assignBytes(std::vector<char>* pOut, const std::string& strText) {
    pOut->assign(strText.begin(), strText.end());
}

// Fills %1 (and %2) of the format with the given strings.
std::string textArgs(const char* szFormat, const std::string& str1) {
    hef::HfTArgs text(szFormat);
    text.arg(str1.c_str());
    return text.strText;
}

std::string textArgs(const char* szFormat, const std::string& str1, const std::string& str2) {
    hef::HfTArgs text(szFormat);
    text.arg(str1.c_str());
    text.arg(str2.c_str());
    return text.strText;
}

std::string decimal(std::uint64_t uuValue) {
    hef::HfTArgs text("%1");
    text.arg(uuValue);
    return text.strText;
}

// A "Content-Length" value: decimal digits only (trailing blanks and tabs allowed), below 2^32.
bool readContentLength(const std::string& strValue, unsigned* puLength) {
    // Only trailing blanks are trimmed, so " 42" is refused while "42 \t" gives 42; "4294967296"
    // fails on its last digit because the running value passes UINT_MAX.
    const std::string strDigits = hf_StrTrimRight(strValue.c_str(), " \t");
    if (strDigits.empty()) return false;
    std::uint64_t uuValue = 0;
    for (char ch : strDigits) {
        if (ch < '0' || ch > '9') return false;
        uuValue = uuValue * 10 + static_cast<unsigned>(ch - '0');
        if (uuValue > UINT_MAX) return false;
    }
    *puLength = static_cast<unsigned>(uuValue);
    return true;
}

// The status number of a reply text: the digits after its first blank, read the way atol reads the
// (at most nine) characters from that blank; 0 when there is no blank.
long replyStatus(const std::string& strReply) {
    const size_t uBlank = strReply.find(' ');
    // The substring keeps the blank itself, which atol skips: "HTTP/1.1 404 Not Found" gives " 404
    // Not " and so 404.
    const std::string strPart = strReply.substr(uBlank == std::string::npos ? 0 : uBlank, 9);
    return std::atol(strPart.c_str());
}

}  // namespace

// Host and IP are not kept; the record owns a parser set to read requests.
CHttpSrv::SClient::SClient(unsigned uIdIn, const char* /*szHost*/, const char* /*szIp*/,
                           IHttpSrvPrntfh* pPrinterIn)
    : uId(uIdIn), pRequest(new CHttpProtoParser(CHttpProtoParser::kFlagRequest)), pPrinter(pPrinterIn) {
    token.generate();
}

// The parser is owned by the record and freed with it.
CHttpSrv::SClient::~SClient() {
    token.invalidate();
    delete pRequest;
}

// Sets uPostLength for the request just parsed; returns true with length 0 for any method but
// POST.
bool CHttpSrv::SClient::notePostLength() {
    uPostLength = 0;
    if (pRequest->vecRequestLine.empty() || pRequest->vecRequestLine[0] != "POST") return true;
    // A body whose length is not given by "Content-Length" alone cannot be told from the next bytes on
    // the connection; such a request is refused rather than dispatched with a wrong body.
    bool bFound = false;
    unsigned uLength = 0;
    for (const HttpHeaderPair& header : pRequest->vecHeaders) {
        // Header names are compared in lower case, so "Content-Length" and "CONTENT-LENGTH" both
        // count.
        const std::string strName = http_LowerCopy(header.first.c_str());
        if (strName == "transfer-encoding") return false;
        if (strName != "content-length") continue;
        unsigned uThis = 0;
        // Repeated Content-Length headers are accepted only when every value is the same.
        if (!readContentLength(header.second, &uThis) || (bFound && uThis != uLength)) return false;
        bFound = true;
        uLength = uThis;
    }
    if (!bFound) return false;
    uPostLength = uLength;
    return true;
}

// Stores no more than the body still missing: with uPostLength 10, 4 received and 8 bytes offered,
// 6 are taken and the rest dropped.
void CHttpSrv::SClient::appendPostBody(const char* pData, unsigned uLen) {
    const unsigned uTake = std::min(uLen, uPostLength - uPostReceived);
    vecPostBody.insert(vecPostBody.end(), pData, pData + uTake);
    uPostReceived += uTake;
}

// The notify target is null when no server is given; the value 2 for uFlags is passed through
// unchanged.
nproc::SNtwServerParams CHttpSrv::makeNtwServerParams(CHttpSrv* pServer, unsigned uPort,
                                                      unsigned uSendBufSize,
                                                      nproc::INProcSrvPrintfHandler* pPrinter,
                                                      const hef::HfTimeoutSrv* pListenClock) {
    nproc::SNtwServerParams params;
    params.uFlags = 2;
    params.uPort = uPort;
    params.uSendBufSize = uSendBufSize;
    params.pNotify = pServer ? static_cast<nproc::INProcServerOnClientNotify*>(pServer) : nullptr;
    params.pPrinter = pPrinter;
    params.pListenClock = pListenClock;
    return params;
}

// The base is built with no notify target and the body then sets pNotify to this; the settings are
// copied into pParams, which the server owns.
CHttpSrv::CHttpSrv(const SHttpSrvParams* pSettings)
    : nproc::CNtwServer(
          makeNtwServerParams(nullptr, pSettings->uPort, pSettings->uSendBufSize, pSettings->pSrvPrinter,
                              pSettings->pTimeoutSrv)),
      pParams(new SHttpSrvParams(*pSettings)),
      uEraseTimerId(0) {
    token.generate();
    pNotify = static_cast<nproc::INProcServerOnClientNotify*>(this);
    bVerbose = true;
    // Starts the idle check; each run registers the next one.
    vecTimerIds.push_back(
        pParams->pTimeoutSrv->setTimeout(kIdleCheckMs, this, &CHttpSrv::onIdleCheckTimer, 0));
}

// Every registered timer is cancelled first, then queued erasures run (closing their connections)
// before the remaining records are freed.
CHttpSrv::~CHttpSrv() {
    if (uEraseTimerId != 0) pParams->pTimeoutSrv->cancelTimeout(uEraseTimerId);
    uEraseTimerId = 0;
    for (unsigned uTimerId : vecTimerIds) pParams->pTimeoutSrv->cancelTimeout(uTimerId);
    vecTimerIds.clear();
    eraseInvalidClients();
    eraseAllClients();
    delete pParams;
    pParams = nullptr;
    token.invalidate();
}

void CHttpSrv::print(unsigned uLevel, const std::string& strText) {
    pParams->pHttpPrinter->printHttpSrv(strText.c_str(), uLevel);
}

unsigned CHttpSrv::listenTick() const { return pParams->pTimeoutSrv->getListenTick(); }

// Linear search by connection id; null when no record has that id.
CHttpSrv::SClient* CHttpSrv::findClient(unsigned uId) {
    for (SClient* pClient : vecClientRecs)
        if (pClient->uId == uId) return pClient;
    return nullptr;
}

// Output for the connection is ended now and the connection itself closed one delay later.
void CHttpSrv::armCloseTimer(unsigned uId) {
    endOutput(uId);
    vecTimerIds.push_back(
        pParams->pTimeoutSrv->setTimeout(kCloseDelayMs, this, &CHttpSrv::onCloseTimeout, uId));
}

// Each timer callback drops its own id here so vecTimerIds holds only timers still pending.
void CHttpSrv::forgetTimer(unsigned uTimerId) {
    const auto it = std::find(vecTimerIds.begin(), vecTimerIds.end(), uTimerId);
    if (it != vecTimerIds.end()) vecTimerIds.erase(it);
}

// Default hook: not ok and not handled, which dispatch answers with a 500.
CHttpSrv::SProxyRqResult CHttpSrv::onProxyRequest(SClient* /*pClient*/, std::string* pstrReply) {
    *pstrReply = "Unhandled proxy request.";
    return {false, false};
}

// Every connection gets a record at once, marked valid with the current tick as its last activity.
bool CHttpSrv::onClientConnected(nproc::SSrvConnected* pArgs) {
    hef::HfTArgs line("Client Connected, id:%1, %2 [%3:%4]\n");
    line.arg(static_cast<std::uint64_t>(pArgs->uId)).arg(pArgs->strHost.c_str());
    line.arg(pArgs->strIp.c_str());
    line.arg(static_cast<std::uint64_t>(pArgs->uPort));
    print(2, line.strText);

    SClient* pClient =
        new SClient(pArgs->uId, pArgs->strHost.c_str(), pArgs->strIp.c_str(), pParams->pHttpPrinter);
    vecClientRecs.push_back(pClient);
    pClient->bValid = true;
    pClient->uLastTick = listenTick();
    return true;
}

bool CHttpSrv::onClientData(nproc::SSrvData* pArgs) {
    // Raw incoming bytes are logged before the client lookup, even for an unknown id.
    print(2, http_DumpDataBlock(pArgs->pData, pArgs->uLength, "<--") + "\n");
    SClient* pClient = findClient(pArgs->uId);
    if (!pClient) return false;  // every connected client has a record; a stray one is not served
    pClient->bValid = true;
    // Any data, even after dispatch, counts as activity for the idle check.
    pClient->uLastTick = listenTick();

    const char* pData = pArgs->pData;
    unsigned uLen = pArgs->uLength;
    CHttpProtoParser* pRequest = pClient->pRequest;
    // The parser is fed only until its headers are complete; uConsumed marks where the header
    // ends, and what follows in the same block is body.
    if (!pRequest->bHeadersDone) {
        unsigned uConsumed = 0;
        std::string strError;
        if (!pRequest->parse(pData, uLen, &uConsumed, &strError)) {
            // The client is told why, with the parser's reason; what follows on the connection is not read.
            hef::HfTArgs line("ERROR: invalid data from client, %1, msg: [%2]\n");
            line.arg(static_cast<std::uint64_t>(pClient->uId)).arg(strError.c_str());
            // A head that is too long gets 431; any other parse failure gets 400, both with the
            // parser's message as body.
            if (pRequest->bHeadTooLong)
                return refuseRequest(pClient, pArgs->pOut, line.strText, "431",
                                     "Request Header Fields Too Large", strError);
            return refuseRequest(pClient, pArgs->pOut, line.strText, "400", "Bad Request", strError);
        }
        pData += uConsumed;
        uLen -= uConsumed;
        // A GET completes here with uPostLength 0, so it is dispatched in this same call.
        if (pRequest->bHeadersDone && !pClient->notePostLength()) {
            hef::HfTArgs line("ERROR: POST without a valid Content-Length from client, %1, [%2]\n");
            line.arg(static_cast<std::uint64_t>(pClient->uId)).arg(pRequest->getRequestUri().c_str());
            return refuseRequest(pClient, pArgs->pOut, line.strText, "411", "Length Required");
        }
        if (pRequest->bHeadersDone && pClient->uPostLength > SClient::kMaxPostLength) {
            // Refused before any of the body is stored: nothing of it is ever forwarded.
            hef::HfTArgs line("ERROR: POST body too large (%1 bytes, at most %2) from client, %3, [%4]\n");
            line.arg(static_cast<std::uint64_t>(pClient->uPostLength));
            line.arg(static_cast<std::uint64_t>(SClient::kMaxPostLength));
            line.arg(static_cast<std::uint64_t>(pClient->uId)).arg(pRequest->getRequestUri().c_str());
            return refuseRequest(pClient, pArgs->pOut, line.strText, "413", "Content Too Large");
        }
    }
    // Body bytes are stored only while some are still missing.
    if (pClient->uPostReceived < pClient->uPostLength) pClient->appendPostBody(pData, uLen);

    // Waits for the full head and body; bDispatched keeps a request from being dispatched twice.
    if (!pRequest->bHeadersDone || pClient->uPostReceived < pClient->uPostLength || pClient->bDispatched)
        return true;
    return dispatch(pClient, pArgs->pOut);
}

// Writes the error response into the output buffer and frees the record at once; the 411 and 413
// callers pass no body text.
bool CHttpSrv::refuseRequest(SClient* pClient, std::vector<char>* pOut, const std::string& strLine,
                             const char* szCode, const char* szReason, const std::string& strBody) {
    print(1, strLine);
    std::string strResponse;
    assignBytes(pOut, http_MakeResponse(&strResponse, szCode, szReason, 0,
                                        strBody.empty() ? nullptr : strBody.c_str()));
    eraseClient(pClient);
    return false;
}

// bDispatched is set before any branch, so later data, end-of-connection and writable
// notifications treat the client as answered.
bool CHttpSrv::dispatch(SClient* pClient, std::vector<char>* pOut) {
    pClient->bDispatched = true;
    const CHttpProtoParser* pRequest = pClient->pRequest;
    const std::string strTarget = pRequest->getRequestUri();
    const std::string strMethod =
        pRequest->vecRequestLine.empty() ? std::string() : pRequest->vecRequestLine[0];
    print(2, textArgs("RQ     : %1\n", strTarget));
    print(2, textArgs("Method : %1 (%2)\n", strMethod, decimal(pClient->uId)));

    const hef::HfCCharCaseInsensitivePred<char> caseInsensitive;
    if (hf_StrNComparePred(strTarget.c_str(), "http://", 7, &caseInsensitive) != 0)
        return answerFileRequest(pClient, pOut);

    std::string strReply;
    const SProxyRqResult result = onProxyRequest(pClient, &strReply);
    std::string strResponse;
    if (result.bOk) {
        // ok and handled means the hook owns the client: bProxyRq keeps it out of the idle check.
        if (!result.bHandled) return answerFileRequest(pClient, pOut);
        pClient->bProxyRq = true;
        return true;
    }
    // Neither ok nor handled, as with the default hook, gives 500 (1).
    if (!result.bHandled) {
        assignBytes(pOut, http_MakeResponse(&strResponse, "500", "Internal Server Error(1)", 0));
        eraseClient(pClient);
        return false;
    }
    // A handled reply that does not start with "HTTP/1" gives 500 (2).
    if (strReply.compare(0, 6, "HTTP/1") != 0) {
        assignBytes(pOut, http_MakeResponse(&strResponse, "500", "Internal Server Error (2)", 0));
        eraseClient(pClient);
        return false;
    }
    hef::HfTArgs line("ERROR: Proxy HTTP status: %1, [%2]\n");
    line.arg(static_cast<std::int64_t>(replyStatus(strReply))).arg(strTarget.c_str());
    print(1, line.strText);
    // The hook's reply is sent as text up to its first NUL, then the connection is closed after
    // kCloseDelayMs.
    pOut->assign(strReply.c_str(), strReply.c_str() + std::strlen(strReply.c_str()));
    armCloseTimer(pClient->uId);
    return true;
}

bool CHttpSrv::onClientIdle(nproc::SSrvIdle* /*pArgs*/) { return true; }

bool CHttpSrv::onClientEnded(nproc::SSrvEnded* pArgs) {
    SClient* pClient = findClient(pArgs->uId);
    // A dispatched client keeps its record so its response can still be written.
    if (!pClient || pClient->bDispatched) return true;  // it may still read its response
    // A request that is not complete now never will be: the client goes at once instead of holding its
    // socket until the idle check.
    print(2, textArgs("Client ended its connection before its request was complete, id:%1.\n",
                      decimal(pClient->uId)));
    eraseClient(pClient);
    return false;
}

bool CHttpSrv::onClientWritable(nproc::SSrvWritable* pArgs) {
    SClient* pClient = findClient(pArgs->uId);
    // Error responses and hook replies went out with the data notification and their clients wait for
    // the close timer; proxied clients are written by the proxy.
    if (!pClient || !pClient->bDispatched || pClient->strFilePath.empty()) return true;
    bool bFinished = false;
    // Each call produces at most uMaxBytes of the file reply.
    if (!pClient->produceFileReply(&bFinished, pArgs->pOut, pArgs->uMaxBytes)) {
        std::string strResponse;
        // A 404 is sent only if no response head has gone out yet; otherwise the reply just stops.
        if (!pClient->bHeadSent)
            assignBytes(pArgs->pOut, http_MakeResponse(&strResponse, "404", "Not Found", 0));
        return false;
    }
    // A reply that makes progress is activity: a slow reader is not closed by the idle check, while one
    // that stops reading gets no more writable notifications and is.
    pClient->uLastTick = listenTick();
    if (!bFinished) return true;
    print(3, textArgs("Finished sending file (id:%1).\n", decimal(pClient->uId)));
    return false;
}

void CHttpSrv::onClientClosed(unsigned uId) {
    print(2, textArgs("Connection Closed, id:%1.\n", decimal(uId)));
    if (SClient* pClient = findClient(uId)) eraseClient(pClient);
}

// Idle clients are not erased inside the loop over vecClientRecs; each gets a zero-delay close
// timer instead.
void CHttpSrv::onIdleCheckTimer(hef::HfTimeoutSrv::STimeout timeout) {
    forgetTimer(timeout.uId);
    const unsigned uNow = listenTick();
    const unsigned uLimit =
        pParams->pSrvConfig ? pParams->pSrvConfig->getIdleTimeout() : kDefaultIdleTimeoutMs;
    for (SClient* pClient : vecClientRecs) {
        // Unsigned subtraction keeps the age right across tick wraparound: last tick 4294967000
        // and now 500 give 796. A client still idle on the next run is queued again, which the
        // erase pass tolerates.
        if (pClient->bProxyRq || !pClient->bValid || uNow - pClient->uLastTick <= uLimit) continue;
        hef::HfTArgs line("Idle client detected, id:%1, orig-rq:[%2], count:%3.\n");
        line.arg(static_cast<std::uint64_t>(pClient->uId)).arg(pClient->pRequest->getRequestUri().c_str());
        line.arg(static_cast<std::uint64_t>(vecClientRecs.size()));
        print(2, line.strText);
        vecTimerIds.push_back(
            pParams->pTimeoutSrv->setTimeout(0, this, &CHttpSrv::onCloseTimeout, pClient->uId));
    }
    vecTimerIds.push_back(
        pParams->pTimeoutSrv->setTimeout(kIdleCheckMs, this, &CHttpSrv::onIdleCheckTimer, 0));
}

void CHttpSrv::onCloseTimeout(hef::HfTimeoutSrv::STimeout timeout) {
    forgetTimer(timeout.uId);
    // Looked up by id because the record may already be gone when the timer fires.
    if (SClient* pClient = findClient(timeout.uParam)) scheduleClientErase(pClient);
}

// Queues a record still in vecClientRecs; bAbort selects an abortive close. A single zero-delay
// erase timer serves all queued records; uEraseTimerId 0 means none is pending.
bool CHttpSrv::scheduleClientErase(SClient* pClient, bool bAbort) {
    if (std::find(vecClientRecs.begin(), vecClientRecs.end(), pClient) == vecClientRecs.end()) return false;
    vecEraseQueue.push_back(pClient);
    if (bAbort) vecAbortIds.push_back(pClient->uId);
    if (uEraseTimerId == 0)
        uEraseTimerId = pParams->pTimeoutSrv->setTimeout(0, this, &CHttpSrv::onEraseTimeout, 0);
    return true;
}

void CHttpSrv::onEraseTimeout(hef::HfTimeoutSrv::STimeout /*timeout*/) {
    // Cleared first so records queued from now on register a new erase timer.
    uEraseTimerId = 0;
    eraseInvalidClients();
}

void CHttpSrv::eraseInvalidClients() {
    // Erasing a record removes it from the queue, and a record may be queued more than once (by the
    // idle check and a close timer): work on the ids of a snapshot, each id once.
    std::vector<unsigned> vecIds;
    for (const SClient* pClient : vecEraseQueue)
        if (std::find(vecIds.begin(), vecIds.end(), pClient->uId) == vecIds.end())
            vecIds.push_back(pClient->uId);
    vecEraseQueue.clear();
    std::vector<unsigned> vecAbort;
    // Swapped out so abort requests made while this pass runs wait for the next one.
    vecAbort.swap(vecAbortIds);
    for (unsigned uId : vecIds) {
        if (SClient* pClient = findClient(uId)) eraseClient(pClient);
        const bool bAbort = std::find(vecAbort.begin(), vecAbort.end(), uId) != vecAbort.end();
        // The connection is closed or aborted by id even when its record was already freed
        // elsewhere; the outcome is logged as 1 or 0.
        const bool bClosed = bAbort ? abortClientById(uId, false) : closeClientById(uId, false);
        hef::HfTArgs line("Erasing invalid client, %1, result:%2\n");
        line.arg(static_cast<std::uint64_t>(uId)).arg(static_cast<std::uint64_t>(bClosed ? 1 : 0));
        print(3, line.strText);
    }
}

// Ignores a pointer that is not a live record, so a repeated erase is harmless; removing it from
// the queue keeps no freed pointer there.
void CHttpSrv::eraseClient(SClient* pClient) {
    const auto it = std::find(vecClientRecs.begin(), vecClientRecs.end(), pClient);
    if (it == vecClientRecs.end()) return;
    vecClientRecs.erase(it);
    vecEraseQueue.erase(std::remove(vecEraseQueue.begin(), vecEraseQueue.end(), pClient),
                        vecEraseQueue.end());
    delete pClient;
}

void CHttpSrv::eraseAllClients() {
    // Works on a copy because eraseClient removes entries from vecClientRecs.
    const std::vector<SClient*> vecCopy = vecClientRecs;
    for (SClient* pClient : vecCopy) eraseClient(pClient);
    vecClientRecs.clear();
}

// Builds a log view of a data block: printable text with trailing CR and LF removed, each line led
// by the prefix and a blank, so "a\nb" with "<--" becomes "<-- a\n<-- b".
std::string http_DumpDataBlock(const char* pData, unsigned uLen, const char* szPrefix) {
    const std::string strText = hf_StrTrimRight(
        hf_DataToPrintable(pData, uLen, HF_PRINTABLE_ESCAPE_EOL | HF_PRINTABLE_KEEP_LF).c_str(), "\r\n");
    std::string strOut = szPrefix;
    strOut += ' ';
    for (char ch : strText) {
        strOut += ch;
        if (ch == '\n') {
            strOut += szPrefix;
            strOut += ' ';
        }
    }
    return strOut;
}
