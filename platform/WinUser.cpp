/*
 * Models windows, window classes, menus and icons inside the process, all held in one UserState
 * whose vectors own the objects. A handle is the object's address, and handles that get used are
 * first looked up in those vectors, so a destroyed handle fails rather than being followed. Posted
 * messages wait in per-window queues tagged with a global counter; PeekMessageA takes the lowest
 * tag, keeping posting order across windows. Menus become a UiMenuEntry tree for the installed UI
 * backend, which also answers message boxes and cursor position and receives recorded calls as
 * text.
 */
#include "platform/WinUser.h"
#include "platform/UiCore.h"
#include "platform/UiBackend.h"
#include "platform/WinResource.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

// A window's record. pfnProc is copied from its class at creation, so unregistering the class
// later leaves existing windows working; uThreadId and uProcessId come from the creating thread.
struct HWND__ {
    std::string strClass;
    HINSTANCE hInstance = nullptr;
    WNDPROC pfnProc = nullptr;
    std::string strTitle;
    RECT rect{};
    bool bVisible = false;
    LONG_PTR nUserData = 0;
    std::deque<std::pair<std::uint64_t, MSG>> queue;  // posting order number and message
    DWORD uThreadId = 0;
    DWORD uProcessId = 0;
};

namespace {

// A menu entry of one of three kinds: a separator, a popup whose hSubmenu names another menu (not
// owned here; it lives in UserState::menus), or a command with uCmdId.
struct MenuItem {
    UINT uState = 0;  // MF_GRAYED | MF_DISABLED | MF_CHECKED and the other MFS_ bits
    UINT uCmdId = 0;
    std::string strText;
    bool bSeparator = false;
    HMENU hSubmenu = nullptr;
};

}  // namespace

struct HMENU__ {
    std::vector<MenuItem> items;
};

struct HICON__ {
    UiIconImage image;
};

namespace {

// A registered class. The pair of a case-insensitive name and hInstance identifies it, and
// RegisterClassExA refuses a second class with the same pair.
struct WindowClass {
    std::string strName;
    HINSTANCE hInstance;
    WNDPROC pfnProc;
};

// Owns every window, menu and icon through unique_ptr. Erasing an entry frees the object, after
// which its handle no longer matches any entry.
struct UserState {
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<HWND__>> windows;  // creation order
    std::vector<std::unique_ptr<HMENU__>> menus;
    std::vector<std::unique_ptr<HICON__>> icons;  // made by CreateIconFromResource
    // Starts at 1 and grows by one per PostMessageA, giving each queued message a number unique
    // across all windows.
    std::uint64_t uNextPostNumber = 1;
};

UserState& state() {
    // Lives until the process ends: exit handlers may still destroy windows after main returned.
    static UserState* pState = new UserState;
    return *pState;
}

// The state bits SetMenuItemInfoA keeps; makeItem keeps only grayed, disabled and checked.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | 0x0080u /*hilite*/ | 0x1000u /*default*/;

// Compares only ASCII letters case-insensitively (A to Z lowered by 32), after an equal-length
// check; b must not be null because of strlen. Example: "MenuOwner" and "menuowner" match, while
// "Menu" and "MenuOwner" fail on length.
bool sameNameNoCase(const std::string& a, LPCSTR b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        const unsigned char la = (ca >= 'A' && ca <= 'Z') ? static_cast<unsigned char>(ca + 32) : ca;
        const unsigned char lb = (cb >= 'A' && cb <= 'Z') ? static_cast<unsigned char>(cb + 32) : cb;
        if (la != lb) return false;
    }
    return true;
}

// Linear search by address. Returns null for null or for a handle whose window was destroyed, so
// callers can test a handle without following it.
HWND__* liveWindow(HWND hWnd) {
    if (!hWnd) return nullptr;
    for (const auto& p : state().windows)
        if (p.get() == hWnd) return p.get();
    return nullptr;
}

HMENU__* liveMenu(HMENU hMenu) {
    if (!hMenu) return nullptr;
    for (const auto& p : state().menus)
        if (p.get() == hMenu) return p.get();
    return nullptr;
}

