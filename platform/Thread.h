#pragma once
// Thread services in the shape of the original platform's CreateThread, WaitForSingleObject,
// TerminateThread and CloseHandle, over std::thread. There is no safe way to kill a thread, so
// TerminateThread is a cooperative stop: it raises the thread's stop request, which the thread's own
// code reads through ThreadStopRequested, and then waits until the thread has returned. A thread whose
// code never looks at the request ends only when its routine returns.

#include "platform/Handles.h"
#include "platform/Kernel.h"

#include <cstddef>

using LPTHREAD_START_ROUTINE = DWORD (*)(void* pParam);

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Starts pStart(pParam) on a new thread, running at once. Only the defaults are supported: no security
// record, default stack size (0) and no creation flags; anything else, or a failed start, returns null.
// puThreadId (may be null) receives a number that names the thread for the process's life. The caller
// owns the handle and releases it with CloseHandle.
HANDLE CreateThread(void* pSecurity, std::size_t uStackSize, LPTHREAD_START_ROUTINE pStart, void* pParam,
                    DWORD uCreationFlags, DWORD* puThreadId);

// Waits up to uMs milliseconds (INFINITE: no limit) for the thread to end. WAIT_OBJECT_0 once it has
// ended (it is then joined), WAIT_TIMEOUT when it still runs, WAIT_FAILED for a null handle or a
// thread waiting for itself.
DWORD WaitForSingleObject(HANDLE hThread, DWORD uMs);

// Asks the thread to stop and waits until it has ended. From the thread itself it only raises the
// request. uExitCode is not kept: the routine's own result stands. FALSE for a null handle.
BOOL TerminateThread(HANDLE hThread, DWORD uExitCode);

// A thread handle is released with CloseHandle (platform/Handles.h): a thread that still runs goes on by
// itself (it is detached); one that has ended is joined.

// True on a thread started by CreateThread once TerminateThread was called for it; false elsewhere.
bool ThreadStopRequested();
