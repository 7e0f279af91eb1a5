#include "proxy/CPxHttpSrv.h"

#include "foundation/HfCStrPiece.h"
#include "foundation/HfNumConv.h"
#include "foundation/HfStr.h"
#include "foundation/HfTArgs.h"
#include "net/CPrntHndlrDflt.h"
#include "net/HttpMessageTexts.h"
#include "proxy/CHTTPUrlReader.h"
#include "proxy/HttpContentLength.h"
#include "proxy/IHttpUrdrPrntfh.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <type_traits>

static_assert(std::is_nothrow_move_constructible_v<SPxTask> && std::is_nothrow_move_assignable_v<SPxTask>,
              "tasks must move when the task vector grows or shrinks, so that no body is copied");

namespace {

constexpr unsigned kActivityCheckMs = 1000;
// Bytes handed out per writable notification when the socket reports no send-buffer size.
constexpr unsigned kFallbackSendBytes = 65536;
// The most that a response head's length makes the body buffer reserve at once.
constexpr uint64_t kMaxBodyReserve = 64u << 20;

const char* const kForwardedHeaders = "Cookie,Range,Content-Type";

std::string decimal(std::uint64_t uuValue) {
    hef::HfTArgs text("%1");
    text.arg(uuValue);
    return text.strText;
}

// Takes the final chunked coding, which the proxy carried out, off the head, and with it every chunked
// named right before it (a duplicate field, "chunked, chunked"): such a run is one chunked coding applied
// once, and a chunked left in the head would announce chunks that the body no longer has. The codings
// applied before the run stay in their field, and a field left without one keeps its place under a name
// that nothing reads. The head's final coding must be chunked.
void dropFinalChunkedCodings(CHttpProtoParser* pHead) {
    do {
        const SFinalCoding coding = http_FindFinalCoding(pHead);
        HttpHeaderPair& field = pHead->vecHeaders[coding.uField];
        // The end of the codings before it, npos when there are none.
        const std::size_t uRest =
            coding.uStart == 0 ? std::string::npos : field.second.find_last_not_of(" \t,", coding.uStart - 1);
        if (uRest == std::string::npos) {
            field.first = "HdrX";
            field.second = "dummy";
        } else {
            field.second.erase(uRest + 1);
        }
    } while (http_IsChunkedFraming(pHead));
}

size_t pendingBytes(const SPxTaskResponse& response) {
    return response.strHeadOut.size() + response.buffer.size() - response.uSendPos;
}

}  // namespace

CPxHttpSrv::CPxHttpSrv(const SPxHttpSrvParams* pSettings)
    : CHttpSrv(pSettings), pParams(new SPxHttpSrvParams(*pSettings)), uTaskCounter(0) {
    token.generate();
    vecTimerIds.push_back(
        pParams->pTimeoutSrv->setTimeout(kActivityCheckMs, this, &CPxHttpSrv::onActivityCheckTimer, 0));
}

CPxHttpSrv::~CPxHttpSrv() {
    for (unsigned uTimerId : vecTimerIds) pParams->pTimeoutSrv->cancelTimeout(uTimerId);
    vecTimerIds.clear();
    for (SPxTask& task : vecTasks)
        if (task.pReader) queueReader(&task);
    deleteQueuedReaders();
    delete pParams;
    pParams = nullptr;
    token.invalidate();
}

std::string CPxHttpSrv::requestTarget(const SPxTask* pTask) {
    return pTask->pClient->getRequest()->getRequestUri();
}

