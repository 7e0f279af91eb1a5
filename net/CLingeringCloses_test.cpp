#include "net/CLingeringCloses.h"

#include "testsupport/LoopbackClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using EEnd = nproc::CLingeringCloses::EEnd;
using EDrain = nproc::CLingeringCloses::EDrain;
using PeerEnd = testsupport::LoopbackClient::EEnd;
using testsupport::LoopbackClient;
using testsupport::LoopbackListener;

// One connection on loopback: the peer, and this side's socket as an owner hands it over, with its
// answer sent and its sending side ended.
struct Connection {
    std::unique_ptr<LoopbackClient> peer;
    winsock::SOCKET sock = winsock::INVALID_SOCKET;
};

Connection answered(LoopbackListener& listener, const std::string& strAnswer) {
    Connection c;
    c.peer = std::make_unique<LoopbackClient>(listener.port());
    c.sock = listener.accept(2000);
    if (c.sock == winsock::INVALID_SOCKET) return c;
    winsock::u_long uOn = 1;
    winsock::ioctlsocket(c.sock, winsock::FIONBIO, &uOn);
    winsock::send(c.sock, strAnswer.data(), static_cast<int>(strAnswer.size()), 0);
    winsock::shutdown(c.sock, winsock::SD_SEND);
    return c;
}

void setBufferSize(winsock::SOCKET sock, int nOption, int nBytes) {
    winsock::setsockopt(sock, winsock::SOL_SOCKET, nOption, reinterpret_cast<const char*>(&nBytes), 4);
}

// The received bytes that wait on the socket.
winsock::u_long waitingBytes(winsock::SOCKET sock) {
    winsock::u_long uCount = 0;
    winsock::ioctlsocket(sock, winsock::FIONREAD, &uCount);
    return uCount;
}

struct Closes {
    LoopbackListener listener;
    std::vector<std::pair<winsock::SOCKET, EEnd>> closed;
    nproc::CLingeringCloses lingering{
        [this](winsock::SOCKET sock, EEnd eEnd, std::size_t) { closed.emplace_back(sock, eEnd); }};

    // A connection answered with strAnswer, handed over at uSince.
    Connection add(const std::string& strAnswer, DWORD uSince) {
        Connection c = answered(listener, strAnswer);
        if (c.sock != winsock::INVALID_SOCKET) lingering.add(c.sock, uSince);
        return c;
    }
    std::size_t service(DWORD uNow) { return lingering.service(uNow); }
    // Services at uNow until nothing more is read (bytes on loopback may take a moment to land).
    void serviceUntilRead(DWORD uNow, std::size_t uBytes) {
        std::size_t uRead = 0;
        for (int i = 0; i < 200 && uRead < uBytes; ++i) {
            uRead += service(uNow);
            if (uRead < uBytes) Sleep(5);
        }
    }
};

// A peer that sends without pause on a thread of its own, until it sent what it was to send (one with
// no end sends for kMaxRunMs), its connection fails, or it is destroyed (which then ends its sending
// side, so that a send that waits for a reader that stopped fails).
// Its send buffer is small, so that what it has sent is about what the other side has read.
class Sender {
  public:
    static constexpr int kMaxRunMs = 3000;

    // uTotal: bytes to send in all, 0 for no end.
    Sender(LoopbackClient& peerIn, std::size_t uTotal) : peer(peerIn) {
        setBufferSize(peer.socket(), winsock::SO_SNDBUF, 65536);
        thread = std::thread([this, uTotal] {
            const std::string strPiece(65536, 'u');
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxRunMs);
            while ((uTotal == 0 ? std::chrono::steady_clock::now() < end : uuSent < uTotal) &&
                   this->peer.send(strPiece))
                uuSent += strPiece.size();
            bFinished = true;
        });
    }
    ~Sender() {
        if (!bFinished) winsock::shutdown(peer.socket(), winsock::SD_SEND);
        thread.join();
    }
    std::uint64_t sent() const { return uuSent; }
    bool finished() const { return bFinished; }

  private:
    LoopbackClient& peer;
    std::atomic<std::uint64_t> uuSent{0};
    std::atomic<bool> bFinished{false};
    std::thread thread;
};