// The class must match both the name (case-insensitively) and the hInstance; a class registered
// with another instance is not found.
const WindowClass* findClass(LPCSTR pszName, HINSTANCE hInstance) {
    for (const WindowClass& c : state().classes)
        if (c.hInstance == hInstance && sameNameNoCase(c.strName, pszName)) return &c;
    return nullptr;
}

// Depth first in entry order; popup entries are reached only through their submenus.
MenuItem* findByCommand(HMENU__* pMenu, UINT uCmdId, int nDepth = 0) {
    if (nDepth > 32) return nullptr;  // a menu that contains itself
    for (MenuItem& item : pMenu->items) {
        if (item.hSubmenu) {
            // A submenu whose handle is no longer live is skipped, not searched.
            if (HMENU__* pSub = liveMenu(item.hSubmenu)) {
                if (MenuItem* pFound = findByCommand(pSub, uCmdId, nDepth + 1)) return pFound;
            }
        } else if (!item.bSeparator && item.uCmdId == uCmdId) {
            return &item;
        }
    }
    return nullptr;
}

// By position only the top level is indexed, and an index out of range gives null; by command the
// search also goes down into submenus.
MenuItem* findItem(HMENU hMenu, UINT uItem, bool bByPosition) {
    HMENU__* pMenu = liveMenu(hMenu);
    if (!pMenu) return nullptr;
    if (bByPosition) return uItem < pMenu->items.size() ? &pMenu->items[uItem] : nullptr;
    return findByCommand(pMenu, uItem);
}

// Builds into a local item and writes *pItem only on success, so a failed ModifyMenuA leaves the
// old entry untouched. Only grayed, disabled and checked are taken from uFlags, and a separator
// keeps no id or text.
bool makeItem(UINT uFlags, UINT_PTR uIDNewItem, LPCSTR pszNewItem, MenuItem* pItem) {
    MenuItem item;
    item.uState = uFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (uFlags & MF_SEPARATOR) {
        item.bSeparator = true;
    } else if (uFlags & MF_POPUP) {
        HMENU hSub = reinterpret_cast<HMENU>(uIDNewItem);
        // MF_POPUP must carry a live menu handle in uIDNewItem; any other value, such as 12345,
        // fails.
        if (!liveMenu(hSub)) return false;
        item.hSubmenu = hSub;
        item.strText = pszNewItem ? pszNewItem : "";
    } else {
        item.uCmdId = static_cast<UINT>(uIDNewItem);
        item.strText = pszNewItem ? pszNewItem : "";
    }
    *pItem = std::move(item);
    return true;
}

// Builds the tree the backend shows. An entry is enabled when neither grayed nor disabled, a popup
// whose submenu is gone appears with no children, and levels deeper than 32 come back empty.
std::vector<UiMenuEntry> menuView(const HMENU__* pMenu, int nDepth = 0) {
    std::vector<UiMenuEntry> vec;
    if (nDepth > 32) return vec;
    for (const MenuItem& item : pMenu->items) {
        UiMenuEntry entry;
        entry.strText = item.strText;
        entry.uCmdId = item.uCmdId;
        entry.bEnabled = (item.uState & (MF_GRAYED | MF_DISABLED)) == 0;
        entry.bChecked = (item.uState & MF_CHECKED) != 0;
        if (item.bSeparator) {
            entry.eKind = UiMenuEntry::Kind::Separator;
        } else if (item.hSubmenu) {
            entry.eKind = UiMenuEntry::Kind::Popup;
            if (const HMENU__* pSub = liveMenu(item.hSubmenu)) entry.vecSubmenu = menuView(pSub, nDepth + 1);
        }
        vec.push_back(std::move(entry));
    }
    return vec;
}

// The data must be longer than the eight-byte signature and start with it, so exactly eight bytes
// are refused.
bool isPng(const unsigned char* p, DWORD n) {
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return p && n > sizeof kSig && std::memcmp(p, kSig, sizeof kSig) == 0;
}

// Two objects made once and never freed. They are not in state().icons, so DestroyIcon refuses
// them, and each request for a stock icon returns the same handle.
HICON__* stockIcon(UiIconImage::Kind eKind) {
    static HICON__* pQuestion = new HICON__{UiIconImage{UiIconImage::Kind::Question, {}}};
    static HICON__* pApplication = new HICON__{UiIconImage{UiIconImage::Kind::Application, {}}};
    return eKind == UiIconImage::Kind::Question ? pQuestion : pApplication;
}

}  // namespace

