// The proxy hook: which requests become tasks, what the reader is asked to fetch, the 501 answer.

#include "proxy/CPxHttpSrv.h"

#include "proxy/PxTestRig_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pxtest::Client;
using pxtest::Rig;
using testsupport::ScriptedOrigin;

// The origin's canned reply is a 200 head that declares a two-byte body, followed by the two bytes
// "ok". The tests compare the client's body with "ok" to show that the origin's answer passed
// through the proxy unchanged.
const std::string kOkResponse = ScriptedOrigin::head("200 OK", "Content-Length: 2\r\n") + "ok";

// One GET of strPath with the header lines strHeaders through a fresh rig whose origin answers
// kOkResponse; check then sees the rig and the client.
void getWithHeaders(const std::string& strPath, const std::string& strHeaders, unsigned uMaxMs,
                    const std::function<void(Rig&, Client&)>& check) {
    // Each call builds its own rig, so nothing a previous row of a table test recorded (task ids,
    // urls, origin requests, printed lines) can reach the next row's check.
    Rig rig;
    // Every test here sets the origin's script (read one request, answer it) before calling
    // start().
    rig.origin.readRequest().send(kOkResponse);
    rig.origin.start();
    Client c(rig.port());
    // The extra "\r\n" ends the head with its blank line, so strHeaders must already end each of
    // its own lines with CRLF; an empty strHeaders gives a head with no fields.
    pxtest::fetchRequest(rig, c, "GET " + rig.url(strPath) + " HTTP/1.1\r\n" + strHeaders + "\r\n", uMaxMs);
    check(rig, c);
}

