#pragma once
// Process-wide state of the application shell. Everything else that start-up builds is owned by main.

class WxpTrayIcon;

// "Vorn Proxy": the banner line, the tray tooltip and the caption of the Exit confirmation.
extern const char* g_szProductName;
// "1.0".
extern const char* g_szVersion;
// The tray icon; null before it is made and after it was deleted (by main's shutdown or, when main
// returns early, by the exit handler).
extern WxpTrayIcon* g_pTrayIcon;
