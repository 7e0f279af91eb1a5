#include "net/CNtwServer.h"
#include "net/SocketProbes.h"

#include "foundation/HfDataText.h"
#include "platform/HostNames.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace nproc {

namespace {

void setLinger(winsock::SOCKET sock, const winsock::linger& value) {
    winsock::setsockopt(sock, winsock::SOL_SOCKET, winsock::SO_LINGER, reinterpret_cast<const char*>(&value),
                        sizeof value);
}

// Accepts fail so for want of a descriptor, or of the memory for a socket.
bool isNoRoom(int nError) { return nError == winsock::WSAEMFILE || nError == winsock::WSAENOBUFS; }

// Unsent bytes are dropped at the close that follows, and the peer is reset.
void setAbortiveClose(winsock::SOCKET sock) { setLinger(sock, winsock::linger{1, 0}); }

// The close that follows sends what waits in the system and then the end of the stream.
void setNormalClose(winsock::SOCKET sock) { setLinger(sock, winsock::linger{0, 0}); }

const char* lingerEndText(CLingeringCloses::EEnd eEnd) {
    using EEnd = CLingeringCloses::EEnd;
    switch (eEnd) {
        case EEnd::PeerEnded: return "peer ended";
        case EEnd::Failed: return "receive failed";
        case EEnd::Quiet: return "peer quiet";
        case EEnd::WaitLimit: return "wait limit";
        case EEnd::Room: return "descriptor needed";
        case EEnd::Shutdown: return "server ends";
    }
    return "";
}

// Of the bytes the socket took for the client, those beyond the uuWaiting that are still on their way
// (counts read at different moments may add up to more than were sent).
std::uint64_t sentBeyond(const SNtwClient& client, std::uint64_t uuWaiting) {
    return client.uuSent - std::min(uuWaiting, client.uuSent);
}

}  // namespace

bool CNtwServer::s_bWsaStarted = false;

CNtwServer::CNtwServer(const SNtwServerParams& params)
    : bOwnWsa((params.uFlags & kNtwSrvOwnWsa) != 0),
      pReadySet(std::make_unique<winsock::fd_set>()),
      pZeroTimeout(std::make_unique<winsock::timeval>(winsock::timeval{0, 0})),
      pNotify(params.pNotify),
      uPort(params.uPort),
      pParams(std::make_unique<SNtwServerParams>(params)),
      vecRecvBuf(kRecvChunk),
      lingering([this](winsock::SOCKET sock, CLingeringCloses::EEnd eEnd, std::size_t uLeft) {
          bAcceptStalled = false;  // its descriptor may take a waiting connection at once
          if (bVerbose) print(3, "lingering close of socket %d ended (%s), lingering:%u\n", sock,
                              lingerEndText(eEnd), static_cast<unsigned>(uLeft));
      }) {
    if (!pParams->pPrinter) pParams->pPrinter = CSrvPrintfHndlrDflt::instance();
    winsock::fdZero(pReadySet.get());
    winsock::WSADATA wsa;
    if (bOwnWsa && winsock::WSAStartup(winsock::MAKEWORD(2, 0), &wsa) != 0) {
        print(1, "WSAStartup() failed (1)\n");
        return;
    }
    if ((params.uFlags & kNtwSrvWsaOncePerProcess) && !s_bWsaStarted) {
        s_bWsaStarted = true;  // a failed start-up is not tried again by a later server
        if (winsock::WSAStartup(winsock::MAKEWORD(2, 0), &wsa) != 0) {
            print(1, "WSAStartup() failed (2)\n");
            return;
        }
    }
    bListening = startListening();
}

CNtwServer::~CNtwServer() {
    closeAllClients();
    lingering.closeAll();
    if (sockListen != winsock::INVALID_SOCKET) {
        winsock::closesocket(sockListen);
        sockListen = winsock::INVALID_SOCKET;
    }
    if (bOwnWsa) winsock::WSACleanup();
}

void CNtwServer::sleepDraining(DWORD uMs) { lingering.waitReading(uMs); }

DWORD CNtwServer::listenTick() const {
    return pParams->pListenClock ? pParams->pListenClock->getListenTick() : GetTickCount();
}