// Two clients on one rig, one after the other: the ids 1 and 2 show that the task number keeps
// counting across connections, and the stage records ids and urls in the order the tasks were
// made.
TEST(PxHookTest, GetBecomesATaskWithItsOwnNumber) {
    Rig rig;
    rig.origin.readRequest().send(kOkResponse);
    rig.origin.start();
    // Capture begins before either client connects, so both "new client" lines land in strOut.
    pxtest::StdoutCapture capture;
    Client first(rig.port());
    ASSERT_TRUE(first.send(rig.getRequest("/one")));
    // The second client is opened only after the proxy has closed the first, which fixes the order
    // in which the two requests are numbered.
    ASSERT_TRUE(rig.runUntilClosed(first));
    Client second(rig.port());
    ASSERT_TRUE(second.send(rig.getRequest("/two")));
    ASSERT_TRUE(rig.runUntilClosed(second));
    const std::string strOut = capture.take();

    // The log line quotes the absolute URL exactly as the client sent it, between brackets, with a
    // newline after it.
    EXPECT_NE(strOut.find("Proxy: new client, id:1, rq: [" + rig.url("/one") + "]\n"), std::string::npos)
        << strOut;
    EXPECT_NE(strOut.find("Proxy: new client, id:2, rq: [" + rig.url("/two") + "]\n"), std::string::npos)
        << strOut;
    EXPECT_EQ(rig.stage.vecTaskIds, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(rig.stage.vecUrls, (std::vector<std::string>{rig.url("/one"), rig.url("/two")}));
    ASSERT_EQ(rig.origin.requests().size(), 2u);
    // rfind(..., 0) == 0 is a starts-with test: the request line sent to the origin carries only
    // the path, not the absolute URL the client sent.
    EXPECT_EQ(rig.origin.requests()[0].rfind("GET /one HTTP/1.1\r\n", 0), 0u) << rig.origin.requests()[0];
    EXPECT_EQ(pxtest::splitResponse(first.strReceived).second, "ok");
    // The reader printed through the second interface of the connection printer's object.
    EXPECT_FALSE(rig.printers.vecUrdrLines.empty());
}

TEST(PxHookTest, SchemeInCapitalsIsAccepted) {
    Rig rig;
    rig.origin.readRequest().send(kOkResponse);
    rig.origin.start();
    Client c(rig.port());
    std::string strUrl = rig.url("/caps");
    // replace(0, 4, ...) swaps only the four letters of the scheme; the host and path stay as
    // url() made them, so only the scheme's case differs from an ordinary request.
    strUrl.replace(0, 4, "HTTP");
    ASSERT_TRUE(c.send("GET " + strUrl + " HTTP/1.1\r\n\r\n"));
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(rig.runUntilClosed(c));
    capture.take();
    EXPECT_EQ(rig.stage.vecTaskIds, (std::vector<unsigned>{1}));
    EXPECT_EQ(pxtest::splitResponse(c.strReceived).second, "ok");
}

TEST(PxHookTest, OtherMethodsAreAnswered501WithoutATask) {
    struct Row {
        const char* name;
        const char* szMethod;
    };
    // The method match is exact and case-sensitive: "get" in lower case, HEAD, PUT, and a name
    // that merely begins with GET all take the 501 path.
    const Row rows[] = {{"lower-case get", "get"}, {"HEAD", "HEAD"}, {"PUT", "PUT"}, {"GETX", "GETX"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // The origin is started with no script; the connections() check below shows that no
        // request for these methods ever reached it.
        rig.origin.start();
        Client c(rig.port());
        ASSERT_TRUE(c.send(std::string(row.szMethod) + " " + rig.url("/x") + " HTTP/1.1\r\n\r\n"));
        pxtest::StdoutCapture capture;
        // The server closes a replied client about a second later.
        ASSERT_TRUE(rig.runUntilClosed(c, 3000));
        const std::string strOut = capture.take();
        // The body quotes the method as sent, and the expected Content-Length is computed from it.
        // For "PUT" the body "ERROR: Request method [PUT] not implemented." is 44 bytes.
        const std::string strBody =
            std::string("ERROR: Request method [") + row.szMethod + "] not implemented.";
        EXPECT_EQ(c.strReceived, "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(strBody.size()) + "\r\n\r\n" + strBody);
        // The log line below still shows id 1 although the counter stays at 0, so the printed id
        // does not prove that a task number was used.
        EXPECT_TRUE(rig.proxy->vecTasks.empty());
        EXPECT_EQ(rig.proxy->uTaskCounter, 0u);
        EXPECT_EQ(rig.origin.connections(), 0u);
        EXPECT_NE(strOut.find("Proxy: new client, id:1"), std::string::npos);
    }
}

// A target in origin form, with no scheme or host, bypasses the proxy hook entirely: nothing
// starting with "Proxy:" is printed, and the file server answers 403.
TEST(PxHookTest, NonProxyTargetGoesToTheFileServer) {
    Rig rig;
    rig.origin.start();
    Client c(rig.port());
    ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\n\r\n"));
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(rig.runUntilClosed(c, 3000));
    EXPECT_EQ(capture.take().find("Proxy:"), std::string::npos);
    EXPECT_EQ(c.strReceived.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << c.strReceived;
}

TEST(PxHookTest, PostForwardsItsBody) {
    Rig rig;
    rig.origin.readRequest().send(kOkResponse);
    rig.origin.start();
    Client c(rig.port());
    // The body "hello world!" is exactly 12 bytes, which matches its Content-Length: 12, so the
    // proxy has a complete body to forward.
    pxtest::fetchRequest(rig, c,
                         "POST " + rig.url("/form") +
                             " HTTP/1.1\r\nContent-Length: 12\r\nContent-Type: text/plain\r\n\r\nhello world!");
    const std::string strRq = rig.origin.request();
    EXPECT_EQ(strRq.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << strRq;
    EXPECT_NE(strRq.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << strRq;
    EXPECT_NE(strRq.find("\r\nContent-Length: 12\r\n"), std::string::npos) << strRq;
    // splitResponse, applied here to the forwarded request, separates its head from its body.
    EXPECT_EQ(pxtest::splitResponse(strRq).second, "hello world!");
}

TEST(PxHookTest, ForwardsCookieRangeAndContentTypeOnly) {
    struct Row {
        const char* name;
        std::string strHeaders;
        std::string strForwarded;  // the forwarded lines, in list order
    };
    // The rows show the forwarding rules. Field names match in any case ("cookie" goes out as
    // "Cookie"). An empty Content-Type is dropped, and only the first Cookie is sent. The output
    // order is always Cookie, Range, Content-Type, whatever the request's order.
    const Row rows[] = {
        {"lower-case cookie, range, empty type, accept",
         "cookie: a=1\r\nRange: bytes=500-999\r\nContent-Type: \r\nAccept: text/html\r\n",
         "Cookie: a=1\r\nRange: bytes=500-999\r\n"},
        {"two cookies: the first only", "Cookie: first=1\r\nCookie: second=2\r\n", "Cookie: first=1\r\n"},
        {"list order, not request order", "Content-Type: a/b\r\nCookie: c=3\r\n",
         "Cookie: c=3\r\nContent-Type: a/b\r\n"},
        {"nothing to forward", "User-Agent: x\r\nReferer: y\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The long 20000 ms bound only caps the wait; each row ends when the proxy closes the
        // client.
        getWithHeaders("/h", row.strHeaders, 20000, [&](Rig& rig, Client&) {
            const std::string strRq = rig.origin.request();
            const std::string strFixed = "Connection: close\r\n";
            const size_t uAfterFixed = strRq.find(strFixed);
            ASSERT_NE(uAfterFixed, std::string::npos) << strRq;
            // The substring after the fixed "Connection: close" line must be exactly the forwarded
            // lines plus the closing blank line. For the "nothing to forward" row it must be
            // "\r\n" alone.
            EXPECT_EQ(strRq.substr(uAfterFixed + strFixed.size()), row.strForwarded + "\r\n") << strRq;
            EXPECT_EQ(strRq.find("Accept: text/html"), std::string::npos);
            EXPECT_EQ(strRq.find("User-Agent"), std::string::npos);
        });
    }
}

// A cookie value in UTF-8 or Latin-1 reaches the origin byte for byte. A request whose head holds a
// control byte, or a byte from 0x80 up in a field name or in the request line, is answered 400 and
// fetches nothing.
TEST(PxHookTest, ObsTextInTheCookieIsForwardedByteForByte) {
    struct Row {
        const char* name;
        std::string strPath;
        std::string strHeaders;
        const char* szError;  // null: the request is fetched
    };
    const Row rows[] = {
        {"UTF-8 cookie", "/c", "Cookie: n=caf\xC3\xA9\r\n", nullptr},
        {"Latin-1 cookie", "/c", "Cookie: n=caf\xE9\r\n", nullptr},
        {"control byte in the cookie", "/c", "Cookie: n=\xC3\x02\r\n",
         "Failed parsing Consecutive HTTP Headers."},
        {"0xE9 in a field name", "/c", "Cook\xE9: n=1\r\n", "Failed parsing Consecutive HTTP Headers."},
        {"raw non-ASCII target", "/caf\xC3\xA9", "Cookie: n=1\r\n",
         "Failed collecting HTTP request line from client."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that end in a 400 are closed about a second after the reply, which the 3000 ms
        // bound covers.
        getWithHeaders(row.strPath, row.strHeaders, 3000, [&](Rig& rig, Client& c) {
            if (!row.szError) {
                // The header line the client sent must appear unchanged, byte for byte, right
                // after a CRLF in the forwarded request.
                EXPECT_NE(rig.origin.request().find("\r\n" + row.strHeaders), std::string::npos)
                    << rig.origin.request();
                EXPECT_EQ(pxtest::splitResponse(c.strReceived).second, "ok");
                return;
            }
            const std::string strBody = row.szError;
            EXPECT_EQ(c.strReceived, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: " +
                                         std::to_string(strBody.size()) + "\r\n\r\n" + strBody);
            // No origin connection means the 400 was sent before any reader was set up.
            EXPECT_EQ(rig.origin.connections(), 0u);
        });
    }
}

TEST(PxHookTest, RangeStartComesFromTheFirstNumber) {
    struct Row {
        const char* name;
        const char* szRange;  // null: no Range header
        bool bRangeFetch;     // the reader wants the origin's range to begin at the range start
    };
    const Row rows[] = {{"no Range", nullptr, false},
                        {"suffix range", "bytes=-500", false},
                        {"from 0", "bytes=0-99", false},
                        {"from 500", "bytes=500-999", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Every row's origin answers with a range that begins at 0.
        rig.origin.readRequest().send(
            ScriptedOrigin::head("206 Partial Content",
                                 "Content-Range: bytes 0-1/2\r\nContent-Length: 2\r\n") +
            "ok");
        rig.origin.start();
        Client c(rig.port());
        const std::string strRange =
            row.szRange ? std::string("Range: ") + row.szRange + "\r\n" : std::string();
        ASSERT_TRUE(c.send("GET " + rig.url("/r") + " HTTP/1.1\r\n" + strRange + "\r\n"));
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(rig.runUntilClosed(c));
        const std::string strOut = capture.take();
        // Only a fetch from a non-zero start checks where the origin's range begins.
        const bool bFailed =
            strOut.find("succ:0[Invalid begin in Content-Range recieved.]") != std::string::npos;
        EXPECT_EQ(bFailed, row.bRangeFetch) << strOut;
        const std::string strRq = rig.origin.request();
        size_t uRanges = 0;
        // Counts every "Range:" in the forwarded request. Exactly one must be there when the
        // client sent one, even for a suffix range, and none otherwise.
        for (size_t u = strRq.find("Range:"); u != std::string::npos; u = strRq.find("Range:", u + 1))
            ++uRanges;
        EXPECT_EQ(uRanges, row.szRange ? 1u : 0u) << strRq;
    }
}

TEST(PxHookTest, ReaderInitFailureLeavesNoTaskAndNoNumber) {
    Rig rig;
    rig.origin.readRequest().send(kOkResponse);
    rig.origin.start();
    Client bad(rig.port());
    ASSERT_TRUE(bad.send("GET http:///nohost HTTP/1.1\r\n\r\n"));
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(rig.runUntilClosed(bad, 3000));
    Client good(rig.port());
    ASSERT_TRUE(good.send(rig.getRequest("/after")));
    ASSERT_TRUE(rig.runUntilClosed(good));
    const std::string strOut = capture.take();
    EXPECT_NE(strOut.find("Proxy ERROR: Reader Init failed.\n"), std::string::npos) << strOut;
    // The status line carries "(1)" after its reason phrase, and the test matches that text
    // exactly.
    EXPECT_EQ(bad.strReceived.rfind("HTTP/1.1 500 Internal Server Error(1)\r\n", 0), 0u) << bad.strReceived;
    // The good request that follows still gets id 1, so the failed init used up no task number.
    EXPECT_EQ(rig.stage.vecTaskIds, (std::vector<unsigned>{1}));
}

}  // namespace