CHttpSrv::SProxyRqResult CPxHttpSrv::onProxyRequest(SClient* pClient, std::string* pstrReply) {
    const CHttpProtoParser* pRequest = pClient->getRequest();
    const std::string strTarget = pRequest->getRequestUri();
    const hef::HfCCharCaseInsensitivePred<char> caseInsensitive;
    if (hf_StrNComparePred(strTarget.c_str(), "http://", 7, &caseInsensitive) != 0) return {true, false};
    std::printf("Proxy: new client, id:%u, rq: [%s]\n", pClient->uId, strTarget.c_str());

    const std::string strMethod =
        pRequest->vecRequestLine.empty() ? std::string() : pRequest->vecRequestLine[0];
    bool bPost = false;
    unsigned uPostLength = 0;
    if (strMethod == "POST") {
        bPost = true;
        const uint64_t uuLength = hf_AsciiToU64(pRequest->getHeaderValue("Content-Length", true).c_str(), 10,
                                                nullptr, hf_szDigits36);
        uPostLength = uuLength > UINT_MAX ? UINT_MAX : static_cast<unsigned>(uuLength);
    } else if (strMethod != "GET") {
        hef::HfTArgs body("ERROR: Request method [%1] not implemented.");
        body.arg(strMethod.c_str());
        http_MakeResponse(pstrReply, "501", "Not Implemented", 0, body.strText.c_str());
        return {false, true};
    }

    SUrlReaderParams params;
    std::vector<hef::HfCStrPiece> vecNames;
    hef::HfCStrPiece::explode(kForwardedHeaders, ",", &vecNames, hef::s_explodeOptsDflt);
    for (const hef::HfCStrPiece& name : vecNames) {
        const std::string strName = name.toString();
        const std::string strValue = pRequest->getHeaderValue(strName.c_str(), true);
        if (strValue.empty()) continue;
        hef::HfTArgs line("%1: %2\r\n");
        line.arg(strName.c_str());
        line.arg(strValue.c_str());
        params.strExtraHeaders += line.strText;
    }
    std::string strRangeFirst;
    http_ParseRangeValue(pRequest->getHeaderValue("Range", true).c_str(), &strRangeFirst, nullptr);
    params.strUrl = strTarget;
    params.uuRangeBegin = hf_AsciiToU64(strRangeFirst.c_str(), 10, nullptr, hf_szDigits36);
    params.uUserData = pClient->uId;
    params.uStartDelay = 0;
    params.bAutoStart = false;
    params.bPost = bPost;
    params.pConnPrinter = pParams->pConnPrinter;
    // The configuration object implements both print interfaces.
    params.pPrinter = dynamic_cast<IHttpUrdrPrntfh*>(pParams->pConnPrinter);
    if (bPost) params.body = pClient->vecPostBody;

    CHTTPUrlReader* pReader = new CHTTPUrlReader(params, pParams->pTimeoutSrv);
    pReader->sigGotAllHdrs.connectSlot(this, &CPxHttpSrv::onReaderGotAllHdrs);
    pReader->sigDataArrived.connectSlot(this, &CPxHttpSrv::onReaderDataArrived);
    pReader->sigDone.connectSlot(this, &CPxHttpSrv::onReaderDone);
    pReader->init();
    std::string strError;
    if (!pReader->isInitOk(&strError)) {
        std::printf("Proxy ERROR: Reader Init failed.\n");
        delete pReader;
        return {false, false};
    }

    SPxTask task;
    task.pClient = pClient;
    task.pReader = pReader;
    task.bPost = bPost;
    task.uPostLength = uPostLength;
    task.uTaskId = ++uTaskCounter;
    vecTasks.push_back(std::move(task));
    touchClient(&vecTasks.back());
    return {true, true};
}

CPxHttpSrv::TaskIter CPxHttpSrv::findTaskByClientId(unsigned uClientId) {
    return std::find_if(vecTasks.begin(), vecTasks.end(),
                        [uClientId](const SPxTask& task) { return task.pClient->uId == uClientId; });
}

CPxHttpSrv::TaskIter CPxHttpSrv::findTaskById(unsigned uTaskId) {
    return std::find_if(vecTasks.begin(), vecTasks.end(),
                        [uTaskId](const SPxTask& task) { return task.uTaskId == uTaskId; });
}

void CPxHttpSrv::touchClient(SPxTask* pTask) { pTask->uLastActivity = listenTick(); }

bool CPxHttpSrv::isIdle(const SPxTask& task, unsigned uNow, unsigned uLimitMs) const {
    if (uNow - task.uLastActivity <= uLimitMs) return false;
    // The reader hears the origin's bytes before the proxy sees a head or a body piece of them.
    return !task.pReader || (task.pReader->silentMs() > uLimitMs && !task.pReader->hasWaitingInput());
}

