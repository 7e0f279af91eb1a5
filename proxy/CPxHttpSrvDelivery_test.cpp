// The proxy's responses: buffering, de-chunking, the hand-over, delivery with the corrected
// "Content-Length", the idle rule and the activity check, against a scripted origin on loopback.

#include "proxy/CPxHttpSrv.h"

#include "net/CNtwConnection.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/HttpContentLength.h"
#include "proxy/PxTestRig_test.h"
#include "testsupport/FailingSockets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pxtest::Client;
using pxtest::countLines;
using pxtest::relayed;
using pxtest::fetch;
using pxtest::pattern;
using pxtest::Rig;
using pxtest::splitResponse;
using testsupport::ScriptedOrigin;

std::string lengthHead(const char* szStatus, size_t uLength, const std::string& strMore = std::string()) {
    return ScriptedOrigin::head(szStatus, "Content-Length: " + std::to_string(uLength) + "\r\n" + strMore);
}

// Runs one GET through the rig, opening the origin's gate every uGateMs of clock, until the client's
// connection closed (20 s of clock at most); returns the proxy's stdout and puts the clock time it
// took in *puMs.
std::string fetchOpeningGates(Rig& rig, Client& client, const std::string& strPath, unsigned uGateMs,
                              unsigned* puMs) {
    pxtest::StdoutCapture capture;
    *puMs = client.send(rig.getRequest(strPath)) ? rig.runOpeningGatesUntilClosed(client, uGateMs) : 0;
    return capture.take();
}

TEST(PxDeliveryTest, KnownLengthIsHandedOverAtItsLastByte) {
    Rig rig;
    const std::string strBody = pattern(5000);
    rig.origin.readRequest()
        .send(lengthHead("200 OK", 5000, "Content-Type: text/plain\r\n") + strBody)
        .hold();
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/5000");

    ASSERT_EQ(rig.stage.vecBodies.size(), 1u);
    EXPECT_EQ(rig.stage.vecBodies[0], strBody);
    // The reader was released with the last byte: its done signal prints nothing.
    EXPECT_EQ(strOut.find("Proxy: reader done"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("Proxy: got all headers, id:1\n"), std::string::npos);
    const auto parts = splitResponse(c.strReceived);
    EXPECT_EQ(parts.first,
              relayed("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Type: text/plain\r\n\r\n"));
    EXPECT_EQ(parts.second, strBody);
    EXPECT_NE(strOut.find("Proxy: connection closed, id:1, conn-count:0, bReaderDone:0, num-bytes-left: 0\n"),
              std::string::npos)
        << strOut;
    rig.step();
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
    EXPECT_TRUE(rig.proxy->vecTasks.empty());
}

TEST(PxDeliveryTest, BytesBeyondTheLengthAreNotDelivered) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("200 OK", 4) + "abcdEXTRA").hold();
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/extra");
    EXPECT_EQ(splitResponse(c.strReceived).second, "abcd");
}

TEST(PxDeliveryTest, NoLengthIsHandedOverAfterTheReaderIsDone) {
    Rig rig;
    rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", "X-A: 1\r\n") + "until close");
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/nolength");
    const size_t uDone = strOut.find("Proxy: reader done, id:1, succ:1[], orig-url: [" +
                                     rig.url("/nolength") + "], redir:0[], cli-count:1\n");
    const size_t uStage = strOut.find("STAGE: data ready");
    ASSERT_NE(uDone, std::string::npos) << strOut;
    EXPECT_LT(uDone, uStage) << strOut;
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\nuntil close"));
    EXPECT_NE(strOut.find("bReaderDone:1, num-bytes-left: 0\n"), std::string::npos) << strOut;
}

TEST(PxDeliveryTest, EmptyBodyEndedByTheOriginsCloseIsWhole) {
    Rig rig;
    rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", "X-A: 1\r\n"));
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/empty");
    EXPECT_NE(strOut.find("succ:1[]"), std::string::npos) << strOut;
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\n"));
}

TEST(PxDeliveryTest, ChunkedBodiesAreDecoded) {
    struct Row {
        const char* name;
        const char* szCoding;
        std::string strBody;
        std::string strExpected;
    };
    const Row rows[] = {
        {"4 and 5 bytes", "chunked", "4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n", "abcdefghi"},
        {"coding in capitals", "Chunked", "4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n", "abcdefghi"},
        {"extension and trailer", "chunked", "4;name=v\r\nabcd\r\n0;x\r\nTrailer: t\r\n\r\n", "abcd"},
        {"hex size", "chunked", "1A\r\n" + pattern(26) + "\r\n0\r\n\r\n", pattern(26)},
        {"chunks split by the origin", "chunked", ScriptedOrigin::chunked(pattern(700), 100), pattern(700)},
        {"17 size digits with leading zeros", "chunked", "00000000000000004\r\nabcd\r\n000\r\n\r\n", "abcd"},
        {"40 size digits", "chunked", std::string(39, '0') + "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"blanks before an extension", "chunked", "4 ;a=b\r\nabcd\r\n5\t \t; x\r\nefghi\r\n0 ;end\r\n\r\n",
         "abcdefghi"},
        // The origin's close after the last chunk lacks nothing of the data, wherever the trailer
        // section stands.
        {"closed inside the trailer section", "chunked", "5\r\nhello\r\n0\r\nX-T: 1\r\n", "hello"},
        {"closed before the empty line", "chunked", "4\r\nabcd\r\n0\r\n", "abcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", std::string("Transfer-Encoding: ") +
                                                                         row.szCoding + "\r\nX-B: 2\r\n") +
                                      row.strBody);
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut = fetch(rig, c, "/chunked");
        EXPECT_NE(strOut.find("Proxy: stripping chunked transfer-encoding...\n"), std::string::npos);
        ASSERT_EQ(rig.stage.vecBodies.size(), 1u);
        EXPECT_EQ(rig.stage.vecBodies[0], row.strExpected);
        EXPECT_EQ(c.strReceived,
                  relayed("HTTP/1.1 200 OK\r\nHdrX: dummy\r\nX-B: 2\r\n\r\n" + row.strExpected));
    }
}

