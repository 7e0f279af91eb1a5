#pragma once
// The user interface behind the window, menu, notification-area and message-box services. The core
// (platform/WinUser.cpp, platform/ShellApi.cpp) keeps every handle and queue itself and asks the
// backend only for what a person sees or does: the icon in the notification area, a popup menu, a
// message box, the cursor position, and the delivery of pending user events.
//
// The backend is chosen once, at the first call that needs it:
// - VORN_UI_SCRIPT set in the environment: the scripted backend playing that script (see
//   platform/CScriptedUiBackend.h), recording its calls to the file VORN_UI_LOG names, if any;
// - else a display that opens (DISPLAY set and the X server answers) with a notification area: the
//   Qt Widgets backend; the QApplication is made only after that check and lives until the process
//   ends;
// - else headless: the notification-area call fails, menus and boxes cannot be shown.
// Tests may install their own backend instead (installUiBackend) before or between uses.

#include "platform/WinUser.h"

#include <string>
#include <vector>

// One entry of a menu as the backend shows it.
struct UiMenuEntry {
    enum class Kind { String, Separator, Popup };
    Kind eKind = Kind::String;
    std::string strText;
    UINT uCmdId = 0;
    bool bEnabled = true;
    bool bChecked = false;
    std::vector<UiMenuEntry> vecSubmenu;  // entries of a Popup
};

// The image of a notification-area icon: a stock icon or PNG bytes.
struct UiIconImage {
    enum class Kind { Question, Application, Png };
    Kind eKind = Kind::Question;
    std::vector<unsigned char> vecPng;
};

class IUiBackend {
public:
    virtual ~IUiBackend() = default;

    // A short name for logs and tests: "qt", "headless", "scripted".
    virtual const char* name() const = 0;

    // Delivers what the user did since the last call, as messages posted to the windows concerned.
    // Called by PeekMessageA before it looks at a queue.
    virtual void processPendingEvents() = 0;

    // Shows the icon (hWnd, uId) or replaces its image and tip; clicks on it are posted to hWnd as
    // uCallbackMessage with wParam uId and lParam the mouse message (WM_LBUTTONDOWN, ...). False
    // when there is no notification area.
    virtual bool showNotifyIcon(HWND hWnd, UINT uId, UINT uCallbackMessage, const UiIconImage& image,
                                const std::string& strTip) = 0;
    virtual bool removeNotifyIcon(HWND hWnd, UINT uId) = 0;

    // Shows the menu at x, y and blocks until it closes; *puChosen is the command id of the chosen
    // entry, 0 for none. False when no menu can be shown.
    virtual bool trackPopupMenu(const std::vector<UiMenuEntry>& vecEntries, int x, int y, UINT* puChosen) = 0;

    // A modal box; the answer (IDOK, ...) or 0 when none can be shown.
    virtual int messageBox(const std::string& strText, const std::string& strCaption, UINT uType) = 0;

    virtual bool cursorPos(POINT* pPoint) = 0;

    // Whether a display is there (for a new console window).
    virtual bool hasDisplay() const = 0;

    // The scripted backend records every service call; the others ignore this.
    virtual void recordCall(const std::string& strCall) { (void)strCall; }
    virtual bool recordsCalls() const { return false; }
};

// The backend in use, chosen at the first call as described above. Never null.
IUiBackend& uiBackend();

// Replaces the backend (not owned; it must outlive its use); null goes back to choosing at the next
// call. Icons that were shown stay with the backend that showed them.
void installUiBackend(IUiBackend* pBackend);
