#pragma once
// One icon in the notification area, a hidden window that receives the icon's mouse messages and the
// menu commands, and a popup menu that opens at the cursor. Menu entries are added with a handler (a
// receiver and one of its slots); choosing an entry emits an SMiTrigger first through sigMenuTrigger
// and then through the entry's own signal.
//
// The tray runs no message loop of its own: the owner calls pumpMessages, which handles at most one
// queued message of the window. The open popup menu is modal and blocks the caller until it closes;
// the chosen command is handled by a later pump. Main thread only.
//
// Slots of the tray's signals run inside pumpMessages; they may add entries and change entry states,
// but must not destroy the tray.

#include "foundation/sigslot.h"
#include "platform/WinUser.h"

#include <string>
#include <vector>

class WxpTrayIcon {
public:
    // Payload of every menu signal.
    struct SMiTrigger {
        int nId;             // the caller's id of the entry (not its command id)
        WxpTrayIcon* pTray;  // the tray that emitted it
    };

    using MenuSignal = sigslot::signal1<SMiTrigger>;

    // One record per menu entry, in the order of insertion. A popup entry has two: first an extra
    // record that holds the submenu (hSubmenu set, no signal), then the caller's own record.
    struct SMenuItem {
        unsigned uCmdId = 0;
        std::string strText;  // "<separator>" makes a separator
        int nId = 0;
        HMENU hParent = nullptr;
        HMENU hSubmenu = nullptr;
        bool bPopup = false;
        MenuSignal* pSignal = nullptr;  // owned by the tray; null on the extra record of a popup
    };

    // The handler of entries added without one (separators).
    struct SDummyReciever : public sigslot::has_slots<> {
        void onMenuItem(SMiTrigger) {}
    };

    static constexpr UINT kIconId = 1001;
    static constexpr UINT kIconCallbackMessage = 1002;
    static constexpr unsigned kFirstCmdId = 50001;
    // uFlags bits.
    static constexpr unsigned kShowWindow = 1u;
    static constexpr unsigned kEmitPump = 2u;
    static constexpr unsigned kLeftButtonOpensMenu = 4u;

    // Makes the window, the icon (the executable's first icon resource, else the stock question
    // icon) and an empty root menu. Every failure there is ignored: a tray without a window, or whose
    // icon could not be shown (no notification area), stays usable as a record of its entries but
    // shows nothing, and pumpMessages returns false when it has no window.
    WxpTrayIcon(const char* pszTooltip, unsigned uFlagsIn);
    // Removes the icon and the window without emitting sigIconRemoved, frees the menus and the
    // entries' signals (which disconnect their receivers).
    ~WxpTrayIcon();
    WxpTrayIcon(const WxpTrayIcon&) = delete;
    WxpTrayIcon& operator=(const WxpTrayIcon&) = delete;

    WxpTrayIcon* create();
    HWND registerWindowClass(HINSTANCE hInstance, const char* pszBaseName);
    static LRESULT wndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT onWindowMessage(const MSG& msg);

    // Takes and handles at most one queued message of the window; after a quit message removes the
    // icon and the window. Returns whether the window still exists.
    bool pumpMessages();
    // Pumps until the quit message (sleeping 16 ms whenever the queue is empty), then removes the
    // icon; returns removeIcon's result. Returns false at once for a tray without a window.
    bool runMessageLoop();
    // Removes the icon and destroys the window; emits sigIconRemoved unless called from the
    // destructor. False when there was no window.
    bool removeIcon(bool bFromDestructor);

    // Adds one entry under the entry whose nId is nParentId (0: the root menu); bit 0 of uItemFlags
    // makes it a popup that opens a submenu. The entry's own signal calls pReceiver->*pfnSlot; the
    // receiver must outlive the tray or disconnect on destruction (has_slots does). A parent id that
    // no record has leaves the entry out of every menu (a string entry prints a warning), but the
    // record is kept.
    template <class T>
    void addMenuItem(int nId, int nParentId, const char* pszText, unsigned uItemFlags, T* pReceiver,
                     void (T::*pfnSlot)(SMiTrigger)) {
        SMenuItem item;
        item.hParent = parentMenu(nParentId);
        item.uCmdId = uNextCmdId++;
        item.strText = pszText ? pszText : "";
        item.nId = nId;
        item.bPopup = (uItemFlags & 1u) != 0;
        item.pSignal = new MenuSignal;
        item.pSignal->connectSlot(pReceiver, pfnSlot);
        appendMenuItem(item);
        vecItems.push_back(item);
    }
    void addMenuItem(int nId, int nParentId, const char* pszText, unsigned uItemFlags);
    void appendMenuItem(SMenuItem& item);

    // Entry state, addressed by the first record with the id and applied by its command id through
    // the root menu (which reaches submenus). Unknown ids do nothing and give false (getItemState: 0;
    // toggleItemChecked: true all the same).
    bool setItemText(int nId, const char* pszText);
    bool setItemChecked(int nId, bool bChecked);
    bool isItemChecked(int nId);
    bool toggleItemChecked(int nId);
    UINT getItemState(int nId);
    bool setItemState(int nId, UINT uState);
    bool setItemEnabled(int nId, bool bEnabled);
    bool isItemEnabled(int nId);

    MenuSignal sigMenuTrigger;
    sigslot::signal1<WxpTrayIcon*> sigPump;
    sigslot::signal1<WxpTrayIcon*> sigIconRemoved;
    sigslot::signal1<WxpTrayIcon*> sigLeftButtonDown;
    SDummyReciever dummyReceiver;
    HWND hWnd = nullptr;
    HMENU hRootMenu = nullptr;
    unsigned uFlags;
    unsigned uWindowCounter = 0;
    unsigned uNextCmdId = kFirstCmdId;
    std::string strTooltip;
    std::vector<SMenuItem> vecItems;

private:
    HMENU parentMenu(int nParentId) const;
    const SMenuItem* findItem(int nId) const;
};
