/*
 * Implements the Winsock socket interface for IPv4 TCP on top of the POSIX socket layer in
 * posix_sockets. Each call checks its arguments, translates Windows constants, structures and
 * address buffers into that layer's types, and maps errno failures to WSA error codes. Those codes
 * are kept in a per-thread last error that WSAGetLastError returns. Socket creation, accept and
 * send first consult a test fault hook, which can force a chosen error. Host lookups and inet_ntoa
 * return pointers into per-thread storage that the thread's next call of the same kind overwrites.
 */
#include "platform/Winsock.h"

#include "platform/PosixSockets.h"
#include "platform/PublishedHook.h"
#include "platform/SocketHook.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace winsock {

namespace {

// The original platform gives up a connect after its SYN retries, about 21 seconds.
constexpr unsigned kConnectTimeoutMs = 21000;

// Per thread, like the value WSAGetLastError reports; it is only set on failure, never cleared by
// a success.
thread_local int t_lastError = 0;

// Maps an errno value to the nearest WSA code. EINPROGRESS becomes WSAEWOULDBLOCK, so a
// non-blocking connect that is still under way reads as a would-block. Any errno not listed
// becomes WSASYSCALLFAILURE.
int codeOfErrno(int err) {
    switch (err) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EBADF:
        case ENOTSOCK: return WSAENOTSOCK;
        case EACCES:
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS: return WSAEWOULDBLOCK;
        case EALREADY: return WSAEALREADY;
        case EMSGSIZE: return WSAEMSGSIZE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE: return WSAECONNRESET;  // a send after the peer reset the connection
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        default: return WSASYSCALLFAILURE;
    }
}

// Stores the code and returns SOCKET_ERROR, so callers can fail with a single return statement.
int fail(int code) {
    t_lastError = code;
    return SOCKET_ERROR;
}

// Must run before any other call can change errno.
int failFromErrno() { return fail(codeOfErrno(errno)); }

// The result of a POSIX call that returns -1 on failure.
int check(long rc) { return rc < 0 ? failFromErrno() : 0; }

// Holds the fault function and context that a test installs through setSocketFault; constinit
// keeps it ready before any dynamic initialisation runs.
constinit platform_test::PublishedHook<platform_test::SocketFault> g_socketFaultHook;

// The code that a test's fault makes the call fail with; 0 for none.
int socketFault(platform_test::SocketCall call) {
    // With no hook installed, no fault is injected.
    const auto* pHook = g_socketFaultHook.current();
    return pHook ? pHook->fn(call, pHook->pContext) : 0;
}

// Lookup::Failed, and any value not listed, gives WSANO_RECOVERY.
int lookupCode(posix_sockets::Lookup r) {
    switch (r) {
        case posix_sockets::Lookup::Ok: return 0;
        case posix_sockets::Lookup::NotFound: return WSAHOST_NOT_FOUND;
        case posix_sockets::Lookup::NoData: return WSANO_DATA;
        case posix_sockets::Lookup::TryAgain: return WSATRY_AGAIN;
        case posix_sockets::Lookup::Failed: break;
    }
    return WSANO_RECOVERY;
}

// Rejects a null name or one shorter than sockaddr_in with WSAEFAULT, and any family but AF_INET
// with WSAEAFNOSUPPORT. The memcpy reads the caller's buffer without assuming it is aligned. The
// address and port keep their network byte order.
bool endpointOf(const sockaddr* name, int namelen, posix_sockets::Endpoint* pEp) {
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        fail(WSAEFAULT);
        return false;
    }
    sockaddr_in sa;
    std::memcpy(&sa, name, sizeof sa);
    if (sa.sin_family != AF_INET) {
        fail(WSAEAFNOSUPPORT);
        return false;
    }
    *pEp = posix_sockets::Endpoint{sa.sin_addr.s_addr, sa.sin_port};
    return true;
}

// Writes an endpoint into a caller's address buffer as Windows does: fails when it is too small.
bool storeEndpoint(const posix_sockets::Endpoint& ep, sockaddr* name, int* namelen) {
    // A too-small buffer leaves the buffer and *namelen untouched.
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) {
        fail(WSAEFAULT);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = ep.uPort;
    sa.sin_addr.s_addr = ep.uAddr;
    std::memcpy(name, &sa, sizeof sa);
    *namelen = sizeof sa;
    return true;
}

