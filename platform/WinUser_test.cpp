/*
 * Drives the window, queue, enumeration and message-box calls against a scripted user interface
 * backend, and checks the behaviour that the header promises. Each test runs inside a fixture that
 * installs the backend, registers one window class for a made-up module and records every message
 * the class procedure sees. Windows that a test creates are collected so that TearDown can destroy
 * them before the class is unregistered and the backend is removed.
 */
#include "platform/WinUser.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// One message as the procedure saw it, with the user data the window held at that moment.
struct Seen {
    HWND hWnd;
    UINT uMsg;
    LONG_PTR nUserData;
};
// Filled by recordingProc in call order; SetUp clears it, so each test sees only its own windows'
// messages.
std::vector<Seen> g_seen;

// Records every call, then answers WM_USER with wParam + lParam, so a dispatch can be checked by
// its result. Every other message goes to DefWindowProcA, which keeps the default WM_CLOSE
// handling alive.
LRESULT recordingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(Seen{hWnd, uMsg, GetWindowLongPtrA(hWnd, GWLP_USERDATA)});
    return uMsg == WM_USER ? static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam)) : DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class WindowsTest : public ::testing::Test {
protected:
    // The backend is installed before anything else, so that calls which reach it, such as
    // MessageBoxA and PeekMessageA, find the scripted one.
    void SetUp() override {
        installUiBackend(&ui);
        g_seen.clear();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = recordingProc;
        wc.hInstance = hInst;
        wc.lpszClassName = "TestWindowClass";
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    void TearDown() override {
        // This also covers windows a test already destroyed; the handles are validated, so those
        // calls just fail.
        for (HWND h : made) DestroyWindow(h);
        UnregisterClassA("TestWindowClass", hInst);
        installUiBackend(nullptr);
    }
    HWND make(const char* pszTitle) {
        HWND h = CreateWindowExA(0, "TestWindowClass", pszTitle, WS_POPUP, 10, 20, 300, 200, nullptr, nullptr, hInst, nullptr);
        made.push_back(h);
        return h;
    }
    // The address of a member serves as a module handle that no other fixture or real module
    // shares.
    HINSTANCE hInst = reinterpret_cast<HINSTANCE>(&made);
    CScriptedUiBackend ui;
    std::vector<HWND> made;
};

TEST_F(WindowsTest, ClassRegistrationIsPerNameAndModuleCaseInsensitively) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = hInst;
    wc.lpszClassName = "testwindowCLASS";
    EXPECT_EQ(RegisterClassExA(&wc), 0) << "the same name again";
    // The class name is new, so only the record size can be the reason for the failure.
    wc.cbSize = 1;
    wc.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassExA(&wc), 0) << "a wrong record size";
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 1, 1, nullptr, nullptr, hInst, nullptr), nullptr);
    // The class was registered as "TestWindowClass", and creation still finds it.
    EXPECT_NE(make("found through another case"), nullptr);
}

TEST_F(WindowsTest, CreationMessagesComeBeforeUserDataAndUserDataHoldsAFullPointer) {
    HWND h = make("w");
    // Exactly two calls mean that creation sends nothing besides the two creation messages.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].uMsg, WM_NCCREATE);
    EXPECT_EQ(g_seen[1].uMsg, WM_CREATE);
    EXPECT_EQ(g_seen[1].nUserData, 0);
    // This value needs more than 32 bits, so a store that truncated to a LONG would fail the next
    // check.
    const LONG_PTR nWide = static_cast<LONG_PTR>(0x7123456789ABCDEFll);
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, nWide), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), nWide);
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, 5), nWide);
    EXPECT_EQ(GetWindowLongPtrA(h, -4), 0) << "only the user data is kept";
}

TEST_F(WindowsTest, QueuesArePerWindowFirstInFirstOut) {
    HWND a = make("a");
    HWND b = make("b");
    ASSERT_TRUE(PostMessageA(a, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(b, WM_USER, 2, 0));
    ASSERT_TRUE(PostMessageA(a, WM_USER, 3, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u) << "no removal leaves it first";
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE)) << "b's message is not a's";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
    EXPECT_EQ(msg.wParam, 2u);
}

