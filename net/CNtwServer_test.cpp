#include "net/CNtwServer.h"

#include "platform/Kernel.h"
#include "platform/ResolverHook.h"
#include "platform/SocketHook.h"
#include "testsupport/FailingSockets.h"
#include "testsupport/LoopbackClient.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingNotify.h"
#include "testsupport/TempDir.h"
#include "testsupport/WithheldAcknowledgements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = testsupport::RecordingServerNotify::Kind;
using testsupport::LoopbackClient;
using RealClock = std::chrono::steady_clock;

struct Fixture {
    testsupport::RecordingServerNotify notify;
    testsupport::RecordingPrinter printer;
    std::unique_ptr<nproc::CNtwServer> server;

    explicit Fixture(unsigned uFlags = 0, bool bWithNotify = true,
                     const hef::HfTimeoutSrv* pListenClock = nullptr) {
        nproc::SNtwServerParams params;
        params.uFlags = uFlags;
        params.uPort = 0;  // the system picks a free port
        params.uSendBufSize = 131072;
        params.pNotify = bWithNotify ? &notify : nullptr;
        params.pPrinter = &printer;
        params.pListenClock = pListenClock;
        server = std::make_unique<nproc::CNtwServer>(params);
    }
    unsigned port() const { return server->boundPort(); }

    // Polls until the condition holds (a bounded number of passes with short pauses: bytes on loopback
    // need a moment); true when it held.
    bool pollUntil(const std::function<bool()>& done, int nPasses = 2000) {
        for (int i = 0; i < nPasses; ++i) {
            if (done()) return true;
            server->poll(nullptr);
            Sleep(1);
        }
        return done();
    }
    // Polls as pollUntil does until the condition holds or the real time reaches the deadline.
    bool pollUntilBefore(const std::function<bool()>& done, RealClock::time_point deadline) {
        while (!done() && RealClock::now() < deadline) {
            server->poll(nullptr);
            Sleep(1);
        }
        return done();
    }
    // Runs fnPeer (a peer's reads, say) on a thread of its own and polls until it has returned, for at
    // most nPasses passes, then waits for it.
    void pollWhile(const std::function<void()>& fnPeer, int nPasses = 2000) {
        std::atomic<bool> bDone{false};
        std::thread peer([&] {
            fnPeer();
            bDone = true;
        });
        pollUntil([&] { return bDone.load(); }, nPasses);
        peer.join();
    }
    // The first idle notification gives uSize bytes of ch, the later ones nothing; each answers bKeep.
    void giveInFirstIdle(std::size_t uSize, char ch, bool bKeep) {
        auto pbGiven = std::make_shared<bool>(false);
        notify.idleHook = [=](nproc::SSrvIdle* p) {
            if (!*pbGiven) p->pOut->assign(uSize, ch);
            *pbGiven = true;
            return bKeep;
        };
    }
    std::size_t countOf(Kind kind) const { return notify.eventsOf(kind).size(); }
    bool pollUntilCount(Kind kind, std::size_t n) {
        return pollUntil([&] { return countOf(kind) >= n; });
    }
};

std::string pattern(std::size_t uSize) {
    std::string s(uSize, '\0');
    for (std::size_t i = 0; i < uSize; ++i) s[i] = static_cast<char>('a' + (i * 31 + i / 977) % 26);
    return s;
}

TEST(CNtwServer, ClientIdsStartAtOneAndAreNeverReused) {
    Fixture f;
    ASSERT_TRUE(f.server->isListening());
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(f.port()));
        ASSERT_TRUE(clients.back()->isConnected());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, static_cast<std::size_t>(i + 1)));
    }
    const auto connected = f.notify.eventsOf(Kind::Connected);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(connected[i].uId, i + 1);
        EXPECT_EQ(connected[i].strData, "127.0.0.1");
        EXPECT_EQ(connected[i].uValue, clients[i]->localPort());
    }
    EXPECT_TRUE(f.printer.has("incomming connection from IP: 127.0.0.1\n", 3));

    for (unsigned uId = 1; uId <= 3; ++uId) EXPECT_TRUE(f.server->closeClientById(uId, false));
    EXPECT_FALSE(f.server->closeClientById(3, false));
    EXPECT_EQ(f.countOf(Kind::Closed), 3u);
    EXPECT_EQ(f.server->clientCount(), 0u);

    LoopbackClient late(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 4));
    EXPECT_EQ(f.notify.eventsOf(Kind::Connected)[3].uId, 4u);
}

TEST(CNtwServer, BytesArrivingAtOnceComeIn256BytePiecesWithinOnePass) {
    Fixture f;
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    const std::string sent = pattern(600);
    ASSERT_TRUE(client.send(sent));
    Sleep(20);  // let all 600 bytes land before the pass that reads them
    ASSERT_TRUE(f.pollUntilCount(Kind::Data, 1));
    const auto pieces = f.notify.eventsOf(Kind::Data);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].strData.size(), 256u);
    EXPECT_EQ(pieces[1].strData.size(), 256u);
    EXPECT_EQ(pieces[2].strData.size(), 88u);
    EXPECT_EQ(f.notify.dataOf(1), sent);
    EXPECT_EQ(f.printer.count("Bytes received: 256\n"), 2u);
    EXPECT_TRUE(f.printer.has("Bytes received: 88\n", 4));
}

TEST(CNtwServer, AClientThatSendsWithoutPauseIsReadUpToTheBudgetPerPassAndTheOthersMeanwhile) {
    Fixture f;
    LoopbackClient streamer(f.port());
    LoopbackClient other(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 2));
    const std::string sent = pattern(4 << 20);
    std::thread sender([&] { streamer.send(sent); });
    ASSERT_TRUE(other.send("ping"));
    Sleep(20);
    std::string got;
    std::size_t uMaxPass = 0;
    std::size_t uMaxPiece = 0;
    bool bOtherWhileStreaming = false;
    for (int nPass = 0; nPass < 20000 && got.size() < sent.size(); ++nPass) {
        f.notify.clear();
        f.server->poll(nullptr);
        for (const auto& e : f.notify.eventsOf(Kind::Data)) uMaxPiece = std::max(uMaxPiece, e.strData.size());
        const std::string pass = f.notify.dataOf(1);
        got += pass;
        uMaxPass = std::max(uMaxPass, pass.size());
        if (f.notify.dataOf(2) == "ping") bOtherWhileStreaming = got.size() < sent.size();
        if (pass.empty()) Sleep(1);
    }
    sender.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "every byte, in order";
    EXPECT_LE(uMaxPass, nproc::CNtwServer::kReadBudgetPerPass);
    EXPECT_LE(uMaxPiece, nproc::CNtwServer::kDataPieceSize);
    EXPECT_TRUE(bOtherWhileStreaming) << "the other client is not kept waiting until the stream ends";
}

TEST(CNtwServer, EveryWaitingConnectionIsAcceptedUpToTheBoundPerPass) {
    Fixture f;
    const unsigned uBound = nproc::CNtwServer::kMaxAcceptsPerPass;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (unsigned i = 0; i < uBound + 6; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(f.port()));
        ASSERT_TRUE(clients.back()->isConnected());
    }
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Connected), uBound);
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Connected), uBound + 6);
    const auto connected = f.notify.eventsOf(Kind::Connected);
    for (unsigned i = 0; i < connected.size(); ++i) EXPECT_EQ(connected[i].uId, i + 1);
}

// A server on a stepped clock with one client, whose accept of a second one failed with nError: that
// one waits in the listening socket's queue.
struct FailedAccept {
    testsupport::ManualClock clock;
    Fixture f;
    LoopbackClient connected{f.port()};
    bool bConnected = f.pollUntilCount(Kind::Connected, 1);
    testsupport::FailingSockets sockets;  // counts the accepts from here on
    std::unique_ptr<LoopbackClient> waiting;
    bool bFailed = false;  // it came to that