// Formats only when the backend records calls. The length is measured on a copy of the argument
// list because a va_list can be walked only once; the second pass writes n characters plus the
// NUL.
void platformRecordCall(const char* pszFormat, ...) {
    IUiBackend& backend = uiBackend();
    if (!backend.recordsCalls()) return;
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string str(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
    if (n > 0) std::vsnprintf(str.data(), str.size() + 1, pszFormat, args);
    va_end(args);
    backend.recordCall(str);
}

// Stock icons are checked first because they are not kept in state().icons.
bool platformIconImage(HICON hIcon, UiIconImage* pImage) {
    if (!hIcon) return false;
    if (hIcon == stockIcon(UiIconImage::Kind::Question) || hIcon == stockIcon(UiIconImage::Kind::Application)) {
        *pImage = hIcon->image;
        return true;
    }
    for (const auto& p : state().icons) {
        if (p.get() == hIcon) {
            *pImage = p->image;
            return true;
        }
    }
    return false;
}

bool platformIsWindow(HWND hWnd) { return liveWindow(hWnd) != nullptr; }

// Fails for a wrong cbSize, a null name or procedure, or a name already registered for that
// hInstance. The atom is 0xC000 plus the class count masked to 14 bits, so the third class gives
// 0xC003.
ATOM RegisterClassExA(const WNDCLASSEXA* pClass) {
    if (!pClass || pClass->cbSize != sizeof(WNDCLASSEXA) || !pClass->lpszClassName || !pClass->lpfnWndProc) return 0;
    if (findClass(pClass->lpszClassName, pClass->hInstance)) return 0;
    state().classes.push_back(WindowClass{pClass->lpszClassName, pClass->hInstance, pClass->lpfnWndProc});
    platformRecordCall("RegisterClassExA class=%s", pClass->lpszClassName);
    // Atoms are only compared with 0 by the callers.
    return static_cast<ATOM>(0xC000u + (state().classes.size() & 0x3FFFu));
}

// Windows already made from the class keep their copied procedure.
BOOL UnregisterClassA(LPCSTR pszClassName, HINSTANCE hInstance) {
    if (!pszClassName) return FALSE;
    auto& classes = state().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (it->hInstance == hInstance && sameNameNoCase(it->strName, pszClassName)) {
            classes.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// The window is added to the list before WM_NCCREATE, so its procedure can already use the handle.
// The procedure may destroy the window during either message; WM_CREATE is then skipped and null
// is returned. The rectangle is right = x + nWidth and bottom = y + nHeight, so 0,0,1,1 gives
// {0,0,1,1}.
HWND CreateWindowExA(DWORD, LPCSTR pszClassName, LPCSTR pszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                     int nHeight, HWND, HMENU, HINSTANCE hInstance, void*) {
    if (!pszClassName) return nullptr;
    const WindowClass* pClass = findClass(pszClassName, hInstance);
    if (!pClass) return nullptr;
    auto pWnd = std::make_unique<HWND__>();
    pWnd->strClass = pClass->strName;
    pWnd->hInstance = hInstance;
    pWnd->pfnProc = pClass->pfnProc;
    pWnd->strTitle = pszWindowName ? pszWindowName : "";
    pWnd->rect = RECT{x, y, x + nWidth, y + nHeight};
    pWnd->bVisible = (dwStyle & WS_VISIBLE) != 0;
    pWnd->uThreadId = static_cast<DWORD>(::syscall(SYS_gettid));
    pWnd->uProcessId = static_cast<DWORD>(::getpid());
    HWND hWnd = pWnd.get();
    state().windows.push_back(std::move(pWnd));
    platformRecordCall("CreateWindowExA class=%s title=%s", pszClassName, pszWindowName ? pszWindowName : "");
    hWnd->pfnProc(hWnd, WM_NCCREATE, 0, 0);
    if (liveWindow(hWnd)) hWnd->pfnProc(hWnd, WM_CREATE, 0, 0);
    return liveWindow(hWnd);
}

// Sends WM_DESTROY and then, if the procedure did not already destroy the window, WM_NCDESTROY.
// The record is erased last by searching again, since a nested DestroyWindow may have removed it;
// queued messages go with the record.
BOOL DestroyWindow(HWND hWnd) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return FALSE;
    platformRecordCall("DestroyWindow title=%s", pWnd->strTitle.c_str());
    pWnd->pfnProc(hWnd, WM_DESTROY, 0, 0);
    if (liveWindow(hWnd)) pWnd->pfnProc(hWnd, WM_NCDESTROY, 0, 0);
    auto& windows = state().windows;
    auto it = std::find_if(windows.begin(), windows.end(), [hWnd](const auto& p) { return p.get() == hWnd; });
    if (it != windows.end()) windows.erase(it);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return liveWindow(hWnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return FALSE;
    const bool bWasVisible = pWnd->bVisible;
    // Any command but SW_HIDE shows the window; the result is the visibility before the call.
    pWnd->bVisible = nCmdShow != SW_HIDE;
    platformRecordCall("ShowWindow title=%s cmd=%d", pWnd->strTitle.c_str(), nCmdShow);
    return bWasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    HWND__* pWnd = liveWindow(hWnd);
    return pWnd && pWnd->bVisible ? TRUE : FALSE;
}

// Only GWLP_USERDATA is stored; any other index, or a dead window, gives 0 and changes nothing.
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR nNewLong) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd || nIndex != GWLP_USERDATA) return 0;
    const LONG_PTR nOld = pWnd->nUserData;
    pWnd->nUserData = nNewLong;
    return nOld;
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd || nIndex != GWLP_USERDATA) return 0;
    return pWnd->nUserData;
}

