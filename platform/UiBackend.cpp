#include "platform/UiBackend.h"
#include "platform/CHeadlessUiBackend.h"
#include "platform/CQtUiBackend.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/ConsoleStreams.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

IUiBackend* g_pInstalled = nullptr;
// Chosen once and kept until the process ends (see the header).
IUiBackend* g_pChosen = nullptr;
CQtUiBackend* g_pQt = nullptr;

// Qt aborts when it cannot open the display, so ask the X server first.
bool displayOpens() {
    const char* pszDisplay = std::getenv("DISPLAY");
    if (!pszDisplay || !*pszDisplay) return false;
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay) return false;
    XCloseDisplay(pDisplay);
    return true;
}

IUiBackend* chooseBackend() {
    if (const char* pszScript = std::getenv("VORN_UI_SCRIPT")) {
        auto* pScripted = new CScriptedUiBackend;
        std::string strBad;
        if (!pScripted->appendScript(pszScript, &strBad))
            ConsoleErrorPrintf("VORN_UI_SCRIPT: bad step [%s], the script is ignored\n", strBad.c_str());
        const char* pszLog = std::getenv("VORN_UI_LOG");
        if (pszLog && *pszLog && !pScripted->setLogFile(pszLog))
            ConsoleErrorPrintf("VORN_UI_LOG: cannot open [%s]\n", pszLog);
        return pScripted;
    }
    if (!displayOpens()) return new CHeadlessUiBackend(false);
    g_pQt = new CQtUiBackend;
    if (g_pQt->trayAvailable()) return g_pQt;
    // The QApplication stays (it may not be made twice); only the tray is missing.
    return new CHeadlessUiBackend(true);
}

}  // namespace

IUiBackend& uiBackend() {
    if (g_pInstalled) return *g_pInstalled;
    if (!g_pChosen) g_pChosen = chooseBackend();
    return *g_pChosen;
}

void installUiBackend(IUiBackend* pBackend) { g_pInstalled = pBackend; }
