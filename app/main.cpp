// The entry routine: banner and version line, the long-lived objects of the run, the polling main
// loop on the one thread of the system, and shutdown in order.

#include "app/AppGlobals.h"
#include "app/CMiDispatch.h"
#include "app/TrayMenu.h"
#include "app/VersionLine.h"
#include "app/WxpTrayIcon.h"
#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"

#include <cstdio>
#include <cstdlib>

// Runs when the process ends, also after an early return of main: the icon must leave the
// notification area.
void atExitDeleteTrayIcon() {
    if (!g_pTrayIcon) return;
    delete g_pTrayIcon;
    g_pTrayIcon = nullptr;
}

int main() {
    ProcessStartup();
    std::printf("%s\n", g_szProductName);
    std::printf("%s", makeVersionLine(g_szVersion, __DATE__).c_str());
    std::atexit(atExitDeleteTrayIcon);

    CMiDispatch dispatch;
    g_pTrayIcon = new WxpTrayIcon(g_szProductName, 0);
    addTrayMenu(g_pTrayIcon, &dispatch);

    hef::HfTimeoutSrv timeoutSrv;

    while (dispatch.bRunning) {
        timeoutSrv.processTimeouts();
        Sleep(16);
        g_pTrayIcon->pumpMessages();
    }

    if (g_pTrayIcon) {
        delete g_pTrayIcon;
        g_pTrayIcon = nullptr;
    }
    std::printf("exiting...\n");
    return 0;
}
