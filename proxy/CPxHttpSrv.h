#pragma once
// The proxy server: the HTTP server with its proxy hook taken over. For every client request whose
// target begins with "http://" it starts one fetch with a URL reader and records one task for that
// client. The task collects the origin's whole response (the rewriting stage works on complete heads
// and bodies), removes a final chunked transfer coding, hands the response to the rewriting stage through
// sigSrvDataReady, and sends it to the client on the TCP server's writable notifications. A task ends
// when its client's connection closes: after delivery (the idle rule), by the client, or when the
// activity check finds a client that stopped taking its response (judged by nproc::CDeliveryWatch: its
// connection is reset and its socket freed at once; a slow reader is not stopped). An origin
// that falls silent while its response is fetched ends the fetch instead, and the client is told (see
// handOver). Idle times are measured on the timer service's listening clock, so a long pass of the loop is no
// one's silence.
//
// A URL reader is never deleted inside one of its own signal emissions or notifications: releasing it
// only queues it, and a 0 ms timer deletes it once the current callback has returned.
//
// Everything runs on the main loop's thread: the notify handlers inside the TCP server's poll, the
// timer slots and the reader slots inside the timer service's processTimeouts. The slots of
// sigSrvDataReady and sigActivityCheck run inside the emission while the proxy holds the task: they
// write the task only through the payload's pointers and must not add or remove tasks. The proxy's
// own log lines go to standard output without a verbosity filter.

#include "foundation/HfObjToken.h"
#include "foundation/HfTimeoutSrv.h"
#include "foundation/sigslot.h"
#include "net/CDeliveryWatch.h"
#include "net/CHttpProtoParser.h"
#include "net/CHttpSrv.h"
#include "proxy/CChunkDecoder.h"
#include "proxy/PxTaskPayloads.h"
#include "proxy/UrlReaderSignals.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CHTTPUrlReader;
struct SPxHttpSrvParams;
namespace nproc {
class INProcConnPrintfHandler;
}

// The response of one proxied request, as it is collected and delivered.
struct SPxTaskResponse {
    SPxTaskResponse() : head(0) {}

    bool bLengthKnown = false;  // uuExpected is valid
    uint64_t uuExpected = 0;    // expected body length in bytes
    // Body bytes taken so far, as they came from the origin (a chunked body before it is decoded); the
    // buffer limit applies to them.
    uint64_t uuReceived = 0;
    // The body (a chunked one decoded as it arrives). It is sent after strHeadOut and stays in place
    // while it goes out.
    std::vector<char> buffer;
    bool bChunked = false;  // chunked is the body's final transfer coding: it is read by its chunks
    CChunkDecoder chunks;
    std::string strHeadOut;  // the serialised head, made at the first writable notification of a ready task
    size_t uSendPos = 0;     // bytes of strHeadOut and then of buffer that went to the client already
    bool bLengthParsed = false;        // the expected length was looked up (once per task)
    bool bHandedToProcessing = false;  // sigSrvDataReady was emitted (or the proxy answered itself)
    bool bReady = false;               // the response may be sent
    CHttpProtoParser head;             // the origin's response head (response side); empty until it came
    bool bHeadersSent = false;         // strHeadOut was made: the response is going out
    // The buffer holds the whole body: every piece was kept and the fetch ended well, or a chunked
    // body's framing ended with its last chunk. Only then is the head's "Content-Length" set to the
    // size that is sent (see serialiseHead for a head that keeps a "Transfer-Encoding" field).
    bool bComplete = false;
    // For a cut body: the length its head promised ("Content-Length", or the span of a 206's
    // "Content-Range"). The client is told this length, so it sees that bytes are missing.
    uint64_t uuAnnounced = 0;
};

// One proxied client. Tasks are moved, never copied, so a body is never duplicated.
struct SPxTask {
    SPxTask() = default;
    SPxTask(SPxTask&&) noexcept = default;
    SPxTask& operator=(SPxTask&&) noexcept = default;
    SPxTask(const SPxTask&) = delete;
    SPxTask& operator=(const SPxTask&) = delete;

