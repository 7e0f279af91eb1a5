// The HTTP server on loopback: a raw socket client and curl talk to it while the test drives the main
// loop's two steps (one poll of the server, one tick of the timer service) with a stepped clock.
#include "net/CHttpSrv.h"

#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"
#include "platform/Winsock.h"
#include "testsupport/LoopbackClient.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RawClient.h"
#include "testsupport/RecordingHttpSrvPrinter.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace ws = winsock;

// Answers every proxied request with a 200 reply whose body is the size of the stored POST body.
class CEchoSizeSrv : public CHttpSrv {
  public:
    explicit CEchoSizeSrv(const SHttpSrvParams* pSettings) : CHttpSrv(pSettings) {}
    SProxyRqResult onProxyRequest(SClient* pClient, std::string* pstrReply) override {
        const std::string strBody = std::to_string(pClient->vecPostBody.size());
        *pstrReply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(strBody.size()) +
                     "\r\nConnection: close\r\n\r\n" + strBody;
        return {false, true};
    }
};

using testsupport::CRawClient;

const char kError1[] =
    "HTTP/1.1 500 Internal Server Error(1)\r\nConnection: close\r\nContent-Length: 28\r\n\r\n"
    "500 Internal Server Error(1)";

class CHttpSrvLoopbackTest : public testing::Test {
  protected:
    CHttpSrvLoopbackTest() {
        settings.uPort = 0;
        settings.uSendBufSize = 131072;
        settings.uFlags = 1;
        settings.pTimeoutSrv = &timers;
        settings.pHttpPrinter = &printer;
    }

    template <class Srv = CHttpSrv>
    Srv& start() {
        auto* pServer = new Srv(&settings);
        pOwned.reset(pServer);
        EXPECT_TRUE(pServer->isListening());
        uPort = pServer->boundPort();
        return *pServer;
    }

    // One pass of the main loop without its sleep.
    void pass() {
        timers.processTimeouts();
        pOwned->poll(nullptr);
    }
    // Passes until the condition holds; a short real pause between passes lets the peer's bytes
    // arrive (the clock of the server does not move).
    bool passUntil(const std::function<bool()>& fnDone, unsigned uMaxPasses = 4000) {
        for (unsigned i = 0; i < uMaxPasses; ++i) {
            pass();
            if (fnDone()) return true;
            Sleep(1);
        }
        return false;
    }
    void passes(unsigned uCount) {
        for (unsigned i = 0; i < uCount; ++i) {
            pass();
            Sleep(1);
        }
    }
    // uMs of the server's clock in passes of 100 ms: time in which the loop kept listening.
    void listenFor(unsigned uMs) {
        for (unsigned uDone = 0; uDone < uMs; uDone += 100) {
            clock.advance(100);
            passes(2);
        }
    }

    // Runs a curl command line against the server while the test drives the loop; returns its output.
    std::string curl(const std::string& strArgs) {
        const std::string strOut = dir.file("curl.out");
        const std::string strCmd = "curl -s -S --max-time 20 -o " + strOut + " -w '%{http_code}' " + strArgs +
                                   " > " + dir.file("curl.code") + " 2>" + dir.file("curl.err");
        std::atomic<bool> bDone{false};
        std::thread runner([&] {
            (void)std::system(strCmd.c_str());
            bDone = true;
        });
        passUntil([&] { return bDone.load(); }, 20000);
        runner.join();
        return testsupport::TempDir::read(dir.file("curl.code")) + " " + testsupport::TempDir::read(strOut);
    }

    std::string proxyArg() const { return "-x http://127.0.0.1:" + std::to_string(uPort) + " "; }
    std::string originArg() const { return "http://127.0.0.1:" + std::to_string(uPort); }

    testsupport::ManualClock clock{1000};
    hef::HfTimeoutSrv timers;
    testsupport::RecordingHttpSrvPrinter printer;
    testsupport::TempDir dir;
    SHttpSrvParams settings;
    std::unique_ptr<CHttpSrv> pOwned;
    unsigned uPort = 0;
};