LRESULT DefWindowProcA(HWND hWnd, UINT uMsg, WPARAM, LPARAM) {
    // Closing a window destroys it unless its procedure handled WM_CLOSE.
    if (uMsg == WM_CLOSE) DestroyWindow(hWnd);
    // WM_NCCREATE answers TRUE; every other message gives 0.
    if (uMsg == WM_NCCREATE) return TRUE;
    return 0;
}

// Calls the procedure directly on the calling thread; a dead window gives 0 without a call.
LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return 0;
    return pWnd->pfnProc(hWnd, uMsg, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return FALSE;
    // The message carries the tick count at posting and a zero point.
    MSG msg{hWnd, uMsg, wParam, lParam, GetTickCount(), POINT{0, 0}};
    pWnd->queue.emplace_back(state().uNextPostNumber++, msg);
    platformRecordCall("PostMessageA title=%s msg=%u wParam=%lu lParam=%ld", pWnd->strTitle.c_str(), uMsg,
                       static_cast<unsigned long>(wParam), static_cast<long>(lParam));
    return TRUE;
}

// Lets the backend deliver pending events first, since they may post messages. Both filter bounds
// at 0 means no filter, and a null hWnd searches every window. Among the first match in each queue
// the lowest posting number wins: #3 waiting on one window and #2 on another returns #2. Without
// PM_REMOVE the message stays queued.
BOOL PeekMessageA(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!pMsg) return FALSE;
    uiBackend().processPendingEvents();
    const bool bFilter = wMsgFilterMin != 0 || wMsgFilterMax != 0;
    auto matches = [&](const std::pair<std::uint64_t, MSG>& m) {
        return !bFilter || (m.second.message >= wMsgFilterMin && m.second.message <= wMsgFilterMax);
    };
    HWND__* pFrom = nullptr;
    std::deque<std::pair<std::uint64_t, MSG>>::iterator itFound;
    for (const auto& p : state().windows) {
        if (hWnd && p.get() != hWnd) continue;
        auto it = std::find_if(p->queue.begin(), p->queue.end(), matches);
        if (it != p->queue.end() && (!pFrom || it->first < itFound->first)) {
            pFrom = p.get();
            itFound = it;
        }
    }
    if (!pFrom) return FALSE;
    *pMsg = itFound->second;
    if (wRemoveMsg & PM_REMOVE) pFrom->queue.erase(itFound);
    platformRecordCall("PeekMessageA title=%s msg=%u wParam=%lu lParam=%ld", pFrom->strTitle.c_str(),
                       pMsg->message, static_cast<unsigned long>(pMsg->wParam), static_cast<long>(pMsg->lParam));
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// Delivers through SendMessageA, so a message for a destroyed window is dropped and gives 0.
LRESULT DispatchMessageA(const MSG* pMsg) {
    if (!pMsg) return 0;
    return SendMessageA(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

// IDI_QUESTION is stock only with a null instance, while IDI_APPLICATION is stock with any
// instance. Other names are looked up as RT_ICON resources of the given module, and each success
// makes a new icon for the caller to free with DestroyIcon.
HICON LoadIconA(HINSTANCE hInstance, LPCSTR pszIconName) {
    if (!pszIconName) return nullptr;
    if (pszIconName == IDI_QUESTION && !hInstance) return stockIcon(UiIconImage::Kind::Question);
    if (pszIconName == IDI_APPLICATION) return stockIcon(UiIconImage::Kind::Application);
    if (!hInstance) return nullptr;
    HRSRC hRes = FindResourceA(hInstance, pszIconName, RT_ICON);
    if (!hRes) return nullptr;
    HGLOBAL hData = LoadResource(hInstance, hRes);
    HICON hIcon = CreateIconFromResource(static_cast<const unsigned char*>(LockResource(hData)),
                                         SizeofResource(hInstance, hRes), TRUE, 0x00030000);
    FreeResource(hData);
    return hIcon;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR pszCursorName) {
    // The arrow is the only cursor; nothing draws it.
    return pszCursorName == IDC_ARROW ? stockIcon(UiIconImage::Kind::Application) : nullptr;
}

// Accepts only icon data (fIcon), the version 0x00030000 that LoadIconA passes, and bits that pass
// isPng. The bits are copied, so the resource need not outlive the icon.
HICON CreateIconFromResource(const unsigned char* pBits, DWORD dwResSize, BOOL fIcon, DWORD dwVersion) {
    if (!fIcon || dwVersion != 0x00030000 || !isPng(pBits, dwResSize)) return nullptr;
    auto pIcon = std::make_unique<HICON__>();
    pIcon->image.eKind = UiIconImage::Kind::Png;
    pIcon->image.vecPng.assign(pBits, pBits + dwResSize);
    HICON hIcon = pIcon.get();
    state().icons.push_back(std::move(pIcon));
    platformRecordCall("CreateIconFromResource size=%u", static_cast<unsigned>(dwResSize));
    return hIcon;
}

// Finds only icons from CreateIconFromResource; stock icons and repeated calls give FALSE.
BOOL DestroyIcon(HICON hIcon) {
    auto& icons = state().icons;
    auto it = std::find_if(icons.begin(), icons.end(), [hIcon](const auto& p) { return p.get() == hIcon; });
    if (it == icons.end()) return FALSE;
    icons.erase(it);
    return TRUE;
}

HMENU CreatePopupMenu() {
    state().menus.push_back(std::make_unique<HMENU__>());
    return state().menus.back().get();
}

HMENU CreateMenu() { return CreatePopupMenu(); }

// Submenu handles are gathered before erasing, since erasing frees pMenu, and each is then
// destroyed in turn. The menu is already gone before the recursion, so a menu that contains itself
// ends with a FALSE call instead of looping, and an already destroyed submenu just gives FALSE.
BOOL DestroyMenu(HMENU hMenu) {
    HMENU__* pMenu = liveMenu(hMenu);
    if (!pMenu) return FALSE;
    std::vector<HMENU> vecSub;
    for (const MenuItem& item : pMenu->items)
        if (item.hSubmenu) vecSub.push_back(item.hSubmenu);
    auto& menus = state().menus;
    menus.erase(std::find_if(menus.begin(), menus.end(), [hMenu](const auto& p) { return p.get() == hMenu; }));
    for (HMENU hSub : vecSub) DestroyMenu(hSub);
    return TRUE;
}

// The call is recorded before the menu check, so a failed append with no menu is reported too.
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR pszNewItem) {
    HMENU__* pMenu = liveMenu(hMenu);
    platformRecordCall("AppendMenuA flags=0x%x id=%lu text=%s%s", uFlags, static_cast<unsigned long>(uIDNewItem),
                       (uFlags & MF_SEPARATOR) || !pszNewItem ? "" : pszNewItem, pMenu ? "" : " (no menu)");
    if (!pMenu) return FALSE;
    MenuItem item;
    if (!makeItem(uFlags, uIDNewItem, pszNewItem, &item)) return FALSE;
    pMenu->items.push_back(std::move(item));
    return TRUE;
}

// MF_BYPOSITION chooses how uPosition is read and is stripped before the item is rebuilt; the
// whole entry is replaced, including its state bits.
BOOL ModifyMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR pszNewItem) {
    MenuItem* pItem = findItem(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0);
    if (!pItem) return FALSE;
    MenuItem item;
    if (!makeItem(uFlags & ~MF_BYPOSITION, uIDNewItem, pszNewItem, &item)) return FALSE;
    *pItem = std::move(item);
    return TRUE;
}