    CHttpSrv::SClient* pClient = nullptr;  // the HTTP server's record; lives as long as the connection
    bool bReaderDone = false;              // the reader's done signal arrived
    CHTTPUrlReader* pReader = nullptr;     // the fetch; null once the reader is queued for deletion
    unsigned uLastActivity = 0;            // listening-clock reading of the last activity
    nproc::CDeliveryWatch watch;           // whether the client takes its response, once it goes out
    bool bPost = false;
    unsigned uPostLength = 0;
    SPxTaskResponse response;
    unsigned uTaskId = 0;
};

class CPxHttpSrv : public CHttpSrv {
  public:
    // The proxy's configuration; the object must outlive the proxy.
    class IConfig {
      public:
        // Milliseconds after which an idle task is examined. One whose origin fell silent is answered:
        // "504 Gateway Timeout" without a whole head, else as a cut response (see handOver); one whose
        // client stopped reading its response is dropped together with the client; one with the
        // rewriting stage is made ready unless the stage says it is busy.
        virtual unsigned getIdleClientTimeout() = 0;
        // The remote-response buffer limit: {enabled, limit in bytes}. A piece that arrives while the
        // buffer already holds more than the limit is dropped, and the fetch ends there: the client
        // gets the response as cut (see handOver).
        virtual std::pair<bool, unsigned> getRemoteSrvBfrLimit() = 0;

      protected:
        ~IConfig() = default;
    };

    using TaskIter = std::vector<SPxTask>::iterator;

    // Why the collection of a response ended early; see handOver.
    enum class ECut {
        None,         // the fetch ended well
        Failed,       // the fetch failed, or a limit cut the body
        TimedOut,     // the origin fell silent
        Unavailable,  // the proxy had no socket for the connection to the origin
    };

    // Starts the HTTP server (listening on the settings' port) and the first activity check. The
    // settings are copied; pTimeoutSrv, pHttpPrinter and pPxConfig must be set and, with pConnPrinter,
    // outlive the proxy.
    explicit CPxHttpSrv(const SPxHttpSrvParams* pSettings);
    // Cancels the proxy's timers, deletes every URL reader (without any signal), then the HTTP server
    // part closes the client connections without closed notifications.
    ~CPxHttpSrv() override;
    CPxHttpSrv(const CPxHttpSrv&) = delete;
    CPxHttpSrv& operator=(const CPxHttpSrv&) = delete;

    // Takes GET and POST requests with an absolute "http://" target: starts the fetch and records a
    // task ({true, true}). Any other method is answered 501 through *pstrReply ({false, true}); a
    // reader that does not initialise gives {false, false}; a target that is not "http://" {true, false}.
    SProxyRqResult onProxyRequest(SClient* pClient, std::string* pstrReply) override;

    // A proxied client's bytes only count as activity; other clients go to the HTTP server.
    bool onClientData(nproc::SSrvData* pArgs) override;
    // False (close) once a task's reader is released, its head went out, its buffer is drained and the
    // server has sent every byte of it.
    bool onClientIdle(nproc::SSrvIdle* pArgs) override;
    // Sends a ready task's response in pieces of at most the socket's send-buffer size: the head
    // copied, the body lent from the task's buffer (never copied or moved on the way out).
    bool onClientWritable(nproc::SSrvWritable* pArgs) override;
    // Ends the client's task (its reader is released) and erases the client's record.
    void onClientClosed(unsigned uId) override;

    // Slots of each reader's signals; payloads of a client without a task (or whose reader was released
    // already) are ignored.
    void onReaderGotAllHdrs(SUrnGotAllHdrs data);
    void onReaderDataArrived(SUrnDataArrived data);
    void onReaderDone(SUrnDone data);

    // Timer slots.
    void onActivityCheckTimer(hef::HfTimeoutSrv::STimeout timeout);
    void onReaderCleanupTimer(hef::HfTimeoutSrv::STimeout timeout);
    // Slot of the rewriting stage's processing-done signal: installs the processed body when bSuccess
    // and makes the task ready.
    void onProcessingDone(SPxTaskProcessingDone data);

    // Linear searches; vecTasks.end() when there is none.
    TaskIter findTaskByClientId(unsigned uClientId);
    TaskIter findTaskById(unsigned uTaskId);