// However the wait ends, the peer has read the whole answer and then the end of the stream, unless it
// was still sending when it was let go: then its system sees a reset. The bounds are 5 s of silence
// and 30 s in all.
TEST(CLingeringCloses, TheWaitEndsWhenThePeerEndsOrFailsOrAtItsBounds) {
    struct Row {
        const char* name;
        std::string strSent;  // what the peer sends after the answer, before the looks
        bool bPeerEnds;       // then it ends its side
        bool bPeerResets;     // or resets the connection
        DWORD uLastByteAt;    // tick of the look that reads what it sent
        DWORD uLookAt;        // tick of the last look
        bool bClosed;
        EEnd eEnd;
    };
    const Row rows[] = {
        {"the peer ends its side", "rest of a body", true, false, 0, 1, true, EEnd::PeerEnded},
        {"the peer resets", "x", false, true, 0, 1, true, EEnd::Failed},
        {"quiet just below the bound", "some", false, false, 0, 4999, false, EEnd::Quiet},
        {"quiet for the bound", "some", false, false, 0, 5000, true, EEnd::Quiet},
        {"quiet counted from the last byte", "some", false, false, 4999, 9998, false, EEnd::Quiet},
        {"sending up to the whole bound", "more", false, false, 29999, 29999, false, EEnd::WaitLimit},
        {"sending past the whole bound", "more", false, false, 29999, 30000, true, EEnd::WaitLimit},
    };
    const DWORD uStart = 4294960000u;  // the bounds hold across the wrap of the counter
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Closes closes;
        Connection c = closes.add("the answer", uStart);
        ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
        closes.service(uStart);
        ASSERT_TRUE(c.peer->send(row.strSent));
        if (row.bPeerEnds) {
            ASSERT_TRUE(c.peer->endSending());
        }
        if (row.bPeerResets) c.peer->close();  // with the answer unread: a reset
        closes.serviceUntilRead(uStart + row.uLastByteAt, row.strSent.size());
        if (closes.lingering.count() != 0) closes.service(uStart + row.uLookAt);
        EXPECT_EQ(closes.lingering.count(), row.bClosed ? 0u : 1u);
        if (!row.bClosed) continue;
        ASSERT_EQ(closes.closed.size(), 1u);
        EXPECT_EQ(closes.closed[0].first, c.sock);
        EXPECT_EQ(closes.closed[0].second, row.eEnd);
        if (row.bPeerResets) continue;
        PeerEnd eEnd = PeerEnd::TimedOut;
        EXPECT_EQ(c.peer->receiveToEnd(5000, &eEnd), "the answer");
        EXPECT_EQ(eEnd, PeerEnd::Clean);
    }
}

// A pass of the owner's loop that ran long is no silence when the peer sent meanwhile: what waits is
// read before the bound is looked at. Nor is the loop's wait, in which the bytes were read as they came.
TEST(CLingeringCloses, BytesThatCameThroughALongPassOrWhileTheLoopWaitedAreNoSilence) {
    for (const bool bReadWhileWaiting : {false, true}) {
        SCOPED_TRACE(bReadWhileWaiting ? "read while the loop waited" : "waiting through a long pass");
        Closes closes;
        Connection c = closes.add("a", 1000);
        ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
        ASSERT_TRUE(c.peer->send("sent during the long pass"));
        if (bReadWhileWaiting) {
            for (int i = 0; i < 100 && waitingBytes(c.sock) == 0; ++i) Sleep(2);
            closes.lingering.waitReading(5);
            ASSERT_EQ(waitingBytes(c.sock), 0u);
            EXPECT_EQ(closes.service(1000 + 5100), 0u);
        } else {
            Sleep(20);
            EXPECT_GT(closes.service(1000 + 5100), 0u);
        }
        EXPECT_EQ(closes.lingering.count(), 1u);
        closes.service(1000 + 10100);
        EXPECT_EQ(closes.lingering.count(), 0u);
    }
}

