#include "platform/PosixSockets.h"
#include "platform/AcknowledgementsHook.h"
#include "platform/PeerReadsHook.h"
#include "platform/PublishedHook.h"
#include "platform/ResolverHook.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <climits>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/tcp.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posix_sockets {

namespace {

sockaddr_in toSockaddr(Endpoint ep) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = ep.uPort;
    sa.sin_addr.s_addr = ep.uAddr;
    return sa;
}

Endpoint fromSockaddr(const sockaddr_in& sa) { return Endpoint{sa.sin_addr.s_addr, sa.sin_port}; }

bool isNonBlocking(int fd, bool* pbNonBlocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    *pbNonBlocking = (flags & O_NONBLOCK) != 0;
    return true;
}

constinit platform_test::PublishedHook<platform_test::ReverseLookup> g_reverseLookupHook;
constinit std::atomic<bool> g_bPeerReadsHidden{false};
constinit std::atomic<bool> g_bAcknowledgementsWithheld{false};
// The state of an established TCP connection in the system's socket table.
constexpr unsigned char kTcpEstablished = 1;

int optionName(IntOption opt) {
    switch (opt) {
        case IntOption::ReuseAddr: return SO_REUSEADDR;
        case IntOption::SendBuffer: return SO_SNDBUF;
        case IntOption::ReceiveBuffer: return SO_RCVBUF;
    }
    return -1;
}

Lookup fromGaiError(int rc) {
    switch (rc) {
        case EAI_NONAME: return Lookup::NotFound;
#ifdef EAI_NODATA
        case EAI_NODATA: return Lookup::NoData;
#endif
        case EAI_ADDRFAMILY: return Lookup::NoData;
        case EAI_AGAIN: return Lookup::TryAgain;
        default: return Lookup::Failed;
    }
}

// Waits for one descriptor, going on after signals with the time that is left.
int pollOne(int fd, short events, int nTimeoutMs, short* pRevents) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        const int rc = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc < 0 && errno == EINTR) continue;
        if (rc > 0) *pRevents = p.revents;
        return rc;
    }
}

// The lowest of the last nReserved descriptors that the process may open; without a limit, a number
// that no descriptor reaches.
long long reserveLine(int nReserved) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return LLONG_MAX;
    return static_cast<long long>(limit.rlim_cur) - nReserved;
}

}  // namespace

int createTcp4(int nReserved) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && fd >= reserveLine(nReserved)) {
        close(fd);  // failing as the limit itself does
        errno = EMFILE;
        return -1;
    }
    return fd;
}

int closeFd(int fd) { return close(fd); }

int setNonBlocking(int fd, bool bOn) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, bOn ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int pendingBytes(int fd, int* pCount) { return ioctl(fd, FIONREAD, pCount); }

int urgentDataWaiting(int fd, bool* pbWaiting) {
    // Linux's own SIOCATMARK tells whether the read position has reached the mark, which is not the
    // question; the exceptional-condition event is raised exactly while urgent data waits unread.
    pollfd p{fd, POLLPRI, 0};
    int rc;
    do rc = poll(&p, 1, 0);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    *pbWaiting = (p.revents & POLLPRI) != 0;
    return 0;
}

int unacknowledgedBytes(int fd, int* pCount) {
    if (ioctl(fd, SIOCOUTQ, pCount) < 0) return -1;
    if (!g_bAcknowledgementsWithheld.load(std::memory_order_relaxed)) return 0;
    // What the peer acknowledged is added back. Asked after the queue, so that bytes acknowledged in
    // between count twice rather than not at all.
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) < 0) return -1;
    if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        errno = ENOPROTOOPT;
        return -1;
    }
    const std::uint64_t uuAll = static_cast<std::uint64_t>(*pCount) + info.tcpi_bytes_acked;
    *pCount = uuAll > INT_MAX ? INT_MAX : static_cast<int>(uuAll);
    return 0;
}

