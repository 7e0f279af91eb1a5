#pragma once
// Names of peers for log lines, found without waiting on a name server. A reverse look-up through the
// resolver can take as long as the resolver's time-out (seconds, on a network whose name server is
// slow or unreachable); a caller on the main loop must not wait that long for a name it only prints.

#include <cstdint>
#include <string>

namespace host_names {

// The name of the IPv4 address uAddr (network byte order) when it is known at once: its first name in
// the hosts file (read again whenever the file changes), or the answer of an earlier look-up that ran
// off the calling thread (kept for some minutes). Otherwise false, and *pName is left alone; a look-up
// of the address is then started on a thread of its own (one at a time, each address once until its
// answer is in), so that a later call may know the name. Safe to call from any thread.
bool nameWithoutWaiting(std::uint32_t uAddr, std::string* pName);

}  // namespace host_names
