// The entry routine: banner and version line, the long-lived objects of the run, the polling main
// loop on the one thread of the system, and shutdown in order.

#include "app/VersionLine.h"
#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"

#include <cstdio>

const char* g_szProductName = "Vorn Proxy";
const char* g_szVersion = "1.0";

int main() {
    ProcessStartup();
    std::printf("%s\n", g_szProductName);
    std::printf("%s", makeVersionLine(g_szVersion, __DATE__).c_str());

    hef::HfTimeoutSrv timeoutSrv;

    bool bRunning = true;
    while (bRunning) {
        timeoutSrv.processTimeouts();
        Sleep(16);
    }

    std::printf("exiting...\n");
    return 0;
}
