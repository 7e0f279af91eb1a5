#pragma once
// Private to platform/: the thin layer over the POSIX socket calls that platform/Winsock.cpp builds the
// Windows Sockets services on. It speaks in plain integers (file descriptors, IPv4 addresses and ports in
// network byte order) so that neither side sees the other's names: the OS headers stay in
// PosixSockets.cpp, the Windows names in Winsock.h. Failures return -1 with errno set, as the OS calls do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace posix_sockets {

struct Endpoint {
    std::uint32_t uAddr = 0;  // network byte order
    std::uint16_t uPort = 0;  // network byte order
};

enum class IntOption { ReuseAddr, SendBuffer, ReceiveBuffer };

// createTcp4 gives no descriptor among the last nReserved that the process may open (RLIMIT_NOFILE): it
// fails with EMFILE instead, as at the limit itself. Descriptors are handed out lowest first, so
// sockets kept below that line leave at least nReserved descriptors free for the rest of the process.
int createTcp4(int nReserved);
int closeFd(int fd);
int setNonBlocking(int fd, bool bOn);
int pendingBytes(int fd, int* pCount);
// *pbWaiting is set when urgent (out-of-band) data has arrived and not been read yet.
int urgentDataWaiting(int fd, bool* pbWaiting);
// *pCount receives the bytes written to the socket that the peer has not acknowledged yet: they fall
// as the peer takes them in, and stay while it reads nothing (its receive window closed). While a test
// withholds acknowledgements (AcknowledgementsHook.h) every byte written counts: they never fall.
int unacknowledgedBytes(int fd, int* pCount);
// For a peer that is a socket of this machine (same network namespace): *puuRead receives how many of
// the bytes it received its program has read, as the peer counts them. -1 (errno ENOENT) for a peer
// elsewhere, or when the system does not answer such questions (or a test hides the answer,
// PeerReadsHook.h); -1 with the errno of the name query for a socket that is not connected.
int peerReadBytes(int fd, std::uint64_t* puuRead);
// Reads the system's answer to that question (one socket-table message of uLength bytes) into *puuRead.
// true only when it describes an established IPv4 TCP socket whose own address and port are peer and
// whose remote ones are local (the peer of the socket that asked, never a listener that took the
// question or another connection), with the counts of its received bytes.
bool readPeerRead(const void* pReply, std::size_t uLength, Endpoint peer, Endpoint local, std::uint64_t* puuRead);
// bOn with 0 seconds makes the next close abortive: the unsent bytes are dropped and the peer is reset.
int setLinger(int fd, bool bOn, int nSeconds);
int setIntOption(int fd, IntOption opt, int value);
int getIntOption(int fd, IntOption opt, int* pValue);
int bindTo(int fd, Endpoint ep);
int listenOn(int fd, int backlog);
// Ends the sending side, the receiving side, or both.
int shutdownStream(int fd, bool bSending, bool bReceiving);
// Returns the new descriptor; pPeer may be null. A connection is taken only into the lower half of the
// descriptors below the last nReserved, so that every connection taken may still have a socket of its
// own made for it (for its server's outbound connection); beyond that the call fails with EMFILE and
// the connection stays queued on fd for a later call.
int acceptFrom(int fd, Endpoint* pPeer, int nReserved);
// A socket in blocking mode waits at most uTimeoutMs for the connection (then fails with ETIMEDOUT);
// one in non-blocking mode fails at once with EINPROGRESS while the connection is being made.
int connectTo(int fd, Endpoint ep, unsigned uTimeoutMs);
int peerName(int fd, Endpoint* pPeer);
int localName(int fd, Endpoint* pLocal);
// bOob sends or receives urgent data. Sends never raise SIGPIPE; a send on a blocking socket returns
// only when every byte is handed over or an error occurred.
long sendBytes(int fd, const void* pData, std::size_t uLen, bool bOob);
long recvBytes(int fd, void* pBuf, std::size_t uLen, bool bOob, bool bPeek);
// Receives up to uLen bytes and throws them away: on a TCP socket the system frees them without
// copying them anywhere (MSG_TRUNC). Returns the count, 0 at the peer's end, -1 as recv does.
long discardBytes(int fd, std::size_t uLen);

enum : short { kReadable = 1, kWritable = 2, kExceptional = 4 };
struct PollItem {
    int fd = -1;
    short want = 0;  // kReadable | kWritable | kExceptional
    short got = 0;   // the subset that is ready; set by pollItems
    bool bInvalid = false;  // the descriptor is not open
};
// nTimeoutMs < 0 waits without limit. Returns the number of items with something ready, or -1.
int pollItems(PollItem* pItems, std::size_t uCount, int nTimeoutMs);

enum class Lookup { Ok, NotFound, NoData, TryAgain, Failed };
Lookup resolveName(const char* szName, std::string* pCanonical, std::vector<std::uint32_t>* pAddrs);
Lookup resolveAddr(std::uint32_t uAddr, std::string* pName);
// The classic inet_addr parse (dotted decimal, octal and hex parts, 1 to 4 parts); false on bad text.
bool parseIpv4(const char* szText, std::uint32_t* pAddr);

}  // namespace posix_sockets
