/*
 * Tests the HTTP URL reader end to end against a scripted local origin server, driving it with a
 * manual clock and a timeout service so that each poll period is stepped by hand. A Recorder
 * connects to every reader signal and folds them into a compact trace string. It also keeps the
 * head, the relayed body, the done payload and the tick the done signal came on. Table rows
 * compare these with expected values for request bytes, logging, response framing, ranges,
 * redirects, interim responses, timeouts, start delay, init errors and URL parsing. A last test
 * skips the network and feeds a response straight into the reader's data slot, split in two at
 * every offset.
 */
#include "proxy/CHTTPUrlReader.h"

#include "foundation/HfTimeoutSrv.h"
#include "proxy/IHttpUrdrPrntfh.h"
#include "testsupport/FailingSockets.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingNotify.h"
#include "testsupport/ScriptedOrigin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScriptedOrigin;

// Keeps every printed line with its level, in order and with duplicates, so tests can ask whether
// an exact text was logged at an exact level or count the lines directly.
class RecordingUrdrPrinter : public IHttpUrdrPrntfh {
  public:
    struct Line {
        std::string strText;
        unsigned uLevel;
    };
    // The text is copied into a std::string at once, so the caller may reuse its buffer after the
    // call returns.
    void printUrdr(const char* szText, unsigned uLevel) override { lines.push_back({szText, uLevel}); }
    // A linear scan that matches only when the whole text and the level are both equal; a prefix,
    // or the same text at another level, does not count.
    bool has(const std::string& strText, unsigned uLevel) const {
        for (const Line& line : lines)
            if (line.strText == strText && line.uLevel == uLevel) return true;
        return false;
    }
    std::vector<Line> lines;
};

// Records the reader's signals in order: H head, S<size> or S? size update, D data (consecutive pieces
// as one), X done, W/w start delay begun/ended.
class Recorder : public sigslot::has_slots<> {
  public:
    // Connects all five reader signals. The Recorder must exist before init, because a start
    // delay's W signal is sent from inside init itself.
    explicit Recorder(CHTTPUrlReader* pReader) {
        pReader->sigGotAllHdrs.connectSlot(this, &Recorder::onHeaders);
        pReader->sigUpdateFileSize.connectSlot(this, &Recorder::onSize);
        pReader->sigDataArrived.connectSlot(this, &Recorder::onData);
        pReader->sigDone.connectSlot(this, &Recorder::onDone);
        pReader->sigDelay.connectSlot(this, &Recorder::onDelay);
    }

    // Only the last head and status are kept, so a second head would overwrite the first; the
    // interim-response tests rely on H appearing just once.
    void onHeaders(SUrnGotAllHdrs p) {
        add("H");
        strHead = p.strHead;
        iStatus = p.pHead->getStatusCode();
        vecUserData.push_back(p.uUserData);
    }
    // A known size is written with its number, e.g. a Content-Length of 10 gives S10; an unknown
    // size, as for a chunked or close-delimited body, gives S?.
    void onSize(SUrnUpdateFileSize p) {
        add(p.bKnown ? "S" + std::to_string(p.uuSize) : "S?");
        vecUserData.push_back(p.uUserData);
    }
    // Consecutive pieces fold into one D, so a trace does not depend on how the origin's bytes
    // were split across receives; uPieces still counts every piece.
    void onData(SUrnDataArrived p) {
        if (vecTrace.empty() || vecTrace.back() != "D") add("D");
        strBody.append(p.pData, p.uSize);
        ++uPieces;
        vecUserData.push_back(p.uUserData);
        // The reader must hand each slot a continue flag set to true; a slot clears it to ask the
        // reader to stop reading.
        EXPECT_TRUE(*p.pbContinue);
        if (bStopAtFirstPiece) *p.pbContinue = false;
    }
    // Keeps the whole done payload and the tick it arrived on, so tests can check outcome fields
    // and the time since start; a second done would show as an extra entry.
    void onDone(SUrnDone p) {
        add("X");
        vecDone.push_back(p);
        uDoneTick = hef::HfTimeoutSrv::getTickCount();
        vecUserData.push_back(p.uUserData);
    }
    // A start delay gives W when the wait begins and w when it ends; the reserved field must stay
    // zero.
    void onDelay(SUrnDelay p) {
        add(p.bWaiting ? "W" : "w");
        EXPECT_EQ(p.uReserved, 0u);
        vecUserData.push_back(p.uUserData);
    }

    // Joins the entries with single spaces, e.g. H, S2, D, X gives "H S2 D X"; no entries give an
    // empty string.
    std::string trace() const {
        std::string str;
        for (const std::string& s : vecTrace) str += (str.empty() ? "" : " ") + s;
        return str;
    }

    // Read on every data piece, so it must be set before the first piece arrives.
    bool bStopAtFirstPiece = false;
    std::vector<std::string> vecTrace;
    std::string strHead;
    int iStatus = 0;
    std::string strBody;
    unsigned uPieces = 0;
    std::vector<SUrnDone> vecDone;
    unsigned uDoneTick = 0;
    // Every signal appends its user data here, so tests can check that each one echoed kUserData.
    std::vector<unsigned> vecUserData;

  private:
    void add(const std::string& s) { vecTrace.push_back(s); }
};

// An arbitrary value passed in through the params; each signal must carry it back unchanged.
constexpr unsigned kUserData = 77;
// The lines the reader writes after Host in every request, in this order; the expected request
// texts put them between the Host line and the forwarded lines.
const char kFixedLines[] =
    "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n";