// The one host record of a thread, as the original platform keeps it.
struct HostStorage {
    std::string strName;
    std::vector<std::uint32_t> addrs;
    // Pointers into addrs, ended by a null pointer; fill rebuilds them after each lookup, because
    // a change to addrs can move its elements.
    std::vector<char*> addrPtrs;
    // An empty alias list: a single null terminator.
    char* aliases[1] = {nullptr};
    hostent host{};

    // Points every hostent field at this object's members, so the returned record stays valid only
    // until the next lookup on this thread.
    hostent* fill() {
        addrPtrs.clear();
        for (std::uint32_t& a : addrs) addrPtrs.push_back(reinterpret_cast<char*>(&a));
        addrPtrs.push_back(nullptr);
        host.h_name = strName.data();
        host.h_aliases = aliases;
        host.h_addrtype = static_cast<short>(AF_INET);
        host.h_length = 4;
        host.h_addr_list = addrPtrs.data();
        return &host;
    }
};
thread_local HostStorage t_host;
thread_local char t_ntoa[16];

// Only SO_REUSEADDR, SO_SNDBUF and SO_RCVBUF at SOL_SOCKET are known; any other pair yields false,
// and callers fail with WSAENOPROTOOPT.
bool optionOf(int level, int optname, posix_sockets::IntOption* pOpt) {
    if (level == SOL_SOCKET && optname == SO_REUSEADDR) *pOpt = posix_sockets::IntOption::ReuseAddr;
    else if (level == SOL_SOCKET && optname == SO_SNDBUF) *pOpt = posix_sockets::IntOption::SendBuffer;
    else if (level == SOL_SOCKET && optname == SO_RCVBUF) *pOpt = posix_sockets::IntOption::ReceiveBuffer;
    else return false;
    return true;
}

}  // namespace

void fdZero(fd_set* pSet) { pSet->fd_count = 0; }

void fdSet(SOCKET s, fd_set* pSet) {
    // Adding a socket that is already present, or adding to a full set, changes nothing.
    if (fdIsSet(s, pSet) || pSet->fd_count >= WSA_FD_SETSIZE) return;
    pSet->fd_array[pSet->fd_count++] = s;
}

void fdClr(SOCKET s, fd_set* pSet) {
    for (u_int i = 0; i < pSet->fd_count; ++i) {
        if (pSet->fd_array[i] != s) continue;
        // Shifts the later entries down one place, so the remaining sockets keep their order.
        for (u_int j = i + 1; j < pSet->fd_count; ++j) pSet->fd_array[j - 1] = pSet->fd_array[j];
        --pSet->fd_count;
        return;
    }
}

bool fdIsSet(SOCKET s, const fd_set* pSet) {
    // The bound on WSA_FD_SETSIZE keeps the read inside fd_array even when fd_count is larger.
    for (u_int i = 0; i < pSet->fd_count && i < WSA_FD_SETSIZE; ++i)
        if (pSet->fd_array[i] == s) return true;
    return false;
}

