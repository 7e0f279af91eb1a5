/*
 * Defines the product name, the version text and the tray icon pointer shared across the process.
 */
#include "app/AppGlobals.h"

const char* g_szProductName = "Vorn Proxy";
const char* g_szVersion = "1.0";
WxpTrayIcon* g_pTrayIcon = nullptr;
