#include "platform/HostNames.h"
#include "platform/ResolverHook.h"

#include "platform/Kernel.h"
#include "platform/Winsock.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

constexpr const char* kSystemHostsFile = "/etc/hosts";
// A resolver's answer (a name or none) is used this long, then asked for again.
constexpr DWORD kAnswerLifetimeMs = 10 * 60 * 1000;
// The look-up thread looks at the hosts file's time and size again when a name is asked for and this
// long has passed since it last did.
constexpr DWORD kHostsCheckMs = 1000;
// Bounds on what a crowd of different peers can make this keep: beyond them a peer simply shows as
// its address.
constexpr std::size_t kMaxAnswers = 1024;
constexpr std::size_t kMaxQueued = 64;

struct Answer {
    bool bPending = true;  // queued or being looked up
    bool bNamed = false;
    std::string strName;
    DWORD uWhen = 0;  // tick of the answer
};

using NameTable = std::unordered_map<std::uint32_t, std::string>;

struct HostsFile {
    bool bRead = false;
    std::filesystem::file_time_type time{};
    std::uintmax_t uSize = 0;
    NameTable names;
};

// Shared with the look-up thread, which lives until the process ends (it may be waiting on the
// resolver then); the state is therefore never destroyed. The mutex is never held while a file is read or the
// resolver is asked, so that a caller on the main loop only ever waits for a table look-up.
struct State {
    std::mutex mutex;
    std::condition_variable work;  // signalled when there is work for the look-up thread
    std::condition_variable idle;  // signalled when the look-up thread has run out of work
    std::string strHostsPath = kSystemHostsFile;
    unsigned uHostsGeneration = 0;  // counts setHostsFile; a read of an earlier path is not kept
    HostsFile hosts;                // as the look-up thread last read it
    bool bHostsCheckDue = false;    // the look-up thread is to look at the hosts file
    bool bHostsAsked = false;       // uHostsAsked is valid
    DWORD uHostsAsked = 0;          // tick at which the last look at the file was asked for
    std::unordered_map<std::uint32_t, Answer> answers;
    std::deque<std::uint32_t> queue;
    bool bWorkerStarted = false;
    bool bWorkerBusy = false;  // work was given to the look-up thread that it has not finished
    unsigned uGeneration = 0;  // counts forgetHostNames; an answer of an older generation is not kept
};

State& state() {
    static State* const pState = new State;
    return *pState;
}

// The first name of each IPv4 address of a hosts file: one "address name aliases..." entry per line,
// "#" starting a comment; of two lines for one address the first counts, as in the system's look-up.
NameTable readHostsFile(const std::string& strPath) {
    NameTable names;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        const std::size_t uComment = strLine.find('#');
        if (uComment != std::string::npos) strLine.resize(uComment);
        std::istringstream fields(strLine);
        std::string strAddr, strName;
        if (!(fields >> strAddr >> strName)) continue;
        const winsock::u_long uAddr = winsock::inet_addr(strAddr.c_str());
        if (uAddr == winsock::INADDR_NONE) continue;  // an IPv6 entry, or no address
        names.emplace(uAddr, strName);
    }
    return names;
}

// On the look-up thread, with the lock held in *pLock: reads the hosts file again when its time or
// size changed (a missing file has no names). The lock is let go while the file is looked at, read
// and parsed, and while the table it replaces is freed.
void refreshHosts(State& s, std::unique_lock<std::mutex>* pLock) {
    const std::string strPath = s.strHostsPath;
    const unsigned uHostsGeneration = s.uHostsGeneration;
    const bool bWasRead = s.hosts.bRead;
    const std::filesystem::file_time_type oldTime = s.hosts.time;
    const std::uintmax_t uOldSize = s.hosts.uSize;
    pLock->unlock();
    std::error_code ec;
    HostsFile fresh;
    fresh.time = std::filesystem::last_write_time(strPath, ec);
    fresh.uSize = ec ? 0 : std::filesystem::file_size(strPath, ec);
    if (!ec && bWasRead && fresh.time == oldTime && fresh.uSize == uOldSize) {
        pLock->lock();
        return;
    }
    if (!ec) {
        fresh.names = readHostsFile(strPath);
        fresh.bRead = true;
    }
    pLock->lock();
    if (uHostsGeneration != s.uHostsGeneration) fresh = HostsFile{};  // another file was set meanwhile
    std::swap(s.hosts, fresh);
    pLock->unlock();
    fresh = HostsFile{};
    pLock->lock();
}

