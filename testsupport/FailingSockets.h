#pragma once
// Socket calls that fail on a test's word. While an object lives, every socket made (socket), every
// connection accepted (accept) and every send in the process first asks it: a non-zero error code set
// here makes the call fail with that Windows Sockets code, as the calls do when the process is out of
// descriptors (WSAEMFILE) or the system out of buffers (WSAENOBUFS); 0 lets the call through. A failed
// send sends nothing and leaves the connection as it was. The destructor goes back to the system's
// calls. At most one may live at a time.

#include <atomic>

namespace testsupport {

class FailingSockets {
public:
    FailingSockets();
    ~FailingSockets();
    FailingSockets(const FailingSockets&) = delete;
    FailingSockets& operator=(const FailingSockets&) = delete;

    std::atomic<int> nCreateError{0};
    std::atomic<int> nAcceptError{0};
    std::atomic<int> nSendError{0};
    // Calls asked about, failed or let through.
    std::atomic<unsigned> uCreates{0};
    std::atomic<unsigned> uAccepts{0};
    std::atomic<unsigned> uSends{0};
};

}  // namespace testsupport
