/*
 * Implements the raw client: the constructor connects in blocking mode and only then switches the
 * socket to non-blocking, so each later readWaiting takes just what is already queued and returns
 * at once.
 */
#include "testsupport/RawClient.h"

#include <algorithm>

namespace testsupport {

namespace ws = winsock;

CRawClient::CRawClient(unsigned uPort) {
    sock = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in addr{};
    addr.sin_family = ws::AF_INET;
    addr.sin_port = ws::htons(static_cast<ws::u_short>(uPort));
    addr.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    bConnected = ws::connect(sock, reinterpret_cast<const ws::sockaddr*>(&addr), sizeof(addr)) == 0;
    ws::u_long uOn = 1;
    ws::ioctlsocket(sock, ws::FIONBIO, &uOn);
}

CRawClient::~CRawClient() { ws::closesocket(sock); }

bool CRawClient::sendText(const std::string& strText) {
    return ws::send(sock, strText.data(), static_cast<int>(strText.size()), 0) == static_cast<int>(strText.size());
}

bool CRawClient::endSending() { return ws::shutdown(sock, ws::SD_SEND) == 0; }

void CRawClient::readWaiting(std::size_t uMax) {
    char buf[4096];
    std::size_t uTaken = 0;
    while (uTaken < uMax) {
        // Each recv asks for at most the buffer size or what is left of uMax, so uMax 10 takes at
        // most 10 bytes. A negative result, which includes the would-block case of an empty queue,
        // stops reading without noting a close; only 0 means the peer ended its stream.
        const int n = ws::recv(sock, buf, static_cast<int>(std::min(sizeof(buf), uMax - uTaken)), 0);
        if (n <= 0) {
            if (n == 0) bPeerClosed = true;
            return;
        }
        strReceived.append(buf, static_cast<std::size_t>(n));
        uTaken += static_cast<std::size_t>(n);
    }
}

}  // namespace testsupport
