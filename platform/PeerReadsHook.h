#pragma once
// The one test hook of the question about a local peer's reads (winsock::peerReadBytes). While the
// reads are hidden the question goes unanswered for every socket, as on a system that refuses it (a
// container without the socket-table query): every peer then looks like one on another machine, known
// only by what its system acknowledges. Only tests call this; it may be called from any thread.

namespace platform_test {

void hidePeerReads(bool bHidden);

}  // namespace platform_test
