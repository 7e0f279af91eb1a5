#pragma once
// The polling TCP server: one listening socket on all interfaces and the accepted clients, each with an
// id (1, 2, ... for the life of the object, never reused). The owner calls poll once per main-loop pass;
// nothing in here waits, and the work of one pass is bounded, so that no peer holds up the others: a
// pass accepts up to kMaxAcceptsPerPass waiting connections and reads up to kReadBudgetPerPass bytes
// of each client (the rest is read in later passes). A newly accepted client's host name is the one
// known without waiting on a resolver (platform/HostNames.h), else its numeric address. Events go to
// one receiver (INProcServerOnClientNotify), log lines to one printer.
//
// Output that a client's socket does not take at once is kept for that client and sent first on the
// following passes, in order; while such bytes wait, the client gets no writable notification. A client
// that is to be closed (a false notification result, closeClientById) while bytes wait for it stays
// until they went out, or it fails, or its peer takes nothing for kLingerLimitMs (its peer's system
// acknowledges nothing more, judged by a CDeliveryWatch: then it is reset); it gets no notifications
// meanwhile except the closed notification at the end. Only that limit, abortClientById and the
// destructor drop waiting bytes.
//
// A peer that ends its side of the connection gets one ended notification, whose result decides whether
// the client stays (it may still read); its socket is not read after that.
//
// How a connection ends when the process ends without closing it (a stop signal, a crash) or when the
// server is destroyed: a client whose output has not all been handed to the system is reset, so that its
// peer cannot take a cut response for a whole one (a response framed by the close would otherwise end
// cleanly); a client whose last output (see endOutput) went out whole gets its last bytes and then its
// end. The system does this by itself: each client socket is made to reset on its close from its accept
// until then, so that nothing needs to run at the end, however the process ends and whatever its main
// loop is doing.
//
// A close that the server makes in its run (a false notification result, closeClientById) ends the
// connection normally after the bytes handed so far, also for a peer that is still sending (an upload
// refused before its body went in): once every byte went out, the client is gone for the receiver (the
// closed notification comes then), but its socket first ends only its sending side, so that the peer
// reads all of it and then the end of the stream, and it is closed once the peer ended its side too; what
// the peer sends meanwhile is read and thrown away (CLingeringCloses, which also bounds that wait),
// mostly while the owner's loop waits between passes (sleepDraining), so at the speed the peer sends. A
// peer that already ended its side, or one that was sent nothing, is closed at once. Those sockets go
// first when a connection cannot be accepted for want of a descriptor.
//
// deliveryFacts tells what a client's peer took of its output: what its system acknowledged and, for a
// peer on this machine, what its program read. An owner tells by them a peer that reads slowly from one
// that stopped (CDeliveryWatch), although the socket of either stays full for a while.

#include "net/CDeliveryWatch.h"
#include "net/CLingeringCloses.h"
#include "net/CSrvPrintfHndlrDflt.h"
#include "net/INProcServerOnClientNotify.h"
#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"
#include "platform/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nproc {

enum : unsigned {
    kNtwSrvOwnWsa = 0x1,             // call WSAStartup here and WSACleanup in the destructor
    kNtwSrvWsaOncePerProcess = 0x2,  // call WSAStartup once per process (the first server that asks)
    kNtwSrvNoWritePhase = 0x4,       // make no writable notifications
};

struct SNtwServerParams {
    unsigned uFlags = 0;                            // kNtwSrv* bits
    unsigned uPort = 81;                            // used as 16 bits
    unsigned uSendBufSize = 65536;                  // SO_SNDBUF of every accepted socket
    INProcServerOnClientNotify* pNotify = nullptr;  // may be null
    INProcSrvPrintfHandler* pPrinter = nullptr;     // null: CSrvPrintfHndlrDflt; must outlive the server
    // The clock of the loop that polls the server (its listening clock), on which the lingering closes'
    // bounds are counted, so that a pass that ran long is not taken for time in which a peer was read.
    // Null: the tick counter. Must outlive the server.
    const hef::HfTimeoutSrv* pListenClock = nullptr;
};

struct SNtwClient {
    winsock::SOCKET sock = winsock::INVALID_SOCKET;
    unsigned uId = 0;
    std::vector<char> vecUnsent;  // bytes the socket has not taken yet, from uUnsentPos on
    std::size_t uUnsentPos = 0;
    bool bClosing = false;          // to be closed once vecUnsent is sent
    bool bPeerEnded = false;        // the peer ended its side: nothing more is read
    bool bSilentClose = false;      // that close makes no closed notification
    bool bOutputEnded = false;      // the receiver said that no more output follows (endOutput)
    // The socket's close resets the peer: from the accept until the last output went out whole, or
    // until a close in the run after every byte was handed over.
    bool bResetOnClose = false;
    CDeliveryWatch closing;         // whether the peer of a closing client still takes its bytes
    std::uint64_t uuSent = 0;       // bytes the socket took from the server
    std::uint64_t uuAcknowledged = 0;  // of those, the most the peer's system acknowledged at a look

