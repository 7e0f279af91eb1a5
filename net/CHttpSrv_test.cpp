// The HTTP server driven through its notify interface and timer slots, with a stepped clock. The
// server listens on a port of the system's choosing, but no client connects: the records are made by
// the connected notifications of the test, so closes by id find no socket.
#include "net/CHttpSrv.h"

#include "foundation/HfTimeoutSrv.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingHttpSrvPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A server whose hook answers as the test says and remembers what it was given.
class CHookSrv : public CHttpSrv {
  public:
    explicit CHookSrv(const SHttpSrvParams* pSettings) : CHttpSrv(pSettings) {}

    // Records each call (count, request target, POST body) and answers with the test-set reply and
    // result, so tests can see whether and with what the server reached the hook.
    SProxyRqResult onProxyRequest(SClient* pClient, std::string* pstrReply) override {
        ++uHookCalls;
        strHookTarget = pClient->getRequest()->getRequestUri();
        vecHookBody = pClient->vecPostBody;
        *pstrReply = strReply;
        return result;
    }

    // Per the HookOutcomes rows, {false, true} makes the server send strReply. A reply that does
    // not begin with upper-case "HTTP" is answered with kError2 instead.
    SProxyRqResult result{false, true};
    std::string strReply;
    unsigned uHookCalls = 0;
    std::string strHookTarget;
    std::vector<char> vecHookBody;
};

// Gives the server an idle limit in milliseconds through pSrvConfig;
// IdleLimitComesFromTheConfigurationAndSkipsProxiedClients sets it to 500.
class CFixedIdle : public CHttpSrv::ISrvConfig {
  public:
    unsigned getIdleTimeout() override { return uMs; }
    unsigned uMs = 2000;
};

// Gathers what send saw: bKeep is the last call's answer, where false ends the loop.
struct SChunkResult {
    bool bKeep = true;
    std::string strOut;  // all output of the calls, concatenated
    unsigned uCalls = 0;
};

class CHttpSrvTest : public testing::Test {
  protected:
    // Port 0 lets the system pick the port; uFlags 1 reappears in each client's request, as
    // ConnectedLineAndRecord checks.
    CHttpSrvTest() {
        settings.uPort = 0;
        settings.pTimeoutSrv = &timers;
        settings.pHttpPrinter = &printer;
        settings.uFlags = 1;
    }

    // pOwned takes each new server, so a second call destroys the previous server; the tables rely
    // on this to give every row a fresh server.
    template <class Srv = CHttpSrv>
    Srv* makeServer() {
        auto* pServer = new Srv(&settings);
        pOwned.reset(pServer);
        return pServer;
    }

    bool connect(CHttpSrv& server, unsigned uId) {
        std::vector<char> vecOut;
        nproc::SSrvConnected args;
        args.uId = uId;
        args.strIp = "127.0.0.1";
        args.strHost = "localhost";
        args.uPort = 40000 + uId;
        args.pOut = &vecOut;
        const bool bKeep = server.onClientConnected(&args);
        EXPECT_TRUE(vecOut.empty());
        return bKeep;
    }

    // Sends strData in chunks of uChunk bytes (at most 256, as the TCP server reads), stopping at the
    // first chunk answered with false.
    static SChunkResult send(CHttpSrv& server, unsigned uId, const std::string& strData,
                             size_t uChunk = 256) {
        SChunkResult result;
        // The loop stops after the first call that answers false, so later chunks are never sent.
        // Example: 10 bytes with uChunk 4 make calls of 4, 4 and 2 bytes.
        for (size_t uPos = 0; uPos < strData.size() && result.bKeep; uPos += uChunk) {
            std::vector<char> vecOut;
            nproc::SSrvData args;
            args.uId = uId;
            args.pData = strData.data() + uPos;
            args.uLength = static_cast<unsigned>(std::min(uChunk, strData.size() - uPos));
            args.pOut = &vecOut;
            result.bKeep = server.onClientData(&args);
            result.strOut.append(vecOut.begin(), vecOut.end());
            ++result.uCalls;
        }
        return result;
    }

