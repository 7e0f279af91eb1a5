/*
 * Runs the scripted origin: the listening socket is bound at construction, and start() launches a
 * thread that accepts one connection at a time and plays the shared script to it, while
 * test-thread calls read or wait on the state that thread publishes. The stop flag, state, gate
 * flag, counters and requests change only under the one mutex, and changes a waiter looks for are
 * followed by a notify on the condition variable that waitSettled, waitFinished and the gate step
 * wait on. Every blocking socket wait runs in short slices that look at the stop flag, so the
 * destructor can end the thread wherever it is.
 */
#include "testsupport/ScriptedOrigin.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace testsupport {

namespace {

constexpr unsigned kSliceMs = 20;             // how often blocking waits look at the stop flag
constexpr unsigned kRequestTimeoutMs = 5000;  // a request must arrive within this much real time

winsock::sockaddr_in loopback(winsock::u_short uPort) {
    winsock::sockaddr_in sa{};
    sa.sin_family = winsock::AF_INET;
    sa.sin_port = winsock::htons(uPort);
    sa.sin_addr.s_addr = winsock::htonl(0x7f000001u);
    return sa;
}

// Polls select for at most lUs microseconds; 0 makes it a zero-time-out check, and an error counts
// as not readable.
bool isReadableNow(winsock::SOCKET sock, long lUs) {
    winsock::fd_set set;
    winsock::fdZero(&set);
    winsock::fdSet(sock, &set);
    winsock::timeval tv{0, lUs};
    return winsock::select(0, &set, nullptr, nullptr, &tv) > 0;
}

// The value of the head's "Content-Length" line (name in any case), 0 without one.
std::size_t contentLength(const std::string& strHead) {
    // Matching from the CR LF before the name keeps a name that ends another header from counting,
    // and the first line, having no CR LF before it, never matches; head bytes are lowered one by
    // one against a pattern that is already lower case.
    static const char kName[] = "\r\ncontent-length:";
    const std::size_t uNameLen = sizeof kName - 1;
    for (std::size_t i = 0; i + uNameLen <= strHead.size(); ++i) {
        std::size_t j = 0;
        while (j < uNameLen && std::tolower(static_cast<unsigned char>(strHead[i + j])) ==
                                   static_cast<unsigned char>(kName[j]))
            ++j;
        // strtoul skips the spaces after the colon and stops at the first non-digit, so
        // "Content-Length: 12" followed by CR LF gives 12.
        if (j == uNameLen) return std::strtoul(strHead.c_str() + i + uNameLen, nullptr, 10);
    }
    return 0;
}

}  // namespace

// Port 0 makes the system choose, and getsockname reads the chosen port back; any failure closes
// the socket and leaves it INVALID_SOCKET with uPort 0, so start() then does nothing.
ScriptedOrigin::ScriptedOrigin() {
    sockListen = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    if (sockListen == winsock::INVALID_SOCKET) return;
    winsock::sockaddr_in sa = loopback(0);
    int iLen = sizeof sa;
    if (winsock::bind(sockListen, reinterpret_cast<winsock::sockaddr*>(&sa), sizeof sa) != 0 ||
        winsock::listen(sockListen, 16) != 0 ||
        winsock::getsockname(sockListen, reinterpret_cast<winsock::sockaddr*>(&sa), &iLen) != 0) {
        winsock::closesocket(sockListen);
        sockListen = winsock::INVALID_SOCKET;
        return;
    }
    uPort = winsock::ntohs(sa.sin_port);
}

// The stop flag is set under the lock and notified so that a gate wait wakes; socket waits see it
// within one slice. The listening socket is closed only after the join, so the thread never uses a
// closed handle.
ScriptedOrigin::~ScriptedOrigin() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        bStop = true;
    }
    cond.notify_all();
    if (thread.joinable()) thread.join();
    if (sockListen != winsock::INVALID_SOCKET) winsock::closesocket(sockListen);
}

// The step builders only append to vecScript, which the serving thread reads without the lock, so
// every step must be added before start().
ScriptedOrigin& ScriptedOrigin::readRequest() {
    vecScript.push_back({EStep::ReadRequest, {}});
    return *this;
}