unsigned CNtwServer::boundPort() const {
    if (sockListen == winsock::INVALID_SOCKET) return 0;
    winsock::sockaddr_in sa{};
    int len = sizeof sa;
    if (winsock::getsockname(sockListen, reinterpret_cast<winsock::sockaddr*>(&sa), &len) != 0) return 0;
    return winsock::ntohs(sa.sin_port);
}

void CNtwServer::print(unsigned uLevel, const char* szFormat, ...) {
    char szText[2048];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    pParams->pPrinter->printSrv(szText, uLevel);
}

bool CNtwServer::startListening() {
    sockListen = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    if (sockListen == winsock::INVALID_SOCKET) {
        print(1, "Could not create socket.\n");
        return false;
    }
    winsock::u_long uOn = 1;
    winsock::ioctlsocket(sockListen, winsock::FIONBIO, &uOn);
    const char cReuse = 1;
    winsock::setsockopt(sockListen, winsock::SOL_SOCKET, winsock::SO_REUSEADDR, &cReuse, 1);
    winsock::sockaddr_in sa{};
    sa.sin_family = winsock::AF_INET;
    sa.sin_addr.s_addr = winsock::INADDR_ANY;
    sa.sin_port = winsock::htons(static_cast<winsock::u_short>(uPort));
    if (winsock::bind(sockListen, reinterpret_cast<const winsock::sockaddr*>(&sa), sizeof sa) ==
        winsock::SOCKET_ERROR) {
        print(1, "Could not start server. bind() failed\n");
        return false;
    }
    // Retrying a failed listen cannot help (the causes do not go away by themselves) and would hang
    // the caller; the owner asks isListening instead.
    if (winsock::listen(sockListen, winsock::SOMAXCONN) == winsock::SOCKET_ERROR) {
        print(1, "Could not start server. listen() failed: %d\n", winsock::WSAGetLastError());
        return false;
    }
    return true;
}

int CNtwServer::isReady(winsock::SOCKET sock, bool bWrite) {
    winsock::fdZero(pReadySet.get());
    winsock::fdSet(sock, pReadySet.get());
    const int rc = bWrite ? winsock::select(0, nullptr, pReadySet.get(), nullptr, pZeroTimeout.get())
                          : winsock::select(0, pReadySet.get(), nullptr, nullptr, pZeroTimeout.get());
    if (rc == winsock::SOCKET_ERROR) return -1;
    return winsock::fdIsSet(sock, pReadySet.get()) ? 1 : 0;
}

bool CNtwServer::poll(bool* pbIdle) {
    bool bLocalIdle = true;
    if (!pbIdle) pbIdle = &bLocalIdle;
    *pbIdle = true;
    bool bResult = true;

    // While accepts are stalled the listening socket is not asked at all: its waiting connections
    // keep it readable in every pass.
    const bool bAsk = !bAcceptStalled || GetTickCount() - uAcceptStalledAt >= kAcceptRetryMs;
    const int nReady = bAsk ? isReady(sockListen, false) : 0;
    if (nReady < 0) {
        print(1, "Error, select() failed (1).\n");
        return false;
    }
    if (nReady > 0) {
        *pbIdle = false;
        for (unsigned uAccepted = 0; uAccepted < kMaxAcceptsPerPass; ++uAccepted) {
            const winsock::SOCKET sock = winsock::accept(sockListen, nullptr, nullptr);
            if (sock == winsock::INVALID_SOCKET) {
                const int nError = winsock::WSAGetLastError();
                if (isNoRoom(nError) && makeRoom()) continue;
                if (nError != winsock::WSAEWOULDBLOCK) {
                    // The connected clients are served all the same: a failed accept is about the new
                    // one only. One line for a stall, not one per retry.
                    if (!bAcceptStalled) print(2, "Error, accept() failed.\n");
                    bResult = false;
                }
                noteAcceptFailure(nError);
                break;
            }
            bAcceptStalled = false;
            bool bServe = true;
            acceptClient(sock, &bResult, &bServe);
            if (!bServe) return false;
        }
    }

    bool bServiceIdle = true;
    if (!serviceClients(&bServiceIdle)) return false;
    if (!bServiceIdle) *pbIdle = false;
    return bResult;
}