TEST_F(CHttpSrvLoopbackTest, OwnHookAnswers500AndCloses) {
    start();
    CRawClient client(uPort);
    ASSERT_TRUE(client.bConnected);
    ASSERT_TRUE(client.sendText("GET http://example.invalid/ HTTP/1.1\r\nHost: example.invalid\r\n\r\n"));
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.bPeerClosed;
    }));
    EXPECT_EQ(kError1, client.strReceived);
    EXPECT_TRUE(pOwned->vecClientRecs.empty());
}

TEST_F(CHttpSrvLoopbackTest, HookReplyIsSentAndTheClientClosedAfterOneSecond) {
    start<CEchoSizeSrv>();
    CRawClient client(uPort);
    ASSERT_TRUE(client.sendText("GET http://h/ HTTP/1.1\r\n\r\n"));
    const std::string strReply = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n0";
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.strReceived.size() >= strReply.size();
    }));
    EXPECT_EQ(strReply, client.strReceived);
    clock.advance(999);
    passes(50);
    client.readWaiting();
    EXPECT_FALSE(client.bPeerClosed);
    clock.advance(1);
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.bPeerClosed;
    }));
    EXPECT_EQ(strReply, client.strReceived);  // nothing followed the reply
    EXPECT_TRUE(printer.has(3, "Erasing invalid client, 1, result:1\n"));
    EXPECT_TRUE(printer.has(2, "Connection Closed, id:1.\n"));
}

// The server ends while its clients wait for the close that follows an answer: each reads its whole
// answer and then a clean end. A client whose request is not complete, which has no answer, is reset.
TEST_F(CHttpSrvLoopbackTest, EndOfTheServerLetsAnsweredClientsReadTheirAnswersWhole) {
    using EEnd = testsupport::LoopbackClient::EEnd;
    start<CEchoSizeSrv>();
    struct Row {
        const char* name;
        const char* szRequest;
        const char* szAnswerStart;  // empty: no answer
        EEnd eEnd;
    };
    const Row rows[] = {
        {"the hook's reply", "GET http://h/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", EEnd::Clean},
        {"the disabled file server's refusal", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n",
         EEnd::Clean},
        {"a request not complete", "GET http://h/ HTTP/1.1\r\n", "", EEnd::Reset},
    };
    std::vector<std::unique_ptr<testsupport::LoopbackClient>> clients;
    for (const Row& row : rows) {
        clients.push_back(std::make_unique<testsupport::LoopbackClient>(uPort));
        ASSERT_TRUE(clients.back()->send(row.szRequest));
    }
    ASSERT_TRUE(passUntil([&] { return pOwned->vecClientRecs.size() == 3u; }));
    passes(50);  // the answers went out; their clients wait for the close timer, which has not fired
    ASSERT_EQ(pOwned->clientCount(), 3u);
    pOwned.reset();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EEnd eEnd = EEnd::TimedOut;
        const std::string strGot = clients[i]->receiveToEnd(5000, &eEnd);
        EXPECT_EQ(eEnd, rows[i].eEnd);
        const std::size_t uStart = std::strlen(rows[i].szAnswerStart);
        EXPECT_EQ(strGot.substr(0, uStart), rows[i].szAnswerStart);
        EXPECT_EQ(uStart == 0, strGot.empty()) << strGot;
    }
}

// A refused upload's socket lingers while its peer still sends, and the server's bounds on that wait
// run on the loop's listening clock: a pass of 31 s (past the whole wait) does not let it go.
TEST_F(CHttpSrvLoopbackTest, APassThatRanLongDoesNotEndTheWaitForARefusedUploader) {
    start();
    testsupport::LoopbackClient client(uPort);
    ASSERT_TRUE(client.send("POST http://h/ HTTP/1.1\r\nContent-Length: 100000000\r\n\r\nbody"));
    ASSERT_TRUE(passUntil([&] { return pOwned->lingeringCount() == 1u; }));
    clock.advance(31000);
    pass();
    EXPECT_EQ(pOwned->lingeringCount(), 1u);
    ASSERT_TRUE(client.endSending());
    ASSERT_TRUE(passUntil([&] { return pOwned->lingeringCount() == 0u; }));
    testsupport::LoopbackClient::EEnd eEnd = testsupport::LoopbackClient::EEnd::TimedOut;
    EXPECT_EQ(client.receiveToEnd(5000, &eEnd).substr(0, 31), "HTTP/1.1 413 Content Too Large\r");
    EXPECT_EQ(eEnd, testsupport::LoopbackClient::EEnd::Clean);
}

