/*
 * Drives CHttpProtoParser through gtest tables and checks its results. The record (headers, raw
 * header lines, request line, status line and code), the flags, byte counts and error texts must
 * come out the same whether the input is fed whole or cut into pieces. feedPieces is the single
 * feeding path: each piece starts where the last call stopped, and feeding ends at failure or at
 * the end of the head. Further tests cover the free helpers, the shared absent header, the head
 * limit, copies, and a seeded random comparison of whole and split feeding.
 */
#include "net/CHttpProtoParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Totals over every parse call of one feed. bOk and strError hold the last call's outcome, and
// uFlags collects the ESF_ bits OR-ed in by each call.
struct SFeedResult {
    bool bOk = true;
    unsigned uConsumed = 0;
    unsigned uFlags = 0;
    // Counts calls that reported head-done; the table test expects exactly one for a completed
    // head and none otherwise.
    unsigned uHeadDoneCalls = 0;
    std::string strError;
};

// Feeds the input in pieces cut at the given offsets; the bytes a call leaves are not fed again.
SFeedResult feedPieces(CHttpProtoParser& parser, const std::string& strInput,
                       const std::vector<size_t>& vecCuts) {
    SFeedResult result;
    size_t uStart = 0;
    // The input's end is added as the final cut, so the bytes after the last cut are fed too.
    std::vector<size_t> vecEnds = vecCuts;
    vecEnds.push_back(strInput.size());
    for (size_t uEnd : vecEnds) {
        // A cut below uStart is skipped. A cut equal to uStart gives a zero-length call, which in
        // the identify state still counts toward its limit of four calls.
        if (uEnd < uStart) continue;
        unsigned uConsumed = 0;
        bool bDone = false;
        result.bOk = parser.parse(strInput.data() + uStart, static_cast<unsigned>(uEnd - uStart), &uConsumed,
                                  &result.strError, &bDone, &result.uFlags);
        result.uConsumed += uConsumed;
        result.uHeadDoneCalls += bDone ? 1 : 0;
        // Stops at failure or at the end of the head, so body bytes are never offered after the
        // head and a failed parser is not fed again.
        if (!result.bOk || parser.bHeadersDone) break;
        // Advances only by the bytes taken, so the next piece starts where this call stopped.
        uStart += uConsumed;
    }
    return result;
}

// Parses strInput with a fresh parser (made with uFlags) whole, then split in two at every offset; check
// is called with each parser and its result.
void parseWholeAndAtEveryCut(const std::string& strInput, unsigned uFlags,
                             const std::function<void(const CHttpProtoParser&, const SFeedResult&)>& check) {
    // uCut 0 feeds the input whole. Every other offset splits it once, down to a final piece of
    // one byte.
    for (size_t uCut = 0; uCut < strInput.size(); ++uCut) {
        SCOPED_TRACE(uCut);
        CHttpProtoParser parser(uFlags);
        check(parser, feedPieces(parser, strInput, uCut == 0 ? std::vector<size_t>{} : std::vector<size_t>{uCut}));
    }
}

struct SCase {
    const char* name;
    unsigned uParserFlags;
    std::string strInput;
    bool bOk;
    // Error texts are compared as strings, so a reworded message in the parser breaks these rows.
    const char* szError;  // expected error text when !bOk
    // The parser's EST_ value as a plain number: 2 headers, 3 done, 4 failed.
    unsigned uState;      // state after the whole input
    unsigned uConsumed;   // bytes taken (when bOk)
    unsigned uFlagsOut;   // expected ESF_ bits (when bOk)
};

// Appended after a complete response head; the expected consumed count excludes it, proving parse
// stops right after the empty line.
const std::string kBody5 = "abcde";

