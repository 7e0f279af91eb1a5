#include "net/CNtwConnection.h"
#include "net/SocketProbes.h"

#include "platform/Kernel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

bool CNtwConnection::s_bWsaStarted = false;

CNtwConnection::CNtwConnection(unsigned uFlags, const char* szHost, unsigned uPortIn,
                               nproc::INProcClientNotify* pNotifyIn, void* pUserIn,
                               nproc::INProcConnPrintfHandler* pPrinterIn)
    : strHost(szHost ? szHost : ""),
      uPort(uPortIn),
      pNotify(pNotifyIn),
      pUser(pUserIn),
      pPrinter(pPrinterIn ? pPrinterIn : nproc::CPrntHndlrDflt::instance()) {
    if ((uFlags & kFlagWsaOncePerProcess) && !s_bWsaStarted) {
        winsock::WSADATA wsa;
        if (winsock::WSAStartup(winsock::MAKEWORD(2, 0), &wsa) != 0) {
            print(1, "WSAStartup() failed (CNtwConnection::CNtwConnection)\n");
            return;
        }
        s_bWsaStarted = true;  // only after success: a failed start-up is tried again by the next one
    }
    pReadySet = std::make_unique<winsock::fd_set>();
    winsock::fdZero(pReadySet.get());
    pZeroTimeout = std::make_unique<winsock::timeval>(winsock::timeval{0, 0});
    bDottedHost = !isHostName(strHost.c_str());
    sock = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    if (sock == winsock::INVALID_SOCKET) {
        nSocketError = winsock::WSAGetLastError();
        print(2, "ERROR: socket failed: %d\n", nSocketError);
    }
    uState = kStateReady;
}

CNtwConnection::~CNtwConnection() {
    if (sock != winsock::INVALID_SOCKET) close(&sock, true);
}

void CNtwConnection::print(unsigned uLevel, const char* szFormat, ...) {
    char szText[2048];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    pPrinter->printConn(szText, uLevel);
}

bool CNtwConnection::isHostName(const char* szHost) {
    // Decided by parsing: a name may end in '.', may have a digit after its last '.', and so on.
    const char* p = szHost;
    for (int nPart = 0; nPart < 4; ++nPart) {
        if (nPart > 0 && *p++ != '.') return true;
        if (*p < '0' || *p > '9') return true;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return true;  // leading zero: not decimal
        unsigned uValue = 0;
        int nDigits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++nDigits > 3) return true;
            uValue = uValue * 10 + static_cast<unsigned>(*p++ - '0');
        }
        if (uValue > 255) return true;
    }
    return *p != '\0';
}

void CNtwConnection::setReadLimit(bool bNoLimit, unsigned uCycles) { uReadLimit = bNoLimit ? 0 : uCycles; }

void CNtwConnection::setNonBlocking() {
    winsock::u_long uOn = 1;
    winsock::ioctlsocket(sock, winsock::FIONBIO, &uOn);
}

int CNtwConnection::readiness() {
    winsock::fdZero(pReadySet.get());
    winsock::fdSet(sock, pReadySet.get());
    if (winsock::select(0, pReadySet.get(), nullptr, nullptr, pZeroTimeout.get()) == winsock::SOCKET_ERROR)
        return -1;
    return winsock::fdIsSet(sock, pReadySet.get()) ? 1 : 0;
}

bool CNtwConnection::hasWaitingInput() { return uState == kStateConnected && readiness() > 0; }

bool CNtwConnection::process() {
    if (uState == kStateReady) return connect();
    if (uState == kStateConnected) return poll();
    return false;
}

bool CNtwConnection::connect() {
    std::string strAddr;
    bool bResolved = true;
    if (bDottedHost) {
        strAddr = strHost;
    } else if (const winsock::hostent* pHost = winsock::gethostbyname(strHost.c_str());
               pHost && pHost->h_addr_list[0]) {  // blocks the loop until the resolver answers
        winsock::in_addr addr{};
        std::memcpy(&addr.s_addr, pHost->h_addr_list[0], 4);
        strAddr = winsock::inet_ntoa(addr);
    } else {
        bResolved = false;
    }
    winsock::sockaddr_in sa{};
    sa.sin_family = winsock::AF_INET;
    sa.sin_port = winsock::htons(static_cast<winsock::u_short>(uPort));
    sa.sin_addr.s_addr = winsock::inet_addr(strAddr.c_str());

    print(3, "connecting %s:%d...\n", strAddr.c_str(), static_cast<int>(uPort));
    // A name that did not resolve has no address to try.
    const bool bConnected = bResolved && sock != winsock::INVALID_SOCKET &&
                            winsock::connect(sock, reinterpret_cast<const winsock::sockaddr*>(&sa), sizeof sa) !=
                                winsock::SOCKET_ERROR;
    print(3, "connected status: %d, server IP/hostname: '%s'/'%s'\n", bConnected ? 1 : 0, strAddr.c_str(),
          bDottedHost ? "n/a" : strHost.c_str());

    std::vector<char> vecOut;
    nproc::SConnConnected args{bConnected, pUser, &vecOut};
    const bool bKeep = pNotify ? pNotify->onConnected(&args) : true;
    if (bConnected && !vecOut.empty() && !send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()))) {
        uState = kStateError;
        close(&sock, false);
        return false;
    }
    if (!bConnected) {
        uState = kStateError;
        close(&sock, false);
        return false;
    }
    if (!bKeep) {
        uState = kStateClosedByReceiver;
        close(&sock, false);
    } else {
        uState = kStateConnected;
    }
    return true;
}