ScriptedOrigin& ScriptedOrigin::send(std::string strBytes) {
    vecScript.push_back({EStep::Send, std::move(strBytes)});
    return *this;
}

ScriptedOrigin& ScriptedOrigin::gate() {
    vecScript.push_back({EStep::Gate, {}});
    return *this;
}

ScriptedOrigin& ScriptedOrigin::hold() {
    vecScript.push_back({EStep::Hold, {}});
    return *this;
}

ScriptedOrigin& ScriptedOrigin::close() {
    vecScript.push_back({EStep::Close, {}});
    return *this;
}

// Does nothing without a listening socket or while the thread already runs, so a second call
// starts no second thread.
void ScriptedOrigin::start() {
    if (sockListen != winsock::INVALID_SOCKET && !thread.joinable())
        thread = std::thread(&ScriptedOrigin::serve, this);
}

bool ScriptedOrigin::waitSettled(unsigned uTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uTimeoutMs);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (eState == EState::AtGate || eState == EState::Holding) return true;
        // A connection that the origin has not accepted yet is work still to come.
        if (eState == EState::Waiting &&
            (sockListen == winsock::INVALID_SOCKET || !isReadableNow(sockListen, 0)))
            return true;
        // Readiness of the listening socket reaches no condition variable, so the wait wakes at
        // least every slice to poll it again even without a notify; false comes only when a wait
        // times out at or past the deadline, and Busy never counts as settled.
        if (cond.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(kSliceMs))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

bool ScriptedOrigin::waitFinished(unsigned uCount, unsigned uTimeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    // uFinished only grows and counts every connection since start, so uCount is a total: after
    // two finished connections, waitFinished(2) returns true at once.
    return cond.wait_for(lock, std::chrono::milliseconds(uTimeoutMs), [&] { return uFinished >= uCount; });
}

void ScriptedOrigin::release() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (eState != EState::AtGate) return;
        bReleased = true;
        eState = EState::Busy;  // at once, so that a waitSettled right after this waits for the origin
    }
    cond.notify_all();
}

std::vector<std::string> ScriptedOrigin::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy taken under the lock, so the serving thread may keep appending while the test
    // looks at it.
    return vecRequests;
}

std::string ScriptedOrigin::request() const {
    std::lock_guard<std::mutex> lock(mutex);
    return vecRequests.empty() ? std::string() : vecRequests.front();
}

unsigned ScriptedOrigin::connections() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uConnections;
}

std::string ScriptedOrigin::head(const char* szStatus, const std::string& strHeaderLines) {
    return std::string("HTTP/1.1 ") + szStatus + "\r\n" + strHeaderLines + "\r\n";
}

std::string ScriptedOrigin::chunked(const std::string& strBody, std::size_t uChunk) {
    static const char kHex[] = "0123456789abcdef";
    std::string strOut;
    // Sizes are written in lower-case hex without leading zeros: "abcde" with uChunk 2 gives
    // "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n". An empty body or uChunk 0 gives only the last
    // chunk "0\r\n\r\n".
    for (std::size_t uPos = 0; uPos < strBody.size() && uChunk > 0; uPos += uChunk) {
        const std::size_t uLen = std::min(uChunk, strBody.size() - uPos);
        std::string strSize;
        for (std::size_t v = uLen; v > 0; v /= 16) strSize.insert(strSize.begin(), kHex[v % 16]);
        strOut += strSize + "\r\n" + strBody.substr(uPos, uLen) + "\r\n";
    }
    return strOut + "0\r\n\r\n";
}

// Plays one connection at a time; others wait in the listen backlog of 16 until the current one is
// closed.
void ScriptedOrigin::serve() {
    while (!isStopping()) {
        if (!waitReadable(sockListen, kSliceMs)) continue;
        // Busy before the accept, so that waitSettled sees either the pending connection or the work.
        setState(EState::Busy);
        winsock::SOCKET sock = winsock::accept(sockListen, nullptr, nullptr);
        if (sock == winsock::INVALID_SOCKET) {
            // A failed accept goes back to Waiting, so waitSettled is not held by the Busy set
            // just before it.
            setState(EState::Waiting);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++uConnections;
        }
        playScript(sock);
        // The socket is closed before uFinished grows and the state returns to Waiting, so after
        // waitFinished or waitSettled the client's end has already been closed.
        winsock::closesocket(sock);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++uFinished;
            eState = EState::Waiting;
        }
        cond.notify_all();
    }
}

