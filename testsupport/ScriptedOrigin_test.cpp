/*
 * Tests ScriptedOrigin's static helpers that build chunked bodies and response heads, then runs an
 * origin that no client ever reaches. That origin must settle, count no connections and record no
 * requests, and it must still stop cleanly while a hold step is pending.
 */
#include "testsupport/ScriptedOrigin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ScriptedOrigin;

TEST(ScriptedOrigin, ResponseTexts) {
    struct Row {
        const char* name;
        std::string strBody;
        std::size_t uChunk;
        std::string strChunked;
    };
    const Row rows[] = {
        {"even pieces", "abcdef", 3, "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"},
        {"short last piece", "abcde", 2, "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n"},
        {"hex sizes", std::string(26, 'x'), 26, "1a\r\n" + std::string(26, 'x') + "\r\n0\r\n\r\n"},
        {"empty body", "", 4, "0\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A size line is the piece length in hex, so 26 bytes give "1a". Five bytes in pieces of 2
        // give 2, 2 and 1. Every body ends with the "0" chunk and a blank line, which is all an
        // empty body produces.
        EXPECT_EQ(ScriptedOrigin::chunked(row.strBody, row.uChunk), row.strChunked);
    }
    EXPECT_EQ(ScriptedOrigin::head("200 OK", "A: b\r\n"), "HTTP/1.1 200 OK\r\nA: b\r\n\r\n");
}

TEST(ScriptedOrigin, SettledWithoutClientsAndStopsWhileHolding) {
    ScriptedOrigin origin;
    // The port is already nonzero before start().
    ASSERT_NE(origin.port(), 0u);
    // The step is scripted before start() runs the origin.
    origin.readRequest().hold();
    origin.start();
    EXPECT_TRUE(origin.waitSettled(1000));
    EXPECT_EQ(origin.connections(), 0u);
    EXPECT_TRUE(origin.requests().empty());
    // The destructor ends the thread wherever it is.
}

}  // namespace