void CNtwServer::noteAcceptFailure(int nError) {
    // Without a descriptor (or the memory) for a new socket no connection can be taken until a socket
    // is closed, here or elsewhere in the process; the waiting ones stay queued meanwhile.
    const bool bNoRoom = isNoRoom(nError);
    bAcceptStalled = bNoRoom;
    if (bNoRoom) uAcceptStalledAt = GetTickCount();
}

bool CNtwServer::makeRoom() {
    // Its peer has had its whole answer; a client waiting to connect has had nothing yet.
    return lingering.closeOldest();
}

void CNtwServer::acceptClient(winsock::SOCKET sock, bool* pbResult, bool* pbServe) {
    winsock::u_long uOn = 1;
    winsock::ioctlsocket(sock, winsock::FIONBIO, &uOn);
    const unsigned uId = uNextClientId++;
    SNtwClient client;
    client.sock = sock;
    client.uId = uId;
    vecClients.push_back(std::move(client));

    const int nSendBuf = static_cast<int>(pParams->uSendBufSize);
    if (winsock::setsockopt(sock, winsock::SOL_SOCKET, winsock::SO_SNDBUF,
                            reinterpret_cast<const char*>(&nSendBuf), 4) == winsock::SOCKET_ERROR) {
        print(2, "ERROR: setsockopt() failed (1): %u\n", static_cast<unsigned>(winsock::WSAGetLastError()));
        closeClient(sock, nullptr, false);
        *pbResult = false;
        *pbServe = false;
        return;
    }
    // Until its output has gone out whole, an end of the process resets the connection.
    setAbortiveClose(sock);
    vecClients.back().bResetOnClose = true;

    winsock::sockaddr_in peer{};
    int len = sizeof peer;
    winsock::getpeername(sock, reinterpret_cast<winsock::sockaddr*>(&peer), &len);
    SSrvConnected args{uId, winsock::inet_ntoa(peer.sin_addr), std::string(), winsock::ntohs(peer.sin_port),
                       nullptr};
    if (bVerbose) print(3, "incomming connection from IP: %s\n", args.strIp.c_str());
    // A resolver may take seconds to answer, and every other client would wait that long.
    if (!host_names::nameWithoutWaiting(peer.sin_addr.s_addr, &args.strHost)) args.strHost = args.strIp;

    std::vector<char> vecOut;
    args.pOut = &vecOut;
    const bool bKeep = pNotify ? pNotify->onClientConnected(&args) : true;
    if (!vecOut.empty() && !send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()), 0)) {
        *pbResult = false;
        return;  // send closed the client
    }
    if (!bKeep) {
        for (std::size_t i = 0; i < vecClients.size(); ++i)
            if (vecClients[i].uId == uId) closeWhenSent(i, false);
    }
}

SNtwClient* CNtwServer::findClient(winsock::SOCKET sock) {
    for (SNtwClient& c : vecClients)
        if (c.sock == sock) return &c;
    return nullptr;
}

SNtwClient* CNtwServer::findClientById(unsigned uId) {
    for (SNtwClient& c : vecClients)
        if (c.uId == uId) return &c;
    return nullptr;
}

bool CNtwServer::serviceClients(bool* pbIdle) {
    *pbIdle = true;
    bool bResult = true;
    if (lingering.service(listenTick()) != 0) *pbIdle = false;
    if (!readPhase(pbIdle, &bResult)) return false;
    if (!writePhase(pbIdle)) return false;
    idlePhase(pbIdle, &bResult);
    return bResult;
}

bool CNtwServer::readPhase(bool* pbIdle, bool* pbResult) {
    for (std::size_t i = 0; i < vecClients.size();) {
        // After its end the socket reads as ready in every pass with nothing to read.
        if (vecClients[i].bPeerEnded) {
            ++i;
            continue;
        }
        const int nReady = isReady(vecClients[i].sock, false);
        if (nReady < 0) {
            print(1, "ERROR: select() failed (2)\n");
            return false;
        }
        Read r = Read::Kept;
        if (nReady > 0) {
            *pbIdle = false;
            r = readClient(i, pbResult);
            if (r == Read::Failed) return false;
        }
        if (r == Read::Kept) ++i;
    }
    return true;
}