// The look-up thread: looks at the hosts file when asked to, and works through the queue, one address
// at a time; then waits for more. Started once, it runs until the process ends, so that a look at the
// hosts file every second does not cost a new thread each time.
void lookUpQueued() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (s.bHostsCheckDue) {
            s.bHostsCheckDue = false;
            refreshHosts(s, &lock);
            continue;
        }
        if (s.queue.empty()) {
            s.bWorkerBusy = false;
            s.idle.notify_all();
            s.work.wait(lock, [&s] { return s.bHostsCheckDue || !s.queue.empty(); });
            continue;
        }
        const std::uint32_t uAddr = s.queue.front();
        s.queue.pop_front();
        if (s.hosts.names.count(uAddr) != 0) {  // the hosts file, read meanwhile, names it
            s.answers.erase(uAddr);
            continue;
        }
        const unsigned uGeneration = s.uGeneration;
        lock.unlock();
        // The calling thread's own host record: nothing else on this thread uses it.
        const winsock::hostent* pHost =
            winsock::gethostbyaddr(reinterpret_cast<const char*>(&uAddr), 4, winsock::AF_INET);
        Answer answer{false, pHost && pHost->h_name && *pHost->h_name, std::string(), GetTickCount()};
        if (answer.bNamed) answer.strName = pHost->h_name;
        lock.lock();
        const auto it = s.answers.find(uAddr);
        if (uGeneration == s.uGeneration && it != s.answers.end()) it->second = std::move(answer);
    }
}

// Hands the work just queued to the look-up thread, starting it the first time; with the lock held.
// False when no thread could be had.
bool startWorker(State& s) {
    if (!s.bWorkerStarted) {
        try {
            std::thread(lookUpQueued).detach();
        } catch (const std::system_error&) {
            return false;
        }
        s.bWorkerStarted = true;
    }
    s.bWorkerBusy = true;
    s.work.notify_one();
    return true;
}

// Asks the look-up thread to look at the hosts file when kHostsCheckMs passed since the last time;
// with the lock held.
void askForHostsCheck(State& s, DWORD uNow) {
    if (s.bHostsAsked && uNow - s.uHostsAsked < kHostsCheckMs) return;
    s.bHostsCheckDue = true;
    // Without a thread the file is asked for again by the next call.
    s.bHostsAsked = startWorker(s);
    s.uHostsAsked = uNow;
}

// Queues a look-up of uAddr for the look-up thread; with the lock held.
void startLookup(State& s, std::uint32_t uAddr) {
    if (s.queue.size() >= kMaxQueued) return;
    if (s.answers.size() >= kMaxAnswers) {
        for (auto it = s.answers.begin(); it != s.answers.end();)
            it = it->second.bPending ? ++it : s.answers.erase(it);
        if (s.answers.size() >= kMaxAnswers) return;
    }
    s.answers[uAddr] = Answer{};
    s.queue.push_back(uAddr);
    if (!startWorker(s)) {
        // No thread to be had: the peer shows as its address, and a later call tries again.
        s.queue.pop_back();
        s.answers.erase(uAddr);
    }
}

}  // namespace

namespace host_names {

bool nameWithoutWaiting(std::uint32_t uAddr, std::string* pName) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read with the lock held, so that no answer that came in meanwhile is younger than uNow.
    const DWORD uNow = GetTickCount();
    askForHostsCheck(s, uNow);
    if (const auto it = s.hosts.names.find(uAddr); it != s.hosts.names.end()) {
        *pName = it->second;
        return true;
    }
    if (const auto it = s.answers.find(uAddr); it != s.answers.end()) {
        const Answer& answer = it->second;
        if (answer.bPending) return false;
        if (uNow - answer.uWhen < kAnswerLifetimeMs) {
            if (answer.bNamed) *pName = answer.strName;
            return answer.bNamed;
        }
        s.answers.erase(it);
    }
    startLookup(s, uAddr);
    return false;
}

}  // namespace host_names

namespace platform_test {

void setHostsFile(const char* szPath) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.strHostsPath = szPath ? szPath : kSystemHostsFile;
    ++s.uHostsGeneration;
    s.hosts = HostsFile{};
    s.bHostsAsked = false;
}

void forgetHostNames() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
    s.queue.clear();
    ++s.uGeneration;
}

void waitForHostLookups() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&s] { return !s.bWorkerBusy; });
}

}  // namespace platform_test
