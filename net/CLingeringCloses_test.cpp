#include "net/CLingeringCloses.h"

#include "testsupport/LoopbackClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using EEnd = nproc::CLingeringCloses::EEnd;
using PeerEnd = testsupport::LoopbackClient::EEnd;
using testsupport::LoopbackClient;
using testsupport::LoopbackListener;

constexpr DWORD kQuiet = nproc::CLingeringCloses::kQuietLimitMs;
constexpr DWORD kWait = nproc::CLingeringCloses::kWaitLimitMs;
constexpr std::size_t kBudget = 256 * 1024;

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

struct Closes {
    LoopbackListener listener;
    std::vector<std::pair<winsock::SOCKET, EEnd>> closed;
    nproc::CLingeringCloses lingering{
        [this](winsock::SOCKET sock, EEnd eEnd, std::size_t) { closed.emplace_back(sock, eEnd); }};
    std::vector<char> buf = std::vector<char>(65536);

    // A connection answered with strAnswer, handed over at uSince.
    Connection add(const std::string& strAnswer, DWORD uSince) {
        Connection c = answered(listener, strAnswer);
        if (c.sock != winsock::INVALID_SOCKET) lingering.add(c.sock, uSince);
        return c;
    }
    std::size_t service(DWORD uNow) { return lingering.service(uNow, buf.data(), buf.size(), kBudget); }
    // Services at uNow until nothing more is read (bytes on loopback may take a moment to land).
    void serviceUntilRead(DWORD uNow, std::size_t uBytes) {
        std::size_t uRead = 0;
        for (int i = 0; i < 200 && uRead < uBytes; ++i) {
            uRead += service(uNow);
            if (uRead < uBytes) Sleep(5);
        }
    }
};

// However the wait ends, the peer has read the whole answer and then the end of the stream, unless it
// was still sending when it was let go: then its system sees a reset.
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
        {"quiet just below the bound", "some", false, false, 0, kQuiet - 1, false, EEnd::Quiet},
        {"quiet for the bound", "some", false, false, 0, kQuiet, true, EEnd::Quiet},
        {"quiet counted from the last byte", "some", false, false, kQuiet - 1, 2 * kQuiet - 2, false,
         EEnd::Quiet},
        {"sending up to the whole bound", "more", false, false, kWait - 1, kWait - 1, false, EEnd::WaitLimit},
        {"sending past the whole bound", "more", false, false, kWait - 1, kWait, true, EEnd::WaitLimit},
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
// read before the bound is looked at.
TEST(CLingeringCloses, BytesThatWaitedThroughALongPassAreNoSilence) {
    Closes closes;
    Connection c = closes.add("a", 1000);
    ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
    ASSERT_TRUE(c.peer->send("sent during the long pass"));
    Sleep(20);
    EXPECT_GT(closes.service(1000 + kQuiet + 100), 0u);
    EXPECT_EQ(closes.lingering.count(), 1u);
    closes.service(1000 + 2 * kQuiet + 100);
    EXPECT_EQ(closes.lingering.count(), 0u);
}

// A peer that never stops sending is let go at the whole bound: it has read its answer and the end of
// the stream, and its later sends fail, as the connection is gone.
TEST(CLingeringCloses, APeerThatNeverStopsSendingIsLetGoAtTheWholeBound) {
    Closes closes;
    Connection c = closes.add("413", 0);
    ASSERT_NE(c.sock, winsock::INVALID_SOCKET);
    const std::string strPiece(4096, 'u');
    bool bSent = true;
    for (DWORD uNow = 0; uNow <= kWait && closes.lingering.count() != 0; uNow += 500) {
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

// When a descriptor is needed, the socket kept longest goes first; at the owner's end, every socket is
// closed, each after what waits on it was read, so that a peer that sent nothing more gets a normal end.
TEST(CLingeringCloses, TheOldestGoesFirstForRoomAndAllGoAtTheEndReadFirst) {
    Closes closes;
    std::vector<Connection> conns;
    for (int i = 0; i < 3; ++i) {
        conns.push_back(closes.add("answer " + std::to_string(i), static_cast<DWORD>(i)));
        ASSERT_NE(conns.back().sock, winsock::INVALID_SOCKET);
    }
    for (Connection& c : conns) ASSERT_TRUE(c.peer->send(std::string(100000, 'b')));
    Sleep(20);
    EXPECT_TRUE(closes.lingering.closeOldest(closes.buf.data(), closes.buf.size(), kBudget));
    ASSERT_EQ(closes.closed.size(), 1u);
    EXPECT_EQ(closes.closed[0].first, conns[0].sock);
    EXPECT_EQ(closes.closed[0].second, EEnd::Room);
    closes.lingering.closeAll(closes.buf.data(), closes.buf.size(), kBudget);
    EXPECT_EQ(closes.lingering.count(), 0u);
    EXPECT_FALSE(closes.lingering.closeOldest(closes.buf.data(), closes.buf.size(), kBudget));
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
