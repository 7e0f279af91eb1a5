#pragma once
// Base class for work on a thread of its own: the worker calls step() again and again until it returns
// false or the owner stops the object. The class never takes its lock itself; it is there for data a
// derived class shares between step() and the owner.
//
// start, terminate and destruction are calls of the owner's thread, never of step(). A derived class
// whose step() uses its own members must call stop() in its own destructor: the base destructor runs
// after the derived members are gone.

#include "platform/Kernel.h"
#include "platform/Thread.h"

#include <atomic>
#include <mutex>

class CThreadPeek {
public:
    CThreadPeek();
    virtual ~CThreadPeek();
    CThreadPeek(const CThreadPeek&) = delete;
    CThreadPeek& operator=(const CThreadPeek&) = delete;

    // One unit of work on the worker thread; true asks for another call. The base returns true.
    virtual bool step();

    // Starts the worker. Does nothing while a worker started earlier is still in its loop (one worker
    // per object); a worker that has ended is joined first. bRun is not looked at: a cleared flag makes
    // the new worker end before its first step.
    void start();
    // Ends the worker after the step it is in (there is no safe way to end it at once) and waits for
    // it; hThread is null afterwards. Does nothing without a worker.
    void terminate();

    void enterLock();
    void leaveLock();

    // The worker's entry; pSelf is the object.
    static DWORD threadMain(void* pSelf);

    // The worker's handle while its loop runs; null before start and once the loop has ended.
    std::atomic<HANDLE> hThread;
    // The loop goes on while set; read anew before every step. True from construction.
    std::atomic<bool> bRun;
    CRITICAL_SECTION* pcsLock;

protected:
    // Clears bRun and waits until the worker has ended (at once when there is none).
    void stop();

private:
    void runLoop();

    // Joins and releases an earlier worker, waiting for it when it still runs.
    void releaseWorker();

    // The handle that the owner joins and releases; kept after the loop has ended until then. Only the
    // owner's thread touches it.
    HANDLE hWorker;
    // Orders start's store of hThread before the worker's clearing of it.
    std::mutex mtxHandle;
};
