/*
 * Tests the free stream helpers against real files in a temporary directory. It covers positioned
 * writes and reads below and above 4 GB, and the rule that only regular files count as files. It
 * also covers the text filtering of hf_GetFileStrContents64, and hf_StdCopyFile's chunking,
 * progress calls and cleanup on failure. Table tests run each row under SCOPED_TRACE so a failure
 * names its row. Fifos and a file size limit come from platform_test hooks.
 */
#include "foundation/HfFileFuncs.h"

#include "foundation/HfCCpyNotify.h"
#include "platform/Files.h"
#include "platform/FileTestHooks.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;

std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    // The i / 251 term keeps the values from simply repeating every 256 bytes, so a chunk copied
    // to the wrong offset shows up in the comparison.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class RecordingProgress : public hef::HfIStdCopyFile {
public:
    // Keeps every call in order so tests can compare the exact sequence of positions and sizes.
    void onProgress(std::uint64_t uuPos, std::uint64_t uuSize) override { calls.emplace_back(uuPos, uuSize); }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

TEST(HfFSeek64, WriteReopenSeekAndAppendInTheMiddle) {
    TempDir dir;
    const std::string path = dir.file("f");
    std::FILE* f = platform::OpenRegularFile(path.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(hf_FSeek64(f, 0));
    ASSERT_EQ(std::fwrite("abc", 1, 3, f), 3u);
    std::fclose(f);
    // "rb+" keeps the three bytes, so writing at 3 extends the file instead of truncating it.
    f = platform::OpenRegularFile(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(hf_FSeek64(f, 3));
    ASSERT_EQ(std::fwrite("def", 1, 3, f), 3u);
    std::fclose(f);
    EXPECT_EQ(TempDir::read(path), "abcdef");
    EXPECT_FALSE(hf_FSeek64(nullptr, 0));
}

TEST(HfFSeek64, PositionsBeyondFourGigabytes) {
    TempDir dir;
    const std::string path = dir.file("big");
    std::FILE* f = platform::OpenRegularFile(path.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    // A sparse file: only the bytes at the far end take space.
    ASSERT_TRUE(hf_FSeek64(f, 5000000000ull));
    ASSERT_EQ(std::fwrite("xyz", 1, 3, f), 3u);
    // Three bytes written at 5000000000 make the size 5000000003, a value that needs more than 32
    // bits.
    EXPECT_EQ(hf_FileSize64(f), 5000000003ull);
    EXPECT_EQ(hf_FReadAt64(f, 5000000000ull, 3), (std::vector<char>{'x', 'y', 'z'}));
    // The byte before the written ones lies in the unwritten gap and reads as zero.
    EXPECT_EQ(hf_FReadAt64(f, 4999999999ull, 2), (std::vector<char>{'\0', 'x'}));
    // Three bytes from 5000000001 reach one byte past the end. The helper returns nothing rather
    // than the two bytes that exist.
    EXPECT_TRUE(hf_FReadAt64(f, 5000000001ull, 3).empty()) << "a block past the end gives nothing";
    // A position of 2^63 cannot be reached, so the seek reports false.
    EXPECT_FALSE(hf_FSeek64(f, 0x8000000000000000ull));
    std::fclose(f);
    EXPECT_EQ(hf_FileSize64ByPath(path.c_str()), 5000000003ull);
}

TEST(HfFileFuncs, OnlyRegularFilesCountAsFiles) {
    TempDir dir;
    const std::string file = dir.write("f", "12345");
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(platform_test::MakeFifo(fifo.c_str()));
    struct Row {
        const char* name;
        std::string path;
        bool bExists;
        std::uint64_t uuSize;
    };
    // Opening a fifo for reading can wait for a writer. Its row checks that the regular-file rule
    // refuses it without blocking.
    const Row rows[] = {
        {"regular file", file, true, 5},
        {"directory", dir.path(), false, 0},
        {"fifo (must not block)", fifo, false, 0},
        {"device", "/dev/null", false, 0},
        {"missing", dir.file("missing"), false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_FileExists(row.path.c_str()), row.bExists);
        EXPECT_EQ(hf_FileSize64ByPath(row.path.c_str()), row.uuSize);
        // -1 reads to the end, so only the regular file gives text: its five bytes.
        EXPECT_EQ(hf_GetFileStrContents64(row.path.c_str(), 0, -1, 0), row.bExists ? "12345" : "");
    }
}

TEST(HfGetFileStrContents64, Table) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    // Bytes 70 and 71 are not printable and become "." or end the text. Byte 72 is a TAB and is
    // kept.
    bytes[70] = '\x01';
    bytes[71] = '\xE9';
    bytes[72] = '\t';
    const std::string longFile = dir.write("long", bytes);
    const std::string binFile = dir.write("bin", std::string("ab\x01" "cd", 5));
    struct Row {
        const char* name;
        std::string path;
        std::uint64_t uuOffset;
        int nSize;
        unsigned uFlags;
        std::string expected;
    };
    // Nine bytes at 66 cover 66 to 74: four letters, the two replaced bytes, the TAB, then bytes
    // 73 and 74. 95 plus 6 passes the 100-byte end, while 95 plus 5 ends exactly on it.
    const Row rows[] = {
        {"whole file", binFile, 0, -1, 0, "ab.cd"},
        {"stop at the first binary byte", binFile, 0, -1, HF_FILESTR_STOP_AT_BINARY, "ab"},
        {"nine bytes at offset 66", longFile, 66, 9, 0, bytes.substr(66, 4) + "..\t" + bytes.substr(73, 2)},
        {"rest from an offset", longFile, 95, -1, 0, bytes.substr(95)},
        {"offset equal to the size", longFile, 100, -1, 0, ""},
        {"offset past the size", longFile, 1000, -1, 0, ""},
        {"block past the end", longFile, 95, 6, 0, ""},
        {"block ending at the end", longFile, 95, 5, 0, bytes.substr(95)},
        {"size zero", longFile, 0, 0, 0, ""},
        {"negative size other than -1", longFile, 0, -2, 0, ""},
        {"missing file", dir.file("none"), 0, -1, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_GetFileStrContents64(row.path.c_str(), row.uuOffset, row.nSize, row.uFlags), row.expected);
    }
}

TEST(HfStdCopyFile, CopiesInChunksAndReportsProgress) {
    TempDir dir;
    const std::string src = dir.write("src", patternBytes(150000));
    const std::string dst = dir.file("dst");
    RecordingProgress progress;
    ASSERT_TRUE(hf_StdCopyFile(src.c_str(), dst.c_str(), &progress));
    EXPECT_EQ(TempDir::read(dst), patternBytes(150000));
    // 150000 bytes in 65536-byte chunks make two full chunks and a last one of 18928, each
    // followed by one call.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {65536, 150000}, {131072, 150000}, {150000, 150000}};
    EXPECT_EQ(progress.calls, expected);
}

TEST(HfStdCopyFile, PrintedProgressLines) {
    TempDir dir;
    const std::string src = dir.write("src", patternBytes(150000));
    hef::HfCCpyNotify notify;
    // HfCCpyNotify prints each call to stdout. The flush before reading the capture ensures
    // buffered lines are included.
    testing::internal::CaptureStdout();
    const bool bOk = hf_StdCopyFile(src.c_str(), dir.file("dst").c_str(), &notify);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pos: 65536/150000\npos: 131072/150000\npos: 150000/150000\n");
    EXPECT_TRUE(bOk);
    testing::internal::CaptureStdout();
    // Both numbers exceed 2^32, so this call shows how the notifier prints 64-bit values.
    notify.onProgress(0x100000005ull, 0x200000007ull);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pos: 5/7\n") << "low 32 bits of each number";
}

TEST(HfStdCopyFile, EmptySourceGivesEmptyDestinationWithoutProgress) {
    TempDir dir;
    const std::string src = dir.write("src", "");
    // The destination starts with content, which proves an empty source truncates it rather than
    // leaving it.
    const std::string dst = dir.write("dst", "old content");
    RecordingProgress progress;
    ASSERT_TRUE(hf_StdCopyFile(src.c_str(), dst.c_str(), &progress));
    EXPECT_TRUE(std::filesystem::exists(dst));
    EXPECT_EQ(TempDir::read(dst), "");
    // With a size of zero the copy loop never runs, so no progress is reported.
    EXPECT_TRUE(progress.calls.empty());
    // A null notifier is accepted.
    EXPECT_TRUE(hf_StdCopyFile(src.c_str(), dir.file("dst2").c_str(), nullptr));
}

TEST(HfStdCopyFile, FailuresLeaveTheDestinationAlone) {
    TempDir dir;
    const std::string src = dir.write("src", "source bytes");
    const std::string dst = dir.write("dst", "keep me");
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(platform_test::MakeFifo(fifo.c_str()));
    std::filesystem::create_directory(dir.file("sub"));
    struct Row {
        const char* name;
        std::string src;
        std::string dst;
    };
    // Each row fails before the destination is opened for writing, so dst keeps its bytes. The
    // last two rows depend on the same-file test, the last one through a path spelled with sub/..
    const Row rows[] = {
        {"missing source", dir.file("missing"), dst},
        {"source is a directory", dir.file("sub"), dst},
        {"source is a fifo", fifo, dst},
        {"copy onto itself", dst, dst},
        {"copy onto itself by another spelling", dst, dir.path() + "/sub/../dst"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingProgress progress;
        EXPECT_FALSE(hf_StdCopyFile(row.src.c_str(), row.dst.c_str(), &progress));
        EXPECT_EQ(TempDir::read(dst), "keep me");
        EXPECT_TRUE(progress.calls.empty());
    }
    EXPECT_FALSE(hf_StdCopyFile(dir.file("missing").c_str(), dir.file("new").c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new"))) << "a missing source creates no destination";
}

TEST(HfStdCopyFile, DestinationThatIsNoRegularFileIsRefused) {
    TempDir dir;
    const std::string src = dir.write("src", "source bytes");
    std::filesystem::create_directory(dir.file("sub"));
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(platform_test::MakeFifo(fifo.c_str()));
    // Opening a directory or a fifo as the destination fails, so the copy returns without removing
    // anything.
    EXPECT_FALSE(hf_StdCopyFile(src.c_str(), dir.file("sub").c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));
    EXPECT_FALSE(hf_StdCopyFile(src.c_str(), fifo.c_str(), nullptr)) << "must not block on a fifo";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "a refused destination is not removed";
}

TEST(HfStdCopyFile, FailedWriteRemovesThePartialDestination) {
    // A source that shrinks while the copy runs makes the second chunk's read fail after the first
    // chunk was written.
    TempDir dir;
    const std::string src = dir.write("src", patternBytes(200000));
    const std::string dst = dir.file("dst");
    class ShrinkingSource : public hef::HfIStdCopyFile {
    public:
        explicit ShrinkingSource(std::string p) : path(std::move(p)) {}
        // Truncates the source to 70000 bytes after the first chunk is written. The read of the
        // second chunk, 65536 to 131072, then comes up short and the copy fails with bytes already
        // written.
        void onProgress(std::uint64_t, std::uint64_t) override { std::filesystem::resize_file(path, 70000); }
        std::string path;
    } shrink(src);
    EXPECT_FALSE(hf_StdCopyFile(src.c_str(), dst.c_str(), &shrink));
    EXPECT_FALSE(std::filesystem::exists(dst)) << "no partial copy is left behind";
}

TEST(HfStdCopyFile, FailedWriteOrCloseOfTheDestinationIsAFailedCopy) {
    // A file size limit makes writing the destination fail: for a chunk larger than the stream's buffer
    // inside the write itself, for a smaller source only when the close writes the buffer out.
    struct Row {
        const char* name;
        std::size_t uSize;
        std::size_t uProgressCalls;
    };
    // 300 bytes fit the stream's buffer, so the write succeeds and progress fires once before the
    // close fails. 200000 bytes fail in the first write, before any progress.
    const Row rows[] = {
        {"small source fails in the close", 300, 1},
        {"large source fails in the write", 200000, 0},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string src = dir.write("src", patternBytes(row.uSize));
        const std::string dst = dir.file("dst");
        RecordingProgress progress;
        bool bCopied = true;
        {
            // The limit lasts only for this block, so the retry below copies without it.
            const platform_test::FileSizeLimit limit(100);
            ASSERT_TRUE(limit.isSet());
            bCopied = hf_StdCopyFile(src.c_str(), dst.c_str(), &progress);
        }
        EXPECT_FALSE(bCopied);
        EXPECT_EQ(progress.calls.size(), row.uProgressCalls);
        EXPECT_FALSE(std::filesystem::exists(dst)) << "no partial copy is left behind";
        EXPECT_TRUE(hf_StdCopyFile(src.c_str(), dst.c_str(), nullptr)) << "without the limit it copies";
        EXPECT_EQ(TempDir::read(dst), patternBytes(row.uSize));
    }
}

}  // namespace