bool CPxHttpSrv::clientTakesResponse(SPxTask* pTask, unsigned uNow, unsigned uLimitMs) {
    nproc::SDeliveryFacts facts;
    deliveryFacts(pTask->pClient->uId, &facts);
    return pTask->watch.look(uNow, facts, uLimitMs) == nproc::CDeliveryWatch::EVerdict::Keep;
}

void CPxHttpSrv::queueReader(SPxTask* pTask) {
    vecReadersToDelete.push_back(pTask->pReader);
    pTask->pReader = nullptr;
}

void CPxHttpSrv::armCleanupTimer() {
    vecTimerIds.push_back(pParams->pTimeoutSrv->setTimeout(0, this, &CPxHttpSrv::onReaderCleanupTimer, 0));
}

void CPxHttpSrv::releaseReader(SPxTask* pTask) {
    queueReader(pTask);
    armCleanupTimer();
}

void CPxHttpSrv::forgetTimer(unsigned uTimerId) {
    const auto it = std::find(vecTimerIds.begin(), vecTimerIds.end(), uTimerId);
    if (it != vecTimerIds.end()) vecTimerIds.erase(it);
}

void CPxHttpSrv::onReaderCleanupTimer(hef::HfTimeoutSrv::STimeout timeout) {
    forgetTimer(timeout.uId);
    deleteQueuedReaders();
}

void CPxHttpSrv::deleteQueuedReaders() {
    std::vector<CHTTPUrlReader*> vecReaders;
    vecReaders.swap(vecReadersToDelete);
    for (CHTTPUrlReader* pReader : vecReaders) delete pReader;
}

void CPxHttpSrv::onReaderGotAllHdrs(SUrnGotAllHdrs data) {
    std::printf("Proxy: got all headers, id:%u\n", data.uUserData);
    const TaskIter it = findTaskByClientId(data.uUserData);
    if (it == vecTasks.end() || !it->pReader || data.strHead.empty()) return;
    it->response.head = *data.pHead;
    touchClient(&*it);
}

bool CPxHttpSrv::appendServerData(SPxTask* pTask, const char* pData, unsigned uSize) {
    SPxTaskResponse& response = pTask->response;
    if (!response.bLengthParsed) {
        uint64_t uuLength = 0;
        response.bChunked = http_IsChunkedFraming(&response.head);
        if (!response.bChunked && getBodyLength(&response.head, &uuLength)) {
            response.bLengthKnown = true;
            response.uuExpected = uuLength;
            // The body of a known length goes into one block instead of being copied as it grows; a
            // promise beyond the buffer limit, or beyond kMaxBodyReserve, is not taken at its word.
            const std::pair<bool, unsigned> limit = pParams->pPxConfig->getRemoteSrvBfrLimit();
            uint64_t uuReserve = std::min<uint64_t>(uuLength, kMaxBodyReserve);
            if (limit.first) uuReserve = std::min<uint64_t>(uuReserve, limit.second);
            response.buffer.reserve(static_cast<size_t>(uuReserve));
        }
        response.bLengthParsed = true;
    }
    if (response.bChunked) {
        // The body ends with its last chunk, whatever the connection does after it.
        response.uuReceived += response.chunks.feed(pData, uSize, &response.buffer);
        return response.chunks.isComplete() || response.chunks.isBroken();
    }
    uint64_t uuTake = uSize;
    if (response.bLengthKnown)
        uuTake = std::min(uuTake, response.uuExpected - std::min(response.uuExpected, response.uuReceived));
    response.uuReceived += uuTake;
    response.buffer.insert(response.buffer.end(), pData, pData + uuTake);
    return response.bLengthKnown && response.uuReceived >= response.uuExpected;
}

