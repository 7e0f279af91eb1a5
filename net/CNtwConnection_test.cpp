/*
 * Tests that drive CNtwConnection against a loopback listener. Each test builds a connection
 * through Fixture, steps it with process(), and checks two things: the notifications kept by
 * RecordingClientNotify, compared as a trace of letters, and the lines kept by RecordingPrinter at
 * a given level. Accepted holds the server's end of a connection, so closing it at a chosen moment
 * makes the peer end or reset the stream.
 */
#include "net/CNtwConnection.h"

#include "platform/Kernel.h"
#include "testsupport/FailingSockets.h"
#include "testsupport/LoopbackClient.h"
#include "testsupport/RecordingNotify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

using testsupport::LoopbackListener;

// conn is declared last, so it is destroyed first, while the notify, printer and user it points at
// are still alive.
struct Fixture {
    testsupport::RecordingClientNotify notify;
    testsupport::RecordingPrinter printer;
    // Only its address matters: it is passed as the user pointer, and test events must carry it
    // back.
    int user = 0;
    std::unique_ptr<CNtwConnection> conn;

    void make(const std::string& strHost, unsigned uPort) {
        // Socket creation already happens here: a failure shows in socketError() right after
        // construction and is reported at the first process().
        conn = std::make_unique<CNtwConnection>(CNtwConnection::kFlagWsaOncePerProcess, strHost.c_str(), uPort, &notify,
                                                &user, &printer);
    }
    // Steps until a step answers false (bounded; the peer's bytes need a moment on loopback).
    void stepUntilFalse() {
        // At most 1000 steps with 2 ms pauses, roughly two seconds, so a connection that never
        // ends cannot hang the test.
        for (int i = 0; i < 1000 && conn->process(); ++i) Sleep(2);
    }
};

// Closes an accepted socket at scope end.
struct Accepted {
    // May be INVALID_SOCKET when accept timed out; the destructor then closes nothing.
    winsock::SOCKET s;
    ~Accepted() {
        if (s != winsock::INVALID_SOCKET) winsock::closesocket(s);
    }
    bool send(const std::string& str) const {
        // True only when a single call took the whole string; a partial send counts as failure.
        return winsock::send(s, str.data(), static_cast<int>(str.size()), 0) == static_cast<int>(str.size());
    }
};

// Only four dot-separated parts, each 0 to 255 with no leading zero and no trailing dot, count as
// numeric; anything else, including the empty text, is a name.
TEST(CNtwConnection, HostTextIsANumericAddressOnlyWhenItParsesAsOne) {
    struct Row {
        const char* name;
        const char* host;
        bool bName;
    } rows[] = {
        {"single word", "localhost", true},
        {"dotted name", "www.example.com", true},
        {"dotted quad", "127.0.0.1", false},
        {"top values", "255.255.255.255", false},
        {"name ending in dot", "example.com.", true},
        {"quad ending in dot", "1.2.3.4.", true},
        {"last label starts with digit", "host.1a", true},
        {"part above 255", "256.1.1.1", true},
        {"leading zero", "01.2.3.4", true},
        {"three parts", "1.2.3", true},
        {"five parts", "1.2.3.4.5", true},
        {"empty", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CNtwConnection::isHostName(row.host), row.bName);
    }
}

TEST(CNtwConnection, RefusedConnectIsReportedAsFailedConnectThenClose) {
    LoopbackListener listener;
    const unsigned uPort = listener.port();
    // The port was free a moment ago and now has no listener, so the connect is refused.
    listener.close();
    Fixture f;
    f.make("127.0.0.1", uPort);
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateReady);
    // The failed connect and the close both come from this first step, which answers false.
    EXPECT_FALSE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "FX");
    EXPECT_EQ(f.notify.events[0].pUser, &f.user);
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateError);
    EXPECT_TRUE(f.printer.has("connecting 127.0.0.1:" + std::to_string(uPort) + "...\n", 3));
    // Status 0, and 'n/a' as hostname because a numeric address is never looked up.
    EXPECT_TRUE(f.printer.has("connected status: 0, server IP/hostname: '127.0.0.1'/'n/a'\n", 3));
    // A connection in the error state stays quiet: later steps answer false and notify nothing.
    EXPECT_FALSE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "FX") << "no calls after the failure";
}

TEST(CNtwConnection, SocketThatCannotBeMadeIsReportedAsFailedConnectThenCloseWithItsError) {
    LoopbackListener listener;
    Fixture f;
    {
        // Socket creation fails with WSAEMFILE only while this object lives, which covers just the
        // construction.
        testsupport::FailingSockets sockets;
        sockets.nCreateError = winsock::WSAEMFILE;
        f.make("127.0.0.1", listener.port());
    }
    EXPECT_EQ(f.conn->socketError(), winsock::WSAEMFILE);
    EXPECT_TRUE(f.printer.has("ERROR: socket failed: 10024\n", 2));
    EXPECT_FALSE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "FX");
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateError);
    EXPECT_FALSE(f.conn->process());

    // Once the failing sockets are gone, a new connection is made normally.
    Fixture made;
    made.make("127.0.0.1", listener.port());
    EXPECT_EQ(made.conn->socketError(), 0);
    EXPECT_TRUE(made.conn->process());
    EXPECT_EQ(made.notify.trace(), "C");
}