    explicit FailedAccept(int nError) {
        if (!bConnected) return;
        sockets.nAcceptError = nError;
        waiting = std::make_unique<LoopbackClient>(f.port());
        bFailed = f.pollUntil([&] { return sockets.uAccepts == 1; });
    }
};

// An accept that fails for want of a descriptor or of memory (the platform's codes for EMFILE and
// ENFILE, ENOBUFS and ENOMEM) cannot succeed before a socket is closed: the listening socket is asked
// again after a pause, with one log line for the whole stall. Any other failure is about that one
// connection, and the next pass asks again.
TEST(CNtwServer, AcceptWithoutRoomIsTriedAgainAfterAPauseAndAnyOtherFailedAcceptInTheNextPass) {
    // The figure, not kAcceptRetryMs: a change of the constant shows here.
    constexpr DWORD kRetryMs = 50;
    struct Row {
        const char* name;
        int nError;
        bool bStalls;
    } rows[] = {
        {"no descriptor", winsock::WSAEMFILE, true},
        {"no memory", winsock::WSAENOBUFS, true},
        {"a connection aborted before it was taken", winsock::WSAECONNABORTED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FailedAccept failed(row.nError);
        ASSERT_TRUE(failed.bFailed);
        Fixture& f = failed.f;
        testsupport::ManualClock& clock = failed.clock;
        testsupport::FailingSockets& sockets = failed.sockets;
        EXPECT_TRUE(f.printer.has("Error, accept() failed.\n", 2));

        // The connected client is served in every pass, whether the listening socket is asked or not.
        ASSERT_TRUE(failed.connected.send("ping"));
        ASSERT_TRUE(f.pollUntil([&] { return f.notify.dataOf(1) == "ping"; }));
        const unsigned uBefore = sockets.uAccepts;
        for (int i = 0; i < 20; ++i) f.server->poll(nullptr);
        if (!row.bStalls) {
            EXPECT_EQ(sockets.uAccepts, uBefore + 20) << "asked in every pass";
        } else {
            EXPECT_EQ(sockets.uAccepts, 1u) << "not asked during the pause";
            clock.advance(kRetryMs - 1);
            f.server->poll(nullptr);
            EXPECT_EQ(sockets.uAccepts, 1u);
            clock.advance(1);
            f.server->poll(nullptr);
            EXPECT_EQ(sockets.uAccepts, 2u) << "tried again after the pause";
            EXPECT_EQ(f.printer.count("Error, accept() failed.\n"), 1u) << "one line for the stall";
        }

        sockets.nAcceptError = 0;  // a descriptor came free, or the next connection is whole
        if (row.bStalls) {
            clock.advance(kRetryMs - 1);
            f.server->poll(nullptr);
            EXPECT_EQ(f.countOf(Kind::Connected), 1u);
            clock.advance(1);
        }
        f.server->poll(nullptr);
        ASSERT_EQ(f.countOf(Kind::Connected), 2u) << "the waiting connection was kept queued";
        EXPECT_EQ(f.notify.eventsOf(Kind::Connected)[1].uValue, failed.waiting->localPort());
    }
}

// A stalled accept is tried again in the pass after a descriptor came free, long before the pause ran out
// (the clock stands still here): that of a client closed at once, or that of a lingering socket, which
// is closed once its peer ended its side.
TEST(CNtwServer, StalledAcceptIsTriedAgainInThePassAfterAClientIsClosed) {
    const struct Row {
        const char* name;
        bool bLingers;  // the client is answered, so its socket lingers after the close
    } rows[] = {
        {"closed at once", false},
        {"its lingering socket closed once the peer ended its side", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FailedAccept stalled(winsock::WSAEMFILE);
        ASSERT_TRUE(stalled.bFailed);
        Fixture& f = stalled.f;
        testsupport::FailingSockets& sockets = stalled.sockets;
        for (int i = 0; i < 5; ++i) f.server->poll(nullptr);
        EXPECT_EQ(sockets.uAccepts, 1u);
        sockets.nAcceptError = 0;
        if (!row.bLingers) {
            ASSERT_TRUE(f.server->closeClientById(1, false));  // its descriptor is free now
        } else {
            f.giveInFirstIdle(2, 'k', false);
            f.server->poll(nullptr);
            ASSERT_EQ(f.countOf(Kind::Closed), 1u);
            ASSERT_EQ(f.server->lingeringCount(), 1u) << "its descriptor is still held";
            LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
            EXPECT_EQ(stalled.connected.receiveToEnd(5000, &eEnd), "kk");
            EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean);
            stalled.connected.close();
            // The pass that sees the end has made its accepts already: the next one takes the client.
            ASSERT_TRUE(f.pollUntil([&] { return f.server->lingeringCount() == 0; }));
        }
        f.server->poll(nullptr);
        EXPECT_EQ(f.countOf(Kind::Connected), 2u);
    }
}

// A resolver that never answers while the test runs, and that notes a call on the polling thread (which
// it answers at once, so that a fault shows as a failed expectation rather than a hang).
struct SilentResolver {
    std::thread::id loop = std::this_thread::get_id();
    std::atomic<bool> bCalledOnLoop{false};
    std::atomic<bool> bReleased{false};
    std::atomic<bool> bAsked{false};  // the look-up thread asked (so it has read the hosts file)

    static bool lookUp(std::uint32_t, std::string*, void* pContext) {
        auto* p = static_cast<SilentResolver*>(pContext);
        if (std::this_thread::get_id() == p->loop) {
            p->bCalledOnLoop = true;
            return false;
        }
        p->bAsked = true;
        while (!p->bReleased) Sleep(1);
        return false;
    }
};

TEST(CNtwServer, TheHostNameIsOnlyOneKnownWithoutWaitingElseTheAddress) {
    testsupport::ManualClock clock;  // steps the look-up thread's look at the hosts file
    testsupport::TempDir dir;
    const std::string strHosts = dir.write("hosts", "# nothing for 127.0.0.1 yet\n");
    SilentResolver resolver;
    platform_test::forgetHostNames();
    platform_test::setHostsFile(strHosts.c_str());
    platform_test::setReverseLookup(&SilentResolver::lookUp, &resolver);

    std::vector<std::string> hosts;
    Fixture f;
    f.notify.connectedHook = [&](nproc::SSrvConnected* p) {
        hosts.push_back(p->strHost);
        return true;
    };
    LoopbackClient first(f.port());
    f.server->poll(nullptr);  // accepted in this very pass, while the resolver keeps silent
    // The file changes only after the look-up thread read it as it was.
    for (int i = 0; i < 5000 && !resolver.bAsked; ++i) Sleep(1);
    EXPECT_TRUE(resolver.bAsked);
    dir.write("hosts", "127.0.0.1\tfrom-hosts.test localhost\n");
    clock.advance(1000);
    LoopbackClient second(f.port());
    f.server->poll(nullptr);  // has the changed file read, off the loop: not known yet

    resolver.bReleased = true;
    platform_test::waitForHostLookups();
    LoopbackClient third(f.port());
    f.server->poll(nullptr);
    platform_test::clearReverseLookup();
    platform_test::setHostsFile(nullptr);
    platform_test::forgetHostNames();
    EXPECT_FALSE(resolver.bCalledOnLoop) << "the loop never waits on the resolver";
    EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "from-hosts.test"}));
}

