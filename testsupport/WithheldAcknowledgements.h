#pragma once
// Peers that acknowledge nothing. While an object lives, the count of a socket's unacknowledged bytes
// (winsock::unacknowledgedBytes) takes in every byte sent on it, as for peers whose links went dead,
// although on loopback their systems take the bytes in at once (platform/AcknowledgementsHook.h).
// Only that count changes: the bytes still reach the peers. The destructor gives the system's counts
// back. At most one may live at a time.

namespace testsupport {

class WithheldAcknowledgements {
public:
    WithheldAcknowledgements();
    ~WithheldAcknowledgements();
    WithheldAcknowledgements(const WithheldAcknowledgements&) = delete;
    WithheldAcknowledgements& operator=(const WithheldAcknowledgements&) = delete;
};

}  // namespace testsupport