TEST(CNtwConnection, HostNameIsLookedUpAndItsFirstAddressUsed) {
    LoopbackListener listener;
    Fixture f;
    f.make("localhost", listener.port());
    EXPECT_TRUE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "C");
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateConnected);
    // The name resolves to the loopback address, shown alongside the name, with status 1.
    EXPECT_TRUE(f.printer.has("connected status: 1, server IP/hostname: '127.0.0.1'/'localhost'\n", 3));
}

TEST(CNtwConnection, NameThatDoesNotResolveFailsWithoutAConnectAttempt) {
    Fixture f;
    f.make("no-such-host.invalid", 80);
    EXPECT_FALSE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "FX");
    EXPECT_TRUE(f.printer.has("connecting :80...\n", 3));
    // The address part is empty because the lookup gave none.
    EXPECT_TRUE(f.printer.has("connected status: 0, server IP/hostname: ''/'no-such-host.invalid'\n", 3));
}

TEST(CNtwConnection, ConnectOutputIsSentAndWaitingBytesComeInOnePiecePerReceiveThenOneIdle) {
    LoopbackListener listener;
    Fixture f;
    // Output put in pOut by the connected notification is sent right after connecting; true keeps
    // the connection.
    f.notify.connectedHook = [](nproc::SConnConnected* p) {
        const std::string req = "GET / HTTP/1.1\r\n\r\n";
        p->pOut->assign(req.begin(), req.end());
        return true;
    };
    f.make("127.0.0.1", listener.port());
    ASSERT_TRUE(f.conn->process());
    Accepted server{listener.accept(2000)};
    ASSERT_NE(server.s, winsock::INVALID_SOCKET);
    ASSERT_TRUE(testsupport::waitReadable(server.s, 2000));
    char buf[64];
    const int n = winsock::recv(server.s, buf, sizeof buf, 0);
    // A failed recv (n <= 0) compares as the empty string instead of building a string with a
    // negative length.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "GET / HTTP/1.1\r\n\r\n");

    const std::string reply(700, 'r');
    ASSERT_TRUE(server.send(reply));
    // Gives the loopback time to deliver, so one step finds all 700 bytes waiting.
    Sleep(20);
    // Cleared so the trace holds only this step's notifications: one data piece, then the idle
    // one.
    f.notify.events.clear();
    ASSERT_TRUE(f.conn->process());
    ASSERT_EQ(f.notify.trace(), "DI");
    EXPECT_EQ(f.notify.events[0].strData, reply);
    EXPECT_TRUE(f.printer.has("Bytes received: 700\n", 4));
}

// The data and idle notifications of each step while a server sends 8 MiB without pause: every step
// reads at most the connection's read limit and ends with its idle notification; all bytes come, in
// order.
TEST(CNtwConnection, AStepReadsAtMostItsReadLimitAndTheRestInLaterSteps) {
    struct Row {
        const char* name;
        bool bSetLimit;
        unsigned uCycles;
    } rows[] = {{"default limit", false, CNtwConnection::kDefaultReadLimit}, {"two receives", true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        Fixture f;
        f.make("127.0.0.1", listener.port());
        f.conn->bQuiet = true;
        if (row.bSetLimit) f.conn->setReadLimit(false, row.uCycles);
        ASSERT_TRUE(f.conn->process());
        Accepted server{listener.accept(2000)};
        ASSERT_NE(server.s, winsock::INVALID_SOCKET);
        // 8 << 20 is 8388608 bytes.
        std::string sent(8 << 20, '\0');
        // Each byte depends on its position, so lost, repeated or reordered pieces fail the final
        // comparison.
        for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4099);
        // Runs on its own thread because sending this much can block until the connection reads.
        std::thread sender([&] { server.send(sent); });
        Sleep(20);
        const std::size_t uLimit = std::size_t{row.uCycles} * CNtwConnection::kRecvChunk;
        std::string got;
        std::size_t uMaxStep = 0;
        std::size_t uMaxPiece = 0;
        bool bEachStepEndsIdle = true;
        for (int nStep = 0; nStep < 20000 && got.size() < sent.size(); ++nStep) {
            f.notify.events.clear();
            // A false step means the connection ended, and no more data can come.
            if (!f.conn->process()) break;
            std::size_t uStep = 0;
            for (const auto& e : f.notify.events) {
                uStep += e.strData.size();
                uMaxPiece = std::max(uMaxPiece, e.strData.size());
            }
            got += f.notify.dataReceived();
            uMaxStep = std::max(uMaxStep, uStep);
            // The last notification of every step must be the idle one.
            bEachStepEndsIdle = bEachStepEndsIdle && f.notify.trace().back() == 'I';
            // Waits for the sender only when a step found nothing to read.
            if (uStep == 0) Sleep(1);
        }
        sender.join();
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, in order";
        EXPECT_LE(uMaxStep, uLimit);
        EXPECT_LE(uMaxPiece, CNtwConnection::kRecvChunk);
        // Shows that a whole receive becomes one data notification instead of many small ones.
        EXPECT_GT(uMaxPiece, 256u) << "a receive is handed over whole, not cut into small pieces";
        EXPECT_TRUE(bEachStepEndsIdle);
    }
}