std::vector<SCase> cases() {
    const std::string strResp = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
    const std::string strReq = "GET http://host/a?b HTTP/1.1\r\nHost: host\r\ncookie: x=1\r\n\r\n";
    // Worked numbers: the response head is 17 + 25 + 2 = 44 bytes, and its flags 7 are
    // ESF_ProtocolOK | ESF_StatusCode | ESF_MoreConsecutveHeaders. A request with headers gives 12
    // (ESF_RequestLine | ESF_MoreConsecutveHeaders), one without gives 8, and a status line with
    // no header lines gives 3. Failed rows leave uConsumed and uFlagsOut at 0 because they are not
    // checked.
    return {
        {"response head with body", 0, strResp + kBody5, true, "", 3, unsigned(strResp.size()), 7},
        {"request head", 1, strReq, true, "", 3, unsigned(strReq.size()), 12},
        {"request without headers", 1, "GET / HTTP/1.0\r\n\r\n", true, "", 3, 18, 8},
        {"partial request", 1, "GET / HTTP/1.0\r\nHost: a", true, "", 2, 23, 8},
        {"lower-case protocol", 0, "http/1.1 200 OK\r\n\r\n", false,
         "Not recieved 'HTTP' as first four bytes.", 4, 0, 0},
        {"non-printable in protocol", 0, std::string("HT\x01P/1.1 200 OK\r\n\r\n"), false,
         "Not recieved 'HTTP' as first four bytes.", 4, 0, 0},
        {"no status digits", 0, "HTTP/1.1 OK\r\n\r\n", false, "No Status Code in Status Line.", 4, 0, 0},
        {"status code zero", 0, "HTTP/1.1 000 OK\r\n\r\n", false, "No Status Code in Status Line.", 4, 0, 0},
        {"status line without blank", 0, "HTTP/1.1\r\n\r\n", false, "No Status Code in Status Line.", 4, 0,
         0},
        // Bytes from 0x80 up are opaque data in a reason phrase and a field value, and refused
        // everywhere else.
        {"reason phrase with 0x80", 0, "HTTP/1.1 200 \x80K\r\n\r\n", true, "", 3, 19, 3},
        {"0xE9 in the version", 0, "HTTP/1.\xE9 200 OK\r\n\r\n", false,
         "Failed collecting full HTTP Status Line.", 4, 0, 0},
        {"0xE9 before the status code", 0, "HTTP/1.1 \xE9"
                                           "200 OK\r\n\r\n",
         false, "Failed collecting full HTTP Status Line.", 4, 0, 0},
        {"0xE9 run into the status code", 0, "HTTP/1.1 200\xE9\r\n\r\n", false,
         "Failed collecting full HTTP Status Line.", 4, 0, 0},
        {"control byte in the reason phrase", 0, "HTTP/1.1 200 Gr\xF6\x01\r\n\r\n", false,
         "Failed collecting full HTTP Status Line.", 4, 0, 0},
        {"response value with 0x80 to 0xFF", 0, "HTTP/1.1 200 OK\r\nX: \x80\xBF\xC3\xA9\xFF\r\n\r\n", true, "",
         3, 29, 7},
        {"0x80 in a response field name", 0, "HTTP/1.1 200 OK\r\nX\x80: 1\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"0xE9 in a line without a colon", 0, "HTTP/1.1 200 OK\r\ncaf\xE9\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"DEL in a response value", 0, "HTTP/1.1 200 OK\r\nX: a\x7F\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"control byte beside obs-text in a value", 0, "HTTP/1.1 200 OK\r\nX: \xC3\x1b\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"0xE9 in a folded value", 0, "HTTP/1.1 200 OK\r\nX: a\r\n \xE9\r\n\r\n", true, "", 3, 29, 7},
        {"0xE9 in the request target", 1, "GET /caf\xE9 HTTP/1.1\r\n\r\n", false,
         "Failed collecting HTTP request line from client.", 4, 0, 0},
        {"0xE9 in the method", 1, "G\xE9T / HTTP/1.1\r\n\r\n", false,
         "Failed collecting HTTP request line from client.", 4, 0, 0},
        {"0xE9 in a request field name", 1, "GET / HTTP/1.1\r\nCook\xE9: a\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"request line one blank", 1, "GET /\r\n\r\n", false, "Request Line has invalid format.", 4, 0, 0},
        {"empty request line", 1, "\r\n", false, "Request Line has invalid format.", 4, 0, 0},
        {"request line control byte", 1, std::string("GET /\x7f HTTP/1.1\r\n\r\n"), false,
         "Failed collecting HTTP request line from client.", 4, 0, 0},
        {"request line bare LF", 1, "GET / HTTP/1.1\nHost: a\r\n\r\n", false,
         "Failed collecting HTTP request line from client.", 4, 0, 0},
        {"request value with 0xE9", 1, "GET / HTTP/1.1\r\nA: \xE9\r\n\r\n", true, "", 3, 24, 12},
        {"header control byte", 1, std::string("GET / HTTP/1.1\r\nA: \x1b\r\n\r\n"), false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"header bare LF", 1, "GET / HTTP/1.1\r\nA: b\nEvil: 1\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"header bare CR", 1, "GET / HTTP/1.1\r\nA: b\rEvil: 1\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"header CR before CR LF", 1, "GET / HTTP/1.1\r\nA: b\r\r\n\r\n", false,
         "Failed parsing Consecutive HTTP Headers.", 4, 0, 0},
        {"status line bare LF", 0, "HTTP/1.1 200 OK\nX\r\n\r\n", false,
         "Failed collecting full HTTP Status Line.", 4, 0, 0},
        {"tab in header value", 1, "GET / HTTP/1.1\r\nA:\tb\r\n\r\n", true, "", 3, 24, 12},
        {"status code of four digits", 0, "HTTP/1.1 2000 OK\r\n\r\n", false, "No Status Code in Status Line.",
         4, 0, 0},
        {"status code 2061", 0, "HTTP/1.1 2061\r\n\r\n", false, "No Status Code in Status Line.", 4, 0, 0},
        {"status code of two digits", 0, "HTTP/1.1 20 OK\r\n\r\n", false, "No Status Code in Status Line.", 4,
         0, 0},
        {"status code run into the reason", 0, "HTTP/1.1 200OK\r\n\r\n", false,
         "No Status Code in Status Line.", 4, 0, 0},
        {"status code at the end of the line", 0, "HTTP/1.1 204\r\n\r\n", true, "", 3, 16, 3},
        {"folded header line", 0, "HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\n\r\n", true, "", 3, 38, 7},
        {"fold before the first header", 0, "HTTP/1.1 200 OK\r\n two\r\nA: b\r\n\r\n", false,
         "Continuation line before the first HTTP header.", 4, 0, 0},
        {"request fold before the first header", 1, "GET / HTTP/1.1\r\n\tA: b\r\n\r\n", false,
         "Continuation line before the first HTTP header.", 4, 0, 0},
        {"header line without a colon", 0, "HTTP/1.1 200 OK\r\nA: b\r\nthis line has no colon\r\n\r\n", false,
         "Header line without a name before a colon.", 4, 0, 0},
        {"header line with an empty name", 0, "HTTP/1.1 200 OK\r\n: value\r\n\r\n", false,
         "Header line without a name before a colon.", 4, 0, 0},
        {"request header line without a colon", 1, "GET / HTTP/1.1\r\nHost a\r\n\r\n", false,
         "Header line without a name before a colon.", 4, 0, 0},
        {"NUL in the request target", 1, std::string("GET /a") + '\0' + "b HTTP/1.1\r\n\r\n", false,
         "Failed collecting HTTP request line from client.", 4, 0, 0},
    };
}

TEST(CHttpProtoParser, TableWholeAndSplitAtEveryOffset) {
    for (const SCase& row : cases()) {
        SCOPED_TRACE(row.name);
        // Three ways to feed: whole, split once at every offset, and split at every offset so that
        // each byte is its own piece.
        std::vector<std::vector<size_t>> vecSplits = {{}};
        for (size_t i = 1; i < row.strInput.size(); ++i) vecSplits.push_back({i});
        std::vector<size_t> vecBytes;
        for (size_t i = 1; i < row.strInput.size(); ++i) vecBytes.push_back(i);
        vecSplits.push_back(vecBytes);

        // Reference record from a whole feed; every split feed of a passing row must produce the
        // same fields.
        CHttpProtoParser whole(row.uParserFlags);
        feedPieces(whole, row.strInput, {});
        for (const auto& vecCuts : vecSplits) {
            SCOPED_TRACE(testing::Message() << "pieces: " << vecCuts.size() + 1
                                            << ", first cut: " << (vecCuts.empty() ? 0 : vecCuts[0]));
            CHttpProtoParser parser(row.uParserFlags);
            const SFeedResult result = feedPieces(parser, row.strInput, vecCuts);
            EXPECT_EQ(row.bOk, result.bOk);
            EXPECT_EQ(row.uState, parser.uState);
            // A failed row checks only the verdict, state and error text; what was taken before
            // the failure differs with the cuts.
            if (!row.bOk) {
                EXPECT_EQ(row.szError, result.strError);
                continue;
            }
            EXPECT_EQ(row.uConsumed, result.uConsumed);
            EXPECT_EQ(row.uFlagsOut, result.uFlags);
            // Head-done must be reported by exactly one call for a completed head, and never for a
            // partial or failed one.
            EXPECT_EQ(row.uState == 3 ? 1u : 0u, result.uHeadDoneCalls);
            EXPECT_EQ(whole.vecHeaders, parser.vecHeaders);
            EXPECT_EQ(whole.vecHeaderLines, parser.vecHeaderLines);
            EXPECT_EQ(whole.vecRequestLine, parser.vecRequestLine);
            EXPECT_EQ(whole.strStatusLine, parser.strStatusLine);
            EXPECT_EQ(whole.iStatusCode, parser.iStatusCode);
        }
    }
}

TEST(CHttpProtoParser, ResponseRecordHoldsParsedHead) {
    CHttpProtoParser parser(0);
    // The value has two blanks after the colon and two at its end. Only the leading blanks are
    // dropped, so the value is "12  ", and the five body bytes stay untaken.
    const std::string strIn = "HTTP/1.1 200 OK\r\ncontent-length:  12  \r\nX:\r\n\r\nabcde";
    const SFeedResult result = feedPieces(parser, strIn, {});
    ASSERT_TRUE(result.bOk);
    EXPECT_EQ(strIn.size() - 5, result.uConsumed);
    EXPECT_EQ(200, parser.getStatusCode());
    EXPECT_EQ("HTTP/1.1 200 OK", parser.getStatusLine());
    ASSERT_EQ(2u, parser.vecHeaders.size());
    EXPECT_EQ(HttpHeaderPair("content-length", "12  "), parser.vecHeaders[0]);
    EXPECT_EQ(HttpHeaderPair("X", ""), parser.vecHeaders[1]);
    EXPECT_EQ("content-length:  12  ", parser.vecHeaderLines[0]);
    EXPECT_EQ("12  ", parser.getHeaderValue("Content-Length", true));
    // A case-sensitive look-up misses "content-length" and gets the shared empty pair's value.
    EXPECT_EQ("", parser.getHeaderValue("Content-Length", false));
    // The rebuilt head writes "name: value" with one blank, so the two blanks of the original line
    // become one, and the empty value X still gets its blank.
    EXPECT_EQ("HTTP/1.1 200 OK\r\ncontent-length: 12  \r\nX: \r\n\r\n", parser.buildHeaderText(false));
    EXPECT_EQ("HTTP/1.1 200 OK\r\ncontent-length: 12  \r\nX: \r\n", parser.buildHeaderText(true));

    // After the head, calls take nothing and report success without head-done.
    unsigned uConsumed = 99;
    bool bDone = true;
    std::string strError;
    // Once the head is done, parse takes nothing, sets *pbHeadDone back to false and returns true.
    EXPECT_TRUE(parser.parse("abc", 3, &uConsumed, &strError, &bDone));
    EXPECT_EQ(0u, uConsumed);
    EXPECT_FALSE(bDone);
}

TEST(CHttpProtoParser, StatusCodeIsExactlyThreeDigits) {
    struct SRow {
        const char* szLine;
        int iCode;
    } rows[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 404", 404},
        {"HTTP/1.1 abc404 x", 404},  // what comes before the digits is skipped
        {"HTTP/1.1 99999999999999999999 OK", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 2061", 0},
        {"HTTP/1.1 20 OK", 0},
        {"HTTP/1.1 5", 0},
        {"HTTP/1.1 200OK", 0},
        {"HTTP/1.1 200\tOK", 0},
        {"HTTP/1.1", 0},
        {"HTTP/1.1 OK", 0},
    };
    // Calls the free function directly, with no parser state involved.
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.szLine);
        EXPECT_EQ(row.iCode, http_StatusCodeFromLine(row.szLine));
    }
}