void CPxHttpSrv::onReaderDataArrived(SUrnDataArrived data) {
    const TaskIter it = findTaskByClientId(data.uUserData);
    if (it == vecTasks.end() || !it->pReader) return;
    SPxTask* pTask = &*it;
    SPxTaskResponse& response = pTask->response;
    const std::pair<bool, unsigned> limit = pParams->pPxConfig->getRemoteSrvBfrLimit();
    if (limit.first && limit.second < response.uuReceived) {
        std::printf(
            "Proxy WARNING: discardiing %u bytes due to send-recv buffer size limit.\n"
            "               orig-rq: [%s]\n",
            data.uSize, requestTarget(pTask).c_str());
        // With a piece gone the response can no longer be whole. Reading on would only drop more (for
        // as long as the origin sends); the fetch ends here and the client gets the cut response now.
        *data.pbContinue = false;
        releaseReader(pTask);
        const unsigned uKept = static_cast<unsigned>(response.buffer.size());
        if (response.bLengthKnown) {
            const uint64_t uuMissing =
                response.uuExpected - std::min(response.uuExpected, response.uuReceived);
            std::printf(
                "Proxy WARNING: response cut by the send-recv buffer size limit, %u bytes kept, %llu of the "
                "announced %llu bytes not read, id:%u\n",
                uKept, static_cast<unsigned long long>(uuMissing),
                static_cast<unsigned long long>(response.uuExpected), pTask->pClient->uId);
        } else {
            std::printf(
                "Proxy WARNING: response cut by the send-recv buffer size limit, %u bytes kept, the rest was "
                "not read, id:%u\n",
                uKept, pTask->pClient->uId);
        }
        hef::HfTArgs reason("Response from server is larger than the proxy's buffer limit of %1 bytes.");
        reason.arg(static_cast<uint64_t>(limit.second));
        handOver(pTask, ECut::Failed, reason.strText);
        return;
    }
    if (appendServerData(pTask, data.pData, data.uSize)) {
        // The reader stops at a known length by itself; a chunked body's end only the proxy sees.
        *data.pbContinue = false;
        releaseReader(pTask);
        if (!response.bHandedToProcessing) handOver(pTask, ECut::None, std::string());
    }
    touchClient(pTask);
}

void CPxHttpSrv::onReaderDone(SUrnDone data) {
    const TaskIter it = findTaskByClientId(data.uUserData);
    if (it == vecTasks.end() || !it->pReader) return;
    SPxTask* pTask = &*it;
    std::printf("Proxy: reader done, id:%u, succ:%d[%s], orig-url: [%s], redir:%d[%s], cli-count:%u\n",
                data.uUserData, data.bSuccess ? 1 : 0, data.strMessage.c_str(), requestTarget(pTask).c_str(),
                data.bRedirect ? 1 : 0, data.bRedirect ? data.strRedirectUrl.c_str() : "",
                static_cast<unsigned>(vecTasks.size()));
    pTask->bReaderDone = true;
    releaseReader(pTask);
    if (pTask->response.bHandedToProcessing) return;
    const SPxTaskResponse& response = pTask->response;
    std::string strCut;
    if (!data.bSuccess)
        strCut = data.strMessage.empty() ? "The fetch from the server failed." : data.strMessage;
    else if (response.bLengthKnown && response.uuReceived < response.uuExpected)
        strCut = "Server closed the connection before the end of the announced length.";
    ECut eCut = strCut.empty() ? ECut::None : ECut::Failed;
    // Not the origin's fault: the proxy is out of descriptors, and a later try may well succeed.
    if (!data.bSuccess && data.nCode == kUrnNoSocket) eCut = ECut::Unavailable;
    handOver(pTask, eCut, strCut);
}