    // Sends strData cut once at uCut; returns the output of each of the two calls.
    static std::vector<std::string> sendCut(CHttpSrv& server, unsigned uId, const std::string& strData,
                                            size_t uCut) {
        std::vector<std::string> vecOuts;
        // Both parts must be kept, so a cut that closed the connection early fails here.
        for (const std::string& strPart : {strData.substr(0, uCut), strData.substr(uCut)}) {
            std::vector<char> vecOut;
            nproc::SSrvData args{};
            args.uId = uId;
            args.pData = strPart.data();
            args.uLength = static_cast<unsigned>(strPart.size());
            args.pOut = &vecOut;
            EXPECT_TRUE(server.onClientData(&args));
            vecOuts.emplace_back(vecOut.begin(), vecOut.end());
        }
        return vecOuts;
    }

    // One pass of the main loop that took uMs.
    void step(unsigned uMs) {
        // The clock moves first, so the timeout pass sees every timer the new time has made due.
        clock.advance(uMs);
        timers.processTimeouts();
    }
    // uMs of passes that take 100 ms each: time in which the loop kept listening.
    void runFor(unsigned uMs) {
        // The last pass takes what is left: runFor(250) steps 100, 100 and then 50.
        for (unsigned uDone = 0; uDone < uMs; uDone += 100) step(std::min(100u, uMs - uDone));
    }

    // Looks the id up in the server's own record list.
    static bool hasClient(CHttpSrv& server, unsigned uId) {
        return std::any_of(server.vecClientRecs.begin(), server.vecClientRecs.end(),
                           [uId](const CHttpSrv::SClient* p) { return p->uId == uId; });
    }

    testsupport::ManualClock clock{5000};
    hef::HfTimeoutSrv timers;
    testsupport::RecordingHttpSrvPrinter printer;
    SHttpSrvParams settings;
    // Owns the latest server; it is destroyed when the fixture ends or when reset is called.
    std::unique_ptr<CHttpSrv> pOwned;
};

// Each body is exactly its Content-Length: 28, 29 and 19 bytes. kError1 answers a hook that
// declined (including the base class's own hook); kError2 answers a hook reply that is not HTTP.
const char kError1[] =
    "HTTP/1.1 500 Internal Server Error(1)\r\nConnection: close\r\nContent-Length: 28\r\n\r\n"
    "500 Internal Server Error(1)";
const char kError2[] =
    "HTTP/1.1 500 Internal Server Error (2)\r\nConnection: close\r\nContent-Length: 29\r\n\r\n"
    "500 Internal Server Error (2)";
const char k411[] =
    "HTTP/1.1 411 Length Required\r\nConnection: close\r\nContent-Length: 19\r\n\r\n411 Length Required";

bool isForbidden(const std::string& strOut) {
    // rfind at position 0 tests for a prefix. The length and the text after "SRV0004, " vary, so
    // only the fixed parts are matched.
    return strOut.rfind("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: ", 0) == 0 &&
           strOut.find("\r\n\r\nERROR: 403 Forbidden. File Server module is disabled (SRV0004, ") !=
               std::string::npos;
}

TEST_F(CHttpSrvTest, HeadSplitAnywhereIsDispatchedOnceInTheCompletingCall) {
    CHttpSrv& server = *makeServer();
    const std::string strRequest = "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n";
    // Each cut gets its own id on the same server, and the printer is cleared, so the counts below
    // are per cut.
    for (size_t uCut = 1; uCut < strRequest.size(); ++uCut) {
        SCOPED_TRACE(uCut);
        printer.vecLines.clear();
        const unsigned uId = static_cast<unsigned>(uCut);
        ASSERT_TRUE(connect(server, uId));
        const std::vector<std::string> vecOuts = sendCut(server, uId, strRequest, uCut);
        EXPECT_EQ("", vecOuts[0]);
        // The plain server sends a relative target to the disabled file server, and it answers 403
        // only once the head is complete.
        EXPECT_TRUE(isForbidden(vecOuts[1])) << vecOuts[1];
        EXPECT_EQ(1u, printer.countStartingWith("RQ     : /index.html\n"));
        EXPECT_TRUE(printer.has(2, "Method : GET (" + std::to_string(uId) + ")\n"));
        EXPECT_EQ(
            1u, printer.countStartingWith("ERROR: 403 Forbidden. File Server module is disabled (SRV0004, "));
        // Later chunks only refresh the activity time.
        step(7);
        const SChunkResult later = send(server, uId, "more bytes");
        EXPECT_TRUE(later.bKeep);
        EXPECT_EQ("", later.strOut);
        EXPECT_EQ(1u, printer.countStartingWith("RQ     : "));
        EXPECT_EQ(timers.getListenTick(), server.vecClientRecs.back()->uLastTick);
    }
}

