#pragma once
// Names of peers for log lines, found without waiting on a name server. A reverse look-up through the
// resolver can take as long as the resolver's time-out (seconds, on a network whose name server is
// slow or unreachable), and reading a hosts file of millions of lines takes seconds too; a caller on
// the main loop must not wait that long for a name it only prints.

#include <cstdint>
#include <string>

namespace host_names {

// The name of the IPv4 address uAddr (network byte order) when it is known at once, or false with
// *pName left alone. Known are:
// - the address's first name in the hosts file, as the look-up thread last read it. The first call
//   has it read, and a call at least a second after the last such request has the thread look at
//   the file's time and size and read it again when they changed; until a read is done, calls answer
//   from the table before it (none at first).
// - the answer of an earlier look-up, kept for 10 minutes after it came.
// Otherwise a look-up of the address is queued for the look-up thread (each address once until its
// answer is in), so that a later call may know the name. At most 64 look-ups wait in the queue and
// 1024 answers are kept (when full, every answer that is in is dropped to make room); beyond that the
// address is not looked up. One thread, started by the first call and kept until the process ends,
// reads and looks up, one thing at a time (so a look at the hosts file waits for a slow look-up in
// progress). Times come from GetTickCount, which tests step through platform/TickHook.h. Safe to
// call from any thread; the call never waits for a file or the resolver.
bool nameWithoutWaiting(std::uint32_t uAddr, std::string* pName);

}  // namespace host_names
