/*
 * Checks the response-length rules and the Content-Range parser against tables of named rows;
 * SCOPED_TRACE names the row behind each failure. Each head is built by parsing complete header
 * text with CHttpProtoParser and is then handed to getFullContentLength, getBodyLength and the
 * transfer-coding helpers. The tables pin down the precedence the header declares. A named
 * transfer coding cancels every length. A 206, or a head without Content-Length, prefers a
 * Content-Range with a known end. Otherwise Content-Length wins, and text that is not a number
 * counts as 0.
 */
#include "proxy/HttpContentLength.h"

#include "net/CHttpProtoParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A response-side head parsed from text; the text must be a complete head.
CHttpProtoParser parsedHead(const std::string& strHead) {
    // Flags 0 leave out CHttpProtoParser::kFlagRequest, which the request test at the end passes
    // instead.
    CHttpProtoParser head(0);
    unsigned uConsumed = 0;
    std::string strError;
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; a failed parse is reported with the parser's error text, and the head is returned
    // either way.
    EXPECT_TRUE(head.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError))
        << strError;
    // The head must be complete, up to the blank line that ends it; otherwise the length checks
    // would run on a partial head.
    EXPECT_TRUE(head.bHeadersDone);
    return head;
}

TEST(ParseContentRange, AcceptsAndRefuses) {
    struct Row {
        const char* name;
        const char* text;
        bool bOk;
        uint64_t uuBegin, uuEnd;
        bool bEndPresent, bSizeKnown;
        uint64_t uuFileSize, uuRangeSize;
    };
    const Row rows[] = {
        {"full form", "bytes 0-499/1234", true, 0, 500, true, true, 1234, 500},
        {"unknown size", "0-499/*", true, 0, 500, true, false, 0, 500},
        {"no last byte", "bytes 500-/1000", true, 500, 1000, true, true, 1000, 500},
        {"unit in capitals", "BYTES 1-2/3", true, 1, 3, true, true, 3, 2},
        {"unit without blank", "bytes100-199/1000", true, 100, 200, true, true, 1000, 100},
        {"size with line end", "bytes 0-9/10\r\n", true, 0, 10, true, true, 10, 10},
        {"unsatisfied range has no dash", "bytes */1000", false, 0, 0, false, false, 0, 0},
        {"nothing known", "bytes 5-*/*", true, 5, 0, false, false, 0, 0},
        {"largest last byte", "bytes 0-18446744073709551614/*", true, 0, 18446744073709551615u, true, false,
         0, 18446744073709551615u},
        {"last byte below first", "bytes 5-3/10", false, 0, 0, false, false, 0, 0},
        {"begin not a digit", "bytes x-1/2", false, 0, 0, false, false, 0, 0},
        {"no slash", "bytes 0-10", false, 0, 0, false, false, 0, 0},
        {"slash before dash", "bytes 0/10-5", false, 0, 0, false, false, 0, 0},
        {"empty", "", false, 0, 0, false, false, 0, 0},
        {"unit only", "bytes", false, 0, 0, false, false, 0, 0},
        {"begin with letters after digits", "bytes 1x-5/10", false, 0, 0, false, false, 0, 0},
        {"size not a number", "bytes 0-5/1z", false, 0, 0, false, false, 0, 0},
        {"last byte cannot take one more", "bytes 0-18446744073709551615/*", false, 0, 0, false, false, 0, 0},
        {"begin beyond 64 bits", "bytes 18446744073709551616-1/2", false, 0, 0, false, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SContentRange range;
        range.uuBegin = 77;  // must be reset
        ASSERT_EQ(parseContentRange(row.text, &range, false), row.bOk);
        // Refused rows check only the return value; their fields are not compared.
        if (!row.bOk) continue;
        EXPECT_EQ(range.uuBegin, row.uuBegin);
        EXPECT_EQ(range.uuEnd, row.uuEnd);
        EXPECT_EQ(range.bEndPresent, row.bEndPresent);
        EXPECT_EQ(range.bSizeKnown, row.bSizeKnown);
        EXPECT_EQ(range.uuFileSize, row.uuFileSize);
        EXPECT_EQ(range.uuRangeSize, row.uuRangeSize);
    }
}

TEST(ParseContentRange, DebugPrintsTheParts) {
    SContentRange range;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(parseContentRange("bytes 1-2/3", &range, true));
    const std::string strOut = testing::internal::GetCapturedStdout();
    // For "bytes 1-2/3" each text part is printed before its number: uuEnd 3 is the last byte 2
    // plus one, uuRangeSize is 3 - 1 = 2, and the booleans print as 1.
    EXPECT_EQ(strOut,
              "strBgn:      [1]\nuuBegin:     [1]\nstrLastByte: [2]\nuuEnd:       [3]\nstrFSiz:     [3]\n"
              "uuFileSize:  [3]\nbEndPresent: [1]\nbSizeKnown:  [1]\nuuRangeSize: [2]\n");
}

TEST(ResponseLength, FullAndBodyLength) {
    struct Row {
        const char* name;
        std::string strHead;
        bool bFullOk;
        uint64_t uuFull;
        bool bBodyOk;
        uint64_t uuBody;
    };
    // In "206 range before length", the range 100-199 gives the body 100, while the full length
    // stays at Content-Length 5. "part of a file" covers 0-499 of 1000, so it gives no full length
    // but a body of 500. In "206 with a bad range", "bytes x" does not parse, so the body falls
    // back to Content-Length 5. In the last row "," names no coding, so the range still gives the
    // body 10; yet 0-9 of 100 is not the whole file, so there is no full length.
    const Row rows[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", true, 42, true, 42},
        {"name in lower case", "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\n", true, 7, true, 7},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", true, 0, true, 0},
        {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", true, 0, true, 0},
        {"whole file by range", "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-999/1000\r\n\r\n", true, 1000,
         true, 1000},
        {"part of a file", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-499/1000\r\n\r\n", false, 0, true,
         500},
        {"206 range before length",
         "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\nContent-Range: bytes 100-199/1000\r\n\r\n", true, 5,
         true, 100},
        {"206 with a bad range",
         "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\nContent-Range: bytes x\r\n\r\n", true, 5, true, 5},
        {"nothing", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", false, 0, false, 0},
        // A transfer coding frames the body, by its chunks or by the close: no "Content-Length" and no
        // "Content-Range" gives it a length then.
        {"206, chunked, whole-file range",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nTransfer-Encoding: chunked\r\n\r\n",
         false, 0, false, 0},
        {"206, gzip, part of a file",
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip\r\nContent-Range: bytes 0-9/100\r\n\r\n",
         false, 0, false, 0},
        {"206, gzip, length and range",
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip\r\nContent-Length: 10\r\n"
         "Content-Range: bytes 0-9/100\r\n\r\n",
         false, 0, false, 0},
        {"200, a coding and a length",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 22\r\n\r\n", false, 0, false, 0},
        {"200, a coding, a length and a whole-file range",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 22\r\n"
         "Content-Range: bytes 0-999/1000\r\n\r\n",
         false, 0, false, 0},
        {"a field without a coding names none",
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: ,\r\nContent-Range: bytes 0-9/100\r\n\r\n",
         false, 0, true, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CHttpProtoParser head = parsedHead(row.strHead);
        // Every row is checked, so that a failure shows each row the rule gets wrong.
        uint64_t uu = 99;
        const bool bFullOk = getFullContentLength(&head, &uu);
        EXPECT_EQ(bFullOk, row.bFullOk);
        // The value is compared only when both the call and the row report success; a disagreement
        // about success has already failed the line above.
        if (bFullOk && row.bFullOk) {
            EXPECT_EQ(uu, row.uuFull);
        }
        uu = 99;
        const bool bBodyOk = getBodyLength(&head, &uu);
        EXPECT_EQ(bBodyOk, row.bBodyOk);
        if (bBodyOk && row.bBodyOk) {
            EXPECT_EQ(uu, row.uuBody);
        }
    }
}

// The transfer coding applied last frames the body: chunked, by its chunks; any other, by the close. A
// head that names a coding has no length by "Content-Length".
TEST(TransferCodings, TheFinalCodingFramesTheBody) {
    struct Row {
        const char* name;
        std::string strFields;
        size_t uField;  // of the final coding, counted among the head's fields
        size_t uStart;
        const char* szCoding;
        bool bChunked;
    };
    const size_t kNone = SFinalCoding::kNone;
    // Offsets count from the first character of the field's value. In "gzip, br, chunked" the
    // final coding starts at 10. In "GZIP ,\tChunked \t" it starts at 7, past the blank, the comma
    // and the TAB. "chunked;x=1" is taken whole as one coding that is not "chunked", so that body
    // ends with the connection.
    const Row rows[] = {
        {"chunked alone", "Transfer-Encoding: chunked\r\n", 1, 0, "chunked", true},
        {"gzip, chunked in one field", "Transfer-Encoding: gzip, chunked\r\n", 1, 6, "chunked", true},
        {"gzip and chunked as two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 2, 0,
         "chunked", true},
        {"capitals, blanks and TABs", "transfer-encoding: GZIP ,\tChunked \t\r\n", 1, 7, "Chunked", true},
        {"empty elements after the last coding", "Transfer-Encoding: gzip, chunked, ,\r\n", 1, 6, "chunked",
         true},
        {"a last field without a coding", "Transfer-Encoding: gzip, chunked\r\nTransfer-Encoding: ,\r\n", 1,
         6, "chunked", true},
        {"chunked, gzip", "Transfer-Encoding: chunked, gzip\r\n", 1, 9, "gzip", false},
        {"chunked and gzip as two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 2, 0,
         "gzip", false},
        {"chunked with a parameter", "Transfer-Encoding: chunked;x=1\r\n", 1, 0, "chunked;x=1", false},
        // The last comma of a list ends the codings before the final one, not the first.
        {"three codings in one field", "Transfer-Encoding: gzip, br, chunked\r\n", 1, 10, "chunked", true},
        {"three codings, the last one not chunked", "Transfer-Encoding: chunked, br, gzip\r\n", 1, 13, "gzip",
         false},
        // chunked named more than once at the end is still the final coding that frames the body.
        {"chunked twice as two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 2, 0,
         "chunked", true},
        {"chunked twice in one field, any case", "Transfer-Encoding: Chunked, CHUNKED\r\n", 1, 9, "CHUNKED",
         true},
        {"only empty elements", "Transfer-Encoding:  , \r\n", kNone, 0, "", false},
        {"no field", "", kNone, 0, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every head carries "Content-Length: 5" as field 0, so the first Transfer-Encoding field
        // has index 1.
        const CHttpProtoParser head =
            parsedHead("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + row.strFields + "\r\n");
        const SFinalCoding coding = http_FindFinalCoding(&head);
        EXPECT_EQ(coding.uField, row.uField);
        EXPECT_EQ(coding.uStart, row.uStart);
        EXPECT_EQ(coding.strCoding, row.szCoding);
        EXPECT_EQ(http_HasTransferCoding(&head), row.uField != kNone);
        EXPECT_EQ(http_IsChunkedFraming(&head), row.bChunked);
        uint64_t uu = 99;
        // The length calls must fail exactly when a coding is named, although every head has
        // Content-Length 5.
        EXPECT_EQ(getBodyLength(&head, &uu), row.uField == kNone);
        EXPECT_EQ(getFullContentLength(&head, &uu), row.uField == kNone);
    }
}

TEST(ResponseLength, RequestHeadHasNoBodyLength) {
    // A request head has a request line and no status code, so getBodyLength refuses it even with
    // "Content-Length: 5".
    CHttpProtoParser request(CHttpProtoParser::kFlagRequest);
    const std::string strHead = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    unsigned uConsumed = 0;
    std::string strError;
    ASSERT_TRUE(request.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError));
    uint64_t uu = 0;
    EXPECT_FALSE(getBodyLength(&request, &uu));
}

}  // namespace