// Shares one clock, timer service, scripted origin and pair of printers across a test. The
// origin's script must be written before start() launches it.
class UrlReaderTest : public testing::Test {
  protected:
    // Builds the URL from the member origin's port, which is known before the origin is started.
    SUrlReaderParams params(const std::string& strPath) {
        SUrlReaderParams p;
        p.strUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + strPath;
        p.uUserData = kUserData;
        p.pPrinter = &printer;
        p.pConnPrinter = &connPrinter;
        return p;
    }
    // Starts the origin and notes the start tick. It then builds the reader and the Recorder
    // before init, so no signal sent during init is lost.
    void start(const SUrlReaderParams& p) {
        origin.start();
        uStartTick = clock.now();
        reader = std::make_unique<CHTTPUrlReader>(p, &timers);
        recorder = std::make_unique<Recorder>(reader.get());
        ASSERT_TRUE(reader->init());
    }
    // One poll period: the origin catches up, the timers run, an origin waiting at a gate goes on.
    void step() {
        // Waits until the origin has done all it can before its next gate, so the poll that
        // follows sees a settled state rather than racing the origin.
        ASSERT_TRUE(origin.waitSettled());
        // Each step advances exactly one poll period, so N steps stand for N times kPollMs of
        // time.
        clock.advance(CHTTPUrlReader::kPollMs);
        timers.processTimeouts();
        // The gate is released only after the timers have run, so a gated piece reaches the reader
        // in the following step, not the current one.
        origin.release();
    }
    // Loops in poll-period increments up to uMaxMs of manual time and stops at the first done
    // signal; e.g. 15000 ms at a 100 ms poll allows 150 steps.
    void runUntilDone(unsigned uMaxMs = 15000) {
        for (unsigned uMs = 0; uMs < uMaxMs && recorder->vecDone.empty(); uMs += CHTTPUrlReader::kPollMs)
            step();
    }
    // The Host line as the reader writes it: the port is always present for this origin, and the
    // line ends in CR LF.
    std::string hostHeader() const { return "Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n"; }

    testsupport::ManualClock clock;
    hef::HfTimeoutSrv timers;
    ScriptedOrigin origin;
    RecordingUrdrPrinter printer;
    testsupport::RecordingPrinter connPrinter;
    std::unique_ptr<CHTTPUrlReader> reader;
    std::unique_ptr<Recorder> recorder;
    unsigned uStartTick = 0;
};

