#pragma once
// The one test hook of the count of a socket's unacknowledged bytes (winsock::unacknowledgedBytes).
// While acknowledgements are withheld, that count for every socket takes in every byte sent on it, as
// for a peer whose link went dead: its system is seen to acknowledge nothing, however much it took in.
// On loopback, where the peer's system acknowledges at once whatever fits its buffer, this is how a
// test plays such a peer. Only tests call this; it may be called from any thread.

namespace platform_test {

void withholdAcknowledgements(bool bWithheld);

}  // namespace platform_test
