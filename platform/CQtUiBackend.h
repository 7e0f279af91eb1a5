#pragma once
// The backend on a desktop: Qt 6 Widgets. The icon is a QSystemTrayIcon whose activations are posted
// to the icon's window (context: WM_RBUTTONDOWN, trigger: WM_LBUTTONDOWN, middle click:
// WM_MBUTTONDOWN, double click: WM_LBUTTONDBLCLK); a menu is a QMenu built from the entries and run
// modally at the point given; a box is a modal QMessageBox; each event delivery first lets Qt process
// its pending events.
//
// Construct only after a display was found to open: the constructor makes the QApplication, which
// aborts the process without one. The object (and with it the QApplication) is meant to live until
// the process ends, since exit handlers may still remove icons after main returned.

#include "platform/UiBackend.h"

#include <memory>

class CQtUiBackend : public IUiBackend {
public:
    CQtUiBackend();
    ~CQtUiBackend() override;
    CQtUiBackend(const CQtUiBackend&) = delete;
    CQtUiBackend& operator=(const CQtUiBackend&) = delete;

    // Whether the display has a notification area now.
    bool trayAvailable() const;

    const char* name() const override { return "qt"; }
    void processPendingEvents() override;
    bool showNotifyIcon(HWND hWnd, UINT uId, UINT uCallbackMessage, const UiIconImage& image,
                        const std::string& strTip) override;
    bool removeNotifyIcon(HWND hWnd, UINT uId) override;
    bool trackPopupMenu(const std::vector<UiMenuEntry>& vecEntries, int x, int y, UINT* puChosen) override;
    int messageBox(const std::string& strText, const std::string& strCaption, UINT uType) override;
    bool cursorPos(POINT* pPoint) override;
    bool hasDisplay() const override { return true; }

private:
    struct SImpl;
    std::unique_ptr<SImpl> pImpl;
};
