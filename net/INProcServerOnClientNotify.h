#pragma once
// What the TCP server tells its one receiver about each client. The argument records live on the
// server's stack for one call: a receiver must not keep their pointers. Every record except the closed
// notification's carries pOut, an empty byte vector at the call; whatever the receiver puts there is
// sent to that client right after the call returns. A true result keeps the connection, false closes
// it (after the output went out). A receiver must not close clients or destroy the server from inside a
// notification; its false result is the way to close.

#include <cstddef>
#include <string>
#include <vector>

namespace nproc {

struct SSrvConnected {
    unsigned uId;
    std::string strIp;    // the peer's dotted IPv4 text
    std::string strHost;  // the peer's name when it is known without waiting on a resolver, else strIp
    unsigned uPort;       // the peer's port, host order
    std::vector<char>* pOut;
};

struct SSrvData {
    unsigned uId;
    const char* pData;  // uLength received bytes, valid during the call only
    unsigned uLength;   // 1 to 256
    std::vector<char>* pOut;
};

struct SSrvEnded {
    unsigned uId;
    std::vector<char>* pOut;
};

struct SSrvIdle {
    unsigned uId;
    std::vector<char>* pOut;
    // Bytes of earlier output that wait in the server because the socket has not taken them yet: a
    // false result now makes the client a closing one, which stays until they went out.
    std::size_t uUnsent = 0;
};

struct SSrvWritable {
    unsigned uId;
    unsigned uMaxBytes;  // the socket's send-buffer size, 0 when that reads 0 or less
    std::vector<char>* pOut;
    // Bytes the receiver lends instead of copying them into pOut: they go out right after pOut's bytes,
    // exactly as if they had been appended there (the socket takes what it can at once, and only the
    // rest is copied and kept). They must stay valid until the call has returned.
    const char* pLent = nullptr;
    unsigned uLentLength = 0;
};

// The default bodies are what the server assumes when it has no receiver, except that without one it
// makes no writable and no closed notifications.
class INProcServerOnClientNotify {
  public:
    virtual bool onClientConnected(SSrvConnected* pArgs);
    virtual bool onClientData(SSrvData* pArgs);
    virtual bool onClientIdle(SSrvIdle* pArgs);  // default: close
    // The peer ended its side of the connection: nothing more comes from it, though it may still read
    // what it is sent. Made once per client, in the read phase, after the data notifications of every
    // byte before the end. Default: keep.
    virtual bool onClientEnded(SSrvEnded* pArgs);
    virtual bool onClientWritable(SSrvWritable* pArgs);
    // The client's entry is already gone when this is called.
    virtual void onClientClosed(unsigned uId);

  protected:
    ~INProcServerOnClientNotify() = default;
};

}  // namespace nproc
