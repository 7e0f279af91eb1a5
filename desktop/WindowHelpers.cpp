/*
 * Implements the parent-window and console helpers on top of the platform's window services. The
 * parent process id feeds an enumeration of top-level windows that stops at that process's first
 * window; its rectangle or title is then read. The console calls pass the platform's results
 * straight on.
 */
#include "desktop/WindowHelpers.h"
#include "desktop/PathHelpers.h"
#include "platform/WinConsole.h"

#include <cstdint>

BOOL qthlpr_FindProcessWindowProc(HWND hWnd, LPARAM lParam) {
    SFindProcessWindow* pFind = reinterpret_cast<SFindProcessWindow*>(lParam);
    if (pFind == nullptr) return FALSE;
    DWORD uProcessId = 0;
    GetWindowThreadProcessId(hWnd, &uProcessId);
    // The id stays 0 when the owner cannot be read, and such a window is skipped rather than
    // matched.
    if (uProcessId == 0 || uProcessId != pFind->dwProcessId) return TRUE;
    pFind->hWnd = hWnd;
    return FALSE;
}

HWND qthlpr_GetParentProcessWindow() {
    const DWORD uParent = qthlpr_GetParentProcessId();
    if (uParent == 0) return nullptr;
    // hWnd starts null, so when no window matches, the enumeration runs to its end and null is
    // returned.
    SFindProcessWindow find{nullptr, uParent};
    EnumWindows(qthlpr_FindProcessWindowProc, reinterpret_cast<LPARAM>(&find));
    return find.hWnd;
}

bool qthlpr_GetWindowRect(HWND hWnd, SWindowRect* pRect) {
    RECT rc{};
    if (pRect == nullptr || !GetWindowRect(hWnd, &rc)) return false;
    pRect->nX = rc.left;
    pRect->nY = rc.top;
    // Differences in 64 bits: no overflow, whatever the corners.
    pRect->nWidth = static_cast<std::int32_t>(static_cast<std::int64_t>(rc.right) - rc.left);
    pRect->nHeight = static_cast<std::int32_t>(static_cast<std::int64_t>(rc.bottom) - rc.top);
    return true;
}

bool qthlpr_GetParentWindowRect(SWindowRect* pRect) {
    const HWND hWnd = qthlpr_GetParentProcessWindow();
    return hWnd != nullptr && qthlpr_GetWindowRect(hWnd, pRect);
}

QString qthlpr_GetParentWindowTitle() {
    const HWND hWnd = qthlpr_GetParentProcessWindow();
    if (hWnd == nullptr) return QString();
    // Zeroed so that a failed read gives an empty title. The buffer size bounds the read to 127
    // bytes plus the terminator.
    char szTitle[128] = {};
    GetWindowTextA(hWnd, szTitle, sizeof szTitle);
    return QString::fromUtf8(szTitle);
}

bool qthlpr_GetWindowRectByClass(const char* pszClassName, SWindowRect* pRect) {
    const HWND hWnd = FindWindowA(pszClassName, nullptr);
    return hWnd != nullptr && qthlpr_GetWindowRect(hWnd, pRect);
}

BOOL qthlpr_AllocConsole() { return AllocConsole(); }

BOOL qthlpr_FreeConsole() { return FreeConsole(); }
