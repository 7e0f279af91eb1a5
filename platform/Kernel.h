#pragma once
// Kernel services in the shape the rest of the system calls them: the recursive lock (critical
// section), the millisecond tick counter, Sleep, and the process start-up that the C runtime does
// on the original platform. No operating-system header is visible through this file.

#include <cstdint>
#include <mutex>

using DWORD = std::uint32_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A lock that the holding thread may enter again; every enter is matched by one leave.
// The storage is the object itself: initialise before the first enter, delete after the last leave.
struct CRITICAL_SECTION {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};

void InitializeCriticalSection(CRITICAL_SECTION* pcs);
void EnterCriticalSection(CRITICAL_SECTION* pcs);
void LeaveCriticalSection(CRITICAL_SECTION* pcs);
void DeleteCriticalSection(CRITICAL_SECTION* pcs);

// Milliseconds since the system started (CLOCK_BOOTTIME), unsigned 32-bit, wrapping after 2^32 ms.
// Tests may replace the source through the hook in platform/TickHook.h; nothing else can.
DWORD GetTickCount();

// Suspends the calling thread for at least uMs milliseconds (0 yields).
void Sleep(DWORD uMs);

// What the process needs before main's first statement on the original platform: a send or write to a
// closed peer returns an error instead of ending the process (SIGPIPE is ignored), and standard output
// is buffered in blocks: the main loop flushes it once per pass, so that its lines reach a pipe or a
// file within a pass at one write per pass, where a line-buffered stream costs a write per line (some
// ten lines per proxied response). What keeps those lines whole and in order when standard error is
// written, or when SIGINT or SIGTERM ends the process, is in platform/ConsoleStreams.h; the stop
// signals are taken from here on, so this must run before the process starts any thread. Also, blocks
// of up to 32 MiB come from the heap instead of being mapped from the system one by one, and freed ones
// stay there for reuse, so buffers made anew for every response do not cost fresh pages each time. The
// heap gives back by itself only free memory at its top beyond 32 MiB: a block still in use above freed
// ones (a small one is enough) holds everything below it, so after a peak the process keeps what the
// peak took until ReturnFreeHeapMemory. Idempotent.
void ProcessStartup();

// Gives every free page of the heap back to the system, wherever it lies; blocks in use stay as they
// are. The call walks the whole heap, and a page given back costs a fresh page fault when the heap uses
// it again: call it when the process has gone quiet, not for every response.
void ReturnFreeHeapMemory();
