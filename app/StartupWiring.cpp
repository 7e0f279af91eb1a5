/*
 * Joins the configuration, the proxy and the rewriting stage at start-up and turns failures into
 * readable messages. fillProxyParams points every interface slot of the proxy record at the one
 * CConfig. checkPortNumber belongs before the proxy is built and checkListening right after.
 * connectRewriting wires the signals both ways, and loadRewriteItems reloads the stage's items
 * from cfg.json for start-up and the tray.
 */
#include "app/StartupWiring.h"

#include "app/AppGlobals.h"
#include "app/CConfig.h"
#include "foundation/HfStr.h"
#include "foundation/HfStrUtil.h"
#include "foundation/HfTArgs.h"
#include "platform/Winsock.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/CPxHttpSrv.h"

#include <cstdio>

namespace {

constexpr unsigned kSendBufSize = 0x20000;
// Bit 0 of uFlags; makePortLine tests the same bit to decide whether to show the directory.
constexpr unsigned kFileServerDisabled = 1;
constexpr unsigned kMaxPort = 65535;

}  // namespace

void fillProxyParams(SPxHttpSrvParams* pParams, CConfig* pConfig, hef::HfTimeoutSrv* pTimeoutSrv) {
    pParams->pTimeoutSrv = pTimeoutSrv;
    pParams->uSendBufSize = kSendBufSize;
    pParams->uPort = pConfig->uPort;
    pParams->uFlags = kFileServerDisabled;
    pParams->pPxConfig = pConfig;
    pParams->pSrvPrinter = pConfig;
    pParams->pConnPrinter = pConfig;
    pParams->pSrvConfig = pConfig;
    pParams->pHttpPrinter = pConfig;
}

bool checkPortNumber(unsigned uPort, std::string* pstrError) {
    // Example: 0 and 70000 fail, and the message names the number given.
    if (uPort >= 1 && uPort <= kMaxPort) return true;
    hef::HfTArgs text("Port number %1 (\"uPort\" of \"main\") is not between 1 and 65535.");
    text.arg(uPort);
    *pstrError = text.strText;
    return false;
}

bool checkListening(const CPxHttpSrv& proxy, unsigned uPort, std::string* pstrError) {
    if (proxy.isListening()) return true;
    // Building the server made no socket call after the one that failed, so its code is still there.
    const int nCode = winsock::WSAGetLastError();
    hef::HfTArgs text("Could not listen on port %1: %2");
    text.arg(uPort);
    switch (nCode) {
        case winsock::WSAEADDRINUSE:
            text.arg("the port is in use.");
            break;
        case winsock::WSAEACCES:
            text.arg("permission denied (ports below 1024 need privileges).");
            break;
        // Codes without their own wording are shown by number.
        default: {
            hef::HfTArgs reason("socket error %1.");
            reason.arg(nCode);
            text.arg(reason.strText.c_str());
            break;
        }
    }
    *pstrError = text.strText;
    return false;
}

void connectRewriting(CPxHttpSrv* pProxy, CMsgBodyPassthru* pPassthru) {
    pProxy->sigSrvDataReady.connectSlot(pPassthru, &CMsgBodyPassthru::onSrvDataReady);
    pProxy->sigActivityCheck.connectSlot(pPassthru, &CMsgBodyPassthru::onActivityCheck);
    // The reverse direction lets the stage tell the proxy when it has finished with a response.
    pPassthru->sigProcessingDone.connectSlot(pProxy, &CPxHttpSrv::onProcessingDone);
}

std::string makePortLine(const SHttpSrvParams& params) {
    hef::HfTArgs line("Proxy port number is: %1, %2");
    line.arg(params.uPort);
    if (params.uFlags & kFileServerDisabled) {
        line.arg("");
    } else {
        hef::HfTArgs dir("directory: '%1'");
        dir.arg(params.strRootDir.c_str());
        line.arg(dir.strText.c_str());
    }
    // With the file server off the line ends in "75, "; trimming ", " from the right leaves "Proxy
    // port number is: 75".
    return hf_StrTrimRight(line.strText.c_str(), ", ");
}

bool loadRewriteItems(bool bReport) {
    // With no stage built, nothing is loaded or printed.
    if (!g_pBodyPassthru) return false;
    const char* szName = "cfg.json";
    std::string strError;
    if (!g_pBodyPassthru->loadConfig(szName, &strError)) {
        std::printf("ERROR: %s\n", strError.c_str());
        return false;
    }
    // hf_basename drops any directory part before the name is printed.
    if (bReport) std::printf("Configuration file '%s' OK.\n", hf_basename(szName));
    return true;
}
