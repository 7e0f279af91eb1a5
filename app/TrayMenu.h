#pragma once
// The tray menu of the program.

class CMiDispatch;
class WxpTrayIcon;

// Connects the tray's menu-trigger signal to the dispatcher and adds, in this order under the root
// menu: "Show Win32 Console", "Hide Win32 Console", a separator, "Reload Configuration File" (user id
// 107), a separator and "Exit". Both objects must live until the tray is deleted or the dispatcher
// disconnects (it does on destruction).
void addTrayMenu(WxpTrayIcon* pTray, CMiDispatch* pDispatch);
