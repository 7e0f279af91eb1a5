/*
 * Tests the tray and the program's menu against a scripted UI backend, which records icons, menus
 * and calls and plays back queued clicks and menu choices through the pumps. Recorder logs each
 * signal it receives as text, so the tests compare the order and payload of emissions. Each test
 * builds its own tray, so the window counter and the command ids start afresh, at 1 and 50001.
 */
#include "app/WxpTrayIcon.h"

#include "app/CMiDispatch.h"
#include "app/TrayMenu.h"
#include "platform/CHeadlessUiBackend.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each slot appends a line naming the signal and, for menu signals, the entry's nId.
struct Recorder : public sigslot::has_slots<> {
    std::vector<std::string> log;
    void onTrigger(WxpTrayIcon::SMiTrigger t) { log.push_back("trigger " + std::to_string(t.nId)); }
    void onEntry(WxpTrayIcon::SMiTrigger t) { log.push_back("entry " + std::to_string(t.nId)); }
    void onLeft(WxpTrayIcon*) { log.push_back("left"); }
    void onRemoved(WxpTrayIcon*) { log.push_back("removed"); }
    void onPump(WxpTrayIcon*) { log.push_back("pump"); }
};

class TrayTest : public ::testing::Test {
protected:
    // Every test of the fixture runs against ui, and ui is uninstalled afterwards.
    void SetUp() override { installUiBackend(&ui); }
    void TearDown() override { installUiBackend(nullptr); }
    // Enough pumps for a click, its menu and the chosen command.
    static void pumpSome(WxpTrayIcon& tray) {
        // Three pumps: one for the icon click, one for the opened menu and one for the posted
        // command.
        for (int i = 0; i < 3; ++i) tray.pumpMessages();
    }
    CScriptedUiBackend ui;
};

// Each addMenuItem takes one command id, separators included, so the six entries hold 50001 to
// 50006 in order, and only the reload entry has a nonzero nId.
TEST_F(TrayTest, TheProgramMenuTakesSixConsecutiveIdsSeparatorsIncluded) {
    WxpTrayIcon tray("Vorn Proxy", 0);
    CMiDispatch dispatch;
    addTrayMenu(&tray, &dispatch);
    struct Row {
        unsigned uCmdId;
        int nId;
        const char* pszText;
    };
    const Row rows[] = {{50001, 0, "Show Win32 Console"}, {50002, 0, "Hide Win32 Console"}, {50003, 0, "<separator>"},
                        {50004, 107, "Reload Configuration File"}, {50005, 0, "<separator>"}, {50006, 0, "Exit"}};
    ASSERT_EQ(tray.vecItems.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].pszText);
        EXPECT_EQ(tray.vecItems[i].uCmdId, rows[i].uCmdId);
        EXPECT_EQ(tray.vecItems[i].nId, rows[i].nId);
        EXPECT_EQ(tray.vecItems[i].strText, rows[i].pszText);
        EXPECT_NE(tray.vecItems[i].pSignal, nullptr);
    }
    // The right click opens the root menu, and lastMenu shows the six entries as the menu holds
    // them.
    ui.clickIcon(WM_RBUTTONDOWN);
    pumpSome(tray);
    ASSERT_EQ(ui.lastMenu().size(), 6u);
    EXPECT_EQ(ui.lastMenu()[2].eKind, UiMenuEntry::Kind::Separator);
    EXPECT_EQ(ui.lastMenu()[3].uCmdId, 50004u);
    EXPECT_EQ(ui.lastMenu()[5].strText, "Exit");
}

TEST_F(TrayTest, WindowIconAndUserDataAfterCreate) {
    // 64 characters, one more than the tip holds.
    WxpTrayIcon tray(std::string(64, 't').c_str(), 0);
    ASSERT_NE(tray.hWnd, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(tray.hWnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&tray));
    // The first window of a tray has the class name with suffix 1 and the base name as its title.
    EXPECT_EQ(FindWindowA("TrayWinApp_CLS_1", "TrayWinApp"), tray.hWnd);
    EXPECT_FALSE(IsWindowVisible(tray.hWnd));
    ASSERT_EQ(ui.shownIcons().size(), 1u);
    EXPECT_EQ(ui.shownIcons()[0].uId, 1001u);
    EXPECT_EQ(ui.shownIcons()[0].uCallbackMessage, 1002u);
    EXPECT_EQ(ui.shownIcons()[0].strTip, std::string(63, 't')) << "63 characters and the NUL";
    // This test program carries no icon resource.
    EXPECT_EQ(ui.shownIcons()[0].image.eKind, UiIconImage::Kind::Question);
    EXPECT_EQ(tray.vecItems.size(), 0u);
    EXPECT_EQ(GetMenuItemCount(tray.hRootMenu), 0);
}

