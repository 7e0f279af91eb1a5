#pragma once
// The one test hook of the tick counter. While a source is installed, GetTickCount returns what it
// returns; clearTickSource goes back to the system clock. Only tests call this.

#include "platform/Kernel.h"

namespace platform_test {

using TickSource = DWORD (*)(void* pContext);

// fn is called with the pContext it was set with, never with another's (a change is published as one
// unit, PublishedHook.h); both must stay valid until the source is cleared or replaced, and until every
// call in progress has returned.
void setTickSource(TickSource fn, void* pContext);
void clearTickSource();

}  // namespace platform_test
