/*
 * Carries out the tray menu's actions: showing and hiding the console, a confirmed exit, and test
 * entries that change another entry's state or print a name. The exit handler only clears
 * bRunning; the main loop ends the run.
 */
#include "app/CMiDispatch.h"

#include "app/AppGlobals.h"
#include "platform/WinConsole.h"
#include "platform/WinUser.h"

#include <cstdio>

namespace {

// Only these ids do anything in onTestMenuItem; any other id falls to default and is ignored.
enum : int {
    EID_TestCheck = 101,
    EID_TestEnable = 102,
    EID_TestDisable = 103,
    EID_TestSubmenu = 104,
    EID_TestAddMiitem = 105,
};

}  // namespace

void CMiDispatch::onShowConsole(WxpTrayIcon::SMiTrigger) { AllocConsole(); }

void CMiDispatch::onHideConsole(WxpTrayIcon::SMiTrigger) { FreeConsole(); }

void CMiDispatch::onExit(WxpTrayIcon::SMiTrigger) {
    // Any answer other than OK leaves bRunning set.
    if (MessageBoxA(nullptr, "Exit?", g_szProductName, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) bRunning = false;
}

void CMiDispatch::onTestMenuItem(WxpTrayIcon::SMiTrigger trigger) {
    switch (trigger.nId) {
        case EID_TestCheck:
            // Only entry 101 changes state; the enable and disable ids act on it, not on
            // themselves.
            trigger.pTray->toggleItemChecked(EID_TestCheck);
            break;
        case EID_TestEnable:
            trigger.pTray->setItemEnabled(EID_TestCheck, true);
            break;
        case EID_TestDisable:
            trigger.pTray->setItemEnabled(EID_TestCheck, false);
            break;
        case EID_TestSubmenu:
            std::printf("EID_TestSubmenu\n");
            break;
        case EID_TestAddMiitem:
            std::printf("EID_TestAddMiitem\n");
            break;
        default:
            break;
    }
}
