#pragma once
// The backend without a notification area: no icon can be shown (Shell_NotifyIconA fails, as on a
// system without a shell), no menu and no message box; user events never come.

#include "platform/UiBackend.h"

class CHeadlessUiBackend : public IUiBackend {
public:
    // bHasDisplay: a display exists even though it has no notification area (a new console window
    // can still be opened).
    explicit CHeadlessUiBackend(bool bHasDisplay) : bDisplay(bHasDisplay) {}

    const char* name() const override { return "headless"; }
    void processPendingEvents() override {}
    bool showNotifyIcon(HWND, UINT, UINT, const UiIconImage&, const std::string&) override { return false; }
    bool removeNotifyIcon(HWND, UINT) override { return false; }
    bool trackPopupMenu(const std::vector<UiMenuEntry>&, int, int, UINT* puChosen) override {
        *puChosen = 0;
        return false;
    }
    int messageBox(const std::string&, const std::string&, UINT) override { return 0; }
    bool cursorPos(POINT*) override { return false; }
    bool hasDisplay() const override { return bDisplay; }

private:
    bool bDisplay;
};