TEST(CNtwServer, FalseDataResultClosesThatClientAndTheOthersAreReadInTheSamePass) {
    Fixture f;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(f.port()));
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, static_cast<std::size_t>(i + 1)));
    }
    f.notify.dataHook = [](nproc::SSrvData* p) { return p->uId != 1; };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->send("x" + std::to_string(i + 1)));
    Sleep(20);
    f.notify.clear();
    f.server->poll(nullptr);
    // Client 1 is read and closed; clients 2 and 3 (moved down one place) are read in the same pass.
    EXPECT_EQ(f.notify.trace().substr(0, 4), "DXDD");
    EXPECT_EQ(f.notify.dataOf(2), "x2");
    EXPECT_EQ(f.notify.dataOf(3), "x3");
    bool bEnded = false;
    clients[0]->receiveUntilClosed(2000, &bEnded);
    EXPECT_TRUE(bEnded);
}

TEST(CNtwServer, SilentClientGetsAnIdleNotificationEveryPass) {
    Fixture f;
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    const std::size_t uBefore = f.countOf(Kind::Idle);
    for (int i = 0; i < 5; ++i) f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Idle), uBefore + 5);

    f.notify.bIdleAnswer = false;
    f.server->poll(nullptr);
    EXPECT_EQ(f.notify.trace().back(), 'X');
    EXPECT_EQ(f.server->clientCount(), 0u);
}

TEST(CNtwServer, WithoutReceiverIdleClientsAreClosedAndNothingIsNotified) {
    Fixture f(0, false);
    LoopbackClient client(f.port());
    bool bEnded = false;
    f.pollWhile([&] { client.receiveUntilClosed(5000, &bEnded); });
    EXPECT_TRUE(bEnded);
    EXPECT_TRUE(f.notify.events.empty());
    bool bClosedLine = false;
    for (const auto& l : f.printer.lines)
        bClosedLine = bClosedLine || (l.strText.find("client socket, remaining:0\n") != std::string::npos && l.uLevel == 3);
    EXPECT_TRUE(bClosedLine);
}

TEST(CNtwServer, WritableNotificationsCarryTheSendBufferSizeUnlessTheWritePhaseIsOff) {
    struct Row {
        const char* name;
        unsigned uFlags;
        bool bExpectWritable;
    } rows[] = {{"write phase on", 0, true}, {"write phase off", nproc::kNtwSrvNoWritePhase, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.uFlags);
        LoopbackClient client(f.port());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
        for (int i = 0; i < 3; ++i) f.server->poll(nullptr);
        const auto writable = f.notify.eventsOf(Kind::Writable);
        EXPECT_EQ(!writable.empty(), row.bExpectWritable);
        for (const auto& e : writable) EXPECT_EQ(e.uValue, 131072u);
    }
}

TEST(CNtwServer, OrderOfNotificationsInAPassIsReadWriteIdle) {
    Fixture f;
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    ASSERT_TRUE(client.send("hi"));
    Sleep(20);
    f.notify.clear();
    f.server->poll(nullptr);
    EXPECT_EQ(f.notify.trace(), "DWI");
}

// A peer that reads slowly: the output it is given is far larger than the socket takes at once.
std::string readSlowlyUntilClosed(LoopbackClient& client, bool* pbEnded) {
    std::string s;
    char buf[16384];
    *pbEnded = false;
    for (int nIdle = 0; nIdle < 400;) {
        if (!testsupport::waitReadable(client.socket(), 50)) {
            ++nIdle;
            continue;
        }
        const int n = winsock::recv(client.socket(), buf, sizeof buf, 0);
        if (n <= 0) {
            *pbEnded = n == 0;  // a clean end, not a reset
            break;
        }
        s.append(buf, static_cast<std::size_t>(n));
        if (s.size() % (256 * 1024) < sizeof buf) Sleep(2);
    }
    return s;
}

TEST(CNtwServer, SlowReaderReceivesEveryByteOfOneLargeOutputBeforeTheClose) {
    Fixture f;
    const std::string big = pattern(6 << 20);
    bool bGiven = false;
    f.notify.idleHook = [&](nproc::SSrvIdle* p) {
        if (bGiven) return false;
        bGiven = true;
        p->pOut->assign(big.begin(), big.end());
        return false;  // close once it is out
    };
    LoopbackClient client(f.port());
    std::string got;
    bool bEnded = false;
    f.pollWhile([&] { got = readSlowlyUntilClosed(client, &bEnded); }, 30000);
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    EXPECT_EQ(f.notify.trace().back(), 'X');
    EXPECT_EQ(f.countOf(Kind::Idle), 1u) << "a closing client gets no more notifications";
}

TEST(CNtwServer, SlowReaderReceivesEveryByteHandedOutInWritablePieces) {
    Fixture f;
    const std::string big = pattern(5 << 20);
    std::size_t uHanded = 0;
    f.notify.writableHook = [&](nproc::SSrvWritable* p) {
        const std::size_t n = std::min<std::size_t>(p->uMaxBytes, big.size() - uHanded);
        p->pOut->insert(p->pOut->end(), big.begin() + static_cast<std::ptrdiff_t>(uHanded),
                        big.begin() + static_cast<std::ptrdiff_t>(uHanded + n));
        uHanded += n;
        return true;
    };
    f.notify.idleHook = [&](nproc::SSrvIdle*) { return uHanded < big.size(); };
    LoopbackClient client(f.port());
    std::string got;
    bool bEnded = false;
    f.pollWhile([&] { got = readSlowlyUntilClosed(client, &bEnded); }, 30000);
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(uHanded, big.size());
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
}

TEST(CNtwServer, NoWritableNotificationWhileBytesWaitForTheSocket) {
    Fixture f;
    f.notify.writableHook = [](nproc::SSrvWritable* p) {
        p->pOut->assign(8 << 20, 'w');  // far more than the socket takes
        return true;
    };
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Writable, 1));
    // The reader makes some room now and then: the socket becomes writable again, but the waiting
    // bytes fill that room first, so the receiver is not asked for more.
    for (int i = 0; i < 20; ++i) {
        client.receive(64 * 1024, 500);
        for (int k = 0; k < 5; ++k) f.server->poll(nullptr);
    }
    EXPECT_EQ(f.countOf(Kind::Writable), 1u);
}

// The facts of a client tell how much of its output the peer's system took in: the count stays while
// the peer reads nothing, though the output is far from sent, and grows with its reads until it is all
// of it. A local peer's program is seen to have read exactly what it read, down to a few bytes.
TEST(CNtwServer, DeliveryFactsCountAcknowledgedBytesAndALocalPeersReads) {
    Fixture f;
    const std::size_t uSize = 4 << 20;
    f.giveInFirstIdle(uSize, 'd', true);
    nproc::SDeliveryFacts facts;
    EXPECT_FALSE(f.server->deliveryFacts(1, &facts)) << "no such client";
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
    std::uint64_t uuStalled = 0;
    for (int i = 0; i < 20; ++i) {  // once the peer's window is full nothing more is taken in
        f.pollUntil([] { return false; }, 10);
        ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
        EXPECT_GE(facts.uuAcknowledged, uuStalled) << "the count never falls";
        uuStalled = facts.uuAcknowledged;
    }
    ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
    EXPECT_EQ(facts.uuAcknowledged, uuStalled);
    EXPECT_GT(uuStalled, 0u) << "the systems' buffers took some";
    EXPECT_LT(uuStalled, uSize);
    EXPECT_TRUE(facts.bReadsSeen);
    EXPECT_EQ(facts.uuRead, 0u);
    EXPECT_FALSE(f.server->deliveryFacts(2, &facts)) << "no such client";
    EXPECT_EQ(client.receive(1000, 2000).size(), 1000u);
    ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
    EXPECT_EQ(facts.uuRead, 1000u);
    EXPECT_EQ(client.receive(24, 2000).size(), 24u);
    ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
    EXPECT_EQ(facts.uuRead, 1024u);
    std::size_t uRest = 0;
    std::thread reader([&] { uRest = client.receive(uSize - 1024, 20000).size(); });
    EXPECT_TRUE(f.pollUntil(
        [&] { return f.server->deliveryFacts(1, &facts) && facts.uuAcknowledged == uSize; }, 20000));
    reader.join();
    EXPECT_EQ(uRest, uSize - 1024);
    ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
    EXPECT_EQ(facts.uuRead, uSize);
}

