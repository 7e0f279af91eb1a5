// A system without the socket-table query, for whole-program tests, put in front of the C library with
// LD_PRELOAD: the built program runs as it ships, but every socket it asks for to query the system's
// socket table (a netlink socket of the sock_diag family) is refused, as in a container that does not
// allow it. The program then cannot see what a peer on this machine reads, and knows every client, as
// it knows one on another machine, only by what the client's system acknowledges. Every other socket
// goes to the C library.

#include <dlfcn.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int socket(int domain, int type, int protocol) {
    using Real = int (*)(int, int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "socket"));
    if (domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG) {
        errno = EPERM;
        return -1;
    }
    return real(domain, type, protocol);
}