TEST_F(TrayTest, ShowFlagShowsTheWindow) {
    // kShowWindow makes create() show the window.
    WxpTrayIcon tray("t", WxpTrayIcon::kShowWindow);
    EXPECT_TRUE(IsWindowVisible(tray.hWnd));
}

TEST_F(TrayTest, ButtonsOnTheIcon) {
    struct Row {
        const char* name;
        UINT uMouse;
        unsigned uFlags;
        bool bMenu;
        bool bLeftSignal;
    };
    // Right and middle buttons open the menu. Left only emits its signal unless
    // kLeftButtonOpensMenu is set, and a button-up does neither.
    const Row rows[] = {
        {"right", WM_RBUTTONDOWN, 0, true, false},
        {"middle", WM_MBUTTONDOWN, 0, true, false},
        {"left", WM_LBUTTONDOWN, 0, false, true},
        {"left with the menu flag", WM_LBUTTONDOWN, WxpTrayIcon::kLeftButtonOpensMenu, true, true},
        {"right button up", WM_RBUTTONUP, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WxpTrayIcon tray("t", row.uFlags);
        Recorder rec;
        tray.sigLeftButtonDown.connectSlot(&rec, &Recorder::onLeft);
        const int nMenusBefore = ui.menusOpened();
        ui.setCursor(POINT{40, 50});
        // The MSG fields in order: the window, the callback message, the icon id as wParam and the
        // mouse message as lParam.
        MSG msg{tray.hWnd, WxpTrayIcon::kIconCallbackMessage, WxpTrayIcon::kIconId, static_cast<LPARAM>(row.uMouse), 0, {}};
        EXPECT_EQ(tray.onWindowMessage(msg), 0);
        EXPECT_EQ(ui.menusOpened() - nMenusBefore, row.bMenu ? 1 : 0);
        EXPECT_EQ(rec.log.size(), row.bLeftSignal ? 1u : 0u);
    }
    // entries=0 because these trays have no entries.
    EXPECT_NE(std::find(ui.calls().begin(), ui.calls().end(), "TrackPopupMenu x=40 y=50 entries=0"), ui.calls().end())
        << "the menu opens at the cursor";
}

TEST_F(TrayTest, ChoosingAnEntryEmitsTheTraySignalThenTheEntrys) {
    WxpTrayIcon tray("t", 0);
    Recorder rec;
    tray.sigMenuTrigger.connectSlot(&rec, &Recorder::onTrigger);
    tray.addMenuItem(7, 0, "Seven", 0, &rec, &Recorder::onEntry);
    tray.addMenuItem(0, 0, "<separator>", 0);
    tray.addMenuItem(0, 0, "Quiet", 0);
    ui.clickIcon(WM_RBUTTONDOWN);
    // Each choice is queued and taken by the pumps after its click.
    ui.chooseOnMenu("Seven");
    ui.clickIcon(WM_RBUTTONDOWN);
    ui.chooseOnMenu("Quiet");
    // Six pumps: click, menu and command for each of the two choices.
    for (int i = 0; i < 6; ++i) tray.pumpMessages();
    // Quiet has the dummy handler and nId 0, so only the tray signal logs it, as trigger 0.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"trigger 7", "entry 7", "trigger 0"}));
}

TEST_F(TrayTest, ACommandOfNoEntryDoesNothing) {
    WxpTrayIcon tray("t", 0);
    Recorder rec;
    tray.sigMenuTrigger.connectSlot(&rec, &Recorder::onTrigger);
    tray.addMenuItem(7, 0, "Seven", 0, &rec, &Recorder::onEntry);
    // 49999 lies below the first command id, so no record matches and nothing fires.
    MSG msg{tray.hWnd, WM_COMMAND, 49999, 0, 0, {}};
    EXPECT_EQ(tray.onWindowMessage(msg), 0);
    msg.wParam = 50001u | (1u << 16);  // the high word (the notification code) is not part of the id
    EXPECT_EQ(tray.onWindowMessage(msg), 0);
    // Only the second message reached Seven.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"trigger 7", "entry 7"}));
}

TEST_F(TrayTest, AfterCloseTheNextPumpRemovesTheIconAndLaterPumpsReturnFalse) {
    WxpTrayIcon tray("t", WxpTrayIcon::kEmitPump);
    Recorder rec;
    tray.sigIconRemoved.connectSlot(&rec, &Recorder::onRemoved);
    tray.sigPump.connectSlot(&rec, &Recorder::onPump);
    HWND hWnd = tray.hWnd;
    // Posted before the first pump, which takes only this message.
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tray.pumpMessages()) << "WM_CLOSE only posts the quit message";
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_FALSE(tray.pumpMessages()) << "the quit message removes icon and window";
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(tray.hWnd, nullptr);
    EXPECT_TRUE(ui.shownIcons().empty());
    ui.clickIcon(WM_RBUTTONDOWN);
    const int nMenus = ui.menusOpened();
    EXPECT_FALSE(tray.pumpMessages());
    EXPECT_EQ(ui.menusOpened(), nMenus) << "no menu any more";
    // With kEmitPump, pump is logged on every call, and removed comes before the pump of the same
    // call.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"pump", "removed", "pump", "pump"}));
}