// Lent bytes follow the copied ones as if they had been appended to them; what the socket does not
// take at once is the server's own copy, so the lender may reuse its bytes as soon as the call returns.
TEST(CNtwServer, LentBytesGoOutAfterTheCopiedOnesAndTheRestIsKept) {
    Fixture f;
    const std::string strHead = "head:";
    std::string strBlock = pattern(3 << 20);
    const std::string strExpected = strHead + strBlock;
    int nWritable = 0;
    f.notify.writableHook = [&](nproc::SSrvWritable* p) {
        if (++nWritable == 1) {
            p->pOut->assign(strHead.begin(), strHead.end());
            p->pLent = strBlock.data();
            p->uLentLength = static_cast<unsigned>(strBlock.size());
        }
        return true;
    };
    bool bDrained = false;
    f.notify.idleHook = [&](nproc::SSrvIdle*) { return !bDrained; };
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Writable, 1));
    std::fill(strBlock.begin(), strBlock.end(), 'X');  // lent until the call returned, no longer
    std::string got;
    f.pollWhile([&] { got = client.receive(strExpected.size(), 20000); }, 30000);
    EXPECT_TRUE(got == strExpected) << got.size() << " of " << strExpected.size() << " bytes";
    bDrained = true;
}

// An aborted client goes at once, whatever waits for it, and its peer is reset, so it knows that what
// it got is cut; a closed one would stay until its bytes went out. So is one whose last output went out
// whole, whose close had been made normal by then.
TEST(CNtwServer, AbortedClientLosesItsWaitingBytesAndGoesAtOnce) {
    const struct Row {
        const char* name;
        std::size_t uOutput;  // given in the first idle notification
        bool bLast;           // as all the output (endOutput)
    } rows[] = {
        {"bytes wait for it", 32 << 20, false},  // far more than the socket buffers hold
        {"its last output went out whole", 4000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const std::string strOut = pattern(row.uOutput);
        bool bGiven = false;
        f.notify.idleHook = [&](nproc::SSrvIdle* p) {
            if (!bGiven) {
                p->pOut->assign(strOut.begin(), strOut.end());
                if (row.bLast) {
                    EXPECT_TRUE(f.server->endOutput(p->uId));
                }
            }
            bGiven = true;
            return true;
        };
        LoopbackClient client(f.port());  // reads nothing until the abort
        ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 2));  // the second pass looks at the last output
        if (row.bLast) {
            nproc::SDeliveryFacts facts;
            ASSERT_TRUE(f.pollUntil(
                [&] { return f.server->deliveryFacts(1, &facts) && facts.uuAcknowledged == strOut.size(); }));
        }
        EXPECT_FALSE(f.server->abortClientById(2, false)) << "no such client";
        EXPECT_TRUE(f.server->abortClientById(1, false));
        EXPECT_EQ(f.server->clientCount(), 0u);
        ASSERT_EQ(f.countOf(Kind::Closed), 1u);
        EXPECT_EQ(f.notify.eventsOf(Kind::Closed)[0].uId, 1u);
        LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
        const std::string got = client.receiveToEnd(5000, &eEnd);
        if (row.bLast) {
            EXPECT_TRUE(got == strOut) << got.size() << " of " << strOut.size() << " bytes";
        } else {
            EXPECT_LT(got.size(), strOut.size());
        }
        EXPECT_EQ(eEnd, LoopbackClient::EEnd::Reset);
    }
}

// A call that names a client that is gone finds none, though a client with a higher id is there, and
// leaves that one alone: it gets its output whole and then a clean end.
TEST(CNtwServer, CallsNamingAClosedClientActOnNoOther) {
    Fixture f;
    LoopbackClient first(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    LoopbackClient second(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 2));
    ASSERT_TRUE(f.server->closeClientById(1, false));  // sent nothing, so gone at once
    ASSERT_EQ(f.countOf(Kind::Closed), 1u);
    const std::string strOut = pattern(8 << 20);  // far more than the socket takes at once
    bool bGiven = false;
    f.notify.idleHook = [&](nproc::SSrvIdle* p) {
        if (bGiven) return true;
        bGiven = true;
        p->pOut->assign(strOut.begin(), strOut.end());
        return false;  // closed once it went out
    };
    f.server->poll(nullptr);
    ASSERT_TRUE(bGiven);
    ASSERT_EQ(f.server->clientCount(), 1u) << "client 2 closing, its bytes wait";

    nproc::SDeliveryFacts facts;
    const struct Row {
        const char* name;
        std::function<bool()> call;
    } rows[] = {
        {"close", [&] { return f.server->closeClientById(1, false); }},
        {"end of output", [&] { return f.server->endOutput(1); }},
        {"delivery facts", [&] { return f.server->deliveryFacts(1, &facts); }},
        {"abort", [&] { return f.server->abortClientById(1, false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.call()) << "no client 1";
    }

    std::string got;
    LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
    f.pollWhile([&] { got = second.receiveToEnd(20000, &eEnd); }, 30000);
    EXPECT_TRUE(got == strOut) << got.size() << " of " << strOut.size() << " bytes";
    EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean);
    ASSERT_EQ(f.countOf(Kind::Closed), 2u);
    EXPECT_EQ(f.notify.eventsOf(Kind::Closed)[1].uId, 2u);
}

TEST(CNtwServer, PeerThatResetsIsClosedWithANotificationAndTheServerGoesOn) {
    Fixture f;
    f.notify.connectedHook = [](nproc::SSrvConnected* p) {
        p->pOut->assign(100, 'r');
        return true;
    };
    {
        LoopbackClient client(f.port());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
        ASSERT_TRUE(testsupport::waitReadable(client.socket(), 2000));
    }  // closed with 100 unread bytes: the connection is reset
    ASSERT_TRUE(f.pollUntilCount(Kind::Closed, 1));
    EXPECT_EQ(f.notify.eventsOf(Kind::Closed)[0].uId, 1u);
    bool bErrorLine = false;
    for (const auto& l : f.printer.lines)
        bErrorLine = bErrorLine || (l.strText.rfind("ERROR: ", 0) == 0 && l.uLevel == 2);
    EXPECT_TRUE(bErrorLine);

    LoopbackClient next(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 2));
    EXPECT_EQ(f.notify.eventsOf(Kind::Connected)[1].uId, 2u);
}

TEST(CNtwServer, PeerThatEndsItsSideIsNotClosedByTheServer) {
    Fixture f;
    {
        LoopbackClient client(f.port());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    }
    for (int i = 0; i < 20; ++i) {
        f.server->poll(nullptr);
        Sleep(1);
    }
    EXPECT_EQ(f.countOf(Kind::Closed), 0u);
    EXPECT_EQ(f.server->clientCount(), 1u);
    f.notify.bIdleAnswer = false;  // the idle notification decides
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Closed), 1u);
}

