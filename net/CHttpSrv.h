#pragma once
// The HTTP server on which every request of the system arrives. It is a TCP server that receives its
// own notifications: per connected client it keeps one record with a request parser, collects the body
// of a POST up to its "Content-Length", and dispatches each client's request exactly once:
// - a target beginning with "http://" (any letter case) goes to the virtual hook onProxyRequest, which
//   a proxy overrides; this class's own hook declines, and the client is answered 500;
// - every other request, and one that the hook passes on, goes to the file server: with settings bit 0
//   set it is switched off and such requests are answered "403 Forbidden" (SRV0004) and closed about
//   one second later; otherwise it serves single regular files of strRootDir to GET requests, with an
//   optional byte range, on the client's writable notifications (CHttpSrvFiles.cpp).
//
// A request head that does not parse is answered "400 Bad Request" ("431 Request Header Fields Too
// Large" when it grows beyond the parser's cap) with the parser's reason as the body, and closed.
//
// Closes decided outside a notification result are never done inside the timer slot that decides
// them: the slot queues the record, and a 0 ms erase timer erases it and closes the connection.
//
// Everything runs on the main loop's thread: the notify handlers inside the TCP server's poll, the
// timer slots inside the timer service's processTimeouts. The timer service and the print interface
// given in the settings must outlive the server.

#include "foundation/HfFile.h"
#include "foundation/HfObjToken.h"
#include "foundation/HfTimeoutSrv.h"
#include "foundation/sigslot.h"
#include "net/CHttpProtoParser.h"
#include "net/CNtwServer.h"
#include "net/IHttpSrvPrntfh.h"

#include <cstdint>
#include <string>
#include <vector>

struct SHttpSrvParams;