TEST(PxDeliveryTest, ChunkedBodyEndsWithItsLastChunkWhateverTheOriginDoes) {
    // The origin keeps its connection open after the body: the last chunk and the trailer section end
    // the fetch at once. A "Content-Length" beside the coding does not count.
    struct Row {
        const char* name;
        std::string strHeaders;
        std::string strBody;
        std::string strHeadOut;
    };
    const std::string strData = pattern(700);
    const Row rows[] = {
        {"plain", "", ScriptedOrigin::chunked(strData, 100), "HTTP/1.1 200 OK\r\nHdrX: dummy\r\n\r\n"},
        {"extensions", "", "2bc;a=b\r\n" + strData + "\r\n0 ;last\r\n\r\n",
         "HTTP/1.1 200 OK\r\nHdrX: dummy\r\n\r\n"},
        {"trailer section", "", "2bc\r\n" + strData + "\r\n0\r\nX-Trailer: t\r\nX-More: u\r\n\r\n",
         "HTTP/1.1 200 OK\r\nHdrX: dummy\r\n\r\n"},
        {"a length beside the coding", "Content-Length: 100\r\n", ScriptedOrigin::chunked(strData, 100),
         "HTTP/1.1 200 OK\r\nContent-Length: 700\r\nHdrX: dummy\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest()
            .send(ScriptedOrigin::head("200 OK", row.strHeaders + "Transfer-Encoding: chunked\r\n") +
                  row.strBody + "bytes after the body")
            .hold();
        rig.origin.start();
        Client c(rig.port());
        const unsigned uStart = rig.clock.now();
        const std::string strOut = fetch(rig, c, "/lingering", 1000);
        EXPECT_LT(rig.clock.now() - uStart, 500u);
        EXPECT_EQ(c.strReceived, relayed(row.strHeadOut + strData));
        EXPECT_EQ(strOut.find("Proxy: reader done"), std::string::npos) << "released at the last chunk";
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
        rig.step();
        EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
        EXPECT_TRUE(rig.origin.waitFinished(1)) << "the proxy closed the origin's connection";
    }
}

// Chunked as the final coding frames the body, whatever codings came before it and however the fields
// list them: the fetch ends with the last chunk though the origin keeps its connection, and the body
// goes out decoded from its chunks (framed by the close) under the codings that remain. "chunked" named
// more than once at the end, in two fields or in one, is one chunked coding applied once: the body is
// decoded once and none of them stays in the head, so the rewriting stage sees a head without a coding
// when only chunked was named. A chunked before another coding is no duplicate of the final one and
// stays, so the head names what the body still is. A "Content-Length" beside the codings goes out only
// when none stays, set to the size of the decoded body; beside one that stays it is taken out, since the
// close frames the body.
TEST(PxDeliveryTest, FinalChunkedCodingFramesTheBodyAndTheCodingsBeforeItRemain) {
    struct Row {
        const char* name;
        std::string strFields;
        std::string strFieldsOut;
        bool bCodingLeft;  // the head handed to the rewriting stage still names a coding
    };
    const Row rows[] = {
        {"gzip, chunked in one field", "Transfer-Encoding: gzip, chunked\r\n", "Transfer-Encoding: gzip\r\n",
         true},
        {"gzip and chunked as two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
         "Transfer-Encoding: gzip\r\nHdrX: dummy\r\n", true},
        {"three codings over two fields, in capitals",
         "Transfer-Encoding: deflate\r\nTransfer-Encoding: GZIP ,\tChunked\r\n",
         "Transfer-Encoding: deflate\r\nTransfer-Encoding: GZIP\r\n", true},
        {"chunked twice, two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         "HdrX: dummy\r\nHdrX: dummy\r\n", false},
        {"chunked twice, one field, any case", "Transfer-Encoding: Chunked, CHUNKED\r\n", "HdrX: dummy\r\n",
         false},
        {"chunked three times over two fields, with empty elements",
         "Transfer-Encoding: chunked, ,chunked,\r\nTransfer-Encoding: , chunked\r\n",
         "HdrX: dummy\r\nHdrX: dummy\r\n", false},
        {"chunked twice, codings applied before stay", "Transfer-Encoding: gzip, chunked, chunked\r\n",
         "Transfer-Encoding: gzip\r\n", true},
        {"chunked twice, codings applied before stay, over two fields",
         "Transfer-Encoding: gzip, chunked\r\nTransfer-Encoding: chunked\r\n",
         "Transfer-Encoding: gzip\r\nHdrX: dummy\r\n", true},
        {"a chunked before another coding stays", "Transfer-Encoding: chunked, gzip, chunked\r\n",
         "Transfer-Encoding: chunked, gzip\r\n", true},
        {"gzip, chunked with a length: the length goes",
         "Transfer-Encoding: gzip, chunked\r\nContent-Length: 999\r\n", "Transfer-Encoding: gzip\r\n", true},
        {"gzip and chunked as two fields around a length: the length goes",
         "Transfer-Encoding: gzip\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n",
         "Transfer-Encoding: gzip\r\nHdrX: dummy\r\n", true},
        {"chunked twice with a length: no coding stays, the length is the body's",
         "Transfer-Encoding: chunked\r\nContent-Length: 999\r\nTransfer-Encoding: chunked\r\n",
         "HdrX: dummy\r\nContent-Length: 700\r\nHdrX: dummy\r\n", false},
    };
    const std::string strData = pattern(700);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::vector<bool> vecCodingLeft;
        rig.stage.fnEdit = [&vecCodingLeft](SPxTaskSrvDataReady& data) {
            vecCodingLeft.push_back(http_HasTransferCoding(data.pRespHead));
        };
        rig.origin.readRequest()
            .send(ScriptedOrigin::head("200 OK", row.strFields + "X-B: 2\r\n") +
                  ScriptedOrigin::chunked(strData, 100))
            .hold();
        rig.origin.start();
        Client c(rig.port());
        const unsigned uStart = rig.clock.now();
        const std::string strOut = fetch(rig, c, "/coded", 1000);
        EXPECT_LT(rig.clock.now() - uStart, 500u);
        EXPECT_EQ(c.strReceived,
                  relayed("HTTP/1.1 200 OK\r\n" + row.strFieldsOut + "X-B: 2\r\n\r\n" + strData));
        EXPECT_NE(strOut.find("Proxy: stripping chunked transfer-encoding...\n"), std::string::npos)
            << strOut;
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
        EXPECT_EQ(vecCodingLeft, std::vector<bool>{row.bCodingLeft});
        EXPECT_TRUE(rig.origin.waitFinished(1)) << "the proxy closed the origin's connection";
    }
}

// A coding list that ends with another coding leaves any chunks in the body, which ends with the
// origin's close, whatever length the head gives, and is passed on as it came. The head still names a
// coding, so the close frames the body for the client too: a "Content-Length" beside the coding is taken
// out.
TEST(PxDeliveryTest, CodingAfterTheChunksIsReadToTheClose) {
    struct Row {
        const char* name;
        std::string strFields;
        std::string strBody;
        std::string strFieldsOut;
    };
    const std::string strChunks = ScriptedOrigin::chunked(pattern(300), 100);
    const std::string strGzip = "\x1f\x8b" + pattern(298);
    const Row rows[] = {
        {"chunked, gzip", "Transfer-Encoding: chunked, gzip\r\n", strChunks,
         "Transfer-Encoding: chunked, gzip\r\n"},
        {"chunked, gzip with a longer length", "Transfer-Encoding: chunked, gzip\r\nContent-Length: 999\r\n",
         strChunks, "Transfer-Encoding: chunked, gzip\r\n"},
        {"gzip with a shorter length", "Content-Length: 10\r\nTransfer-Encoding: gzip\r\n", strGzip,
         "Transfer-Encoding: gzip\r\n"},
        {"gzip with two lengths", "Content-Length: 10\r\nTransfer-Encoding: gzip\r\ncontent-length: 10\r\n",
         strGzip, "Transfer-Encoding: gzip\r\n"},
        {"gzip without a length", "Transfer-Encoding: gzip\r\n", strGzip, "Transfer-Encoding: gzip\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", row.strFields + "X-B: 2\r\n") +
                                      row.strBody);
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut = fetch(rig, c, "/coded-to-the-close");
        EXPECT_EQ(c.strReceived,
                  relayed("HTTP/1.1 200 OK\r\n" + row.strFieldsOut + "X-B: 2\r\n\r\n" + row.strBody));
        EXPECT_EQ(strOut.find("stripping chunked"), std::string::npos) << strOut;
        EXPECT_NE(strOut.find("Proxy: reader done, id:1, succ:1[]"), std::string::npos) << strOut;
    }
}

