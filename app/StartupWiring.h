#pragma once
// The start-up steps that join the servers and the rewriting stage: the proxy settings record, the
// checks that the proxy really listens, the signal connections, the port line, and the item loader
// that start-up and the tray's "Reload Configuration File" share. Main thread only.

#include <string>

class CConfig;
class CMsgBodyPassthru;
class CPxHttpSrv;
struct SHttpSrvParams;
struct SPxHttpSrvParams;
namespace hef {
class HfTimeoutSrv;
}

// Fills the record for the proxy: the timer service, the port of the configuration, a send buffer of
// 131072 bytes, the file server switched off, and the configuration object's interfaces. Both objects
// must outlive the proxy built from the record.
void fillProxyParams(SPxHttpSrvParams* pParams, CConfig* pConfig, hef::HfTimeoutSrv* pTimeoutSrv);

// false, with the reason in *pstrError, for a port number that a TCP server cannot listen on (0 or
// above 65535); the socket layer would otherwise use only its low 16 bits.
bool checkPortNumber(unsigned uPort, std::string* pstrError);
// To be called right after the proxy was built: false, with the reason in *pstrError, when its
// listening socket could not be set up (a port in use, a privileged port, no sockets).
bool checkListening(const CPxHttpSrv& proxy, unsigned uPort, std::string* pstrError);

// Connects the proxy's data-ready and activity-check signals to the rewriting stage and the stage's
// processing-done signal to the proxy. Either side disconnects when it is destroyed.
void connectRewriting(CPxHttpSrv* pProxy, CMsgBodyPassthru* pPassthru);

// "Proxy port number is: <port>", with the file server's directory after a ", " when the file server
// is switched on. No line end.
std::string makePortLine(const SHttpSrvParams& params);

// Reloads the rewriting items of g_pBodyPassthru from "./cfg.json" (every earlier item is dropped,
// also when the load fails). A failure prints "ERROR: <reason>" and gives false; with bReport a
// success prints "Configuration file 'cfg.json' OK.". Without a rewriting stage: false, nothing
// printed.
bool loadRewriteItems(bool bReport);