CNtwServer::Read CNtwServer::readClient(std::size_t i, bool* pbResult) {
    const winsock::SOCKET sock = vecClients[i].sock;
    const unsigned uId = vecClients[i].uId;
    if (vecClients[i].bClosing) {
        // A closing client gets no more notifications: what it sends is thrown away unread.
        std::size_t uRead = 0;
        switch (CLingeringCloses::drain(sock, kReadBudgetPerPass, &uRead)) {
            case CLingeringCloses::EDrain::Waiting: return Read::Kept;
            case CLingeringCloses::EDrain::Ended: return noteEnded(i, pbResult);
            case CLingeringCloses::EDrain::Failed: break;
        }
        print(2, "ERROR: recv failed: %d\n", winsock::WSAGetLastError());
        closeClient(sock, nullptr, vecClients[i].bSilentClose);
        return Read::Failed;
    }
    std::size_t uBudget = kReadBudgetPerPass;
    while (uBudget > 0) {
        const int nAsked = static_cast<int>(std::min(uBudget, vecRecvBuf.size()));
        const int n = winsock::recv(sock, vecRecvBuf.data(), nAsked, 0);
        if (n < 0) {
            if (winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) return Read::Kept;
            print(2, "ERROR: recv failed: %d\n", winsock::WSAGetLastError());
            closeClient(sock, nullptr, false);
            return Read::Failed;
        }
        if (n == 0) return noteEnded(i, pbResult);
        uBudget -= static_cast<std::size_t>(n);
        for (int nPos = 0; nPos < n;) {
            const unsigned uLength = std::min(kDataPieceSize, static_cast<unsigned>(n - nPos));
            if (bVerbose) print(4, "Bytes received: %u\n", uLength);
            std::vector<char> vecOut;
            SSrvData args{uId, vecRecvBuf.data() + nPos, uLength, &vecOut};
            nPos += static_cast<int>(uLength);
            const bool bKeep = pNotify ? pNotify->onClientData(&args) : true;
            if (!vecOut.empty() && !send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()), 0)) {
                *pbResult = false;
                return Read::Gone;  // send closed it
            }
            if (!bKeep) return closeWhenSent(i, false) ? Read::Gone : Read::Kept;
        }
        // A receive that did not fill its buffer took all there was: asking again now would only
        // tell that nothing is waiting.
        if (n < nAsked) return Read::Kept;
    }
    return Read::Kept;
}

CNtwServer::Read CNtwServer::noteEnded(std::size_t i, bool* pbResult) {
    SNtwClient& client = vecClients[i];
    client.bPeerEnded = true;
    if (client.bClosing) return Read::Kept;  // gets no more notifications
    // The peer may still read, so the receiver decides whether the client stays.
    const winsock::SOCKET sock = client.sock;
    std::vector<char> vecOut;
    SSrvEnded args{client.uId, &vecOut};
    const bool bKeep = pNotify ? pNotify->onClientEnded(&args) : true;
    if (!vecOut.empty() && !send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()), 0)) {
        *pbResult = false;
        return Read::Gone;  // send closed it
    }
    if (!bKeep) return closeWhenSent(i, false) ? Read::Gone : Read::Kept;
    return Read::Kept;
}

