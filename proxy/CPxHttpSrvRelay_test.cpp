// What the client receives of a relayed response, apart from its body: a head that speaks for the
// client's own connection and frames the body the way the proxy read it; and how long the proxy goes
// on sending to a client that reads slowly, or lets go of one that stopped reading.

#include "proxy/CPxHttpSrv.h"

#include "proxy/PxTestRig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using pxtest::Client;
using pxtest::fetch;
using pxtest::pattern;
using pxtest::relayed;
using pxtest::Rig;
using testsupport::ScriptedOrigin;

// The client's connection closes after the response, whatever the origin says of its own, and the
// client frames the body as the proxy did: a blank before a header's colon does not make a field that
// the proxy passes over but a client reads.
TEST(PxRelayTest, HeadSpeaksForTheClientsConnectionAndFramesTheBodyAsRead) {
    struct Row {
        const char* name;
        std::string strSent;
        std::string strReceived;
    };
    const Row rows[] = {
        {"keep-alive and its parameters",
         "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=15, max=100\r\n"
         "Content-Length: 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
        {"fields the origin's Connection names, and Proxy-Connection",
         "HTTP/1.1 200 OK\r\nX-Hop: 1\r\nConnection: X-Hop, Upgrade\r\nUpgrade: h2c\r\n"
         "Proxy-Connection: keep-alive\r\nX-End: 2\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nX-End: 2\r\nContent-Length: 2\r\n\r\nok"},
        {"close stays one field",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nConnection: close\r\nContent-Length: 1\r\n\r\n.",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n."},
        {"blank before the colon of the length", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n0123456789",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n01234"},
        {"blank and TAB before the colon of the coding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding \t: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nHdrX: dummy\r\nConnection: close\r\n\r\nhello"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::string strReceived;
        const std::string strOut = pxtest::fetchHeld(rig, row.strSent, &strReceived, "/head", 1000);
        EXPECT_EQ(strReceived, row.strReceived) << strOut;
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
    }
}

// Bytes from 0x80 up in a field value or in the reason phrase (UTF-8, Latin-1) are data: the head reaches
// the client byte for byte. A control byte anywhere, or such a byte where the head allows only a token,
// is no head the proxy can pass on.
TEST(PxRelayTest, ObsTextInValuesAndTheReasonIsRelayedByteForByte) {
    struct Row {
        const char* name;
        std::string strSent;
        std::string strReceived;
    };
    const auto badGateway = [](const std::string& strMessage) {
        return "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: " +
               std::to_string(strMessage.size()) + "\r\n\r\n" + strMessage;
    };
    const std::string strDisposition =
        "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"r\xC3\xA9sum\xC3\xA9.txt\"\r\n"
        "Content-Length: 2\r\n\r\nok";
    const std::string strRedirect =
        "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/caf\xC3\xA9\r\n\r\n";
    const std::string strLatin1 =
        "HTTP/1.1 200 Gr\xF6\xDF"
        "e\r\nSet-Cookie: n=caf\xE9\r\nContent-Length: 2\r\n\r\nok";
    const std::string strBadHeaders = "Failed parsing Consecutive HTTP Headers.";
    const Row rows[] = {
        {"UTF-8 file name", strDisposition, relayed(strDisposition)},
        {"UTF-8 Location of a redirect", strRedirect, relayed(strRedirect)},
        {"Latin-1 reason phrase and cookie", strLatin1, relayed(strLatin1)},
        {"control byte in a value",
         "HTTP/1.1 200 OK\r\nSet-Cookie: n=\xC3\x01\r\nContent-Length: 2\r\n\r\nok",
         badGateway(strBadHeaders)},
        {"DEL in a value", "HTTP/1.1 200 OK\r\nSet-Cookie: n=\x7F\r\nContent-Length: 2\r\n\r\nok",
         badGateway(strBadHeaders)},
        {"0x80 in a name", "HTTP/1.1 200 OK\r\nX-\x80: 1\r\nContent-Length: 2\r\n\r\nok",
         badGateway(strBadHeaders)},
        {"0xE9 before the status code",
         "HTTP/1.1 \xE9"
         "200 OK\r\nContent-Length: 2\r\n\r\nok",
         badGateway("Failed collecting full HTTP Status Line.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::string strReceived;
        const std::string strOut = pxtest::fetchHeld(rig, row.strSent, &strReceived, "/obs", 1000);
        EXPECT_EQ(strReceived, row.strReceived) << strOut;
    }
}

// A body well beyond what the sockets buffer, whose origin keeps its connection: the client has it
// whole when the proxy closes.
constexpr size_t kBigBody = 1 << 20;

// A client that takes in 512 bytes a pass, 32 KB a second: one piece of the send-buffer size takes it
// four seconds, twice the idle limit, and it is reading all the while.
TEST(PxRelayTest, SlowReaderGetsEveryByteThoughOnePieceTakesItLongerThanTheLimit) {
    Rig rig;
    rig.uSettleMs = 20;
    rig.config.limit = {false, 0};
    const std::string strBody = pattern(kBigBody);
    const std::string strHead =
        ScriptedOrigin::head("200 OK", "Content-Length: " + std::to_string(kBigBody) + "\r\n");
    rig.origin.readRequest().send(strHead + strBody).hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/slow")));
    unsigned uMs = 0;
    for (; uMs < 100000 && !c.bClosed; uMs += 16) {
        rig.step();
        c.pump(512);
    }
    const std::string strOut = capture.take();
    EXPECT_TRUE(c.bClosed);
    EXPECT_GT(uMs, 20000u) << "read at its own pace";
    EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut.substr(0, 3000);
    EXPECT_TRUE(c.strReceived == relayed(strHead + strBody)) << c.strReceived.size() << " bytes";
}

// A client elsewhere is known only by what its system acknowledges, which for a slow reader comes in
// steps of up to half its receive buffer, seconds apart: it gets every byte all the same.
TEST(PxRelayTest, ReaderElsewhereGetsEveryByteWhateverStepsItsSystemAcknowledgesIn) {
    struct Row {
        const char* name;
        size_t uBody;
        unsigned uBytesPerSecond;
        int nReceiveBuffer;
    } rows[] = {
        {"1 MB at 20 KB/s", 1 << 20, 20000, 65536},
        {"300 KB at 4 KB/s", 300 << 10, 4000, 16384},
        {"360 KB at 50 KB/s", 360 << 10, 50000, 131072},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        pxtest::ReadsElsewhere elsewhere;
        rig.uSettleMs = 20;
        rig.config.limit = {false, 0};
        const std::string strBody = pattern(row.uBody);
        const std::string strHead =
            ScriptedOrigin::head("200 OK", "Content-Length: " + std::to_string(row.uBody) + "\r\n");
        rig.origin.readRequest().send(strHead + strBody).hold();
        rig.origin.start();
        Client c(rig.port(), row.nReceiveBuffer);
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/slow")));
        const unsigned uMs = pxtest::readAtRate(rig, c, row.uBytesPerSecond, 400000);
        const std::string strOut = capture.take();
        EXPECT_TRUE(c.bClosed);
        EXPECT_GE(uMs, row.uBody * 1000 / row.uBytesPerSecond) << "read at its own pace";
        EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut.substr(0, 3000);
        EXPECT_TRUE(c.strReceived == relayed(strHead + strBody)) << c.strReceived.size() << " bytes";
    }
}

// The last part of a response waits in the TCP server once the proxy handed all of it out, and the
// socket of a slow reader may then take nothing for longer than any pause allowed: what a client
// elsewhere takes in counts all the same, up to its last byte, and a pause there is allowed as long as
// anywhere.
TEST(PxRelayTest, ReaderElsewhereGetsTheLastPartThatWaitsInTheServer) {
    // Pieces of 200000 bytes, of which a socket whose buffer is full takes only a part when it has room
    // again; the response is five whole pieces, so that the last one waits in part.
    constexpr unsigned kPiece = 200000;
    const auto response = [](size_t uBody) {
        return ScriptedOrigin::head("200 OK", "Content-Length: " + std::to_string(uBody) + "\r\n") +
               pattern(uBody);
    };
    const size_t uHead = relayed(response(5 * kPiece - 100)).size() - (5 * kPiece - 100);  // six digits
    const std::string strSent = response(5 * kPiece - uHead);
    ASSERT_EQ(relayed(strSent).size(), 5 * kPiece);
    struct Row {
        const char* name;
        unsigned uIdle;
        unsigned uPauseMs;  // without a read, once the last part waits
    } rows[] = {
        {"reading on", 2000, 0},
        {"a pause below a longer idle limit", 120000, 90000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(kPiece);
        pxtest::ReadsElsewhere elsewhere;
        rig.uSettleMs = 20;
        rig.config.limit = {false, 0};
        rig.config.uIdle = row.uIdle;
        rig.origin.readRequest().send(strSent).hold();
        rig.origin.start();
        Client c(rig.port(), 16384);
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/last")));
        unsigned uWaitingMs = 0;  // clock time with every byte handed out and the connection still there
        unsigned uPausedMs = 0;
        size_t uAllowed = 0;
        for (unsigned uMs = 0; uMs < 2000000 && !c.bClosed; uMs += 16) {
            rig.step();
            const std::vector<SPxTask>& vecTasks = rig.proxy->vecTasks;
            const bool bWaiting = !vecTasks.empty() && vecTasks[0].response.bHeadersSent &&
                                  vecTasks[0].response.uSendPos ==
                                      vecTasks[0].response.strHeadOut.size() + vecTasks[0].response.buffer.size();
            if (bWaiting) uWaitingMs += 16;
            if (bWaiting && uPausedMs < row.uPauseMs) {
                uPausedMs += 16;
                continue;
            }
            uAllowed += 16;  // 1000 bytes a second
            if (uAllowed > c.strReceived.size()) c.pump(uAllowed - c.strReceived.size());
        }
        const std::string strOut = capture.take();
        EXPECT_TRUE(c.bClosed);
        EXPECT_GT(uWaitingMs, std::max(row.uPauseMs, nproc::CDeliveryWatch::kPauseLimitMs) + 2000)
            << "the last part takes the client longer than the pause it is allowed";
        EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut.substr(0, 3000);
        EXPECT_TRUE(c.strReceived == relayed(strSent)) << c.strReceived.size() << " bytes";
    }
}

// A client that stops taking its response is given up, and its connection goes at once with a reset
// (the client learns that its response was cut) instead of lingering until its bytes went out. One
// whose reads are seen: after the idle limit when it read none of the body (nothing, or the head
// alone), after a long pause (or the idle limit, when longer) when it read some of the body (a client
// that keeps to a rate reads a burst, then waits). One elsewhere, whose system took part of the
// response in unasked: that long pause after its system took in its last bytes (which it may do on
// timers of its own, a while after its program read). One elsewhere whose system took in no more than
// a large head (its receive buffer is smaller): the idle limit, as for one that read none of the body.
TEST(PxRelayTest, ClientThatStoppedReadingLosesItsSocketAtOnce) {
    const unsigned kPause = nproc::CDeliveryWatch::kPauseLimitMs;
    // The origin's head, with a header field of uFieldBytes when that is not 0.
    const auto headWith = [](size_t uFieldBytes) {
        const std::string strLength = "Content-Length: " + std::to_string(kBigBody) + "\r\n";
        if (uFieldBytes == 0) return ScriptedOrigin::head("200 OK", strLength);
        const std::string strField = "X-Padding: " + std::string(uFieldBytes, 'p') + "\r\n";
        return ScriptedOrigin::head("200 OK", strField + strLength);
    };
    const std::string strBody = pattern(kBigBody);
    const size_t uHead = relayed(headWith(0)).size();  // as the client gets it
    struct Row {
        const char* name;
        bool bElsewhere;
        unsigned uIdle;
        size_t uRead;      // bytes it reads before it stops
        unsigned uKeptMs;  // clock time it is kept at least after its response began (or it last took in)
        unsigned uGoneMs;  // and at most
        size_t uFieldBytes = 0;  // a large field in the origin's head
        int nReceiveBuffer = 0;  // the client's, when not the system's own
    } rows[] = {
        {"read nothing", false, 2000, 0, 2000, 4000},
        {"read the head and none of the body", false, 2000, uHead, 2000, 4000},
        {"read a little, then paused", false, 2000, 4096, kPause, kPause + 4000},
        {"read a little, then paused under a longer idle limit", false, 120000, 4096, 120000, 124000},
        {"elsewhere, read nothing", true, 2000, 0, kPause, kPause + 4000},
        {"elsewhere, read a little, then paused", true, 2000, 4096, kPause, kPause + 4000},
        {"elsewhere, its system took in part of a large head", true, 2000, 0, 2000, 4000, 48 << 10, 4096},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::optional<pxtest::ReadsElsewhere> elsewhere;
        if (row.bElsewhere) elsewhere.emplace();
        rig.uSettleMs = 20;
        rig.config.limit = {false, 0};
        rig.config.uIdle = row.uIdle;
        const std::string strHead = headWith(row.uFieldBytes);
        rig.origin.readRequest().send(strHead + strBody).hold();
        rig.origin.start();
        Client c(rig.port(), row.nReceiveBuffer);
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/stalled")));
        ASSERT_TRUE(rig.runUntil(
            [&rig] { return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.bHeadersSent; }));
        unsigned uSince = rig.clock.now();
        if (row.uRead != 0) {
            ASSERT_EQ(c.client.receive(row.uRead, 5000), relayed(strHead + strBody).substr(0, row.uRead));
        }
        uint64_t uuTakenIn = 0;
        ASSERT_TRUE(rig.runUntil(
            [&] {
                nproc::SDeliveryFacts facts;
                if (!rig.proxy->deliveryFacts(1, &facts)) return true;
                if (row.bElsewhere && facts.uuAcknowledged > uuTakenIn) {
                    uuTakenIn = facts.uuAcknowledged;
                    uSince = rig.clock.now();
                }
                return rig.proxy->vecTasks.empty();
            },
            row.uGoneMs + 600000));
        const unsigned uDropped = rig.clock.now();
        const std::string strOut = capture.take();
        EXPECT_NE(strOut.find("Proxy: detected idle client 1, data-in-buffer:"), std::string::npos) << strOut;
        EXPECT_GT(uDropped - uSince, row.uKeptMs);
        EXPECT_LT(uDropped - uSince, row.uGoneMs);
        if (row.uFieldBytes != 0) {
            EXPECT_LT(uuTakenIn, relayed(strHead).size()) << "its system took in part of the head";
        }
        rig.step();  // the erase timer
        EXPECT_EQ(rig.proxy->clientCount(), 0u);
        testsupport::LoopbackClient::EEnd eEnd = testsupport::LoopbackClient::EEnd::TimedOut;
        c.client.receiveToEnd(2000, &eEnd);
        EXPECT_EQ(eEnd, testsupport::LoopbackClient::EEnd::Reset);
    }
}

// When the proxy ends (its shutdown after "Exit"), a client whose response has not all been handed to
// the system is reset, so that it does not take what it got for the whole: a response framed by the
// close would otherwise end cleanly. One whose whole response went out gets it whole, with a clean end.
TEST(PxRelayTest, EndOfTheProxyResetsEveryClientInTheMiddleOfItsResponse) {
    using EEnd = testsupport::LoopbackClient::EEnd;
    enum class EAt { Fetching, Sending, Sent };  // where the response is when the proxy ends
    const std::string strBody = pattern(kBigBody);
    const std::string strSmall =
        ScriptedOrigin::head("200 OK", "Content-Length: 2000\r\n") + pattern(2000);
    struct Row {
        const char* name;
        std::string strSent;
        EAt eAt;
        EEnd eEnd;
    };
    const Row rows[] = {
        {"de-chunked, framed by the close",
         ScriptedOrigin::head("200 OK", "Transfer-Encoding: chunked\r\n") + ScriptedOrigin::chunked(strBody, 16384),
         EAt::Sending, EEnd::Reset},
        {"framed by its length",
         ScriptedOrigin::head("200 OK", "Content-Length: " + std::to_string(kBigBody) + "\r\n") + strBody,
         EAt::Sending, EEnd::Reset},
        {"still fetched", ScriptedOrigin::head("200 OK", "Content-Length: 10\r\n") + "01234", EAt::Fetching,
         EEnd::Reset},
        {"handed over whole", strSmall, EAt::Sent, EEnd::Clean},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.uSettleMs = 20;
        rig.config.limit = {false, 0};
        rig.origin.readRequest().send(row.strSent).hold();
        rig.origin.start();
        Client c(rig.port(), 16384);  // reads nothing until the proxy has ended
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/end")));
        const std::vector<SPxTask>& vecTasks = rig.proxy->vecTasks;
        const auto sending = [&vecTasks] { return !vecTasks.empty() && vecTasks[0].response.bHeadersSent; };
        if (row.eAt == EAt::Fetching) {
            ASSERT_TRUE(rig.runUntil([&vecTasks] { return !vecTasks.empty(); }));
            for (int i = 0; i < 20; ++i) rig.step();
            ASSERT_FALSE(sending());
        } else if (row.eAt == EAt::Sending) {
            ASSERT_TRUE(rig.runUntil(sending));
        } else {
            ASSERT_TRUE(rig.runUntil([&rig] { return rig.proxy->clientCount() == 0; }));
        }
        rig.proxy.reset();
        capture.take();
        EEnd eEnd = EEnd::TimedOut;
        const std::string strGot = c.client.receiveToEnd(5000, &eEnd);
        EXPECT_EQ(eEnd, row.eEnd);
        if (row.eAt == EAt::Sent) {
            EXPECT_TRUE(strGot == relayed(strSmall)) << strGot.size() << " bytes";
        }
    }
}

}  // namespace
