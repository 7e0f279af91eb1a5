#include "platform/Winsock.h"

#include "platform/Kernel.h"
#include "platform/SocketHook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Inside the namespace, so the Windows names win over the C library's of the same spelling.
namespace winsock {
namespace {

sockaddr_in loopback(u_short uPort) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uPort);
    sa.sin_addr.s_addr = htonl(0x7f000001u);
    return sa;
}

// A listening socket on a loopback port chosen by the system.
struct Listener {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_short uPort = 0;
    Listener() {
        sockaddr_in sa = loopback(0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(listen(s, SOMAXCONN), 0);
        int len = sizeof sa;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        uPort = ntohs(sa.sin_port);
    }
    ~Listener() { closesocket(s); }
};

// A connected pair over loopback: client and the accepted server side.
struct Pair {
    Listener listener;
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET server = INVALID_SOCKET;
    Pair() {
        sockaddr_in sa = loopback(listener.uPort);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        server = accept(listener.s, nullptr, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
    }
    ~Pair() {
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != INVALID_SOCKET) closesocket(server);
    }
};

bool waitReadable(SOCKET s, long lMs = 5000) {
    fd_set set;
    fdZero(&set);
    fdSet(s, &set);
    timeval tv{lMs / 1000, (lMs % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) == 1 && fdIsSet(s, &set);
}

// The descriptors that sockets leave to the rest of the process, as the README promises them: the
// figure, not kReservedDescriptors, so that a change of the constant shows.
constexpr int kReserve = 16;

// For its lifetime, the process may open descriptors up to a limit just above the ones open now: at
// least nRoom more below the reserve (descriptors free below the highest open one add to that), then
// the reserve. The old limit comes back at destruction.
class LoweredDescriptorLimit {
  public:
    explicit LoweredDescriptorLimit(int nRoom) {
        if (getrlimit(RLIMIT_NOFILE, &old) != 0) return;
        // Above every open descriptor, so that none of them sits in the reserve.
        int nHighest = -1;
        const int nScan = old.rlim_cur < 65536 ? static_cast<int>(old.rlim_cur) : 65536;
        for (int fd = 0; fd < nScan; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) nHighest = fd;
        rlimit lowered = old;
        lowered.rlim_cur = static_cast<rlim_t>(nHighest + 1 + nRoom + kReserve);
        bSet = lowered.rlim_cur <= old.rlim_cur && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredDescriptorLimit() {
        if (bSet) setrlimit(RLIMIT_NOFILE, &old);
    }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
    bool isSet() const { return bSet; }

  private:
    rlimit old{};
    bool bSet = false;
};

// Descriptors closed at scope end.
struct Descriptors {
    std::vector<int> vec;
    ~Descriptors() {
        for (int fd : vec) ::close(fd);
    }
    // Makes sockets until socket fails (at most 65536); the error code of that failure.
    int fillWithSockets() {
        for (int i = 0; i < 65536; ++i) {
            const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
            if (s == INVALID_SOCKET) return WSAGetLastError();
            vec.push_back(s);
        }
        return 0;
    }
    // Opens /dev/null until that fails (at most uMax times); how many it opened.
    size_t fillWithFiles(size_t uMax) {
        while (vec.size() < uMax) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            vec.push_back(fd);
        }
        return vec.size();
    }
};

// A type whose virtual call a sanitizer's runtime has not checked before the test makes it.
struct Probe {
    virtual ~Probe() = default;
    virtual int answer() const { return 1; }
};
struct ProbeAnswer : Probe {
    int answer() const override { return 42; }
};

TEST(Winsock, SocketsLeaveTheLastDescriptorsOfTheLimitToTheRestOfTheProcess) {
    const int nRoom = 8;
    LoweredDescriptorLimit limit(nRoom);
    ASSERT_TRUE(limit.isSet());
    Descriptors sockets;
    EXPECT_EQ(sockets.fillWithSockets(), WSAEMFILE);
    EXPECT_GE(sockets.vec.size(), static_cast<size_t>(nRoom));

    // Every socket that may be made is open, and the rest of the process still has its descriptors:
    // a file, a pipe, or the sanitizers' runtime (which needs two of them for some of its checks, as
    // of a virtual call on a type it has not met yet).
    const std::unique_ptr<Probe> pProbe = std::make_unique<ProbeAnswer>();
    EXPECT_EQ(pProbe->answer(), 42);
    {
        Descriptors others;
        EXPECT_EQ(others.fillWithFiles(kReserve + 1), static_cast<size_t>(kReserve))
            << "then the limit itself";
    }
    ::close(sockets.vec.back());
    sockets.vec.pop_back();
    const SOCKET again = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(again, INVALID_SOCKET) << "a socket closed makes room for the next";
    if (again != INVALID_SOCKET) sockets.vec.push_back(again);
}

TEST(Winsock, AcceptKeepsTheUpperHalfBelowTheReserveAndLeavesTheConnectionQueued) {
    Listener listener;
    u_long uOn = 1;
    ASSERT_EQ(ioctlsocket(listener.s, FIONBIO, &uOn), 0);  // a fault shows as a failure, not a hang
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(listener.uPort);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Room enough that the lowest descriptor free now lies in the lower half.
    LoweredDescriptorLimit limit(64);
    ASSERT_TRUE(limit.isSet());
    Descriptors sockets;
    ASSERT_EQ(sockets.fillWithSockets(), WSAEMFILE);

    EXPECT_EQ(accept(listener.s, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    // The highest socket sat just below the reserve: its place is one that a connection does not take.
    ::close(sockets.vec.back());
    sockets.vec.pop_back();
    EXPECT_EQ(accept(listener.s, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    // The lowest one sat in the lower half.
    ::close(sockets.vec.front());
    sockets.vec.erase(sockets.vec.begin());
    const SOCKET server = accept(listener.s, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET) << "the connection waited";
    ASSERT_EQ(send(client, "hi", 2, 0), 2);
    ASSERT_TRUE(waitReadable(server));
    char buf[4] = {};
    EXPECT_EQ(recv(server, buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
    closesocket(server);
    closesocket(client);
}

// Fails sockets made and sends with WSAENOBUFS and accepts with WSAEMFILE, and counts the calls it was
// asked about.
struct FailingSockets {
    int nCreates = 0;
    int nAccepts = 0;
    int nSends = 0;
    FailingSockets() { platform_test::setSocketFault(&answer, this); }
    ~FailingSockets() { platform_test::clearSocketFault(); }
    static int answer(platform_test::SocketCall call, void* pContext) {
        auto* pSelf = static_cast<FailingSockets*>(pContext);
        switch (call) {
            case platform_test::SocketCall::Create: ++pSelf->nCreates; return WSAENOBUFS;
            case platform_test::SocketCall::Accept: ++pSelf->nAccepts; return WSAEMFILE;
            case platform_test::SocketCall::Send: ++pSelf->nSends; return WSAENOBUFS;
        }
        return 0;
    }
};

TEST(Winsock, SocketFaultFailsSocketAndAcceptUntilCleared) {
    Listener listener;
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(listener.uPort);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    {
        FailingSockets fault;
        EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
        EXPECT_EQ(accept(listener.s, nullptr, nullptr), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
        EXPECT_EQ(fault.nCreates, 1);
        EXPECT_EQ(fault.nAccepts, 1);
    }
    const SOCKET server = accept(listener.s, nullptr, nullptr);
    EXPECT_NE(server, INVALID_SOCKET) << "the connection stayed queued";
    const SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(other, INVALID_SOCKET);
    closesocket(other);
    closesocket(server);
    closesocket(client);
}

// A failed send sends nothing and leaves the connection as it was: the next send goes out.
TEST(Winsock, SocketFaultFailsSendWithoutSendingUntilCleared) {
    Pair p;
    {
        FailingSockets fault;
        EXPECT_EQ(send(p.server, "lost", 4, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
        EXPECT_EQ(fault.nSends, 1);
    }
    ASSERT_EQ(send(p.server, "hi", 2, 0), 2);
    ASSERT_TRUE(waitReadable(p.client));
    char buf[8] = {};
    EXPECT_EQ(recv(p.client, buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
}

TEST(Winsock, PendingByteCountGrowsWithArrivingBytes) {
    Pair p;
    u_long uCount = 99;
    ASSERT_EQ(ioctlsocket(p.server, FIONREAD, &uCount), 0);
    EXPECT_EQ(uCount, 0u);
    ASSERT_EQ(send(p.client, "hello", 5, 0), 5);
    ASSERT_TRUE(waitReadable(p.server));
    ASSERT_EQ(ioctlsocket(p.server, FIONREAD, &uCount), 0);
    EXPECT_EQ(uCount, 5u);
    char buf[8];
    EXPECT_EQ(recv(p.server, buf, 2, 0), 2);
    ASSERT_EQ(ioctlsocket(p.server, FIONREAD, &uCount), 0);
    EXPECT_EQ(uCount, 3u);
}

TEST(Winsock, AtMarkQueryAnswersTrueWhileNoUrgentDataWaits) {
    Pair p;
    u_long uAtMark = 0;
    ASSERT_EQ(ioctlsocket(p.server, SIOCATMARK, &uAtMark), 0);
    EXPECT_NE(uAtMark, 0u) << "nothing urgent has arrived";

    ASSERT_EQ(send(p.client, "ab", 2, 0), 2);
    ASSERT_EQ(send(p.client, "!", 1, MSG_OOB), 1);
    ASSERT_TRUE(waitReadable(p.server));
    for (int i = 0; i < 100; ++i) {  // the urgent byte may trail the plain ones by a moment
        ASSERT_EQ(ioctlsocket(p.server, SIOCATMARK, &uAtMark), 0);
        if (uAtMark == 0) break;
        Sleep(10);
    }
    EXPECT_EQ(uAtMark, 0u) << "urgent data waits";

    char c = 0;
    ASSERT_EQ(recv(p.server, &c, 1, MSG_OOB), 1);
    EXPECT_EQ(c, '!');
    ASSERT_EQ(ioctlsocket(p.server, SIOCATMARK, &uAtMark), 0);
    EXPECT_NE(uAtMark, 0u) << "the urgent byte was read";
}

TEST(Winsock, SendToClosedPeerFailsInsteadOfEndingTheProcess) {
    Pair p;
    closesocket(p.server);
    p.server = INVALID_SOCKET;
    const std::vector<char> chunk(4096, 'x');
    int rc = 0;
    for (int i = 0; i < 200 && rc != SOCKET_ERROR; ++i) {
        rc = send(p.client, chunk.data(), static_cast<int>(chunk.size()), 0);
        Sleep(1);
    }
    ASSERT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

// Fills the socket (made non-blocking) until it takes no more: the peer's receive window and our send
// buffer are full. Returns the bytes it took.
size_t fillUntilFull(SOCKET s) {
    u_long uOn = 1;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &uOn), 0);
    const std::vector<char> chunk(65536, 'f');
    size_t uTaken = 0;
    for (int i = 0; i < 10000; ++i) {
        const int n = send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (n == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        uTaken += static_cast<size_t>(n);
    }
    return uTaken;
}

// The unacknowledged count stays while the peer reads nothing and falls as soon as it reads.
TEST(Winsock, UnacknowledgedBytesTellAReadingPeerFromAStoppedOne) {
    Pair p;
    u_long uUnacked = 99;
    ASSERT_EQ(unacknowledgedBytes(p.server, &uUnacked), 0);
    EXPECT_EQ(uUnacked, 0u) << "nothing sent yet";
    const size_t uSent = fillUntilFull(p.server);
    ASSERT_GT(uSent, 0u);
    Sleep(50);
    u_long uStalled = 0;
    ASSERT_EQ(unacknowledgedBytes(p.server, &uStalled), 0);
    EXPECT_GT(uStalled, 0u) << "the peer's window is full";
    EXPECT_LE(uStalled, uSent);
    Sleep(50);
    ASSERT_EQ(unacknowledgedBytes(p.server, &uUnacked), 0);
    EXPECT_EQ(uUnacked, uStalled) << "a peer that reads nothing takes nothing in";

    std::vector<char> buf(uSent);
    size_t uRead = 0;
    while (uRead < uSent && waitReadable(p.client, 2000)) {
        const int n = recv(p.client, buf.data(), static_cast<int>(buf.size() - uRead), 0);
        if (n <= 0) break;
        uRead += static_cast<size_t>(n);
    }
    EXPECT_EQ(uRead, uSent);
    for (int i = 0; i < 100; ++i) {  // the last acknowledgement may trail the read by a moment
        ASSERT_EQ(unacknowledgedBytes(p.server, &uUnacked), 0);
        if (uUnacked == 0) break;
        Sleep(10);
    }
    EXPECT_EQ(uUnacked, 0u) << "every byte was taken in";
    EXPECT_EQ(unacknowledgedBytes(INVALID_SOCKET, &uUnacked), SOCKET_ERROR);
}

// For a peer on this machine the system tells what its program read, read by read, also when its
// system has not acknowledged all that it holds (a small receive buffer, full).
TEST(Winsock, PeerReadBytesGrowWithEachReadOfALocalPeer) {
    for (int nReceiveBuffer : {0, 65536}) {
        SCOPED_TRACE(nReceiveBuffer);
        Listener listener;
        const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
        if (nReceiveBuffer != 0) {
            ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&nReceiveBuffer), 4),
                      0);
        }
        sockaddr_in sa = loopback(listener.uPort);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const SOCKET server = accept(listener.s, nullptr, nullptr);
        std::uint64_t uuRead = 99;
        ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
        EXPECT_EQ(uuRead, 0u);
        ASSERT_GT(fillUntilFull(server), 0u);
        ASSERT_TRUE(waitReadable(client));
        ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
        EXPECT_EQ(uuRead, 0u);
        char buf[1000];
        ASSERT_EQ(recv(client, buf, sizeof buf, 0), 1000);
        ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
        EXPECT_EQ(uuRead, 1000u);
        ASSERT_EQ(recv(client, buf, 24, 0), 24);
        ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
        EXPECT_EQ(uuRead, 1024u);
        ASSERT_EQ(peerReadBytes(client, &uuRead), 0) << "either end asks about the other";
        EXPECT_EQ(uuRead, 0u);
        closesocket(client);
        closesocket(server);
    }
    const SOCKET unconnected = socket(AF_INET, SOCK_STREAM, 0);
    std::uint64_t uuRead = 0;
    EXPECT_EQ(peerReadBytes(unconnected, &uuRead), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    closesocket(unconnected);
}

// A close made abortive with SO_LINGER drops what waits to be sent and resets the peer, which so learns
// that the stream was cut; a plain close ends the stream in order after every byte.
TEST(Winsock, LingerOfZeroSecondsMakesTheCloseAReset) {
    for (bool bAbortive : {false, true}) {
        SCOPED_TRACE(bAbortive ? "abortive" : "plain");
        Pair p;
        const size_t uSent = fillUntilFull(p.server);
        if (bAbortive) {
            const linger abortive{1, 0};
            ASSERT_EQ(setsockopt(p.server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                                 sizeof abortive),
                      0);
        }
        ASSERT_EQ(closesocket(p.server), 0);
        p.server = INVALID_SOCKET;
        std::vector<char> buf(65536);
        size_t uRead = 0;
        int nLast = 0;
        int nError = 0;
        while (waitReadable(p.client, 5000)) {
            nLast = recv(p.client, buf.data(), static_cast<int>(buf.size()), 0);
            if (nLast <= 0) {
                nError = nLast < 0 ? WSAGetLastError() : 0;
                break;
            }
            uRead += static_cast<size_t>(nLast);
        }
        if (bAbortive) {
            EXPECT_EQ(nLast, SOCKET_ERROR);
            EXPECT_EQ(nError, WSAECONNRESET);
            EXPECT_LT(uRead, uSent);
        } else {
            EXPECT_EQ(nLast, 0) << "an orderly end";
            EXPECT_EQ(uRead, uSent);
        }
    }
    const linger abortive{1, 0};
    Pair p;
    EXPECT_EQ(setsockopt(p.server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), 2),
              SOCKET_ERROR)
        << "a record that is too short";
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(Winsock, SendBufferReadsBackTheValueSetAndReuseTakesOneByte) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    const int uSet = 131072;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&uSet), 4), 0);
    int value = 0;
    int len = sizeof value;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value), &len), 0);
    EXPECT_EQ(value, uSet);
    EXPECT_EQ(len, 4);

    const char one = 1;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, 1), 0);
    len = sizeof value;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&value), &len), 0);
    EXPECT_EQ(value, 1);
    closesocket(s);
}

