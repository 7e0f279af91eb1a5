#pragma once
// The test hooks of the host look-ups by address. Only tests call these.

#include <cstdint>
#include <string>

namespace platform_test {

// Stands in for the system's reverse look-up, behind gethostbyaddr and so behind the look-ups that
// host_names::nameWithoutWaiting runs off the calling thread: true with *pName set for a name, false
// for none. It may block, as a resolver that does not answer does. fn and pContext must stay valid
// until clearReverseLookup, and until every call in progress has returned (waitForHostLookups).
using ReverseLookup = bool (*)(std::uint32_t uAddr, std::string* pName, void* pContext);
void setReverseLookup(ReverseLookup fn, void* pContext);
void clearReverseLookup();

// The hosts file that host_names reads; null goes back to the system's. The table read so far is
// dropped, and the look-up thread reads the new file at the next call of nameWithoutWaiting.
void setHostsFile(const char* szPath);
// Forgets the answers of earlier look-ups; one that is still running is not kept when it ends.
void forgetHostNames();
// Waits until no look-up is queued or running and the hosts file asked for is read.
void waitForHostLookups();

}  // namespace platform_test
