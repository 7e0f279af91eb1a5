#pragma once
// What the window core shares with the other user interface services of this folder (the
// notification area, the backends). Not for use outside platform/.

#include "platform/UiBackend.h"
#include "platform/WinUser.h"

// Hands one formatted line to the backend's call record, when it keeps one (the scripted backend).
void platformRecordCall(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The image behind an icon handle; false for a handle that is not (or no longer) an icon.
bool platformIconImage(HICON hIcon, UiIconImage* pImage);

bool platformIsWindow(HWND hWnd);