// A transfer coding frames a partial response, not its "Content-Range": the browser's open range
// "bytes=0-" answered 206 and chunked goes out decoded, framed by the close; one whose final coding is
// another is read to the origin's close and passed on whole as it came. The range stays in the head.
TEST(PxDeliveryTest, TransferCodingFramesAPartialResponseNotItsRange) {
    struct Row {
        const char* name;
        std::string strSent;
        bool bHold;  // the origin keeps its connection after the body
        std::string strReceived;
    };
    const std::string strGzip = "\x1f\x8b" + std::string(20, 'z');  // 22 bytes, more than the range's 10
    const Row rows[] = {
        {"206, chunked, whole-file range",
         ScriptedOrigin::head("206 Partial Content",
                              "Content-Range: bytes 0-9/10\r\nTransfer-Encoding: chunked\r\n") +
             ScriptedOrigin::chunked("0123456789", 4),
         true,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nHdrX: dummy\r\n\r\n0123456789"},
        {"206, gzip, part of the file, ended by the close",
         ScriptedOrigin::head("206 Partial Content",
                              "Transfer-Encoding: gzip\r\nContent-Range: bytes 0-9/100\r\n") +
             strGzip,
         false,
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip\r\nContent-Range: bytes 0-9/100\r\n\r\n" +
             strGzip},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(row.strSent);
        if (row.bHold) rig.origin.hold();
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut =
            pxtest::fetchRequest(rig, c, "GET " + rig.url("/media") + " HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
        EXPECT_EQ(c.strReceived, relayed(row.strReceived)) << strOut;
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
        EXPECT_NE(rig.origin.request().find("\r\nRange: bytes=0-\r\n"), std::string::npos);
    }
}

TEST(PxDeliveryTest, BrokenChunkingIsAnswered502) {
    struct Row {
        const char* name;
        std::string strBody;
    };
    const Row rows[] = {
        {"no last chunk", "4\r\nabcd\r\n"},
        {"cut inside a chunk", "9\r\nabcd"},
        {"no size digits", "zz\r\nabcd\r\n0\r\n\r\n"},
        {"junk after the size", "4 x\r\nabcd\r\n0\r\n\r\n"},
        {"data longer than its size", "2\r\nabcd\r\n0\r\n\r\n"},
        {"size near 2^64", "FFFFFFFFFFFFFFFF\r\nabcd\r\n0\r\n\r\n"},
        {"size of 2^64", "10000000000000000\r\nabcd\r\n0\r\n\r\n"},
        {"size beyond 64 bits after leading zeros", "00000100000000000000000\r\nabcd\r\n0\r\n\r\n"},
        {"blanks without an extension", "4 \r\nabcd\r\n0\r\n\r\n"},
        {"blank inside the size", "1 0\r\n" + pattern(16) + "\r\n0\r\n\r\n"},
        {"empty size line after a chunk", "4\r\nabcd\r\n\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", "Transfer-Encoding: chunked\r\n") +
                                      row.strBody);
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut = fetch(rig, c, "/broken");
        const std::string strMessage = "Malformed chunked transfer-encoding received from server.";
        EXPECT_EQ(c.strReceived, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(strMessage.size()) + "\r\n\r\n" + strMessage);
        EXPECT_TRUE(rig.stage.vecBodies.empty());
        EXPECT_NE(strOut.find("Proxy ERROR: malformed chunked transfer-encoding from server, id:1\n"),
                  std::string::npos);
    }
}

TEST(PxDeliveryTest, BadFramingOfTheHeadIsAnswered502) {
    struct Row {
        const char* name;
        std::string strResponse;
        std::string strMessage;
    };
    const std::string strBadLength = "Invalid content length recieved from server (Content-Length header).";
    const Row rows[] = {
        {"status code of four digits", "HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\nok",
         "No Status Code in Status Line."},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", strBadLength},
        {"length of twenty digits", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nhello",
         strBadLength},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 10\r\n\r\nhello",
         "Conflicting Content-Length values received from server."},
        {"header line without a colon",
         "HTTP/1.1 200 OK\r\nthis line has no colon\r\nContent-Length: 2\r\n\r\nok",
         "Header line without a name before a colon."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::string strReceived;
        const std::string strOut = pxtest::fetchHeld(rig, row.strResponse, &strReceived, "/bad");
        EXPECT_EQ(strReceived, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(row.strMessage.size()) + "\r\n\r\n" + row.strMessage);
        EXPECT_TRUE(rig.stage.vecBodies.empty());
        EXPECT_NE(strOut.find("Proxy ERROR: no response from server, id:1, msg: [" + row.strMessage + "]\n"),
                  std::string::npos)
            << strOut;
    }
}

TEST(PxDeliveryTest, InterimResponsesAndFoldsDoNotReachTheClient) {
    Rig rig;
    rig.origin.readRequest()
        .send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n")
        .send("HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\nContent-Length: 2\r\n\r\nok")
        .hold();
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/interim");
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nX-Long: one two\r\nContent-Length: 2\r\n\r\nok"));
}

TEST(PxDeliveryTest, ContentLengthFollowsARewrittenBody) {
    Rig rig;
    rig.stage.fnEdit = [](SPxTaskSrvDataReady& data) { data.pBody->resize(990); };
    rig.origin.readRequest().send(lengthHead("200 OK", 1000, "Content-length: 1000\r\n") + pattern(1000));
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/shortened");
    // The one "Content-Length" carries the size sent; the doubled header is gone.
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nContent-Length: 990\r\n\r\n" + pattern(990)));
}

// The head that goes out is framed as it stands after the rewriting stage: one that keeps a
// "Transfer-Encoding" field (an empty one too, which receivers read in different ways) goes without a
// "Content-Length", whoever put either field there, and the body ends with the close; one without such a
// field has its length set to the size of the body. A cut body keeps the length its head promised, in
// one field, and no field that would have the client read it to the close and take it for the whole.
TEST(PxDeliveryTest, ContentLengthGoesOutOnlyWithoutATransferEncodingField) {
    struct Row {
        const char* name;
        std::string strSent;
        std::function<void(SPxTaskSrvDataReady&)> fnEdit;
        std::string strReceived;
    };
    const auto add = [](const char* szName, const char* szValue) {
        return [szName, szValue](SPxTaskSrvDataReady& data) {
            data.pRespHead->vecHeaders.emplace_back(szName, szValue);
        };
    };
    const auto takeCodingsOut = [](SPxTaskSrvDataReady& data) {
        std::erase_if(data.pRespHead->vecHeaders, http_IsTransferEncodingField);
    };
    const std::string strBody = pattern(300);
    const Row rows[] = {
        {"the stage adds a length to a coded head",
         ScriptedOrigin::head("200 OK", "Transfer-Encoding: gzip\r\nX-B: 2\r\n") + strBody,
         add("Content-Length", "5"),
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nX-B: 2\r\n\r\n" + strBody},
        {"the stage adds a coding to a head with a length", lengthHead("200 OK", 300, "X-B: 2\r\n") + strBody,
         add("Transfer-Encoding", "gzip"),
         "HTTP/1.1 200 OK\r\nX-B: 2\r\nTransfer-Encoding: gzip\r\n\r\n" + strBody},
        {"the stage takes the coding off: the length is the body's",
         ScriptedOrigin::head("200 OK", "Transfer-Encoding: gzip\r\nContent-Length: 10\r\n") + strBody,
         takeCodingsOut, "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + strBody},
        {"an empty coding field beside a length",
         ScriptedOrigin::head("200 OK", "Transfer-Encoding: \r\nContent-Length: 300\r\n") + strBody, nullptr,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: \r\n\r\n" + strBody},
        {"a cut body whose head the stage gave a coding", lengthHead("200 OK", 1000, "X-B: 2\r\n") + strBody,
         add("Transfer-Encoding", "gzip"),
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nX-B: 2\r\n\r\n" + strBody},
        {"a cut body with an empty coding field",
         lengthHead("200 OK", 1000, "Transfer-Encoding:\r\n") + strBody, nullptr,
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + strBody},
        // Its length comes from the range, so no "Content-Length" stands in its head to be taken out.
        {"a cut 206 with an empty coding field",
         ScriptedOrigin::head("206 Partial Content",
                              "Content-Range: bytes 0-999/1000\r\nTransfer-Encoding:\r\n") +
             strBody,
         nullptr,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n\r\n" +
             strBody},
        {"a cut body with its length in two fields: the first goes out",
         ScriptedOrigin::head("200 OK", "Content-Length: 10\r\nContent-Length: 010\r\n") + "abc", nullptr,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.stage.fnEdit = row.fnEdit;
        rig.origin.readRequest().send(row.strSent).close();
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut = fetch(rig, c, "/framed");
        EXPECT_EQ(c.strReceived, relayed(row.strReceived)) << strOut;
        EXPECT_EQ(rig.stage.vecBodies.size(), 1u);
    }
}

TEST(PxDeliveryTest, LimitKeepsAtMostOnePieceMoreAndDoesNotClaimCompleteness) {
    Rig rig;
    rig.uSettleMs = 20;  // the origin's send of the whole body waits for the reader
    const std::string strBody = pattern(1000000);
    rig.origin.readRequest().send(lengthHead("200 OK", strBody.size()) + strBody);
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/big", 60000);

    ASSERT_EQ(rig.stage.vecBodies.size(), 1u);
    const std::string& strKept = rig.stage.vecBodies[0];
    EXPECT_GT(strKept.size(), 300000u);
    EXPECT_LE(strKept.size(), 300000u + CNtwConnection::kRecvChunk) << "one piece above the limit at most";
    EXPECT_EQ(strKept, strBody.substr(0, strKept.size()));
    // The first dropped piece ends the fetch: one warning, one summary, and the reader is gone before
    // the origin could end the body.
    EXPECT_EQ(countLines(strOut, "Proxy WARNING: discardiing "), 1u) << strOut.substr(0, 3000);
    EXPECT_NE(strOut.find("bytes due to send-recv buffer size limit.\n               orig-rq: [" +
                          rig.url("/big") + "]\n"),
              std::string::npos);
    EXPECT_NE(strOut.find("Proxy WARNING: response cut by the send-recv buffer size limit, " +
                          std::to_string(strKept.size()) + " bytes kept, " +
                          std::to_string(strBody.size() - strKept.size()) +
                          " of the announced 1000000 bytes not read, id:1\n"),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("Proxy: reader done"), std::string::npos) << strOut;
    // The client sees the origin's length and the body ending early.
    const auto parts = splitResponse(c.strReceived);
    EXPECT_EQ(parts.first, relayed("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"));
    EXPECT_EQ(parts.second, strKept);
}

// The proxy's own response with strMessage as its body.
std::string ownResponse(const char* szStatus, const std::string& strMessage) {
    return std::string("HTTP/1.1 ") + szStatus +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(strMessage.size()) + "\r\n\r\n" +
           strMessage;
}

TEST(PxDeliveryTest, BodyWithoutLengthOverTheLimitIsAnswered502AtOnce) {
    struct Row {
        const char* name;
        std::string strHeaders;
        std::string strBody;
    };
    const Row rows[] = {
        {"10 MB until the close", "", pattern(10000000)},
        {"chunked", "Transfer-Encoding: chunked\r\n", ScriptedOrigin::chunked(pattern(1000000), 4096)},
        // 100000 bytes of data in 600005 bytes of framing: the limit counts what came from the origin.
        {"one-byte chunks", "Transfer-Encoding: chunked\r\n", ScriptedOrigin::chunked(pattern(100000), 1)},
        // A coding overrides a length beside it, so the body has none that could tell the client it
        // was cut.
        {"gzip with a length", "Transfer-Encoding: gzip\r\nContent-Length: 10000000\r\n", pattern(10000000)},
        {"gzip, chunked with a length", "Transfer-Encoding: gzip, chunked\r\nContent-Length: 1000\r\n",
         ScriptedOrigin::chunked(pattern(1000000), 4096)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.uSettleMs = 20;
        // The origin would go on after the body; the proxy must not wait for it.
        rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", row.strHeaders) + row.strBody).hold();
        rig.origin.start();
        Client c(rig.port());
        const std::string strOut = fetch(rig, c, "/endless", 60000);
        const std::string strMessage =
            "Response from server is larger than the proxy's buffer limit of 300000 bytes.";
        EXPECT_EQ(c.strReceived, ownResponse("502 Bad Gateway", strMessage));
        EXPECT_TRUE(rig.stage.vecBodies.empty());
        EXPECT_EQ(countLines(strOut, "Proxy WARNING: discardiing "), 1u) << strOut.substr(0, 3000);
        EXPECT_EQ(countLines(strOut, "Proxy WARNING: response cut by the send-recv buffer size limit, "), 1u);
        ASSERT_EQ(rig.proxy->vecTasks.size(), 0u);
        EXPECT_NE(strOut.find(" bytes kept, the rest was not read, id:1\n"), std::string::npos)
            << strOut.substr(0, 3000);
        EXPECT_NE(
            strOut.find("Proxy ERROR: incomplete response from server, id:1, msg: [" + strMessage + "]\n"),
            std::string::npos)
            << strOut.substr(0, 3000);
        EXPECT_EQ(strOut.find("malformed chunked"), std::string::npos);
        // The origin's connection was closed by the proxy, not by the end of the script.
        EXPECT_TRUE(rig.origin.waitFinished(1));
    }
}

TEST(PxDeliveryTest, BrokenChunkingIsAnswered502AtOnceWhileTheOriginGoesOn) {
    // The framing breaks in the first piece; the origin sends on for 2.5 s of clock and then keeps its
    // connection open. The client is answered without waiting for the origin to stop.
    Rig rig;
    constexpr int kPieces = 40;
    rig.origin.readRequest().send(ScriptedOrigin::head("200 OK", "Transfer-Encoding: chunked\r\n") +
                                  "4\r\nabcd\r\nzz\r\n");
    for (int i = 0; i < kPieces; ++i) rig.origin.gate().send(pattern(1000));
    rig.origin.hold();
    rig.origin.start();
    Client c(rig.port());
    unsigned uMs = 0;
    const std::string strOut = fetchOpeningGates(rig, c, "/broken-and-on", 64, &uMs);
    ASSERT_TRUE(c.bClosed) << strOut.substr(0, 3000);
    EXPECT_LT(uMs, 500u) << "answered while the origin was still sending";
    EXPECT_EQ(c.strReceived,
              ownResponse("502 Bad Gateway", "Malformed chunked transfer-encoding received from server."));
    EXPECT_TRUE(rig.stage.vecBodies.empty());
    EXPECT_NE(strOut.find("Proxy ERROR: malformed chunked transfer-encoding from server, id:1\n"),
              std::string::npos)
        << strOut.substr(0, 3000);
    // The reader was released with the broken piece, before it could report its end, and it is
    // deleted: its connection is closed, so the origin's sends fail and its hold ends.
    EXPECT_EQ(strOut.find("Proxy: reader done"), std::string::npos) << strOut.substr(0, 3000);
    rig.step();
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
    for (int i = 0; i < kPieces && !rig.origin.waitFinished(1, 0); ++i) {
        rig.origin.release();
        rig.origin.waitSettled();
    }
    EXPECT_TRUE(rig.origin.waitFinished(1));
}

TEST(PxDeliveryTest, SlowBodyOverTheLimitIsDeliveredCutAtOnce) {
    Rig rig;
    const size_t uAnnounced = 5 * 1024 * 1024;
    const size_t uPiece = 64 * 1024;
    const std::string strBody = pattern(uAnnounced);
    rig.origin.readRequest().send(lengthHead("200 OK", uAnnounced));
    for (size_t uPos = 0; uPos < uAnnounced; uPos += uPiece)
        rig.origin.gate().send(strBody.substr(uPos, uPiece));
    rig.origin.start();
    Client c(rig.port());
    // One piece every 64 ms of clock: the buffer is past the limit after five of them.
    unsigned uMs = 0;
    const std::string strOut = fetchOpeningGates(rig, c, "/slow5m", 64, &uMs);
    ASSERT_TRUE(c.bClosed) << strOut.substr(0, 3000);
    EXPECT_LT(uMs, 2000u);
    const auto parts = splitResponse(c.strReceived);
    EXPECT_EQ(parts.first, relayed(lengthHead("200 OK", uAnnounced)));
    EXPECT_GT(parts.second.size(), 300000u);
    EXPECT_LE(parts.second.size(), 300000u + uPiece);
    EXPECT_TRUE(parts.second == strBody.substr(0, parts.second.size()));
    EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut.substr(0, 3000);
}

TEST(PxDeliveryTest, ResetAfterABodyWithoutLengthIsAnswered502) {
    Rig rig;
    // The request is left unread, so the origin's close resets the connection.
    rig.origin.send(ScriptedOrigin::head("200 OK", "X-A: 1\r\n") + pattern(300)).gate().close();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/reset")));
    ASSERT_TRUE(rig.runUntil([&rig] {
        return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.uuReceived == 300;
    }));
    rig.origin.release();
    ASSERT_TRUE(rig.runUntilClosed(c));
    const std::string strOut = capture.take();
    EXPECT_NE(strOut.find("succ:0[Connection to server failed.]"), std::string::npos) << strOut;
    EXPECT_EQ(c.strReceived, ownResponse("502 Bad Gateway", "Connection to server failed."));
    EXPECT_TRUE(rig.stage.vecBodies.empty());
}

TEST(PxDeliveryTest, PartialContentIsCutUnderTheLengthOfItsRange) {
    struct Row {
        const char* name;
        size_t uSent;
        std::string strExpectedHead;
    };
    const std::string strHead =
        ScriptedOrigin::head("206 Partial Content", "Content-Range: bytes 500-999/1000\r\n");
    const Row rows[] = {
        {"200 of 500 bytes", 200,
         ScriptedOrigin::head("206 Partial Content",
                              "Content-Range: bytes 500-999/1000\r\nContent-Length: 500\r\n")},
        {"whole range: as the origin sent it", 500, strHead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(strHead + pattern(row.uSent));
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send("GET " + rig.url("/range") + " HTTP/1.1\r\nRange: bytes=500-\r\n\r\n"));
        EXPECT_TRUE(rig.runUntilClosed(c));
        capture.take();
        EXPECT_EQ(c.strReceived, relayed(row.strExpectedHead + pattern(row.uSent)));
    }
}

// A partial response framed by its transfer coding that the origin cut short is answered with a
// status that says so: no "Content-Range" of its head may make the part that came look whole.
TEST(PxDeliveryTest, CodedPartialResponseCutShortIsAnswered502) {
    struct Row {
        const char* name;
        std::string strSent;
        bool bReset;  // the origin resets the connection after its bytes instead of closing it
        std::string strMessage;
    };
    const Row rows[] = {
        {"chunked, closed before the last chunk",
         ScriptedOrigin::head("206 Partial Content",
                              "Content-Range: bytes 0-9/10\r\nTransfer-Encoding: chunked\r\n") +
             "4\r\n0123\r\n",
         false, "Malformed chunked transfer-encoding received from server."},
        {"gzip, reset after more bytes than the range",
         ScriptedOrigin::head("206 Partial Content",
                              "Transfer-Encoding: gzip\r\nContent-Range: bytes 0-9/100\r\n") +
             "\x1f\x8b" + std::string(20, 'z'),
         true, "Connection to server failed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const std::string strRequest = "GET " + rig.url("/media") + " HTTP/1.1\r\nRange: bytes=0-\r\n\r\n";
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        if (row.bReset) {
            // The request is left unread, so the origin's close resets the connection.
            rig.origin.send(row.strSent).gate().close();
            rig.origin.start();
            ASSERT_TRUE(c.send(strRequest));
            ASSERT_TRUE(rig.runUntil([&rig] {
                return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.uuReceived == 22;
            }));
            rig.origin.release();
        } else {
            rig.origin.readRequest().send(row.strSent);
            rig.origin.start();
            ASSERT_TRUE(c.send(strRequest));
        }
        ASSERT_TRUE(rig.runUntilClosed(c));
        const std::string strOut = capture.take();
        EXPECT_EQ(c.strReceived, ownResponse("502 Bad Gateway", row.strMessage)) << strOut;
        EXPECT_TRUE(rig.stage.vecBodies.empty());
    }
}

TEST(PxDeliveryTest, CutBodyKeepsItsLengthWhenTheStageTakesTheHeaderOut) {
    Rig rig;
    rig.stage.fnEdit = [](SPxTaskSrvDataReady& data) {
        std::vector<HttpHeaderPair>& vec = data.pRespHead->vecHeaders;
        vec.erase(vec.begin());  // the "Content-Length"
    };
    rig.origin.readRequest().send(lengthHead("200 OK", 100, "X-B: 2\r\n") + pattern(40)).close();
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/unlabelled");
    EXPECT_EQ(c.strReceived,
              relayed("HTTP/1.1 200 OK\r\nX-B: 2\r\nContent-Length: 100\r\n\r\n" + pattern(40)));
}

TEST(PxDeliveryTest, SendsInPiecesOfTheSendBufferSize) {
    Rig rig(131072);
    rig.uSettleMs = 20;
    rig.config.limit = {false, 0};
    const std::string strBody = pattern(300000);
    const std::string strHead = lengthHead("200 OK", strBody.size());
    rig.origin.readRequest().send(strHead + strBody);
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/300k", 60000);
    EXPECT_EQ(c.strReceived, relayed(strHead + strBody));
    const size_t uFirst = strOut.find("Proxy: sending 131072 bytes to client, id:1.\n");
    ASSERT_NE(uFirst, std::string::npos) << strOut;
    const size_t uSecond = strOut.find("Proxy: sending 131072 bytes to client, id:1.\n", uFirst + 1);
    ASSERT_NE(uSecond, std::string::npos) << strOut;
    const std::string strRest = "Proxy: sending " +
                                std::to_string(relayed(strHead).size() + strBody.size() - 2 * 131072) +
                                " bytes to client, id:1.\n";
    EXPECT_NE(strOut.find(strRest, uSecond), std::string::npos) << strOut;
    EXPECT_EQ(countLines(strOut, "Proxy: sending "), 3u) << strOut;
}

// A body of a known length is collected into one block and sent from it: the block is never moved or
// copied as the body grows and goes out, with the head in front.
TEST(PxDeliveryTest, BodyOfAKnownLengthStaysInOneBlockFromFirstPieceToLastSend) {
    struct Row {
        const char* name;
        unsigned uSendBufSize;
        std::pair<bool, unsigned> limit;
    } rows[] = {
        {"no limit", 131072, {false, 0}},
        {"limit above the length", 131072, {true, 4000000}},
        {"small pieces across the head's end", 4096, {false, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.uSendBufSize);
        rig.uSettleMs = 20;
        rig.config.limit = row.limit;
        const std::string strBody = pattern(1000000);
        const std::string strHead = lengthHead("200 OK", strBody.size());
        rig.origin.readRequest().send(strHead + strBody).hold();
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/1m")));
        const char* pBlock = nullptr;
        bool bMoved = false;
        size_t uCapacity = 0;
        int nSendingPasses = 0;
        bool bIntactWhileSending = true;
        rig.runUntil(
            [&] {
                c.pump();
                if (!rig.proxy->vecTasks.empty() && !rig.proxy->vecTasks[0].response.buffer.empty()) {
                    const SPxTaskResponse& response = rig.proxy->vecTasks[0].response;
                    if (!pBlock) pBlock = response.buffer.data();
                    bMoved = bMoved || response.buffer.data() != pBlock;
                    uCapacity = std::max(uCapacity, response.buffer.capacity());
                    if (response.bHeadersSent) {
                        ++nSendingPasses;
                        bIntactWhileSending =
                            bIntactWhileSending &&
                            std::string(response.buffer.begin(), response.buffer.end()) == strBody;
                    }
                }
                return c.bClosed;
            },
            60000);
        capture.take();
        EXPECT_TRUE(c.bClosed);
        EXPECT_NE(pBlock, nullptr);
        EXPECT_FALSE(bMoved);
        EXPECT_EQ(uCapacity, strBody.size()) << "reserved for the length, and no more";
        EXPECT_GT(nSendingPasses, 0);
        EXPECT_TRUE(bIntactWhileSending) << "neither the head nor sending moves the body";
        EXPECT_TRUE(c.strReceived == relayed(strHead + strBody)) << c.strReceived.size() << " bytes";
    }
}

TEST(PxDeliveryTest, SlowClientStillReceivesEveryByte) {
    Rig rig;
    rig.uSettleMs = 20;
    rig.config.limit = {false, 0};
    const std::string strBody = pattern(2000000);
    rig.origin.readRequest().send(lengthHead("200 OK", strBody.size()) + strBody);
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/slow")));
    // 16 KiB per 48 ms of clock: the socket takes only parts of what the proxy hands out, the client
    // needs several idle time-outs for the whole body, and it keeps reading.
    unsigned uMs = 0;
    for (; uMs < 120000 && !c.bClosed; uMs += 16) {
        rig.step();
        if (uMs % 48 == 0) c.pump(16384);
    }
    const std::string strOut = capture.take();
    EXPECT_TRUE(c.bClosed);
    EXPECT_GT(uMs, 2 * rig.config.uIdle);
    EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut.substr(0, 3000);
    const std::string strExpected = relayed(lengthHead("200 OK", strBody.size()) + strBody);
    EXPECT_EQ(c.strReceived.size(), strExpected.size());
    EXPECT_TRUE(c.strReceived == strExpected);
}

TEST(PxDeliveryTest, ClientConnectionClosedWhileFetchingEndsTheTask) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("200 OK", 100) + pattern(30)).gate();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/gone")));
    ASSERT_TRUE(rig.runUntil(
        [&rig] { return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.uuReceived == 30; }));
    // The TCP server closes a client whose connection was reset or failed; a peer that only shuts its
    // side down stays until the idle rule or the activity check decides. Close it the server's way.
    ASSERT_TRUE(rig.proxy->closeClientById(rig.proxy->vecTasks[0].pClient->uId, false));
    EXPECT_TRUE(rig.proxy->vecTasks.empty());
    ASSERT_EQ(rig.proxy->vecReadersToDelete.size(), 1u);
    rig.step();
    const std::string strOut = capture.take();
    EXPECT_NE(
        strOut.find("Proxy: connection closed, id:1, conn-count:0, bReaderDone:0, num-bytes-left: 30\n"),
        std::string::npos)
        << strOut;
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
    EXPECT_TRUE(rig.stage.vecBodies.empty());
    EXPECT_TRUE(rig.proxy->vecClientRecs.empty());
}

TEST(PxDeliveryTest, ClientThatEndsItsSideAfterItsRequestGetsTheWholeResponse) {
    Rig rig;
    const std::string strResponse = lengthHead("200 OK", 5) + "hello";
    rig.origin.readRequest().send(strResponse);
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/half")));
    ASSERT_TRUE(c.client.endSending());
    ASSERT_TRUE(rig.runUntilClosed(c));
    const std::string strOut = capture.take();
    EXPECT_EQ(c.strReceived, relayed(strResponse)) << strOut;
}

TEST(PxDeliveryTest, OriginSilentAfterItsHeadIsAnsweredAsCut) {
    // The activity check ends the fetch; the client learns that the response is incomplete: by the
    // origin's own length that the body does not reach, or, without one, by a 504.
    const std::string strTimedOut = "No data received from server for 2000 ms.";
    struct Row {
        const char* name;
        std::string strSent;
        std::string strReceived;
    };
    const Row rows[] = {
        {"known length", lengthHead("200 OK", 100) + pattern(10), lengthHead("200 OK", 100) + pattern(10)},
        {"known length, no body yet", lengthHead("200 OK", 100), lengthHead("200 OK", 100)},
        {"no length", ScriptedOrigin::head("200 OK", "X-A: 1\r\n") + pattern(10),
         ownResponse("504 Gateway Timeout", strTimedOut)},
        {"chunked, last chunk missing",
         ScriptedOrigin::head("200 OK", "Transfer-Encoding: chunked\r\n") + "4\r\nabcd\r\n",
         ownResponse("504 Gateway Timeout", strTimedOut)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.origin.readRequest().send(row.strSent).hold();
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/silent")));
        ASSERT_TRUE(rig.runUntil([&rig] {
            return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.head.bHeadersDone;
        }));
        const unsigned uLastByte = rig.clock.now();
        ASSERT_TRUE(rig.runUntilClosed(c, 5000));
        const std::string strOut = capture.take();
        EXPECT_EQ(c.strReceived, relayed(row.strReceived));
        EXPECT_NE(
            strOut.find("Proxy ERROR: incomplete response from server, id:1, msg: [" + strTimedOut + "]\n"),
            std::string::npos)
            << strOut;
        EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut;
        const unsigned uSilence = rig.clock.now() - uLastByte;
        EXPECT_GT(uSilence, 2000u);
        EXPECT_LE(uSilence, 3200u);
        // The fetch ended: the reader is deleted and the origin's connection closed.
        rig.step();
        EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
        EXPECT_TRUE(rig.origin.waitFinished(1));
    }
}

TEST(PxDeliveryTest, HeadArrivingSlowlyIsActivity) {
    // Ten bytes every 500 ms: the head is complete after 4.5 s, long after the idle time-out, but the
    // origin was never silent that long.
    const std::string strResponse =
        lengthHead("200 OK", 5, "Content-Type: text/plain\r\nX-Filler: 0123456789012345678901234567890\r\n") +
        "hello";
    Rig rig;
    rig.origin.readRequest();
    for (size_t uPos = 0; uPos < strResponse.size(); uPos += 10)
        rig.origin.send(strResponse.substr(uPos, 10)).gate();
    rig.origin.hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/trickle")));
    const unsigned uStart = rig.clock.now();
    // Off the beat of the activity check, so that no check comes while a piece waits unread.
    unsigned uNextRelease = uStart + 300;
    const bool bClosed = rig.runUntil([&] {
        if (rig.clock.now() >= uNextRelease) {
            rig.origin.release();
            uNextRelease += 500;
        }
        c.pump();
        return c.bClosed;
    });
    const std::string strOut = capture.take();
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(c.strReceived, relayed(strResponse)) << strOut;
    EXPECT_GT(rig.clock.now() - uStart, 4000u);
}

TEST(PxDeliveryTest, UnreachableOriginIsAnswered502) {
    Rig rig;
    testsupport::LoopbackListener closedPort;
    const unsigned uPort = closedPort.port();
    closedPort.close();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send("GET http://127.0.0.1:" + std::to_string(uPort) + "/x HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(rig.runUntilClosed(c));
    const std::string strOut = capture.take();
    const size_t uAt = strOut.find("Proxy: reader done, id:1, succ:0[");
    ASSERT_NE(uAt, std::string::npos) << strOut;
    const size_t uEnd = strOut.find(']', uAt);
    const std::string strMessage = strOut.substr(uAt + 33, uEnd - uAt - 33);
    EXPECT_FALSE(strMessage.empty());
    EXPECT_EQ(c.strReceived, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(strMessage.size()) + "\r\n\r\n" + strMessage);
    EXPECT_TRUE(rig.stage.vecBodies.empty());
}

TEST(PxDeliveryTest, OriginConnectionWithoutASocketIsAnswered503AndTheNextRequestIsFetched) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("200 OK", 2) + "ok");
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    {
        testsupport::FailingSockets sockets;
        sockets.nCreateError = winsock::WSAEMFILE;
        ASSERT_TRUE(c.send(rig.getRequest("/no-socket")));
        ASSERT_TRUE(rig.runUntilClosed(c));
    }
    const std::string strOut = capture.take();
    EXPECT_EQ(c.strReceived,
              ownResponse("503 Service Unavailable",
                          "No connection to the server could be made: the proxy has no socket to spare."))
        << strOut;
    EXPECT_TRUE(rig.origin.requests().empty()) << "the origin was never asked";
    EXPECT_TRUE(rig.stage.vecBodies.empty());
    EXPECT_TRUE(rig.proxy->vecTasks.empty());
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty()) << "the reader was deleted";

    Client next(rig.port());
    fetch(rig, next, "/after");
    EXPECT_EQ(splitResponse(next.strReceived).second, "ok");
}

TEST(PxDeliveryTest, OriginErrorPageIsRelayed) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("404 Not Found", 9, "Content-Type: text/html\r\n") +
                                  "not here!");
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/missing");
    EXPECT_EQ(
        c.strReceived,
        relayed("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/html\r\n\r\nnot here!"));
}

TEST(PxDeliveryTest, FailureAfterTheHeadKeepsTheOriginsLength) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("200 OK", 100) + pattern(40)).close();
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/premature");
    EXPECT_NE(strOut.find("succ:0[Socked closed prematurely.]"), std::string::npos) << strOut;
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + pattern(40)));
}