void CPxHttpSrv::handOver(SPxTask* pTask, ECut eCut, const std::string& strCut) {
    SPxTaskResponse& response = pTask->response;
    const unsigned uId = pTask->pClient->uId;
    const bool bTimedOut = eCut == ECut::TimedOut;
    const bool bUnavailable = eCut == ECut::Unavailable;
    const char* const szCode = bTimedOut ? "504" : bUnavailable ? "503" : "502";
    const char* const szReason =
        bTimedOut ? "Gateway Timeout" : bUnavailable ? "Service Unavailable" : "Bad Gateway";
    if (!response.head.bHeadersDone) {
        answerNoResponse(pTask, szCode, szReason,
                         strCut.empty() ? "No response head received from server." : strCut);
        return;
    }
    // A status that ends with its head is passed on without a body, so no transfer coding of one is
    // carried out: the head must not announce one.
    const bool bEndsAtHead = http_EndsAtHead(response.head.getStatusCode());
    if (bEndsAtHead) std::erase_if(response.head.vecHeaders, http_IsTransferEncodingField);
    const bool bChunked = http_IsChunkedFraming(&response.head);
    const bool bWhole = bChunked ? stripChunkedEncoding(uId) : eCut == ECut::None;
    if (bChunked && !bWhole && (eCut == ECut::None || response.chunks.isBroken())) {
        std::printf("Proxy ERROR: malformed chunked transfer-encoding from server, id:%u\n", uId);
        answerOwn(pTask, "502", "Bad Gateway", "Malformed chunked transfer-encoding received from server.");
        return;
    }
    if (!bWhole) {
        std::printf("Proxy ERROR: incomplete response from server, id:%u, msg: [%s]\n", uId, strCut.c_str());
        // The decoded part of a chunked body, or a body whose head promises no length, would reach the
        // client looking whole.
        if (bChunked || !getBodyLength(&response.head, &response.uuAnnounced) || response.uuAnnounced == 0) {
            answerOwn(pTask, szCode, szReason, strCut);
            return;
        }
    }
    response.bComplete = bWhole;
    SPxTaskSrvDataReady ready;
    ready.uTaskId = pTask->uTaskId;
    ready.pBody = &response.buffer;
    ready.pbProcessed = &response.bReady;
    ready.pRespHead = &response.head;
    ready.strOrigUrl = requestTarget(pTask);
    sigSrvDataReady.fire(ready);
    response.bHandedToProcessing = true;
}

void CPxHttpSrv::answerNoResponse(SPxTask* pTask, const char* szCode, const char* szReason,
                                  const std::string& strMessage) {
    std::printf("Proxy ERROR: no response from server, id:%u, msg: [%s]\n", pTask->pClient->uId,
                strMessage.c_str());
    answerOwn(pTask, szCode, szReason, strMessage);
}

void CPxHttpSrv::answerOwn(SPxTask* pTask, const char* szCode, const char* szReason,
                           const std::string& strMessage) {
    std::string strResponse;
    http_MakeResponse(&strResponse, szCode, szReason, 0, strMessage.c_str());
    CHttpProtoParser head(0);
    unsigned uConsumed = 0;
    std::string strError;
    head.parse(strResponse.data(), static_cast<unsigned>(strResponse.size()), &uConsumed, &strError);
    SPxTaskResponse& response = pTask->response;
    response.head = std::move(head);
    response.buffer.assign(strResponse.begin() + uConsumed, strResponse.end());
    response.uSendPos = 0;
    response.bComplete = true;
    response.bHandedToProcessing = true;
    response.bReady = true;
}

bool CPxHttpSrv::stripChunkedEncoding(unsigned uClientId) {
    const TaskIter it = findTaskByClientId(uClientId);
    if (it == vecTasks.end()) return true;
    SPxTaskResponse& response = it->response;
    if (!http_IsChunkedFraming(&response.head)) return true;
    std::printf("Proxy: stripping chunked transfer-encoding...\n");
    // A body that the origin closed after its last chunk but before the end of its trailer section
    // lacks nothing of its data.
    if (response.chunks.isBroken() || !response.chunks.hasLastChunk()) return false;
    // The body goes out decoded from its chunks, framed by the close, under the codings that remain.
    dropFinalChunkedCodings(&response.head);
    return true;
}

bool CPxHttpSrv::onClientData(nproc::SSrvData* pArgs) {
    const TaskIter it = findTaskByClientId(pArgs->uId);
    if (it == vecTasks.end()) return CHttpSrv::onClientData(pArgs);
    touchClient(&*it);
    return true;
}

