/*
 * Runs a derived class's step() again and again on a Win32 worker thread. start creates the
 * worker, stop clears bRun and joins it, and the worker clears hThread itself when its loop ends,
 * so hThread tells whether a loop runs while hWorker keeps the handle until it is joined.
 */
#include "foundation/CThreadPeek.h"

CThreadPeek::CThreadPeek() : hThread(nullptr), bRun(true), pcsLock(new CRITICAL_SECTION), hWorker(nullptr) {
    InitializeCriticalSection(pcsLock);
}

CThreadPeek::~CThreadPeek() {
    stop();
    DeleteCriticalSection(pcsLock);
    delete pcsLock;
}

bool CThreadPeek::step() { return true; }

void CThreadPeek::start() {
    if (hThread.load() != nullptr) return;
    releaseWorker();
    std::lock_guard<std::mutex> lock(mtxHandle);
    hWorker = CreateThread(nullptr, 0, &CThreadPeek::threadMain, this, 0, nullptr);
    hThread.store(hWorker);
}

void CThreadPeek::terminate() {
    if (hWorker == nullptr) return;
    TerminateThread(hWorker, 0);
    releaseWorker();
    hThread.store(nullptr);
}

void CThreadPeek::stop() {
    bRun.store(false);
    releaseWorker();
    hThread.store(nullptr);
}

void CThreadPeek::enterLock() { EnterCriticalSection(pcsLock); }
void CThreadPeek::leaveLock() { LeaveCriticalSection(pcsLock); }

DWORD CThreadPeek::threadMain(void* pSelf) {
    static_cast<CThreadPeek*>(pSelf)->runLoop();
    return 0;
}

void CThreadPeek::runLoop() {
    while (bRun.load() && !ThreadStopRequested() && step()) {
    }
    // Taken so that this clearing cannot come before start's store of hThread; a loop that ends at
    // once would otherwise leave a stale handle.
    std::lock_guard<std::mutex> lock(mtxHandle);
    hThread.store(nullptr);
}

void CThreadPeek::releaseWorker() {
    if (hWorker == nullptr) return;
    WaitForSingleObject(hWorker, INFINITE);
    CloseHandle(hWorker);
    hWorker = nullptr;
}