// Each row has its own origin and reader, so every request can be compared byte for byte. The
// order is the request line, Host, the fixed lines, forwarded lines, Content-Length for a POST,
// the empty line, then the body.
TEST_F(UrlReaderTest, SendsTheRequestBytes) {
    struct Row {
        const char* name;
        std::string strPath;
        bool bPost;
        std::string strExtra;
        std::string strBody;
        uint64_t uuRangeBegin;
        std::string strRequestLine;
        std::string strAfterFixedLines;  // forwarded lines, length, empty line, body
    };
    // The forwarded text is rebuilt line by line. A trailing CR LF is not doubled and empty lines
    // inside are dropped. A line holding a lone LF is left out whole, taking both of its parts
    // with it. A POST always gets a Content-Length, even 0. A client's Range is sent alone, a
    // Range is built from the begin when none is forwarded, and a forwarded Range holding a
    // control byte is replaced by the built one.
    const Row rows[] = {
        {"plain GET", "/index.html", false, "", "", 0, "GET /index.html HTTP/1.1\r\n", "\r\n"},
        {"POST with forwarded headers", "/form", true, "Cookie: a=1\r\nContent-Type: text/plain", "hello", 0,
         "POST /form HTTP/1.1\r\n",
         "Cookie: a=1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
        {"forwarded text ends in CR LF", "/", false, "Cookie: a=1\r\n", "", 0, "GET / HTTP/1.1\r\n",
         "Cookie: a=1\r\n\r\n"},
        {"empty line inside forwarded text", "/", false, "Cookie: a=1\r\n\r\nContent-Type: t", "", 0,
         "GET / HTTP/1.1\r\n", "Cookie: a=1\r\nContent-Type: t\r\n\r\n"},
        {"forwarded line with a lone LF left out", "/", false, "Cookie: a\nX-Injected: 1\r\nContent-Type: t",
         "", 0, "GET / HTTP/1.1\r\n", "Content-Type: t\r\n\r\n"},
        {"POST with an empty body", "/form", true, "", "", 0, "POST /form HTTP/1.1\r\n",
         "Content-Length: 0\r\n\r\n"},
        {"percent-encoding kept, fragment dropped", "/a%20b/c%2Fd?q=%41&x=y#frag", false, "", "", 0,
         "GET /a%20b/c%2Fd?q=%41&x=y HTTP/1.1\r\n", "\r\n"},
        {"query without a path", "?x=1", false, "", "", 0, "GET /?x=1 HTTP/1.1\r\n", "\r\n"},
        {"no path", "", false, "", "", 0, "GET / HTTP/1.1\r\n", "\r\n"},
        {"client's range kept alone", "/f", false, "range: bytes=100-199", "", 100, "GET /f HTTP/1.1\r\n",
         "range: bytes=100-199\r\n\r\n"},
        {"range asked without a forwarded one", "/f", false, "", "", 100, "GET /f HTTP/1.1\r\n",
         "Range: bytes=100-\r\n\r\n"},
        {"forwarded range left out, built one sent", "/f", false, "Range: bytes=100-\x01", "", 100,
         "GET /f HTTP/1.1\r\n", "Range: bytes=100-\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SUrlReaderParams p = params(row.strPath);
        p.bPost = row.bPost;
        p.strExtraHeaders = row.strExtra;
        p.body.assign(row.strBody.begin(), row.strBody.end());
        p.uuRangeBegin = row.uuRangeBegin;
        // A fresh origin per row, so request() holds only this row's request; the fixture's origin
        // plays no part here.
        ScriptedOrigin rowOrigin;
        rowOrigin.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        rowOrigin.start();
        // The URL is rebuilt with this row's port, because the one from params() points at the
        // fixture's origin.
        p.strUrl = "http://127.0.0.1:" + std::to_string(rowOrigin.port()) + row.strPath;
        CHTTPUrlReader rowReader(p, &timers);
        Recorder rec(&rowReader);
        ASSERT_TRUE(rowReader.init());
        // At most 50 poll periods. The origin is never released, since this script has no gate to
        // pass.
        for (unsigned i = 0; i < 50 && rec.vecDone.empty(); ++i) {
            ASSERT_TRUE(rowOrigin.waitSettled());
            clock.advance(CHTTPUrlReader::kPollMs);
            timers.processTimeouts();
        }
        // The whole expected request: this row's request line, this origin's Host line, the fixed
        // lines, then the row's forwarded lines, length, empty line and body.
        const std::string strExpected = row.strRequestLine +
                                        "Host: 127.0.0.1:" + std::to_string(rowOrigin.port()) + "\r\n" +
                                        kFixedLines + row.strAfterFixedLines;
        EXPECT_EQ(rowOrigin.request(), strExpected);
        // Every row gets the same 200 answer, so the signals must match whatever shape the request
        // had.
        EXPECT_EQ(rec.trace(), "H S2 D X");
        ASSERT_EQ(rec.vecDone.size(), 1u);
        EXPECT_TRUE(rec.vecDone[0].bSuccess);
        EXPECT_EQ(rec.strBody, "ok");
    }
}

// Checks the level-2 log of the connect and of the request head, where each line after the request
// line is prefixed with "--> ".
TEST_F(UrlReaderTest, LogsConnectAndRequest) {
    origin.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    SUrlReaderParams p = params("/x");
    p.bPost = true;
    p.body = {'a', 'b', 'c'};
    start(p);
    runUntilDone();
    EXPECT_TRUE(printer.has("Connecting to server, success:1\n", 2));
    // The Host line is shown without its own CR LF and joined with "\r\n--> ". Nothing follows
    // Content-Length, and the byte count is the full request the origin read, body included.
    const std::string strHead =
        "POST /x HTTP/1.1\r\n--> " + hostHeader().substr(0, hostHeader().size() - 2) +
        "\r\n--> Accept: */*\r\n--> Pragma: no-cache\r\n--> Cache-Control: no-cache\r\n--> "
        "Connection: close\r\n--> Content-Length: 3";
    const std::size_t uBytes = origin.request().size();
    EXPECT_TRUE(printer.has("Sending HTTP request...\nRq-headers: " + strHead +
                                "\n(num-bytes: " + std::to_string(uBytes) + ")\n\n",
                            2));
    // Response headers after the status line are logged at level 2 with "<-- ", and the raw length
    // text is logged at level 3.
    EXPECT_TRUE(printer.has("Headers:\n<-- Content-Length: 2\n\n", 2));
    EXPECT_TRUE(printer.has("INFO: content-length text: [2]\n", 3));
    // The connection's own lines go to its printer, without per-receive counts.
    EXPECT_EQ(connPrinter.count("Bytes received"), 0u);
}

// One response scenario: the script the origin plays, the expected trace and done payload, the
// relayed body, and a window of manual time from start to the done signal.
struct ResponseRow {
    const char* name;
    uint64_t uuRangeBegin;
    std::function<void(ScriptedOrigin&)> script;
    const char* szTrace;
    bool bSuccess;
    const char* szMessage;
    int nCode;
    const char* szRedirect;  // null: no redirect
    std::string strBody;
    unsigned uMinDoneMs;  // ticks from start to the done signal
    unsigned uMaxDoneMs;
};

// 100 bytes, the size of the 100-199 range that the range rows ask for.
const std::string kBody100(100, 'r');
const std::string kBody22 = "\x1f\x8b" + std::string(20, 'z');  // stands for a gzip member

// A trace of X alone means the fetch failed before the head was signaled; e.g. a bad
// Content-Length is rejected with the head, while a wrong status for a range fails after H. hold()
// keeps the connection open, so such rows end by length, by the slot, or by a timeout. The windows
// are 3000-3600 ms for the no-data limit, 10000-10600 ms for the idle timeout, and 0-1000 ms
// otherwise.
const ResponseRow kResponseRows[] = {
    {"length, in the head's piece, extra bytes dropped", 0,
     [](ScriptedOrigin& o) {
         // The bytes after the tenth body byte are never relayed: the length bounds the body even
         // when more arrives in the same receive.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789EXTRA").hold();
     },
     "H S10 D X", true, "", 0, nullptr, "0123456789", 0, 1000},
    {"length, slow pieces", 0,
     [](ScriptedOrigin& o) {
         // The head is split mid-name and the body is split across gates, so the head must be
         // joined across receives; the three body pieces still fold into one D.
         o.readRequest()
             .send("HTTP/1.1 200 OK\r\nConte")
             .gate()
             .send("nt-Length: 10\r\n\r\n012")
             .gate()
             .send("3456789")
             .hold();
     },
     "H S10 D X", true, "", 0, nullptr, "0123456789", 0, 1000},
    {"length 0 is an empty body", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").hold(); },
     "H S0 X", true, "", 0, nullptr, "", 0, 1000},
    {"length not a number", 0,
     [](ScriptedOrigin& o) {
         // Each invalid-length row fails with code 1 and no H, so the head is never signaled when
         // its length cannot be parsed.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n0123456789");
     },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"negative length", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello"); },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"length beyond 64 bits", 0,
     [](ScriptedOrigin& o) {
         // A value above the 64-bit range is rejected rather than wrapped.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello");
     },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"empty length", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nhello"); }, "X",
     false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0, 1000},
    {"second length not a number", 0,
     [](ScriptedOrigin& o) {
         // Every Content-Length is checked, and the header name matches in any case, so a bad
         // second one fails the head even after a good first one.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5x\r\n\r\nhello");
     },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"length with blanks around it", 0,
     [](ScriptedOrigin& o) {
         // Blanks around the number are trimmed before it is parsed.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length:  5  \r\n\r\nhello").hold();
     },
     "H S5 D X", true, "", 0, nullptr, "hello", 0, 1000},
    {"bad length on a redirect", 0,
     [](ScriptedOrigin& o) {
         // The length is checked before the redirect is taken, so a bad one fails even a 302.
         o.readRequest().send("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: -1\r\n\r\n").hold();
     },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"204 has no body", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 204 No Content\r\n\r\n").hold(); }, "H S0 X",
     true, "", 0, nullptr, "", 0, 1000},
    {"chunked, ends with the close", 0,
     [](ScriptedOrigin& o) {
         // With chunked coding the size is unknown and the bytes are relayed exactly as they came,
         // chunk framing included; the origin's close ends the body.
         o.readRequest()
             .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
             .gate()
             .send(ScriptedOrigin::chunked("hello chunked world", 5));
     },
     "H S? D X", true, "", 0, nullptr, ScriptedOrigin::chunked("hello chunked world", 5), 0, 1000},
    {"close-delimited in pieces", 0,
     [](ScriptedOrigin& o) {
         // With no length and no coding, the body runs to the close; the three gated pieces fold
         // into one D.
         o.readRequest().send("HTTP/1.1 200 OK\r\n\r\nabc").gate().send("def").gate().send("ghi");
     },
     "H S? D X", true, "", 0, nullptr, "abcdefghi", 0, 1000},
    {"404 page relayed", 0,
     [](ScriptedOrigin& o) {
         // An error status is relayed like any page: the fetch succeeds and the body is passed on.
         o.readRequest().send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found").hold();
     },
     "H S9 D X", true, "", 0, nullptr, "not found", 0, 1000},
    {"500 page without a length", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 500 Internal Server Error\r\n\r\noops"); },
     "H S? D X", true, "", 0, nullptr, "oops", 0, 1000},
    {"range answered 206", 100,
     [](ScriptedOrigin& o) {
         // A 206 for the asked range sends no size signal, only H and D.
         o.readRequest().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n\r\n" +
                              kBody100);
     },
     "H D X", true, "", 0, nullptr, kBody100, 0, 1000},
    {"range answered 200 with the whole response", 100,
     [](ScriptedOrigin& o) {
         // A 200 answer to a range request is taken as the whole response and reported with its
         // full size.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello").hold();
     },
     "H S5 D X", true, "", 0, nullptr, "hello", 0, 1000},
    {"range answered 203", 100,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 203 Other\r\nContent-Length: 5\r\n\r\nhello"); },
     "H X", false,
     "Invalid HTTP Status code recieved from server, expected 206 (Partial Content), recieved: 203.", 1,
     nullptr, "", 0, 1000},
    {"range answered 416 page", 100,
     [](ScriptedOrigin& o) {
         // A 416 with a length is relayed as a page, without the Content-Range check that a 206
         // gets.
         o.readRequest().send(
             "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */50\r\nContent-Length: "
             "3\r\n\r\nnah");
     },
     "H S3 D X", true, "", 0, nullptr, "nah", 0, 1000},
    {"range, other begin", 100,
     [](ScriptedOrigin& o) {
         // The Content-Range must begin at the asked offset; 0 against 100 fails after the head.
         o.readRequest().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\n\r\n" +
                              kBody100);
     },
     "H X", false, "Invalid begin in Content-Range recieved.", 1, nullptr, "", 0, 1000},
    {"range without Content-Range", 100,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 206 Partial Content\r\n\r\n" + kBody100); },
     "H X", false, "No Content-Range recieved.", 1, nullptr, "", 0, 1000},
    {"range with a bad Content-Range", 100,
     [](ScriptedOrigin& o) {
         o.readRequest().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes x-1/2\r\n\r\n");
     },
     "H X", false, "Invalid Content-Range recieved.", 1, nullptr, "", 0, 1000},
    {"redirect", 0,
     [](ScriptedOrigin& o) {
         // A redirect with a Location ends right after the head with bRedirect set and no body
         // relayed, even though a length was given.
         o.readRequest()
             .send("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved")
             .hold();
     },
     "H X", true, "", 0, "http://elsewhere/", "", 0, 1000},
    {"redirect without Location", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 301 Moved\r\n\r\n").hold(); }, "H X", true, "", 0,
     nullptr, "", 0, 1000},
    {"300 without Location or length", 0,
     [](ScriptedOrigin& o) {
         // A 3xx without a Location is no redirect, yet still relays no body; done is a success
         // with bRedirect false.
         o.readRequest().send("HTTP/1.1 300 Multiple Choices\r\nContent-Type: text/html\r\n\r\n<a>").hold();
     },
     "H X", true, "", 0, nullptr, "", 0, 1000},
    {"304 without Location or length", 0,
     [](ScriptedOrigin& o) {
         o.readRequest().send("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n").hold();
     },
     "H X", true, "", 0, nullptr, "", 0, 1000},
    {"two different lengths", 0,
     [](ScriptedOrigin& o) {
         // Two different lengths fail the head with code 1.
         o.readRequest()
             .send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 10\r\n\r\nhello")
             .hold();
     },
     "X", false, "Conflicting Content-Length values received from server.", 1, nullptr, "", 0, 1000},
    {"the same length twice", 0,
     [](ScriptedOrigin& o) {
         // 05 and 5 are the same number, so repeating the length is no conflict.
         o.readRequest()
             .send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 05\r\n\r\nhello")
             .hold();
     },
     "H S5 D X", true, "", 0, nullptr, "hello", 0, 1000},
    {"a transfer coding overrides the length", 0,
     [](ScriptedOrigin& o) {
         // Transfer-Encoding takes over from Content-Length, so the size is unknown and the reader
         // does not wait for 100 bytes.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              ScriptedOrigin::chunked("hello", 5));
     },
     "H S? D X", true, "", 0, nullptr, ScriptedOrigin::chunked("hello", 5), 0, 1000},
    // A transfer coding frames the body, never a "Content-Range": a 206 that comes chunked (a streaming
    // server's answer to "Range: bytes=0-") is read past the range's size to its last chunk.
    {"206 with a whole-file range and chunked", 0,
     [](ScriptedOrigin& o) {
         o.readRequest().send(
             "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nTransfer-Encoding: chunked\r\n"
             "\r\n" +
             ScriptedOrigin::chunked("0123456789", 4));
     },
     "H S? D X", true, "", 0, nullptr, ScriptedOrigin::chunked("0123456789", 4), 0, 1000},
    {"206 with part of a file and gzip, to the close", 0,
     [](ScriptedOrigin& o) {
         // A coding other than chunked also makes the body run to the close; the Content-Range
         // does not bound it, and the bytes are relayed unchanged.
         o.readRequest().send(
             "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip\r\nContent-Range: bytes 0-9/100\r\n"
             "\r\n" +
             kBody22);
     },
     "H S? D X", true, "", 0, nullptr, kBody22, 0, 1000},
    {"range answered 206 chunked", 100,
     [](ScriptedOrigin& o) {
         // The asked range sent chunked gives H and D without S, like the plain 206 row, with the
         // chunked bytes relayed as they came.
         o.readRequest().send(
             "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nTransfer-Encoding: "
             "chunked\r\n\r\n" +
             ScriptedOrigin::chunked(kBody100, 30));
     },
     "H D X", true, "", 0, nullptr, ScriptedOrigin::chunked(kBody100, 30), 0, 1000},
    {"range answered 200 with a whole-file range and chunked", 100,
     [](ScriptedOrigin& o) {
         // A 200 for a range request with chunked coding is read as a whole response of unknown
         // size.
         o.readRequest().send(
             "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-99/100\r\nTransfer-Encoding: chunked\r\n\r\n" +
             ScriptedOrigin::chunked(kBody100, 30));
     },
     "H S? D X", true, "", 0, nullptr, ScriptedOrigin::chunked(kBody100, 30), 0, 1000},
    {"header line without a colon", 0,
     [](ScriptedOrigin& o) {
         // Any header line without a colon fails the head, even when a valid length follows it.
         o.readRequest()
             .send("HTTP/1.1 200 OK\r\nthis line has no colon\r\nContent-Length: 2\r\n\r\nok")
             .hold();
     },
     "X", false, "Header line without a name before a colon.", 1, nullptr, "", 0, 1000},
    {"garbage", 0, [](ScriptedOrigin& o) { o.readRequest().send("garbage\r\n\r\n").hold(); }, "X", false,
     "Not recieved 'HTTP' as first four bytes.", 1, nullptr, "", 0, 1000},
    {"101 is refused", 0,
     [](ScriptedOrigin& o) {
         // Code 2 here, unlike the code 1 of malformed heads: 101 is a well-formed status the
         // reader does not handle.
         o.readRequest().send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n").hold();
     },
     "X", false, "Unsupported HTTP Status code recieved from server.", 2, nullptr, "", 0, 1000},
    {"100 Continue before the final response", 0,
     [](ScriptedOrigin& o) {
         // Interim 1xx heads are skipped before the final one, so only one H is sent.
         o.readRequest()
             .send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
             .hold();
     },
     "H S5 D X", true, "", 0, nullptr, "hello", 0, 1000},
    {"103 Early Hints and 102 in pieces before the final response", 0,
     [](ScriptedOrigin& o) {
         // Interim heads come split across pieces, and a final head starts in the same piece as an
         // interim one.
         o.readRequest()
             .send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n")
             .gate()
             .send("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 404 Not")
             .gate()
             .send(" Found\r\nContent-Length: 3\r\n\r\nnah")
             .hold();
     },
     "H S3 D X", true, "", 0, nullptr, "nah", 0, 1000},
    {"interim response and then nothing", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 100 Continue\r\n\r\n").hold(); }, "X", false,
     "Connection closed but no data recieved.", 2, nullptr, "", 3000, 3600},
    {"interim response and then the close", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 100 Continue\r\n\r\n"); }, "X", false,
     "Connection closed but no data recieved.", 2, nullptr, "", 0, 1000},
    {"status code of four digits", 0,
     [](ScriptedOrigin& o) {
         // A status code needs exactly three digits; 2000 is not read as a code at all.
         o.readRequest().send("HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\nok").hold();
     },
     "X", false, "No Status Code in Status Line.", 1, nullptr, "", 0, 1000},
    {"status above 599", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 600 Odd\r\n\r\n").hold(); }, "X", false,
     "Unsupported HTTP Status code recieved from server.", 2, nullptr, "", 0, 1000},
    {"close at once", 0, [](ScriptedOrigin& o) { o.close(); }, "X", false,
     "Connection closed but no data recieved.", 2, nullptr, "", 0, 1000},
    {"head and close, no body", 0, [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\n\r\n"); },
     "H S? X", true, "", 0, nullptr, "", 0, 1000},
    {"head, then no body before the no-data limit", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\n\r\n").hold(); }, "H S? X", false,
     "Connection closed but no data recieved.", 2, nullptr, "", 3000, 3600},
    {"close before the length", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"); },
     "H S10 D X", false, "Socked closed prematurely.", 2, nullptr, "01234", 0, 1000},
    {"nothing at all", 0, [](ScriptedOrigin& o) { o.readRequest().hold(); }, "X", false,
     "Connection closed but no data recieved.", 2, nullptr, "", 3000, 3600},
    {"reset after a body without a length began", 0,
     [](ScriptedOrigin& o) {
         // The request is left unread, so the close resets the connection.
         o.send("HTTP/1.1 200 OK\r\n\r\nabc").gate().gate().close();
     },
     "H S? D X", false, "Connection to server failed.", 2, nullptr, "abc", 0, 1000},
    {"length with a sign", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello"); },
     "X", false, "Invalid content length recieved from server (Content-Length header).", 1, nullptr, "", 0,
     1000},
    {"silence with a known length", 0,
     [](ScriptedOrigin& o) {
         // Half of a known length, then silence: the idle timeout ends the fetch after about 10 s,
         // and the five bytes already relayed stay in the body.
         o.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234").hold();
     },
     "H S10 D X", false, "Server idle timeout.", 2, nullptr, "01234", 10000, 10600},
    {"silence after a body without a length began", 0,
     [](ScriptedOrigin& o) { o.readRequest().send("HTTP/1.1 200 OK\r\n\r\nabc").hold(); }, "H S? D X", false,
     "Server idle timeout.", 2, nullptr, "abc", 10000, 10600},
};

// Each row builds its own clock, timers, origin and printers, so no state carries over from one
// row to the next.
TEST(UrlReaderResponses, SignalsAndOutcome) {
    for (const ResponseRow& row : kResponseRows) {
        SCOPED_TRACE(row.name);
        testsupport::ManualClock clock;
        hef::HfTimeoutSrv timers;
        ScriptedOrigin origin;
        RecordingUrdrPrinter printer;
        testsupport::RecordingPrinter connPrinter;
        // The script is written before start, so the origin plays it from the first connection.
        row.script(origin);
        origin.start();
        SUrlReaderParams p;
        p.strUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/r";
        p.uUserData = kUserData;
        p.uuRangeBegin = row.uuRangeBegin;
        p.pPrinter = &printer;
        p.pConnPrinter = &connPrinter;
        const unsigned uStart = clock.now();
        {
            // Scoped, so the reader is destroyed before waitFinished checks that the origin's side
            // has ended.
            CHTTPUrlReader reader(p, &timers);
            Recorder rec(&reader);
            ASSERT_TRUE(reader.init());
            for (unsigned uMs = 0; uMs < 15000 && rec.vecDone.empty(); uMs += CHTTPUrlReader::kPollMs) {
                ASSERT_TRUE(origin.waitSettled());
                clock.advance(CHTTPUrlReader::kPollMs);
                timers.processTimeouts();
                origin.release();
            }
            // Nothing comes after the done signal, whatever the origin does next.
            for (int i = 0; i < 5; ++i) {
                // Releasing first lets any remaining gate go on, so a later send by the origin
                // would show up in the trace.
                origin.release();
                ASSERT_TRUE(origin.waitSettled());
                clock.advance(CHTTPUrlReader::kPollMs);
                timers.processTimeouts();
            }
            EXPECT_EQ(rec.trace(), row.szTrace);
            ASSERT_EQ(rec.vecDone.size(), 1u);
            const SUrnDone& done = rec.vecDone[0];
            EXPECT_EQ(done.bSuccess, row.bSuccess);
            EXPECT_EQ(done.strMessage, row.szMessage);
            EXPECT_EQ(done.nCode, row.nCode);
            EXPECT_EQ(done.bRedirect, row.szRedirect != nullptr);
            EXPECT_EQ(done.strRedirectUrl, row.szRedirect ? row.szRedirect : "");
            EXPECT_EQ(rec.strBody, row.strBody);
            // Ticks are subtracted as unsigned values; the window shows which limit ended the
            // fetch, e.g. 3000-3600 for the no-data limit.
            EXPECT_GE(rec.uDoneTick - uStart, row.uMinDoneMs);
            EXPECT_LE(rec.uDoneTick - uStart, row.uMaxDoneMs);
            // Every signal, done included, must have carried back the params' user data.
            for (unsigned u : rec.vecUserData) EXPECT_EQ(u, kUserData);
        }
        // The reader closed the connection (or saw it closed) by the end of the fetch.
        EXPECT_TRUE(origin.waitFinished(1));
    }
}

// The head in the signal is rebuilt rather than copied: a space is put after each colon, e.g.
// "Content-Type:text/html" becomes "Content-Type: text/html", and the empty line is left off.
TEST_F(UrlReaderTest, HeadPayload) {
    origin.readRequest().send(
        "HTTP/1.1 404 Not Found\r\nContent-Type:text/html\r\nContent-Length: 9\r\n\r\nnot found");
    start(params("/missing"));
    runUntilDone();
    EXPECT_EQ(recorder->strHead,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n");
    EXPECT_EQ(recorder->iStatus, 404);
    EXPECT_EQ(recorder->trace(), "H S9 D X");
}

// The skipped 103 leaves nothing of its lines in the final head, and the skip is logged at level
// 3.
TEST_F(UrlReaderTest, InterimResponseLeavesNothingInTheFinalHead) {
    origin.readRequest()
        .send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        .hold();
    start(params("/hints"));
    runUntilDone();
    EXPECT_EQ(recorder->trace(), "H S2 D X");
    EXPECT_EQ(recorder->strHead, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
    EXPECT_EQ(recorder->iStatus, 200);
    EXPECT_TRUE(printer.has("INFO: interim response 103 skipped.\n", 3));
}

// A body without a length ends only at the close. 5 s of silence between pieces, above the 3000 ms
// no-data limit, does not end it once data has come.
TEST_F(UrlReaderTest, SilenceBetweenPiecesDoesNotEndABodyWithoutLength) {
    origin.readRequest().send("HTTP/1.1 200 OK\r\n\r\nabc").gate().send("def");
    start(params("/slow"));
    // Run until the first piece has arrived; the origin then waits at its gate.
    for (int i = 0; i < 20 && recorder->strBody.empty(); ++i) {
        ASSERT_TRUE(origin.waitSettled());
        clock.advance(CHTTPUrlReader::kPollMs);
        timers.processTimeouts();
    }
    ASSERT_EQ(recorder->strBody, "abc");
    for (int i = 0; i < 50; ++i) {  // 5 s of silence
        // The origin is not released in this loop, so it stays at its gate and sends nothing.
        clock.advance(CHTTPUrlReader::kPollMs);
        timers.processTimeouts();
    }
    EXPECT_TRUE(recorder->vecDone.empty());
    // The gate opens, "def" is sent and the origin closes; that close is what ends the body.
    origin.release();
    runUntilDone();
    EXPECT_EQ(recorder->strBody, "abcdef");
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_TRUE(recorder->vecDone[0].bSuccess);
    EXPECT_TRUE(printer.has("INFO: data recieving terminated by conection close.\n", 3));
}

TEST_F(UrlReaderTest, LongPassesAreNotTakenForTheOriginsSilence) {
    // The loop reads no socket while one of its passes runs long (a long rewrite elsewhere, say): four
    // passes of 5 s count as four normal passes, far below the 3000 ms no-data limit.
    origin.readRequest().send("HTTP/1.1 200 OK\r\n\r\n").gate().send("abc");
    start(params("/slow-loop"));
    // Runs until the head has been signaled; the gate then holds the body back.
    for (int i = 0; i < 20 && recorder->trace().empty(); ++i) {
        ASSERT_TRUE(origin.waitSettled());
        clock.advance(CHTTPUrlReader::kPollMs);
        timers.processTimeouts();
    }
    ASSERT_EQ(recorder->trace(), "H S?");
    EXPECT_FALSE(reader->hasWaitingInput());
    for (int i = 0; i < 4; ++i) {
        // Each 5000 ms jump is one pass. The timer service counts at most kMaxPassGapMs of any one
        // pass as silence.
        clock.advance(5000);
        timers.processTimeouts();
    }
    EXPECT_TRUE(recorder->vecDone.empty());
    // The silence lies between three and four capped gaps, far from the 5000 ms a single raw jump
    // would add.
    EXPECT_LE(reader->silentMs(), 4 * hef::HfTimeoutSrv::kMaxPassGapMs);
    EXPECT_GE(reader->silentMs(), 3 * hef::HfTimeoutSrv::kMaxPassGapMs);
    origin.release();
    ASSERT_TRUE(origin.waitSettled());
    EXPECT_TRUE(reader->hasWaitingInput()) << "the body waits for the next poll";
    runUntilDone();
    EXPECT_EQ(recorder->strBody, "abc");
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_TRUE(recorder->vecDone[0].bSuccess);
}

// Clearing the continue flag on a body without a length ends the fetch as a success and closes the
// connection, even though the origin holds it open.
TEST_F(UrlReaderTest, SlotStopsABodyWithoutLength) {
    origin.readRequest().send("HTTP/1.1 200 OK\r\n\r\nabc").hold();
    start(params("/"));
    recorder->bStopAtFirstPiece = true;
    runUntilDone();
    EXPECT_EQ(recorder->trace(), "H S? D X");
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_TRUE(recorder->vecDone[0].bSuccess);
    EXPECT_TRUE(origin.waitFinished(1));
}

// With a known length, stopping early is a failure with the premature-close message, since only 3
// of 10 bytes arrived.
TEST_F(UrlReaderTest, SlotStopsABodyBeforeItsLength) {
    origin.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").hold();
    start(params("/"));
    recorder->bStopAtFirstPiece = true;
    runUntilDone();
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_FALSE(recorder->vecDone[0].bSuccess);
    EXPECT_EQ(recorder->vecDone[0].strMessage, "Socked closed prematurely.");
}

// The port belongs to an origin destroyed at once, so nothing listens there. A refused connect
// ends as the no-data failure with code 2, and success:0 is logged.
TEST_F(UrlReaderTest, RefusedConnection) {
    unsigned uPort = 0;
    {
        ScriptedOrigin closed;  // a port that was just free
        uPort = closed.port();
    }
    SUrlReaderParams p = params("/");
    p.strUrl = "http://127.0.0.1:" + std::to_string(uPort) + "/";
    start(p);
    runUntilDone();
    EXPECT_EQ(recorder->trace(), "X");
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_EQ(recorder->vecDone[0].strMessage, "Connection closed but no data recieved.");
    EXPECT_EQ(recorder->vecDone[0].nCode, 2);
    EXPECT_TRUE(printer.has("Connecting to server, success:0\n", 2));
}

// With the socket error set to WSAEMFILE, the fetch must end with kUrnNoSocket and a level-1 error
// line, and the origin must never see a request.
TEST_F(UrlReaderTest, ConnectionWithoutASocketEndsTheFetchAsNoSocket) {
    testsupport::FailingSockets sockets;
    sockets.nCreateError = winsock::WSAEMFILE;
    start(params("/"));
    runUntilDone();
    EXPECT_EQ(recorder->trace(), "X");
    ASSERT_EQ(recorder->vecDone.size(), 1u);
    EXPECT_FALSE(recorder->vecDone[0].bSuccess);
    EXPECT_EQ(recorder->vecDone[0].strMessage,
              "No connection to the server could be made: the proxy has no socket to spare.");
    EXPECT_EQ(recorder->vecDone[0].nCode, kUrnNoSocket);
    EXPECT_TRUE(printer.has("ERROR: no socket for the connection to the server.\n", 1));
    EXPECT_TRUE(origin.requests().empty());
}

// Destroying the reader mid-fetch must close the connection without sending any signal and without
// logging the closed-socket line.
TEST_F(UrlReaderTest, DeletingTheReaderClosesSilently) {
    origin.readRequest().hold();
    start(params("/"));
    // Three steps let the request reach the origin before the reader is destroyed.
    for (int i = 0; i < 3; ++i) step();
    ASSERT_EQ(origin.requests().size(), 1u);
    reader.reset();
    EXPECT_TRUE(origin.waitFinished(1));
    EXPECT_EQ(recorder->trace(), "");
    EXPECT_FALSE(printer.has("URL Reader socked closed.\n", 3));
}

// A 500 ms delay: init sends W at once and w after five poll periods, and no connection is made
// before w.
TEST_F(UrlReaderTest, StartDelay) {
    origin.readRequest().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    SUrlReaderParams p = params("/");
    p.uStartDelay = 500;
    start(p);
    EXPECT_EQ(recorder->trace(), "W");
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(recorder->trace(), "W w");
    EXPECT_EQ(origin.connections(), 0u);
    runUntilDone();
    EXPECT_EQ(recorder->trace(), "W w H S2 D X");
}

// Each bad URL makes init return false and isInitOk report the same error. The error is printed
// once at level 1 with a newline, and later polls send no signal.
TEST_F(UrlReaderTest, InitFailures) {
    struct Row {
        const char* name;
        std::string strUrl;
        std::string strError;  // a prefix of the error text
    };
    const std::string strOrigin = "http://127.0.0.1:" + std::to_string(origin.port());
    const Row rows[] = {
        {"empty", "", "Input URL was empty."},
        {"no host", "http:///path", "Host part of URL was empty."},
        {"port beyond 65535", "http://127.0.0.1:99999/", "Invalid URL: "},
        {"blank in the path", strOrigin + "/a b", "URL holds a blank or control character."},
        {"line break in the path", strOrigin + "/a\r\nX: y", "URL holds a blank or control character."},
        {"DEL in the host", "http://ho\x7Fst/", "URL holds a blank or control character."},
    };
    // The origin is started so the last check can show that no row reached it.
    origin.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SUrlReaderParams p = params("/");
        p.strUrl = row.strUrl;
        RecordingUrdrPrinter rowPrinter;
        p.pPrinter = &rowPrinter;
        CHTTPUrlReader rowReader(p, &timers);
        Recorder rec(&rowReader);
        EXPECT_FALSE(rowReader.init());
        std::string strError;
        EXPECT_FALSE(rowReader.isInitOk(&strError));
        // Only a prefix is compared, because some errors go on with further detail.
        EXPECT_EQ(strError.substr(0, row.strError.size()), row.strError);
        ASSERT_EQ(rowPrinter.lines.size(), 1u);
        EXPECT_EQ(rowPrinter.lines[0].strText, strError + "\n");
        EXPECT_EQ(rowPrinter.lines[0].uLevel, 1u);
        for (int i = 0; i < 5; ++i) {
            clock.advance(CHTTPUrlReader::kPollMs);
            timers.processTimeouts();
        }
        EXPECT_EQ(rec.trace(), "");
    }
    EXPECT_TRUE(origin.waitSettled());
    EXPECT_EQ(origin.connections(), 0u);
}

// parseUrl lowercases the host and turns an international name into its ASCII form. It drops user
// info, keeps IPv6 brackets only in the Host header, and leaves port 80 out of that header.
TEST(UrlReaderUrl, Parts) {
    struct Row {
        const char* name;
        const char* szUrl;
        const char* szHost;
        unsigned uPort;
        const char* szHostHeader;
        const char* szTarget;
    };
    const Row rows[] = {
        {"default port", "http://example.com/a", "example.com", 80, "example.com", "/a"},
        {"port 8080", "http://example.com:8080/a?b", "example.com", 8080, "example.com:8080", "/a?b"},
        {"port 80 written out", "http://example.com:80/", "example.com", 80, "example.com", "/"},
        {"host in capitals", "http://EXAMPLE.com/", "example.com", 80, "example.com", "/"},
        {"international host",
         "http://b\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example", 80, "xn--bcher-kva.example", "/"},
        {"IPv6 literal", "http://[::1]:8080/x", "::1", 8080, "[::1]:8080", "/x"},
        {"user info not sent", "http://user:pw@example.com/p", "example.com", 80, "example.com", "/p"},
        {"underscore in the host", "http://my_host.example/", "my_host.example", 80, "my_host.example", "/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CHTTPUrlReader::SUrlParts parts;
        std::string strError;
        ASSERT_TRUE(CHTTPUrlReader::parseUrl(row.szUrl, &parts, &strError)) << strError;
        EXPECT_EQ(parts.strHost, row.szHost);
        EXPECT_EQ(parts.uPort, row.uPort);
        EXPECT_EQ(parts.strHostHeader, row.szHostHeader);
        EXPECT_EQ(parts.strTarget, row.szTarget);
    }
}

// getUrlPath keeps percent escapes and drops a fragment. It supplies / when there is no path,
// percent-encodes each byte above 0x7E, e.g. 0xC3 0xA9 becomes %C3%A9, and passes a bare path
// unchanged.
TEST(UrlReaderUrl, Target) {
    struct Row {
        const char* name;
        const char* szUrl;
        const char* szTarget;
    };
    const Row rows[] = {
        {"path and query", "http://h/a/b?x=1", "/a/b?x=1"},
        {"no path", "http://h", "/"},
        {"query only", "http://h?x=1", "/?x=1"},
        {"fragment dropped", "http://h/a%20b#frag", "/a%20b"},
        {"fragment only", "http://h#frag", "/"},
        {"encoded slash kept", "http://h/a%2Fb", "/a%2Fb"},
        {"port", "http://h:8080/p", "/p"},
        {"bytes above 0x7E encoded", "http://h/\xC3\xA9", "/%C3%A9"},
        {"no scheme", "/just/a/path", "/just/a/path"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CHTTPUrlReader::getUrlPath(row.szUrl), row.szTarget);
    }
}

}  // namespace

namespace {

// The response fed straight to the notify slots, split in two at every offset: the head parser and the
// body rules must give the same signals wherever the pieces break.
TEST(UrlReaderPieces, SameSignalsAtEverySplit) {
    struct Row {
        const char* name;
        std::string strResponse;
        const char* szTrace;
        std::string strBody;
        bool bSuccess;
    };
    const Row rows[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX: y\r\n\r\n0123456789", "H S10 D X",
         "0123456789", true},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\nbody", "H X", "", true},
        {"error page", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", "H S4 D X", "busy", true},
        {"not HTTP", "HTXP/1.1 200 OK\r\n\r\n", "X", "", false},
        {"interim responses first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         "H S3 D X", "abc", true},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", "X", "", false},
    };
    testsupport::ManualClock clock;
    hef::HfTimeoutSrv timers;
    for (const Row& row : rows) {
        // Offsets run from 1 to size minus 1, so neither piece is ever empty.
        for (std::size_t uSplit = 1; uSplit < row.strResponse.size(); ++uSplit) {
            SCOPED_TRACE(std::string(row.name) + " split at " + std::to_string(uSplit));
            RecordingUrdrPrinter printer;
            SUrlReaderParams p;
            // init is never called, so nothing connects; bytes enter only through onData.
            p.strUrl = "http://127.0.0.1/";
            p.pPrinter = &printer;
            CHTTPUrlReader reader(p, &timers);
            Recorder rec(&reader);
            bool bKeep = true;
            for (const std::string& strPiece :
                 {row.strResponse.substr(0, uSplit), row.strResponse.substr(uSplit)}) {
                // Feeding stops once the reader asks to end, e.g. the "not HTTP" row can fail on
                // its first piece and never see the second.
                if (!bKeep) break;
                // The reader is given as the connection's owner; vecOut starts empty and must stay
                // so, because the reader writes nothing back while it reads a response.
                nproc::SConnData data{strPiece.data(), static_cast<unsigned>(strPiece.size()), &reader, {}};
                // onData returns false once the fetch is over.
                bKeep = reader.onData(&data);
                EXPECT_TRUE(data.vecOut.empty());
            }
            EXPECT_FALSE(bKeep);  // every row ends the fetch with its last byte
            EXPECT_EQ(rec.trace(), row.szTrace);
            EXPECT_EQ(rec.strBody, row.strBody);
            ASSERT_EQ(rec.vecDone.size(), 1u);
            EXPECT_EQ(rec.vecDone[0].bSuccess, row.bSuccess);
            // A close after done must not send a second done signal.
            nproc::SConnClosed closed{&reader};
            reader.onClosed(&closed);  // the close that follows adds nothing
            EXPECT_EQ(rec.vecDone.size(), 1u);
        }
    }
}

}  // namespace
