/*
 * Implements the tray icon. create() registers a class name numbered per object, makes the hidden
 * window and stores this in its user data, so the static wndProc can route messages to
 * onWindowMessage; it then adds the icon and makes the empty root menu. A click on the icon
 * arrives as kIconCallbackMessage and opens the root menu, and the chosen entry comes back as
 * WM_COMMAND with its command id, which is looked up in vecItems and emitted. The pumps take only
 * this window's messages and call removeIcon on WM_QUIT, after which hWnd is null and the window
 * steps are skipped.
 */
#include "app/WxpTrayIcon.h"

#include "foundation/HfNumConv.h"
#include "foundation/HfTArgs.h"
#include "platform/ShellApi.h"
#include "platform/WinResource.h"
#include "platform/WinString.h"

#include <cstdio>
#include <cstring>

namespace {

// The name of the executable's first icon resource, found by the enumeration in create(). A text
// name is copied: the enumeration's pointer is valid during the callback only.
LPCSTR s_pszIconResName = nullptr;
// Holds a copied text name; with 128 bytes, lstrcpynA cuts a longer name to 127 characters.
char s_szIconResName[128];

// Enumeration callback: it keeps the first name and returns FALSE, which stops the enumeration
// after one resource.
BOOL firstIconName(HMODULE, LPCSTR, LPSTR pszName, LONG_PTR) {
    if (IS_INTRESOURCE(pszName)) {
        s_pszIconResName = pszName;
    } else {
        lstrcpynA(s_szIconResName, pszName, sizeof s_szIconResName);
        s_pszIconResName = s_szIconResName;
    }
    return FALSE;
}

HICON loadTrayIcon(HINSTANCE hInstance) {
    // Reset first, so a module without icon resources (the callback never runs) leaves null and
    // falls back to the stock icon.
    s_pszIconResName = nullptr;
    EnumResourceNamesA(hInstance, RT_ICON, firstIconName, 0);
    HICON hIcon = nullptr;
    if (s_pszIconResName) {
        if (HRSRC hRes = FindResourceA(hInstance, s_pszIconResName, RT_ICON)) {
            HGLOBAL hData = LoadResource(hInstance, hRes);
            hIcon = CreateIconFromResource(static_cast<const unsigned char*>(LockResource(hData)),
                                           SizeofResource(hInstance, hRes), TRUE, 0x00030000);
            FreeResource(hData);
        }
    }
    // When no icon was made, the stock question icon is used; the test program, which has no icon
    // resource, gets this one.
    return hIcon ? hIcon : LoadIconA(nullptr, IDI_QUESTION);
}

// Appends as much of pszSrc as fits in the buffer of uSize characters holding a NUL-terminated text.
void appendBounded(char* pszBuf, std::size_t uSize, const char* pszSrc) {
    const std::size_t uLen = std::strlen(pszBuf);
    // Copies only when at least one character besides the NUL still fits. lstrcpynA's count is the
    // free space including the NUL: uSize 128 and uLen 14 give 114, so at most 113 characters are
    // added and the text stays terminated.
    if (uLen + 1 < uSize) lstrcpynA(pszBuf + uLen, pszSrc, static_cast<int>(uSize - uLen));
}

// NIM_ADD and NIM_DELETE both identify the icon by this window and kIconId, so both build their
// record here.
NOTIFYICONDATAA iconRecord(HWND hWnd) {
    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hWnd;
    nid.uID = WxpTrayIcon::kIconId;
    return nid;
}

}  // namespace

// A null tooltip becomes empty. create() runs at once, so the tray is live, or has no window, when
// construction returns.
WxpTrayIcon::WxpTrayIcon(const char* pszTooltip, unsigned uFlagsIn)
    : uFlags(uFlagsIn), strTooltip(pszTooltip ? pszTooltip : "") {
    create();
}

