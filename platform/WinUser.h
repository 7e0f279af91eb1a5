#pragma once
// Window, message, menu, cursor and message-box services in the shape the rest of the system calls
// them. Windows are bookkeeping only: each has a class (with its window procedure), a title, a
// rectangle, a visible flag, user data and a message queue of its own; nothing is drawn. Menus are a
// model (entries with command ids, texts, separators, submenus and state bits) that the user
// interface backend shows when TrackPopupMenu opens one (see platform/UiBackend.h).
//
// All calls are for the main thread only. Handles are validated: a call on a handle that was never
// made or was destroyed fails (FALSE, 0 or null) instead of touching freed memory. No
// operating-system header is visible through this file.

#include "platform/Kernel.h"

#include <cstdint>

using UINT = unsigned int;
using LONG = std::int32_t;
using WORD = std::uint16_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

struct HWND__;
struct HMENU__;
struct HICON__;
struct HINSTANCE__;
struct HBRUSH__;
using HWND = HWND__*;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE__*;
using HBRUSH = HBRUSH__*;

// Integer resource ids travel in name pointers, as on the original platform.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define LOWORD(v) (static_cast<WORD>(static_cast<ULONG_PTR>(v) & 0xFFFF))

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    void* hbmpItem;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;

// Class styles, window styles, ShowWindow commands, window longs.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int GWLP_USERDATA = -21;
constexpr int COLOR_WINDOW = 5;

// PeekMessageA options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Menu flags (AppendMenuA, ModifyMenuA, CheckMenuItem) and item-information masks and states.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;
constexpr DWORD MENU_ERROR = 0xFFFFFFFF;

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

// MessageBoxA types and answers.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Stock icons and cursors.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Window classes and windows. Class names compare case-insensitively. A class registered twice for
// the same module fails the second time (0). CreateWindowExA sends WM_NCCREATE and WM_CREATE to the
// window procedure before it returns (the user data is still 0 then); DestroyWindow sends WM_DESTROY
// and WM_NCDESTROY, then drops the window's queued messages. The creating process and thread are
// recorded for GetWindowThreadProcessId.
ATOM RegisterClassExA(const WNDCLASSEXA* pClass);
BOOL UnregisterClassA(LPCSTR pszClassName, HINSTANCE hInstance);
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR pszClassName, LPCSTR pszWindowName, DWORD dwStyle, int x, int y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void* pParam);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// Returns whether the window was visible before the call.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);

// User data and the other window longs hold a full pointer-sized value (GWLP_USERDATA only).
// SetWindowLongPtrA returns the previous value; both return 0 for a bad window or index.
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR nNewLong);
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);

LRESULT DefWindowProcA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once (no queue); 0 for a bad window.
LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Message queues: one per window, first in first out. PostMessageA fails for a bad window.
// PeekMessageA serves only the window given (a null window means every window, oldest first): before
// it looks, it lets the user interface backend deliver its pending events (icon clicks become posted
// messages). It returns TRUE and fills *pMsg when a message was there (removed with PM_REMOVE).
BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Nothing to translate here (no keyboard messages); returns FALSE.
BOOL TranslateMessage(const MSG* pMsg);
// Calls the procedure of the message's window; 0 when the window is gone.
LRESULT DispatchMessageA(const MSG* pMsg);

// Icons and cursors. LoadIconA with a null module gives the stock icons (IDI_QUESTION,
// IDI_APPLICATION); with a module and IDI_APPLICATION's id it gives the stock application icon; any
// other id is looked up as an icon resource of the module (platform/WinResource.h). Stock icons are
// shared and never freed. CreateIconFromResource takes the bits of an icon resource (a PNG image; it
// fails with null for anything else) and copies them: the caller may free the bits afterwards; the
// result is released with DestroyIcon.
HICON LoadIconA(HINSTANCE hInstance, LPCSTR pszIconName);
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR pszCursorName);
HICON CreateIconFromResource(const unsigned char* pBits, DWORD dwResSize, BOOL fIcon, DWORD dwVersion);
BOOL DestroyIcon(HICON hIcon);

// Menus. A menu handle stays valid until DestroyMenu, which also destroys its submenus. Entries are
// addressed by command id (MF_BYCOMMAND, searching submenus too) or by position. The state bits are
// MF_GRAYED (1), MF_DISABLED (2) and MF_CHECKED (8); an entry with either of the first two cannot be
// chosen. AppendMenuA fails (FALSE) on a null or destroyed menu; MF_POPUP takes the submenu handle in
// uIDNewItem.
HMENU CreatePopupMenu();
HMENU CreateMenu();
BOOL DestroyMenu(HMENU hMenu);
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR pszNewItem);
BOOL ModifyMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR pszNewItem);
int GetMenuItemCount(HMENU hMenu);
// Returns the previous check state (MF_CHECKED or MF_UNCHECKED), or MENU_ERROR (as a DWORD).
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// pInfo->cbSize must be sizeof(MENUITEMINFOA). Supports MIIM_STATE, MIIM_ID, MIIM_SUBMENU and
// MIIM_STRING (the text is copied into dwTypeData, cch characters at most including the NUL; cch
// comes back as the text's length).
BOOL GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition, MENUITEMINFOA* pInfo);
BOOL SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition, const MENUITEMINFOA* pInfo);

// Opens the menu at x, y and blocks until the user chose an entry or dismissed it. The chosen command
// id is returned with TPM_RETURNCMD (0 when nothing was chosen); without it the command is posted to
// hWnd as WM_COMMAND (wParam = the id) and the result is TRUE when the menu could be shown. Fails on
// a bad menu or window, and when the backend cannot show menus (no display).
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);

BOOL GetCursorPos(POINT* pPoint);
BOOL SetForegroundWindow(HWND hWnd);

// A modal box; returns the button pressed (IDOK, IDCANCEL, ...) or 0 when no box can be shown.
int MessageBoxA(HWND hWnd, LPCSTR pszText, LPCSTR pszCaption, UINT uType);

// Window enumeration over the windows this process made with CreateWindowExA (there is no desktop
// of other programs' windows to walk here), in creation order. EnumWindows stops when the callback
// returns FALSE and then returns FALSE.
BOOL EnumWindows(WNDENUMPROC pfnEnum, LPARAM lParam);
// Returns the creating thread's id and stores the process id when pProcessId is not null; 0 for a bad
// window.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* pProcessId);
BOOL GetWindowRect(HWND hWnd, RECT* pRect);
// Copies at most nMaxCount - 1 characters of the title and a NUL; returns the number copied.
int GetWindowTextA(HWND hWnd, LPSTR pszString, int nMaxCount);
// The first window whose class name (case-insensitively) and title (exactly) match; a null argument
// matches any.
HWND FindWindowA(LPCSTR pszClassName, LPCSTR pszWindowName);
