#pragma once
// An HTTP/1.1 client that fetches one origin response for one proxied request.
//
// Use: construct (the reader copies the parameters), connect the signals, init(); on failure
// isInitOk() gives the reason and the owner deletes the reader. Then the timer service drives it: the
// first poll timer (100 ms after init, or after the start delay) resolves the host and connects,
// blocking the calling thread, and sends the request; every later one polls the connection once.
//
// The request: "<GET|POST> <target> HTTP/1.1" with the target exactly as the URL gives it (path and
// query, percent-encoding kept, fragment dropped; "/" when empty), "Host" (with ":port" unless the port
// is 80; an internationalised name in its ASCII form), the request builder's fixed lines (among them
// "Connection: close"), the extra header lines (empty ones and ones holding a control byte left out),
// "Content-Length" for a POST or any body, and the body. A range fetch carries one "Range" field: the
// forwarded one, or else an open range from uuRangeBegin.
//
// A connection whose socket could not be made (the process has no descriptor to spare) ends the fetch
// with kUrnNoSocket.
//
// Signals of one fetch, in order: sigGotAllHdrs once the head is complete with a status of 200 to 599;
// sigUpdateFileSize for a whole response of status 200 to 299 or 400 to 599; sigDataArrived per body
// piece; then exactly one sigDone. A failure before the head (no connection, a head that does not
// parse, a status outside 200 to 599, a "Content-Length" that is not a decimal number, two different
// "Content-Length" values) emits sigDone alone. Interim responses (1xx other than 101) before the final
// one are read and skipped; 101 is refused like any status outside 200 to 599. Statuses 300 to 399 end
// the fetch at the head as a success, with the redirect in sigDone when there is a "Location"; the
// redirect is not followed and the body is not read.
//
// A range fetch expects a 206 whose "Content-Range" begins at uuRangeBegin (its body is read without a
// length, to the close); a 200 is taken as the whole response, an error page is relayed as it is.
//
// A body ends with its length: its "Content-Length", else a "Content-Range" that covers the whole file
// (bytes beyond it are dropped; 0, and any 204, is an empty body complete with the head); or, without
// one, when the origin closes the connection (a connection that fails instead, a reset for one, ends the
// fetch as a failure). A "Transfer-Encoding" that names a coding overrides both, in whole responses and
// range fetches alike (see HttpContentLength.h): the body has no length, and one whose final coding is
// chunked is framed by its chunks, which the owner reads (it may stop the fetch through pbContinue once
// the framing ends); any other ends with the close.
// Silence ends a fetch as a failure: 3000 ms before any body byte, 10000 ms once the length is known
// or the body has started. Silence is measured on the timer service's listening clock, so a pass of
// the loop that ran long does not count against the origin.
//
// Slots must not delete the reader; the owner deletes it later (a 0 ms timer). Deleting it closes an
// open connection without emitting anything. The printers and the timer service must outlive it.

#include "foundation/HfObjToken.h"
#include "foundation/HfTimeoutSrv.h"
#include "foundation/sigslot.h"
#include "net/CHttpProtoParser.h"
#include "net/INProcClientNotify.h"
#include "proxy/SUrlReaderParams.h"
#include "proxy/UrlReaderSignals.h"

#include <cstdint>
#include <memory>
#include <string>

class CNtwConnection;