// Returns -1 for a handle that is not a live menu.
int GetMenuItemCount(HMENU hMenu) {
    HMENU__* pMenu = liveMenu(hMenu);
    return pMenu ? static_cast<int>(pMenu->items.size()) : -1;
}

// Changes only the MF_CHECKED bit and returns its previous value; MF_BYPOSITION in uCheck selects
// lookup by position. Example: checking grayed item 200 turns MF_GRAYED into MF_GRAYED |
// MF_CHECKED and returns 0.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    MenuItem* pItem = findItem(hMenu, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0);
    if (!pItem) return MENU_ERROR;
    const DWORD uOld = pItem->uState & MF_CHECKED;
    pItem->uState = (pItem->uState & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return uOld;
}

// cbSize must equal sizeof(MENUITEMINFOA) exactly. For MIIM_STRING, up to cch - 1 characters are
// copied with a NUL, and cch then holds the full text length: "Renamed" into 5 bytes gives "Rena"
// and cch 7. A null buffer or zero cch still reports the length.
BOOL GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition, MENUITEMINFOA* pInfo) {
    if (!pInfo || pInfo->cbSize != sizeof(MENUITEMINFOA)) return FALSE;
    MenuItem* pItem = findItem(hMenu, uItem, fByPosition != FALSE);
    if (!pItem) return FALSE;
    if (pInfo->fMask & MIIM_STATE) pInfo->fState = pItem->uState;
    if (pInfo->fMask & MIIM_ID) pInfo->wID = pItem->uCmdId;
    if (pInfo->fMask & MIIM_SUBMENU) pInfo->hSubMenu = pItem->hSubmenu;
    if (pInfo->fMask & MIIM_STRING) {
        if (pInfo->dwTypeData && pInfo->cch > 0) {
            const std::size_t n = std::min<std::size_t>(pItem->strText.size(), pInfo->cch - 1);
            std::memcpy(pInfo->dwTypeData, pItem->strText.data(), n);
            pInfo->dwTypeData[n] = '\0';
        }
        pInfo->cch = static_cast<UINT>(pItem->strText.size());
    }
    return TRUE;
}

