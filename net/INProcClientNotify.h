#pragma once
// What an outbound connection (CNtwConnection) tells its one receiver, in this order: connected (also
// when the connect failed), data, idle once per step, closed. The records live on the connection's
// stack for one call; a receiver must not keep their pointers. Output put into pOut or vecOut is sent
// right after the call; a true result keeps the connection, false closes it. A receiver must not
// delete the connection from inside a notification.

#include <vector>

namespace nproc {

struct SConnConnected {
    bool bConnected;  // the connect succeeded; when false, output is not sent and onClosed follows
    void* pUser;
    std::vector<char>* pOut;
};

struct SConnData {
    const char* pData;  // uLength received bytes, valid during the call only
    unsigned uLength;   // 1 to CNtwConnection::kRecvChunk: what one receive brought
    void* pUser;
    std::vector<char> vecOut;
};

struct SConnIdle {
    void* pUser;
    std::vector<char> vecOut;
};

struct SConnClosed {
    void* pUser;
};

// The default bodies are what the connection assumes when it has no receiver.
class INProcClientNotify {
public:
    virtual bool onConnected(SConnConnected* pArgs);
    virtual bool onData(SConnData* pArgs);
    virtual bool onIdle(SConnIdle* pArgs);  // default: close
    virtual void onClosed(SConnClosed* pArgs);

protected:
    ~INProcClientNotify() = default;
};

}  // namespace nproc