TEST_F(TrayTest, DestructionRemovesTheIconWithoutTheSignal) {
    Recorder rec;
    HWND hWnd = nullptr;
    {
        WxpTrayIcon tray("t", 0);
        tray.sigIconRemoved.connectSlot(&rec, &Recorder::onRemoved);
        tray.addMenuItem(1, 0, "One", 0, &rec, &Recorder::onEntry);
        hWnd = tray.hWnd;
    }
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_TRUE(ui.shownIcons().empty());
    // Nothing is logged: the destructor removes the icon without sigIconRemoved, and no entry was
    // chosen.
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(TrayTest, RunMessageLoopEndsWithTheQuitMessage) {
    WxpTrayIcon tray("t", 0);
    PostMessageA(tray.hWnd, WM_CLOSE, 0, 0);
    // True because the quit found the window still there.
    EXPECT_TRUE(tray.runMessageLoop());
    EXPECT_EQ(tray.hWnd, nullptr);
    EXPECT_FALSE(tray.runMessageLoop()) << "a tray without a window returns at once";
}

TEST_F(TrayTest, AnUnknownParentPrintsTheWarningAndKeepsTheRecord) {
    WxpTrayIcon tray("t", 0);
    testing::internal::CaptureStdout();
    // Parent 99 matches no record.
    tray.addMenuItem(3, 99, "Orphan", 0);
    tray.addMenuItem(4, 99, "<separator>", 0);
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOut, "WARNING: AppendMenu() failed, id:50001, str: [Orphan].\n") << "separators fail silently";
    ASSERT_EQ(tray.vecItems.size(), 2u);
    // The record keeps the null parent menu.
    EXPECT_EQ(tray.vecItems[0].hParent, nullptr);
    EXPECT_EQ(GetMenuItemCount(tray.hRootMenu), 0);
}

TEST_F(TrayTest, APopupTakesTwoIdsAndItsChildrenAreReachedThroughTheRoot) {
    WxpTrayIcon tray("t", 0);
    Recorder rec;
    // uItemFlags 1 makes Sub a popup, and Child names it as its parent by nId 20.
    tray.addMenuItem(20, 0, "Sub", 1, &rec, &Recorder::onEntry);
    tray.addMenuItem(21, 20, "Child", 0, &rec, &Recorder::onEntry);
    ASSERT_EQ(tray.vecItems.size(), 3u);
    EXPECT_EQ(tray.vecItems[0].uCmdId, 50002u) << "the extra record comes first, with the next id";
    EXPECT_NE(tray.vecItems[0].hSubmenu, nullptr);
    EXPECT_EQ(tray.vecItems[0].pSignal, nullptr);
    EXPECT_EQ(tray.vecItems[1].uCmdId, 50001u);
    EXPECT_EQ(tray.vecItems[2].uCmdId, 50003u);
    EXPECT_EQ(tray.vecItems[2].hParent, tray.vecItems[0].hSubmenu);
    // The child lives in the submenu, yet the root menu reaches it by command id.
    EXPECT_TRUE(tray.setItemChecked(21, true));
    EXPECT_TRUE(tray.isItemChecked(21));
    ui.clickIcon(WM_RBUTTONDOWN);
    ui.chooseOnMenu("Child");
    pumpSome(tray);
    ASSERT_EQ(ui.lastMenu().size(), 1u);
    ASSERT_EQ(ui.lastMenu()[0].vecSubmenu.size(), 1u);
    EXPECT_TRUE(ui.lastMenu()[0].vecSubmenu[0].bChecked);
    // No tray signal is connected here, so only the child's own slot logs.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"entry 21"}));
}

