/*
 * Tests the path helpers against a temporary tree built for each test, including a directory with
 * a non-ASCII name, plain directories named "C:" and "Windows", and "~home". Relative paths are
 * checked by switching the working directory. The drive list is fed fixed strings through a
 * platform hook, and the parent id is compared with the one the kernel reports.
 */
#include "desktop/PathHelpers.h"
#include "platform/DriveHook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Opening the file for writing is enough to create it; a failed ASSERT_TRUE only ends this helper,
// not the test that calls it.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Runs the test body in another working directory and goes back afterwards.
class WorkingDirectory {
  public:
    // The current directory is process-wide and is what relative look-ups resolve against, so it
    // is saved before changing and restored in the destructor even when an expectation fails.
    explicit WorkingDirectory(const QString& dir) : m_previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }

  private:
    QString m_previous;
};

class PathHelpersTest : public ::testing::Test {
  protected:
    // Creates "Program Files/Sub/file.txt", a directory with a non-ASCII name, "C:/Windows" as
    // ordinary nested directories, and "~home".
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        QDir dir(m_root);
        ASSERT_TRUE(dir.mkpath("Program Files/Sub"));
        ASSERT_TRUE(dir.mkpath(QString::fromUtf8("caf\xC3\xA9")));
        // A real directory named "C:" lets look-ups below the drive-like first component succeed
        // in the relative tests.
        ASSERT_TRUE(dir.mkpath("C:/Windows"));
        ASSERT_TRUE(dir.mkpath("~home"));
        touch(m_root + "/Program Files/Sub/file.txt");
    }

    // The temporary root in the backslash form that the short-name result uses.
    std::string shortRoot() const { return QString(m_root).replace('/', '\\').toStdString(); }

    // QTemporaryDir deletes the whole tree when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(PathHelpersTest, ExistingPathsComeBackAsTheFileSystemSpellsThem) {
    struct Row {
        const char* name;
        QString path;
        QString expectedLong;
        std::string expectedShort;
    };
    const QString r = m_root;
    const std::string s = shortRoot();
    // The expected short results carry the long names, because entries without a short name fall
    // back to them; "." and ".." are kept and not resolved, since the long form finds them by
    // look-up and the short form takes them as written.
    const Row rows[] = {
        {"file", r + "/Program Files/Sub/file.txt", r + "/Program Files/Sub/file.txt",
         s + "\\Program Files\\Sub\\file.txt"},
        {"mixed and doubled separators", QString(r).replace('/', '\\') + "\\\\Program Files//Sub\\/file.txt",
         r + "/Program Files/Sub/file.txt", s + "\\Program Files\\Sub\\file.txt"},
        {"trailing separator", r + "/Program Files/", r + "/Program Files", s + "\\Program Files"},
        {"directory with a non-ASCII name", r + QString::fromUtf8("/caf\xC3\xA9"),
         r + QString::fromUtf8("/caf\xC3\xA9"), s + "\\caf\xC3\xA9"},
        {"dot components", r + "/Program Files/./Sub/../Sub", r + "/Program Files/./Sub/../Sub",
         s + "\\Program Files\\.\\Sub\\..\\Sub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qthlpr_DiskPath(row.path), row.expectedLong);
        EXPECT_EQ(qthlpr_DiskPathShort(row.path), row.expectedShort);
    }
}

TEST_F(PathHelpersTest, MissingComponentsGiveEmptyResults) {
    struct Row {
        const char* name;
        QString path;
        bool bShortFinds;
    };
    // Only the ".nothere" row succeeds in the short form, because a later component starting with
    // "." is never looked up; the "case differs" row expects the find to match case.
    const Row rows[] = {
        {"missing file", m_root + "/Program Files/Sub/nofile.txt", false},
        {"missing directory in the middle", m_root + "/Nowhere/Sub/file.txt", false},
        {"case differs", m_root + "/program files", false},
        {"missing dot name at the end: short form takes it as written", m_root + "/Program Files/.nothere",
         true},
        {"no components", "//\\", false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qthlpr_DiskPath(row.path), QString());
        EXPECT_EQ(qthlpr_DiskPathShort(row.path).empty(), !row.bShortFinds);
    }
    // Spells out the exact short result for the ".nothere" row: the root, "Program Files" as
    // found, and the name as written.
    EXPECT_EQ(qthlpr_DiskPathShort(m_root + "/Program Files/.nothere"),
              shortRoot() + "\\Program Files\\.nothere");
}

