/*
 * Makes a FIFO with owner-only permissions, and lowers the process's soft file-size limit while
 * ignoring SIGXFSZ so that a write past it fails with an error. The constructor records the old
 * limit and sets bSet only once both changes succeed, and the destructor restores both only then.
 */
#include "platform/FileTestHooks.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace platform_test {

bool MakeFifo(const char* szPath) { return szPath != nullptr && ::mkfifo(szPath, 0600) == 0; }

FileSizeLimit::FileSizeLimit(std::uint64_t uuBytes) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(uuBytes);
    // The soft limit may not exceed a finite hard limit, so a larger request is clamped: 10 MiB
    // asked under a 4 MiB hard limit gives 4 MiB.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    // Without this the first write beyond the limit ends the process instead of failing.
    pfnOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (pfnOldHandler == SIG_ERR) return;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // The signal change is undone, so a failed constructor leaves nothing changed.
        std::signal(SIGXFSZ, pfnOldHandler);
        return;
    }
    uuOldLimit = static_cast<std::uint64_t>(old);
    bSet = true;
}

FileSizeLimit::~FileSizeLimit() {
    if (!bSet) return;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        // Only the soft limit is put back; the hard limit just read stays as it is.
        limit.rlim_cur = static_cast<rlim_t>(uuOldLimit);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, pfnOldHandler);
}

}  // namespace platform_test