TEST(CNtwServer, PeerThatEndsItsSideGetsOneEndedNotificationAfterItsBytesAndTheAnswerDecides) {
    struct Row {
        const char* name;
        bool bKeep;
    };
    const Row rows[] = {{"kept", true}, {"closed", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.notify.bEndedAnswer = row.bKeep;
        LoopbackClient client(f.port());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
        ASSERT_TRUE(client.send("last words"));
        ASSERT_TRUE(client.endSending());
        ASSERT_TRUE(f.pollUntilCount(Kind::Ended, 1));
        EXPECT_EQ(f.notify.dataOf(1), "last words");
        const std::string strTrace = f.notify.trace();
        EXPECT_LT(strTrace.rfind('D'), strTrace.find('E')) << strTrace;
        EXPECT_EQ(f.countOf(Kind::Closed), row.bKeep ? 0u : 1u) << "in the pass that read the end";
        for (int i = 0; i < 20; ++i) f.server->poll(nullptr);
        EXPECT_EQ(f.countOf(Kind::Ended), 1u);
        EXPECT_EQ(f.server->clientCount(), row.bKeep ? 1u : 0u);
        if (row.bKeep) {
            // The client may still read: the server's output reaches it.
            f.notify.idleHook = [](nproc::SSrvIdle* p) {
                p->pOut->assign({'o', 'k'});
                return false;
            };
            f.server->poll(nullptr);
            bool bEnded = false;
            EXPECT_EQ(client.receiveUntilClosed(5000, &bEnded), "ok");
            EXPECT_TRUE(bEnded);
        }
    }
}

// A closing client gets no notification but the closed one at its end, also when its peer ends its
// side while the bytes still go out to it.
// What the peer of a closing client sends is thrown away, and its end makes no notification either.
TEST(CNtwServer, ClosingClientWhosePeerEndsItsSideGetsOnlyTheClosedNotification) {
    for (const std::string strSent : {"", "more of its request"}) {
        SCOPED_TRACE(strSent.empty() ? "it only ends its side" : "it sends, then ends its side");
        Fixture f;
        const std::size_t uSize = 32 << 20;  // far more than the socket buffers hold
        f.giveInFirstIdle(uSize, 'e', false);  // close once it is out
        LoopbackClient client(f.port());  // reads nothing until its end was read
        ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
        ASSERT_EQ(f.server->clientCount(), 1u) << "closing, its bytes wait";
        f.notify.clear();
        if (!strSent.empty()) {
            ASSERT_TRUE(client.send(strSent));
        }
        ASSERT_TRUE(client.endSending());
        f.pollUntil([] { return false; }, 20);  // the end of its stream arrives and is read
        EXPECT_EQ(f.countOf(Kind::Ended), 0u);
        std::string got;
        bool bEnded = false;
        f.pollWhile([&] { got = client.receiveUntilClosed(20000, &bEnded); }, 30000);
        EXPECT_TRUE(bEnded);
        EXPECT_EQ(got.size(), uSize) << "its bytes went out whole";
        EXPECT_EQ(f.notify.trace(), "X");
    }
}

// A closing client whose peer takes nothing is dropped after the linger limit with its bytes cut: the
// peer reads what reached it and then a reset, not an end in order that would pass for the whole.
TEST(CNtwServer, ClosingClientThatTakesNothingIsDroppedAfterTheLingerLimit) {
    testsupport::ManualClock clock;
    Fixture f;
    f.giveInFirstIdle(32 << 20, 'q', false);  // far more than the socket buffers hold
    LoopbackClient client(f.port());  // reads nothing until the limit ran out
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
    for (int i = 0; i < 50; ++i) f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Closed), 0u) << "still sending";
    clock.advance(nproc::CNtwServer::kLingerLimitMs + 1);
    f.server->poll(nullptr);
    ASSERT_EQ(f.countOf(Kind::Closed), 1u) << "not dropped at the limit";
    EXPECT_EQ(f.server->clientCount(), 0u);
    LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
    const std::size_t uRead = client.receiveToEnd(5000, &eEnd).size();
    EXPECT_GT(uRead, 0u) << "what reached it is read";
    EXPECT_LT(uRead, std::size_t{32} << 20);
    EXPECT_EQ(eEnd, LoopbackClient::EEnd::Reset) << "not an end in order";
}

// A closing client whose peer acknowledges nothing at all (its link went dead) is judged from the
// moment it began to close, however far the clock is from 0, and kept for the whole linger limit.
TEST(CNtwServer, ClosingClientWhosePeerAcknowledgesNothingIsKeptForTheLingerLimitFromItsClose) {
    testsupport::ManualClock clock(3000000000u);
    testsupport::WithheldAcknowledgements deadLink;
    Fixture f;
    f.giveInFirstIdle(32 << 20, 'd', false);  // far more than the socket buffers hold
    LoopbackClient client(f.port());  // reads nothing
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
    f.pollUntil([] { return false; }, 20);  // what the sockets take goes out
    ASSERT_EQ(f.countOf(Kind::Closed), 0u) << "not judged from tick 0";
    nproc::SDeliveryFacts facts;
    ASSERT_TRUE(f.server->deliveryFacts(1, &facts));
    ASSERT_EQ(facts.uuAcknowledged, 0u) << "the sent bytes are unacknowledged";
    clock.advance(nproc::CNtwServer::kLingerLimitMs - 1);
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Closed), 0u) << "kept up to the limit";
    clock.advance(2);
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Closed), 1u) << "reset after it";
}

// A closing client is judged by what its peer takes in, not by what its socket takes: a slow reader's
// socket, once full, takes nothing until a third of it is free again, which at 1 KB/s is longer than
// the limit, and its peer acknowledges all the while. It gets every byte.
TEST(CNtwServer, ClosingClientWhosePeerReadsSlowlyGetsEveryByte) {
    testsupport::ManualClock clock;
    Fixture f;
    const std::string strOut = pattern(400 << 10);
    bool bGiven = false;
    f.notify.idleHook = [&](nproc::SSrvIdle* p) {
        if (!bGiven) p->pOut->assign(strOut.begin(), strOut.end());
        bGiven = true;
        return false;
    };
    LoopbackClient client(f.port(), 16384);
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
    std::string got;
    std::vector<char> buf(1024);
    for (unsigned uMs = 0; uMs < 2000000 && got.size() < strOut.size(); uMs += 100) {
        clock.advance(100);
        f.server->poll(nullptr);
        if (uMs % 1000 != 0 || !testsupport::waitReadable(client.socket(), 100)) continue;
        const int n = winsock::recv(client.socket(), buf.data(), static_cast<int>(buf.size()), 0);
        if (n <= 0) break;
        got.append(buf.data(), static_cast<size_t>(n));
    }
    EXPECT_TRUE(got == strOut) << got.size() << " of " << strOut.size() << " bytes";
}

// What the socket has not taken is told to the receiver with every idle notification.
TEST(CNtwServer, IdleNotificationsTellTheBytesThatWaitForTheSocket) {
    Fixture f;
    bool bGiven = false;
    std::size_t uUnsent = 0;
    f.notify.idleHook = [&](nproc::SSrvIdle* p) {
        uUnsent = p->uUnsent;
        if (!bGiven) p->pOut->assign(32 << 20, 'u');  // far more than the socket buffers hold
        bGiven = true;
        return true;
    };
    LoopbackClient client(f.port());  // reads nothing
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 2));
    EXPECT_GT(uUnsent, (32u << 20) - (8u << 20));
    EXPECT_LT(uUnsent, 32u << 20);
}

// A peer that went away between two passes: the first send of the next pass still goes out, the
// peer's system answers it with a reset, and the lent bytes that follow fail. The client is closed in
// that pass, with one closed notification.
TEST(CNtwServer, FailedSendOfLentBytesClosesTheClientOnce) {
    Fixture f;
    const std::string strLent(4096, 'l');
    bool bArmed = false;
    f.notify.writableHook = [&](nproc::SSrvWritable* p) {
        if (!bArmed) return true;
        p->pOut->assign(1, 'h');
        p->pLent = strLent.data();
        p->uLentLength = static_cast<unsigned>(strLent.size());
        return true;
    };
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Writable, 1));
    client.close();
    f.pollUntil([] { return false; }, 20);  // the end of its stream arrives and is read
    ASSERT_EQ(f.server->clientCount(), 1u) << "a peer that ended its stream may still read";
    bArmed = true;
    f.server->poll(nullptr);
    EXPECT_EQ(f.server->clientCount(), 0u);
    EXPECT_EQ(f.countOf(Kind::Closed), 1u);
    f.server->poll(nullptr);
    EXPECT_EQ(f.countOf(Kind::Closed), 1u);
}

