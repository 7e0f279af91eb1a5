#include "platform/Toolhelp.h"
#include "platform/HandleTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct ProcessInfo {
    DWORD uPid;
    DWORD uParentPid;
    DWORD uThreads;
    std::string name;
};

class Snapshot : public platform_detail::KernelObject {
  public:
    explicit Snapshot(std::vector<ProcessInfo> processes) : m_processes(std::move(processes)) {}

    // Copies entry uIndex into *pEntry and makes it the cursor; false past the end.
    bool fill(std::size_t uIndex, PROCESSENTRY32* pEntry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (uIndex == kNone || uIndex >= m_processes.size()) {
            m_uCursor = kNone;
            return false;
        }
        m_uCursor = uIndex;
        const ProcessInfo& p = m_processes[uIndex];
        pEntry->cntUsage = 0;
        pEntry->th32ProcessID = p.uPid;
        pEntry->th32DefaultHeapID = 0;
        pEntry->th32ModuleID = 0;
        pEntry->cntThreads = p.uThreads;
        pEntry->th32ParentProcessID = p.uParentPid;
        pEntry->pcPriClassBase = 0;
        pEntry->dwFlags = 0;
        const std::size_t uLen = std::min<std::size_t>(p.name.size(), MAX_PATH - 1);
        std::memcpy(pEntry->szExeFile, p.name.data(), uLen);
        pEntry->szExeFile[uLen] = '\0';
        return true;
    }

    std::size_t next() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uCursor == kNone ? kNone : m_uCursor + 1;
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::mutex m_mutex;
    std::vector<ProcessInfo> m_processes;
    std::size_t m_uCursor = kNone;
};

bool parseDecimal(const std::string& text, DWORD& uOut) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t u = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        u = u * 10 + static_cast<unsigned>(c - '0');
    }
    if (u > 0xFFFFFFFFu) return false;
    uOut = static_cast<DWORD>(u);
    return true;
}

// The whole text of a file of /proc; false when it cannot be read (its process ended meanwhile, say:
// a read then fails with ESRCH, which a C++ stream would turn into an exception).
bool readProcFile(const std::string& path, std::string* pText) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    bool bOk = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            pText->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            bOk = false;
            break;
        }
    }
    close(fd);
    return bOk;
}

// /proc/<pid>/stat is "pid (comm) state ppid ..." where comm may itself hold blanks and
// parentheses, so the fields after it are counted from the last ")".
bool readProcess(DWORD uPid, ProcessInfo& info) {
    std::string stat;
    if (!readProcFile("/proc/" + std::to_string(uPid) + "/stat", &stat)) return false;
    const std::size_t uOpen = stat.find('(');
    const std::size_t uClose = stat.rfind(')');
    if (uOpen == std::string::npos || uClose == std::string::npos || uClose < uOpen) return false;
    std::vector<std::string> fields;  // fields[0] is the state, the stat file's third field
    std::size_t i = uClose + 1;
    while (i < stat.size() && fields.size() < 18) {
        while (i < stat.size() && stat[i] == ' ') ++i;
        const std::size_t uStart = i;
        while (i < stat.size() && stat[i] != ' ' && stat[i] != '\n') ++i;
        if (i > uStart) fields.push_back(stat.substr(uStart, i - uStart));
        if (i < stat.size() && stat[i] == '\n') break;
    }
    // Field 4 is the parent id and field 20 the thread count.
    if (fields.size() < 18 || !parseDecimal(fields[1], info.uParentPid) ||
        !parseDecimal(fields[17], info.uThreads)) {
        return false;
    }
    info.uPid = uPid;
    info.name = stat.substr(uOpen + 1, uClose - uOpen - 1);
    return true;
}

std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> processes;
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr) return processes;
    while (const dirent* pEnt = readdir(pDir)) {
        DWORD uPid = 0;
        ProcessInfo info;
        // A process may end between the listing and the read; it is left out.
        if (parseDecimal(pEnt->d_name, uPid) && readProcess(uPid, info)) processes.push_back(std::move(info));
    }
    closedir(pDir);
    std::sort(processes.begin(), processes.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.uPid < b.uPid; });
    return processes;
}

Snapshot* snapshotFor(HANDLE h, const PROCESSENTRY32* pEntry) {
    if (pEntry == nullptr || pEntry->dwSize < sizeof(PROCESSENTRY32)) return nullptr;
    return platform_detail::handleGet<Snapshot>(h);
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD /*th32ProcessID*/) {
    if (dwFlags != TH32CS_SNAPPROCESS) return INVALID_HANDLE_VALUE;
    return platform_detail::handleOpen(std::make_unique<Snapshot>(listProcesses()));
}

BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32* pEntry) {
    Snapshot* pSnap = snapshotFor(hSnapshot, pEntry);
    return pSnap != nullptr && pSnap->fill(0, pEntry) ? TRUE : FALSE;
}

BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32* pEntry) {
    Snapshot* pSnap = snapshotFor(hSnapshot, pEntry);
    return pSnap != nullptr && pSnap->fill(pSnap->next(), pEntry) ? TRUE : FALSE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