// The WM_COMMAND post to b is the oldest of all, but it lies outside the WM_USER range, so a's
// later WM_USER post comes out first. A range of 0, 0 then takes the remaining oldest message with
// no filter.
TEST_F(WindowsTest, AnyWindowPeekTakesTheOldestPostAndFiltersByRange) {
    HWND a = make("a");
    HWND b = make("b");
    PostMessageA(b, WM_COMMAND, 1, 0);
    PostMessageA(a, WM_USER, 2, 0);
    PostMessageA(b, WM_USER, 3, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(WindowsTest, DispatchCallsTheProcedureAndDestroyDropsTheQueue) {
    HWND h = make("w");
    PostMessageA(h, WM_USER, 40, 2);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, h, 0, 0, PM_REMOVE));
    // recordingProc adds the two parameters, so 40 + 2 gives 42.
    EXPECT_EQ(DispatchMessageA(&msg), 42);
    PostMessageA(h, WM_USER, 1, 1);
    // Cleared so that only the messages sent by DestroyWindow are counted.
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(h));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].uMsg, WM_DESTROY);
    EXPECT_EQ(g_seen[1].uMsg, WM_NCDESTROY);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PeekMessageA(&msg, h, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(h));
    // msg still names the destroyed window from the earlier peek.
    EXPECT_EQ(DispatchMessageA(&msg), 0) << "a message of a gone window goes nowhere";
}

TEST_F(WindowsTest, CloseThatTheProcedureLeavesToTheDefaultDestroysTheWindow) {
    HWND h = make("w");
    PostMessageA(h, WM_CLOSE, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, h, 0, 0, PM_REMOVE));
    // recordingProc hands WM_CLOSE to DefWindowProcA, and that is what destroys the window.
    DispatchMessageA(&msg);
    EXPECT_FALSE(IsWindow(h));
}

// Collects each window and asks to stop once two have been seen, so EnumWindows should return
// FALSE.
BOOL collectFirstTwo(HWND hWnd, LPARAM lParam) {
    auto* pVec = reinterpret_cast<std::vector<HWND>*>(lParam);
    pVec->push_back(hWnd);
    return pVec->size() < 2 ? TRUE : FALSE;
}

TEST_F(WindowsTest, EnumerationFindAndWindowFacts) {
    HWND a = make("first");
    HWND b = make("second");
    make("third");
    std::vector<HWND> vecSeen;
    EXPECT_FALSE(EnumWindows(collectFirstTwo, reinterpret_cast<LPARAM>(&vecSeen))) << "the callback stopped it";
    EXPECT_EQ(vecSeen, (std::vector<HWND>{a, b}));
    EXPECT_EQ(FindWindowA("testwindowclass", "second"), b);
    EXPECT_EQ(FindWindowA(nullptr, "first"), a);
    EXPECT_EQ(FindWindowA("TestWindowClass", nullptr), a);
    EXPECT_EQ(FindWindowA(nullptr, "SECOND"), nullptr) << "titles compare exactly";
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(b, &rc));
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 20);
    // make places windows at 10, 20 with size 300 by 200, so right = 10 + 300 and bottom = 20 +
    // 200.
    EXPECT_EQ(rc.right, 310);
    EXPECT_EQ(rc.bottom, 220);
    char sz[4];
    // A 4-byte buffer takes 3 characters and the NUL, so "second" becomes "sec".
    EXPECT_EQ(GetWindowTextA(b, sz, sizeof sz), 3);
    EXPECT_STREQ(sz, "sec");
    DWORD uPid = 0;
    EXPECT_NE(GetWindowThreadProcessId(b, &uPid), 0u);
    EXPECT_EQ(uPid, static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetWindowThreadProcessId(nullptr, &uPid), 0u);
}

TEST_F(WindowsTest, ShowWindowReportsThePreviousVisibility) {
    HWND h = make("w");
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(WindowsTest, MessageBoxTakesTheScriptedAnswerAndIsRecorded) {
    // The script holds one answer; the next box finds none and counts as closed.
    ui.answerBox(IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Exit?", "Caption", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Caption", MB_OKCANCEL), IDCANCEL) << "no answer left: closed";
    // The recorded type is MB_OKCANCEL (0x01) | MB_ICONQUESTION (0x20) = 0x21.
    EXPECT_NE(std::find(ui.calls().begin(), ui.calls().end(), "MessageBoxA text=Exit? caption=Caption type=0x21"),
              ui.calls().end());
}

}  // namespace