bool CNtwServer::writePhase(bool* pbIdle) {
    const bool bNotifyPhase = !(pParams->uFlags & kNtwSrvNoWritePhase) && pNotify;
    for (std::size_t i = 0; i < vecClients.size();) {
        SNtwClient& client = vecClients[i];
        const winsock::SOCKET sock = client.sock;
        const bool bAsk = bNotifyPhase && !client.bClosing;
        if (!bAsk && !client.hasUnsent()) {
            ++i;
            continue;
        }
        const int nReady = isReady(sock, true);
        if (nReady < 0) {
            print(1, "ERROR: select() failed (3)\n");
            return false;
        }
        bool bCondemned = false;
        bool bSilent = false;
        if (nReady > 0 && client.hasUnsent()) {
            const std::size_t uBefore = client.uUnsentPos;
            const Flush r = flushUnsent(client);
            if (client.uUnsentPos != uBefore) *pbIdle = false;
            if (r == Flush::Drained && client.bClosing) {
                closeAfterOutput(sock, &i, client.bSilentClose);
                continue;
            }
            if (r == Flush::Failed) {
                bCondemned = true;
                bSilent = client.bClosing && client.bSilentClose;
            }
        }
        if (!bCondemned && client.bClosing &&
            client.closing.look(GetTickCount(), SDeliveryFacts{acknowledged(client)}, kLingerLimitMs) ==
                CDeliveryWatch::EVerdict::Reset) {
            // Bytes are dropped, and the peer sees a reset, not an end that looks like the whole: its
            // output has not gone out whole, so its socket still resets on its close.
            bCondemned = true;
            bSilent = client.bSilentClose;
        }
        if (!bCondemned && nReady > 0 && bAsk && !client.hasUnsent()) {
            unsigned uMaxBytes = 0;
            if (!getSendBufSize(sock, &uMaxBytes)) {
                bCondemned = true;
            } else {
                std::vector<char> vecOut;
                SSrvWritable args{client.uId, uMaxBytes, &vecOut};
                const bool bKeep = pNotify->onClientWritable(&args);
                bool bSent =
                    vecOut.empty() || send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()), 1);
                if (bSent && args.uLentLength != 0) bSent = send(sock, args.pLent, args.uLentLength, 1);
                if (!bSent) {
                    bCondemned = true;
                } else if (!bKeep) {
                    if (closeWhenSent(i, false)) continue;
                }
            }
        }
        if (bCondemned) {
            closeClient(sock, &i, bSilent);
        } else {
            ++i;
        }
    }
    return true;
}

void CNtwServer::idlePhase(bool* pbIdle, bool* pbResult) {
    for (std::size_t i = 0; i < vecClients.size();) {
        const winsock::SOCKET sock = vecClients[i].sock;
        if (vecClients[i].bClosing || (hasPendingBytes(sock) && hasUrgentData(sock))) {
            ++i;
            continue;
        }
        SNtwClient& client = vecClients[i];
        // The output of this pass's notifications has been handed over by now.
        if (client.bOutputEnded && !client.hasUnsent()) endNormally(client);
        std::vector<char> vecOut;
        SSrvIdle args{client.uId, &vecOut, client.unsentBytes()};
        const bool bKeep = pNotify ? pNotify->onClientIdle(&args) : false;
        if (!vecOut.empty()) {
            *pbIdle = false;
            if (!send(sock, vecOut.data(), static_cast<unsigned>(vecOut.size()), 1)) {
                *pbResult = false;
                closeClient(sock, &i, false);
                continue;
            }
        }
        if (bKeep || !closeWhenSent(i, false)) ++i;
    }
}

CNtwServer::Flush CNtwServer::flushUnsent(SNtwClient& client) {
    while (client.hasUnsent()) {
        const std::size_t uLeft = client.unsentBytes();
        const int nChunk = uLeft > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(uLeft);
        const int n = winsock::send(client.sock, client.vecUnsent.data() + client.uUnsentPos, nChunk, 0);
        if (n == winsock::SOCKET_ERROR) {
            if (winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) return Flush::Waiting;
            print(2, "ERROR: send() failed. Code: %d, data-size: %u\n", winsock::WSAGetLastError(),
                  static_cast<unsigned>(uLeft));
            return Flush::Failed;
        }
        client.uUnsentPos += static_cast<std::size_t>(n);
        client.uuSent += static_cast<std::uint64_t>(n);
        if (n < nChunk) break;  // the socket is full for now
    }
    if (!client.hasUnsent()) {
        client.vecUnsent.clear();
        client.uUnsentPos = 0;
        return Flush::Drained;
    }
    // Drop what went out once it is most of the buffer, so appending stays linear overall.
    if (client.uUnsentPos > client.vecUnsent.size() / 2) {
        client.vecUnsent.erase(client.vecUnsent.begin(),
                               client.vecUnsent.begin() + static_cast<std::ptrdiff_t>(client.uUnsentPos));
        client.uUnsentPos = 0;
    }
    return Flush::Waiting;
}

