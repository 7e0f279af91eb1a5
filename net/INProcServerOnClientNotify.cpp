/*
 * Default receiver answers: every client notification keeps the client except idle, which closes
 * it, and the closed notification does nothing.
 */
#include "net/INProcServerOnClientNotify.h"

namespace nproc {

bool INProcServerOnClientNotify::onClientConnected(SSrvConnected*) { return true; }
bool INProcServerOnClientNotify::onClientData(SSrvData*) { return true; }
bool INProcServerOnClientNotify::onClientIdle(SSrvIdle*) { return false; }
bool INProcServerOnClientNotify::onClientEnded(SSrvEnded*) { return true; }
bool INProcServerOnClientNotify::onClientWritable(SSrvWritable*) { return true; }
void INProcServerOnClientNotify::onClientClosed(unsigned) {}

}  // namespace nproc
