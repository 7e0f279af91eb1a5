#include "platform/PosixSockets.h"

#include "platform/AcknowledgementsHook.h"
#include "platform/PeerReadsHook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/tcp.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace posix_sockets {
namespace {

Endpoint endpoint(const char* szAddr, std::uint16_t uPort) {
    Endpoint ep;
    inet_pton(AF_INET, szAddr, &ep.uAddr);
    ep.uPort = htons(uPort);
    return ep;
}

// One socket-table message, for the socket at `own` connected to `remote`, with its TCP counts; bytes()
// lays it out as the system sends it.
struct Reply {
    nlmsghdr header{};
    inet_diag_msg message{};
    rtattr infoAttr{};
    tcp_info info{};

    static constexpr std::size_t kSize = NLMSG_HDRLEN + sizeof(inet_diag_msg) + RTA_LENGTH(sizeof(tcp_info));
    std::vector<char> bytes() const {
        std::vector<char> vec(kSize);
        std::memcpy(vec.data(), &header, sizeof header);
        std::memcpy(vec.data() + NLMSG_HDRLEN, &message, sizeof message);
        std::memcpy(vec.data() + NLMSG_HDRLEN + sizeof message, &infoAttr, sizeof infoAttr);
        std::memcpy(vec.data() + NLMSG_HDRLEN + sizeof message + RTA_LENGTH(0), &info, sizeof info);
        return vec;
    }
};

Reply replyFor(Endpoint own, Endpoint remote, std::uint64_t uuReceived, std::uint32_t uUnread) {
    Reply r;
    r.header.nlmsg_len = Reply::kSize;
    r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    r.message.idiag_family = AF_INET;
    r.message.idiag_state = 1;  // established
    r.message.id.idiag_src[0] = own.uAddr;
    r.message.id.idiag_sport = own.uPort;
    r.message.id.idiag_dst[0] = remote.uAddr;
    r.message.id.idiag_dport = remote.uPort;
    r.message.idiag_rqueue = uUnread;
    r.infoAttr.rta_type = INET_DIAG_INFO;
    r.infoAttr.rta_len = RTA_LENGTH(sizeof r.info);
    r.info.tcpi_bytes_received = uuReceived;
    return r;
}

// The answer is the asking socket's own peer's, or none: a reply about any other socket (a listener
// that took the question, another connection, an error) never gives a number.
TEST(PosixSockets, PeerReplyIsTakenOnlyFromTheAskingSocketsPeer) {
    const Endpoint peer = endpoint("127.0.0.2", 40001);
    const Endpoint local = endpoint("127.0.0.1", 8075);
    struct Row {
        const char* name;
        std::function<void(Reply*)> change;
        std::size_t uCut;  // bytes left out at the end of the message
        bool bTaken;
    } rows[] = {
        {"the peer's own socket", [](Reply*) {}, 0, true},
        {"an error reply", [](Reply* r) { r->header.nlmsg_type = NLMSG_ERROR; }, 0, false},
        {"a listener", [](Reply* r) { r->message.idiag_state = 10; }, 0, false},
        {"a closing socket", [](Reply* r) { r->message.idiag_state = 6; }, 0, false},
        {"another family", [](Reply* r) { r->message.idiag_family = AF_INET6; }, 0, false},
        {"another source address", [local](Reply* r) { r->message.id.idiag_src[0] = local.uAddr; }, 0, false},
        {"another source port", [](Reply* r) { r->message.id.idiag_sport = htons(40002); }, 0, false},
        {"another destination address", [](Reply* r) { r->message.id.idiag_dst[0] = 0; }, 0, false},
        {"another destination port", [](Reply* r) { r->message.id.idiag_dport = htons(8076); }, 0, false},
        {"no counts", [](Reply* r) { r->infoAttr.rta_type = INET_DIAG_INFO + 1; }, 0, false},
        {"counts without the received bytes",
         [](Reply* r) { r->infoAttr.rta_len = RTA_LENGTH(offsetof(tcp_info, tcpi_bytes_received)); }, 0, false},
        {"counts beyond the message", [](Reply* r) { r->infoAttr.rta_len += 8; }, 0, false},
        {"a message shorter than its length says", [](Reply*) {}, 8, false},
        {"fewer bytes than a message head", [](Reply*) {}, Reply::kSize - 8, false},
        {"a length beyond the bytes received", [](Reply* r) { r->header.nlmsg_len += 8; }, 0, false},
        {"a length short of a record", [](Reply* r) { r->header.nlmsg_len = NLMSG_LENGTH(8); }, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply r = replyFor(peer, local, 5000, 1234);
        row.change(&r);
        std::uint64_t uuRead = 7;
        const std::vector<char> vecBytes = r.bytes();
        EXPECT_EQ(readPeerRead(vecBytes.data(), vecBytes.size() - row.uCut, peer, local, &uuRead), row.bTaken);
        EXPECT_EQ(uuRead, row.bTaken ? 5000u - 1234u : 7u);
    }
}

// A TCP listener on a loopback port the system picked, and sockets that are closed with the object.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds) closeFd(fd);
    }
    int add(int fd) {
        EXPECT_GE(fd, 0);
        fds.push_back(fd);
        return fd;
    }
    int listener(Endpoint* pAt) {
        const int fd = add(createTcp4(0));
        *pAt = endpoint("127.0.0.1", 0);
        EXPECT_EQ(bindTo(fd, *pAt), 0);
        EXPECT_EQ(listenOn(fd, 16), 0);
        EXPECT_EQ(localName(fd, pAt), 0);
        return fd;
    }
    // A connection from a client bound to szClientAddr; returns the server's end, *pClient the other.
    int pair(const char* szClientAddr, int* pClient) {
        Endpoint at;
        const int l = listener(&at);
        *pClient = add(createTcp4(0));
        EXPECT_EQ(bindTo(*pClient, endpoint(szClientAddr, 0)), 0);
        EXPECT_EQ(connectTo(*pClient, at, 5000), 0);
        return add(acceptFrom(l, nullptr, 0));
    }
};

bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

// The descriptor that the next one opened takes.
int lowestFreeDescriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
}

// A connection takes a descriptor only in the lower half of those below the reserve. With n the lowest
// free descriptor, a reserve that leaves 2n descriptors below it makes n the first of the upper half,
// one that leaves 2n + 2 the last of the lower half. The reserve is reckoned from the limit in force,
// so no descriptor needs to be taken up and the limit stays as it is.
TEST(PosixSockets, AcceptTakesOnlyTheLowerHalfOfTheDescriptorsBelowTheReserve) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
        GTEST_SKIP() << "no descriptor limit to reckon a reserve from";
    const struct Row {
        const char* name;
        int nBeyond;  // descriptors below the reserve beyond twice the lowest free one
        bool bTaken;
    } rows[] = {
        {"the lowest free descriptor is the first of the upper half", 0, false},
        {"the lowest free descriptor is the last of the lower half", 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sockets s;
        Endpoint at;
        const int listening = s.listener(&at);
        ASSERT_EQ(setNonBlocking(listening, true), 0);  // a connection not queued fails, not hangs
        const int client = s.add(createTcp4(0));
        ASSERT_EQ(connectTo(client, at, 5000), 0);
        const int nFree = lowestFreeDescriptor();
        ASSERT_GE(nFree, 0);
        const int nReserved = static_cast<int>(limit.rlim_cur) - (2 * nFree + row.nBeyond);
        errno = 0;
        const int fd = acceptFrom(listening, nullptr, nReserved);
        if (row.bTaken) {
            EXPECT_EQ(s.add(fd), nFree);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, EMFILE);
        if (fd >= 0) s.add(fd);
        EXPECT_GE(s.add(acceptFrom(listening, nullptr, 0)), 0) << "the connection stayed queued";
    }
}

// The client's own address is asked for, not ours: a client on another loopback address is seen too.
TEST(PosixSockets, PeerOnAnotherLocalAddressIsSeenReading) {
    Sockets s;
    int client = -1;
    const int server = s.pair("127.0.0.2", &client);
    ASSERT_EQ(sendBytes(server, std::vector<char>(3000, 'r').data(), 3000, false), 3000);
    ASSERT_TRUE(waitReadable(client));
    std::uint64_t uuRead = 99;
    ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
    EXPECT_EQ(uuRead, 0u);
    char buf[1000];
    ASSERT_EQ(recvBytes(client, buf, sizeof buf, false, false), 1000);
    ASSERT_EQ(peerReadBytes(server, &uuRead), 0);
    EXPECT_EQ(uuRead, 1000u);
}

