// What the client receives of a relayed response, apart from its body: a head that speaks for the
// client's own connection and frames the body the way the proxy read it; and how long the proxy goes
// on sending to a client that reads slowly, or lets go of one that stopped reading.

#include "proxy/CPxHttpSrv.h"

#include "proxy/PxTestRig_test.h"

#include <gtest/gtest.h>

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

// A client that stops reading is given up, and its connection goes at once with a reset (the client
// learns that its response was cut) instead of lingering until its bytes went out: after the idle limit
// when it read nothing of its response, after a long pause when it read some (a client that keeps to a
// rate reads a burst, then waits).
TEST(PxRelayTest, ClientThatStoppedReadingLosesItsSocketAtOnce) {
    struct Row {
        const char* name;
        size_t uRead;      // bytes it reads before it stops
        unsigned uKeptMs;  // clock time it is kept at least after its response began
        unsigned uGoneMs;  // and at most
    } rows[] = {
        {"read nothing", 0, 2000, 4000},
        {"read a little, then paused", 4096, CPxHttpSrv::kReadingClientPauseMs,
         CPxHttpSrv::kReadingClientPauseMs + 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.uSettleMs = 20;
        rig.config.limit = {false, 0};
        const std::string strBody = pattern(kBigBody);
        rig.origin.readRequest()
            .send(ScriptedOrigin::head("200 OK", "Content-Length: " + std::to_string(kBigBody) + "\r\n") +
                  strBody)
            .hold();
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/stalled")));
        ASSERT_TRUE(rig.runUntil(
            [&rig] { return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.bHeadersSent; }));
        const unsigned uSending = rig.clock.now();
        if (row.uRead != 0) c.pump(row.uRead);
        ASSERT_TRUE(rig.runUntil([&rig] { return rig.proxy->vecTasks.empty(); }, row.uGoneMs + 2000));
        const unsigned uDropped = rig.clock.now();
        const std::string strOut = capture.take();
        EXPECT_NE(strOut.find("Proxy: detected idle client 1, data-in-buffer:"), std::string::npos) << strOut;
        EXPECT_GT(uDropped - uSending, row.uKeptMs);
        EXPECT_LT(uDropped - uSending, row.uGoneMs);
        rig.step();  // the erase timer
        EXPECT_EQ(rig.proxy->clientCount(), 0u);
        std::vector<char> buf(65536);
        int nLast = 0;
        while (testsupport::waitReadable(c.client.socket(), 2000)) {
            nLast = winsock::recv(c.client.socket(), buf.data(), static_cast<int>(buf.size()), 0);
            if (nLast <= 0) break;
        }
        EXPECT_EQ(nLast, winsock::SOCKET_ERROR);
        EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAECONNRESET);
    }
}

}  // namespace
