/*
 * A loopback TCP client and listener for tests, built on blocking Windows Sockets calls. Readiness
 * is checked with select, so a read happens only when data or the end of the stream is waiting.
 * The receive helpers differ in when they stop: a byte count, the end of the stream, or an end
 * that also tells a clean close from a reset. Each is bounded by a real-time deadline.
 */
#include "testsupport/LoopbackClient.h"

#include <chrono>

namespace testsupport {

namespace {

// A time limit in real time: tests that step the tick counter (ManualClock) stop it, and a wait on it
// would then never end.
class RealDeadline {
  public:
    explicit RealDeadline(unsigned uMs) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(uMs)) {}
    bool passed() const { return std::chrono::steady_clock::now() >= end; }

  private:
    std::chrono::steady_clock::time_point end;
};

winsock::sockaddr_in loopbackAddr(unsigned uPort) {
    winsock::sockaddr_in sa{};
    sa.sin_family = winsock::AF_INET;
    sa.sin_port = winsock::htons(static_cast<winsock::u_short>(uPort));
    sa.sin_addr.s_addr = winsock::htonl(0x7f000001u);
    return sa;
}

}  // namespace

bool waitReadable(winsock::SOCKET sock, unsigned uWaitMs) {
    winsock::fd_set set;
    winsock::fdZero(&set);
    winsock::fdSet(sock, &set);
    // Splits the milliseconds into seconds and microseconds, so 1500 gives 1 s and 500000 µs; 0
    // makes select return at once.
    winsock::timeval tv{static_cast<long>(uWaitMs / 1000), static_cast<long>(uWaitMs % 1000) * 1000};
    // Windows Sockets ignores the first argument; 1 means the single socket is readable, which
    // also holds when the peer closed or reset the stream.
    return winsock::select(0, &set, nullptr, nullptr, &tv) == 1;
}

LoopbackClient::LoopbackClient(unsigned uPort, int nReceiveBuffer)
    : sock(winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0)) {
    // Set before connecting, while the size can still shape the connection's receive window; 0
    // keeps the system's size.
    if (nReceiveBuffer != 0)
        winsock::setsockopt(sock, winsock::SOL_SOCKET, winsock::SO_RCVBUF,
                            reinterpret_cast<const char*>(&nReceiveBuffer), sizeof nReceiveBuffer);
    const winsock::sockaddr_in sa = loopbackAddr(uPort);
    // False when the socket could not be made or the connection was refused; the socket is kept
    // either way and closed by close or the destructor.
    bConnected = sock != winsock::INVALID_SOCKET &&
                 winsock::connect(sock, reinterpret_cast<const winsock::sockaddr*>(&sa), sizeof sa) == 0;
}

LoopbackClient::~LoopbackClient() { close(); }

unsigned LoopbackClient::localPort() const {
    winsock::sockaddr_in sa{};
    int len = sizeof sa;
    // 0 when the socket is invalid or unbound.
    if (winsock::getsockname(sock, reinterpret_cast<winsock::sockaddr*>(&sa), &len) != 0) return 0;
    return winsock::ntohs(sa.sin_port);
}

bool LoopbackClient::send(const std::string& strData) {
    // A partial send counts as failure, as does an error result of -1.
    return winsock::send(sock, strData.data(), static_cast<int>(strData.size()), 0) ==
           static_cast<int>(strData.size());
}

std::string LoopbackClient::receiveSome(unsigned uWaitMs) {
    // An empty result covers nothing arriving in time, the end of the stream and a failed read
    // alike.
    if (!waitReadable(sock, uWaitMs)) return {};
    char buf[65536];
    const int n = winsock::recv(sock, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string LoopbackClient::receive(std::size_t uCount, unsigned uTimeoutMs) {
    std::string s;
    const RealDeadline deadline(uTimeoutMs);
    char buf[65536];
    while (s.size() < uCount && !deadline.passed()) {
        // 50 ms slices keep the real-time deadline checked while nothing arrives.
        if (!waitReadable(sock, 50)) continue;
        // Never asks for more than is still missing, so bytes past uCount stay queued for the next
        // read.
        const std::size_t uWant = uCount - s.size() < sizeof buf ? uCount - s.size() : sizeof buf;
        const int n = winsock::recv(sock, buf, static_cast<int>(uWant), 0);
        // The end of the stream or an error stops the loop early, returning fewer than uCount
        // bytes.
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

std::string LoopbackClient::receiveUntilClosed(unsigned uTimeoutMs, bool* pbEnded) {
    std::string s;
    bool bEnded = false;
    const RealDeadline deadline(uTimeoutMs);
    char buf[65536];
    while (!bEnded && !deadline.passed()) {
        if (!waitReadable(sock, 50)) continue;
        const int n = winsock::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) bEnded = true;
        else s.append(buf, static_cast<std::size_t>(n));
    }
    if (pbEnded) *pbEnded = bEnded;
    return s;
}

std::string LoopbackClient::receiveToEnd(unsigned uTimeoutMs, EEnd* peEnd) {
    std::string s;
    *peEnd = EEnd::TimedOut;
    const RealDeadline deadline(uTimeoutMs);
    char buf[65536];
    while (!deadline.passed()) {
        if (!waitReadable(sock, 50)) continue;
        const int n = winsock::recv(sock, buf, sizeof buf, 0);
        if (n > 0) {
            s.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) *peEnd = EEnd::Clean;
        else if (winsock::WSAGetLastError() == winsock::WSAECONNRESET) *peEnd = EEnd::Reset;
        break;
    }
    return s;
}

// Half-closes the connection: the peer reads the end of the stream while this side can still
// receive.
bool LoopbackClient::endSending() { return winsock::shutdown(sock, winsock::SD_SEND) == 0; }

void LoopbackClient::close() {
    if (sock != winsock::INVALID_SOCKET) winsock::closesocket(sock);
    // Resetting the handle makes a second close, such as the destructor's after an explicit one,
    // do nothing.
    sock = winsock::INVALID_SOCKET;
    bConnected = false;
}

LoopbackListener::LoopbackListener() : sock(winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0)) {
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    winsock::sockaddr_in sa = loopbackAddr(0);
    if (winsock::bind(sock, reinterpret_cast<const winsock::sockaddr*>(&sa), sizeof sa) != 0 ||
        winsock::listen(sock, winsock::SOMAXCONN) != 0)
        return;
    int len = sizeof sa;
    if (winsock::getsockname(sock, reinterpret_cast<winsock::sockaddr*>(&sa), &len) == 0)
        uPort = winsock::ntohs(sa.sin_port);
}

LoopbackListener::~LoopbackListener() { close(); }

winsock::SOCKET LoopbackListener::accept(unsigned uWaitMs) {
    // INVALID_SOCKET when no connection is pending within uWaitMs; an accepted socket belongs to
    // the caller.
    if (!waitReadable(sock, uWaitMs)) return winsock::INVALID_SOCKET;
    return winsock::accept(sock, nullptr, nullptr);
}

void LoopbackListener::close() {
    if (sock != winsock::INVALID_SOCKET) winsock::closesocket(sock);
    sock = winsock::INVALID_SOCKET;
}

}  // namespace testsupport
