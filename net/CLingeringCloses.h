#pragma once
// The sockets of connections that the TCP server closes after their whole output went out, while their
// peers may still be sending (an upload refused before its body, a request with bytes after it). A
// socket closed with received bytes unread, or one that receives bytes after its close, resets its
// peer, and the peer's system may then drop what its program had not read yet: a client that reads
// only after it sent everything would never see its answer. So the close is made in stages: the socket
// comes here with its sending side ended (the peer reads every byte and then the end of the stream),
// and what the peer still sends is read and thrown away until the peer ends its side too. Then the
// socket is closed, and the connection ends normally.
//
// A peer that never ends its side is let go: after kQuietLimitMs without a byte from it (the close is
// then a normal one, as nothing waits unread), or kWaitLimitMs after its socket came here, whatever it
// sends (its system then sees a reset). When descriptors run short, these sockets are the first to go
// (closeOldest).
//
// Times are ticks of GetTickCount, unsigned differences (the counter may wrap). The owner calls service
// once per pass; it reads first and judges after, so a pass of the owner's loop that ran long counts
// as silence only when no byte arrived meanwhile.

#include "platform/Kernel.h"
#include "platform/Winsock.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace nproc {

class CLingeringCloses {
  public:
    // How long a peer may send nothing before its socket is closed.
    static constexpr DWORD kQuietLimitMs = 5000;
    // How long a socket is kept at most, however its peer sends.
    static constexpr DWORD kWaitLimitMs = 30000;

    enum class EEnd {
        PeerEnded,  // the peer ended its side: a normal end
        Failed,     // a receive failed (the peer reset the connection, say)
        Quiet,      // kQuietLimitMs without a byte
        WaitLimit,  // kWaitLimitMs in all
        Room,       // closeOldest: a descriptor was needed
        Shutdown,   // closeAll
    };

    // onClosed (may be empty) is told of every socket closed here, after its close, with the number
    // still kept.
    using Closed = std::function<void(winsock::SOCKET sock, EEnd eEnd, std::size_t uLeft)>;
    explicit CLingeringCloses(Closed onClosed = Closed());
    // Closes every socket still kept, as closeAll, but without telling onClosed.
    ~CLingeringCloses();
    CLingeringCloses(const CLingeringCloses&) = delete;
    CLingeringCloses& operator=(const CLingeringCloses&) = delete;

    // Takes the socket over at uNow: a non-blocking socket whose sending side has been ended. The
    // caller neither uses nor closes it afterwards.
    void add(winsock::SOCKET sock, DWORD uNow);

    // One pass at uNow: reads what each peer sent (up to uBudget bytes of each, in receives of at most
    // uBufSize bytes into pBuf, whose contents are thrown away), then closes the sockets that are done.
    // Returns the bytes read in all.
    std::size_t service(DWORD uNow, char* pBuf, std::size_t uBufSize, std::size_t uBudget);

    // Closes the socket kept longest, after reading what waits on it; false when none is kept.
    bool closeOldest(char* pBuf, std::size_t uBufSize, std::size_t uBudget);
    // Closes every socket, each after reading what waits on it (up to uBudget bytes), so that a peer
    // that sent nothing more meanwhile gets a normal end.
    void closeAll(char* pBuf, std::size_t uBufSize, std::size_t uBudget);

    std::size_t count() const { return vecEntries.size(); }

    enum class EDrain {
        Waiting,  // nothing more waits now (or the budget was used up)
        Ended,    // the peer ended its side
        Failed,   // the receive failed
    };
    // Reads what waits on a non-blocking socket and throws it away, up to uBudget bytes in receives of
    // at most uBufSize bytes into pBuf; *puRead receives the count.
    static EDrain drain(winsock::SOCKET sock, char* pBuf, std::size_t uBufSize, std::size_t uBudget,
                        std::size_t* puRead);

  private:
    struct SEntry {
        winsock::SOCKET sock;
        DWORD uSince;     // when it came here
        DWORD uLastByte;  // when a byte last came from its peer (or uSince)
    };

    void close(std::size_t i, EEnd eEnd);

    std::vector<SEntry> vecEntries;  // oldest first
    Closed onClosed;
};

}  // namespace nproc
