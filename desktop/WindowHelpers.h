#pragma once
// Window and console helpers: the parent process's top-level window (rectangle and title), a
// window's rectangle found by class name, and console allocation and release. They keep no state
// and lock nothing; the window calls are for the main thread, as the window services are.
//
// On this platform the window services know only the windows that this process made, so the
// parent process has no window to find: the parent-window calls give null, false and an empty
// title here.

#include "platform/WinUser.h"

#include <QString>

#include <cstdint>

// A window rectangle in screen coordinates as position and size.
struct SWindowRect {
    std::int32_t nX;       // left
    std::int32_t nY;       // top
    std::int32_t nWidth;   // right minus left
    std::int32_t nHeight;  // bottom minus top
};

// What the window search hands its enumeration callback.
struct SFindProcessWindow {
    HWND hWnd;          // the window found; null until found
    DWORD dwProcessId;  // the process whose window is wanted
};

// Enumeration callback (EnumWindows) whose lParam is an SFindProcessWindow*: at the first window
// whose non-zero process id equals dwProcessId it stores the window and stops the enumeration
// (FALSE); otherwise it goes on (TRUE). A null record stops at once.
BOOL qthlpr_FindProcessWindowProc(HWND hWnd, LPARAM lParam);

// The first top-level window, in enumeration order, of the process that started this one; null
// when that process is unknown or has none.
HWND qthlpr_GetParentProcessWindow();

// Fills *pRect with the window's rectangle; false (the record untouched) for a bad window or a
// null record.
bool qthlpr_GetWindowRect(HWND hWnd, SWindowRect* pRect);

// The rectangle of the parent process's window; false when there is no such window.
bool qthlpr_GetParentWindowRect(SWindowRect* pRect);

// The title of the parent process's window (at most 127 bytes of it, read as UTF-8); empty when
// there is no such window.
QString qthlpr_GetParentWindowTitle();

// The rectangle of the first window of the class (compared without regard to case; a null class
// name matches any window); false when there is none.
bool qthlpr_GetWindowRectByClass(const char* pszClassName, SWindowRect* pRect);

// Give the process a new console, or let go of its console (platform/WinConsole.h says how).
BOOL qthlpr_AllocConsole();
BOOL qthlpr_FreeConsole();