TEST(CNtwServer, PortInUseLeavesTheServerNotListeningAndEachPollFails) {
    Fixture first;
    testsupport::RecordingPrinter printer;
    nproc::SNtwServerParams params;
    params.uPort = first.port();
    params.pPrinter = &printer;
    nproc::CNtwServer second(params);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(printer.has("Could not start server. bind() failed\n", 1));
    EXPECT_FALSE(second.poll(nullptr));
    EXPECT_EQ(second.clientCount(), 0u);
}

TEST(CNtwServer, ServerWithoutListeningSocketFailsEachPollWithTheSelectText) {
    // A server whose set-up failed before its socket existed: played by one whose socket is taken away.
    struct NoSocket : nproc::CNtwServer {
        using nproc::CNtwServer::CNtwServer;
        void dropSocket() {
            winsock::closesocket(sockListen);
            sockListen = winsock::INVALID_SOCKET;
        }
    };
    testsupport::RecordingPrinter printer;
    nproc::SNtwServerParams params;
    params.uPort = 0;
    params.pPrinter = &printer;
    NoSocket server(params);
    server.dropSocket();
    EXPECT_FALSE(server.poll(nullptr));
    EXPECT_FALSE(server.poll(nullptr));
    EXPECT_EQ(printer.count("Error, select() failed (1).\n"), 2u);
}