    sigslot::signal1<SPxTaskSrvDataReady> sigSrvDataReady;
    sigslot::signal1<SPxTaskActivityCheck> sigActivityCheck;
    SPxHttpSrvParams* pParams;
    unsigned uTaskCounter;
    std::vector<SPxTask> vecTasks;
    hef::HfObjToken token;
    std::vector<unsigned> vecTimerIds;
    std::vector<CHTTPUrlReader*> vecReadersToDelete;

  private:
    // Sets the task's last activity to the current reading of the listening clock.
    void touchClient(SPxTask* pTask);
    // Nothing happened for the task for longer than uLimitMs of listening: no touch, no byte from its
    // origin (head bytes included), and nothing waits in the origin's socket.
    bool isIdle(const SPxTask& task, unsigned uNow, unsigned uLimitMs) const;
    // Whether the client of a task whose response goes out still takes it (its delivery watch's verdict
    // on what the TCP server tells of its peer now).
    bool clientTakesResponse(SPxTask* pTask, unsigned uNow, unsigned uLimitMs);
    // Queues the task's reader for deletion by a 0 ms timer (a null reader is skipped at deletion).
    void releaseReader(SPxTask* pTask);
    void queueReader(SPxTask* pTask);
    void armCleanupTimer();
    void deleteQueuedReaders();
    // Appends the piece to the body (never beyond the expected length; a chunked body decoded, never
    // beyond its last chunk); true when the body ended: it is complete, or its chunk framing broke.
    bool appendServerData(SPxTask* pTask, const char* pData, unsigned uSize);
    // Takes the final chunked coding off the task's head (the body was decoded as it arrived), and every
    // chunked named right before it, since chunked named more than once at the end is one coding applied
    // once: the codings applied before them stay in their field, and a field left without one keeps its
    // place under a name that nothing reads. A chunked before another coding stays, so the head still
    // names what the body is. False, with the head unchanged, when the body's framing broke or never
    // reached its last chunk.
    bool stripChunkedEncoding(unsigned uClientId);
    // Ends the collection of the response and hands it to the rewriting stage. eCut says why it ended;
    // strCut, empty for ECut::None, is the reason why the response is incomplete. A response known to be
    // incomplete must look cut to the client: it keeps the length its head promised (which the buffered
    // body does not reach), and without one it is answered "502 Bad Gateway" ("504 Gateway Timeout" when
    // the origin fell silent, "503 Service Unavailable" when the proxy could not connect for want of a
    // socket) with strCut as the body. No head at all is answered the same way; a
    // chunked body whose framing broke, or that the origin ended before its last chunk, is a 502.
    void handOver(SPxTask* pTask, ECut eCut, const std::string& strCut);
    // Prints that no usable response came from the origin and answers it with szCode and szReason.
    void answerNoResponse(SPxTask* pTask, const char* szCode, const char* szReason,
                          const std::string& strMessage);
    // Replaces the task's response by the proxy's own response with strMessage as its body; the task
    // is then ready and is not handed to the rewriting stage.
    void answerOwn(SPxTask* pTask, const char* szCode, const char* szReason, const std::string& strMessage);
    // Serialises the head into strHeadOut as the rewriting stage left it. A head that keeps a
    // "Transfer-Encoding" field (one naming a coding that the proxy did not carry out, or an empty one)
    // goes out without any "Content-Length", whoever put one there: the close frames the body. Without
    // such a field, "Content-Length" is set to the body's size when the body is complete (a 304 keeps
    // the origin's, the length of the resource), and to the promised length (the body kept below it)
    // when it is cut. A cut body loses its "Transfer-Encoding" fields first: it can only have an empty
    // one or one from the rewriting stage, and the client would take the part under it for the whole.
    void serialiseHead(SPxTask* pTask);
    void forgetTimer(unsigned uTimerId);
    static std::string requestTarget(const SPxTask* pTask);
};

// The proxy's settings: the HTTP server's settings followed by the proxy's own interfaces.
struct SPxHttpSrvParams : SHttpSrvParams {
    CPxHttpSrv::IConfig* pPxConfig = nullptr;                // must be set
    nproc::INProcConnPrintfHandler* pConnPrinter = nullptr;  // handed to every reader's connection
};