bool readPeerRead(const void* pReply, std::size_t uLength, Endpoint peer, Endpoint local, std::uint64_t* puuRead) {
    nlmsghdr header{};
    if (uLength < sizeof header) return false;
    std::memcpy(&header, pReply, sizeof header);
    if (!NLMSG_OK(&header, static_cast<unsigned>(uLength)) || header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const char* const pMessage = static_cast<const char*>(pReply) + NLMSG_HDRLEN;
    inet_diag_msg message{};
    std::memcpy(&message, pMessage, sizeof message);
    // The peer's own view of the connection: its source is our remote end, its destination our local
    // one. Anything else (a listener that took the question, another connection) is not our peer.
    const inet_diag_sockid& id = message.id;
    if (message.idiag_family != AF_INET || message.idiag_state != kTcpEstablished ||
        id.idiag_src[0] != peer.uAddr || id.idiag_sport != peer.uPort || id.idiag_dst[0] != local.uAddr ||
        id.idiag_dport != local.uPort)
        return false;
    // What it received, less what waits unread, is what its program read: counted by the peer itself,
    // whatever its acknowledgements have told us yet.
    const std::size_t uEnd = header.nlmsg_len - NLMSG_HDRLEN;
    constexpr std::size_t kNeeded = offsetof(tcp_info, tcpi_bytes_received) + sizeof(__u64);
    for (std::size_t uPos = NLMSG_ALIGN(sizeof message); uPos + sizeof(rtattr) <= uEnd;) {
        rtattr attr{};
        std::memcpy(&attr, pMessage + uPos, sizeof attr);
        if (attr.rta_len < sizeof attr || uPos + attr.rta_len > uEnd) return false;
        if (attr.rta_type == INET_DIAG_INFO && attr.rta_len >= RTA_LENGTH(kNeeded)) {
            __u64 uuReceived = 0;
            std::memcpy(&uuReceived, pMessage + uPos + RTA_LENGTH(offsetof(tcp_info, tcpi_bytes_received)),
                        sizeof uuReceived);
            *puuRead = uuReceived - std::min<std::uint64_t>(uuReceived, message.idiag_rqueue);
            return true;
        }
        uPos += RTA_ALIGN(attr.rta_len);
    }
    return false;
}

int peerReadBytes(int fd, std::uint64_t* puuRead) {
    Endpoint local;
    Endpoint peer;
    if (localName(fd, &local) < 0 || peerName(fd, &peer) < 0) return -1;
    if (g_bPeerReadsHidden.load(std::memory_order_relaxed)) {
        errno = ENOENT;
        return -1;
    }
    // The system's socket table answers for one socket given by its four-tuple: the peer's own end is
    // this socket's remote one.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    query.request.idiag_states = 1u << kTcpEstablished;
    query.request.id.idiag_sport = peer.uPort;
    query.request.id.idiag_dport = local.uPort;
    query.request.id.idiag_src[0] = peer.uAddr;
    query.request.id.idiag_dst[0] = local.uAddr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[1024];
    // The system answers while it takes the query, so the reply is there when sendto returns.
    const bool bSent = sendto(nl, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
                       static_cast<ssize_t>(sizeof query);
    const ssize_t n = bSent ? recv(nl, reply, sizeof reply, MSG_DONTWAIT) : -1;
    close(nl);
    if (n < 0 || !readPeerRead(reply, static_cast<std::size_t>(n), peer, local, puuRead)) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int setLinger(int fd, bool bOn, int nSeconds) {
    const linger value{bOn ? 1 : 0, nSeconds};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int setIntOption(int fd, IntOption opt, int value) {
    return setsockopt(fd, SOL_SOCKET, optionName(opt), &value, sizeof value);
}

int getIntOption(int fd, IntOption opt, int* pValue) {
    socklen_t len = sizeof *pValue;
    return getsockopt(fd, SOL_SOCKET, optionName(opt), pValue, &len);
}

int bindTo(int fd, Endpoint ep) {
    const sockaddr_in sa = toSockaddr(ep);
    return bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

int listenOn(int fd, int backlog) { return listen(fd, backlog); }

int shutdownStream(int fd, bool bSending, bool bReceiving) {
    return shutdown(fd, bSending && bReceiving ? SHUT_RDWR : bSending ? SHUT_WR : SHUT_RD);
}

int acceptFrom(int fd, Endpoint* pPeer, int nReserved) {
    // The descriptor that the connection would take is looked at first: a connection taken and given
    // back would be lost to its peer, one left queued is served once a descriptor is free. (Should
    // another thread take that descriptor before the accept, this one connection lands a little
    // higher; better that than losing it.)
    const int nNext = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (nNext < 0) return -1;
    close(nNext);
    const long long llLine = reserveLine(nReserved);
    if (llLine != LLONG_MAX && nNext >= llLine / 2) {
        errno = EMFILE;
        return -1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int rc;
    do rc = accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    while (rc < 0 && errno == EINTR);
    if (rc >= 0 && pPeer) *pPeer = fromSockaddr(sa);
    return rc;
}

int connectTo(int fd, Endpoint ep, unsigned uTimeoutMs) {
    bool bNonBlocking = false;
    if (!isNonBlocking(fd, &bNonBlocking)) return -1;
    const sockaddr_in sa = toSockaddr(ep);
    if (bNonBlocking) return connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);

    // Blocking mode: connect without blocking and wait ourselves, so the wait has our limit instead of
    // the kernel's SYN retry schedule (about two minutes).
    if (setNonBlocking(fd, true) < 0) return -1;
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    int err = rc < 0 ? errno : 0;
    if (rc < 0 && (err == EINPROGRESS || err == EINTR)) {
        short revents = 0;
        const int nReady = pollOne(fd, POLLOUT, static_cast<int>(uTimeoutMs), &revents);
        if (nReady < 0) {
            err = errno;
        } else if (nReady == 0) {
            err = ETIMEDOUT;
        } else {
            int soError = 0;
            socklen_t len = sizeof soError;
            err = getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0 ? errno : soError;
        }
    }
    setNonBlocking(fd, false);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int peerName(int fd, Endpoint* pPeer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc == 0) *pPeer = fromSockaddr(sa);
    return rc;
}

int localName(int fd, Endpoint* pLocal) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc == 0) *pLocal = fromSockaddr(sa);
    return rc;
}

long sendBytes(int fd, const void* pData, std::size_t uLen, bool bOob) {
    bool bNonBlocking = false;
    if (!isNonBlocking(fd, &bNonBlocking)) return -1;
    const int flags = MSG_NOSIGNAL | (bOob ? MSG_OOB : 0);
    const char* p = static_cast<const char*>(pData);
    std::size_t uDone = 0;
    do {
        const ssize_t n = send(fd, p + uDone, uLen - uDone, flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A non-blocking socket reports what it took before the buffer filled.
            if (uDone > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return -1;
        }
        uDone += static_cast<std::size_t>(n);
    } while (!bNonBlocking && uDone < uLen);
    return static_cast<long>(uDone);
}

long recvBytes(int fd, void* pBuf, std::size_t uLen, bool bOob, bool bPeek) {
    const int flags = (bOob ? MSG_OOB : 0) | (bPeek ? MSG_PEEK : 0);
    ssize_t n;
    do n = recv(fd, pBuf, uLen, flags);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long discardBytes(int fd, std::size_t uLen) {
    // The system call itself, not the C library's recv: a sanitizer's interceptor of recv takes the
    // count for bytes written into the buffer, and there is none.
    long n;
    do n = syscall(SYS_recvfrom, fd, nullptr, uLen, MSG_TRUNC, nullptr, nullptr);
    while (n < 0 && errno == EINTR);
    return n;
}

int pollItems(PollItem* pItems, std::size_t uCount, int nTimeoutMs) {
    // Few items are the rule (one socket per readiness test): those need no allocation; the storage
    // for more is kept for the next call.
    constexpr std::size_t kLocalItems = 16;
    pollfd local[kLocalItems];
    thread_local std::vector<pollfd> heap;
    pollfd* const fds = uCount <= kLocalItems ? local : (heap.resize(uCount), heap.data());
    for (std::size_t i = 0; i < uCount; ++i) {
        short events = 0;
        if (pItems[i].want & kReadable) events |= POLLIN;
        if (pItems[i].want & kWritable) events |= POLLOUT;
        if (pItems[i].want & kExceptional) events |= POLLPRI;
        fds[i] = pollfd{pItems[i].fd, events, 0};
    }
    int rc;
    do rc = poll(fds, uCount, nTimeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    int nReady = 0;
    for (std::size_t i = 0; i < uCount; ++i) {
        const short r = fds[i].revents;
        PollItem& item = pItems[i];
        item.bInvalid = (r & POLLNVAL) != 0;
        item.got = 0;
        // A closed or failed connection counts as readable and writable: the next receive or send
        // reports what happened, which is how callers learn of it.
        if ((item.want & kReadable) && (r & (POLLIN | POLLHUP | POLLERR))) item.got |= kReadable;
        if ((item.want & kWritable) && (r & (POLLOUT | POLLHUP | POLLERR))) item.got |= kWritable;
        if ((item.want & kExceptional) && (r & POLLPRI)) item.got |= kExceptional;
        if (item.got) ++nReady;
    }
    return nReady;
}

Lookup resolveName(const char* szName, std::string* pCanonical, std::vector<std::uint32_t>* pAddrs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* pList = nullptr;
    const int rc = getaddrinfo(szName, nullptr, &hints, &pList);
    if (rc != 0) return fromGaiError(rc);
    pCanonical->assign(pList->ai_canonname ? pList->ai_canonname : szName);
    pAddrs->clear();
    for (const addrinfo* p = pList; p; p = p->ai_next) {
        if (p->ai_family != AF_INET) continue;
        const std::uint32_t uAddr = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        bool bSeen = false;
        for (std::uint32_t u : *pAddrs) bSeen = bSeen || u == uAddr;
        if (!bSeen) pAddrs->push_back(uAddr);
    }
    freeaddrinfo(pList);
    return pAddrs->empty() ? Lookup::NoData : Lookup::Ok;
}

Lookup resolveAddr(std::uint32_t uAddr, std::string* pName) {
    if (const auto* pHook = g_reverseLookupHook.current())
        return pHook->fn(uAddr, pName, pHook->pContext) ? Lookup::Ok : Lookup::NotFound;
    const sockaddr_in sa = toSockaddr(Endpoint{uAddr, 0});
    char szHost[NI_MAXHOST];
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, szHost, sizeof szHost, nullptr, 0,
                               NI_NAMEREQD);
    if (rc != 0) return fromGaiError(rc);
    pName->assign(szHost);
    return Lookup::Ok;
}

bool parseIpv4(const char* szText, std::uint32_t* pAddr) {
    in_addr a{};
    if (inet_aton(szText, &a) == 0) return false;
    *pAddr = a.s_addr;
    return true;
}

}  // namespace posix_sockets

namespace platform_test {

void setReverseLookup(ReverseLookup fn, void* pContext) {
    posix_sockets::g_reverseLookupHook.set(fn, pContext);
}

void clearReverseLookup() { posix_sockets::g_reverseLookupHook.set(nullptr, nullptr); }

void hidePeerReads(bool bHidden) { posix_sockets::g_bPeerReadsHidden.store(bHidden, std::memory_order_relaxed); }

void withholdAcknowledgements(bool bWithheld) {
    posix_sockets::g_bAcknowledgementsWithheld.store(bWithheld, std::memory_order_relaxed);
}

}  // namespace platform_test