    std::size_t unsentBytes() const { return vecUnsent.size() - uUnsentPos; }
    bool hasUnsent() const { return unsentBytes() != 0; }
};

// Not meant to be deleted through a base pointer: derived servers own it as their base part. It has no
// virtual functions, so that its owners (a derived server, or whoever holds one by itself) may delete it
// as the type they hold: a derived server takes part in a pass through the receiver's notifications,
// not by replacing poll.
class CNtwServer {
  public:
    // A closing client whose peer has taken nothing for this long is reset with its bytes unsent.
    static constexpr DWORD kLingerLimitMs = 60000;
    // Connections accepted per pass at most: a burst of connections is taken in a few passes, and the
    // clients already connected are still served in each of them.
    static constexpr unsigned kMaxAcceptsPerPass = 64;
    // After an accept failed for want of a descriptor (WSAEMFILE) or of memory (WSAENOBUFS), the
    // listening socket is asked again only once a client is closed or after this long: its connections
    // wait in its queue, and the passes meanwhile serve the connected clients alone. A descriptor freed
    // elsewhere (an outbound connection that ended) is seen by the next try, a few passes later.
    static constexpr DWORD kAcceptRetryMs = 50;
    // Bytes read from one client per pass at most, in receives of kRecvChunk bytes: a client that sends
    // without pause (at tens of MB/s on loopback) gets its share of each pass and no more. 256 KiB a
    // pass is over 10 MB/s for one client at the loop's pace, far above what requests need.
    static constexpr std::size_t kReadBudgetPerPass = 256 * 1024;
    static constexpr std::size_t kRecvChunk = 64 * 1024;
    // The received bytes reach the receiver in data notifications of at most this many bytes each.
    static constexpr unsigned kDataPieceSize = 256;

    // Starts Windows Sockets as the flags ask and sets up listening. The object is usable (pollable,
    // destructible) also when that failed; isListening tells.
    explicit CNtwServer(const SNtwServerParams& params);
    // Closes every client without closed notifications, then the lingering sockets, then the listening
    // socket. A client whose output has not gone out whole is reset; what the others' peers sent and
    // the server did not read yet is read first, so that their close is a normal one.
    ~CNtwServer();
    CNtwServer(const CNtwServer&) = delete;
    CNtwServer& operator=(const CNtwServer&) = delete;

    // One pass: accept the waiting clients (up to kMaxAcceptsPerPass; none while accepts are stalled,
    // see kAcceptRetryMs), then read, write and idle work for every client. *pbIdle (may be null)
    // becomes true when the pass found nothing to do. false when a readiness test, an accept, the
    // set-up of a new client, a receive or a send failed in this pass.
    bool poll(bool* pbIdle);

    // The wait of the owner's loop between two passes: returns after uMs milliseconds, as Sleep(uMs)
    // does, and meanwhile reads and throws away what the peers of lingering sockets send, as it arrives
    // (CLingeringCloses::waitReading). Not to be called from inside a notification.
    void sleepDraining(DWORD uMs);

    // Closes the client with that id (after its waiting bytes went out); false when there is none. Not
    // to be called from inside a notification.
    bool closeClientById(unsigned uId, bool bSilent);
    // Closes the client with that id at once, dropping every byte that waits for it (the server's and
    // the system's): the peer sees a reset, which tells it that what it was sent is cut. For a peer
    // that stopped reading, whose socket a lingering close would hold. false when there is none. Not
    // to be called from inside a notification.
    bool abortClientById(unsigned uId, bool bSilent);
    // Marks the output that the client has been given, together with that of the notification in
    // progress, as all it gets: once every byte of it has been handed to the system, the end of the
    // process (or of the server) lets the connection end normally instead of resetting it. No output
    // may follow. May be called from inside a notification. false when there is no such client.
    bool endOutput(unsigned uId);
    // What the client's peer took of its output so far, counted from its first byte: *pFacts receives
    // the bytes its system acknowledged and, when its program's reads can be seen (a peer on this
    // machine, the system answering the question), the bytes it read. Reads grow with every read,
    // however small; the acknowledgements of a slow reader come in steps of up to half its receive
    // buffer. Valid in every state, closing included. false when there is no such client.
    bool deliveryFacts(unsigned uId, SDeliveryFacts* pFacts);

    bool isListening() const { return bListening; }
    std::size_t clientCount() const { return vecClients.size(); }
    // Sockets of closed clients whose peers may still be sending (see CLingeringCloses).
    std::size_t lingeringCount() const { return lingering.count(); }
    // The port actually bound (useful when uPort was 0); 0 when not bound.
    unsigned boundPort() const;

