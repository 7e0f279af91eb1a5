#pragma once
// The test hook of socket creation and sending. While a fault is set, socket, accept and send ask it
// before they do anything: a non-zero answer makes the call fail with that Windows Sockets code, as the
// system's call would (accept leaves the waiting connection queued; send sends nothing, and the
// connection lives on). clearSocketFault goes back to the system's calls. Only tests call this.

namespace platform_test {

enum class SocketCall { Create, Accept, Send };

// fn is called with the pContext it was set with, never with another's (a change is published as one
// unit, PublishedHook.h), on whichever thread makes the call; both must stay valid until the fault is
// cleared or replaced, and until every call in progress has returned.
using SocketFault = int (*)(SocketCall call, void* pContext);
void setSocketFault(SocketFault fn, void* pContext);
void clearSocketFault();

}  // namespace platform_test
