#pragma once
// The one test hook of the tick counter. While a source is installed, GetTickCount returns what it
// returns; clearTickSource goes back to the system clock. Only tests call this.

#include "platform/Kernel.h"

namespace platform_test {

using TickSource = DWORD (*)(void* pContext);

// pContext is passed to every call of fn and must outlive the installation.
void setTickSource(TickSource fn, void* pContext);
void clearTickSource();

}  // namespace platform_test
