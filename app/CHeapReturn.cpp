#include "app/CHeapReturn.h"

void CHeapReturn::afterPass(bool bTasks) {
    const DWORD uNow = GetTickCount();
    if (bTasks) {
        bDue = true;
        uLastBusy = uNow;
        return;
    }
    // Unsigned difference: right across the wrap of the tick counter.
    if (bDue && uNow - uLastBusy >= kQuietMs) {
        bDue = false;
        fnReturn();
    }
}