bool CNtwServer::send(winsock::SOCKET sock, const char* pData, unsigned uLength, unsigned uFlags) {
    SNtwClient* pClient = findClient(sock);
    if (pClient && pClient->hasUnsent()) {  // keep the order: queued bytes go first
        pClient->vecUnsent.insert(pClient->vecUnsent.end(), pData, pData + uLength);
        return true;
    }
    const int nChunk = uLength > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(uLength);
    int n = winsock::send(sock, pData, nChunk, 0);
    if (n == winsock::SOCKET_ERROR && winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK && pClient) n = 0;
    if (n == winsock::SOCKET_ERROR) {
        print(2, "ERROR: send() failed. Code: %d, data-size: %u\n", winsock::WSAGetLastError(), uLength);
        if (!(uFlags & 1)) closeClient(sock, nullptr, false);
        return false;
    }
    if (pClient) pClient->uuSent += static_cast<std::uint64_t>(n);
    if (static_cast<unsigned>(n) < uLength && pClient) {
        pClient->vecUnsent.assign(pData + n, pData + uLength);
        pClient->uUnsentPos = 0;
    }
    return true;
}

void CNtwServer::endNormally(SNtwClient& client) {
    if (!client.bResetOnClose) return;
    setNormalClose(client.sock);
    client.bResetOnClose = false;
}

bool CNtwServer::endOutput(unsigned uId) {
    SNtwClient* pClient = findClientById(uId);
    if (!pClient) return false;
    // What the notification in progress puts out is handed over after it returns: the close is made
    // normal only once that went out, at the idle phase's look.
    pClient->bOutputEnded = true;
    return true;
}

bool CNtwServer::closeWhenSent(std::size_t i, bool bSilent) {
    SNtwClient& client = vecClients[i];
    if (!client.hasUnsent()) {
        closeAfterOutput(client.sock, nullptr, bSilent);
        return true;
    }
    if (!client.bClosing) {
        client.bClosing = true;
        client.bSilentClose = bSilent;
        client.closing.start(GetTickCount(), 0);
    }
    return false;
}

void CNtwServer::closeAfterOutput(winsock::SOCKET sock, std::size_t* pNext, bool bSilent) {
    SNtwClient* pClient = findClient(sock);
    if (!pClient) return;
    endNormally(*pClient);
    // Nothing more can come from a peer that ended its side, and one that was sent nothing has nothing
    // to read: neither is reset by a close now. Any other peer may still be sending.
    const bool bLinger = !pClient->bPeerEnded && pClient->uuSent != 0 &&
                         winsock::shutdown(sock, winsock::SD_SEND) != winsock::SOCKET_ERROR;
    removeClient(sock, pNext, bSilent, bLinger);
}

void CNtwServer::closeClient(winsock::SOCKET sock, std::size_t* pNext, bool bSilent) {
    removeClient(sock, pNext, bSilent, false);
}

void CNtwServer::removeClient(winsock::SOCKET sock, std::size_t* pNext, bool bSilent, bool bLinger) {
    for (std::size_t i = 0; i < vecClients.size(); ++i) {
        if (vecClients[i].sock != sock) continue;
        const unsigned uId = vecClients[i].uId;
        if (bLinger) {
            lingering.add(sock, listenTick());
        } else {
            winsock::closesocket(sock);
            bAcceptStalled = false;  // its descriptor may take a waiting connection at once
        }
        vecClients.erase(vecClients.begin() + static_cast<std::ptrdiff_t>(i));
        if (pNext) *pNext = i;
        if (!bSilent && pNotify) pNotify->onClientClosed(uId);
        break;
    }
    if (bVerbose)
        print(3, "closed %d client socket, remaining:%u\n", sock, static_cast<unsigned>(vecClients.size()));
}

bool CNtwServer::closeClientById(unsigned uId, bool bSilent) {
    for (std::size_t i = 0; i < vecClients.size(); ++i) {
        if (vecClients[i].uId != uId) continue;
        closeWhenSent(i, bSilent);
        return true;
    }
    return false;
}