TEST_F(CHttpSrvTest, ForbiddenClientIsClosedAboutOneSecondLater) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 1));
    // bKeep stays true so that the 403 can go out; the record is erased later by a timer.
    const SChunkResult result = send(server, 1, "CONNECT host:443 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(result.bKeep);
    EXPECT_TRUE(isForbidden(result.strOut));
    EXPECT_TRUE(printer.has(1, result.strOut.substr(result.strOut.find("ERROR:")) + " [host:443]\n"));
    // At 999 ms the record is still there and at 1000 ms it is gone, which pins the delay to
    // exactly one second of stepped time.
    step(999);
    EXPECT_TRUE(hasClient(server, 1));
    step(1);
    EXPECT_FALSE(hasClient(server, 1));
    EXPECT_TRUE(printer.has(3, "Erasing invalid client, 1, result:0\n"));
}

TEST_F(CHttpSrvTest, TargetsThatGoToTheHook) {
    CHookSrv& server = *makeServer<CHookSrv>();
    // {true, true} means the hook took the request and sends nothing, so only the 403 rows produce
    // output.
    server.result = {true, true};
    struct SRow {
        const char* name;
        const char* szTarget;
        bool bHook;
    } rows[] = {
        {"lower case", "http://a/", true},
        {"upper case", "HTTP://a/", true},
        {"mixed case", "Http://a/b?c", true},
        {"one slash", "http:/a/", false},
        {"relative", "/a", false},
        {"https", "https://a/", false},
        {"too short", "http:/", false},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        ++uId;
        server.uHookCalls = 0;
        ASSERT_TRUE(connect(server, uId));
        const SChunkResult result =
            send(server, uId, std::string("GET ") + row.szTarget + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(result.bKeep);
        EXPECT_EQ(row.bHook ? 1u : 0u, server.uHookCalls);
        EXPECT_EQ(!row.bHook, isForbidden(result.strOut));
        // bProxyRq is set exactly for the targets that went to the hook.
        EXPECT_EQ(row.bHook, server.vecClientRecs.back()->bProxyRq);
    }
}

TEST_F(CHttpSrvTest, OwnHookAnswers500AndErases) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 1));
    // The base class's hook declines: kError1 is answered, and the record is erased within the
    // same call.
    const SChunkResult result = send(server, 1, "GET http://example.invalid/ HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(result.bKeep);
    EXPECT_EQ(kError1, result.strOut);
    EXPECT_TRUE(server.vecClientRecs.empty());
}

