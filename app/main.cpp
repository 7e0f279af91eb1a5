// The entry routine: banner and version line, the long-lived objects of the run, the polling main
// loop on the one thread of the system, and shutdown in order.

#include "app/AppGlobals.h"
#include "app/CHeapReturn.h"
#include "app/CConfig.h"
#include "app/CMiDispatch.h"
#include "app/StartupWiring.h"
#include "app/TrayMenu.h"
#include "app/VersionLine.h"
#include "app/WxpTrayIcon.h"
#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/CPxHttpSrv.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Deletes the servers that start-up made on the heap: the proxy first, then the rewriting stage it
// feeds (each side's destructor disconnects the signals between them).
void deleteServers(CPxHttpSrv*& pProxy) {
    delete pProxy;
    pProxy = nullptr;
    delete g_pBodyPassthru;
    g_pBodyPassthru = nullptr;
}

}  // namespace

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

    // A cfg.json that cannot be read leaves the defaults; the item load below reports it.
    CConfig config;
    config.readMainKeys();

    CMiDispatch dispatch;
    g_pTrayIcon = new WxpTrayIcon(g_szProductName, 0);
    addTrayMenu(g_pTrayIcon, &dispatch);

    hef::HfTimeoutSrv timeoutSrv;

    SPxHttpSrvParams params;
    fillProxyParams(&params, &config, &timeoutSrv);
    std::string strError;
    if (!checkPortNumber(params.uPort, &strError)) {
        std::printf("ERROR: %s\n", strError.c_str());
        return 1;
    }
    CPxHttpSrv* pProxy = new CPxHttpSrv(&params);
    // Asked before anything else touches a socket: the failed call's code is still the last one.
    const bool bListening = checkListening(*pProxy, params.uPort, &strError);
    g_pBodyPassthru = new CMsgBodyPassthru();
    // The items are loaded first, so that a missing or broken cfg.json is reported as such even when
    // the default port cannot be used.
    if (!loadRewriteItems(false)) {
        deleteServers(pProxy);
        return 1;
    }
    if (!bListening) {
        std::printf("ERROR: %s\n", strError.c_str());
        deleteServers(pProxy);
        return 1;
    }
    connectRewriting(pProxy, g_pBodyPassthru);
    std::printf("%s\n", makePortLine(params).c_str());
    std::printf("Entering message loop, use Ctrl+C to terminate...\n\n");

    // What a burst of responses leaves in the heap goes back to the system once the proxy is quiet.
    CHeapReturn heapReturn;
    while (dispatch.bRunning) {
        timeoutSrv.processTimeouts();
        pProxy->poll(nullptr);
        // What the pass printed goes out now, in one write, before the loop waits.
        std::fflush(stdout);
        // The loop's Sleep(16), during which the peers of connections closed after their answer are
        // read as they send (an upload refused before its body goes in at the speed it comes).
        pProxy->sleepDraining(16);
        g_pTrayIcon->pumpMessages();
        g_pBodyPassthru->tick();
        heapReturn.afterPass(!pProxy->vecTasks.empty());
    }

    if (g_pTrayIcon) {
        delete g_pTrayIcon;
        g_pTrayIcon = nullptr;
    }
    deleteServers(pProxy);
    std::printf("exiting...\n");
    return 0;
}
