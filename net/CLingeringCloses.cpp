/*
 * Keeps sockets whose sending side has ended, reads and throws away what their peers still send,
 * and closes each one when its peer ends, a receive fails or a time bound passes, reporting each
 * close through onClosed. Every path reads through drain. service reads and then judges the bounds
 * once per pass. waitReading reads during the loop's sleep but only marks the entries it finds
 * done, and closeDone removes them after the wait, so that vecPoll stays index-aligned with
 * vecEntries while polling.
 */
#include "net/CLingeringCloses.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace nproc {

CLingeringCloses::CLingeringCloses(Closed onClosedIn) : onClosed(std::move(onClosedIn)) {}

// onClosed is emptied before closeAll, so the close calls inside it skip the callback.
CLingeringCloses::~CLingeringCloses() {
    // The owner may be gone by now: nothing is told.
    onClosed = Closed();
    closeAll();
}

// Both times start at uNow, so the wait limit and the quiet limit are both counted from the moment
// the socket is added.
void CLingeringCloses::add(winsock::SOCKET sock, DWORD uNow) { vecEntries.push_back({sock, uNow, uNow}); }

CLingeringCloses::EDrain CLingeringCloses::drain(winsock::SOCKET sock, std::size_t uBudget, std::size_t* puRead) {
    *puRead = 0;
    while (*puRead < uBudget) {
        // Each ask is clamped to what an int can carry, because discardReceived takes an int
        // count.
        const std::size_t uAsk = std::min(uBudget - *puRead, static_cast<std::size_t>(INT_MAX));
        const int n = winsock::discardReceived(sock, static_cast<int>(uAsk));
        // A receive of 0 is the peer's orderly end; on a non-blocking socket, WSAEWOULDBLOCK means
        // nothing more waits now.
        if (n == 0) return EDrain::Ended;
        if (n < 0) return winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK ? EDrain::Waiting : EDrain::Failed;
        *puRead += static_cast<std::size_t>(n);
    }
    // A spent budget counts as Waiting: the rest is read at a later look.
    return EDrain::Waiting;
}

std::size_t CLingeringCloses::service(DWORD uNow) {
    std::size_t uAll = 0;
    for (std::size_t i = 0; i < vecEntries.size();) {
        SEntry& entry = vecEntries[i];
        std::size_t uRead = 0;
        const EDrain eDrain = drain(entry.sock, kLookBudget, &uRead);
        uAll += uRead;
        // bHeard carries bytes read during waitReading into this pass, so they refresh uLastByte
        // with this pass's uNow.
        if (uRead != 0 || entry.bHeard) entry.uLastByte = uNow;
        entry.bHeard = false;
        if (eDrain == EDrain::Ended) {
            close(i, EEnd::PeerEnded);
        } else if (eDrain == EDrain::Failed) {
            close(i, EEnd::Failed);
        } else if (uNow - entry.uSince >= kWaitLimitMs) {
            close(i, EEnd::WaitLimit);
        } else if (uNow - entry.uLastByte >= kQuietLimitMs) {
            close(i, EEnd::Quiet);
        } else {
            // i advances only when nothing was closed, because close erases entry i and shifts the
            // later ones down.
            ++i;
        }
    }
    return uAll;
}

void CLingeringCloses::waitReading(DWORD uMs) {
    if (vecEntries.empty()) {
        Sleep(uMs);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(uMs);
    vecPoll.clear();
    for (const SEntry& entry : vecEntries) vecPoll.push_back({entry.sock, winsock::POLLRDNORM, 0});
    for (;;) {
        const Clock::duration left = end - Clock::now();
        if (left <= Clock::duration::zero()) break;
        // Rounding up keeps a fraction of a millisecond from becoming a zero timeout, which would
        // make WSAPoll return at once.
        const auto msLeft = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int nReady =
            winsock::WSAPoll(vecPoll.data(), static_cast<winsock::u_long>(vecPoll.size()), static_cast<int>(msLeft));
        if (nReady == 0) break;  // the whole wait passed
        if (nReady == winsock::SOCKET_ERROR) {
            // The passes keep their pace all the same; the next one reads the sockets.
            Sleep(static_cast<DWORD>(msLeft));
            break;
        }
        // vecPoll holds the entries in their order: none is removed before the wait ends.
        for (std::size_t i = 0; i < vecPoll.size() && Clock::now() < end; ++i) {
            winsock::WSAPOLLFD& item = vecPoll[i];
            if (item.revents == 0) continue;
            SEntry& entry = vecEntries[i];
            std::size_t uRead = 0;
            const EDrain eDrain = drain(entry.sock, kLookBudget, &uRead);
            if (uRead != 0) entry.bHeard = true;
            if (eDrain == EDrain::Waiting) continue;
            // Its end (or failure) stays readable: it is not waited on again.
            entry.bDone = true;
            entry.eEnd = eDrain == EDrain::Ended ? EEnd::PeerEnded : EEnd::Failed;
            item.fd = winsock::INVALID_SOCKET;
        }
    }
    // Closing only after the wait keeps vecPoll and vecEntries index-aligned throughout it.
    closeDone();
}

void CLingeringCloses::closeDone() {
    for (std::size_t i = 0; i < vecEntries.size();) {
        if (vecEntries[i].bDone) {
            close(i, vecEntries[i].eEnd);
        } else {
            ++i;
        }
    }
}

bool CLingeringCloses::closeOldest() {
    if (vecEntries.empty()) return false;
    std::size_t uRead = 0;
    // The drain outcome is not looked at: the socket is closed whatever it returns.
    drain(vecEntries.front().sock, kCloseBudget, &uRead);
    close(0, EEnd::Room);
    return true;
}

void CLingeringCloses::closeAll() {
    while (!vecEntries.empty()) {
        std::size_t uRead = 0;
        // Working from the back means each erase shifts no other entry.
        drain(vecEntries.back().sock, kCloseBudget, &uRead);
        close(vecEntries.size() - 1, EEnd::Shutdown);
    }
}

void CLingeringCloses::close(std::size_t i, EEnd eEnd) {
    const winsock::SOCKET sock = vecEntries[i].sock;
    winsock::closesocket(sock);
    vecEntries.erase(vecEntries.begin() + static_cast<std::ptrdiff_t>(i));
    // uLeft is the count after the erase.
    if (onClosed) onClosed(sock, eEnd, vecEntries.size());
}

}  // namespace nproc