TEST(CNtwServer, DestructorClosesClientsWithoutClosedNotifications) {
    auto f = std::make_unique<Fixture>();
    LoopbackClient a(f->port()), b(f->port());
    ASSERT_TRUE(f->pollUntilCount(Kind::Connected, 2));
    testsupport::RecordingServerNotify* pNotify = &f->notify;
    testsupport::RecordingPrinter* pPrinter = &f->printer;
    f->server.reset();
    EXPECT_EQ(pNotify->eventsOf(Kind::Closed).size(), 0u);
    std::size_t nLines = 0;
    for (const auto& l : pPrinter->lines)
        nLines += l.strText.find(" client socket, remaining:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(nLines, 2u);
}

// When the server ends (and so when the process ends without closing its sockets), a peer that has not
// been handed its whole output is reset, so that it cannot take a cut output for the whole; one whose
// last output went out whole reads every byte of it and then a clean end. A close in the run is a
// normal one. The peers read nothing until the end.
//
// The output of an idle notification is handed over after it returns, so the look that makes the close
// normal once the last output went out whole comes in a later pass: a last output given there that the
// socket does not take at once still waits then, and the end of the server resets the peer.
TEST(CNtwServer, EndOfTheServerResetsEveryClientWhoseOutputDidNotGoOutWhole) {
    using EEnd = LoopbackClient::EEnd;
    struct Row {
        const char* name;
        std::size_t uOutput;  // bytes given in the first writable notification
        bool bLast;           // the notification ends the output (endOutput)
        bool bKeep;           // its result
        EEnd eEnd;
        bool bWhole;  // the peer reads every byte
        bool bPeerSends = false;  // the peer sends more just before the end
        bool bInIdle = false;     // the output is given in the first idle notification instead
    };
    const std::size_t kSmall = 4000;      // the socket takes it at once
    const std::size_t kLarge = 32 << 20;  // far more than the socket buffers hold
    const Row rows[] = {
        {"nothing given yet", 0, false, true, EEnd::Reset, true},
        {"output handed, more may follow", kSmall, false, true, EEnd::Reset, true},
        {"last output handed whole", kSmall, true, true, EEnd::Clean, true},
        {"last output handed whole, the peer still sends", kSmall, true, true, EEnd::Clean, true, true},
        {"last output waiting in the server", kLarge, true, true, EEnd::Reset, false},
        {"closing with bytes waiting", kLarge, false, false, EEnd::Reset, false},
        {"closed in the run once its output went out", kSmall, false, false, EEnd::Clean, true},
        {"closed in the run, the peer still sends", kSmall, false, false, EEnd::Clean, true, true},
        {"last output of an idle notification, waiting", kLarge, true, true, EEnd::Reset, false, false, true},
        {"last output of an idle notification, taken at once", kSmall, true, true, EEnd::Clean, true, false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto f = std::make_unique<Fixture>();
        const std::string strOut = pattern(row.uOutput);
        bool bGiven = false;
        const auto give = [&](unsigned uId, std::vector<char>* pOut) {
            if (bGiven) return true;
            bGiven = true;
            pOut->assign(strOut.begin(), strOut.end());
            if (row.bLast) {
                EXPECT_TRUE(f->server->endOutput(uId));
            }
            return row.bKeep;
        };
        if (row.bInIdle)
            f->notify.idleHook = [&](nproc::SSrvIdle* p) { return give(p->uId, p->pOut); };
        else
            f->notify.writableHook = [&](nproc::SSrvWritable* p) { return give(p->uId, p->pOut); };
        LoopbackClient client(f->port());
        ASSERT_TRUE(f->pollUntilCount(row.bInIdle ? Kind::Idle : Kind::Writable, 1));
        for (int i = 0; i < 20; ++i) f->server->poll(nullptr);
        if (row.bPeerSends) {
            // Unread at the end, these bytes would make the close a reset.
            ASSERT_TRUE(client.send(pattern(20000)));
            Sleep(20);
        }
        f->server.reset();
        EEnd eEnd = EEnd::TimedOut;
        const std::string got = client.receiveToEnd(5000, &eEnd);
        EXPECT_EQ(eEnd, row.eEnd);
        if (row.bWhole)
            EXPECT_TRUE(got == strOut) << got.size() << " of " << strOut.size() << " bytes";
        else
            EXPECT_LT(got.size(), strOut.size());
        // A reset sent after the end of the stream does not show to a reader here, but its system took
        // it: the next send fails at once.
        if (row.eEnd == EEnd::Clean) {
            EXPECT_TRUE(client.send("x")) << "the peer's system was reset";
        }
    }
}

// Waits up to uWaitMs until the socket is writable.
bool waitWritable(winsock::SOCKET sock, unsigned uWaitMs) {
    winsock::fd_set set;
    winsock::fdZero(&set);
    winsock::fdSet(sock, &set);
    winsock::timeval tv{static_cast<long>(uWaitMs / 1000), static_cast<long>(uWaitMs % 1000) * 1000};
    return winsock::select(0, nullptr, &set, nullptr, &tv) == 1;
}

// Sends every byte, unless the real time reaches the deadline first (then false): the socket does not
// block meanwhile, so that a server that stopped reading holds the sender no longer than that.
bool sendBefore(winsock::SOCKET sock, const std::string& strData, RealClock::time_point deadline) {
    winsock::u_long uMode = 1;
    winsock::ioctlsocket(sock, winsock::FIONBIO, &uMode);
    std::size_t uDone = 0;
    while (uDone < strData.size() && RealClock::now() < deadline) {
        const int nLeft = static_cast<int>(strData.size() - uDone);
        const int n = winsock::send(sock, strData.data() + uDone, nLeft, 0);
        if (n > 0) {
            uDone += static_cast<std::size_t>(n);
        } else if (winsock::WSAGetLastError() != winsock::WSAEWOULDBLOCK) {
            break;
        } else {
            waitWritable(sock, 50);
        }
    }
    uMode = 0;
    winsock::ioctlsocket(sock, winsock::FIONBIO, &uMode);
    return uDone == strData.size();
}

// A peer that sends without reading until it sent everything (as many HTTP client libraries do), and
// then reads to the end of the stream and closes. It gives up at the deadline (real time), whatever
// the server does, so that its thread always ends.
struct SendingPeer {
    LoopbackClient client;
    std::atomic<bool> bDone{false};
    bool bSentAll = false;
    std::string strGot;
    LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
    std::thread thread;

    SendingPeer(unsigned uPort, std::size_t uSend, RealClock::time_point deadline)
        : client(uPort), thread([this, uSend, deadline] {
              const std::string strPiece(64 * 1024, 's');
              bSentAll = sendBefore(client.socket(), "request head\r\n\r\n", deadline);
              for (std::size_t u = 0; u < uSend && bSentAll; u += strPiece.size())
                  bSentAll = sendBefore(client.socket(), strPiece, deadline);
              using std::chrono::milliseconds;
              const auto left = std::chrono::duration_cast<milliseconds>(deadline - RealClock::now());
              const unsigned uLeftMs = left.count() > 0 ? static_cast<unsigned>(left.count()) : 0;
              strGot = client.receiveToEnd(uLeftMs, &eEnd);
              client.close();
              bDone = true;
          }) {}
    ~SendingPeer() { thread.join(); }
};

// A client that is still sending when it is answered and closed reads the whole answer and then a clean
// end, not a reset: the server ends its sending side, reads and throws away what the peer still sends,
// and closes once the peer ended its side. The client is gone for the receiver once its answer went out.
TEST(CNtwServer, ClientStillSendingWhenAnsweredReadsTheWholeAnswerAndThenACleanEnd) {
    enum class Close { DataResult, IdleResult, ById };
    struct Row {
        const char* name;
        std::size_t uAnswer;
        Close close;
    };
    const Row rows[] = {
        {"answered and closed in its first data notification", 413, Close::DataResult},
        {"an answer larger than the socket takes, closed by the idle result", 6 << 20, Close::IdleResult},
        {"answered, then closed by id outside a notification", 2000, Close::ById},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        const std::string strAnswer = pattern(row.uAnswer);
        bool bAnswered = false;
        f.notify.dataHook = [&](nproc::SSrvData* p) {
            if (bAnswered) return true;
            bAnswered = true;
            p->pOut->assign(strAnswer.begin(), strAnswer.end());
            return row.close != Close::DataResult;
        };
        f.notify.idleHook = [&](nproc::SSrvIdle*) { return !bAnswered || row.close != Close::IdleResult; };
        // A row takes well under a second; the peer and the polls give up at this point.
        const RealClock::time_point deadline = RealClock::now() + std::chrono::seconds(20);
        SendingPeer peer(f.port(), 8 << 20, deadline);
        ASSERT_TRUE(f.pollUntil([&] { return bAnswered; }));
        if (row.close == Close::ById) {
            ASSERT_TRUE(f.server->closeClientById(1, false));
        }
        ASSERT_TRUE(f.pollUntilBefore([&] { return f.countOf(Kind::Closed) == 1; }, deadline))
            << "the answer did not go out";
        EXPECT_EQ(f.server->clientCount(), 0u);
        EXPECT_EQ(f.server->lingeringCount(), 1u) << "closed for the receiver, its socket still read";
        ASSERT_TRUE(
            f.pollUntilBefore([&] { return peer.bDone.load() && f.server->lingeringCount() == 0; }, deadline))
            << "the peer did not send all and read to the end, or its socket was not closed after that";
        EXPECT_TRUE(peer.bSentAll) << "the server read what the peer sent";
        EXPECT_TRUE(peer.strGot == strAnswer) << peer.strGot.size() << " of " << strAnswer.size() << " bytes";
        EXPECT_EQ(peer.eEnd, LoopbackClient::EEnd::Clean);
        EXPECT_EQ(f.countOf(Kind::Closed), 1u);
    }
}

// A peer that was sent nothing, or that ended its side before the close, has nothing to read or to
// send: its socket is closed at once. One that may still send is read until it ends its side.
TEST(CNtwServer, OnlyAPeerThatMayStillSendKeepsItsSocketAfterTheClose) {
    struct Row {
        const char* name;
        bool bAnswer;
        bool bPeerEnds;
        std::size_t uLingering;
    };
    const Row rows[] = {
        {"sent nothing", false, false, 0},
        {"ended its side before the close", true, true, 0},
        {"answered, may still send", true, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        LoopbackClient client(f.port());
        ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
        if (row.bPeerEnds) {
            ASSERT_TRUE(client.endSending());
            ASSERT_TRUE(f.pollUntilCount(Kind::Ended, 1));
        }
        f.notify.idleHook = [&](nproc::SSrvIdle* p) {
            if (row.bAnswer) p->pOut->assign({'o', 'k'});
            return false;
        };
        f.server->poll(nullptr);
        EXPECT_EQ(f.countOf(Kind::Closed), 1u);
        EXPECT_EQ(f.server->lingeringCount(), row.uLingering);
        LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
        EXPECT_EQ(client.receiveToEnd(5000, &eEnd), row.bAnswer ? "ok" : "");
        EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean);
        client.close();
        EXPECT_TRUE(f.pollUntil([&] { return f.server->lingeringCount() == 0; }));
    }
}

// A peer that sends nothing more after its answer but never ends its side is let go after the quiet
// limit, with a normal end; one that never stops sending, after the whole wait. Either way its socket
// is closed.
TEST(CNtwServer, LingeringCloseOfAPeerThatNeverEndsItsSideIsBounded) {
    struct Row {
        const char* name;
        bool bSends;
        DWORD uLimitMs;
    };
    const Row rows[] = {
        {"quiet", false, nproc::CLingeringCloses::kQuietLimitMs},
        {"sending", true, nproc::CLingeringCloses::kWaitLimitMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::ManualClock clock;
        Fixture f;
        f.notify.dataHook = [](nproc::SSrvData* p) {
            p->pOut->assign({'n', 'o'});
            return false;
        };
        LoopbackClient client(f.port());
        ASSERT_TRUE(client.send("x"));
        ASSERT_TRUE(f.pollUntilCount(Kind::Closed, 1));
        ASSERT_EQ(f.server->lingeringCount(), 1u);
        for (DWORD uMs = 0; uMs + 100 < row.uLimitMs; uMs += 100) {
            clock.advance(100);
            if (!row.bSends) {
                f.server->poll(nullptr);
                continue;
            }
            ASSERT_TRUE(client.send("more"));
            // Polled until the bytes were read: a small segment may wait for the acknowledgement of the
            // one before it, while the stepped clock stands still.
            bool bIdle = true;
            for (int i = 0; i < 1000 && bIdle; ++i) {
                f.server->poll(&bIdle);
                if (bIdle) Sleep(1);
            }
            ASSERT_FALSE(bIdle) << "what the peer sent was not read, " << uMs + 100 << " ms after the close";
        }
        EXPECT_EQ(f.server->lingeringCount(), 1u) << "kept up to the limit";
        clock.advance(100);
        f.server->poll(nullptr);
        EXPECT_EQ(f.server->lingeringCount(), 0u) << "let go at it";
        LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
        EXPECT_EQ(client.receiveToEnd(2000, &eEnd), "no") << "the answer";
        EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean) << "then the end";
    }
}

// When a connection cannot be accepted for want of a descriptor or of memory, the socket that lingered
// longest is closed and the accept tried again at once: its peer has had its whole answer, the new one
// nothing.
TEST(CNtwServer, AcceptWithoutRoomClosesTheOldestLingeringSocketFirst) {
    struct OneFailedAccept {
        int nError;
        std::atomic<unsigned> uAccepts{0};
        static int answer(platform_test::SocketCall call, void* pContext) {
            auto* pSelf = static_cast<OneFailedAccept*>(pContext);
            if (call != platform_test::SocketCall::Accept) return 0;
            return pSelf->uAccepts++ == 0 ? pSelf->nError : 0;
        }
    };
    const struct Row {
        const char* name;
        int nError;
    } rows[] = {
        {"no descriptor", winsock::WSAEMFILE},
        {"no memory", winsock::WSAENOBUFS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.notify.dataHook = [](nproc::SSrvData* p) {
            p->pOut->assign({'4', '1', '3'});
            return false;
        };
        std::vector<std::unique_ptr<LoopbackClient>> answered;
        for (int i = 0; i < 2; ++i) {
            answered.push_back(std::make_unique<LoopbackClient>(f.port()));
            ASSERT_TRUE(answered.back()->send("upload"));
            ASSERT_TRUE(f.pollUntilCount(Kind::Closed, static_cast<std::size_t>(i + 1)));
        }
        ASSERT_EQ(f.server->lingeringCount(), 2u);
        OneFailedAccept fault{row.nError};
        platform_test::setSocketFault(&OneFailedAccept::answer, &fault);
        LoopbackClient next(f.port());
        const bool bAccepted = f.pollUntil([&] { return fault.uAccepts != 0; });
        platform_test::clearSocketFault();
        ASSERT_TRUE(bAccepted);
        EXPECT_EQ(f.countOf(Kind::Connected), 3u) << "taken in the pass whose accept failed";
        EXPECT_EQ(f.server->lingeringCount(), 1u);
        EXPECT_FALSE(f.printer.has("Error, accept() failed.\n", 2));
        LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
        EXPECT_EQ(answered[0]->receiveToEnd(5000, &eEnd), "413");
        EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean) << "the oldest is closed";
        EXPECT_EQ(answered[1]->receiveToEnd(5000, &eEnd), "413");
        EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean);
        EXPECT_EQ(f.server->lingeringCount(), 1u) << "the other is read until its peer ends";
    }
}

// The bounds of a lingering close count only time in which the loop could read: on the loop's
// listening clock a pass that ran long (31 s, past the whole wait) counts as a short one, so the socket
// still lingers after it, what its peer sent meanwhile is read in the pass after, and its quiet is
// counted from there.
TEST(CNtwServer, APassThatRanLongIsNoTimeWaitedForALingeringPeer) {
    testsupport::ManualClock clock;
    hef::HfTimeoutSrv timeouts;
    Fixture f(0, true, &timeouts);
    f.notify.dataHook = [](nproc::SSrvData* p) {
        p->pOut->assign({'4', '1', '3'});
        return false;
    };
    const auto pass = [&](DWORD uMs) {
        clock.advance(uMs);
        timeouts.processTimeouts();
        f.server->poll(nullptr);
    };
    LoopbackClient client(f.port());
    ASSERT_TRUE(client.send("upload"));
    ASSERT_TRUE(f.pollUntilCount(Kind::Closed, 1));
    ASSERT_EQ(f.server->lingeringCount(), 1u);
    ASSERT_TRUE(client.send("sent during the long pass"));
    Sleep(20);  // it lands before the pass ends
    pass(31000);
    EXPECT_EQ(f.server->lingeringCount(), 1u) << "not let go by the long pass";
    for (DWORD uMs = 100; uMs < 5000; uMs += 100) pass(100);
    EXPECT_EQ(f.server->lingeringCount(), 1u) << "quiet counted from the read after the long pass";
    pass(100);
    EXPECT_EQ(f.server->lingeringCount(), 0u) << "let go after 5 s of quiet";
    EXPECT_TRUE(std::any_of(f.printer.lines.begin(), f.printer.lines.end(), [](const auto& line) {
        return line.strText.find(" ended (peer quiet)") != std::string::npos;
    }));
    LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
    EXPECT_EQ(client.receiveToEnd(5000, &eEnd), "413");
    EXPECT_EQ(eEnd, LoopbackClient::EEnd::Clean);
}

TEST(CNtwServer, IdleFlagTellsWhetherThePassFoundWork) {
    Fixture f(nproc::kNtwSrvNoWritePhase);
    bool bIdle = false;
    f.server->poll(&bIdle);
    EXPECT_TRUE(bIdle) << "no clients, nothing to accept";
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Connected, 1));
    f.server->poll(&bIdle);
    EXPECT_TRUE(bIdle) << "an idle notification without output is no work";
    ASSERT_TRUE(client.send("x"));
    Sleep(20);
    f.server->poll(&bIdle);
    EXPECT_FALSE(bIdle);
}

