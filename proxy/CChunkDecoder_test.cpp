/*
 * Checks the decoder against a table of inputs. Each input is fed whole, in pieces of 1, 2, 3 and
 * 7 bytes, and cut in two at every offset, so every state can be interrupted between feeds and
 * must give the same data, byte count and end. The feed helper stops offering input once the
 * decoder takes less than it was offered, as a caller would on an ended or broken body. Two more
 * tests cover a chunk much larger than a piece and check that nothing is taken after the end or a
 * break.
 */
#include "proxy/CChunkDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class EEnd { Complete, Broken, Open };

// Lets googletest print an EEnd by name in failure messages.
void PrintTo(EEnd eEnd, std::ostream* pOut) {
    *pOut << (eEnd == EEnd::Complete ? "Complete" : eEnd == EEnd::Broken ? "Broken" : "Open");
}

struct SFed {
    std::string strData;     // the decoded data
    size_t uTaken = 0;       // bytes the decoder took in all
    EEnd eEnd = EEnd::Open;  // how it stands after the input
    bool bLastChunk = false;
};

// Feeds the input in pieces of uPiece bytes (0: whole); a piece is fed until the decoder stops taking.
SFed feed(const std::string& strInput, size_t uPiece) {
    CChunkDecoder decoder;
    std::vector<char> out;
    SFed fed;
    // The loop ends when the input runs out or when the decoder refuses part of a piece; input
    // left over stays untaken and shows in uTaken.
    for (size_t uPos = 0; uPos < strInput.size();) {
        const size_t uSize = uPiece == 0 ? strInput.size() - uPos : std::min(uPiece, strInput.size() - uPos);
        const size_t uTaken = decoder.feed(strInput.data() + uPos, uSize, &out);
        fed.uTaken += uTaken;
        uPos += uTaken;
        if (uTaken < uSize) break;
    }
    fed.strData.assign(out.begin(), out.end());
    fed.eEnd = decoder.isComplete() ? EEnd::Complete : decoder.isBroken() ? EEnd::Broken : EEnd::Open;
    fed.bLastChunk = decoder.hasLastChunk();
    // Complete and broken come from the one state, so both at once would mean the queries
    // disagree.
    EXPECT_FALSE(decoder.isComplete() && decoder.isBroken());
    return fed;
}

struct SRow {
    const char* name;
    std::string strInput;
    EEnd eEnd;
    std::string strData;
    size_t uTaken;  // bytes taken of the input
    bool bLastChunk;
};

