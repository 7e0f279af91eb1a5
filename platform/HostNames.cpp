#include "platform/HostNames.h"
#include "platform/ResolverHook.h"

#include "platform/Winsock.h"

#include <chrono>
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

using Clock = std::chrono::steady_clock;

constexpr const char* kSystemHostsFile = "/etc/hosts";
// A resolver's answer (a name or none) is used this long, then asked for again.
constexpr auto kAnswerLifetime = std::chrono::minutes(10);
// Bounds on what a crowd of different peers can make this keep: beyond them a peer simply shows as
// its address.
constexpr std::size_t kMaxAnswers = 1024;
constexpr std::size_t kMaxQueued = 64;

struct Answer {
    bool bPending = true;  // queued or being looked up
    bool bNamed = false;
    std::string strName;
    Clock::time_point when;
};

struct HostsFile {
    bool bRead = false;
    std::filesystem::file_time_type time{};
    std::uintmax_t uSize = 0;
    std::unordered_map<std::uint32_t, std::string> names;
};

// Shared with the look-up thread, which may still be waiting on the resolver when the process ends;
// it is therefore never destroyed.
struct State {
    std::mutex mutex;
    std::condition_variable idle;  // signalled when the look-up thread has run out of work
    std::string strHostsPath = kSystemHostsFile;
    HostsFile hosts;
    std::unordered_map<std::uint32_t, Answer> answers;
    std::deque<std::uint32_t> queue;
    bool bWorkerRunning = false;
    unsigned uGeneration = 0;  // counts forgetHostNames; an answer of an older generation is not kept
};

State& state() {
    static State* const pState = new State;
    return *pState;
}

// The first name of each IPv4 address of a hosts file: one "address name aliases..." entry per line,
// "#" starting a comment; of two lines for one address the first counts, as in the system's look-up.
std::unordered_map<std::uint32_t, std::string> readHostsFile(const std::string& strPath) {
    std::unordered_map<std::uint32_t, std::string> names;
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

// Reads the hosts file again when its time or size changed; a missing file has no names.
void refreshHosts(State& s) {
    std::error_code ec;
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(s.strHostsPath, ec);
    const std::uintmax_t uSize = ec ? 0 : std::filesystem::file_size(s.strHostsPath, ec);
    if (ec) {
        s.hosts = HostsFile{};
        return;
    }
    if (s.hosts.bRead && s.hosts.time == time && s.hosts.uSize == uSize) return;
    s.hosts.names = readHostsFile(s.strHostsPath);
    s.hosts.time = time;
    s.hosts.uSize = uSize;
    s.hosts.bRead = true;
}

// The look-up thread: works through the queue, one address at a time, then ends.
void lookUpQueued() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.queue.empty()) {
        const std::uint32_t uAddr = s.queue.front();
        s.queue.pop_front();
        const unsigned uGeneration = s.uGeneration;
        lock.unlock();
        // The calling thread's own host record: nothing else on this thread uses it.
        const winsock::hostent* pHost =
            winsock::gethostbyaddr(reinterpret_cast<const char*>(&uAddr), 4, winsock::AF_INET);
        Answer answer{false, pHost && pHost->h_name && *pHost->h_name, std::string(), Clock::now()};
        if (answer.bNamed) answer.strName = pHost->h_name;
        lock.lock();
        const auto it = s.answers.find(uAddr);
        if (uGeneration == s.uGeneration && it != s.answers.end()) it->second = std::move(answer);
    }
    s.bWorkerRunning = false;
    s.idle.notify_all();
}

// Queues a look-up of uAddr, starting the look-up thread when none runs; with the lock held.
void startLookup(State& s, std::uint32_t uAddr) {
    if (s.queue.size() >= kMaxQueued) return;
    if (s.answers.size() >= kMaxAnswers) {
        for (auto it = s.answers.begin(); it != s.answers.end();)
            it = it->second.bPending ? ++it : s.answers.erase(it);
        if (s.answers.size() >= kMaxAnswers) return;
    }
    s.answers[uAddr] = Answer{};
    s.queue.push_back(uAddr);
    if (s.bWorkerRunning) return;
    try {
        std::thread(lookUpQueued).detach();
        s.bWorkerRunning = true;
    } catch (const std::system_error&) {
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
    refreshHosts(s);
    if (const auto it = s.hosts.names.find(uAddr); it != s.hosts.names.end()) {
        *pName = it->second;
        return true;
    }
    if (const auto it = s.answers.find(uAddr); it != s.answers.end()) {
        const Answer& answer = it->second;
        if (answer.bPending) return false;
        if (Clock::now() - answer.when < kAnswerLifetime) {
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
    s.hosts = HostsFile{};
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
    s.idle.wait(lock, [&s] { return !s.bWorkerRunning; });
}

}  // namespace platform_test
