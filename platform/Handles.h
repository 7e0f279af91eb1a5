#pragma once
// Kernel object handles: the threads of platform/Thread.h, the find handles of platform/FileFind.h
// and the snapshots of platform/Toolhelp.h. A handle is an opaque number drawn from a process-wide counter and never
// reused, so a handle that was closed (or never made) is refused by every call instead of reaching
// another object. No operating-system header is visible through this file.

#include "platform/Kernel.h"

#include <cstdint>

using HANDLE = void*;

// The failure result of the calls that open a find handle or a snapshot (a macro, as on the
// original platform, so that it is usable during static initialisation).
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(0)))

// Closes a thread handle or a snapshot. A find handle is closed with FindClose only: CloseHandle refuses it (FALSE),
// as it refuses null, INVALID_HANDLE_VALUE and handles already closed. Safe from any thread.
BOOL CloseHandle(HANDLE hObject);