// Each uTaken is traced through the framing. For "two chunks, hex sizes" it is 3 for "4\r\n", 6
// for "abcd\r\n", 3 for "a\r\n", 12 for the ten digits and CR LF, and 5 for the last chunk and
// empty line, 29 in all. For "junk after the size" only "4 " is taken before "x" breaks it.
std::vector<SRow> rows() {
    const std::string strHello = "5\r\nhello\r\n0\r\n\r\n";
    return {
        {"one chunk", strHello, EEnd::Complete, "hello", strHello.size(), true},
        {"bytes after the end are not taken", strHello + "HTTP/1.1", EEnd::Complete, "hello", strHello.size(),
         true},
        {"two chunks, hex sizes", "4\r\nabcd\r\na\r\n0123456789\r\n0\r\n\r\n", EEnd::Complete,
         "abcd0123456789", 29, true},
        {"upper-case hex and leading zeros", "000A\r\n0123456789\r\n00\r\n\r\n", EEnd::Complete, "0123456789",
         24, true},
        {"extensions after blanks", "5 \t;a=b;c\r\nhello\r\n0;last\r\n\r\n", EEnd::Complete, "hello", 28,
         true},
        // What one size line had is not carried into the next one.
        {"blanks before an extension, then a bare size", "5 ;x\r\nhello\r\n0\r\n\r\n", EEnd::Complete,
         "hello", 18, true},
        {"empty size line after a chunk", "4\r\nabcd\r\n\r\n\r\n", EEnd::Broken, "abcd", 9, false},
        {"trailer section", "5\r\nhello\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\n", EEnd::Complete, "hello", 29, true},
        {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", EEnd::Complete, "\r\n\r\n", 14, true},
        {"empty body", "0\r\n\r\n", EEnd::Complete, "", 5, true},
        {"cut inside the data", "9\r\nabcd", EEnd::Open, "abcd", 7, false},
        {"no last chunk yet", "4\r\nabcd\r\n", EEnd::Open, "abcd", 9, false},
        {"trailer section not ended", "4\r\nabcd\r\n0\r\nX-T: 1\r\n", EEnd::Open, "abcd", 20, true},
        {"empty input", "", EEnd::Open, "", 0, false},
        {"no size digits", "zz\r\nabcd\r\n", EEnd::Broken, "", 0, false},
        {"junk after the size", "4 x\r\nabcd\r\n", EEnd::Broken, "", 2, false},
        {"blank without an extension", "4 \r\nabcd\r\n", EEnd::Broken, "", 2, false},
        {"blank inside the size", "1 0\r\n", EEnd::Broken, "", 2, false},
        {"size line ended by LF alone", "4\nabcd\r\n", EEnd::Broken, "", 1, false},
        {"LF inside an extension", "4;a\nb\r\nabcd\r\n", EEnd::Broken, "", 3, false},
        {"data longer than its size", "2\r\nabcd\r\n0\r\n\r\n", EEnd::Broken, "ab", 5, false},
        {"size of 2^64", "10000000000000000\r\n", EEnd::Broken, "", 16, false},
        {"largest size", "FFFFFFFFFFFFFFFF\r\nab", EEnd::Open, "ab", 20, false},
        {"trailer line ended by LF alone", "0\r\nX: 1\n\r\n", EEnd::Broken, "", 7, true},
        {"empty line ended by LF alone", "0\r\n\n", EEnd::Broken, "", 3, true},
    };
}

TEST(CChunkDecoder, TableWholeAtEverySplitAndByteByByte) {
    for (const SRow& row : rows()) {
        SCOPED_TRACE(row.name);
        // A piece size of zero feeds the whole input at once.
        for (size_t uPiece : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
            SCOPED_TRACE(uPiece);
            const SFed fed = feed(row.strInput, uPiece);
            EXPECT_EQ(row.eEnd, fed.eEnd);
            EXPECT_EQ(row.strData, fed.strData);
            EXPECT_EQ(row.uTaken, fed.uTaken);
            EXPECT_EQ(row.bLastChunk, fed.bLastChunk);
        }
        // Cut once at every offset.
        for (size_t uCut = 1; uCut < row.strInput.size(); ++uCut) {
            SCOPED_TRACE(uCut);
            CChunkDecoder decoder;
            std::vector<char> out;
            size_t uTaken = decoder.feed(row.strInput.data(), uCut, &out);
            // The rest is offered only if the first part was all taken, matching what the helper
            // does.
            if (uTaken == uCut)
                uTaken += decoder.feed(row.strInput.data() + uCut, row.strInput.size() - uCut, &out);
            EXPECT_EQ(row.uTaken, uTaken);
            EXPECT_EQ(row.strData, std::string(out.begin(), out.end()));
            EXPECT_EQ(row.eEnd == EEnd::Complete, decoder.isComplete());
            EXPECT_EQ(row.eEnd == EEnd::Broken, decoder.isBroken());
        }
    }
}

TEST(CChunkDecoder, LargeChunksAreCopiedWhole) {
    // 3 MiB of data, written as the size line "300000\r\n" and fed in 64 KiB pieces, so one chunk
    // spans many feeds through the bulk-copy path.
    const std::string strData(3 << 20, 'x');
    char szSize[32];
    std::snprintf(szSize, sizeof szSize, "%zx\r\n", strData.size());
    const std::string strInput = szSize + strData + "\r\n0\r\n\r\n";
    const SFed fed = feed(strInput, 65536);
    EXPECT_EQ(EEnd::Complete, fed.eEnd);
    // EXPECT_TRUE on the comparison keeps a failure from printing both 3 MiB strings.
    EXPECT_TRUE(fed.strData == strData);
    EXPECT_EQ(strInput.size(), fed.uTaken);
}

TEST(CChunkDecoder, NothingIsTakenAfterTheEndOrABreak) {
    CChunkDecoder decoder;
    std::vector<char> out;
    // Only the five bytes of the empty body are taken; the next feed, after Done, takes none.
    EXPECT_EQ(5u, decoder.feed("0\r\n\r\nmore", 9, &out));
    EXPECT_EQ(0u, decoder.feed("1\r\na\r\n", 6, &out));
    EXPECT_TRUE(out.empty());
    CChunkDecoder broken;
    // "x" is not a hex digit and no digit came before it, so the decoder breaks on the first byte
    // and takes nothing, then or later.
    EXPECT_EQ(0u, broken.feed("x", 1, &out));
    EXPECT_EQ(0u, broken.feed("1\r\na\r\n", 6, &out));
    EXPECT_TRUE(broken.isBroken());
    EXPECT_TRUE(out.empty());
}

}  // namespace