// A peer that never stops sending is let go at the whole bound: it has read its answer and the end of
// the stream, and its later sends fail, as the connection is gone.
TEST(CLingeringCloses, APeerThatNeverStopsSendingIsLetGoAtTheWholeBound) {
    Closes closes;
    Connection c = closes.add("413", 0);
    ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
    const std::string strPiece(4096, 'u');
    bool bSent = true;
    for (DWORD uNow = 0; uNow <= 30000 && closes.lingering.count() != 0; uNow += 500) {
        bSent = c.peer->send(strPiece);
        closes.serviceUntilRead(uNow, strPiece.size());
    }
    EXPECT_TRUE(bSent);
    ASSERT_EQ(closes.closed.size(), 1u);
    EXPECT_EQ(closes.closed[0].second, EEnd::WaitLimit);
    bool bFailed = false;
    for (int i = 0; i < 1000 && !bFailed; ++i) {
        bFailed = !c.peer->send(strPiece);
        Sleep(1);
    }
    EXPECT_TRUE(bFailed);
    PeerEnd eEnd = PeerEnd::TimedOut;
    EXPECT_EQ(c.peer->receiveToEnd(5000, &eEnd), "413");
}

// A look reads what waits, up to its budget, and tells the peer's end only from a receive that found it.
TEST(CLingeringCloses, ADrainReadsUpToItsBudgetAndTellsTheEndOnlyWhenItCame) {
    struct Row {
        const char* name;
        std::size_t uSent;
        bool bPeerEnds;
        std::size_t uBudget;
        std::size_t uRead;
        EDrain eDrain;
    };
    const Row rows[] = {
        {"less than the budget waits", 5000, false, 1 << 20, 5000, EDrain::Waiting},
        {"more than the budget waits", 100000, false, 30000, 30000, EDrain::Waiting},
        {"the budget and the end wait", 60000, true, 60000, 60000, EDrain::Waiting},
        {"all of it and the end", 5000, true, 1 << 20, 5000, EDrain::Ended},
        {"nothing waits", 0, false, 1 << 20, 0, EDrain::Waiting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        Connection c = answered(listener, "answer");
        ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
        if (row.uSent != 0) {
            ASSERT_TRUE(c.peer->send(std::string(row.uSent, 'b')));
        }
        if (row.bPeerEnds) {
            ASSERT_TRUE(c.peer->endSending());
        }
        for (int i = 0; i < 500 && waitingBytes(c.sock) < row.uSent; ++i) Sleep(2);
        ASSERT_EQ(waitingBytes(c.sock), row.uSent);
        std::size_t uRead = 0;
        EXPECT_EQ(nproc::CLingeringCloses::drain(c.sock, row.uBudget, &uRead), row.eDrain);
        EXPECT_EQ(uRead, row.uRead);
        EXPECT_EQ(waitingBytes(c.sock), row.uSent - row.uRead);
        winsock::closesocket(c.sock);
    }
}

// While the owner's loop waits, each peer's bytes are read as they come: a peer whose receive window
// is small sends much more in one wait than the socket holds. A peer that ends its side or resets is
// closed before the wait returns; a quiet one is kept.
TEST(CLingeringCloses, TheLoopsWaitReadsAsBytesComeAndClosesWhatEnded) {
    Closes closes;
    Connection sending = closes.add("413 sending", 0);
    Connection ending = closes.add("413 ending", 0);
    Connection resetting = closes.add("413 resetting", 0);
    Connection quiet = closes.add("413 quiet", 0);
    for (const Connection* p : {&sending, &ending, &resetting, &quiet}) ASSERT_NE(p->sock, winsock::INVALID_SOCKET);
    setBufferSize(sending.sock, winsock::SO_RCVBUF, 65536);
    constexpr std::size_t kBody = 16 * 1024 * 1024;
    {
        Sender sender(*sending.peer, kBody);
        ASSERT_TRUE(ending.peer->send("the rest"));
        ASSERT_TRUE(ending.peer->endSending());
        resetting.peer->close();  // with its answer unread: a reset
        closes.lingering.waitReading(1000);
        EXPECT_TRUE(sender.finished());
        EXPECT_EQ(sender.sent(), kBody);
    }
    ASSERT_EQ(closes.closed.size(), 2u);
    EXPECT_EQ(closes.closed[0], std::make_pair(ending.sock, EEnd::PeerEnded));
    EXPECT_EQ(closes.closed[1], std::make_pair(resetting.sock, EEnd::Failed));
    EXPECT_EQ(closes.lingering.count(), 2u);
    PeerEnd eEnd = PeerEnd::TimedOut;
    EXPECT_EQ(ending.peer->receiveToEnd(5000, &eEnd), "413 ending");
    EXPECT_EQ(eEnd, PeerEnd::Clean);
    // Of the two kept, neither has been judged: the wait does not look at the bounds.
    closes.service(4999);
    EXPECT_EQ(closes.lingering.count(), 2u);
}

// The wait ends when it is to end, however fast its peers send: the passes of the owner's loop keep
// their pace. Each peer sends without pause until it is let go.
TEST(CLingeringCloses, TheLoopsWaitEndsOnTimeWhilePeersSendWithoutPause) {
    Closes closes;
    std::vector<Connection> conns;
    for (int i = 0; i < 4; ++i) {
        conns.push_back(closes.add("413", 0));
        ASSERT_NE(conns.back().sock, winsock::INVALID_SOCKET);
    }
    std::vector<std::unique_ptr<Sender>> senders;
    for (Connection& c : conns) senders.push_back(std::make_unique<Sender>(*c.peer, 0));
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Clock::time_point start = Clock::now();
        closes.lingering.waitReading(30);
        const auto msTaken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(msTaken, 30);
        // A wait that ran on while its peers send would end only with their sending.
        EXPECT_LT(msTaken, 30 + 1000);
    }
    closes.lingering.closeAll();  // the senders' next sends fail, and their threads end
    senders.clear();
}