bool CNtwServer::abortClientById(unsigned uId, bool bSilent) {
    const SNtwClient* pClient = findClientById(uId);
    if (!pClient) return false;
    const winsock::SOCKET sock = pClient->sock;
    setAbortiveClose(sock);
    closeClient(sock, nullptr, bSilent);
    return true;
}

std::uint64_t CNtwServer::acknowledged(SNtwClient& client) {
    winsock::u_long uUnacked = 0;
    if (client.uuAcknowledged < client.uuSent && winsock::unacknowledgedBytes(client.sock, &uUnacked) == 0)
        client.uuAcknowledged = std::max(client.uuAcknowledged, sentBeyond(client, uUnacked));
    return client.uuAcknowledged;
}

bool CNtwServer::deliveryFacts(unsigned uId, SDeliveryFacts* pFacts) {
    SNtwClient* pClient = findClientById(uId);
    if (!pClient) return false;
    pFacts->uuAcknowledged = acknowledged(*pClient);
    std::uint64_t uuRead = 0;
    pFacts->bReadsSeen = winsock::peerReadBytes(pClient->sock, &uuRead) == 0;
    pFacts->uuRead = pFacts->bReadsSeen ? std::min(uuRead, pClient->uuSent) : 0;
    return true;
}

void CNtwServer::closeAllClients() {
    while (!vecClients.empty()) {
        const winsock::SOCKET sock = vecClients.front().sock;
        // A peer that has its whole output and sent more meanwhile would be reset by the close, had
        // its bytes not been read.
        std::size_t uRead = 0;
        if (!vecClients.front().bResetOnClose)
            CLingeringCloses::drain(sock, CLingeringCloses::kCloseBudget, &uRead);
        closeClient(sock, nullptr, true);
    }
}

bool CNtwServer::getSendBufSize(winsock::SOCKET sock, unsigned* puSize) {
    *puSize = 0;
    int nValue = 0;
    int len = 4;
    if (winsock::getsockopt(sock, winsock::SOL_SOCKET, winsock::SO_SNDBUF, reinterpret_cast<char*>(&nValue),
                            &len) == winsock::SOCKET_ERROR) {
        print(2, "ERROR: getsockopt() failed (1): %d\n", winsock::WSAGetLastError());
        return false;
    }
    *puSize = nValue > 0 ? static_cast<unsigned>(nValue) : 0;
    return true;
}

bool CNtwServer::hasPendingBytes(winsock::SOCKET sock) { return socketHasPendingBytes(sock); }

bool CNtwServer::hasUrgentData(winsock::SOCKET sock) { return socketHasUrgentData(sock); }

}  // namespace nproc

std::vector<char> http_MakeOkReply(const char* szBody) {
    char szHead[256];
    std::snprintf(
        szHead, sizeof szHead,
        "HTTP/1.1 200 OK\r\nContent-Length: %u\r\nContent-Type: text/html;charset=UTF-8\r\nConnection: "
        "close\r\n\r\n",
        static_cast<unsigned>(std::strlen(szBody)));
    std::vector<char> vec = hf_StrToByteVector(szHead);
    vec.insert(vec.end(), szBody, szBody + std::strlen(szBody));
    return vec;
}

std::vector<char> http_MakeNotFoundReply(const char* szBody, const char* szExtraHeaders) {
    // The extra header text has no length limit, so it is appended rather than formatted into the
    // fixed buffer: the result is that of the format "...%s\r\n" filled with it.
    char szHead[256];
    std::snprintf(szHead, sizeof szHead,
                  "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: %u\r\nContent-Type: "
                  "text/html;charset=UTF-8\r\n",
                  static_cast<unsigned>(std::strlen(szBody)));
    std::vector<char> vec = hf_StrToByteVector(szHead);
    vec.insert(vec.end(), szExtraHeaders, szExtraHeaders + std::strlen(szExtraHeaders));
    vec.push_back('\r');
    vec.push_back('\n');
    vec.insert(vec.end(), szBody, szBody + std::strlen(szBody));
    return vec;
}
