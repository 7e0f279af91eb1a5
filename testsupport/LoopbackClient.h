#pragma once
// Loopback peers for socket tests: a blocking client connected to 127.0.0.1 and a listener on a port
// the system picks. Every wait has a limit in real time (not in ticks, which a test may hold still), so
// a test that goes wrong ends by itself. Closing a socket
// that still holds unread received bytes makes the system reset the connection, which is how tests
// play a peer that resets.

#include "platform/Winsock.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace testsupport {

class LoopbackClient {
public:
    // nReceiveBuffer, when not 0, is the socket's receive-buffer size (set before it connects): a small
    // one makes the system acknowledge what the client reads in steps, as a slow reader's does.
    explicit LoopbackClient(unsigned uPort, int nReceiveBuffer = 0);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool isConnected() const { return bConnected; }
    winsock::SOCKET socket() const { return sock; }
    // The client's own port (what the server sees as the peer port).
    unsigned localPort() const;
    bool send(const std::string& strData);
    // Ends the client's stream (the server reads its end); the client may still receive.
    bool endSending();
    // Waits up to uWaitMs for bytes, then returns what one receive gives (empty on time-out or end).
    std::string receiveSome(unsigned uWaitMs);
    // Reads until uCount bytes came, the peer ended the stream, or uTimeoutMs passed.
    std::string receive(std::size_t uCount, unsigned uTimeoutMs);
    // Reads until the peer ends the stream or resets; *pbEnded (may be null) says whether it did within
    // uTimeoutMs.
    std::string receiveUntilClosed(unsigned uTimeoutMs, bool* pbEnded);
    // How a stream that was read to its end ended.
    enum class EEnd { Clean, Reset, TimedOut };
    // Reads until the peer ends the stream (Clean) or resets it (Reset: the system still gives the bytes
    // that came before the reset first), or uTimeoutMs passed or the receive failed otherwise
    // (TimedOut). *peEnd says which.
    std::string receiveToEnd(unsigned uTimeoutMs, EEnd* peEnd);
    void close();

private:
    winsock::SOCKET sock = winsock::INVALID_SOCKET;
    bool bConnected = false;
};

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    unsigned port() const { return uPort; }
    // The next connection, or INVALID_SOCKET after uWaitMs. The caller closes it.
    winsock::SOCKET accept(unsigned uWaitMs);
    // Gives the port up, so that a connect to it is refused.
    void close();

private:
    winsock::SOCKET sock = winsock::INVALID_SOCKET;
    unsigned uPort = 0;
};

inline std::ostream& operator<<(std::ostream& out, LoopbackClient::EEnd eEnd) {
    using EEnd = LoopbackClient::EEnd;
    return out << (eEnd == EEnd::Clean ? "clean end" : eEnd == EEnd::Reset ? "reset" : "no end");
}

// Waits up to uWaitMs until the socket is readable.
bool waitReadable(winsock::SOCKET sock, unsigned uWaitMs);

}  // namespace testsupport
