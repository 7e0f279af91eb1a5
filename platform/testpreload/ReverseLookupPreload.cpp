// A resolver for whole-program tests, put in front of the C library's with LD_PRELOAD: the built
// program is run as it ships, and only its reverse look-ups (getnameinfo) of the addresses a test
// names are answered here. The test sets, in the program's environment:
//   VORN_TEST_NAMES  "address=name,address=,..." (an empty name: the address has none);
//   VORN_TEST_HOLD   a path: a look-up of a named address waits until a file exists there (at most a
//                    minute), as a resolver that does not answer does;
//   VORN_TEST_ASKED  a path: each look-up of a named address appends "address\n" to it when asked.
// Every other look-up goes to the C library.

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The name given for the address text szAddr: true with *pName set (empty for none) when the test
// names the address.
bool testAnswer(const char* szAddr, std::string* pName) {
    const char* szNames = std::getenv("VORN_TEST_NAMES");
    if (!szNames) return false;
    const std::string strNames = szNames;
    std::size_t uPos = 0;
    while (uPos <= strNames.size()) {
        std::size_t uEnd = strNames.find(',', uPos);
        if (uEnd == std::string::npos) uEnd = strNames.size();
        const std::string strEntry = strNames.substr(uPos, uEnd - uPos);
        const std::size_t uEq = strEntry.find('=');
        if (uEq != std::string::npos && strEntry.compare(0, uEq, szAddr) == 0 && uEq == std::strlen(szAddr)) {
            *pName = strEntry.substr(uEq + 1);
            return true;
        }
        uPos = uEnd + 1;
    }
    return false;
}

void noteAsked(const char* szAddr) {
    const char* szPath = std::getenv("VORN_TEST_ASKED");
    if (!szPath) return;
    if (std::FILE* f = std::fopen(szPath, "a")) {
        std::fprintf(f, "%s\n", szAddr);
        std::fclose(f);
    }
}

void waitForRelease() {
    const char* szPath = std::getenv("VORN_TEST_HOLD");
    if (!szPath) return;
    struct stat st {};
    for (int i = 0; i < 6000 && stat(szPath, &st) != 0; ++i) usleep(10 * 1000);
}

}  // namespace

extern "C" int getnameinfo(const struct sockaddr* sa, socklen_t salen, char* host, socklen_t hostlen,
                           char* serv, socklen_t servlen, int flags) {
    using Real = int (*)(const struct sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getnameinfo"));
    char szAddr[INET_ADDRSTRLEN] = "";
    std::string strName;
    if (sa && sa->sa_family == AF_INET && salen >= static_cast<socklen_t>(sizeof(sockaddr_in)) &&
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, szAddr, sizeof szAddr) &&
        testAnswer(szAddr, &strName)) {
        noteAsked(szAddr);
        waitForRelease();
        if (strName.empty() || !host || strName.size() >= hostlen) return EAI_NONAME;
        std::memcpy(host, strName.c_str(), strName.size() + 1);
        if (serv && servlen > 0) *serv = '\0';
        return 0;
    }
    return real ? real(sa, salen, host, hostlen, serv, servlen, flags) : EAI_FAIL;
}
