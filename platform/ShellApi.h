#pragma once
// The notification-area icon in the shape of the original platform's shell service.

#include "platform/WinUser.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

// cbSize must be sizeof(NOTIFYICONDATAA); the tip holds at most 63 characters and a NUL.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};

// NIM_ADD shows the icon (hWnd, uID) and fails when it is already shown, when hWnd is not a window,
// or when there is no notification area (no display: the program then simply has no icon). With
// NIF_MESSAGE, clicks on the icon are posted to hWnd as uCallbackMessage, wParam uID, lParam the
// mouse message. The icon's image is copied: the caller may destroy its icon afterwards. NIM_MODIFY changes the fields its flags name; NIM_DELETE removes the icon. A tip is
// read up to its NUL or its 64th character, whichever comes first.
BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* pData);
