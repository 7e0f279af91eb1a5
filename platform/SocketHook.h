#pragma once
// The test hook of socket creation. While a fault is set, socket and accept ask it before they do
// anything: a non-zero answer makes the call fail with that Windows Sockets code, as the system's call
// would (accept leaves the waiting connection queued). clearSocketFault goes back to the system's
// calls. Only tests call this.

namespace platform_test {

enum class SocketCall { Create, Accept };

// fn is called with the pContext it was set with, never with another's (a change is published as one
// unit, PublishedHook.h), on whichever thread makes the call; both must stay valid until the fault is
// cleared or replaced, and until every call in progress has returned.
using SocketFault = int (*)(SocketCall call, void* pContext);
void setSocketFault(SocketFault fn, void* pContext);
void clearSocketFault();

}  // namespace platform_test
