/*
 * Tests HfFile on real files. It covers positioned reads appended to a caller's buffer, the
 * counted opens and closes of a named file, the destructor's close, and the refusal of paths that
 * are not regular files. It also checks that a wrapped stream is never opened or closed. One row
 * table runs each short, full, end-of-file and zero-length case through both read overloads.
 */
#include "foundation/HfFile.h"

#include "platform/Files.h"
#include "platform/FileTestHooks.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hef::HfFile;
using testsupport::TempDir;

std::string hundredBytes() {
    std::string s;
    for (int i = 0; i < 100; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

TEST(HfFile, ReadsLikeTheFileServer) {
    TempDir dir;
    const std::string path = dir.write("f", hundredBytes());
    // An empty path with no flags opens nothing. strPath is set afterwards and used by the
    // explicit open.
    HfFile file("", 0);
    EXPECT_EQ(file.getFILE(), nullptr);
    file.strPath = path;
    ASSERT_TRUE(file.open("rb"));
    EXPECT_STREQ(file.getName(), path.c_str());
    EXPECT_EQ(file.getSize64(), 100u);
    // The leading '#' shows that read appends after existing bytes. Bytes 10 to 14 are "klmno".
    std::vector<char> buf = {'#'};
    const std::uint64_t uuPos = 10;
    ASSERT_TRUE(file.read(&uuPos, 5, &buf, false, nullptr));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "#klmno");
    file.close();
    EXPECT_EQ(file.getFILE(), nullptr);
}

TEST(HfFile, ShortReadsNeverLeavePadding) {
    TempDir dir;
    const std::string path = dir.write("f", hundredBytes());
    HfFile file(path.c_str(), HfFile::OPEN_READ);
    ASSERT_NE(file.getFILE(), nullptr);
    struct Row {
        const char* name;
        std::uint64_t uuPos;
        unsigned uLen;
        bool bAllowShort;
        bool bOk;
        unsigned uRead;
        std::string appended;
    };
    const std::string all = hundredBytes();
    // At 90 in a 100-byte file, a 100-byte request gets 10 bytes. Without bAllowShort that fails
    // and the buffer keeps only "xy". uLen 0 counts as a short read when short reads are refused.
    const Row rows[] = {
        {"short read allowed", 90, 100, true, true, 10, all.substr(90)},
        {"short read refused", 90, 100, false, false, 10, ""},
        {"full read", 0, 100, false, true, 100, all},
        {"at the end, allowed", 100, 5, true, true, 0, ""},
        {"at the end, refused", 100, 5, false, false, 0, ""},
        {"zero bytes refused", 0, 0, false, false, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char> buf = {'x', 'y'};
        // uRead starts non-zero, so each row shows that read wrote the count, including 0.
        unsigned uRead = 12345;
        EXPECT_EQ(file.read(&row.uuPos, row.uLen, &buf, row.bAllowShort, &uRead), row.bOk);
        EXPECT_EQ(uRead, row.uRead);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), "xy" + row.appended);
        const std::vector<char> v = file.read(&row.uuPos, row.uLen, row.bAllowShort);
        EXPECT_EQ(std::string(v.begin(), v.end()), row.appended);
    }
}

TEST(HfFile, FailedPositionLeavesTheBufferAlone) {
    // With no open stream the seek fails, and read returns before touching the buffer but after
    // zeroing the count.
    HfFile file("", 0);
    std::vector<char> buf = {'q'};
    unsigned uRead = 7;
    const std::uint64_t uuPos = 0;
    EXPECT_FALSE(file.read(&uuPos, 4, &buf, true, &uRead));
    EXPECT_EQ(uRead, 0u);
    EXPECT_EQ(buf, std::vector<char>{'q'});
    EXPECT_EQ(file.getSize64(), 0u);
}

TEST(HfFile, OpensCountAndTheLastCloseCloses) {
    TempDir dir;
    const std::string path = dir.write("f", "abc");
    HfFile file(path.c_str(), 0);
    ASSERT_TRUE(file.open("rb"));
    std::FILE* pFirst = file.getFILE();
    // "wb" would truncate the file. The unchanged content shows the mode of a second open is never
    // used.
    ASSERT_TRUE(file.open("wb")) << "a second open only counts";
    EXPECT_EQ(file.getFILE(), pFirst);
    EXPECT_EQ(TempDir::read(path), "abc") << "the second mode was ignored";
    file.close();
    EXPECT_NE(file.getFILE(), nullptr);
    file.close();
    EXPECT_EQ(file.getFILE(), nullptr);
    // A third close finds the count at 0 and does nothing.
    file.close();
    EXPECT_EQ(file.nOpenCount, 0);
}

TEST(HfFile, DestructionClosesAnOpenStream) {
    TempDir dir;
    const std::string path = dir.file("w");
    {
        HfFile file(path.c_str(), HfFile::OPEN_WRITE);
        ASSERT_NE(file.getFILE(), nullptr);
        ASSERT_EQ(std::fwrite("data", 1, 4, file.getFILE()), 4u);
    }
    // The bytes only reach the file when the destructor closed (flushed) the stream.
    EXPECT_EQ(TempDir::read(path), "data");
}

TEST(HfFile, OpensRegularFilesOnly) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(platform_test::MakeFifo(fifo.c_str()));
    struct Row {
        const char* name;
        std::string path;
        const char* szMode;
    };
    const Row rows[] = {
        {"directory for reading", dir.path(), "rb"},
        {"directory for writing", dir.path(), "wb"},
        {"fifo for reading (must not block)", fifo, "rb"},
        {"fifo for writing (must not block)", fifo, "wb"},
        {"device", "/dev/zero", "rb"},
        {"missing file", dir.file("missing"), "rb"},
        {"empty path", "", "rb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HfFile file(row.path.c_str(), 0);
        EXPECT_FALSE(file.open(row.szMode));
        EXPECT_EQ(file.getFILE(), nullptr);
        EXPECT_EQ(file.nOpenCount, 0);
        // OPEN_READ at construction meets the same refusal and leaves the object closed.
        HfFile atOnce(row.path.c_str(), HfFile::OPEN_READ);
        EXPECT_EQ(atOnce.getFILE(), nullptr);
    }
}

TEST(HfFile, WrappedStreamIsNeverOpenedOrClosed) {
    TempDir dir;
    const std::string path = dir.write("f", "hello");
    std::FILE* pStream = platform::OpenRegularFile(path.c_str(), "rb");
    ASSERT_NE(pStream, nullptr);
    {
        HfFile file(pStream);
        EXPECT_STREQ(file.getName(), "<file-name-not-available>");
        // On a wrapped stream, "wb" neither truncates the file nor replaces the stream.
        EXPECT_TRUE(file.open("wb"));
        EXPECT_EQ(file.getFILE(), pStream);
        file.close();
        EXPECT_EQ(file.getFILE(), pStream);
        EXPECT_EQ(file.getSize64(), 5u);
    }
    // Still open after the wrapper is gone.
    char c = 0;
    // The stream still works after the wrapper is destroyed.
    ASSERT_EQ(std::fseek(pStream, 1, SEEK_SET), 0);
    EXPECT_EQ(std::fread(&c, 1, 1, pStream), 1u);
    EXPECT_EQ(c, 'e');
    std::fclose(pStream);
}

}  // namespace