// Header lines become name and value pairs wherever the pieces break: a folded line is joined to the
// header before it, and a response header's name does not keep the blanks before its colon.
TEST(CHttpProtoParser, HeaderLinesBecomePairsWhereverThePiecesBreak) {
    // Each row gives the pairs and the raw lines expected after every way of cutting its input.
    struct SRow {
        const char* name;
        unsigned uParserFlags;
        std::string strInput;
        std::vector<HttpHeaderPair> vecHeaders;
        std::vector<std::string> vecLines;
    } rows[] = {
        {"one fold", 0, "HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\nB: 2\r\n\r\n",
         {{"X-Long", "one two"}, {"B", "2"}},
         {"X-Long: one two", "B: 2"}},
        {"tab and blanks", 0, "HTTP/1.1 200 OK\r\nX-Long: one\r\n\t  two\r\n\r\n", {{"X-Long", "one two"}},
         {"X-Long: one two"}},
        {"two folds", 0, "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n c\r\n\r\n", {{"X", "a b c"}}, {"X: a b c"}},
        {"fold right after the colon", 0, "HTTP/1.1 200 OK\r\nX:\r\n v\r\n\r\n", {{"X", "v"}}, {"X: v"}},
        {"fold that looks like a header", 0, "HTTP/1.1 200 OK\r\nA: 1\r\n Evil: 2\r\n\r\n",
         {{"A", "1 Evil: 2"}},
         {"A: 1 Evil: 2"}},
        {"request side", 1, "GET / HTTP/1.1\r\nCookie: a=1;\r\n b=2\r\n\r\n", {{"Cookie", "a=1; b=2"}},
         {"Cookie: a=1; b=2"}},
        {"blank before the colon", 0, "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n",
         {{"Content-Length", "5"}},
         {"Content-Length : 5"}},
        {"blanks and TABs before the colon", 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding \t \t: chunked\r\n\r\n",
         {{"Transfer-Encoding", "chunked"}},
         {"Transfer-Encoding \t \t: chunked"}},
        {"blank inside the name stays", 0, "HTTP/1.1 200 OK\r\nX Y : 1\r\n\r\n", {{"X Y", "1"}}, {"X Y : 1"}},
        {"request keeps the blank", 1, "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n",
         {{"Content-Length ", "5"}},
         {"Content-Length : 5"}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        parseWholeAndAtEveryCut(row.strInput, row.uParserFlags, [&](const CHttpProtoParser& parser,
                                                                    const SFeedResult& result) {
            // ASSERT inside the lambda ends only this call of the check, so the remaining cuts are
            // still tried.
            ASSERT_TRUE(result.bOk) << result.strError;
            EXPECT_TRUE(parser.bHeadersDone);
            // No body follows these heads, so every byte of the input must be taken.
            EXPECT_EQ(row.strInput.size(), result.uConsumed);
            EXPECT_EQ(row.vecHeaders, parser.vecHeaders);
            EXPECT_EQ(row.vecLines, parser.vecHeaderLines);
        });
    }
    // A head rebuilt after a fold carries the joined value on one line.
    CHttpProtoParser parser(0);
    ASSERT_TRUE(feedPieces(parser, "HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\n\r\n", {}).bOk);
    EXPECT_EQ("HTTP/1.1 200 OK\r\nX-Long: one two\r\n\r\n", parser.buildHeaderText(false));
    CHttpProtoParser spaced(0);
    ASSERT_TRUE(feedPieces(spaced, "HTTP/1.1 200 OK\r\nContent-Length\t : 5\r\n\r\n", {}).bOk);
    EXPECT_EQ("5", spaced.getHeaderValue("content-length", true));
    // The name trimmed of "\t " is written with the usual ": ", so the rebuilt head reads
    // "Content-Length: 5".
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", spaced.buildHeaderText(false))
        << "written out as it was read";
}

// Values and the reason phrase in UTF-8 or Latin-1 come out of the record as they went in, wherever the
// pieces break (a piece may end inside a multi-byte character).
TEST(CHttpProtoParser, ObsTextIsKeptByteForByte) {
    struct SRow {
        const char* name;
        unsigned uParserFlags;
        std::string strInput;
        std::vector<HttpHeaderPair> vecHeaders;
    } rows[] = {
        {"response", 0,
         "HTTP/1.1 200 Gr\xF6\xDF"
         "e\r\nContent-Disposition: attachment; filename=\"r\xC3\xA9sum\xC3\xA9.txt\"\r\n"
         "Location: http://h/caf\xC3\xA9\r\nSet-Cookie: n=\xE9t\xE9\r\n\r\n",
         {{"Content-Disposition", "attachment; filename=\"r\xC3\xA9sum\xC3\xA9.txt\""},
          {"Location", "http://h/caf\xC3\xA9"},
          {"Set-Cookie", "n=\xE9t\xE9"}}},
        {"request", 1, "GET http://h/ HTTP/1.1\r\nCookie: n=caf\xC3\xA9\r\n\r\n",
         {{"Cookie", "n=caf\xC3\xA9"}}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        parseWholeAndAtEveryCut(row.strInput, row.uParserFlags, [&](const CHttpProtoParser& parser,
                                                                    const SFeedResult& result) {
            ASSERT_TRUE(result.bOk) << result.strError;
            EXPECT_EQ(row.vecHeaders, parser.vecHeaders);
            // Every value here starts right after one blank following its colon, so rebuilding
            // reproduces the input byte for byte, the reason phrase included.
            EXPECT_EQ(row.strInput, parser.buildHeaderText(false));
        });
    }
    CHttpProtoParser parser(0);
    // A whole feed of the response row, checked for the code and the full reason phrase with its
    // Latin-1 bytes.
    ASSERT_TRUE(feedPieces(parser, rows[0].strInput, {}).bOk);
    EXPECT_EQ(200, parser.getStatusCode());
    EXPECT_EQ("HTTP/1.1 200 Gr\xF6\xDF"
              "e",
              parser.getStatusLine());
}

// A head passed on speaks only of the connection it goes out on, which closes after it.
TEST(CHttpProtoParser, SetConnectionCloseReplacesTheFieldsOfTheOriginsConnection) {
    struct SRow {
        const char* name;
        std::vector<HttpHeaderPair> vecIn;
        std::vector<HttpHeaderPair> vecOut;
    } rows[] = {
        {"none: one is added", {{"A", "1"}}, {{"A", "1"}, {"Connection", "close"}}},
        {"keep-alive and its parameters",
         {{"Connection", "keep-alive"}, {"Keep-Alive", "timeout=15, max=100"}, {"B", "2"}},
         {{"Connection", "close"}, {"B", "2"}}},
        {"close already, in its place", {{"A", "1"}, {"connection", "close"}, {"B", "2"}},
         {{"A", "1"}, {"Connection", "close"}, {"B", "2"}}},
        {"named fields, any case, blanks around the options",
         {{"X-Hop", "1"}, {"Connection", " X-HOP ,\tupgrade,,"}, {"Upgrade", "h2c"}, {"X-Other", "2"}},
         {{"Connection", "close"}, {"X-Other", "2"}}},
        {"several Connection fields and Proxy-Connection",
         {{"Proxy-Connection", "keep-alive"}, {"Connection", "a"}, {"A", "1"}, {"CONNECTION", "b"}, {"B", "2"}},
         {{"Connection", "close"}}},
        {"framing fields stay when named",
         {{"Connection", "Content-Length, Transfer-Encoding"}, {"Content-Length", "5"},
          {"Transfer-Encoding", "gzip, chunked"}},
         {{"Connection", "close"}, {"Content-Length", "5"}, {"Transfer-Encoding", "gzip, chunked"}}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // http_SetConnectionClose edits the vector in place, so it works on a copy of the row's
        // input.
        std::vector<HttpHeaderPair> vec = row.vecIn;
        http_SetConnectionClose(&vec);
        EXPECT_EQ(row.vecOut, vec);
    }
}

TEST(CHttpProtoParser, SplitRequestAndHeaderLines) {
    // The third part is the rest of the line, blanks included.
    EXPECT_EQ((std::vector<std::string>{"GET", "/", "HTTP/1.1 x"}),
              http_SplitRequestLine("GET / HTTP/1.1 x"));
    // Two blanks in a row give an empty target rather than a failure; only fewer than two blanks
    // give no parts.
    EXPECT_EQ((std::vector<std::string>{"GET", "", "HTTP/1.1"}), http_SplitRequestLine("GET  HTTP/1.1"));
    EXPECT_TRUE(http_SplitRequestLine("GET /").empty());
    // The name keeps its trailing blank; only blanks after the first colon are dropped, and later
    // colons stay in the value.
    EXPECT_EQ(HttpHeaderPair("Name ", "v : w "), http_SplitHeaderLine("Name :   v : w "));
}

TEST(CHttpProtoParser, AbsentHeaderIsOneSharedUnchangeablePair) {
    CHttpProtoParser parser(1);
    const HttpHeaderPair& first = parser.findHeader("Range", true);
    // The temporary parser is gone after this line, yet the reference stays valid because the
    // absent pair is shared by all parsers.
    const HttpHeaderPair& second = CHttpProtoParser(0).findHeader("X", false);
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(first.first.empty() && first.second.empty());
    // The changing look-up gives null instead of the shared pair, so the absent header cannot be
    // written through it.
    EXPECT_EQ(nullptr, parser.findHeaderToChange("Range", true));
}

TEST(CHttpProtoParser, FindHeaderToChangeEditsTheFirstMatch) {
    CHttpProtoParser parser(0);
    ASSERT_TRUE(
        feedPieces(parser, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n", {}).bOk);
    HttpHeaderPair* pPair = parser.findHeaderToChange("CONTENT-LENGTH", true);
    ASSERT_NE(nullptr, pPair);
    // The change goes through the pointer into vecHeaders and shows in the rebuilt head.
    pPair->second = "77";
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 77\r\ncontent-length: 6\r\n\r\n",
              parser.buildHeaderText(false));
    // Case-sensitive, the look-up skips "Content-Length" and returns the second entry.
    EXPECT_EQ(&parser.vecHeaders[1], parser.findHeaderToChange("content-length", false));
}

TEST(CHttpProtoParser, FreshRecordBuildsEmptyHead) {
    // With nothing parsed the status line is empty, so the text is just its CR LF plus the final
    // empty line.
    EXPECT_EQ("\r\n\r\n", CHttpProtoParser(0).buildHeaderText(false));
    EXPECT_EQ("\r\n", CHttpProtoParser(0).buildHeaderText(true));
}

TEST(CHttpProtoParser, PlaceholderTextInHeaderIsWrittenAsReceived) {
    CHttpProtoParser parser(1);
    // A request whose name and value contain %2 and %1.
    ASSERT_TRUE(feedPieces(parser, "GET / HTTP/1.1\r\nX%2: v%1\r\n\r\n", {}).bOk);
    // The received %2 and %1 must come out literally; a value is not taken as a further
    // placeholder by the formatting of the rebuilt line.
    EXPECT_EQ("GET / HTTP/1.1\r\nX%2: v%1\r\n\r\n", parser.buildHeaderText(false));
}

TEST(CHttpProtoParser, IdentifyFailsOnFifthCallWithoutBytes) {
    CHttpProtoParser parser(0);
    std::string strError;
    unsigned uConsumed = 0;
    // Each empty call in the identify state raises the count; four of them are still allowed.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(parser.parse("", 0, &uConsumed, &strError));
    // The fifth empty call pushes the count over four and fails the parse for good.
    EXPECT_FALSE(parser.parse("", 0, &uConsumed, &strError));
    EXPECT_EQ("Iteration count for protocol identify exceeded 4.", strError);
    EXPECT_EQ(4u, parser.uState);
}

TEST(CHttpProtoParser, HeadLimitIs64KiB) {
    const std::string strStart = "GET / HTTP/1.1\r\nX: ";
    const std::string strEnd = "\r\n\r\n";
    // Start, filler and end add up to exactly 65536 bytes, the final CR LF included.
    const std::string strAtLimit =
        strStart + std::string(CHttpProtoParser::kMaxHeadBytes - strStart.size() - strEnd.size(), 'a') +
        strEnd;
    struct SRow {
        const char* name;
        std::string strInput;
        bool bOk;
    } rows[] = {
        {"exactly the limit", strAtLimit, true},
        {"one byte more", strStart + "b" + strAtLimit.substr(strStart.size()), false},
        {"many small headers",
         "GET / HTTP/1.1\r\n" +
             [] {
                 std::string s;
                 while (s.size() <= CHttpProtoParser::kMaxHeadBytes) s += "A: b\r\n";
                 return s;
             }() +
             "\r\n",
         false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A 1 MiB piece feeds the input whole; 256-byte and 1-byte pieces make the limit fall
        // inside a piece or between calls.
        for (size_t uPiece : {size_t(1 << 20), size_t(256), size_t(1)}) {
            std::vector<size_t> vecCuts;
            for (size_t i = uPiece; i < row.strInput.size(); i += uPiece) vecCuts.push_back(i);
            CHttpProtoParser parser(1);
            const SFeedResult result = feedPieces(parser, row.strInput, vecCuts);
            EXPECT_EQ(row.bOk, result.bOk);
            EXPECT_EQ(row.bOk, parser.bHeadersDone);
            // bHeadTooLong is set only when the failure is the head limit, and stays false on
            // success.
            EXPECT_EQ(!row.bOk, parser.bHeadTooLong);
            if (!row.bOk) {
                EXPECT_EQ("HTTP head longer than 65536 bytes.", result.strError);
            }
        }
    }
}

TEST(CHttpProtoParser, CopyIsIndependentAndKeepsCollectorState) {
    CHttpProtoParser parser(1);
    const std::string strIn = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    // The first 20 bytes hold the request line and "Host", so the copy is made with a partial line
    // in the collector.
    ASSERT_TRUE(feedPieces(parser, strIn.substr(0, 20), {}).bOk);
    CHttpProtoParser copy = parser;
    // The copy finishes the head from the collected "Host", which proves the collector's state was
    // copied too.
    ASSERT_TRUE(feedPieces(copy, strIn.substr(20), {}).bOk);
    EXPECT_TRUE(copy.bHeadersDone);
    // The original is untouched by the copy's parse.
    EXPECT_FALSE(parser.bHeadersDone);
    EXPECT_EQ("a", copy.getHeaderValue("Host", false));
}

TEST(CHttpProtoParser, FreeHelpers) {
    // Length 8 is passed, so the embedded NUL and 0xFF are copied and both written as '.', as is
    // 0x7F.
    EXPECT_EQ("a\r\n.b\t..", http_PrintableCopy("a\r\n\x7f"
                                                "b\t\x00\xff",
                                                8));
    std::string strGathered = "HT";
    // "HT" lacks two bytes of the four wanted, so only "TP" of "TP/1" is taken.
    EXPECT_EQ(2u, http_GatherBytes("TP/1", 4, 4, &strGathered));
    EXPECT_EQ("HTTP", strGathered);
    // Once four bytes are gathered, nothing more is taken.
    EXPECT_EQ(0u, http_GatherBytes("x", 1, 4, &strGathered));
    // Only ASCII A to Z change; the byte 0xC9 stays as it is.
    EXPECT_EQ("content-type 1\xc9", http_LowerCopy("Content-TYPE 1\xc9"));
    // With bKeepBreaks a real LF follows the escaped "\n", and the CR is only escaped.
    EXPECT_EQ("a\\r\\n\nb", http_EscapeLineEnds("a\r\nb", true));
    EXPECT_EQ("a\\r\\nb", http_EscapeLineEnds("a\r\nb", false));
    const std::vector<HttpHeaderPair> vec = {{"A", "1"}, {"B", "2"}};
    EXPECT_EQ("> A: 1|> B: 2|", http_HeadersToString(vec, "> ", "|"));
    // The case-insensitive look-up finds "B"; the case-sensitive one below gets the empty value.
    EXPECT_EQ("2", http_GetHeaderValue("b", true, vec));
    EXPECT_EQ("", http_GetHeaderValue("b", false, vec));
}

}  // namespace

namespace {

// Random heads made of likely pieces (and stray bytes) give the same record and the same verdict
// whether fed whole or in random pieces.
TEST(CHttpProtoParser, RandomHeadsParseAlikeWholeAndInPieces) {
    // Parser-relevant fragments, stray CR, LF, TAB, 0x01 and 0x80, so random heads reach both good
    // and failing paths.
    const char* const pieces[] = {"GET ", "HTTP/1.1", " 200 ", "\r\n", "\r",   "\n",   "Host: a", ":",
                                  " ",    "x",        "\x80",  "\t",   "\x01", "HTTP", "/",       "404"};
    // Fixed seed: every run builds the same 3000 inputs, so a failure can be repeated by its round
    // number.
    std::mt19937 rng(12345);
    for (int iRound = 0; iRound < 3000; ++iRound) {
        std::string strInput;
        // 0 to 11 pieces, so empty and partial inputs are covered too.
        const int nPieces = static_cast<int>(rng() % 12);
        for (int i = 0; i < nPieces; ++i) strInput += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        // Even values make a response parser and odd values a request parser.
        const unsigned uFlags = rng() % 2;
        SCOPED_TRACE(testing::Message() << "round " << iRound << " flags " << uFlags << ": " << strInput);

        CHttpProtoParser whole(uFlags);
        const SFeedResult wholeResult = feedPieces(whole, strInput, {});
        std::vector<size_t> vecCuts;
        // Cuts 1 to 5 bytes apart, starting at 0, so the first call is always empty.
        for (size_t uPos = 0; uPos < strInput.size(); uPos += 1 + rng() % 5) vecCuts.push_back(uPos);
        CHttpProtoParser split(uFlags);
        const SFeedResult splitResult = feedPieces(split, strInput, vecCuts);

        ASSERT_EQ(wholeResult.bOk, splitResult.bOk);
        ASSERT_EQ(whole.uState, split.uState);
        // Even in a failure the pieces must never take more bytes than there are.
        ASSERT_LE(splitResult.uConsumed, strInput.size());
        if (wholeResult.bOk) {
            ASSERT_EQ(wholeResult.uConsumed, splitResult.uConsumed);
            ASSERT_EQ(wholeResult.uFlags, splitResult.uFlags);
        } else {
            // A failure must give the same error text however the input was cut.
            ASSERT_EQ(wholeResult.strError, splitResult.strError);
        }
        ASSERT_EQ(whole.vecHeaders, split.vecHeaders);
        ASSERT_EQ(whole.vecRequestLine, split.vecRequestLine);
        ASSERT_EQ(whole.strStatusLine, split.strStatusLine);
        // A CR or LF inside a stored header line would fail the parse, so none may ever be kept.
        for (const std::string& strLine : split.vecHeaderLines)
            ASSERT_EQ(std::string::npos, strLine.find_first_of("\r\n"));
    }
}

}  // namespace