TEST_F(TrayTest, EntryStates) {
    WxpTrayIcon tray("t", 0);
    Recorder rec;
    tray.sigMenuTrigger.connectSlot(&rec, &Recorder::onTrigger);
    tray.addMenuItem(5, 0, "Five", 0);
    EXPECT_TRUE(tray.isItemEnabled(5));
    EXPECT_TRUE(tray.setItemEnabled(5, false));
    EXPECT_FALSE(tray.isItemEnabled(5));
    // A fresh entry's state is zero, so disabling it leaves exactly the two bits.
    EXPECT_EQ(tray.getItemState(5), MF_GRAYED | MF_DISABLED);
    ui.clickIcon(WM_RBUTTONDOWN);
    ui.chooseOnMenu("Five");
    pumpSome(tray);
    EXPECT_TRUE(rec.log.empty()) << "a disabled entry cannot be chosen";
    EXPECT_TRUE(tray.setItemEnabled(5, true));
    // The entry is enabled again, so the toggle leaves only the checked bit.
    EXPECT_TRUE(tray.toggleItemChecked(5));
    EXPECT_EQ(tray.getItemState(5), MF_CHECKED);
    EXPECT_TRUE(tray.toggleItemChecked(5));
    EXPECT_FALSE(tray.isItemChecked(5));
    EXPECT_TRUE(tray.setItemText(5, "Renamed"));
    EXPECT_EQ(tray.vecItems[0].strText, "Five") << "the record keeps its text";
    ui.clickIcon(WM_RBUTTONDOWN);
    ui.chooseOnMenu("Renamed");
    pumpSome(tray);
    // The choice under the new text reaches the entry; it has the dummy handler, so only the tray
    // signal logs.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"trigger 5"}));

    struct Row {
        const char* name;
        bool bResult;
    };
    // The calls run while the array is built, before the loop checks their results.
    const Row rows[] = {
        {"setItemText", tray.setItemText(6, "x")},     {"setItemChecked", tray.setItemChecked(6, true)},
        {"isItemChecked", tray.isItemChecked(6)},      {"setItemState", tray.setItemState(6, 0)},
        {"setItemEnabled", tray.setItemEnabled(6, true)}, {"isItemEnabled", tray.isItemEnabled(6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.bResult) << "no record has the id";
    }
    EXPECT_EQ(tray.getItemState(6), 0u);
    EXPECT_TRUE(tray.toggleItemChecked(6)) << "true all the same";
}

TEST(TrayHeadless, WithoutANotificationAreaTheTrayKeepsItsWindowAndRecords) {
    CHeadlessUiBackend headless(false);
    installUiBackend(&headless);
    {
        WxpTrayIcon tray("t", 0);
        CMiDispatch dispatch;
        addTrayMenu(&tray, &dispatch);
        EXPECT_EQ(tray.vecItems.size(), 6u);
        EXPECT_TRUE(tray.pumpMessages());
        // A right click while the menu cannot show.
        MSG msg{tray.hWnd, WxpTrayIcon::kIconCallbackMessage, WxpTrayIcon::kIconId, WM_RBUTTONDOWN, 0, {}};
        EXPECT_EQ(tray.onWindowMessage(msg), 0) << "the menu cannot show; nothing else happens";
        EXPECT_TRUE(tray.pumpMessages());
        EXPECT_TRUE(dispatch.bRunning);
    }
    installUiBackend(nullptr);
}

}  // namespace
