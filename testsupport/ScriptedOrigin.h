#pragma once
// An origin server on loopback that plays a script to each connection it accepts, for tests of HTTP
// clients. It listens on 127.0.0.1 at a port the system picks (port()), and serves in a thread of its
// own with blocking calls, so the test thread stays free to step the client under test.
//
// The script is set before start() and played in order to every accepted connection, one connection
// after the other: read the request (head up to the empty line, then as many body bytes as its
// "Content-Length" says), send bytes, wait at a gate until the test calls release(), hold the connection
// until the client closes it, close. Without an explicit close step the connection is closed after the
// last step.
//
// Synchronising with a client that is stepped by hand: waitSettled() blocks until the origin is waiting
// at a gate or a hold, waiting for a connection, or done with the script; the bytes it sent before that are
// then in the client's receive queue (loopback delivers at the send), so the client's next zero-time-out poll
// sees them.
//
// Every blocking call gives up after a few seconds of real time, and the destructor stops the thread
// wherever it is, so a test that goes wrong still ends by itself.

#include "platform/Winsock.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedOrigin {
  public:
    ScriptedOrigin();
    ~ScriptedOrigin();
    ScriptedOrigin(const ScriptedOrigin&) = delete;
    ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;

    // The listening port; 0 when the socket could not be set up (the test then fails on connect).
    unsigned port() const { return uPort; }

    // Script steps, appended in order. Call before start().
    ScriptedOrigin& readRequest();
    ScriptedOrigin& send(std::string strBytes);
    // Waits until release() is called (or the origin is destroyed).
    ScriptedOrigin& gate();
    // Keeps the connection open, reading and dropping what arrives, until the client closes it (or the
    // origin is destroyed).
    ScriptedOrigin& hold();
    ScriptedOrigin& close();

    // Starts serving: connections are accepted until the origin is destroyed.
    void start();
    // Waits (real time, at most uTimeoutMs) until the origin is at a gate, waiting for a connection, or
    // through the script of the current connection. False on time-out.
    bool waitSettled(unsigned uTimeoutMs = 5000);
    // Waits (real time, at most uTimeoutMs) until uCount connections were played to their end and
    // closed. False on time-out.
    bool waitFinished(unsigned uCount, unsigned uTimeoutMs = 5000);
    // Opens the gate the origin waits at; does nothing when it waits at none, so a test may call it after
    // every step of its client.
    void release();

    // The raw bytes of each request read so far, in order of the connections.
    std::vector<std::string> requests() const;
    // The request of the first connection; empty before one was read.
    std::string request() const;
    // Number of connections accepted so far.
    unsigned connections() const;

    // Responses for scripts.
    // A head with the status line "HTTP/1.1 <status>", the given header lines (each ending in CR LF),
    // and the empty line.
    static std::string head(const char* szStatus, const std::string& strHeaderLines);
    // The body in chunks of at most uChunk bytes, then the last chunk and the empty trailer.
    static std::string chunked(const std::string& strBody, std::size_t uChunk);

  private:
    enum class EStep { ReadRequest, Send, Gate, Hold, Close };
    struct SStep {
        EStep eKind;
        std::string strBytes;
    };

    void serve();
    enum class EState { Waiting, Busy, AtGate, Holding };

    void playScript(winsock::SOCKET sock);
    bool readRequestFrom(winsock::SOCKET sock, std::string* pstrRequest);
    // Waits until the socket is readable; false on time-out or when the origin is being stopped.
    bool waitReadable(winsock::SOCKET sock, unsigned uTimeoutMs);
    bool isStopping() const;
    void setState(EState eNew);

    winsock::SOCKET sockListen = winsock::INVALID_SOCKET;
    unsigned uPort = 0;
    std::vector<SStep> vecScript;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable cond;
    bool bStop = false;
    EState eState = EState::Waiting;
    bool bReleased = false;  // the gate the origin waits at was opened
    unsigned uConnections = 0;
    unsigned uFinished = 0;
    std::vector<std::string> vecRequests;
};

}  // namespace testsupport
