/*
 * Runs each routine on a std::thread and shares a ThreadState between the handle and the running
 * thread, so the handle can be closed while the thread runs. The new thread records its state in
 * t_pSelf. When the routine returns, it sets bDone under the mutex and wakes every waiter.
 * WaitForSingleObject sleeps on cvDone and then joins the thread. TerminateThread raises bStop and
 * then waits the same way, and closing the handle joins or detaches the thread.
 */
#include "platform/Thread.h"
#include "platform/HandleTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Shared by the handle and the running thread, so either may go first.
struct ThreadState {
    std::mutex mtx;
    std::condition_variable cvDone;
    bool bDone = false;
    std::atomic<bool> bStop{false};
};

// Points to the ThreadState of the CreateThread routine running on this thread, and is null on
// every other thread. ThreadStopRequested reads its own stop flag through it, and the destructor
// and TerminateThread use it to recognise a call from the thread itself.
thread_local ThreadState* t_pSelf = nullptr;
// Starts at 1 and only grows, so the ids handed out are 1, 2, 3 and so on, and none is ever 0.
std::atomic<DWORD> g_uNextThreadId{1};

// The kernel object behind a thread handle. Closing the handle joins a thread that has ended and
// detaches one that still runs (or that closes its own handle).
struct ThreadHandle : platform_detail::KernelObject {
    ~ThreadHandle() override {
        if (!thread.joinable()) return;
        bool bDone = false;
        {
            std::lock_guard<std::mutex> lock(pState->mtx);
            bDone = pState->bDone;
        }
        // A thread cannot join itself, so a thread closing its own handle detaches even when its
        // routine has ended. A thread still running is also detached, so that closing the handle
        // never blocks.
        if (bDone && pState.get() != t_pSelf) {
            thread.join();
        } else {
            thread.detach();
        }
    }

    std::shared_ptr<ThreadState> pState;
    std::thread thread;
};

ThreadHandle* handleOf(HANDLE h) { return platform_detail::handleGet<ThreadHandle>(h); }

}  // namespace

HANDLE CreateThread(void* pSecurity, std::size_t uStackSize, LPTHREAD_START_ROUTINE pStart, void* pParam,
                    DWORD uCreationFlags, DWORD* puThreadId) {
    if (pSecurity != nullptr || uStackSize != 0 || uCreationFlags != 0 || pStart == nullptr) return nullptr;
    auto pHandle = std::make_unique<ThreadHandle>();
    pHandle->pState = std::make_shared<ThreadState>();
    try {
        // The lambda holds its own shared_ptr, so the state outlives a handle that is closed while
        // the thread still runs.
        pHandle->thread = std::thread([pState = pHandle->pState, pStart, pParam] {
            t_pSelf = pState.get();
            pStart(pParam);
            t_pSelf = nullptr;
            // Setting bDone under the same mutex the waiters check means a waiter cannot test the
            // flag and then miss the notify.
            std::lock_guard<std::mutex> lock(pState->mtx);
            pState->bDone = true;
            pState->cvDone.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    // An id is handed out only after the thread has started, so a failed start uses up no number.
    if (puThreadId) *puThreadId = g_uNextThreadId.fetch_add(1);
    return platform_detail::handleOpen(std::move(pHandle));
}

DWORD WaitForSingleObject(HANDLE hThread, DWORD uMs) {
    ThreadHandle* p = handleOf(hThread);
    // A thread waiting for itself would never wake. The joinable test matters because a thread
    // that has already been joined reports the default id.
    if (p == nullptr || (p->thread.joinable() && p->thread.get_id() == std::this_thread::get_id())) return WAIT_FAILED;
    {
        std::unique_lock<std::mutex> lock(p->pState->mtx);
        ThreadState* pState = p->pState.get();
        if (uMs == INFINITE) {
            p->pState->cvDone.wait(lock, [pState] { return pState->bDone; });
        } else if (!p->pState->cvDone.wait_for(lock, std::chrono::milliseconds(uMs), [pState] { return pState->bDone; })) {
            return WAIT_TIMEOUT;
        }
    }
    // After the first successful wait the thread has been joined. A later wait therefore finds
    // bDone true and returns WAIT_OBJECT_0 without joining again.
    if (p->thread.joinable()) p->thread.join();
    return WAIT_OBJECT_0;
}

BOOL TerminateThread(HANDLE hThread, DWORD /*uExitCode*/) {
    ThreadHandle* p = handleOf(hThread);
    if (p == nullptr) return FALSE;
    p->pState->bStop.store(true);
    // Called from the thread itself, it only raises the flag, because waiting for itself would
    // return WAIT_FAILED.
    if (p->pState.get() != t_pSelf) WaitForSingleObject(hThread, INFINITE);
    return TRUE;
}

bool ThreadStopRequested() { return t_pSelf != nullptr && t_pSelf->bStop.load(); }
