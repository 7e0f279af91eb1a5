/*
 * Tests the window helpers against a scripted UI backend that is installed for each test, with two
 * window classes registered. The tests cover the process-window search callback, rectangles as
 * position and size (including a width at the int32 limit), and the parent-window calls when the
 * parent has no window. They also check that the console calls pass their results on. Windows made
 * through the fixture are destroyed after each test, then the classes are unregistered and the
 * backend removed.
 */
#include "desktop/WindowHelpers.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/Toolhelp.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

// In the record's own (global) namespace, where the test macros look for it.
static bool operator==(const SWindowRect& a, const SWindowRect& b) {
    return a.nX == b.nX && a.nY == b.nY && a.nWidth == b.nWidth && a.nHeight == b.nHeight;
}

namespace {

LRESULT plainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class WindowHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installUiBackend(&m_ui);
        for (const char* pszClass : {"FirstClass", "SecondClass"}) {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = plainProc;
            wc.hInstance = m_hInst;
            wc.lpszClassName = pszClass;
            ASSERT_NE(RegisterClassExA(&wc), 0);
        }
    }
    void TearDown() override {
        // Windows go first, since a class cannot be unregistered while windows of it exist. The
        // backend is removed last because these calls go through it.
        for (HWND h : m_made) DestroyWindow(h);
        UnregisterClassA("FirstClass", m_hInst);
        UnregisterClassA("SecondClass", m_hInst);
        installUiBackend(nullptr);
    }
    HWND make(const char* pszClass, int x, int y, int nWidth, int nHeight) {
        HWND h = CreateWindowExA(0, pszClass, "title", WS_POPUP, x, y, nWidth, nHeight, nullptr, nullptr,
                                 m_hInst, nullptr);
        m_made.push_back(h);
        return h;
    }

    CScriptedUiBackend m_ui;
    // The address of a member serves as the instance handle, under which both classes are
    // registered and unregistered.
    HINSTANCE m_hInst = reinterpret_cast<HINSTANCE>(&m_made);
    std::vector<HWND> m_made;
};

TEST_F(WindowHelpersTest, ProcessWindowSearchStopsAtTheFirstWindowOfTheProcess) {
    const HWND hFirst = make("FirstClass", 0, 0, 10, 10);
    make("SecondClass", 0, 0, 10, 10);
    struct Row {
        const char* name;
        DWORD uProcessId;
        HWND hExpected;
    };
    // An id one above this process's own has no windows here, so the walk runs to its end and
    // EnumWindows reports completion (non-zero). A find instead stops the walk with FALSE.
    const Row rows[] = {
        {"this process", GetCurrentProcessId(), hFirst},
        {"another process", GetCurrentProcessId() + 1, nullptr},
        {"id 0 matches no window", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SFindProcessWindow find{nullptr, row.uProcessId};
        const BOOL bCompleted = EnumWindows(qthlpr_FindProcessWindowProc, reinterpret_cast<LPARAM>(&find));
        EXPECT_EQ(find.hWnd, row.hExpected);
        EXPECT_EQ(bCompleted != FALSE, row.hExpected == nullptr) << "a find stops the enumeration";
    }
    // An lParam of 0 is a null record.
    EXPECT_FALSE(qthlpr_FindProcessWindowProc(hFirst, 0)) << "a null record stops at once";
}

TEST_F(WindowHelpersTest, RectanglesAsPositionAndSize) {
    // x -5, y 20, width 300, height 200 give right 295 and bottom 220; the helper turns these back
    // into {-5, 20, 300, 200}.
    const HWND hWnd = make("SecondClass", -5, 20, 300, 200);
    // Left is -2147483647 and the width 2147483647, so right is 0 and right minus left is exactly
    // the largest int32 value.
    const HWND hWide = make("FirstClass", std::numeric_limits<std::int32_t>::min() + 1, 0,
                            std::numeric_limits<std::int32_t>::max(), 1);
    // Marker values that show whether a call touched the record.
    SWindowRect rect{1, 2, 3, 4};
    ASSERT_TRUE(qthlpr_GetWindowRect(hWnd, &rect));
    EXPECT_EQ(rect, (SWindowRect{-5, 20, 300, 200}));
    ASSERT_TRUE(qthlpr_GetWindowRect(hWide, &rect));
    EXPECT_EQ(rect.nWidth, std::numeric_limits<std::int32_t>::max());

    rect = SWindowRect{1, 2, 3, 4};
    ASSERT_TRUE(qthlpr_GetWindowRectByClass("secondclass", &rect)) << "class names ignore case";
    EXPECT_EQ(rect, (SWindowRect{-5, 20, 300, 200}));

    rect = SWindowRect{1, 2, 3, 4};
    EXPECT_FALSE(qthlpr_GetWindowRectByClass("NoSuchClass", &rect));
    EXPECT_FALSE(qthlpr_GetWindowRect(nullptr, &rect));
    // The handle of a destroyed window is no longer valid, so the call below fails and leaves the
    // marker values in place.
    DestroyWindow(hWnd);
    EXPECT_FALSE(qthlpr_GetWindowRect(hWnd, &rect));
    EXPECT_EQ(rect, (SWindowRect{1, 2, 3, 4})) << "a failed call leaves the record alone";
    EXPECT_FALSE(qthlpr_GetWindowRect(hWide, nullptr));
}

TEST_F(WindowHelpersTest, ParentWithoutWindowsGivesNoRectangleAndNoTitle) {
    // The windows made here belong to this process, not to its parent, so the search must not find
    // them.
    make("FirstClass", 0, 0, 10, 10);  // this process's windows are not the parent's
    EXPECT_EQ(qthlpr_GetParentProcessWindow(), nullptr);
    SWindowRect rect{1, 2, 3, 4};
    EXPECT_FALSE(qthlpr_GetParentWindowRect(&rect));
    EXPECT_EQ(rect, (SWindowRect{1, 2, 3, 4}));
    EXPECT_TRUE(qthlpr_GetParentWindowTitle().isEmpty());
}

TEST_F(WindowHelpersTest, ConsoleCallsPassTheResultsOn) {
    // The test process starts with a console, so allocating fails until that console is freed.
    // Freeing twice fails the second time.
    EXPECT_FALSE(qthlpr_AllocConsole()) << "the process has its console";
    EXPECT_TRUE(qthlpr_FreeConsole());
    EXPECT_FALSE(qthlpr_FreeConsole());
    EXPECT_TRUE(qthlpr_AllocConsole()) << "without a display the first console comes back";
}

}  // namespace
