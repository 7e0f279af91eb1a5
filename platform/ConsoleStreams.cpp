#include "platform/ConsoleStreams.h"
#include "platform/Kernel.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// Ends the process by the default action of nSignal, which is blocked in every thread: it is made
// pending on the calling thread and then unblocked there, so that it is taken before the unblocking
// call returns.
void endBySignal(int nSignal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(nSignal, &byDefault, nullptr);
    pthread_kill(pthread_self(), nSignal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, nSignal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

// The thread that takes the stop signals: it waits for one, writes out standard output under the
// stream's lock (so a line that another thread is printing is finished first, and no half of one is
// written) and ends the process. A second thread ends it after kStopWriteLimitMs should that write
// hang, as a write to a pipe that nobody reads does.
void takeStopSignal(sigset_t set) {
    int nSignal = 0;
    if (sigwait(&set, &nSignal) != 0) return;
    std::thread([nSignal] {
        Sleep(kStopWriteLimitMs);
        endBySignal(nSignal);
    }).detach();
    std::fflush(stdout);
    endBySignal(nSignal);
}

}  // namespace

CStdoutWrittenOut::CStdoutWrittenOut() {
    flockfile(stdout);
    std::fflush(stdout);
}

CStdoutWrittenOut::~CStdoutWrittenOut() { funlockfile(stdout); }

void ConsoleErrorPrintf(const char* szFormat, ...) {
    const CStdoutWrittenOut held;
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(stderr, szFormat, args);
    va_end(args);
}

void TakeStopSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set;
        sigemptyset(&set);
        bool bAny = false;
        for (const int nSignal : kStopSignals) {
            // A process started with a signal ignored (a shell script's background job ignores SIGINT)
            // is meant not to end by it.
            struct sigaction current {};
            if (sigaction(nSignal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
            sigaddset(&set, nSignal);
            bAny = true;
        }
        if (!bAny) return;
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(takeStopSignal, set).detach();
    });
}