WxpTrayIcon::~WxpTrayIcon() {
    // Passing true keeps sigIconRemoved silent; after a quit the window is already gone and
    // removeIcon returns at once.
    removeIcon(true);
    for (SMenuItem& item : vecItems) {
        // Deleting an entry's signal disconnects its receivers; the extra record of a popup holds
        // null, which delete ignores.
        delete item.pSignal;
        item.pSignal = nullptr;
        // Submenus whose append failed hang in no menu; the others go with the root menu anyway.
        if (item.hSubmenu) DestroyMenu(item.hSubmenu);
    }
    if (hRootMenu) DestroyMenu(hRootMenu);
}

WxpTrayIcon* WxpTrayIcon::create() {
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    // A null hWnd is not checked here; pumpMessages and runMessageLoop report it later by
    // returning false.
    hWnd = registerWindowClass(hInstance, "TrayWinApp");
    // The full pointer: a 32-bit window long would cut the object's address.
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Without kShowWindow the window stays hidden and serves only to receive messages.
    if (uFlags & kShowWindow) ShowWindow(hWnd, SW_SHOW);

    HICON hIcon = loadTrayIcon(hInstance);
    NOTIFYICONDATAA nid = iconRecord(hWnd);
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kIconCallbackMessage;
    nid.hIcon = hIcon;
    // lstrcpynA keeps sizeof szTip - 1 characters plus the NUL; the test's 64-character tooltip
    // comes out as 63.
    lstrcpynA(nid.szTip, strTooltip.c_str(), sizeof nid.szTip);
    Shell_NotifyIconA(NIM_ADD, &nid);
    // The notification area keeps its own copy of the image.
    DestroyIcon(hIcon);

    // The root menu is made even when the window is not, so entries can still be added and
    // recorded.
    hRootMenu = CreatePopupMenu();
    return this;
}

HWND WxpTrayIcon::registerWindowClass(HINSTANCE hInstance, const char* pszBaseName) {
    char szClassName[128];
    lstrcpynA(szClassName, pszBaseName, sizeof szClassName);
    appendBounded(szClassName, sizeof szClassName, "_CLS");
    hef::HfTArgs suffix("_%1");
    // The counter belongs to the object, so the first window of each tray is numbered 1, giving
    // TrayWinApp_CLS_1; appendBounded keeps the name within 128 bytes.
    suffix.arg(hf_U64ToDecGrouped(++uWindowCounter, 10, 0, ",", 0, '0').c_str());
    appendBounded(szClassName, sizeof szClassName, suffix.strText.c_str());

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(32512));
    wc.hIconSm = LoadIconA(hInstance, MAKEINTRESOURCEA(32512));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = szClassName;
    // A second tray of the process finds the class already there and uses it.
    RegisterClassExA(&wc);
    return CreateWindowExA(0, szClassName, pszBaseName, WS_POPUP | WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr,
                           nullptr, hInstance, nullptr);
}

LRESULT WxpTrayIcon::wndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Zero until create() stores the object, so messages sent during CreateWindowExA itself go to
    // DefWindowProcA.
    auto* pThis = reinterpret_cast<WxpTrayIcon*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (!pThis) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    // The parameters are repacked as a MSG so that onWindowMessage can also be called directly, as
    // the tests do.
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = uMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return pThis->onWindowMessage(msg);
}