bool CNtwConnection::poll() {
    const int nReady = readiness();
    if (nReady < 0) {
        print(2, "Error, select failed.\n");
        uState = kStateError;
        return false;
    }
    // Whether bytes may still be waiting after the reads; only then is the socket asked below.
    bool bMaybeWaiting = false;
    if (nReady > 0) {
        if (vecRecvBuf.empty()) vecRecvBuf.resize(kRecvChunk);
        unsigned uCycles = uReadLimit;
        for (;;) {
            const int n = winsock::recv(sock, vecRecvBuf.data(), static_cast<int>(vecRecvBuf.size()), 0);
            if (n < 0) {
                if (winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) break;
                print(2, "ERROR: recv failed: %d\n", winsock::WSAGetLastError());
                uState = kStateError;
                close(&sock, false);
                return false;
            }
            if (n == 0) {
                // The server ended the stream: that is the end of this connection, and the receiver
                // learns it here (a body without a length ends this way).
                uState = kStateClosedByPeer;
                close(&sock, false);
                return true;
            }
            if (!bQuiet) print(4, "Bytes received: %d\n", n);
            nproc::SConnData args{vecRecvBuf.data(), static_cast<unsigned>(n), pUser, {}};
            const bool bKeep = pNotify ? pNotify->onData(&args) : true;
            if (!args.vecOut.empty() &&
                !send(sock, args.vecOut.data(), static_cast<unsigned>(args.vecOut.size()))) {
                uState = kStateError;
                return false;
            }
            if (!bKeep) {
                uState = kStateClosedByReceiver;
                close(&sock, false);
                return true;
            }
            if (uSleepMs != 0) Sleep(uSleepMs);
            if (uCycles != 0 && --uCycles == 0) {
                bMaybeWaiting = true;
                break;
            }
            // The socket blocks: receive again only when bytes are there. Asked after every receive,
            // also one that did not fill the buffer, since the server goes on sending while the pieces
            // are handed out; a step that stopped at the first short receive would leave the system's
            // receive window as small as it starts (about 64 KB, so 1 MB/s at the owner's pace).
            if (!hasPendingBytes(sock)) break;
        }
    }
    if (bMaybeWaiting && hasPendingBytes(sock) && hasUrgentData(sock)) return true;

    nproc::SConnIdle args{pUser, {}};
    const bool bKeep = pNotify ? pNotify->onIdle(&args) : false;
    if (!args.vecOut.empty() && !send(sock, args.vecOut.data(), static_cast<unsigned>(args.vecOut.size())))
        return false;
    if (!bKeep) {
        uState = kStateClosedByReceiver;
        close(&sock, false);
    }
    return true;
}

bool CNtwConnection::send(winsock::SOCKET s, const char* pData, unsigned uLength) {
    // The socket blocks: the platform's send returns once every byte went out, or fails.
    if (winsock::send(s, pData, static_cast<int>(uLength), 0) == winsock::SOCKET_ERROR) {
        print(2, "ERROR: send failed: %d\n", winsock::WSAGetLastError());
        return false;
    }
    return true;
}

void CNtwConnection::close(winsock::SOCKET* pSock, bool bSilent) {
    const winsock::SOCKET closed = *pSock;
    winsock::closesocket(closed);
    *pSock = winsock::INVALID_SOCKET;
    if (!bSilent && pNotify) {
        nproc::SConnClosed args{pUser};
        pNotify->onClosed(&args);
    }
    print(3, "client class, closed %d socket\n", closed);
}

bool CNtwConnection::hasPendingBytes(winsock::SOCKET s) { return nproc::socketHasPendingBytes(s); }

bool CNtwConnection::hasUrgentData(winsock::SOCKET s) { return nproc::socketHasUrgentData(s); }
