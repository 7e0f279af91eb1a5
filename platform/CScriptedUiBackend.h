#pragma once
// A backend for tests: it records every service call and plays a user from a list of steps taken in
// order. A click step is played at the next event delivery (the next PeekMessageA) once an icon is
// shown, one click per delivery: it is posted to the first shown icon's window as its callback
// message. A menu step is taken when a menu opens: it chooses the entry with that text (searched
// through submenus; a grayed or disabled entry, a missing text or an empty text dismiss the menu).
// A box step is the answer of the next message box. A wait step lets that many deliveries pass.
// A menu that opens while the next step is not a menu step is dismissed; a box without a box step
// is answered IDCANCEL, as a person closing it would.

#include "platform/UiBackend.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

class CScriptedUiBackend : public IUiBackend {
public:
    struct SShownIcon {
        HWND hWnd;
        UINT uId;
        UINT uCallbackMessage;
        UiIconImage image;
        std::string strTip;
    };

    CScriptedUiBackend() = default;
    ~CScriptedUiBackend() override;
    CScriptedUiBackend(const CScriptedUiBackend&) = delete;
    CScriptedUiBackend& operator=(const CScriptedUiBackend&) = delete;

    // Appends the steps of a script: steps separated by ';', blanks around them ignored:
    //   rclick | mclick | lclick      a right, middle or left button press on the icon
    //   menu:<entry text>             choose that entry when the next menu opens ("menu:" dismisses)
    //   box:ok | box:cancel | box:yes | box:no   the answer of the next message box
    //   wait:<count>                  let that many event deliveries pass
    // A bad step appends nothing of the script and gives false with the step in *pstrError.
    bool appendScript(const std::string& strScript, std::string* pstrError);

    void clickIcon(UINT uMouseMessage);
    void chooseOnMenu(const std::string& strEntryText);
    void answerBox(int nAnswer);
    void waitDeliveries(int nCount);

    // Every recorded call is also written, one line each and flushed, to this file (appended).
    bool setLogFile(const std::string& strPath);
    void setCursor(POINT pt) { ptCursor = pt; }

    bool stepsLeft() const { return !steps.empty(); }
    const std::vector<std::string>& calls() const { return vecCalls; }
    const std::vector<SShownIcon>& shownIcons() const { return vecIcons; }
    // The entries of the menu opened last, and how many menus were opened.
    const std::vector<UiMenuEntry>& lastMenu() const { return vecLastMenu; }
    int menusOpened() const { return nMenusOpened; }

    const char* name() const override { return "scripted"; }
    void processPendingEvents() override;
    bool showNotifyIcon(HWND hWnd, UINT uId, UINT uCallbackMessage, const UiIconImage& image,
                        const std::string& strTip) override;
    bool removeNotifyIcon(HWND hWnd, UINT uId) override;
    bool trackPopupMenu(const std::vector<UiMenuEntry>& vecEntries, int x, int y, UINT* puChosen) override;
    int messageBox(const std::string& strText, const std::string& strCaption, UINT uType) override;
    bool cursorPos(POINT* pPoint) override;
    bool hasDisplay() const override { return false; }
    void recordCall(const std::string& strCall) override;
    bool recordsCalls() const override { return true; }

private:
    struct SStep {
        enum class Kind { Click, Menu, Box, Wait };
        Kind eKind = Kind::Click;
        UINT uMouseMessage = 0;
        std::string strText;
        int nValue = 0;
    };
    static SStep makeStep(SStep::Kind eKind) {
        SStep step;
        step.eKind = eKind;
        return step;
    }

    std::deque<SStep> steps;
    std::vector<std::string> vecCalls;
    std::vector<SShownIcon> vecIcons;
    std::vector<UiMenuEntry> vecLastMenu;
    int nMenusOpened = 0;
    POINT ptCursor{0, 0};
    std::FILE* pLog = nullptr;
};