TEST_F(CHttpSrvTest, HookOutcomes) {
    struct SRow {
        const char* name;
        CHttpSrv::SProxyRqResult result;
        std::string strReply;
        bool bKeep;
        std::string strOut;  // "403" stands for the file server's answer
        bool bRecordKept;
    } rows[] = {
        {"declined", {false, false}, "", false, kError1, false},
        {"reply text",
         {false, true},
         "HTTP/1.1 501 Not Implemented\r\n\r\nno",
         true,
         "HTTP/1.1 501 Not Implemented\r\n\r\nno",
         true},
        {"reply not HTTP", {false, true}, "Oops 501", false, kError2, false},
        {"reply lower-case http", {false, true}, "http/1.1 200 OK\r\n\r\n", false, kError2, false},
        {"proxied", {true, true}, "", true, "", true},
        {"passed to file server", {true, false}, "", true, "403", true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        printer.vecLines.clear();
        // A fresh server per row, so id 3 can be reused and uHookCalls starts at 0.
        CHookSrv& server = *makeServer<CHookSrv>();
        server.result = row.result;
        server.strReply = row.strReply;
        ASSERT_TRUE(connect(server, 3));
        const SChunkResult result = send(server, 3, "GET http://h/x HTTP/1.0\r\n\r\n");
        EXPECT_EQ(1u, server.uHookCalls);
        EXPECT_EQ(row.bKeep, result.bKeep);
        if (row.strOut == "403") {
            EXPECT_TRUE(isForbidden(result.strOut)) << result.strOut;
        } else {
            EXPECT_EQ(row.strOut, result.strOut);
        }
        EXPECT_EQ(row.bRecordKept, hasClient(server, 3));
    }
}

TEST_F(CHttpSrvTest, HookReplyIsLoggedWithItsStatusAndClosedAfterOneSecond) {
    struct SRow {
        const char* name;
        std::string strReply;
        const char* szStatus;
    } rows[] = {
        {"501", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n", "501"},
        {"no blank", "HTTP/1.1\r\n\r\n", "0"},
        {"long number cut at nine characters", "HTTP/1.1 123456789012 X\r\n\r\n", "12345678"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        printer.vecLines.clear();
        CHookSrv& server = *makeServer<CHookSrv>();
        server.strReply = row.strReply;
        ASSERT_TRUE(connect(server, 1));
        const SChunkResult result = send(server, 1, "GET http://h/x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(row.strReply, result.strOut);
        EXPECT_TRUE(
            printer.has(1, std::string("ERROR: Proxy HTTP status: ") + row.szStatus + ", [http://h/x]\n"));
        // Like a 403, a hook reply is followed by a close exactly 1000 ms later.
        step(999);
        EXPECT_TRUE(hasClient(server, 1));
        step(1);
        EXPECT_FALSE(hasClient(server, 1));
    }
}

TEST_F(CHttpSrvTest, RequestThatDoesNotParseIsAnsweredWithTheReason) {
    std::string strManyHeaders = "GET http://h/ HTTP/1.1\r\n";
    while (strManyHeaders.size() <= CHttpProtoParser::kMaxHeadBytes) strManyHeaders += "X-Header-0001: v\r\n";
    struct SRow {
        const char* name;
        std::string strRequest;
        const char* szStatus;
        const char* szError;
    } rows[] = {
        {"HTTP/0.9 request line", "GET /\r\n\r\n", "400 Bad Request", "Request Line has invalid format."},
        {"NUL in the target", std::string("GET http://h/a") + '\0' + "b HTTP/1.1\r\n\r\n", "400 Bad Request",
         "Failed collecting HTTP request line from client."},
        {"bare LF in a header", "GET http://h/ HTTP/1.1\r\nCookie: a\nX-Injected: 1\r\n\r\n",
         "400 Bad Request", "Failed parsing Consecutive HTTP Headers."},
        {"CR in a header value", "GET http://h/ HTTP/1.1\r\nCookie: a\rb\r\n\r\n", "400 Bad Request",
         "Failed parsing Consecutive HTTP Headers."},
        {"header line without a colon", "GET http://h/ HTTP/1.1\r\nCookie a\r\n\r\n", "400 Bad Request",
         "Header line without a name before a colon."},
        {"many header lines", strManyHeaders + "\r\n", "431 Request Header Fields Too Large",
         "HTTP head longer than 65536 bytes."},
        {"one long cookie", "GET http://h/ HTTP/1.1\r\nCookie: " + std::string(100000, 'c') + "\r\n\r\n",
         "431 Request Header Fields Too Large", "HTTP head longer than 65536 bytes."},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CHookSrv& server = *makeServer<CHookSrv>();
        ++uId;
        ASSERT_TRUE(connect(server, uId));
        // A false answer stops send, so most of the 100000-byte cookie is never sent.
        const SChunkResult result = send(server, uId, row.strRequest);
        EXPECT_FALSE(result.bKeep);
        const std::string strBody = row.szError;
        // Each refusal answers with the error text as its body and a Content-Length equal to that
        // text's length, then closes.
        EXPECT_EQ(std::string("HTTP/1.1 ") + row.szStatus + "\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(strBody.size()) + "\r\n\r\n" + strBody,
                  result.strOut);
        EXPECT_TRUE(printer.has(
            1, "ERROR: invalid data from client, " + std::to_string(uId) + ", msg: [" + row.szError + "]\n"));
        EXPECT_TRUE(server.vecClientRecs.empty());
        EXPECT_EQ(0u, server.uHookCalls);
    }
}

TEST_F(CHttpSrvTest, PostBodies) {
    const std::string strBody40001(40001, 'b');
    // kMaxPostLength is the largest body the server takes; strLargestHead announces exactly that
    // many bytes.
    const std::string strLargest(CHttpSrv::SClient::kMaxPostLength, 'd');
    const std::string strLargestHead =
        "POST http://h/ HTTP/1.1\r\nContent-Length: " + std::to_string(strLargest.size()) + "\r\n\r\n";
    struct SRow {
        const char* name;
        std::string strRequest;
        size_t uChunk;
        std::string strBody;
    } rows[] = {
        {"empty body", "POST http://h/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 256, ""},
        {"five bytes with the head", "POST http://h/ HTTP/1.1\r\ncontent-LENGTH: 5\r\n\r\nabcde", 256,
         "abcde"},
        {"bytes beyond the length are not body",
         "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdeXYZ", 256, "abcde"},
        {"length with trailing blank", "POST http://h/ HTTP/1.1\r\nContent-Length: 3 \r\n\r\nabc", 256,
         "abc"},
        {"five bytes one per call", "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", 1, "abcde"},
        {"body just past the store limit",
         "POST http://h/ HTTP/1.1\r\nContent-Length: 40001\r\n\r\n" + strBody40001, 256, strBody40001},
        // The largest body taken is stored whole however the bytes arrive.
        {"largest body in full chunks", strLargestHead + strLargest, 256, strLargest},
        {"largest body one byte per call", strLargestHead + strLargest, 1, strLargest},
        {"lower-case post is no POST", "post http://h/ HTTP/1.1\r\n\r\n", 256, ""},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CHookSrv& server = *makeServer<CHookSrv>();
        server.result = {true, true};
        ASSERT_TRUE(connect(server, 1));
        const SChunkResult result = send(server, 1, row.strRequest, row.uChunk);
        EXPECT_TRUE(result.bKeep);
        EXPECT_EQ(1u, server.uHookCalls);
        EXPECT_TRUE(server.vecClientRecs[0]->bDispatched);
        EXPECT_EQ(row.strBody, std::string(server.vecHookBody.begin(), server.vecHookBody.end()));
    }
}

TEST_F(CHttpSrvTest, PostAboveWhatTheServerTakesIsAnswered413) {
    // The body "413 Content Too Large" is 21 bytes, matching its Content-Length.
    const std::string k413 =
        "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\nContent-Length: 21\r\n\r\n"
        "413 Content Too Large";
    struct SRow {
        const char* name;
        unsigned uLength;
        size_t uBodySent;
    } rows[] = {
        {"a 50000-byte form", 50000, 50000},
        {"one byte above the largest taken", CHttpSrv::SClient::kMaxPostLength + 1, 0},
        {"the largest length there is", 4294967295u, 1000},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        printer.vecLines.clear();
        CHookSrv& server = *makeServer<CHookSrv>();
        server.result = {true, true};
        ASSERT_TRUE(connect(server, 3));
        const std::string strHead =
            "POST http://h/form HTTP/1.1\r\nContent-Length: " + std::to_string(row.uLength) + "\r\n\r\n";
        const SChunkResult result = send(server, 3, strHead + std::string(row.uBodySent, 'f'));
        // Refused in the call that completes the head: no byte of the body is taken or forwarded.
        EXPECT_FALSE(result.bKeep);
        // Each head fits in the first 256-byte chunk, so the refusal comes in call one and send
        // stops there.
        EXPECT_EQ(1u, result.uCalls);
        EXPECT_EQ(k413, result.strOut);
        EXPECT_EQ(0u, server.uHookCalls);
        EXPECT_TRUE(server.vecClientRecs.empty());
        EXPECT_TRUE(printer.has(1, "ERROR: POST body too large (" + std::to_string(row.uLength) +
                                       " bytes, at most 40256) from client, 3, [http://h/form]\n"));
    }
}

TEST_F(CHttpSrvTest, PostWithoutUsableLengthIsAnswered411) {
    struct SRow {
        const char* name;
        const char* szHeaders;
    } rows[] = {
        {"no Content-Length", ""},
        {"chunked", "Transfer-Encoding: chunked\r\n"},
        {"chunked with a length", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"},
        {"not a number", "Content-Length: 12a\r\n"},
        {"negative", "Content-Length: -1\r\n"},
        {"empty", "Content-Length: \r\n"},
        {"beyond 32 bits", "Content-Length: 4294967296\r\n"},
        {"two that disagree", "Content-Length: 5\r\ncontent-length: 6\r\n"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        printer.vecLines.clear();
        CHookSrv& server = *makeServer<CHookSrv>();
        ASSERT_TRUE(connect(server, 2));
        const SChunkResult result =
            send(server, 2, std::string("POST http://h/p HTTP/1.1\r\n") + row.szHeaders + "\r\n0\r\n\r\n");
        EXPECT_FALSE(result.bKeep);
        EXPECT_EQ(k411, result.strOut);
        EXPECT_EQ(0u, server.uHookCalls);
        EXPECT_TRUE(server.vecClientRecs.empty());
        EXPECT_TRUE(
            printer.has(1, "ERROR: POST without a valid Content-Length from client, 2, [http://h/p]\n"));
    }
}

TEST_F(CHttpSrvTest, SilentClientIsClosedByTheIdleCheck) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 1));
    // With no config, the limit here is 2000 ms. Reaching it exactly keeps the client; only the
    // third second goes beyond it.
    runFor(1000);  // silent 1000 ms
    runFor(1000);  // 2000 ms: not beyond the limit
    EXPECT_TRUE(hasClient(server, 1));
    EXPECT_EQ(0u, printer.countStartingWith("Idle client detected"));
    runFor(1000);
    // The close is logged and the record erased within the same stepped pass.
    EXPECT_TRUE(printer.has(2, "Idle client detected, id:1, orig-rq:[], count:1.\n"));
    EXPECT_FALSE(hasClient(server, 1));
    EXPECT_TRUE(printer.has(3, "Erasing invalid client, 1, result:0\n"));
}

TEST_F(CHttpSrvTest, LongPassesAreNotTakenForTheClientsSilence) {
    // While a pass runs long the loop reads no socket: a client whose request waits unread is not
    // silent. Passes of 5 s each count as normal passes only.
    CHookSrv& server = *makeServer<CHookSrv>();
    server.result = {true, true};
    ASSERT_TRUE(connect(server, 1));
    // Four passes of 5000 ms add 20 s to the clock, yet the client is neither logged idle nor
    // erased.
    for (int i = 0; i < 4; ++i) step(5000);
    EXPECT_TRUE(hasClient(server, 1));
    EXPECT_EQ(0u, printer.countStartingWith("Idle client detected"));
    // The kept record still works: its request reaches the hook afterwards.
    ASSERT_TRUE(send(server, 1, "GET http://h/ HTTP/1.1\r\n\r\n").bKeep);
    EXPECT_EQ(1u, server.uHookCalls);
    // Silence in passes of a normal length still counts.
    ASSERT_TRUE(connect(server, 2));
    runFor(3000);
    EXPECT_FALSE(hasClient(server, 2));
}

TEST_F(CHttpSrvTest, IdleLimitComesFromTheConfigurationAndSkipsProxiedClients) {
    CFixedIdle config;
    config.uMs = 500;
    settings.pSrvConfig = &config;
    CHookSrv& server = *makeServer<CHookSrv>();
    server.result = {true, true};
    ASSERT_TRUE(connect(server, 1));
    ASSERT_TRUE(connect(server, 2));
    // Client 1 is handed to the hook, while client 2 stays in an unfinished request line.
    ASSERT_TRUE(send(server, 1, "GET http://h/ HTTP/1.1\r\n\r\n").bKeep);
    ASSERT_TRUE(send(server, 2, "GET http://h/ HTT").bKeep);
    runFor(1000);
    EXPECT_TRUE(hasClient(server, 1));
    EXPECT_FALSE(hasClient(server, 2));
    EXPECT_TRUE(printer.has(2, "Idle client detected, id:2, orig-rq:[], count:2.\n"));
    // A proxied client is skipped by the idle check however long the silence, here 100 s.
    runFor(100000);
    EXPECT_TRUE(hasClient(server, 1));
}

TEST_F(CHttpSrvTest, EraseQueueErasesEveryQueuedRecordOnce) {
    CHttpSrv& server = *makeServer();
    for (unsigned uId = 1; uId <= 5; ++uId) ASSERT_TRUE(connect(server, uId));
    std::vector<CHttpSrv::SClient*> vecRecs = server.vecClientRecs;
    // Queuing returns true for any record in vecClientRecs, even one queued already, and false for
    // one outside it.
    EXPECT_TRUE(server.scheduleClientErase(vecRecs[0]));
    EXPECT_TRUE(server.scheduleClientErase(vecRecs[1]));
    EXPECT_TRUE(server.scheduleClientErase(vecRecs[0]));  // queued twice
    EXPECT_TRUE(server.scheduleClientErase(vecRecs[3]));
    // A record built outside the server; it is not in vecClientRecs.
    CHttpSrv::SClient stranger(99, "", "", &printer);
    EXPECT_FALSE(server.scheduleClientErase(&stranger));
    EXPECT_NE(0u, server.uEraseTimerId);
    // A zero step is enough, because the erase timer is due at once.
    step(0);
    EXPECT_EQ(0u, server.uEraseTimerId);
    EXPECT_TRUE(server.vecEraseQueue.empty());
    // Ids 3 and 5 remain, in their connection order, and each distinct queued record is erased and
    // logged once.
    ASSERT_EQ(2u, server.vecClientRecs.size());
    EXPECT_EQ(3u, server.vecClientRecs[0]->uId);
    EXPECT_EQ(5u, server.vecClientRecs[1]->uId);
    EXPECT_EQ(3u, printer.countStartingWith("Erasing invalid client, "));
    for (unsigned uId : {1u, 2u, 4u})
        EXPECT_TRUE(printer.has(3, "Erasing invalid client, " + std::to_string(uId) + ", result:0\n"));
}

TEST_F(CHttpSrvTest, ClosedNotificationErasesTheRecord) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 1));
    ASSERT_TRUE(connect(server, 2));
    // Queuing record 1 first shows that the closed notification also takes it out of the erase
    // queue.
    server.scheduleClientErase(server.vecClientRecs[0]);
    server.onClientClosed(1);
    EXPECT_TRUE(printer.has(2, "Connection Closed, id:1.\n"));
    EXPECT_TRUE(server.vecEraseQueue.empty());
    ASSERT_EQ(1u, server.vecClientRecs.size());
    // An id with no record is ignored.
    server.onClientClosed(1);  // gone already: nothing happens
    EXPECT_EQ(1u, server.vecClientRecs.size());
}

TEST_F(CHttpSrvTest, DestructionErasesQueuedRecordsFirst) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 1));
    ASSERT_TRUE(connect(server, 2));
    // Record 2 is queued and record 1 is not, so only record 2 gets an "Erasing" line when the
    // server is destroyed.
    server.scheduleClientErase(server.vecClientRecs[1]);
    pOwned.reset();
    EXPECT_EQ(1u, printer.countStartingWith("Erasing invalid client, "));
    EXPECT_TRUE(printer.has(3, "Erasing invalid client, 2, result:0\n"));
    // No timer of the server is left to fire.
    step(100000);
}

