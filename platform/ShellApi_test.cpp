/*
 * Drives Shell_NotifyIconA against a scripted backend that records the icons it shows and can fake
 * clicks, and against a headless one with no notification area. Each test gets a fresh owner
 * window and an icon record with id 7, callback WM_USER + 5, the question icon and the tip "tip",
 * all three flags set.
 */
#include "platform/ShellApi.h"
#include "platform/CHeadlessUiBackend.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"
#include "platform/WinString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

LRESULT quietProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hWnd, uMsg, wParam, lParam); }

class NotifyIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        installUiBackend(&ui);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = quietProc;
        wc.lpszClassName = "IconOwner";
        RegisterClassExA(&wc);
        hWnd = CreateWindowExA(0, "IconOwner", "owner", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        nid.cbSize = sizeof nid;
        nid.hWnd = hWnd;
        nid.uID = 7;
        nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        nid.uCallbackMessage = WM_USER + 5;
        nid.hIcon = LoadIconA(nullptr, IDI_QUESTION);
        lstrcpynA(nid.szTip, "tip", sizeof nid.szTip);
    }
    void TearDown() override {
        // The icon list outlives each test, so the icon is deleted here; the result is ignored
        // because some tests have already deleted it or never added it.
        Shell_NotifyIconA(NIM_DELETE, &nid);
        DestroyWindow(hWnd);
        UnregisterClassA("IconOwner", nullptr);
        installUiBackend(nullptr);
    }
    CScriptedUiBackend ui;
    HWND hWnd = nullptr;
    NOTIFYICONDATAA nid{};
};

TEST_F(NotifyIconTest, AddShowsOnceAndDeleteRemoves) {
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    ASSERT_EQ(ui.shownIcons().size(), 1u);
    EXPECT_EQ(ui.shownIcons()[0].strTip, "tip");
    EXPECT_EQ(ui.shownIcons()[0].image.eKind, UiIconImage::Kind::Question);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid)) << "already there";
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    EXPECT_TRUE(ui.shownIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
    // Any cbSize other than sizeof(NOTIFYICONDATAA) makes the call fail before the message is
    // looked at.
    nid.cbSize = 88;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid)) << "a record of another size is refused";
}

TEST_F(NotifyIconTest, ATipWithoutNulIsReadToItsEndOnly) {
    // Every tip byte is filled and no NUL is left, so the tip must stop at the array's end.
    std::memset(nid.szTip, 'x', sizeof nid.szTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    EXPECT_EQ(ui.shownIcons()[0].strTip, std::string(64, 'x'));
}

TEST_F(NotifyIconTest, ClicksArePostedAsTheCallbackMessage) {
    // The click is made before any icon exists; it must reach the window only once the add has
    // shown the icon.
    ui.clickIcon(WM_RBUTTONDOWN);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) << "no icon yet: the click waits";
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, WM_RBUTTONDOWN);
}

TEST_F(NotifyIconTest, WithoutANotificationAreaAddFails) {
    // This backend has no notification area, so the add fails and keeps no entry, and the delete
    // then finds nothing.
    CHeadlessUiBackend headless(false);
    installUiBackend(&headless);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
    HMENU hMenu = CreatePopupMenu();
    EXPECT_FALSE(TrackPopupMenu(hMenu, 0, 0, 0, 0, hWnd, nullptr));
    DestroyMenu(hMenu);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OKCANCEL), 0);
    // The scripted backend goes back in before the headless one is destroyed, so TearDown calls
    // into a live backend.
    installUiBackend(&ui);
}

}  // namespace