TEST(PxDeliveryTest, ResponseWithTheStageIsMadeReadyByTheActivityCheck) {
    struct Row {
        const char* name;
        bool bBusy;
    };
    const Row rows[] = {{"stage not busy: made ready", false}, {"stage busy: kept waiting", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.stage.bHold = true;
        rig.stage.bBusy = row.bBusy;
        rig.origin.readRequest().send(lengthHead("200 OK", 5) + "hello").hold();
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/held")));
        ASSERT_TRUE(rig.runUntil([&rig] { return !rig.stage.vecBodies.empty(); }));
        const bool bClosed = rig.runUntilClosed(c, 6000);
        const std::string strOut = capture.take();
        EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut;
        EXPECT_FALSE(rig.stage.vecChecked.empty());
        if (row.bBusy) {
            EXPECT_FALSE(bClosed);
            EXPECT_EQ(c.strReceived, "");
            ASSERT_EQ(rig.proxy->vecTasks.size(), 1u);
            EXPECT_FALSE(rig.proxy->vecTasks[0].response.bReady);
        } else {
            EXPECT_TRUE(bClosed);
            EXPECT_EQ(c.strReceived, relayed(lengthHead("200 OK", 5) + "hello"));
            EXPECT_EQ(rig.stage.vecChecked.size(), 1u);
        }
    }
}

TEST(PxDeliveryTest, ReadyTaskIsNotClosedBeforeItsHeadWentOut) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("204 No Content", 0)).hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/empty")));
    // The main loop's pass by hand, to look at the task between the timers and the poll.
    bool bSeenReady = false;
    for (unsigned uMs = 0; uMs < 20000 && !c.bClosed; uMs += 16) {
        rig.origin.waitSettled();
        rig.clock.advance(16);
        rig.timers.processTimeouts();
        if (!bSeenReady && !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.bReady) {
            bSeenReady = true;
            // Ready, empty body, reader released, head not out yet: the idle rule keeps the client.
            EXPECT_EQ(rig.proxy->vecTasks[0].pReader, nullptr);
            EXPECT_FALSE(rig.proxy->vecTasks[0].response.bHeadersSent);
            std::vector<char> vecOut;
            nproc::SSrvIdle idle{rig.proxy->vecTasks[0].pClient->uId, &vecOut};
            EXPECT_TRUE(rig.proxy->onClientIdle(&idle));
        }
        rig.proxy->poll(nullptr);
        c.pump();
    }
    capture.take();
    EXPECT_TRUE(bSeenReady);
    EXPECT_TRUE(c.bClosed);
    EXPECT_EQ(c.strReceived, relayed(lengthHead("204 No Content", 0)));
}