// When a descriptor is needed, the socket kept longest goes first; at the owner's end, every socket is
// closed. Each is read before its close, so that a peer that sent more and then nothing gets a normal
// end, not a reset.
TEST(CLingeringCloses, TheOldestGoesFirstForRoomAndAllGoAtTheEndReadFirst) {
    Closes closes;
    std::vector<Connection> conns;
    for (int i = 0; i < 3; ++i) {
        conns.push_back(closes.add("answer " + std::to_string(i), static_cast<DWORD>(i)));
        ASSERT_NE(conns.back().sock, winsock::INVALID_SOCKET);
    }
    for (Connection& c : conns) ASSERT_TRUE(c.peer->send(std::string(20000, 'b')));
    for (Connection& c : conns)
        for (int i = 0; i < 500 && waitingBytes(c.sock) < 20000; ++i) Sleep(2);
    EXPECT_TRUE(closes.lingering.closeOldest());
    ASSERT_EQ(closes.closed.size(), 1u);
    EXPECT_EQ(closes.closed[0].first, conns[0].sock);
    EXPECT_EQ(closes.closed[0].second, EEnd::Room);
    closes.lingering.closeAll();
    EXPECT_EQ(closes.lingering.count(), 0u);
    EXPECT_FALSE(closes.lingering.closeOldest());
    ASSERT_EQ(closes.closed.size(), 3u);
    EXPECT_EQ(closes.closed[1].second, EEnd::Shutdown);
    for (std::size_t i = 0; i < conns.size(); ++i) {
        SCOPED_TRACE(i);
        PeerEnd eEnd = PeerEnd::TimedOut;
        EXPECT_EQ(conns[i].peer->receiveToEnd(5000, &eEnd), "answer " + std::to_string(i));
        EXPECT_EQ(eEnd, PeerEnd::Clean);
        // A close with bytes unread would have reset it after its end: its next send would fail.
        EXPECT_TRUE(conns[i].peer->send("x"));
    }
}

}  // namespace