class CHttpSrv : public sigslot::has_slots<sigslot::multi_threaded_local>,
                 public nproc::INProcServerOnClientNotify,
                 public nproc::CNtwServer {
  public:
    // Idle limit source; without one the server uses 2000 ms.
    class ISrvConfig {
      public:
        // Milliseconds of silence after which a client that the proxy does not serve is closed.
        virtual unsigned getIdleTimeout() = 0;

      protected:
        ~ISrvConfig() = default;
    };

    // The record of one connected client, owned by the server from the connected notification until
    // its connection closes.
    struct SClient {
        SClient(unsigned uIdIn, const char* szHost, const char* szIp, IHttpSrvPrntfh* pPrinterIn);
        ~SClient();
        SClient(const SClient&) = delete;
        SClient& operator=(const SClient&) = delete;

        CHttpProtoParser* getRequest() { return pRequest; }

        // Called once the request head is complete. For a POST ("POST" exactly) takes the body length
        // from "Content-Length"; false when a POST has no usable length: none, one that is not a plain
        // decimal number below 2^32, several that disagree, or a transfer coding. The length may still
        // be more than the server takes (kMaxPostLength); the caller refuses that.
        bool notePostLength();
        // Stores body bytes up to the declared length, which the server accepted only up to
        // kMaxPostLength.
        void appendPostBody(const char* pData, unsigned uLen);

        // The next part of the file reply to the client's request (strFilePath set by the file server's
        // decision): the head first, alone, then pieces of the file of at most uMaxBytes each (a limit of
        // 0 is read as kFallbackPieceBytes). True: *pOut holds that part (possibly nothing) and
        // *pbFinished tells whether the reply is complete. False: the reply failed (the file cannot be
        // opened or is not a servable regular file, the "Range" value cannot be read, a read failed or
        // came back short); the reason was printed. A range that starts at or beyond the end of the
        // file is answered "416 Range Not Satisfiable"; one whose last byte lies before its first is
        // ignored.
        bool produceFileReply(bool* pbFinished, std::vector<char>* pOut, unsigned uMaxBytes);

        static constexpr size_t kMaxPostBody = 40000;
        // The longest POST body the server takes: kMaxPostBody and one received chunk (at most 256
        // bytes). A longer declared body is answered "413 Content Too Large" as soon as the head is in.
        static constexpr unsigned kMaxPostLength = kMaxPostBody + 256;
        static constexpr unsigned kFallbackPieceBytes = 65536;

        unsigned uId;
        CHttpProtoParser* pRequest;  // owned
        IHttpSrvPrntfh* pPrinter;
        bool bDispatched = false;
        bool bHeadSent = false;   // file reply: the head went out
        bool bRangeDone = false;  // file reply: the "Range" header was examined
        bool bProxyRq = false;    // the proxy serves the client; the idle check skips it
        // File reply state; strFilePath stays empty for every client that the file server did not accept.
        std::string strFilePath;
        hef::HfFile file{nullptr, 0};  // opened by the first produceFileReply, closed with the record
        std::uint64_t iiOffset = 0;    // next file position to send
        std::uint64_t iiFileSize = 0;
        std::uint64_t iiSent = 0;
        bool bHasLast = false;  // the "Range" header named a last byte, iiLast
        std::uint64_t iiLast = 0;
        bool bLimited = false;  // iiRemaining bounds the file bytes still to send
        std::uint64_t iiRemaining = 0;
        bool bUnsatisfiable = false;  // the range starts at or beyond the end of the file: 416
        hef::HfObjToken token;
        unsigned uPostLength = 0;
        unsigned uPostReceived = 0;
        std::vector<char> vecPostBody;
        bool bValid = false;
        // Listening-clock reading (the timer service's getListenTick) of the connect, the last received
        // chunk, or the last file-reply step.
        unsigned uLastTick = 0;
    };

    // What the proxy hook did with a request.
    struct SProxyRqResult {
        bool bOk;       // with bHandled: the hook serves the client from now on
        bool bHandled;  // without bOk: *pstrReply holds the response to send ("HTTP/1..."), else 500
    };

    // Starts listening on the settings' port and arms the idle check. The settings are copied.
    explicit CHttpSrv(const SHttpSrvParams* pSettings);
    // Cancels the server's timers, erases the queued records (closing their connections with closed
    // notifications), then every other record; the TCP server part then closes the remaining sockets
    // without notifications.
    ~CHttpSrv() override;
    CHttpSrv(const CHttpSrv&) = delete;
    CHttpSrv& operator=(const CHttpSrv&) = delete;

    // The proxy hook, called once per complete request whose target begins with "http://". The hook
    // may write a complete response into *pstrReply (empty on entry). Results: {true, true} the hook
    // serves the client; {true, false} the file server answers; {false, true} *pstrReply is sent when
    // it begins with "HTTP/1" and the client is closed a second later, otherwise 500; {false, false}
    // 500. The hook must not erase or close the client itself.
    virtual SProxyRqResult onProxyRequest(SClient* pClient, std::string* pstrReply);

    bool onClientConnected(nproc::SSrvConnected* pArgs) override;
    bool onClientData(nproc::SSrvData* pArgs) override;
    // Keeps idle clients: the server's own idle check decides.
    bool onClientIdle(nproc::SSrvIdle* pArgs) override;
    bool onClientWritable(nproc::SSrvWritable* pArgs) override;
    void onClientClosed(unsigned uId) override;
    // A client that ends its connection before its request is complete is closed at once (its record
    // erased, no response); one whose request was dispatched stays to read its response.
    bool onClientEnded(nproc::SSrvEnded* pArgs) override;

    void onIdleCheckTimer(hef::HfTimeoutSrv::STimeout timeout);
    void onCloseTimeout(hef::HfTimeoutSrv::STimeout timeout);
    void onEraseTimeout(hef::HfTimeoutSrv::STimeout timeout);

    // Queues the record for the erase timer, which erases it and closes its connection; false when the
    // record is not one of this server's. Safe inside notifications and timer slots. With bAbort the
    // close drops what still waits to go out and resets the connection at once (for a client that
    // stopped reading); otherwise the bytes sent so far still go out first.
    bool scheduleClientErase(SClient* pClient, bool bAbort = false);
    // Removes and deletes the record (also from the erase queue); a record not in the list is left
    // alone. Does not close the connection.
    void eraseClient(SClient* pClient);
    void eraseAllClients();
    // Erases every queued record and closes its connection (a closed notification follows).
    void eraseInvalidClients();

    static nproc::SNtwServerParams makeNtwServerParams(CHttpSrv* pServer, unsigned uPort,
                                                       unsigned uSendBufSize,
                                                       nproc::INProcSrvPrintfHandler* pPrinter,
                                                       const hef::HfTimeoutSrv* pListenClock);

    SHttpSrvParams* pParams;
    std::vector<SClient*> vecClientRecs;
    std::vector<SClient*> vecEraseQueue;
    std::vector<unsigned> vecAbortIds;  // ids of queued records whose connection is closed abortively
    hef::HfObjToken token;
    unsigned uEraseTimerId;
    std::vector<unsigned> vecTimerIds;

  protected:
    void print(unsigned uLevel, const std::string& strText);
    // The timer service's listening clock, on which the silence of clients is measured.
    unsigned listenTick() const;
    SClient* findClient(unsigned uId);
    // For a client that was given its whole response in the notification in progress: closes it about a
    // second later, and lets an end of the process meanwhile end the connection normally.
    void armCloseTimer(unsigned uId);

  private:
    bool dispatch(SClient* pClient, std::vector<char>* pOut);
    // Answers a request that the server does not take: prints strLine (level 1), puts the response made
    // from szCode, szReason and strBody (the status text when empty) into *pOut and erases the record.
    // The result closes the connection once the response went out.
    bool refuseRequest(SClient* pClient, std::vector<char>* pOut, const std::string& strLine,
                       const char* szCode, const char* szReason, const std::string& strBody = std::string());
    // The file server's decision for a request that is not proxied: an error response (and the close
    // timer), or the file path for the writable notifications. Sets *pOut and the notification result.
    bool answerFileRequest(SClient* pClient, std::vector<char>* pOut);
    void forgetTimer(unsigned uTimerId);
};

// The settings of the HTTP server.
struct SHttpSrvParams {
    bool bSpare = false;
    std::vector<std::string> vecSpareTexts;
    unsigned uPort = 80;
    std::string strRootDir;  // the file server's directory
    unsigned uSendBufSize = 65536;
    hef::HfTimeoutSrv* pTimeoutSrv = nullptr;  // must be set
    unsigned uFlags = 0;                       // bit 0: file server disabled
    nproc::INProcSrvPrintfHandler* pSrvPrinter = nullptr;
    IHttpSrvPrntfh* pHttpPrinter = nullptr;  // must be set
    CHttpSrv::ISrvConfig* pSrvConfig = nullptr;
};

// The log form of a byte block: its printable copy with CR and LF shown as "\r" and "\n", trailing line
// ends dropped, every line begun with szPrefix and a blank.
std::string http_DumpDataBlock(const char* pData, unsigned uLen, const char* szPrefix);