int WSAStartup(WORD wVersionRequested, WSADATA* pData) {
    // Reports failure through the return value only, not through the last error.
    if (!pData) return WSAEFAULT;
    std::memset(pData, 0, sizeof *pData);
    // The requested version is echoed back unchecked.
    pData->wVersion = wVersionRequested;
    pData->wHighVersion = MAKEWORD(2, 2);
    std::snprintf(pData->szDescription, sizeof pData->szDescription, "POSIX sockets");
    std::snprintf(pData->szSystemStatus, sizeof pData->szSystemStatus, "Running");
    return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError() { return t_lastError; }

SOCKET socket(int af, int type, int protocol) {
    if (af != AF_INET) return fail(WSAEAFNOSUPPORT);
    if (type != SOCK_STREAM) return fail(WSAEPROTONOSUPPORT);
    if (protocol != 0 && protocol != IPPROTO_TCP) return fail(WSAEPROTONOSUPPORT);
    // The fault hook is consulted only after the arguments pass, so a test fault never hides an
    // argument error.
    if (const int nFault = socketFault(platform_test::SocketCall::Create)) return fail(nFault);
    const int fd = posix_sockets::createTcp4(kReservedDescriptors);
    return fd < 0 ? failFromErrno() : fd;
}

int closesocket(SOCKET s) { return check(posix_sockets::closeFd(s)); }

int ioctlsocket(SOCKET s, long cmd, u_long* pArg) {
    if (!pArg) return fail(WSAEFAULT);
    // Any non-zero *pArg turns non-blocking mode on.
    if (cmd == FIONBIO) return check(posix_sockets::setNonBlocking(s, *pArg != 0));
    if (cmd == FIONREAD) {
        int n = 0;
        if (posix_sockets::pendingBytes(s, &n) < 0) return failFromErrno();
        *pArg = n > 0 ? static_cast<u_long>(n) : 0;
        return 0;
    }
    if (cmd == SIOCATMARK) {
        bool bWaiting = false;
        if (posix_sockets::urgentDataWaiting(s, &bWaiting) < 0) return failFromErrno();
        *pArg = bWaiting ? 0 : 1;
        return 0;
    }
    return fail(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        // SO_LINGER is handled here, before optionOf, because its value is a linger structure
        // rather than an int.
        if (!optval || optlen < static_cast<int>(sizeof(linger))) return fail(WSAEFAULT);
        linger value{};
        std::memcpy(&value, optval, sizeof value);
        return check(posix_sockets::setLinger(s, value.l_onoff != 0, value.l_linger));
    }
    posix_sockets::IntOption opt{};
    if (!optionOf(level, optname, &opt)) return fail(WSAENOPROTOOPT);
    if (!optval || optlen < 1) return fail(WSAEFAULT);
    // A shorter value is read as a little number of optlen bytes, as the original platform does for
    // its boolean options.
    std::uint32_t u = 0;
    std::memcpy(&u, optval, optlen < 4 ? static_cast<std::size_t>(optlen) : 4u);
    // On a big-endian host the copied bytes land at the high end. For example, optlen 1 with byte
    // 1 gives 0x01000000, and the shift by 24 restores 1.
    if constexpr (std::endian::native == std::endian::big) u >>= 8 * (4 - (optlen < 4 ? optlen : 4));
    return check(posix_sockets::setIntOption(s, opt, static_cast<int>(u)));
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    posix_sockets::IntOption opt{};
    if (!optionOf(level, optname, &opt)) return fail(WSAENOPROTOOPT);
    // Needs room for 4 bytes; it always writes exactly 4 and sets *optlen to 4.
    if (!optval || !optlen || *optlen < 4) return fail(WSAEFAULT);
    int value = 0;
    if (posix_sockets::getIntOption(s, opt, &value) < 0) return failFromErrno();
    // Linux reports twice the buffer size it was given (it counts its own bookkeeping).
    if (opt == posix_sockets::IntOption::ReuseAddr) value = value != 0 ? 1 : 0;
    else value /= 2;
    std::memcpy(optval, &value, 4);
    *optlen = 4;
    return 0;
}

int unacknowledgedBytes(SOCKET s, u_long* pCount) {
    if (!pCount) return fail(WSAEFAULT);
    int n = 0;
    if (posix_sockets::unacknowledgedBytes(s, &n) < 0) return failFromErrno();
    *pCount = n > 0 ? static_cast<u_long>(n) : 0;
    return 0;
}

int peerReadBytes(SOCKET s, std::uint64_t* puuRead) {
    if (!puuRead) return fail(WSAEFAULT);
    // Any failure of the lower layer is reported as WSAENOTCONN, not from errno.
    if (posix_sockets::peerReadBytes(s, puuRead) < 0) return fail(WSAENOTCONN);
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    posix_sockets::Endpoint ep;
    if (!endpointOf(name, namelen, &ep)) return SOCKET_ERROR;
    return check(posix_sockets::bindTo(s, ep));
}

int listen(SOCKET s, int backlog) { return check(posix_sockets::listenOn(s, backlog)); }

int shutdown(SOCKET s, int how) {
    if (how < SD_RECEIVE || how > SD_BOTH) return fail(WSAEINVAL);
    // The first flag is set for SD_SEND and SD_BOTH, the second for SD_RECEIVE and SD_BOTH.
    return check(posix_sockets::shutdownStream(s, how == SD_SEND || how == SD_BOTH, how != SD_SEND));
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    if (const int nFault = socketFault(platform_test::SocketCall::Accept)) return fail(nFault);
    posix_sockets::Endpoint ep;
    const int fd = posix_sockets::acceptFrom(s, &ep, kReservedDescriptors);
    if (fd < 0) return failFromErrno();
    // With a null addr, no address is stored, whatever addrlen holds.
    if (addr && !storeEndpoint(ep, addr, addrlen)) {
        // The new connection is closed so that the failed call leaves no descriptor behind;
        // storeEndpoint has already set WSAEFAULT.
        posix_sockets::closeFd(fd);
        return INVALID_SOCKET;
    }
    return fd;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    posix_sockets::Endpoint ep;
    if (!endpointOf(name, namelen, &ep)) return SOCKET_ERROR;
    // A connect that gets no answer is abandoned after kConnectTimeoutMs.
    return check(posix_sockets::connectTo(s, ep, kConnectTimeoutMs));
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    posix_sockets::Endpoint ep;
    if (posix_sockets::peerName(s, &ep) < 0) return failFromErrno();
    return storeEndpoint(ep, name, namelen) ? 0 : SOCKET_ERROR;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    posix_sockets::Endpoint ep;
    if (posix_sockets::localName(s, &ep) < 0) return failFromErrno();
    return storeEndpoint(ep, name, namelen) ? 0 : SOCKET_ERROR;
}

hostent* gethostbyname(const char* name) {
    if (!name) {
        fail(WSAEFAULT);
        return nullptr;
    }
    // The lookup writes straight into the thread's host storage, and fill then links the hostent
    // to it.
    const posix_sockets::Lookup r = posix_sockets::resolveName(name, &t_host.strName, &t_host.addrs);
    if (r != posix_sockets::Lookup::Ok) {
        fail(lookupCode(r));
        return nullptr;
    }
    return t_host.fill();
}

hostent* gethostbyaddr(const char* addr, int len, int type) {
    if (!addr || len != 4) {
        fail(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        fail(WSAEAFNOSUPPORT);
        return nullptr;
    }
    std::uint32_t uAddr = 0;
    std::memcpy(&uAddr, addr, 4);
    const posix_sockets::Lookup r = posix_sockets::resolveAddr(uAddr, &t_host.strName);
    if (r != posix_sockets::Lookup::Ok) {
        fail(lookupCode(r));
        return nullptr;
    }
    // A reverse lookup reports just the queried address.
    t_host.addrs.assign(1, uAddr);
    return t_host.fill();
}

char* inet_ntoa(in_addr in) {
    unsigned char b[4];
    // The bytes are in network order, so b[0] is the first number of the dotted form.
    std::memcpy(b, &in.s_addr, 4);
    std::snprintf(t_ntoa, sizeof t_ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return t_ntoa;
}

u_long inet_addr(const char* cp) {
    std::uint32_t u = 0;
    // A null or unparsable string gives INADDR_NONE.
    if (!cp || !posix_sockets::parseIpv4(cp, &u)) return INADDR_NONE;
    return u;
}

u_short htons(u_short v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    // A byte swap on little-endian hosts; for example, 0x1234 becomes 0x3412.
    return static_cast<u_short>((v >> 8) | (v << 8));
}
// Both directions are the same swap.
u_short ntohs(u_short v) { return htons(v); }
u_long htonl(u_long v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
u_long ntohl(u_long v) { return htonl(v); }

int send(SOCKET s, const char* buf, int len, int flags) {
    // A null buffer is accepted only with a length of 0.
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // Any flag besides MSG_OOB is refused.
    if (flags & ~MSG_OOB) return fail(WSAEOPNOTSUPP);
    if (const int nFault = socketFault(platform_test::SocketCall::Send)) return fail(nFault);
    const long n = posix_sockets::sendBytes(s, buf, static_cast<std::size_t>(len), (flags & MSG_OOB) != 0);
    return n < 0 ? failFromErrno() : static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    if (flags & ~(MSG_OOB | MSG_PEEK)) return fail(WSAEOPNOTSUPP);
    const long n = posix_sockets::recvBytes(s, buf, static_cast<std::size_t>(len), (flags & MSG_OOB) != 0,
                                            (flags & MSG_PEEK) != 0);
    return n < 0 ? failFromErrno() : static_cast<int>(n);
}

int discardReceived(SOCKET s, int len) {
    // A negative length fails with WSAEFAULT, and a length of 0 with WSAEINVAL.
    if (len <= 0) return fail(len < 0 ? WSAEFAULT : WSAEINVAL);
    const long n = posix_sockets::discardBytes(s, static_cast<std::size_t>(len));
    return n < 0 ? failFromErrno() : static_cast<int>(n);
}

int WSAPoll(WSAPOLLFD* fdArray, u_long fds, int timeout) {
    if (!fdArray && fds > 0) return fail(WSAEFAULT);
    // Kept for the next call: the loop's wait polls many times a second while peers send.
    thread_local std::vector<posix_sockets::PollItem> items;
    items.resize(fds);
    // Maps POLLRDNORM to readable, POLLWRNORM to writable, and either POLLRDBAND or POLLPRI to
    // exceptional.
    for (u_long i = 0; i < fds; ++i) {
        const short events = fdArray[i].events;
        short want = 0;
        if (events & POLLRDNORM) want |= posix_sockets::kReadable;
        if (events & POLLWRNORM) want |= posix_sockets::kWritable;
        if (events & (POLLRDBAND | POLLPRI)) want |= posix_sockets::kExceptional;
        items[i] = posix_sockets::PollItem{fdArray[i].fd, want, 0, false};
    }
    // Any negative timeout means wait without end.
    if (posix_sockets::pollItems(items.data(), items.size(), timeout < 0 ? -1 : timeout) < 0)
        return failFromErrno();
    int nReady = 0;
    for (u_long i = 0; i < fds; ++i) {
        const posix_sockets::PollItem& item = items[i];
        short revents = 0;
        // A descriptor that the poll found invalid is reported as POLLNVAL.
        if (item.bInvalid) revents |= POLLNVAL;
        if (item.got & posix_sockets::kReadable) revents |= POLLRDNORM;
        if (item.got & posix_sockets::kWritable) revents |= POLLWRNORM;
        // Exceptional readiness is reported only through those of POLLRDBAND and POLLPRI that the
        // caller asked for.
        if (item.got & posix_sockets::kExceptional) revents |= fdArray[i].events & (POLLRDBAND | POLLPRI);
        fdArray[i].revents = revents;
        // Counts entries with any revents bit, not the number of bits.
        if (revents) ++nReady;
    }
    return nReady;
}

// nfds is ignored, as on Windows; the sets alone say which sockets to test.
int select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
    fd_set* const sets[3] = {readfds, writefds, exceptfds};
    const short wants[3] = {posix_sockets::kReadable, posix_sockets::kWritable, posix_sockets::kExceptional};
    // On the stack, since the loop makes several readiness tests per client and pass; three sets of at
    // most WSA_FD_SETSIZE sockets each always fit.
    posix_sockets::PollItem items[3 * WSA_FD_SETSIZE];
    posix_sockets::PollItem* pUsedEnd = items;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        if (sets[k]->fd_count > WSA_FD_SETSIZE) return fail(WSAEINVAL);
        for (u_int i = 0; i < sets[k]->fd_count; ++i) {
            const SOCKET s = sets[k]->fd_array[i];
            if (s < 0) return fail(WSAENOTSOCK);
            posix_sockets::PollItem* pItem =
                std::find_if(items, pUsedEnd, [s](const posix_sockets::PollItem& it) { return it.fd == s; });
            if (pItem == pUsedEnd) *pUsedEnd++ = posix_sockets::PollItem{s, 0, 0, false};
            pItem->want = static_cast<short>(pItem->want | wants[k]);
        }
    }
    const std::size_t uItems = static_cast<std::size_t>(pUsedEnd - items);
    // Fails with WSAEINVAL when every set is null or empty.
    if (uItems == 0) return fail(WSAEINVAL);

    // With no timeout structure, the wait has no end.
    int nTimeoutMs = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return fail(WSAEINVAL);
        // Microseconds round up to whole milliseconds, so 1 s and 1500 µs gives 1000 + 2 = 1002
        // ms; the result is capped at the largest int.
        const long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        nTimeoutMs = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }
    if (posix_sockets::pollItems(items, uItems, nTimeoutMs) < 0) return failFromErrno();
    for (const posix_sockets::PollItem* pIt = items; pIt != pUsedEnd; ++pIt)
        if (pIt->bInvalid) return fail(WSAENOTSOCK);

    int nTotal = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        fd_set& set = *sets[k];
        u_int uKept = 0;
        // Each set is compacted in place to its ready sockets, in their original order.
        for (u_int i = 0; i < set.fd_count; ++i) {
            const SOCKET s = set.fd_array[i];
            for (const posix_sockets::PollItem* pIt = items; pIt != pUsedEnd; ++pIt) {
                if (pIt->fd == s && (pIt->got & wants[k])) {
                    set.fd_array[uKept++] = s;
                    break;
                }
            }
        }
        set.fd_count = uKept;
        // A socket that is ready in two sets counts twice, once for each set.
        nTotal += static_cast<int>(uKept);
    }
    return nTotal;
}

}  // namespace winsock

namespace platform_test {

// Installs a test fault function; socket creation, accept and send then fail with any non-zero
// code it returns.
void setSocketFault(SocketFault fn, void* pContext) { winsock::g_socketFaultHook.set(fn, pContext); }

// Removes the fault, so calls go straight to the socket layer again.
void clearSocketFault() { winsock::g_socketFaultHook.set(nullptr, nullptr); }

}  // namespace platform_test