// The submenu is checked before anything is written, so a dead hSubMenu leaves the item unchanged;
// a null hSubMenu turns a popup back into a command entry. Text is taken only when dwTypeData is
// non-null.
BOOL SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition, const MENUITEMINFOA* pInfo) {
    if (!pInfo || pInfo->cbSize != sizeof(MENUITEMINFOA)) return FALSE;
    MenuItem* pItem = findItem(hMenu, uItem, fByPosition != FALSE);
    if (!pItem) return FALSE;
    if (pInfo->fMask & MIIM_SUBMENU) {
        if (pInfo->hSubMenu && !liveMenu(pInfo->hSubMenu)) return FALSE;
        pItem->hSubmenu = pInfo->hSubMenu;
    }
    if (pInfo->fMask & MIIM_STATE) pItem->uState = pInfo->fState & kStateBits;
    if (pInfo->fMask & MIIM_ID) pItem->uCmdId = pInfo->wID;
    if ((pInfo->fMask & MIIM_STRING) && pInfo->dwTypeData) pItem->strText = pInfo->dwTypeData;
    platformRecordCall("SetMenuItemInfoA item=%u state=0x%x", uItem, pItem->uState);
    return TRUE;
}

// Shows a copy of the menu through the backend, returning FALSE when the menu or owner is dead or
// the backend reports failure. With TPM_RETURNCMD the chosen id (0 for none) is returned instead
// of posted. Otherwise a choice is posted as WM_COMMAND with the id in wParam, and TRUE comes back
// even when nothing was chosen.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    HMENU__* pMenu = liveMenu(hMenu);
    if (!pMenu || !liveWindow(hWnd)) return FALSE;
    const std::vector<UiMenuEntry> vecView = menuView(pMenu);
    platformRecordCall("TrackPopupMenu x=%d y=%d entries=%zu", x, y, vecView.size());
    UINT uChosen = 0;
    if (!uiBackend().trackPopupMenu(vecView, x, y, &uChosen)) return FALSE;
    // The menu may have changed or gone while it was open; only a live, enabled entry counts.
    MenuItem* pItem = uChosen ? findItem(hMenu, uChosen, false) : nullptr;
    if (!pItem || (pItem->uState & (MF_GRAYED | MF_DISABLED))) uChosen = 0;
    platformRecordCall("TrackPopupMenu chosen=%u", uChosen);
    if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(uChosen);
    if (uChosen) PostMessageA(hWnd, WM_COMMAND, uChosen, 0);
    return TRUE;
}

