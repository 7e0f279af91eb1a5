/*
 * Builds the program's tray menu. Every chosen command first reaches CMiDispatch::onTestMenuItem
 * through the tray-wide signal, and the console and exit entries also reach their own dispatcher
 * slots.
 */
#include "app/TrayMenu.h"

#include "app/CMiDispatch.h"
#include "app/WxpTrayIcon.h"

void addTrayMenu(WxpTrayIcon* pTray, CMiDispatch* pDispatch) {
    pTray->sigMenuTrigger.connectSlot(pDispatch, &CMiDispatch::onTestMenuItem);
    pTray->addMenuItem(0, 0, "Show Win32 Console", 0, pDispatch, &CMiDispatch::onShowConsole);
    pTray->addMenuItem(0, 0, "Hide Win32 Console", 0, pDispatch, &CMiDispatch::onHideConsole);
    pTray->addMenuItem(0, 0, "<separator>", 0);
    // Choosing it reaches onTestMenuItem only, until the rewriting items can be loaded.
    pTray->addMenuItem(107, 0, "Reload Configuration File", 0);
    pTray->addMenuItem(0, 0, "<separator>", 0);
    pTray->addMenuItem(0, 0, "Exit", 0, pDispatch, &CMiDispatch::onExit);
}