LRESULT WxpTrayIcon::onWindowMessage(const MSG& msg) {
    switch (msg.message) {
        case WM_CLOSE:
            // Posted to the window itself, so the pumps' hWnd filter picks it up. The pump that
            // takes it removes the icon and the window, so this case never destroys the window
            // itself.
            PostMessageA(msg.hwnd, WM_QUIT, 0, 0);
            return 0;
        case WM_COMMAND: {
            // LOWORD drops the notification code in the high word; 50001 | 1<<16 still matches
            // command 50001.
            const unsigned uId = LOWORD(msg.wParam);
            for (const SMenuItem& item : vecItems) {
                if (item.uCmdId != uId) continue;
                // Copies: a slot may add entries, which moves the records.
                const SMiTrigger trigger{item.nId, this};
                MenuSignal* pSignal = item.pSignal;
                sigMenuTrigger.fire(trigger);
                if (pSignal) pSignal->fire(trigger);
                // Each record takes its own command id from uNextCmdId, so at most one record
                // matches.
                break;
            }
            return 0;
        }
        case WM_CREATE:
            return 0;
        case kIconCallbackMessage: {
            // For this callback message, the mouse message that hit the icon arrives in lParam.
            const LPARAM nMouse = msg.lParam;
            // The left signal fires before the menu opens, whether or not kLeftButtonOpensMenu is
            // set.
            if (nMouse == WM_LBUTTONDOWN) sigLeftButtonDown.fire(this);
            if (nMouse == WM_RBUTTONDOWN || nMouse == WM_MBUTTONDOWN ||
                (nMouse == WM_LBUTTONDOWN && (uFlags & kLeftButtonOpensMenu))) {
                POINT pt{};
                GetCursorPos(&pt);
                // The window is brought to the foreground first, so the menu closes when the user
                // clicks elsewhere. Without TPM_RETURNCMD, TrackPopupMenu posts the chosen command
                // as WM_COMMAND, which a later pump handles.
                SetForegroundWindow(msg.hwnd);
                TrackPopupMenu(hRootMenu, TPM_LEFTBUTTON, pt.x, pt.y, 0, msg.hwnd, nullptr);
                return 0;
            }
            // Other mouse messages, button-ups included, go to the default handler.
            return DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        }
        default:
            return DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
}

bool WxpTrayIcon::pumpMessages() {
    if (hWnd) {
        MSG msg{};
        // Takes only this window's messages, at most one per call; PM_REMOVE takes the message off
        // the queue.
        if (PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            // WM_QUIT still goes through DispatchMessageA first; then the icon and the window go
            // and sigIconRemoved fires.
            if (msg.message == WM_QUIT) removeIcon(false);
        }
    }
    // sigPump fires on every call: after a message, with an empty queue and after the window is
    // gone, as the test's log of pump, removed, pump, pump shows.
    if (uFlags & kEmitPump) sigPump.fire(this);
    return hWnd != nullptr;
}

bool WxpTrayIcon::runMessageLoop() {
    // Without a window no quit message can ever come.
    while (hWnd) {
        MSG msg{};
        if (PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            // The quit ends the loop through removeIcon, which returns true here because the
            // window still existed.
            if (msg.message == WM_QUIT) return removeIcon(false);
        } else {
            // Only an empty queue sleeps, so a burst of messages is handled without delay.
            Sleep(16);
        }
        if (uFlags & kEmitPump) sigPump.fire(this);
    }
    return false;
}

bool WxpTrayIcon::removeIcon(bool bFromDestructor) {
    // The null check makes repeated calls harmless, so a quit followed by the destructor removes
    // the icon once.
    if (!hWnd) return false;
    NOTIFYICONDATAA nid = iconRecord(hWnd);
    Shell_NotifyIconA(NIM_DELETE, &nid);
    DestroyWindow(hWnd);
    // Cleared before the signal fires, so a slot sees a tray without a window, whose pumps return
    // false.
    hWnd = nullptr;
    if (!bFromDestructor) sigIconRemoved.fire(this);
    return true;
}

void WxpTrayIcon::addMenuItem(int nId, int nParentId, const char* pszText, unsigned uItemFlags) {
    // Separators and other entries without a handler get the dummy receiver, so every record added
    // here owns a signal.
    addMenuItem(nId, nParentId, pszText, uItemFlags, &dummyReceiver, &SDummyReciever::onMenuItem);
}

void WxpTrayIcon::appendMenuItem(SMenuItem& item) {
    // A separator's append result is not checked, so an unknown parent drops the separator without
    // the warning.
    if (item.strText == "<separator>") {
        AppendMenuA(item.hParent, MF_SEPARATOR, 0, nullptr);
    } else if (item.bPopup) {
        HMENU hSubmenu = CreateMenu();
        AppendMenuA(item.hParent, MF_POPUP, reinterpret_cast<UINT_PTR>(hSubmenu), item.strText.c_str());
        SMenuItem holder;
        // The holder takes the next id after the item's own: a first popup gets 50001 and its
        // holder 50002. The holder is pushed before the caller's record, so findItem, and
        // parentMenu for the children with it, meets the holder and its submenu first.
        holder.uCmdId = uNextCmdId++;
        holder.strText = item.strText;
        holder.nId = item.nId;
        holder.hParent = item.hParent;
        holder.hSubmenu = hSubmenu;
        holder.bPopup = true;
        vecItems.push_back(holder);
    } else if (!AppendMenuA(item.hParent, MF_STRING, item.uCmdId, item.strText.c_str())) {
        std::printf("WARNING: AppendMenu() failed, id:%u, str: [%s].\n", item.uCmdId, item.strText.c_str());
    }
}

HMENU WxpTrayIcon::parentMenu(int nParentId) const {
    // Parent id 0 always means the root, even when some record has nId 0.
    if (nParentId == 0) return hRootMenu;
    const SMenuItem* pParent = findItem(nParentId);
    // An unknown parent gives null, which AppendMenuA refuses; appendMenuItem then prints the
    // warning for a string entry.
    return pParent ? pParent->hSubmenu : nullptr;
}

const WxpTrayIcon::SMenuItem* WxpTrayIcon::findItem(int nId) const {
    // Linear search in insertion order; a duplicate id resolves to the first record that has it.
    for (const SMenuItem& item : vecItems)
        if (item.nId == nId) return &item;
    return nullptr;
}

bool WxpTrayIcon::setItemText(int nId, const char* pszText) {
    const SMenuItem* pItem = findItem(nId);
    if (!pItem) return false;
    // Changes only the text on screen; strText keeps the text given at insertion.
    ModifyMenuA(hRootMenu, pItem->uCmdId, MF_BYCOMMAND | MF_STRING, pItem->uCmdId, pszText);
    return true;
}

bool WxpTrayIcon::setItemChecked(int nId, bool bChecked) {
    const SMenuItem* pItem = findItem(nId);
    if (!pItem) return false;
    // Works by command id through the root menu, which also finds entries inside submenus.
    CheckMenuItem(hRootMenu, pItem->uCmdId, bChecked ? MF_CHECKED : MF_UNCHECKED);
    return true;
}

bool WxpTrayIcon::isItemChecked(int nId) { return (getItemState(nId) & MF_CHECKED) != 0; }

bool WxpTrayIcon::toggleItemChecked(int nId) {
    // The result of setItemChecked is dropped, so an unknown id still gives true.
    setItemChecked(nId, !isItemChecked(nId));
    return true;
}

UINT WxpTrayIcon::getItemState(int nId) {
    const SMenuItem* pItem = findItem(nId);
    if (!pItem) return 0;
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE;
    // FALSE means the item is found by command id; if the call fails, fState stays zero from the
    // initialisation.
    GetMenuItemInfoA(hRootMenu, pItem->uCmdId, FALSE, &mii);
    return mii.fState;
}

bool WxpTrayIcon::setItemState(int nId, UINT uState) {
    const SMenuItem* pItem = findItem(nId);
    if (!pItem) return false;
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE;
    // Replaces the whole state, checked bit included.
    mii.fState = uState;
    SetMenuItemInfoA(hRootMenu, pItem->uCmdId, FALSE, &mii);
    return true;
}

bool WxpTrayIcon::setItemEnabled(int nId, bool bEnabled) {
    if (!findItem(nId)) return false;
    const UINT uState = getItemState(nId);
    const UINT uGrayedDisabled = MF_GRAYED | MF_DISABLED;
    // Both bits are set or cleared together and the rest of the state is kept. A checked entry
    // that is disabled becomes checked, grayed and disabled, and enabling it again gives plain
    // checked.
    return setItemState(nId, bEnabled ? (uState & ~uGrayedDisabled) : (uState | uGrayedDisabled));
}

bool WxpTrayIcon::isItemEnabled(int nId) {
    if (!findItem(nId)) return false;
    // Either bit alone counts as disabled.
    return (getItemState(nId) & (MF_GRAYED | MF_DISABLED)) == 0;
}
