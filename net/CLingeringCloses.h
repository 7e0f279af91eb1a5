#pragma once
// The sockets of connections that the TCP server closes after their whole output went out, while their
// peers may still be sending (an upload refused before its body, a request with bytes after it, or a
// client that simply keeps its side open after it read). A socket closed with received bytes unread,
// or one that receives bytes after its close, resets its peer, and the peer's system may then drop what
// its program had not read yet: a client that reads only after it sent everything would never see its
// answer. So the close is made in stages: the socket comes here with its sending side ended (the peer
// reads every byte and then the end of the stream), and what the peer still sends is read and thrown
// away until the peer ends its side too. Then the socket is closed, and the connection ends normally.
//
// How the sockets are read. A client that reads only after it sent everything waits for its answer
// until its last byte went in, so its wait is the time that its whole body takes to be read here: at
// loopback speed that is some GB/s, far more than a pass of the owner's loop can take in, and a pass
// comes only every 16 ms or so. So the sockets are read mostly while the loop waits between passes
// (waitReading, in place of the loop's sleep): one wait on the readiness of all of them, and each
// socket that has bytes is read as they arrive. Those bytes are never looked at, so every read throws
// them away in the system without copying them (winsock::discardReceived). The wait ends when the
// loop's sleep would have ended, however much arrives, so the passes come as they would, and the live
// clients' reads and writes in them are not held up. A pass reads them too (service), before it judges
// the bounds, so that they hold also for an owner that never waits here.
//
// A peer that never ends its side is let go: after kQuietLimitMs without a byte from it (the close is
// then a normal one, as nothing waits unread), or kWaitLimitMs after its socket came here, whatever it
// sends (its system then sees a reset). When descriptors run short, these sockets are the first to go
// (closeOldest).
//
// Times are readings of the owner's clock in milliseconds, unsigned differences (the counter may wrap);
// the owner's loop passes in a clock on which a pass that ran long counts for little, so that a peer is
// waited for only while it could be read. A byte read while the loop waits counts as heard at the next
// service, which also reads first and judges after.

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
    // Bytes thrown away from one socket at one look of service or waitReading at most. A look takes
    // what waits up to this; the bound keeps each look at a socket that sends at full speed short, so
    // that a pass is not held up by many of them and the wait ends when it is to end. Within the wait
    // a socket with more is ready again at once, so the bound does not limit its pace there.
    static constexpr std::size_t kLookBudget = 256 * 1024;
    // The same for the look before a close (closeOldest, closeAll): more than a receive buffer holds,
    // so that a peer that sent nothing more meanwhile is closed with nothing unread.
    static constexpr std::size_t kCloseBudget = 64 * 1024 * 1024;

    enum class EEnd {
        PeerEnded,  // the peer ended its side: a normal end
        Failed,     // a receive failed (the peer reset the connection, say)
        Quiet,      // kQuietLimitMs without a byte
        WaitLimit,  // kWaitLimitMs in all
        Room,       // closeOldest: a descriptor was needed
        Shutdown,   // closeAll
    };

    // onClosed (may be empty) is told of every socket closed here, after its close, with the number
    // still kept. It may be called from service, waitReading, closeOldest and closeAll.
    using Closed = std::function<void(winsock::SOCKET sock, EEnd eEnd, std::size_t uLeft)>;
    explicit CLingeringCloses(Closed onClosed = Closed());
    // Closes every socket still kept, as closeAll, but without telling onClosed.
    ~CLingeringCloses();
    CLingeringCloses(const CLingeringCloses&) = delete;
    CLingeringCloses& operator=(const CLingeringCloses&) = delete;

    // Takes the socket over at uNow: a non-blocking socket whose sending side has been ended. The
    // caller neither uses nor closes it afterwards.
    void add(winsock::SOCKET sock, DWORD uNow);

    // One look at every socket at uNow: reads what its peer sent (see kLookBudget), then closes the
    // sockets that are done, by their peer's end or failure or by a bound. Returns the bytes read.
    std::size_t service(DWORD uNow);

    // Returns after uMs milliseconds, as Sleep(uMs) does, and meanwhile reads each socket as bytes
    // arrive on it; a socket whose peer ended its side, or whose receive failed, is closed before the
    // wait returns. With no socket kept it is Sleep(uMs). The bounds are not judged here.
    void waitReading(DWORD uMs);

    // Closes the socket kept longest, after reading what waits on it; false when none is kept.
    bool closeOldest();
    // Closes every socket, each after reading what waits on it (one look), so that a peer that sent
    // nothing more meanwhile gets a normal end.
    void closeAll();

    std::size_t count() const { return vecEntries.size(); }

    enum class EDrain {
        Waiting,  // nothing more waits now (or the budget was used up)
        Ended,    // the peer ended its side
        Failed,   // the receive failed
    };
    // Reads what waits on a non-blocking socket and throws it away, until nothing more waits, the
    // peer's end or a failure came, or uBudget bytes were read; *puRead receives the count.
    static EDrain drain(winsock::SOCKET sock, std::size_t uBudget, std::size_t* puRead);

  private:
    struct SEntry {
        winsock::SOCKET sock;
        DWORD uSince;        // when it came here
        DWORD uLastByte;     // when a byte last came from its peer (or uSince)
        bool bHeard = false;  // bytes were read while the loop waited, since the last service
        bool bDone = false;   // waitReading found its peer's end or a failure, told by eEnd
        EEnd eEnd = EEnd::PeerEnded;
    };

    void close(std::size_t i, EEnd eEnd);
    // Closes the entries that waitReading found done.
    void closeDone();

    std::vector<SEntry> vecEntries;  // oldest first
    std::vector<winsock::WSAPOLLFD> vecPoll;  // waitReading's set, kept for the next wait
    Closed onClosed;
};

}  // namespace nproc
