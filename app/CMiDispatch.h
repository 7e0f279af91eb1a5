#pragma once
// The handlers of the tray menu. Lives for the whole run; its slots run inside the tray's pump.

#include "app/WxpTrayIcon.h"
#include "foundation/sigslot.h"

class CMiDispatch : public sigslot::has_slots<> {
public:
    // The main loop runs while this is true; only a confirmed Exit clears it.
    bool bRunning = true;

    // A new console window when the process has none (otherwise nothing).
    void onShowConsole(WxpTrayIcon::SMiTrigger trigger);
    // The process lets go of its console (output goes nowhere until a new one is shown).
    void onHideConsole(WxpTrayIcon::SMiTrigger trigger);
    // Asks "Exit?" in a modal OK/Cancel box; OK clears bRunning.
    void onExit(WxpTrayIcon::SMiTrigger trigger);
    // Receives every chosen entry before the entry's own handler. Reacts only to the test ids 101 to
    // 105 (toggle the check of entry 101, enable it, disable it, print the names of two test entries),
    // which the program's own menu does not use.
    void onTestMenuItem(WxpTrayIcon::SMiTrigger trigger);
};
