/*
 * Tests the tray menu handlers through a scripted UI backend that plays a right click, a menu
 * choice and an optional message box answer. The tray pumps its messages to deliver them. The
 * program's real menu comes from addTrayMenu; the test ids are added by hand.
 */
#include "app/CMiDispatch.h"

#include "app/TrayMenu.h"
#include "app/WxpTrayIcon.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class DispatchTest : public ::testing::Test {
protected:
    // Installed before any tray is built and removed afterwards, so each test talks only to the
    // scripted backend.
    void SetUp() override { installUiBackend(&ui); }
    void TearDown() override { installUiBackend(nullptr); }
    // nAnswer: the answer of a message box that the choice opens, 0 for none.
    void choose(WxpTrayIcon& tray, const char* pszEntry, int nAnswer = 0) {
        ui.clickIcon(WM_RBUTTONDOWN);
        ui.chooseOnMenu(pszEntry);
        if (nAnswer) ui.answerBox(nAnswer);
        // Pumps several times so that every queued step of the script is handled before the checks
        // run.
        for (int i = 0; i < 3; ++i) tray.pumpMessages();
    }
    CScriptedUiBackend ui;
};

TEST_F(DispatchTest, ExitAsksAndOnlyOkEndsTheRun) {
    WxpTrayIcon tray("Vorn Proxy", 0);
    CMiDispatch dispatch;
    addTrayMenu(&tray, &dispatch);
    choose(tray, "Exit", IDCANCEL);
    EXPECT_TRUE(dispatch.bRunning);
    choose(tray, "Exit", IDOK);
    EXPECT_FALSE(dispatch.bRunning);
    // The box was shown for both choices; type 0x21 is MB_OKCANCEL with MB_ICONQUESTION.
    EXPECT_EQ(std::count(ui.calls().begin(), ui.calls().end(), "MessageBoxA text=Exit? caption=Vorn Proxy type=0x21"), 2);
}

TEST_F(DispatchTest, EntriesOfTheProgramMenuPassTheTestHandlerUntouched) {
    WxpTrayIcon tray("Vorn Proxy", 0);
    CMiDispatch dispatch;
    addTrayMenu(&tray, &dispatch);
    testing::internal::CaptureStdout();
    choose(tray, "Reload Configuration File");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(dispatch.bRunning);
    // The test handler ran for the reload choice but changed no entry's state.
    for (int nId : {0, 107}) EXPECT_EQ(tray.getItemState(nId), 0u);
}

TEST_F(DispatchTest, TestIdsCheckEnableDisableAndPrint) {
    WxpTrayIcon tray("t", 0);
    CMiDispatch dispatch;
    tray.sigMenuTrigger.connectSlot(&dispatch, &CMiDispatch::onTestMenuItem);
    tray.addMenuItem(101, 0, "Check me", 0);
    tray.addMenuItem(102, 0, "Enable", 0);
    tray.addMenuItem(103, 0, "Disable", 0);
    tray.addMenuItem(104, 0, "Submenu", 0);
    tray.addMenuItem(105, 0, "Add", 0);
    struct Row {
        const char* name;
        const char* pszEntry;
        UINT uStateAfter;  // of entry 101
        const char* pszOut;
    };
    // The rows share one tray and run in order, so each state builds on the one before. A disabled
    // entry cannot be chosen, so its handler never runs and the check stays.
    const Row rows[] = {
        {"toggle on", "Check me", MF_CHECKED, ""},
        {"disable", "Disable", MF_CHECKED | MF_GRAYED | MF_DISABLED, ""},
        {"a disabled entry cannot be toggled", "Check me", MF_CHECKED | MF_GRAYED | MF_DISABLED, ""},
        {"enable", "Enable", MF_CHECKED, ""},
        {"toggle off", "Check me", 0, ""},
        {"submenu test", "Submenu", 0, "EID_TestSubmenu\n"},
        {"add test", "Add", 0, "EID_TestAddMiitem\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        choose(tray, row.pszEntry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.pszOut);
        EXPECT_EQ(tray.getItemState(101), row.uStateAfter);
    }
}

}  // namespace
