#pragma once
// Socket creation that fails on a test's word. While an object lives, every socket made (socket) and
// every connection accepted (accept) in the process first asks it: a non-zero error code set here makes
// the call fail with that Windows Sockets code, as the calls do when the process is out of descriptors
// (WSAEMFILE); 0 lets the call through. The destructor goes back to the system's calls. At most one may
// live at a time.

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
    // Calls asked about, failed or let through.
    std::atomic<unsigned> uCreates{0};
    std::atomic<unsigned> uAccepts{0};
};

}  // namespace testsupport