void CPxHttpSrv::serialiseHead(SPxTask* pTask) {
    SPxTaskResponse& response = pTask->response;
    response.bHeadersSent = true;
    std::vector<HttpHeaderPair>& vecHeaders = response.head.vecHeaders;
    const auto isLength = [](const HttpHeaderPair& header) {
        return http_LowerCopy(header.first.c_str()) == "content-length";
    };
    // A cut body names no transfer coding when it is handed over (handOver answers such a body itself),
    // so a field here is empty or came from the rewriting stage. Under it the client would read the body
    // to the close and take the part for the whole; the promised length below frames it instead.
    if (!response.bComplete) std::erase_if(vecHeaders, http_IsTransferEncodingField);
    // Beside a "Transfer-Encoding" field a "Content-Length" must not go out: the close frames the body,
    // and a strict client refuses a head with both. An empty field counts as well, since receivers read
    // it in different ways and the close frames the body whichever way they do.
    if (std::any_of(vecHeaders.begin(), vecHeaders.end(), http_IsTransferEncodingField))
        std::erase_if(vecHeaders, isLength);
    // The first "Content-Length" is the one each branch below reads (the reader passed the origin's
    // head on only when all its lengths were one number), and the only one that goes out: a strict
    // client refuses a head with two, even two of one value.
    const auto itLength = std::find_if(vecHeaders.begin(), vecHeaders.end(), isLength);
    if (itLength != vecHeaders.end())
        vecHeaders.erase(std::remove_if(itLength + 1, vecHeaders.end(), isLength), vecHeaders.end());
    // A 304 never has a body; its "Content-Length", if any, is the length of the resource, which stays
    // (handOver took its coding off).
    const bool bNoBodyStatus = response.head.getStatusCode() == 304;
    if (bNoBodyStatus) {
        response.buffer.clear();
    } else if (response.bComplete && itLength != vecHeaders.end()) {
        itLength->second = decimal(response.buffer.size());
    } else if (!response.bComplete) {
        // An incomplete body must end before the length its head announces, also when the rewriting
        // stage made it longer; otherwise the client would take it for the whole response. A head
        // without "Content-Length" (a 206, or one the rewriting stage took out) is given the length
        // that was promised.
        uint64_t uuAnnounced = response.uuAnnounced;
        if (itLength == vecHeaders.end())
            vecHeaders.emplace_back("Content-Length", decimal(uuAnnounced));
        else
            uuAnnounced = hf_AsciiToU64(itLength->second.c_str(), 10, nullptr, hf_szDigits36);
        if (uuAnnounced != 0 && response.buffer.size() >= uuAnnounced) {
            response.buffer.resize(static_cast<size_t>(uuAnnounced - 1));
            std::printf(
                "Proxy WARNING: incomplete response cut to %u bytes, below its Content-Length, id:%u\n",
                static_cast<unsigned>(response.buffer.size()), pTask->pClient->uId);
        }
    }
    // The origin's connection is not the client's, which ends after this response.
    http_SetConnectionClose(&vecHeaders);
    response.strHeadOut = response.head.buildHeaderText(false);
    pTask->watch.start(listenTick(), response.strHeadOut.size());
}

bool CPxHttpSrv::onClientWritable(nproc::SSrvWritable* pArgs) {
    const TaskIter it = findTaskByClientId(pArgs->uId);
    if (it == vecTasks.end()) return CHttpSrv::onClientWritable(pArgs);
    SPxTask* pTask = &*it;
    SPxTaskResponse& response = pTask->response;
    if (!response.bReady) return true;
    if (!response.bHeadersSent) serialiseHead(pTask);
    const size_t uMax = pArgs->uMaxBytes != 0 ? pArgs->uMaxBytes : kFallbackSendBytes;
    size_t uCount = std::min(pendingBytes(response), uMax);
    std::printf("Proxy: sending %d bytes to client, id:%u.\n", static_cast<int>(uCount), pArgs->uId);
    // The head first (copied: it is small), then the body from where the last piece ended, lent from
    // the buffer, which neither moves nor is copied.
    const size_t uHeadSize = response.strHeadOut.size();
    if (response.uSendPos < uHeadSize) {
        const size_t uFromHead = std::min(uCount, uHeadSize - response.uSendPos);
        const char* pHead = response.strHeadOut.data() + response.uSendPos;
        pArgs->pOut->assign(pHead, pHead + uFromHead);
        response.uSendPos += uFromHead;
        uCount -= uFromHead;
    }
    if (uCount != 0) {
        pArgs->pLent = response.buffer.data() + (response.uSendPos - uHeadSize);
        pArgs->uLentLength = static_cast<unsigned>(uCount);
        response.uSendPos += uCount;
    }
    touchClient(pTask);
    return true;
}

bool CPxHttpSrv::onClientIdle(nproc::SSrvIdle* pArgs) {
    const TaskIter it = findTaskByClientId(pArgs->uId);
    if (it == vecTasks.end()) return true;
    // The connection stays until the server has sent every byte, so that the task's delivery watch,
    // not the server's rule for closing clients, judges the client up to the last byte.
    return it->pReader || !it->response.bHeadersSent || pendingBytes(it->response) != 0 ||
           pArgs->uUnsent != 0;
}

