#pragma once
// Windows Sockets services (version 2.0, IPv4 TCP) in the shape their callers use, over POSIX sockets.
// Every name lives in namespace winsock and every constant has its Windows value: the POSIX headers
// define many of the same names (several as macros), so they are never included next to this file.
// The readiness-set helpers are functions (fdZero, fdSet, fdIsSet, fdClr) because the C library owns the
// FD_* macro names.
//
// Errors: a failing call returns SOCKET_ERROR (or INVALID_SOCKET, or a null pointer) and records a
// Windows Sockets code for WSAGetLastError, per thread. Sends never raise SIGPIPE.

#include <cstdint>

namespace winsock {

using SOCKET = int;
using WORD = std::uint16_t;
using u_char = unsigned char;
using u_short = std::uint16_t;
using u_int = unsigned int;
using u_long = std::uint32_t;  // 32 bits, as on the original platform

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int SOL_SOCKET = 0xffff;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SOMAXCONN = 0x7fffffff;
inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr long FIONBIO = 0x8004667EL;
inline constexpr long FIONREAD = 0x4004667FL;
inline constexpr long SIOCATMARK = 0x40047307L;
inline constexpr u_long INADDR_ANY = 0x00000000u;
inline constexpr u_long INADDR_NONE = 0xffffffffu;

// The codes callers compare WSAGetLastError against.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSCALLFAILURE = 10107;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

constexpr WORD MAKEWORD(unsigned uLow, unsigned uHigh) {
    return static_cast<WORD>((uLow & 0xffu) | ((uHigh & 0xffu) << 8));
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

struct in_addr {
    u_long s_addr;  // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;  // null-terminated; each entry points to h_length address bytes
};

// SO_LINGER: l_onoff non-zero with l_linger 0 makes closesocket abortive (unsent bytes dropped, the
// peer reset).
struct linger {
    u_short l_onoff;
    u_short l_linger;  // seconds
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

// A readiness set: a count and the sockets themselves, so any socket number fits; at most
// WSA_FD_SETSIZE sockets per set.
inline constexpr u_int WSA_FD_SETSIZE = 64;
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[WSA_FD_SETSIZE];
};

void fdZero(fd_set* pSet);
// Adds the socket unless it is already there or the set is full.
void fdSet(SOCKET s, fd_set* pSet);
void fdClr(SOCKET s, fd_set* pSet);
bool fdIsSet(SOCKET s, const fd_set* pSet);

// Start-up and clean-up succeed and do nothing; start-up fills *pData for the requested version.
int WSAStartup(WORD wVersionRequested, WSADATA* pData);
int WSACleanup();
int WSAGetLastError();

// The last kReservedDescriptors descriptors that the process may open (its RLIMIT_NOFILE) are not
// given to sockets: they stay for what needs a descriptor for a moment while every socket is in use
// (the resolver, the hosts file, the socket-table query of peerReadBytes, a sanitizer's runtime).
// socket fails with WSAEMFILE, as at the limit itself, once only the reserve is left. accept takes
// connections only into the lower half of the descriptors below the reserve, so that every client may
// still have a socket of its own made for it (the proxy's connection to the origin on its behalf);
// beyond that it fails with WSAEMFILE and leaves the waiting connection queued. A limit of
// kReservedDescriptors or less allows no socket.
inline constexpr int kReservedDescriptors = 16;

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
// FIONBIO: *pArg non-zero switches non-blocking mode on. FIONREAD: *pArg receives the number of bytes
// that one receive can read. SIOCATMARK: *pArg receives non-zero when NO urgent data waits, zero when
// urgent (out-of-band) data waits to be read.
int ioctlsocket(SOCKET s, long cmd, u_long* pArg);
// SOL_SOCKET options SO_REUSEADDR, SO_SNDBUF and SO_RCVBUF; the value is an integer of optlen bytes (1
// to 4, as Windows accepts). Reading a buffer size back gives the value that was set, within the
// system's limits.
// setsockopt also takes SO_LINGER with a linger record (optlen at least its size).
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
// Not a Windows Sockets call (that platform has no such query): *pCount receives the bytes sent on the
// socket that the peer has not acknowledged yet. The count falls while the peer takes bytes in and
// stays while it reads nothing, so it tells a slow reader from a stopped one.
int unacknowledgedBytes(SOCKET s, u_long* pCount);
// Not a Windows Sockets call either: for a peer that is a socket of this machine, *puuRead receives
// how many of the bytes sent on this socket its program has read. It grows with every read, however
// small, long before the peer's system says so by its acknowledgements (a slow reader's receive window
// opens in large steps). Fails with WSAENOTCONN for a peer elsewhere, or when the system does not
// answer such questions.
int peerReadBytes(SOCKET s, std::uint64_t* puuRead);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
// SD_SEND ends this side's stream (the peer reads its end) while this side may still receive.
int shutdown(SOCKET s, int how);
// addr and addrlen may be null.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// On a blocking socket this waits at most about 21 seconds and then fails with WSAETIMEDOUT; on a
// non-blocking one it fails with WSAEWOULDBLOCK while the connection is being made.
int connect(SOCKET s, const sockaddr* name, int namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
// Both return storage of the calling thread that stays valid until its next look-up; null on failure
// (WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN, WSANO_RECOVERY).
hostent* gethostbyname(const char* name);
hostent* gethostbyaddr(const char* addr, int len, int type);
// Storage of the calling thread, valid until its next call.
char* inet_ntoa(in_addr in);
// INADDR_NONE for text that is not an address.
u_long inet_addr(const char* cp);
u_short htons(u_short v);
u_short ntohs(u_short v);
u_long htonl(u_long v);
u_long ntohl(u_long v);
// On a blocking socket, returns len after every byte went out, or SOCKET_ERROR; on a non-blocking one,
// the bytes taken (possibly fewer than len) or SOCKET_ERROR with WSAEWOULDBLOCK when none fit.
int send(SOCKET s, const char* buf, int len, int flags);
// 0 when the peer has shut its side down.
int recv(SOCKET s, char* buf, int len, int flags);
// Receives up to len bytes as recv does and throws them away without copying them anywhere: bytes
// that nobody reads cost neither a buffer nor a copy. Not a Windows Sockets call (that platform has no
// such receive). Returns the count (0 < count <= len), 0 when the peer has shut its side down, or
// SOCKET_ERROR (WSAEWOULDBLOCK on a non-blocking socket with nothing waiting).
int discardReceived(SOCKET s, int len);

// WSAPoll: the readiness of many sockets in one wait.
inline constexpr short POLLERR = 0x0001;
inline constexpr short POLLHUP = 0x0002;
inline constexpr short POLLNVAL = 0x0004;
inline constexpr short POLLWRNORM = 0x0010;
inline constexpr short POLLOUT = POLLWRNORM;
inline constexpr short POLLRDNORM = 0x0100;
inline constexpr short POLLRDBAND = 0x0200;
inline constexpr short POLLIN = POLLRDNORM | POLLRDBAND;
inline constexpr short POLLPRI = 0x0400;
struct WSAPOLLFD {
    SOCKET fd;      // an entry with a negative fd is skipped (its revents stay 0)
    short events;   // POLLRDNORM, POLLWRNORM, POLLRDBAND or POLLPRI (urgent data), or a mix
    short revents;  // set by WSAPoll: those of events that are ready, or POLLNVAL
};
// Waits until at least one socket is ready as its entry asks, or nTimeoutMs passed (below 0: without
// limit), and returns the number of entries whose revents is not 0: 0 after the time-out, SOCKET_ERROR
// on failure. A connection that was closed or failed reads as ready for what was asked (the next
// receive or send tells what happened); a descriptor that is not open gets POLLNVAL.
int WSAPoll(WSAPOLLFD* fdArray, u_long fds, int timeout);

// nfds is ignored. The sets keep only the sockets that are ready; returns their total count, 0 when the
// time-out passed, SOCKET_ERROR on failure (WSAENOTSOCK for a socket that is not open, WSAEINVAL when
// every set is empty). A null time-out waits without limit.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);

}  // namespace winsock