// A closing client whose send fails for a reason of this machine (no buffers, no memory) while its
// connection lives is closed with its output cut. Its peer reads what reached it and then a reset: an
// end in order after the bytes that the system holds would let a cut response framed by the close
// pass for the whole.
TEST(CNtwServer, ClosingClientWhoseSendFailsOnThisMachineIsReset) {
    Fixture f;
    const std::size_t uSize = 32 << 20;  // far more than the socket buffers hold
    f.giveInFirstIdle(uSize, 's', false);  // close once it is out
    LoopbackClient client(f.port());
    ASSERT_TRUE(f.pollUntilCount(Kind::Idle, 1));
    ASSERT_EQ(f.server->clientCount(), 1u) << "closing, its bytes wait";
    std::size_t uRead = 0;
    for (int i = 0; i < 8; ++i) {  // the peer takes some, and the server sends on
        uRead += client.receive(64 * 1024, 2000).size();
        for (int k = 0; k < 5; ++k) f.server->poll(nullptr);
    }
    ASSERT_EQ(uRead, std::size_t{8} * 64 * 1024);
    testsupport::FailingSockets sockets;
    sockets.nSendError = winsock::WSAENOBUFS;
    // The peer makes room, so that the socket turns writable and the server sends again.
    for (int i = 0; i < 200 && f.server->clientCount() != 0; ++i) {
        uRead += client.receive(64 * 1024, 200).size();
        for (int k = 0; k < 5 && f.server->clientCount() != 0; ++k) f.server->poll(nullptr);
    }
    EXPECT_GT(sockets.uSends, 0u);
    ASSERT_EQ(f.server->clientCount(), 0u) << "closed by its failed send";
    EXPECT_EQ(f.countOf(Kind::Closed), 1u);
    bool bErrorLine = false;
    for (const auto& l : f.printer.lines)
        bErrorLine = bErrorLine ||
                     (l.strText.rfind("ERROR: send() failed. Code: 10055, ", 0) == 0 && l.uLevel == 2);
    EXPECT_TRUE(bErrorLine) << "the failure is told with its code";
    LoopbackClient::EEnd eEnd = LoopbackClient::EEnd::TimedOut;
    uRead += client.receiveToEnd(5000, &eEnd).size();
    EXPECT_EQ(eEnd, LoopbackClient::EEnd::Reset) << "not an end in order";
    EXPECT_LT(uRead, uSize);
}

TEST(CannedReplies, OkAndNotFound) {
    const std::vector<char> ok = http_MakeOkReply("abc");
    EXPECT_EQ(std::string(ok.begin(), ok.end()),
              "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: text/html;charset=UTF-8\r\nConnection: "
              "close\r\n\r\nabc");
    const std::vector<char> nf = http_MakeNotFoundReply("gone", "X-A: 1\r\n");
    EXPECT_EQ(std::string(nf.begin(), nf.end()),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 4\r\nContent-Type: "
              "text/html;charset=UTF-8\r\nX-A: 1\r\n\r\ngone");
    const std::vector<char> empty = http_MakeNotFoundReply("", "");
    EXPECT_EQ(std::string(empty.begin(), empty.end()),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\nContent-Type: "
              "text/html;charset=UTF-8\r\n\r\n");
}

}  // namespace