// A peer elsewhere whose port is one that listens here: the system's table answers the question with
// that listener, which is no answer about the peer. A connected datagram socket asks the same question
// about a TCP listener's address on this machine.
TEST(PosixSockets, ListenerThatTakesTheQuestionIsNoAnswer) {
    Sockets s;
    Endpoint at;
    s.listener(&at);
    const int udp = s.add(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = at.uAddr;
    sa.sin_port = at.uPort;
    ASSERT_EQ(connect(udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::uint64_t uuRead = 7;
    EXPECT_EQ(peerReadBytes(udp, &uuRead), -1);
    EXPECT_EQ(uuRead, 7u);
}

TEST(PosixSockets, HiddenPeerReadsAreNotAnswered) {
    Sockets s;
    int client = -1;
    const int server = s.pair("127.0.0.1", &client);
    std::uint64_t uuRead = 7;
    platform_test::hidePeerReads(true);
    EXPECT_EQ(peerReadBytes(server, &uuRead), -1);
    platform_test::hidePeerReads(false);
    EXPECT_EQ(uuRead, 7u);
    EXPECT_EQ(peerReadBytes(server, &uuRead), 0);
    EXPECT_EQ(uuRead, 0u);
}

// While acknowledgements are withheld, every byte sent counts as unacknowledged, also once the peer
// read them all; the system's count comes back with the hook.
TEST(PosixSockets, WithheldAcknowledgementsLeaveEveryByteSentUnacknowledged) {
    Sockets s;
    int client = -1;
    const int server = s.pair("127.0.0.1", &client);
    ASSERT_EQ(sendBytes(server, std::vector<char>(3000, 'a').data(), 3000, false), 3000);
    std::vector<char> buf(3000);
    std::size_t uRead = 0;
    while (uRead < buf.size() && waitReadable(client)) {
        const long n = recvBytes(client, buf.data() + uRead, buf.size() - uRead, false, false);
        if (n <= 0) break;
        uRead += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(uRead, 3000u);
    int nUnacked = -1;
    for (int i = 0; i < 500; ++i) {  // the acknowledgement may trail the read by a moment
        ASSERT_EQ(unacknowledgedBytes(server, &nUnacked), 0);
        if (nUnacked == 0) break;
        usleep(1000);
    }
    ASSERT_EQ(nUnacked, 0) << "the peer took every byte in";
    platform_test::withholdAcknowledgements(true);
    const int nWithheld = unacknowledgedBytes(server, &nUnacked);
    platform_test::withholdAcknowledgements(false);
    EXPECT_EQ(nWithheld, 0);
    EXPECT_EQ(nUnacked, 3000);
    ASSERT_EQ(unacknowledgedBytes(server, &nUnacked), 0);
    EXPECT_EQ(nUnacked, 0);
}

// Where the system keeps no count of unacknowledged bytes (a descriptor that is no socket, a closed
// one, a listening socket) the call fails, acknowledgements withheld or not: a count of 0 would tell
// that the peer took in every byte, and a stopped peer would pass for one that read it all. A
// listening socket answers the question that the withheld count adds (TCP_INFO), so there only the
// system's count itself refuses.
TEST(PosixSockets, UnacknowledgedCountOfADescriptorThatIsNotAConnectedTcpSocketFails) {
    Sockets s;
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    s.add(pipeEnds[0]);
    s.add(pipeEnds[1]);
    Endpoint at;
    const int listening = s.listener(&at);
    const int device = s.add(open("/dev/null", O_RDWR | O_CLOEXEC));
    const int closed = createTcp4(0);  // made last, so that nothing takes its number again
    ASSERT_GE(closed, 0);
    ASSERT_EQ(closeFd(closed), 0);
    const struct Row {
        const char* name;
        int fd;
    } rows[] = {
        {"read end of a pipe", pipeEnds[0]}, {"write end of a pipe", pipeEnds[1]},
        {"listening TCP socket", listening}, {"character device", device},
        {"closed descriptor", closed},
    };
    for (const bool bWithheld : {false, true}) {
        platform_test::withholdAcknowledgements(bWithheld);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (bWithheld ? ", acknowledgements withheld" : ""));
            int nCount = 0;
            EXPECT_EQ(unacknowledgedBytes(row.fd, &nCount), -1);
        }
    }
    platform_test::withholdAcknowledgements(false);
}

}  // namespace
}  // namespace posix_sockets
