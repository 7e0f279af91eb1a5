#pragma once
// Process snapshots and the current process id in the shape the rest of the system calls them. A
// snapshot is read from /proc when it is taken and does not change afterwards. No operating-system
// header is visible through this file.

#include "platform/FileFind.h"
#include "platform/Handles.h"

#include <cstdint>

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32 {
    DWORD dwSize;    // set by the caller to sizeof(PROCESSENTRY32) before Process32First
    DWORD cntUsage;  // always 0
    DWORD th32ProcessID;
    std::uintptr_t th32DefaultHeapID;  // always 0
    DWORD th32ModuleID;                // always 0
    DWORD cntThreads;
    DWORD th32ParentProcessID;    // 0 for processes without a parent in this process namespace
    std::int32_t pcPriClassBase;  // always 0: nice values are not mapped to priority classes
    DWORD dwFlags;                // always 0
    CHAR szExeFile[MAX_PATH];     // the process's command name, at most 15 characters here
};

// Takes a snapshot of every process that is visible. Only TH32CS_SNAPPROCESS is supported (other
// flags give INVALID_HANDLE_VALUE); th32ProcessID is ignored for it, as on the original platform.
// The handle is closed with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);

// Fill *pEntry with the snapshot's first (next) process, in ascending process id order. FALSE for a
// handle that is not an open snapshot, a null entry, dwSize below sizeof(PROCESSENTRY32), or no
// further process (the entry is left as it was). Process32Next after a failed Process32First fails.
BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32* pEntry);
BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32* pEntry);

DWORD GetCurrentProcessId();