  protected:
    bool startListening();
    bool serviceClients(bool* pbIdle);
    // Sends (or queues) the bytes for the client on that socket. On failure prints the error and,
    // unless flags bit 0 is set, closes the client; returns false.
    bool send(winsock::SOCKET sock, const char* pData, unsigned uLength, unsigned uFlags);
    // Closes the client on that socket now. *pNext (optional) receives the position that now holds the
    // entry after it.
    void closeClient(winsock::SOCKET sock, std::size_t* pNext, bool bSilent);
    void closeAllClients();
    bool getSendBufSize(winsock::SOCKET sock, unsigned* puSize);
    bool hasPendingBytes(winsock::SOCKET sock);
    bool hasUrgentData(winsock::SOCKET sock);

    bool bOwnWsa = false;
    bool bListening = false;
    winsock::SOCKET sockListen = winsock::INVALID_SOCKET;
    std::vector<SNtwClient> vecClients;
    unsigned uNextClientId = 1;
    std::unique_ptr<winsock::fd_set> pReadySet;
    std::unique_ptr<winsock::timeval> pZeroTimeout;
    INProcServerOnClientNotify* pNotify = nullptr;
    unsigned uPort = 0;
    bool bVerbose = true;  // gates the level 3 and 4 texts
    std::unique_ptr<SNtwServerParams> pParams;

  private:
    enum class Flush { Drained, Waiting, Failed };

    void print(unsigned uLevel, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    // Zero-time-out readiness test of one socket; -1 on failure, else 0 or 1.
    int isReady(winsock::SOCKET sock, bool bWrite);
    // Stalls accepts after a failure for want of room (see kAcceptRetryMs); any other failure does not.
    void noteAcceptFailure(int nError);
    void acceptClient(winsock::SOCKET sock, bool* pbResult, bool* pbServe);
    SNtwClient* findClient(winsock::SOCKET sock);
    SNtwClient* findClientById(unsigned uId);
    // Takes the client on that socket out of the list (*pNext as in closeClient) and makes its closed
    // notification unless bSilent. With bLinger its socket goes to the lingering closes, else it is
    // closed now.
    void removeClient(winsock::SOCKET sock, std::size_t* pNext, bool bSilent, bool bLinger);
    // The close that the server makes in its run once every byte the client was handed went out: a
    // peer that may still send gets a lingering close, any other is closed now; normally, either way.
    void closeAfterOutput(winsock::SOCKET sock, std::size_t* pNext, bool bSilent);
    // The socket's close ends the connection normally from now on: its output went out whole, or the
    // server closes it in its run after every byte it was handed.
    void endNormally(SNtwClient& client);
    Flush flushUnsent(SNtwClient& client);
    // Brings client.uuAcknowledged up to date and returns it.
    std::uint64_t acknowledged(SNtwClient& client);
    // The close a notification result asks for: now, or once the waiting bytes went out. true when
    // the entry at position i is gone.
    bool closeWhenSent(std::size_t i, bool bSilent);
    bool readPhase(bool* pbIdle, bool* pbResult);
    enum class Read { Kept, Gone, Failed };
    // The read step of the client at position i: up to kReadBudgetPerPass bytes, delivered in pieces.
    // Gone: the client was closed; Failed: also, by a failed receive, which ends the pass.
    Read readClient(std::size_t i, bool* pbResult);
    // The end of the peer's stream, seen by a receive of the client at position i: the ended
    // notification, then the close that its result asks for.
    Read noteEnded(std::size_t i, bool* pbResult);
    bool writePhase(bool* pbIdle);
    void idlePhase(bool* pbIdle, bool* pbResult);
    // An accept failed for want of a descriptor: the lingering close kept longest ends now, so that
    // the accept may be tried again; false when there was none.
    bool makeRoom();
    // The clock of the lingering closes' bounds (SNtwServerParams::pListenClock).
    DWORD listenTick() const;

    // kRecvChunk bytes that every client's receives go into: each receive is handed out in full before
    // the next one, so one buffer serves all clients.
    std::vector<char> vecRecvBuf;
    CLingeringCloses lingering;
    bool bAcceptStalled = false;
    DWORD uAcceptStalledAt = 0;  // tick of the failed accept that began or renewed the stall

    static bool s_bWsaStarted;
};

}  // namespace nproc

// Two small replies kept with the server; each is the text without a terminating NUL. body must not be
// null; szExtraHeaders is empty or whole header lines, each ending in "\r\n".
std::vector<char> http_MakeOkReply(const char* szBody);
std::vector<char> http_MakeNotFoundReply(const char* szBody, const char* szExtraHeaders);