TEST_F(CHttpSrvLoopbackTest, SilentClientIsClosedByTheIdleCheck) {
    start();
    CRawClient client(uPort);
    ASSERT_TRUE(passUntil([&] { return !pOwned->vecClientRecs.empty(); }));
    listenFor(2000);
    client.readWaiting();
    EXPECT_FALSE(client.bPeerClosed);
    listenFor(1000);
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.bPeerClosed;
    }));
    EXPECT_EQ("", client.strReceived);
    EXPECT_TRUE(printer.has(2, "Idle client detected, id:1, orig-rq:[], count:1.\n"));
}

TEST_F(CHttpSrvLoopbackTest, ClientThatEndsItsConnectionBeforeItsRequestIsCompleteIsClosedAtOnce) {
    struct Row {
        const char* name;
        const char* szSent;
    };
    const Row rows[] = {
        {"nothing", ""},
        {"part of a head", "GET http://h/ HTTP/1.1\r\nHost: h"},
        {"part of a POST body", "POST http://h/ HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        printer.vecLines.clear();
        start<CEchoSizeSrv>();
        CRawClient client(uPort);
        ASSERT_TRUE(passUntil([&] { return !pOwned->vecClientRecs.empty(); }));
        if (*row.szSent) {
            ASSERT_TRUE(client.sendText(row.szSent));
        }
        ASSERT_TRUE(client.endSending());
        // The clock stands still: no idle check can close it.
        ASSERT_TRUE(passUntil([&] {
            client.readWaiting();
            return client.bPeerClosed;
        }));
        EXPECT_EQ("", client.strReceived);
        EXPECT_TRUE(pOwned->vecClientRecs.empty());
        EXPECT_TRUE(printer.has(2, "Client ended its connection before its request was complete, id:1.\n"));
    }
}

TEST_F(CHttpSrvLoopbackTest, ClientThatEndsItsConnectionAfterItsRequestStillGetsTheAnswer) {
    start<CEchoSizeSrv>();
    CRawClient client(uPort);
    ASSERT_TRUE(client.sendText("POST http://h/ HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"));
    ASSERT_TRUE(client.endSending());
    const std::string strReply = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n3";
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.strReceived.size() >= strReply.size();
    }));
    EXPECT_EQ(strReply, client.strReceived);
    passes(20);
    EXPECT_EQ(pOwned->vecClientRecs.size(), 1u) << "closed by the close timer, as any answered client";
}

TEST_F(CHttpSrvLoopbackTest, CurlThroughTheProxyHook) {
    start();
    EXPECT_EQ("500 500 Internal Server Error(1)", curl(proxyArg() + "http://example.invalid/page"));
}

TEST_F(CHttpSrvLoopbackTest, CurlToTheDisabledFileServer) {
    start();
    const std::string strResult = curl(originArg() + "/index.html");
    EXPECT_EQ(0u, strResult.find("403 ERROR: 403 Forbidden. File Server module is disabled (SRV0004, "))
        << strResult;
}

TEST_F(CHttpSrvLoopbackTest, CurlPostBodies) {
    start<CEchoSizeSrv>();
    struct SRow {
        const char* name;
        size_t uSize;
    } rows[] = {{"empty", 0}, {"five bytes", 5}, {"one byte past the store limit", 40001}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string strFile = dir.write("body.bin", std::string(row.uSize, 'p'));
        EXPECT_EQ("200 " + std::to_string(row.uSize), curl(proxyArg() + "-H 'Expect:' --data-binary @" +
                                                           strFile + " http://example.invalid/post"));
    }
}

TEST_F(CHttpSrvLoopbackTest, CurlChunkedPostIsRefused) {
    start<CEchoSizeSrv>();
    EXPECT_EQ("411 411 Length Required",
              curl(proxyArg() + "-H 'Expect:' -H 'Transfer-Encoding: chunked' --data-binary abc "
                                "http://example.invalid/post"));
}

}  // namespace
