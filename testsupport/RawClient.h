#pragma once
// A raw TCP client for loopback tests of the servers: a blocking connect, then non-blocking reads that
// the test makes between passes of the server it drives.

#include "platform/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class CRawClient {
public:
    // Connects to 127.0.0.1:uPort; bConnected tells whether that worked.
    explicit CRawClient(unsigned uPort);
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    // One send of the whole text; true when all of it was taken.
    bool sendText(const std::string& strText);
    // Ends the client's stream (the server reads its end); the client may still receive.
    bool endSending();
    // Appends at most uMax bytes of what is waiting to strReceived; notes the peer's close.
    void readWaiting(std::size_t uMax = SIZE_MAX);

    winsock::SOCKET sock;
    bool bConnected = false;
    bool bPeerClosed = false;
    std::string strReceived;
};

}  // namespace testsupport