TEST(PxDeliveryTest, ProcessingDoneInstallsTheBodyAndMakesReady) {
    Rig rig;
    rig.stage.bHold = true;
    rig.stage.bBusy = true;
    rig.origin.readRequest().send(lengthHead("200 OK", 5) + "hello").hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/later")));
    ASSERT_TRUE(rig.runUntil([&rig] { return !rig.stage.vecBodies.empty(); }));
    std::vector<char> vecProcessed{'b', 'y', 'e'};
    rig.proxy->onProcessingDone(SPxTaskProcessingDone{rig.stage.vecTaskIds[0], true, &vecProcessed});
    EXPECT_TRUE(rig.runUntilClosed(c));
    capture.take();
    EXPECT_EQ(c.strReceived, relayed("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nbye"));
}

TEST(PxDeliveryTest, RedirectIsRelayedWithoutItsBody) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("302 Found", 50, "Location: http://elsewhere.example/\r\n") +
                                  pattern(50));
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/moved");
    EXPECT_NE(strOut.find("Proxy: reader done, id:1, succ:1[], orig-url: [" + rig.url("/moved") +
                          "], redir:1[http://elsewhere.example/], cli-count:1\n"),
              std::string::npos)
        << strOut;
    // The body that was not read is not announced.
    EXPECT_EQ(
        c.strReceived,
        relayed("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: http://elsewhere.example/\r\n\r\n"));
}

