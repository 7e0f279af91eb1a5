/*
 * Tests FileFind against a fresh temporary directory per test, seeded with b.txt (5 bytes), an
 * empty a.txt, notes, .hidden and Sub/inner.dat. The cases cover look-up rows, time conversion,
 * attributes, wide Unicode names, handle closing, moves within and across file systems, and the
 * drive list with its hook. The cross-file-system test is skipped when /dev/shm is on the same
 * device.
 */
#include "platform/FileFind.h"
#include "platform/DriveHook.h"
#include "platform/Toolhelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh directory under the given parent, removed with everything in it at the end.
class TempDir {
  public:
    explicit TempDir(const char* pszParent = nullptr) {
        // TMPDIR is used when no parent is given, with /tmp as the last resort.
        const char* pszBase = pszParent != nullptr ? pszParent : std::getenv("TMPDIR");
        std::string pattern = std::string(pszBase != nullptr ? pszBase : "/tmp") + "/filefind.XXXXXX";
        // mkdtemp replaces XXXXXX in place; on failure m_path stays empty and ok() reports it.
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        // rm -rf also removes read-only files and links left behind by a test.
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Each byte becomes one wchar_t, which equals its code point only for ASCII bytes.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class FileFindTest : public ::testing::Test {
  protected:
    // ASSERT_TRUE stops the test when no directory could be made. b.txt is written before a.txt,
    // so the wildcard rows show sorting, not creation order, choosing the match.
    void SetUp() override {
        ASSERT_TRUE(m_dir.ok());
        writeFile(m_dir / "b.txt", "12345");
        writeFile(m_dir / "a.txt", "");
        writeFile(m_dir / "notes", "x");
        writeFile(m_dir / ".hidden", "x");
        ASSERT_EQ(mkdir((m_dir / "Sub").c_str(), 0755), 0);
        writeFile(m_dir / "Sub/inner.dat", "abc");
    }
    TempDir m_dir;
};

TEST_F(FileFindTest, NarrowLookUpFindsTheEntryOfTheLastComponent) {
    struct Row {
        const char* name;
        std::string path;
        bool bFound;
        const char* expectedName;
        DWORD uAttributes;
        DWORD uSize;
    };
    const std::string d = m_dir.path();
    const Row rows[] = {
        {"plain file", d + "/b.txt", true, "b.txt", FILE_ATTRIBUTE_NORMAL, 5},
        {"directory", d + "/Sub", true, "Sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"hidden file", d + "/.hidden", true, ".hidden", FILE_ATTRIBUTE_HIDDEN, 1},
        {"backslash separators", d + "\\Sub\\inner.dat", true, "inner.dat", FILE_ATTRIBUTE_NORMAL, 3},
        {"doubled separators", d + "//Sub\\/inner.dat", true, "inner.dat", FILE_ATTRIBUTE_NORMAL, 3},
        {"dot component", d + "/Sub/.", true, ".", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"star picks the first name in byte order", d + "/*.txt", true, "a.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"question mark is one character", d + "/?.txt", true, "a.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"star inside a name", d + "/Sub/in*at", true, "inner.dat", FILE_ATTRIBUTE_NORMAL, 3},
        {"star dot star matches every name, dot entries first", d + "/Sub/*.*", true, ".",
         FILE_ATTRIBUTE_DIRECTORY, 0},
        {"case matters", d + "/sub", false, "", 0, 0},
        {"missing entry", d + "/c.txt", false, "", 0, 0},
        {"missing directory", d + "/nodir/b.txt", false, "", 0, 0},
        {"wildcard without match", d + "/*.jpg", false, "", 0, 0},
        {"question mark needs a character", d + "/??.txt", false, "", 0, 0},
        {"trailing separator", d + "/Sub/", false, "", 0, 0},
        {"root alone", "/", false, "", 0, 0},
        {"empty path", "", false, "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Zeroing the data for each row keeps one row's results from passing as the next row's.
        WIN32_FIND_DATAA data{};
        const HANDLE h = FindFirstFileA(row.path.c_str(), &data);
        if (!row.bFound) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_STREQ(data.cFileName, row.expectedName);
        EXPECT_STREQ(data.cAlternateFileName, "");
        EXPECT_EQ(data.dwFileAttributes, row.uAttributes);
        EXPECT_EQ(data.nFileSizeLow, row.uSize);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        // Each found handle is closed, so a row leaves nothing open in the handle table.
        EXPECT_TRUE(FindClose(h));
    }
}

TEST_F(FileFindTest, WriteTimeIsCountedFrom1601) {
    WIN32_FIND_DATAA data{};
    const HANDLE h = FindFirstFileA((m_dir / "b.txt").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    struct stat st {};
    ASSERT_EQ(stat((m_dir / "b.txt").c_str(), &st), 0);
    const std::uint64_t u = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
    // Dividing by 10^7 drops the sub-second part, and subtracting the 1601-to-1970 seconds must
    // give back st_mtim's seconds.
    EXPECT_EQ(u / 10000000u - 11644473600u, static_cast<std::uint64_t>(st.st_mtim.tv_sec));
}

TEST_F(FileFindTest, ReadOnlyAndLinkAttributes) {
    // Mode 0444 clears S_IWUSR, so READONLY is the file's only attribute.
    ASSERT_EQ(chmod((m_dir / "notes").c_str(), 0444), 0);
    ASSERT_EQ(symlink("b.txt", (m_dir / "link").c_str()), 0);
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA((m_dir / "notes").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    h = FindFirstFileA((m_dir / "link").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link itself, not its target";
}

TEST_F(FileFindTest, WideLookUpCarriesUnicodeNames) {
    writeFile(m_dir / "caf\xC3\xA9.txt", "x");   // U+00E9
    writeFile(m_dir / "\xF0\x9F\x98\x80", "x");  // U+1F600, beyond 16 bits
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW((wide(m_dir.path()) + L"\\caf\u00E9.txt").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"caf\u00E9.txt");
    FindClose(h);
    // Forward slashes work in wide paths as well as backslashes.
    h = FindFirstFileW((wide(m_dir.path()) + L"/\U0001F600").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"\U0001F600");
    FindClose(h);

    std::wstring lone = wide(m_dir.path()) + L"/x";
    // The last character is replaced by a lone surrogate, so utf8FromWide refuses the path.
    lone.back() = static_cast<wchar_t>(0xD800);
    EXPECT_EQ(FindFirstFileW(lone.c_str(), &data), INVALID_HANDLE_VALUE) << "a lone surrogate names nothing";
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(L"x", nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(FileFindTest, WideWildcardSkipsNamesThatAreNotUnicode) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Its 0x80 byte sorts before 0xC3, but unicodeName rejects it before the sort.
    writeFile(dir / "a\x80", "x");      // sorts first but has no wide spelling
    writeFile(dir / "a\xC3\xA9", "x");  // U+00E9
    WIN32_FIND_DATAW data{};
    const HANDLE h = FindFirstFileW((wide(dir.path()) + L"/a*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"a\u00E9");
    FindClose(h);
}

TEST_F(FileFindTest, FindHandlesCloseOnceAndOnlyThroughFindClose) {
    WIN32_FIND_DATAA data{};
    const HANDLE h = FindFirstFileA((m_dir / "b.txt").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CloseHandle refuses the find handle and leaves it open, which is why FindClose then
    // succeeds.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h)) << "a closed handle is refused";
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(FindClose(nullptr));

    const HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(hSnap, INVALID_HANDLE_VALUE);
    // A snapshot handle is refused by FindClose yet still closes through CloseHandle.
    EXPECT_FALSE(FindClose(hSnap));
    EXPECT_TRUE(CloseHandle(hSnap));
}

TEST_F(FileFindTest, MoveRenamesButNeverReplaces) {
    const std::wstring from = wide(m_dir / "b.txt");
    // Backslashes in the target become slashes, so this moves the file into Sub.
    EXPECT_TRUE(MoveFileW(from.c_str(), wide(m_dir.path() + "\\Sub\\moved.txt").c_str()));
    EXPECT_FALSE(exists(m_dir / "b.txt"));
    EXPECT_EQ(readFile(m_dir / "Sub/moved.txt"), "12345");

    // a.txt exists, so the no-replace rename refuses the move.
    EXPECT_FALSE(MoveFileW(wide(m_dir / "notes").c_str(), wide(m_dir / "a.txt").c_str()));
    EXPECT_EQ(readFile(m_dir / "notes"), "x") << "a refused move loses nothing";
    EXPECT_EQ(readFile(m_dir / "a.txt"), "");

    EXPECT_TRUE(MoveFileW(wide(m_dir / "Sub").c_str(), wide(m_dir / "Sub2").c_str())) << "directories too";
    EXPECT_EQ(readFile(m_dir / "Sub2/moved.txt"), "12345");

    EXPECT_FALSE(MoveFileW(wide(m_dir / "missing").c_str(), wide(m_dir / "other").c_str()));
    EXPECT_FALSE(MoveFileW(nullptr, wide(m_dir / "other").c_str()));
    // An empty path is refused before any file-system call.
    EXPECT_FALSE(MoveFileW(L"", wide(m_dir / "other").c_str()));
}

TEST_F(FileFindTest, MoveCopiesAFileToAnotherFileSystem) {
    TempDir other("/dev/shm");
    struct stat here {
    }, there{};
    if (!other.ok() || stat(m_dir.path().c_str(), &here) != 0 || stat(other.path().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    }
    // 0640 checks that permission bits survive the copy through fchmod.
    ASSERT_EQ(chmod((m_dir / "b.txt").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat((m_dir / "b.txt").c_str(), &before), 0);
    ASSERT_TRUE(MoveFileW(wide(m_dir / "b.txt").c_str(), wide(other / "b.txt").c_str()));
    EXPECT_FALSE(exists(m_dir / "b.txt"));
    EXPECT_EQ(readFile(other / "b.txt"), "12345");
    struct stat after {};
    ASSERT_EQ(stat((other / "b.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The modification seconds survive the copy through futimens.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    writeFile(other / "taken", "old");
    // Whether the rename reports the existing target or the device change, the O_EXCL open refuses
    // to overwrite it.
    EXPECT_FALSE(MoveFileW(wide(m_dir / "notes").c_str(), wide(other / "taken").c_str()));
    EXPECT_EQ(readFile(other / "taken"), "old");
    EXPECT_EQ(readFile(m_dir / "notes"), "x");
    // Directories fail because copyFileAcross accepts only regular files.
    EXPECT_FALSE(MoveFileW(wide(m_dir / "Sub").c_str(), wide(other / "Sub").c_str()))
        << "directories stay on their file system";
    EXPECT_TRUE(exists(m_dir / "Sub/inner.dat"));
}

TEST(LogicalDriveStrings, TheRootIsTheOneDrive) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // 16 bytes is at least the 3 needed, so "/\0\0" is written and 2 is returned.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 2u);
    EXPECT_EQ(std::string(buffer, 3), std::string("/\0\0", 3));
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 3u) << "the size needed, with the last NUL";
    // Two bytes are fewer than the 3 needed, so the size needed is returned and nothing is
    // written.
    EXPECT_EQ(GetLogicalDriveStringsA(2, buffer), 3u);
    EXPECT_EQ(GetLogicalDriveStringsA(3, nullptr), 0u);
}

TEST(LogicalDriveStrings, HookReplacesTheListAndTooSmallBuffersStayUntouched) {
    // This 8-byte list needs 9 bytes with the final NUL.
    platform_test::setLogicalDriveStrings(std::string_view("A:\\\0C:\\\0", 8));
    char buffer[9];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // Eight bytes are too few, so 9 is returned and the buffer keeps its 'x' bytes.
    EXPECT_EQ(GetLogicalDriveStringsA(8, buffer), 9u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetLogicalDriveStringsA(9, buffer), 8u);
    EXPECT_EQ(std::string(buffer, 9), std::string("A:\\\0C:\\\0\0", 9));
    platform_test::clearLogicalDriveStrings();
    // Clearing the hook brings back the "/" list, whose length is 2.
    EXPECT_EQ(GetLogicalDriveStringsA(9, buffer), 2u);
}

}  // namespace