void ScriptedOrigin::playScript(winsock::SOCKET sock) {
    for (const SStep& step : vecScript) {
        switch (step.eKind) {
            case EStep::ReadRequest: {
                std::string strRequest;
                // The request is recorded even when it came incomplete, so requests() shows what
                // arrived; an incomplete one then ends the script and the connection is closed.
                const bool bComplete = readRequestFrom(sock, &strRequest);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    vecRequests.push_back(std::move(strRequest));
                }
                if (!bComplete) return;
                break;
            }
            case EStep::Send:
                // Errors are the client's doing (it may have closed already); the script goes on.
                winsock::send(sock, step.strBytes.data(), static_cast<int>(step.strBytes.size()), 0);
                break;
            case EStep::Gate: {
                setState(EState::AtGate);
                std::unique_lock<std::mutex> lock(mutex);
                // bReleased is cleared after the wait so that a later gate, in this script or for
                // the next connection, waits for a release of its own; a stop ends the script here
                // instead.
                cond.wait(lock, [this] { return bStop || bReleased; });
                if (bStop) return;
                bReleased = false;
                break;
            }
            case EStep::Hold: {
                setState(EState::Holding);
                char buf[4096];
                // Reads and drops until recv gives 0 or an error, that is the client closed or
                // reset; between slices the stop flag is checked so the destructor still ends the
                // hold.
                for (;;) {
                    if (!waitReadable(sock, kSliceMs)) {
                        if (isStopping()) return;
                        continue;
                    }
                    if (winsock::recv(sock, buf, sizeof buf, 0) <= 0) break;
                }
                setState(EState::Busy);
                break;
            }
            case EStep::Close:
                // Returning skips any steps left; serve then closes the socket.
                return;
        }
    }
}

// A head of 40 bytes saying Content-Length 5 gives uWanted 45, and true comes once 45 bytes are
// in, with any bytes past that kept in the string. False comes on a receive of 0 or an error, on
// stop, or once the real-time deadline has passed.
bool ScriptedOrigin::readRequestFrom(winsock::SOCKET sock, std::string* pstrRequest) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    std::size_t uHeadEnd = std::string::npos;
    std::size_t uWanted = 0;
    for (;;) {
        if (uHeadEnd == std::string::npos) {
            uHeadEnd = pstrRequest->find("\r\n\r\n");
            if (uHeadEnd != std::string::npos) {
                uHeadEnd += 4;
                uWanted = uHeadEnd + contentLength(pstrRequest->substr(0, uHeadEnd));
            }
        }
        if (uHeadEnd != std::string::npos && pstrRequest->size() >= uWanted) return true;
        // The deadline is checked before each wait, so a peer that trickles bytes still gets no
        // more than kRequestTimeoutMs in all.
        if (std::chrono::steady_clock::now() >= deadline || !waitReadable(sock, kSliceMs)) {
            if (isStopping() || std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        char buf[4096];
        const int iGot = winsock::recv(sock, buf, sizeof buf, 0);
        if (iGot <= 0) return false;
        pstrRequest->append(buf, static_cast<std::size_t>(iGot));
    }
}

bool ScriptedOrigin::waitReadable(winsock::SOCKET sock, unsigned uTimeoutMs) {
    // Gives false at once when stopping, which is how every slice loop notices the destructor.
    if (isStopping()) return false;
    return isReadableNow(sock, static_cast<long>(uTimeoutMs) * 1000);
}

bool ScriptedOrigin::isStopping() const {
    std::lock_guard<std::mutex> lock(mutex);
    return bStop;
}

void ScriptedOrigin::setState(EState eNew) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        eState = eNew;
    }
    // Notifies after unlocking, so waitSettled and the other waiters look at the new state.
    cond.notify_all();
}

}  // namespace testsupport