void CPxHttpSrv::onClientClosed(unsigned uId) {
    const TaskIter it = findTaskByClientId(uId);
    if (it != vecTasks.end()) {
        if (it->pReader) releaseReader(&*it);
        const unsigned uClientId = it->pClient->uId;
        const bool bReaderDone = it->bReaderDone;
        const size_t uLeft = pendingBytes(it->response);
        vecTasks.erase(it);
        std::printf("Proxy: connection closed, id:%u, conn-count:%u, bReaderDone:%d, num-bytes-left: %u\n",
                    uClientId, static_cast<unsigned>(vecTasks.size()), bReaderDone ? 1 : 0,
                    static_cast<unsigned>(uLeft));
    }
    CHttpSrv::onClientClosed(uId);
}

void CPxHttpSrv::onActivityCheckTimer(hef::HfTimeoutSrv::STimeout timeout) {
    forgetTimer(timeout.uId);
    const unsigned uNow = listenTick();
    const unsigned uLimit = pParams->pPxConfig->getIdleClientTimeout();
    bool bQueued = false;
    for (size_t i = 0; i < vecTasks.size();) {
        SPxTask& task = vecTasks[i];
        // Once its response goes out, a client is judged by what it takes of it, however slowly; a
        // send of ours is no sign that it reads.
        const bool bKeep = task.response.bHeadersSent ? clientTakesResponse(&task, uNow, uLimit)
                                                      : !isIdle(task, uNow, uLimit);
        if (bKeep) {
            ++i;
            continue;
        }
        if (task.response.bHandedToProcessing && !task.response.bReady) {
            bool bBusy = false;
            sigActivityCheck.fire(SPxTaskActivityCheck{task.uTaskId, &bBusy});
            if (!bBusy) task.response.bReady = true;
            ++i;
            continue;
        }
        if (!task.response.bHandedToProcessing) {
            // The origin fell silent while the response was being fetched: the fetch ends, and the
            // client is told so (with what arrived, when the head promised a length) rather than
            // closed without a word.
            queueReader(&task);
            bQueued = true;
            hef::HfTArgs message(task.response.head.bHeadersDone
                                     ? "No data received from server for %1 ms."
                                     : "No response head received from server within %1 ms.");
            message.arg(static_cast<uint64_t>(uLimit));
            handOver(&task, ECut::TimedOut, message.strText);
            touchClient(&task);
            ++i;
            continue;
        }
        // A response that is going out (or should: its head has long been ready) to a client that
        // stopped taking it.
        hef::HfTArgs text("Proxy: detected idle client %1, data-in-buffer:%2, conn-count:_CONNCNT_");
        text.arg(static_cast<uint64_t>(task.pClient->uId));
        text.arg(static_cast<uint64_t>(pendingBytes(task.response)));
        // Its socket is let go at once: a lingering close would hold it (and its unsent bytes) for as
        // long as the system keeps trying to send to a peer that reads nothing.
        queueReader(&task);
        scheduleClientErase(task.pClient, true);
        vecTasks.erase(vecTasks.begin() + static_cast<std::ptrdiff_t>(i));
        const std::string strCount = decimal(vecTasks.size());
        const std::string strLine = hef::HfCStrPiece(text.strText.c_str())
                                        .replace("_CONNCNT_", strCount.c_str(), hef::SReplaceOpts(-1, false));
        std::printf("%s\n", strLine.c_str());
        bQueued = true;
    }
    if (bQueued) armCleanupTimer();
    vecTimerIds.push_back(
        pParams->pTimeoutSrv->setTimeout(kActivityCheckMs, this, &CPxHttpSrv::onActivityCheckTimer, 0));
}

void CPxHttpSrv::onProcessingDone(SPxTaskProcessingDone data) {
    const TaskIter it = findTaskById(data.uTaskId);
    if (it == vecTasks.end() || it->response.bHeadersSent)
        return;  // a response that is going out already stays as it is
    if (data.bSuccess && data.pBody) it->response.buffer = *data.pBody;
    it->response.bReady = true;
}