TEST_F(PathHelpersTest, RelativePathsAndFirstComponentsTakenAsWritten) {
    // Relative paths are looked up against the temporary root made current here.
    const WorkingDirectory cwd(m_root);
    EXPECT_EQ(qthlpr_DiskPath("Program Files\\Sub"), "Program Files/Sub");
    EXPECT_EQ(qthlpr_DiskPathShort("Program Files/Sub"), "Program Files\\Sub");
    // A drive is taken as written (here it is also a directory, so the look-ups below it succeed).
    EXPECT_EQ(qthlpr_DiskPath("C:/Windows"), "C:/Windows");
    EXPECT_EQ(qthlpr_DiskPathShort("C:\\Windows"), "C:\\Windows");
    // A lone drive component needs no look-up at all.
    EXPECT_EQ(qthlpr_DiskPath("C:"), "C:");
    // The short form takes a first "~" component as written; the long form looks it up.
    EXPECT_EQ(qthlpr_DiskPathShort("~nohome"), "~nohome");
    // The long form looks "~nohome" up and fails, while "~home" exists and is found.
    EXPECT_EQ(qthlpr_DiskPath("~nohome"), QString());
    EXPECT_EQ(qthlpr_DiskPath("~home"), "~home");
}

TEST_F(PathHelpersTest, FileExistsAndRename) {
    const std::string file = (m_root + "/Program Files/Sub/file.txt").toStdString();
    EXPECT_TRUE(qthlpr_FileExists(file.c_str()));
    // Wildcards go through the find call: "*.txt" matches file.txt, and "*.jpg" below matches
    // nothing.
    EXPECT_TRUE(qthlpr_FileExists((m_root + "/Program Files/Sub/*.txt").toStdString().c_str()));
    EXPECT_TRUE(qthlpr_FileExists(m_root.toStdString().c_str())) << "directories exist too";
    EXPECT_FALSE(qthlpr_FileExists((m_root + "/Program Files/Sub/*.jpg").toStdString().c_str()));
    EXPECT_FALSE(qthlpr_FileExists((m_root + "/absent").toStdString().c_str()));
    EXPECT_FALSE(qthlpr_FileExists(nullptr));

    // The target lies in the non-ASCII directory and its name holds a character beyond 16 bits, so
    // the rename exercises the wide-string conversion; the source below uses backslashes.
    const QString to = m_root + QString::fromUtf8("/caf\xC3\xA9/\xF0\x9F\x98\x80.txt");
    EXPECT_TRUE(qthlpr_RenameFile(m_root + "\\Program Files\\Sub\\file.txt", to));
    EXPECT_TRUE(QFile::exists(to));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    touch(m_root + "/other.txt");
    EXPECT_FALSE(qthlpr_RenameFile(m_root + "/other.txt", to)) << "an existing target is never replaced";
    EXPECT_TRUE(QFile::exists(m_root + "/other.txt"));
    EXPECT_FALSE(qthlpr_RenameFile(m_root + "/absent", m_root + "/x"));
}

TEST(GetLogicalDrives, KeepsDriveLettersInLowerCase) {
    struct Row {
        const char* name;
        std::string list;
        unsigned uFlags;
        std::vector<std::string> expected;
    };
    using namespace std::string_literals;
    // The string literals keep embedded NULs, so each row is a raw drive list; the volume name,
    // "/" and "x" rows are skipped, and the 300-character row is longer than the 256-byte buffer,
    // so nothing is returned.
    const Row rows[] = {
        {"floppies left out", "A:\\\0C:\\\0D:\\\0"s, 1, {"c:", "d:"}},
        {"floppies kept", "A:\\\0b:\\\0C:\\\0"s, 0, {"a:", "b:", "c:"}},
        {"system order", "Z:\\\0C:\\\0"s, 1, {"z:", "c:"}},
        {"entries without a drive letter", "/\0\\\\?\\Volume\\\0x\0E:\0"s, 0, {"e:"}},
        {"empty list", ""s, 0, {}},
        {"list too long for the buffer", std::string(300, 'C') + '\0', 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform_test::setLogicalDriveStrings(row.list);
        EXPECT_EQ(qthlpr_GetLogicalDrives(row.uFlags), row.expected);
    }
    // With the hook cleared, the platform's own list is read, and its "/" root is not a drive
    // letter.
    platform_test::clearLogicalDriveStrings();
    EXPECT_TRUE(qthlpr_GetLogicalDrives(0).empty()) << "the root of this platform is no drive letter";
}

TEST(GetParentProcessId, IsTheParentOfThisProcess) {
    std::ifstream status("/proc/self/status");
    DWORD uParent = 0;
    for (std::string line; std::getline(status, line);) {
        // The kernel's "PPid:" line for this process gives the value to compare against the
        // snapshot walk.
        if (line.rfind("PPid:", 0) == 0) uParent = static_cast<DWORD>(std::stoul(line.substr(5)));
    }
    ASSERT_NE(uParent, 0u);
    EXPECT_EQ(qthlpr_GetParentProcessId(), uParent);
}

}  // namespace
