/*
 * Keeps a process-wide list of notification icons, keyed by owner window and id, and implements
 * Shell_NotifyIconA over it by handing each added or changed icon to the installed UI backend.
 * Adding fills only the fields its flags name, shows the icon, and keeps the entry only once the
 * backend has shown it. Modifying edits the stored entry in place and shows it again. Deleting
 * drops the entry before asking the backend to remove it.
 */
#include "platform/ShellApi.h"
#include "platform/UiBackend.h"
#include "platform/UiCore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct NotifyIcon {
    HWND hWnd;
    UINT uId;
    UINT uCallbackMessage;
    UiIconImage image;  // a copy: the caller may destroy its icon after the call
    std::string strTip;
};

std::vector<NotifyIcon>& icons() {
    // Allocated once and never destroyed, so the list stays valid for calls made while the process
    // ends.
    static std::vector<NotifyIcon>* pIcons = new std::vector<NotifyIcon>;
    return *pIcons;
}

std::vector<NotifyIcon>::iterator findIcon(HWND hWnd, UINT uId) {
    return std::find_if(icons().begin(), icons().end(),
                        [&](const NotifyIcon& i) { return i.hWnd == hWnd && i.uId == uId; });
}

std::string tipOf(const NOTIFYICONDATAA& data) {
    // The tip ends at its first NUL, or after all 64 bytes when there is none: 64 'x' bytes give a
    // 64-character tip.
    const void* pEnd = std::memchr(data.szTip, '\0', sizeof data.szTip);
    const std::size_t n = pEnd ? static_cast<std::size_t>(static_cast<const char*>(pEnd) - data.szTip) : sizeof data.szTip;
    return std::string(data.szTip, n);
}

UiIconImage imageOf(HICON hIcon) {
    UiIconImage image;
    // An icon the platform cannot turn into an image is shown with an empty image, not refused.
    if (!platformIconImage(hIcon, &image)) image = UiIconImage{};
    return image;
}

bool show(const NotifyIcon& icon) {
    return uiBackend().showNotifyIcon(icon.hWnd, icon.uId, icon.uCallbackMessage, icon.image, icon.strTip);
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* pData) {
    if (!pData || pData->cbSize != sizeof(NOTIFYICONDATAA)) return FALSE;
    auto it = findIcon(pData->hWnd, pData->uID);
    switch (dwMessage) {
        case NIM_ADD: {
            // One entry per (hWnd, uID): a second add of the same pair fails.
            if (it != icons().end() || !platformIsWindow(pData->hWnd)) return FALSE;
            NotifyIcon icon{pData->hWnd, pData->uID, 0, UiIconImage{}, std::string()};
            if (pData->uFlags & NIF_MESSAGE) icon.uCallbackMessage = pData->uCallbackMessage;
            if (pData->uFlags & NIF_ICON) icon.image = imageOf(pData->hIcon);
            if (pData->uFlags & NIF_TIP) icon.strTip = tipOf(*pData);
            platformRecordCall("Shell_NotifyIconA NIM_ADD id=%u callback=%u tip=%s", icon.uId, icon.uCallbackMessage,
                               icon.strTip.c_str());
            // Kept only when shown, so with no notification area there is no entry, and a later
            // delete fails.
            if (!show(icon)) return FALSE;
            icons().push_back(icon);
            return TRUE;
        }
        case NIM_MODIFY: {
            if (it == icons().end()) return FALSE;
            if (pData->uFlags & NIF_MESSAGE) it->uCallbackMessage = pData->uCallbackMessage;
            if (pData->uFlags & NIF_ICON) it->image = imageOf(pData->hIcon);
            if (pData->uFlags & NIF_TIP) it->strTip = tipOf(*pData);
            platformRecordCall("Shell_NotifyIconA NIM_MODIFY id=%u tip=%s", it->uId, it->strTip.c_str());
            return show(*it) ? TRUE : FALSE;
        }
        case NIM_DELETE: {
            platformRecordCall("Shell_NotifyIconA NIM_DELETE id=%u", pData->uID);
            if (it == icons().end()) return FALSE;
            // Copied before the erase, which invalidates it; the entry is gone even when the
            // backend's removal fails.
            const NotifyIcon icon = *it;
            icons().erase(it);
            return uiBackend().removeNotifyIcon(icon.hWnd, icon.uId) ? TRUE : FALSE;
        }
        default:
            return FALSE;
    }
}
