/*
 * Checks the three HTTP text helpers against tables of rows, each run under SCOPED_TRACE so that a
 * failure names its row. The response table covers the choice of body and the Content-Length line;
 * the request table covers the method fallback and when a Range line appears; the range table
 * probes the blank limit, the digit cap, the 64-bit overflow edges and the resetting of outputs on
 * failure.
 */
#include "net/HttpMessageTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpMessageTexts, MakeResponse) {
    struct SRow {
        const char* name;
        const char* szCode;
        const char* szReason;
        unsigned uFlags;
        const char* szBody;
        const char* szExpected;
    } rows[] = {
        {"status text as body", "404", "Not Found", 0, nullptr,
         "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 13\r\n\r\n404 Not Found"},
        {"empty body uses status text", "500", "Internal Server Error(1)", 0, "",
         "HTTP/1.1 500 Internal Server Error(1)\r\nConnection: close\r\nContent-Length: 28\r\n\r\n500 "
         "Internal Server Error(1)"},
        {"one blank body", "200", "OK", 0, " ",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n "},
        {"no body flag", "404", "Not Found", 1, "ignored",
         "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"},
        {"reason kept as given", "400", "Bad Request4", 0, "x",
         "HTTP/1.1 400 Bad Request4\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The output starts as "old" so each row also proves the text is replaced, not appended.
        std::string strOut = "old";
        // The returned reference must be the very string passed in, not another one.
        EXPECT_EQ(&strOut, &http_MakeResponse(&strOut, row.szCode, row.szReason, row.uFlags, row.szBody));
        EXPECT_EQ(row.szExpected, strOut);
    }
}

TEST(HttpMessageTexts, BuildGetRequest) {
    // These are the four lines every request carries between Host and the optional Range line.
    const std::string strFixed =
        "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n";
    // In the "range beyond int" row, 23 nines still give a Range line, since only a nonzero digit
    // is looked for, never the size of the number.
    struct SRow {
        const char* name;
        const char* szRange;
        const char* szMethod;
        std::string strExpected;
    } rows[] = {
        {"plain GET", nullptr, nullptr, "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "\r\n"},
        {"empty method is GET", "", "", "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "\r\n"},
        {"POST", nullptr, "POST", "POST /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "\r\n"},
        {"range zero", "00", nullptr, "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "\r\n"},
        {"range 12", "12", nullptr,
         "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "Range: bytes=12-\r\n\r\n"},
        {"range beyond int", "99999999999999999999999", nullptr,
         "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed +
             "Range: bytes=99999999999999999999999-\r\n\r\n"},
        {"range not a number", "abc", nullptr,
         "GET /a?b HTTP/1.1\r\nHost: h.example\r\n" + strFixed + "\r\n"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string strOut;
        http_BuildGetRequest(&strOut, "h.example", "/a?b", row.szRange, row.szMethod);
        EXPECT_EQ(row.strExpected, strOut);
    }
}

TEST(HttpMessageTexts, ParseRangeValue) {
    // One more than this, ending in ...616, must fail as beyond 64 bits.
    const std::string str20 = "18446744073709551615";  // 2^64 - 1
    // Failure rows expect all outputs empty. Five blanks after '-' still succeed with no last
    // byte, because the cursor stops on the fifth blank and no digit follows; five after '=' or
    // before '-' fail. A run of 100 zeros and then 7 is 101 digits, under the 128 cap, and its
    // value fits.
    struct SRow {
        const char* name;
        std::string strValue;
        bool bOk;
        std::string strFirst;
        bool bHasLast;
        std::string strLast;
    } rows[] = {
        {"closed range", "bytes=0-99", true, "0", true, "99"},
        {"open range", "bytes=100-", true, "100", false, ""},
        {"four blanks around each part", "bytes=    5    -    9", true, "5", true, "9"},
        {"five blanks after =", "bytes=     5-9", false, "", false, ""},
        {"five blanks before -", "bytes=5     -9", false, "", false, ""},
        {"five blanks after - ignore last", "bytes=5-     9", true, "5", false, ""},
        {"two ranges", "bytes=1-2,5-9", true, "1", true, "2"},
        {"suffix range", "bytes=-500", false, "", false, ""},
        {"no equals", "bytes 0-1", false, "", false, ""},
        {"no dash", "bytes=12", false, "", false, ""},
        {"unit not examined", "lines=3-4", true, "3", true, "4"},
        {"largest 64-bit first", "bytes=" + str20 + "-", true, str20, false, ""},
        {"first beyond 64 bits", "bytes=18446744073709551616-", false, "", false, ""},
        {"last beyond 64 bits", "bytes=0-99999999999999999999", false, "", false, ""},
        {"leading zeros fit", "bytes=" + std::string(100, '0') + "7-", true, std::string(100, '0') + "7",
         false, ""},
        {"129 digits", "bytes=" + std::string(129, '0') + "-", false, "", false, ""},
        {"empty", "", false, "", false, ""},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The outputs are preset to stale values so every row also checks that they are
        // overwritten or cleared, failures included.
        std::string strFirst = "stale";
        SHttpRangeEnd last{true, "stale"};
        EXPECT_EQ(row.bOk, http_ParseRangeValue(row.strValue.c_str(), &strFirst, &last));
        EXPECT_EQ(row.strFirst, strFirst);
        EXPECT_EQ(row.bHasLast, last.bHasLast);
        EXPECT_EQ(row.strLast, last.strLast);
        // Repeating the call with no outputs must give the same result, covering the paths where
        // both pointers are null.
        EXPECT_EQ(row.bOk, http_ParseRangeValue(row.strValue.c_str()));
    }
}

}  // namespace