class CHTTPUrlReader : public sigslot::has_slots<sigslot::multi_threaded_local>,
                       public nproc::INProcClientNotify {
  public:
    static constexpr unsigned kPollMs = 100;
    static constexpr unsigned kIdleLimitNoDataMs = 3000;  // before the first body byte, length unknown
    static constexpr unsigned kIdleLimitBodyMs = 10000;   // once the length is known or the body started

    CHTTPUrlReader(const SUrlReaderParams& params, hef::HfTimeoutSrv* pTimeoutSrvIn);
    ~CHTTPUrlReader() override;
    CHTTPUrlReader(const CHTTPUrlReader&) = delete;
    CHTTPUrlReader& operator=(const CHTTPUrlReader&) = delete;

    // Checks the URL (not empty, valid, a host, no blank or control byte) and starts the fetch, now or
    // after the start delay. False with the reason in the error text; nothing is started then.
    bool init();
    // Whether init succeeded; the error text of a failed init goes to *pErrText when given.
    bool isInitOk(std::string* pErrText) const;
    // Creates the connection and arms the first poll timer. init calls it.
    void connect();

    // The request target of a URL: its path and query as written (percent-encoding kept, bytes above
    // 0x7E percent-encoded), without the fragment; "/" when the path is empty.
    static std::string getUrlPath(const char* szUrl);

    // What the URL gives the connection and the request.
    struct SUrlParts {
        std::string strHost;  // the host as looked up (ASCII form), IPv6 without brackets
        unsigned uPort = 80;
        std::string strHostHeader;  // the "Host" value
        std::string strTarget;      // the request target
    };
    // False with the reason in *pstrError for a URL that cannot be fetched (the texts of init).
    static bool parseUrl(const std::string& strUrl, SUrlParts* pParts, std::string* pstrError);

    // Timer slots.
    void onPollTimer(hef::HfTimeoutSrv::STimeout timeout);
    void onStartDelayTimer(hef::HfTimeoutSrv::STimeout timeout);

    // The connection's notifications; they run inside the poll timer.
    bool onConnected(nproc::SConnConnected* pArgs) override;
    bool onData(nproc::SConnData* pArgs) override;
    bool onIdle(nproc::SConnIdle* pArgs) override;
    void onClosed(nproc::SConnClosed* pArgs) override;

    // Listening-clock milliseconds since the origin last sent a byte (of the head or the body) or the
    // connection was made; 0 until the first poll after either.
    unsigned silentMs() const;
    // Whether bytes (or the end of the stream) from the origin wait to be read by the next poll.
    bool hasWaitingInput() const;

    uint64_t getRangeBegin() const { return pParams->uuRangeBegin; }
    uint64_t getFilePosition() const { return pParams->uuRangeBegin + uuReceived; }
    unsigned getUserData() const { return pParams->uUserData; }
    void setUserData(unsigned uUserData) { pParams->uUserData = uUserData; }

    // Instance counting to standard output; off unless a test switches it on.
    static bool s_bTraceInstances;

    sigslot::signal1<SUrnUpdateFileSize> sigUpdateFileSize;
    sigslot::signal1<SUrnGotAllHdrs> sigGotAllHdrs;
    sigslot::signal1<SUrnDataArrived> sigDataArrived;
    sigslot::signal1<SUrnDone> sigDone;
    sigslot::signal1<SUrnDelay> sigDelay;

  private:
    std::string buildRequestHead();
    // Applies the head rules once the head is complete. False when the fetch ended there.
    bool onHeadComplete();
    // Passes one body piece on and applies the length rule; the result is the notification's.
    bool passBodyPiece(const char* pData, unsigned uSize);
    void armPollTimer();
    // Ends the fetch; every later call does nothing.
    void finish(SUrnDone done);
    void fail(const std::string& strMessage, int nCode) {
        finish(SUrnDone(false, pParams->uUserData, strMessage, nCode));
    }
    void print(unsigned uLevel, const std::string& strText);

    std::unique_ptr<SUrlReaderParams> pParams;
    hef::HfTimeoutSrv* pTimeoutSrv;
    std::string strError;
    std::unique_ptr<CNtwConnection> pConn;
    CHttpProtoParser head;
    uint64_t uuExpected = 0;
    uint64_t uuReceived = 0;
    bool bInitOk = false;
    bool bDone = false;
    bool bLengthKnown = false;
    bool bExpectLength = false;
    unsigned uPollTimerId = 0;
    unsigned uDelayTimerId = 0;
    bool bIdleClockStarted = false;
    unsigned uIdleSince = 0;
    hef::HfObjToken token;

    static int s_nInstances;
};