TEST(CNtwConnection, ServerThatClosesAfterSendingEndsTheConnectionWithACloseNotification) {
    LoopbackListener listener;
    Fixture f;
    f.make("127.0.0.1", listener.port());
    f.conn->bQuiet = true;
    ASSERT_TRUE(f.conn->process());
    {
        // Leaving this scope closes the server socket after sending, which the client sees as an
        // orderly end.
        Accepted server{listener.accept(2000)};
        ASSERT_TRUE(server.send("hello, world"));
    }
    f.stepUntilFalse();
    EXPECT_EQ(f.notify.dataReceived(), "hello, world");
    EXPECT_EQ(f.notify.trace().back(), 'X');
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateClosedByPeer);
    EXPECT_FALSE(f.conn->process());
    // bQuiet suppresses the level-4 byte count lines.
    EXPECT_EQ(f.printer.count("Bytes received: 12\n"), 0u) << "quiet";
}

TEST(CNtwConnection, FalseConnectedAnswerSendsItsOutputThenCloses) {
    LoopbackListener listener;
    Fixture f;
    f.notify.connectedHook = [](nproc::SConnConnected* p) {
        p->pOut->assign(3, 'z');
        return false;
    };
    f.make("127.0.0.1", listener.port());
    // The step still answers true, although it both connected and closed.
    EXPECT_TRUE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "CX");
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateClosedByReceiver);
    EXPECT_FALSE(f.conn->process());

    Accepted server{listener.accept(2000)};
    ASSERT_NE(server.s, winsock::INVALID_SOCKET);
    std::string got;
    char buf[16];
    // Reads until the client's end of stream (n == 0) or two seconds with nothing to read.
    while (testsupport::waitReadable(server.s, 2000)) {
        const int n = winsock::recv(server.s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "zzz");
}

TEST(CNtwConnection, FalseIdleAnswerClosesTheConnection) {
    LoopbackListener listener;
    Fixture f;
    f.notify.bIdleAnswer = false;
    f.make("127.0.0.1", listener.port());
    ASSERT_TRUE(f.conn->process());
    // The first step connects; the second gives idle, and its false answer closes right away.
    EXPECT_TRUE(f.conn->process());
    EXPECT_EQ(f.notify.trace(), "CIX");
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateClosedByReceiver);
}

TEST(CNtwConnection, DeletingAConnectedConnectionMakesNoCloseNotification) {
    LoopbackListener listener;
    Fixture f;
    f.make("127.0.0.1", listener.port());
    ASSERT_TRUE(f.conn->process());
    // Destroying the connection logs a level-3 close line but sends no close notification to the
    // receiver.
    f.conn.reset();
    EXPECT_EQ(f.notify.trace(), "C");
    bool bCloseLine = false;
    for (const auto& l : f.printer.lines)
        bCloseLine = bCloseLine || (l.strText.rfind("client class, closed ", 0) == 0 && l.uLevel == 3);
    EXPECT_TRUE(bCloseLine);
}

TEST(CNtwConnection, ResetByTheServerIsAReceiveErrorAndACloseNotification) {
    LoopbackListener listener;
    Fixture f;
    f.notify.connectedHook = [](nproc::SConnConnected* p) {
        p->pOut->assign(10, 'u');
        return true;
    };
    f.make("127.0.0.1", listener.port());
    ASSERT_TRUE(f.conn->process());
    {
        Accepted server{listener.accept(2000)};
        ASSERT_TRUE(testsupport::waitReadable(server.s, 2000));
    }  // closed with unread bytes: reset
    f.stepUntilFalse();
    EXPECT_EQ(f.notify.trace().back(), 'X');
    EXPECT_EQ(f.conn->state(), CNtwConnection::kStateError);
    // The reset appears as a failed receive: the state is Error, yet a close notification still
    // follows.
    EXPECT_TRUE(f.printer.has("ERROR: recv failed: 10054\n", 2));
}

}  // namespace
