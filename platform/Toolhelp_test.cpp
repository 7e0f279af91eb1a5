/*
 * Takes real snapshots of /proc and checks them. The first test walks the snapshot and finds this
 * process with the parent, name and thread count the system reports, in strictly ascending id
 * order. It also checks the cursor at the end, restarting with Process32First, and closing the
 * handle. The second test checks that bad flags, sizes, entries and handles are refused and that a
 * refused call leaves the entry unchanged.
 */
#include "platform/Toolhelp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

namespace {

TEST(Toolhelp, SnapshotListsThisProcessWithItsParentInPidOrder) {
    const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::string comm;
    // /proc/self/comm holds the same command name that the snapshot takes from between the
    // parentheses of the stat file.
    std::getline(std::ifstream("/proc/self/comm"), comm);
    bool bSelf = false;
    DWORD uLast = 0;
    int nCount = 0;
    for (BOOL b = Process32First(h, &entry); b; b = Process32Next(h, &entry)) {
        // The first entry has nothing before it to compare with. Each later id must be strictly
        // greater, which rules out both disorder and duplicates.
        if (nCount++ > 0) {
            EXPECT_GT(entry.th32ProcessID, uLast);
        }
        uLast = entry.th32ProcessID;
        if (entry.th32ProcessID != GetCurrentProcessId()) continue;
        bSelf = true;
        EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
        EXPECT_EQ(std::string(entry.szExeFile), comm);
        EXPECT_GE(entry.cntThreads, 1u);
    }
    EXPECT_TRUE(bSelf);
    EXPECT_FALSE(Process32Next(h, &entry)) << "the end stays the end";
    EXPECT_TRUE(Process32First(h, &entry)) << "First starts over";
    EXPECT_TRUE(CloseHandle(h));
    // The first close released the handle, so the second close finds nothing open.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_FALSE(Process32First(h, &entry)) << "a closed snapshot is refused";
}

TEST(Toolhelp, BadArgumentsAreRefused) {
    EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | 0x8, 0), INVALID_HANDLE_VALUE);
    const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry - 1;
    // This is a marker value: the size check fails before any field is written, so the value must
    // survive the call.
    entry.th32ProcessID = 12345;
    EXPECT_FALSE(Process32First(h, &entry));
    EXPECT_EQ(entry.th32ProcessID, 12345u) << "a refused call leaves the entry alone";
    EXPECT_FALSE(Process32First(h, nullptr));
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(nullptr, &entry));
    // INVALID_HANDLE_VALUE is not an open snapshot, so it is refused in the same way as null.
    EXPECT_FALSE(Process32First(INVALID_HANDLE_VALUE, &entry));
    CloseHandle(h);
}

}  // namespace