TEST(PxDeliveryTest, StatusesWithoutABodyAreRelayedAsTheyCame) {
    // A 3xx without "Location" is a whole response as well; a 304's "Content-Length" is the length of
    // the resource, not of a body, and stays as it came, once.
    struct Row {
        const char* name;
        std::string strSent;
        std::string strReceived;
    };
    const Row rows[] = {
        {"300 without Location or length",
         "HTTP/1.1 300 Multiple Choices\r\nContent-Type: text/html\r\n\r\n<ul>",
         "HTTP/1.1 300 Multiple Choices\r\nContent-Type: text/html\r\n\r\n"},
        {"300 with a chunked body",
         "HTTP/1.1 300 Multiple Choices\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n"
         "4\r\n<ul>\r\n0\r\n\r\n",
         "HTTP/1.1 300 Multiple Choices\r\nContent-Type: text/html\r\n\r\n"},
        {"304 without Location or length", "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n",
         "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"},
        {"304 with the resource's length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n"},
        {"304 with the resource's length twice: the first goes out",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\nETag: \"v1\"\r\nContent-Length: 010\r\n\r\n",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\nETag: \"v1\"\r\n\r\n"},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
        // A chunked coding of a body that is not relayed is not carried out, so it is not announced.
        {"304 with a chunked coding", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\nETag: \"v\"\r\n\r\n",
         "HTTP/1.1 304 Not Modified\r\nETag: \"v\"\r\n\r\n"},
        {"302 with Location and a small chunked body",
         "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1a\r\n<a href=\"elsewhere\">moved</a>\r\n0\r\n\r\n",
         "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\n\r\n"},
        {"301 without Location, a last chunk only",
         "HTTP/1.1 301 Moved Permanently\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\n\r\n"},
        {"204 with a chunked coding", "HTTP/1.1 204 No Content\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "HTTP/1.1 204 No Content\r\n\r\n"},
        // Its coding gone, nothing frames the 304 both ways: the resource's length stays.
        {"304 with a coding and the resource's length",
         "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: gzip\r\nContent-Length: 1234\r\n\r\n",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::string strReceived;
        const std::string strOut = pxtest::fetchHeld(rig, row.strSent, &strReceived, "/nobody", 1000);
        EXPECT_EQ(strReceived, relayed(row.strReceived)) << strOut;
        EXPECT_NE(strOut.find("succ:1[]"), std::string::npos) << strOut;
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
    }
}

TEST(PxDeliveryTest, OriginWithoutAHeadIsAnswered504) {
    Rig rig;
    rig.origin.readRequest().hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    const unsigned uStart = rig.clock.now();
    ASSERT_TRUE(c.send(rig.getRequest("/mute")));
    ASSERT_TRUE(rig.runUntilClosed(c, 5000));
    const std::string strOut = capture.take();
    const std::string strMessage = "No response head received from server within 2000 ms.";
    EXPECT_EQ(c.strReceived, ownResponse("504 Gateway Timeout", strMessage));
    EXPECT_NE(strOut.find("Proxy ERROR: no response from server, id:1, msg: [" + strMessage + "]\n"),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("Proxy: detected idle client"), std::string::npos) << strOut;
    const unsigned uWaited = rig.clock.now() - uStart;
    EXPECT_GT(uWaited, 2000u);
    EXPECT_LE(uWaited, 3100u);
    EXPECT_TRUE(rig.stage.vecBodies.empty());
    // The fetch ended: the reader is deleted and its connection closed.
    rig.step();
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
    EXPECT_TRUE(rig.origin.waitFinished(1));
}

TEST(PxDeliveryTest, OneActivityCheckDropsEveryClientThatStoppedReading) {
    // Two responses going out to clients that read nothing: once the sockets take no more, nothing
    // happens for the tasks, and one check drops both.
    Rig rig;
    rig.config.limit = {true, 8u << 20};
    ScriptedOrigin other;
    const std::string strBody = pattern(4u << 20);
    for (ScriptedOrigin* pOrigin : {&rig.origin, &other})
        pOrigin->readRequest().send(lengthHead("200 OK", strBody.size()) + strBody).hold();
    rig.origin.start();
    other.start();
    Client first(rig.port());
    Client second(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(first.send(rig.getRequest("/a")));
    ASSERT_TRUE(second.send("GET http://127.0.0.1:" + std::to_string(other.port()) + "/b HTTP/1.1\r\n\r\n"));
    rig.uSettleMs = 20;
    ASSERT_TRUE(rig.runUntil([&] {
        other.waitSettled();
        const std::vector<SPxTask>& vecTasks = rig.proxy->vecTasks;
        return vecTasks.size() == 2 && vecTasks[0].response.bHeadersSent && vecTasks[1].response.bHeadersSent;
    }));
    ASSERT_TRUE(rig.runUntil([&] { return rig.proxy->vecTasks.empty(); }, 5000));
    const std::string strOut = capture.take();
    const size_t uFirst = strOut.find("Proxy: detected idle client 1, data-in-buffer:");
    const size_t uSecond = strOut.find("Proxy: detected idle client 2, data-in-buffer:");
    ASSERT_NE(uFirst, std::string::npos) << strOut.substr(0, 3000);
    EXPECT_GT(uSecond, uFirst);
    EXPECT_NE(strOut.find(", conn-count:1\n", uFirst), std::string::npos);
    EXPECT_NE(strOut.find(", conn-count:0\n", uSecond), std::string::npos);
    // Both in one check: no pass lies between the two lines.
    EXPECT_EQ(strOut.find("Proxy: sending", uFirst), std::string::npos);
    rig.step();
    EXPECT_TRUE(rig.proxy->vecReadersToDelete.empty());
    first.pump();
    second.pump();
    EXPECT_TRUE(first.bClosed && second.bClosed);
    EXPECT_LT(first.strReceived.size(), strBody.size());
}

TEST(PxDeliveryTest, BytesWaitingInTheOriginsSocketAreNotSilence) {
    // The check comes after a silence beyond the time-out, just when the origin's bytes arrived and
    // before the reader's next poll: those bytes are activity, not yet read.
    struct Row {
        const char* name;
        std::string strBefore;  // sent at once
        std::string strAfter;   // sent after the silence
    };
    const Row rows[] = {
        {"head after the silence", "", lengthHead("200 OK", 5) + "hello"},
        {"body after the silence", lengthHead("200 OK", 5), "hello"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.config.uIdle = 100000;
        rig.origin.readRequest().send(row.strBefore).gate().send(row.strAfter).hold();
        rig.origin.start();
        Client c(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(c.send(rig.getRequest("/late")));
        for (unsigned uMs = 0; uMs < 3000; uMs += 16) rig.step();
        ASSERT_EQ(rig.proxy->vecTasks.size(), 1u);
        rig.origin.release();
        ASSERT_TRUE(rig.origin.waitSettled());
        rig.config.uIdle = 2000;
        rig.proxy->onActivityCheckTimer(hef::HfTimeoutSrv::STimeout{0, 0});
        ASSERT_TRUE(rig.runUntilClosed(c, 2000));
        const std::string strOut = capture.take();
        EXPECT_EQ(c.strReceived, relayed(lengthHead("200 OK", 5) + "hello")) << strOut;
    }
}

TEST(PxDeliveryTest, LongPassIsNotTakenForTheSilenceOfOtherTasks) {
    // The rewriting of one response takes 5 s of the clock. The origin of a second request answers
    // during that pass (its bytes wait unread in the socket until the loop goes on) or right after it;
    // either way it was not silent while the loop was listening.
    for (const bool bDuringThePass : {true, false}) {
        SCOPED_TRACE(bDuringThePass ? "answer during the long pass" : "answer right after it");
        Rig rig;
        ScriptedOrigin other;
        const std::string strOther = lengthHead("200 OK", 6, "Content-Type: text/plain\r\n") + "second";
        rig.origin.readRequest().send(lengthHead("200 OK", 5) + "first").hold();
        other.readRequest().gate().send(strOther).hold();
        rig.origin.start();
        other.start();
        bool bPassed = false;
        rig.stage.fnEdit = [&](SPxTaskSrvDataReady& data) {
            if (data.strOrigUrl != rig.url("/first")) return;
            if (bDuringThePass) {
                other.release();
                other.waitSettled();
            }
            rig.clock.advance(5000);
            bPassed = true;
        };
        Client first(rig.port());
        Client second(rig.port());
        pxtest::StdoutCapture capture;
        ASSERT_TRUE(
            second.send("GET http://127.0.0.1:" + std::to_string(other.port()) + "/second HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(rig.runUntil([&] {
            other.waitSettled();
            return other.connections() == 1;
        }));
        ASSERT_TRUE(other.waitSettled());        // the request is read; the origin waits at its gate
        for (int i = 0; i < 3; ++i) rig.step();  // the two readers poll at different times
        ASSERT_TRUE(first.send(rig.getRequest("/first")));
        const bool bClosed = rig.runUntil([&] {
            if (bPassed) other.release();
            other.waitSettled();
            first.pump();
            second.pump();
            return first.bClosed && second.bClosed;
        });
        const std::string strOut = capture.take();
        EXPECT_TRUE(bPassed);
        EXPECT_TRUE(bClosed);
        EXPECT_EQ(first.strReceived, relayed(lengthHead("200 OK", 5) + "first"));
        EXPECT_EQ(second.strReceived, relayed(strOther)) << strOut;
        EXPECT_EQ(strOut.find("Proxy ERROR"), std::string::npos) << strOut;
    }
}

TEST(PxDeliveryTest, DestroyingTheProxyMidFetchDeletesItsReaders) {
    Rig rig;
    rig.origin.readRequest().send(lengthHead("200 OK", 100) + pattern(10)).hold();
    rig.origin.start();
    Client c(rig.port());
    pxtest::StdoutCapture capture;
    ASSERT_TRUE(c.send(rig.getRequest("/midway")));
    ASSERT_TRUE(rig.runUntil(
        [&rig] { return !rig.proxy->vecTasks.empty() && rig.proxy->vecTasks[0].response.uuReceived == 10; }));
    rig.proxy.reset();
    // Nothing of the proxy is left in the timer service; the client's and the origin's sockets are closed.
    rig.clock.advance(5000);
    rig.timers.processTimeouts();
    const std::string strOut = capture.take();
    EXPECT_EQ(strOut.find("Proxy: connection closed"), std::string::npos) << strOut;
    c.pump();
    EXPECT_TRUE(c.bClosed);
    EXPECT_TRUE(rig.origin.waitFinished(1));
}

TEST(PxDeliveryTest, IncompleteBodyStaysBelowItsAnnouncedLength) {
    Rig rig;
    rig.stage.fnEdit = [](SPxTaskSrvDataReady& data) { data.pBody->resize(150, 'x'); };
    rig.origin.readRequest().send(lengthHead("200 OK", 100) + pattern(40)).close();
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, "/grown");
    EXPECT_NE(
        strOut.find("Proxy WARNING: incomplete response cut to 99 bytes, below its Content-Length, id:1\n"),
        std::string::npos)
        << strOut;
    EXPECT_EQ(c.strReceived,
              relayed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + pattern(40) + std::string(59, 'x')));
}

TEST(PxDeliveryTest, RewritingStageWithoutItemsPassesResponsesThrough) {
    Rig rig;
    rig.stage.bHold = true;  // only the real stage marks the task ready
    CMsgBodyPassthru passthru;
    rig.proxy->sigSrvDataReady.connectSlot(&passthru, &CMsgBodyPassthru::onSrvDataReady);
    rig.proxy->sigActivityCheck.connectSlot(&passthru, &CMsgBodyPassthru::onActivityCheck);
    rig.origin.readRequest().send(lengthHead("200 OK", 11, "Content-Type: text/html\r\n") + "<p>page</p>");
    rig.origin.start();
    Client c(rig.port());
    fetch(rig, c, "/page");
    EXPECT_EQ(c.strReceived,
              relayed(lengthHead("200 OK", 11, "Content-Type: text/html\r\n") + "<p>page</p>"));
    EXPECT_TRUE(rig.stage.vecChecked.empty());
}

}  // namespace
