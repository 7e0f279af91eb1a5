#pragma once
// One outbound TCP connection, stepped by its owner: the first process() resolves the host and connects
// (blocking, like every send on it), every later one polls the socket once without waiting and reads
// at most its read limit (kDefaultReadLimit receives of kRecvChunk bytes unless setReadLimit says
// otherwise), so that a server sending without pause cannot hold up the owner's loop. Events go to one
// receiver in this order: onConnected (also for a failed connect, followed by onClosed), onData once
// per receive (up to kRecvChunk bytes, handed over whole), onIdle once per step, onClosed when the connection
// ends (the server ended the stream, a failure, or a false result). The receiver and the printer must outlive
// the connection; a receiver must not delete the connection from inside a notification.

#include "net/CPrntHndlrDflt.h"
#include "net/INProcClientNotify.h"
#include "platform/Winsock.h"

#include <memory>
#include <string>
#include <vector>

class CNtwConnection {
public:
    enum : unsigned { kFlagWsaOncePerProcess = 0x10 };
    // Bytes asked of one receive; what one receive brings reaches onData in one piece.
    static constexpr unsigned kRecvChunk = 64 * 1024;
    // Receives per step unless setReadLimit says otherwise: up to 4 MiB a step, handed out in a few
    // milliseconds. The URL reader steps its connection every 100 ms, so one download still runs at
    // tens of MB/s on loopback.
    static constexpr unsigned kDefaultReadLimit = 64;
    enum : unsigned {
        kStateNone = 0,           // start-up failed; process does nothing
        kStateReady = 1,          // socket made; the next step connects
        kStateConnected = 2,      // the next step polls
        kStateError = 3,
        kStateClosedByReceiver = 4,  // a notification answered false
        kStateClosedByPeer = 5,      // the server ended the stream
    };

    // szHost: a name, or a numeric IPv4 address; printer null means CPrntHndlrDflt.
    CNtwConnection(unsigned uFlags, const char* szHost, unsigned uPort, nproc::INProcClientNotify* pNotify, void* pUser,
                   nproc::INProcConnPrintfHandler* pPrinter);
    // Closes an open socket without onClosed.
    ~CNtwConnection();
    CNtwConnection(const CNtwConnection&) = delete;
    CNtwConnection& operator=(const CNtwConnection&) = delete;

    // One step; false once the connection failed or is closed (the owner stops stepping it then).
    bool process();

    // true unless szHost is a numeric IPv4 address (four decimal numbers of 0 to 255, no leading zeros).
    static bool isHostName(const char* szHost);
    // bNoLimit: no limit on the receive cycles per step; otherwise at most uCycles (0 also means none).
    void setReadLimit(bool bNoLimit, unsigned uCycles);
    void setNonBlocking();
    unsigned state() const { return uState; }
    // The Windows Sockets code of a socket that could not be made (WSAEMFILE when the process has no
    // descriptor to spare), 0 when it was made. Such a connection fails at its first step.
    int socketError() const { return nSocketError; }
    // Whether the next step would find something to read (bytes, or the end of the stream): a
    // zero-time-out readiness test of a connected socket; false in every other state.
    bool hasWaitingInput();

    unsigned uSleepMs = 0;  // pause after each receive cycle
    bool bQuiet = false;    // no per-receive byte counts in the log

private:
    bool connect();
    bool poll();
    // Zero-time-out readiness test for reading: -1 when the test failed, else 0 or 1.
    int readiness();
    void close(winsock::SOCKET* pSock, bool bSilent);
    bool send(winsock::SOCKET sock, const char* pData, unsigned uLength);
    bool hasPendingBytes(winsock::SOCKET sock);
    bool hasUrgentData(winsock::SOCKET sock);
    void print(unsigned uLevel, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));

    winsock::SOCKET sock = winsock::INVALID_SOCKET;
    std::string strHost;
    bool bDottedHost = false;
    unsigned uPort = 0;
    nproc::INProcClientNotify* pNotify = nullptr;
    void* pUser = nullptr;
    unsigned uState = kStateNone;
    int nSocketError = 0;
    std::unique_ptr<winsock::fd_set> pReadySet;
    std::unique_ptr<winsock::timeval> pZeroTimeout;
    unsigned uReadLimit = kDefaultReadLimit;
    std::vector<char> vecRecvBuf;  // kRecvChunk bytes from the first receive on
    nproc::INProcConnPrintfHandler* pPrinter = nullptr;

    static bool s_bWsaStarted;
};
