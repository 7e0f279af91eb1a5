#include "net/CLingeringCloses.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace nproc {

namespace {

constexpr std::size_t kFinalDrainBuffer = 16384;
constexpr std::size_t kFinalDrainBudget = 256 * 1024;

}  // namespace

CLingeringCloses::CLingeringCloses(Closed onClosedIn) : onClosed(std::move(onClosedIn)) {}

CLingeringCloses::~CLingeringCloses() {
    if (vecEntries.empty()) return;
    // The owner may be gone by now: nothing is told.
    onClosed = Closed();
    std::vector<char> vecBuf(kFinalDrainBuffer);
    closeAll(vecBuf.data(), vecBuf.size(), kFinalDrainBudget);
}

void CLingeringCloses::add(winsock::SOCKET sock, DWORD uNow) { vecEntries.push_back({sock, uNow, uNow}); }

CLingeringCloses::EDrain CLingeringCloses::drain(winsock::SOCKET sock, char* pBuf, std::size_t uBufSize,
                                                 std::size_t uBudget, std::size_t* puRead) {
    *puRead = 0;
    while (*puRead < uBudget) {
        const std::size_t uAsk = std::min({uBufSize, uBudget - *puRead, static_cast<std::size_t>(INT_MAX)});
        const int n = winsock::recv(sock, pBuf, static_cast<int>(uAsk), 0);
        if (n == 0) return EDrain::Ended;
        if (n < 0) return winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK ? EDrain::Waiting : EDrain::Failed;
        *puRead += static_cast<std::size_t>(n);
        // A receive that did not fill its buffer took all there was.
        if (static_cast<std::size_t>(n) < uAsk) break;
    }
    return EDrain::Waiting;
}

std::size_t CLingeringCloses::service(DWORD uNow, char* pBuf, std::size_t uBufSize, std::size_t uBudget) {
    std::size_t uAll = 0;
    for (std::size_t i = 0; i < vecEntries.size();) {
        SEntry& entry = vecEntries[i];
        std::size_t uRead = 0;
        const EDrain eDrain = drain(entry.sock, pBuf, uBufSize, uBudget, &uRead);
        uAll += uRead;
        if (uRead != 0) entry.uLastByte = uNow;
        if (eDrain == EDrain::Ended) {
            close(i, EEnd::PeerEnded);
        } else if (eDrain == EDrain::Failed) {
            close(i, EEnd::Failed);
        } else if (uNow - entry.uSince >= kWaitLimitMs) {
            close(i, EEnd::WaitLimit);
        } else if (uNow - entry.uLastByte >= kQuietLimitMs) {
            close(i, EEnd::Quiet);
        } else {
            ++i;
        }
    }
    return uAll;
}

bool CLingeringCloses::closeOldest(char* pBuf, std::size_t uBufSize, std::size_t uBudget) {
    if (vecEntries.empty()) return false;
    std::size_t uRead = 0;
    drain(vecEntries.front().sock, pBuf, uBufSize, uBudget, &uRead);
    close(0, EEnd::Room);
    return true;
}

void CLingeringCloses::closeAll(char* pBuf, std::size_t uBufSize, std::size_t uBudget) {
    while (!vecEntries.empty()) {
        std::size_t uRead = 0;
        drain(vecEntries.back().sock, pBuf, uBufSize, uBudget, &uRead);
        close(vecEntries.size() - 1, EEnd::Shutdown);
    }
}

void CLingeringCloses::close(std::size_t i, EEnd eEnd) {
    const winsock::SOCKET sock = vecEntries[i].sock;
    winsock::closesocket(sock);
    vecEntries.erase(vecEntries.begin() + static_cast<std::ptrdiff_t>(i));
    if (onClosed) onClosed(sock, eEnd, vecEntries.size());
}

}  // namespace nproc