// The point is zeroed first so it is defined when the backend cannot tell the position.
BOOL GetCursorPos(POINT* pPoint) {
    if (!pPoint) return FALSE;
    *pPoint = POINT{0, 0};
    return uiBackend().cursorPos(pPoint) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return FALSE;
    platformRecordCall("SetForegroundWindow title=%s", pWnd->strTitle.c_str());
    return TRUE;
}

// A null owner is allowed; a dead one gives 0 without showing anything, and a null caption becomes
// "Error".
int MessageBoxA(HWND hWnd, LPCSTR pszText, LPCSTR pszCaption, UINT uType) {
    if (hWnd && !liveWindow(hWnd)) return 0;
    const std::string strText = pszText ? pszText : "";
    const std::string strCaption = pszCaption ? pszCaption : "Error";
    platformRecordCall("MessageBoxA text=%s caption=%s type=0x%x", strText.c_str(), strCaption.c_str(), uType);
    const int nAnswer = uiBackend().messageBox(strText, strCaption, uType);
    platformRecordCall("MessageBoxA answer=%d", nAnswer);
    return nAnswer;
}

BOOL EnumWindows(WNDENUMPROC pfnEnum, LPARAM lParam) {
    if (!pfnEnum) return FALSE;
    // A snapshot: the callback may create or destroy windows.
    std::vector<HWND> vecWindows;
    for (const auto& p : state().windows) vecWindows.push_back(p.get());
    for (HWND hWnd : vecWindows) {
        // Skips windows an earlier callback destroyed.
        if (!liveWindow(hWnd)) continue;
        if (!pfnEnum(hWnd, lParam)) return FALSE;
    }
    return TRUE;
}

// Returns the creating thread's id and stores the process id when asked; gives 0 for a dead
// window.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* pProcessId) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd) return 0;
    if (pProcessId) *pProcessId = pWnd->uProcessId;
    return pWnd->uThreadId;
}

BOOL GetWindowRect(HWND hWnd, RECT* pRect) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pWnd || !pRect) return FALSE;
    *pRect = pWnd->rect;
    return TRUE;
}

// Returns the number of characters copied, not the full title length: "owner" with nMaxCount 3
// gives "ow" and 2. A dead window yields an empty string.
int GetWindowTextA(HWND hWnd, LPSTR pszString, int nMaxCount) {
    HWND__* pWnd = liveWindow(hWnd);
    if (!pszString || nMaxCount <= 0) return 0;
    if (!pWnd) {
        pszString[0] = '\0';
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(pWnd->strTitle.size(), static_cast<std::size_t>(nMaxCount) - 1);
    std::memcpy(pszString, pWnd->strTitle.data(), n);
    pszString[n] = '\0';
    return static_cast<int>(n);
}

// Null arguments match anything. The class compares case-insensitively and the title exactly, and
// the first match in creation order wins.
HWND FindWindowA(LPCSTR pszClassName, LPCSTR pszWindowName) {
    for (const auto& p : state().windows) {
        if (pszClassName && !sameNameNoCase(p->strClass, pszClassName)) continue;
        if (pszWindowName && p->strTitle != pszWindowName) continue;
        return p.get();
    }
    return nullptr;
}
