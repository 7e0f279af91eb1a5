/*
 * Default receiver answers: keep the connection on connect and on data, close it when idle, and do
 * nothing on close.
 */
#include "net/INProcClientNotify.h"

namespace nproc {

bool INProcClientNotify::onConnected(SConnConnected*) { return true; }
bool INProcClientNotify::onData(SConnData*) { return true; }
bool INProcClientNotify::onIdle(SConnIdle*) { return false; }
void INProcClientNotify::onClosed(SConnClosed*) {}

}  // namespace nproc
