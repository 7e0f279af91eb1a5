#pragma once
// The two non-waiting socket tests that the TCP server and the client connection both make.

#include "platform/Winsock.h"

namespace nproc {

// True when received bytes wait on the socket (false when the query fails).
inline bool socketHasPendingBytes(winsock::SOCKET sock) {
    winsock::u_long uCount = 0;
    return winsock::ioctlsocket(sock, winsock::FIONREAD, &uCount) == 0 && uCount != 0;
}

// True when out-of-band data waits: the urgent-data mark query answers false then.
inline bool socketHasUrgentData(winsock::SOCKET sock) {
    winsock::u_long uAtMark = 1;
    return winsock::ioctlsocket(sock, winsock::SIOCATMARK, &uAtMark) == 0 && uAtMark == 0;
}

}  // namespace nproc