TEST(Winsock, ReadinessPollWorksForSocketNumbersAbove1024) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 2100 && lim.rlim_max >= 2100) {
        lim.rlim_cur = 2100;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 2100) GTEST_SKIP() << "descriptor limit too low";

    Pair p;
    const SOCKET high = 2050;
    ASSERT_EQ(dup2(p.server, high), high);
    fd_set rd, wr;
    fdZero(&rd);
    fdSet(high, &rd);
    fdZero(&wr);
    fdSet(high, &wr);
    timeval zero{0, 0};
    EXPECT_EQ(select(0, &rd, &wr, nullptr, &zero), 1);
    EXPECT_EQ(rd.fd_count, 0u) << "nothing to read yet";
    EXPECT_TRUE(fdIsSet(high, &wr));

    ASSERT_EQ(send(p.client, "z", 1, 0), 1);
    EXPECT_TRUE(waitReadable(high));
    char c = 0;
    EXPECT_EQ(recv(high, &c, 1, 0), 1);
    EXPECT_EQ(c, 'z');
    closesocket(high);
}

TEST(Winsock, SelectOnSocketThatIsNotOpenFails) {
    fd_set rd;
    fdZero(&rd);
    fdSet(1999, &rd);
    timeval zero{0, 0};
    EXPECT_EQ(select(0, &rd, nullptr, nullptr, &zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Winsock, NonBlockingCallsReportWouldBlock) {
    Pair p;
    u_long uOn = 1;
    ASSERT_EQ(ioctlsocket(p.server, FIONBIO, &uOn), 0);
    char buf[4];
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(ioctlsocket(p.listener.s, FIONBIO, &uOn), 0);
    EXPECT_EQ(accept(p.listener.s, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // A full send buffer takes part of a large send, then nothing at all.
    const std::vector<char> big(8 << 20, 'b');
    int rc = send(p.server, big.data(), static_cast<int>(big.size()), 0);
    ASSERT_GT(rc, 0);
    EXPECT_LT(rc, static_cast<int>(big.size()));
    rc = send(p.server, big.data(), static_cast<int>(big.size()), 0);
    for (int i = 0; i < 10 && rc > 0; ++i) rc = send(p.server, big.data(), static_cast<int>(big.size()), 0);
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// Discarded bytes leave the stream as received ones do, in order, without a buffer to hold them.
TEST(Winsock, DiscardTakesBytesOffTheStreamAndTellsTheEndAsReceiveDoes) {
    Pair p;
    u_long uOn = 1;
    ASSERT_EQ(ioctlsocket(p.server, FIONBIO, &uOn), 0);
    EXPECT_EQ(discardReceived(p.server, 100), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(send(p.client, "abcdefghijk", 11, 0), 11);
    ASSERT_TRUE(waitReadable(p.server));
    u_long uWaiting = 0;
    for (int i = 0; i < 100 && uWaiting < 11; ++i, Sleep(1)) ioctlsocket(p.server, FIONREAD, &uWaiting);
    ASSERT_EQ(uWaiting, 11u);
    EXPECT_EQ(discardReceived(p.server, 5), 5);
    char buf[16];
    ASSERT_EQ(recv(p.server, buf, 2, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "fg");
    EXPECT_EQ(discardReceived(p.server, 100), 4) << "what waits, fewer than asked";
    EXPECT_EQ(discardReceived(p.server, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    ASSERT_EQ(shutdown(p.client, SD_SEND), 0);
    ASSERT_TRUE(waitReadable(p.server));
    EXPECT_EQ(discardReceived(p.server, 100), 0);
}

// One wait on many sockets: it ends when one of them is ready or at its time-out, and tells which.
TEST(Winsock, PollWaitsOnManySocketsAndTellsWhichAreReady) {
    Pair quiet;
    Pair sending;
    Pair closing;
    ASSERT_EQ(send(sending.client, "x", 1, 0), 1);
    closesocket(closing.client);
    closing.client = INVALID_SOCKET;
    WSAPOLLFD fds[] = {
        {quiet.server, POLLRDNORM, 0},
        {INVALID_SOCKET, POLLRDNORM, 0},
        {sending.server, POLLRDNORM, 0},
        {closing.server, POLLRDNORM, 0},
        {quiet.server, POLLWRNORM, 0},
        {1999, POLLRDNORM, 0},
    };
    ASSERT_TRUE(waitReadable(sending.server));
    ASSERT_TRUE(waitReadable(closing.server));
    EXPECT_EQ(WSAPoll(fds, 6, 5000), 4);
    EXPECT_EQ(fds[0].revents, 0) << "nothing to read";
    EXPECT_EQ(fds[1].revents, 0) << "skipped";
    EXPECT_EQ(fds[2].revents, POLLRDNORM);
    EXPECT_EQ(fds[3].revents, POLLRDNORM) << "its end is read by the next receive";
    EXPECT_EQ(fds[4].revents, POLLWRNORM);
    EXPECT_EQ(fds[5].revents, POLLNVAL);

    const DWORD uStart = GetTickCount();
    EXPECT_EQ(WSAPoll(fds, 2, 30), 0);
    EXPECT_GE(GetTickCount() - uStart, 29u);
    EXPECT_EQ(fds[0].revents, 0);
}

TEST(Winsock, BlockingSendHandsOverEveryByte) {
    Pair p;
    const std::size_t uSize = 6 << 20;
    std::vector<char> data(uSize);
    for (std::size_t i = 0; i < uSize; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    std::vector<char> got;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            const int n = recv(p.server, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(send(p.client, data.data(), static_cast<int>(uSize), 0), static_cast<int>(uSize));
    closesocket(p.client);
    p.client = INVALID_SOCKET;
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST(Winsock, ShutdownOfTheSendingSideEndsThePeersStreamAndThisSideStillReceives) {
    Pair p;
    ASSERT_EQ(send(p.client, "ab", 2, 0), 2);
    ASSERT_EQ(shutdown(p.client, SD_SEND), 0);
    ASSERT_TRUE(waitReadable(p.server));
    char buf[4] = {};
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), 2);
    ASSERT_TRUE(waitReadable(p.server)) << "the end of the client's stream is there to read";
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), 0);
    ASSERT_EQ(send(p.server, "yz", 2, 0), 2);
    ASSERT_TRUE(waitReadable(p.client));
    EXPECT_EQ(recv(p.client, buf, sizeof buf, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "yz");
    EXPECT_EQ(send(p.client, "x", 1, 0), SOCKET_ERROR) << "nothing more goes out";
    EXPECT_EQ(shutdown(p.client, 7), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST(Winsock, ConnectToPortWithoutListenerIsRefused) {
    u_short uPort = 0;
    {
        Listener l;  // learn a free port, then give it up
        uPort = l.uPort;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(uPort);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
}

TEST(Winsock, PeerNameGivesTheClientsAddressAndPort) {
    Pair p;
    sockaddr_in local{}, peer{};
    int len = sizeof local;
    ASSERT_EQ(getsockname(p.client, reinterpret_cast<sockaddr*>(&local), &len), 0);
    len = sizeof peer;
    ASSERT_EQ(getpeername(p.server, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(peer.sin_port, local.sin_port);
    EXPECT_STREQ(inet_ntoa(peer.sin_addr), "127.0.0.1");
    len = 4;
    EXPECT_EQ(getpeername(p.server, reinterpret_cast<sockaddr*>(&peer), &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(Winsock, LooksUpLocalhostByNameAndByAddress) {
    hostent* h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    in_addr a{};
    std::memcpy(&a.s_addr, h->h_addr_list[0], 4);
    EXPECT_STREQ(inet_ntoa(a), "127.0.0.1");

    const u_long uLoop = inet_addr("127.0.0.1");
    h = gethostbyaddr(reinterpret_cast<const char*>(&uLoop), 4, AF_INET);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "localhost");

    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    const int code = WSAGetLastError();
    EXPECT_TRUE(code == WSAHOST_NOT_FOUND || code == WSATRY_AGAIN || code == WSANO_DATA) << code;
}

TEST(Winsock, AddressTextConversions) {
    struct Row {
        const char* name;
        const char* text;
        u_long uHostOrder;
    } rows[] = {
        {"loopback", "127.0.0.1", 0x7f000001u},
        {"zero", "0.0.0.0", 0},
        {"top", "192.168.255.254", 0xc0a8fffeu},
        {"not an address", "abc", INADDR_NONE},
        {"part too large", "1.2.3.256", INADDR_NONE},
        {"empty", "", INADDR_NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const u_long u = inet_addr(row.text);
        EXPECT_EQ(u, row.uHostOrder == INADDR_NONE ? INADDR_NONE : htonl(row.uHostOrder));
        if (row.uHostOrder != INADDR_NONE) {
            EXPECT_STREQ(inet_ntoa(in_addr{u}), row.text);
        }
    }
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohs(htons(81)), 81);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

TEST(Winsock, FdSetHelpersKeepOneEntryPerSocket) {
    fd_set set;
    fdZero(&set);
    fdSet(5, &set);
    fdSet(5, &set);
    fdSet(7, &set);
    EXPECT_EQ(set.fd_count, 2u);
    fdClr(5, &set);
    EXPECT_FALSE(fdIsSet(5, &set));
    EXPECT_TRUE(fdIsSet(7, &set));
    for (int i = 0; i < 100; ++i) fdSet(100 + i, &set);
    EXPECT_EQ(set.fd_count, WSA_FD_SETSIZE);
}

}  // namespace
}  // namespace winsock