TEST_F(CHttpSrvTest, ConnectedLineAndRecord) {
    CHttpSrv& server = *makeServer();
    ASSERT_TRUE(connect(server, 7));
    EXPECT_TRUE(printer.has(2, "Client Connected, id:7, localhost [127.0.0.1:40007]\n"));
    ASSERT_EQ(1u, server.vecClientRecs.size());
    EXPECT_TRUE(server.vecClientRecs[0]->bValid);
    // A new record gets the current listen tick as its last activity, and its request carries the
    // server's uFlags.
    EXPECT_EQ(timers.getListenTick(), server.vecClientRecs[0]->uLastTick);
    EXPECT_EQ(1u, server.vecClientRecs[0]->getRequest()->uFlags);
    EXPECT_TRUE(server.vecClientRecs[0]->token.isValid());
}

TEST(HttpDumpDataBlock, EveryLineCarriesThePrefix) {
    const std::string strIn = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    // Each LF ends a line and every line, the last one too, starts with the prefix and a blank. CR
    // and LF show as the text \r and \n; a tab shows as '.'; empty input yields only the prefix
    // and blank.
    EXPECT_EQ("<-- GET / HTTP/1.1\\r\\n\n<-- Host: a\\r\\n\n<-- \\r\\n",
              http_DumpDataBlock(strIn.data(), static_cast<unsigned>(strIn.size()), "<--"));
    EXPECT_EQ("--> a.b", http_DumpDataBlock("a\tb", 3, "-->"));
    EXPECT_EQ("--> ", http_DumpDataBlock("", 0, "-->"));
}

}  // namespace
