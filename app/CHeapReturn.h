#pragma once
// Gives the heap's free memory back to the system once the proxy has gone quiet. While responses flow,
// the blocks they free stay in the heap for the next ones (ProcessStartup), which saves a page fault
// per page of every response; after a burst, though, the heap would keep its peak for good. So when
// the last task has ended and no task has existed for kQuietMs, one call of the return function gives
// the free pages back. The next return needs a task to have run again, so returns come at most once
// per kQuietMs, and never while tasks follow each other more closely than that (their blocks are
// reused as before).

#include "platform/Kernel.h"

class CHeapReturn {
  public:
    // Milliseconds without any task before the free memory goes back.
    static constexpr DWORD kQuietMs = 1000;

    using ReturnFn = void (*)();
    // fnGiveBack gives the free memory back; tests count its calls.
    explicit CHeapReturn(ReturnFn fnGiveBack = &ReturnFreeHeapMemory) : fnReturn(fnGiveBack) {}

    // Called once per pass of the main loop with whether the proxy has any task; reads the tick
    // counter (GetTickCount) and may call the return function.
    void afterPass(bool bTasks);

  private:
    ReturnFn fnReturn;
    bool bDue = false;    // a task existed since the last return
    DWORD uLastBusy = 0;  // tick of the last pass that saw a task (valid while bDue)
};
