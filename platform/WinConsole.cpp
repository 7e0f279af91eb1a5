#include "platform/WinConsole.h"
#include "platform/UiBackend.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ConsoleState {
    bool bAttached = true;
    int fdKeptOut = -1;  // the console the process was started with
    int fdKeptErr = -1;
    pid_t pidTerminal = 0;  // our terminal window, while it is the console
};

ConsoleState g_console;

void redirectBoth(int fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
}

void closeTerminal() {
    if (g_console.pidTerminal <= 0) return;
    kill(g_console.pidTerminal, SIGTERM);
    waitpid(g_console.pidTerminal, nullptr, 0);
    g_console.pidTerminal = 0;
}

// A new xterm attached to a new pseudo-terminal: xterm drives the master side (inherited), the
// process writes to the slave side. Returns the open slave, or -1.
int openTerminal(pid_t* pPid) {
    const int fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (fdMaster < 0) return -1;
    const char* pszSlave = (grantpt(fdMaster) == 0 && unlockpt(fdMaster) == 0) ? ptsname(fdMaster) : nullptr;
    const int fdSlave = pszSlave ? open(pszSlave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fdSlave < 0) {
        close(fdMaster);
        return -1;
    }
    // xterm reports its window id through the terminal's input; echoed, it would be the first line
    // of the new console.
    termios tio{};
    if (tcgetattr(fdSlave, &tio) == 0) {
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fdSlave, TCSANOW, &tio);
    }
    // xterm's slave mode: -S<pty name>/<descriptor of the master>.
    std::string strName(pszSlave);
    const std::string::size_type slash = strName.rfind('/');
    const std::string strOption = "-S" + strName.substr(slash + 1) + "/" + std::to_string(fdMaster);
    std::string strTitle = "Vorn Proxy console";
    char szProgram[] = "xterm";
    char szTitleFlag[] = "-T";
    std::string strOpt = strOption;
    char* apszArgs[] = {szProgram, szTitleFlag, strTitle.data(), strOpt.data(), nullptr};
    // The process blocks its stop signals in every thread (ConsoleStreams.h); xterm must not inherit
    // that, or a SIGTERM or SIGINT sent to it (a desktop session's end, kill) would wait for ever.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int nErr = posix_spawnp(&pid, "xterm", nullptr, &attr, apszArgs, environ);
    posix_spawnattr_destroy(&attr);
    close(fdMaster);
    if (nErr != 0) {
        close(fdSlave);
        return -1;
    }
    *pPid = pid;
    return fdSlave;
}

}  // namespace

BOOL FreeConsole() {
    if (!g_console.bAttached) return FALSE;
    if (g_console.pidTerminal == 0 && g_console.fdKeptOut < 0) {
        g_console.fdKeptOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        g_console.fdKeptErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    const int fdNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fdNull < 0) return FALSE;
    redirectBoth(fdNull);
    close(fdNull);
    closeTerminal();
    g_console.bAttached = false;
    return TRUE;
}

BOOL AllocConsole() {
    if (g_console.bAttached) return FALSE;
    if (uiBackend().hasDisplay()) {
        pid_t pid = 0;
        const int fdSlave = openTerminal(&pid);
        if (fdSlave >= 0) {
            redirectBoth(fdSlave);
            close(fdSlave);
            g_console.pidTerminal = pid;
            g_console.bAttached = true;
            return TRUE;
        }
    }
    if (g_console.fdKeptOut < 0) return FALSE;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_console.fdKeptOut, STDOUT_FILENO);
    dup2(g_console.fdKeptErr >= 0 ? g_console.fdKeptErr : g_console.fdKeptOut, STDERR_FILENO);
    g_console.bAttached = true;
    return TRUE;
}
