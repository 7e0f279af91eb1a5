#pragma once
// Recording fakes of the socket layer's notify and print interfaces. Each records every call in order
// and answers what the test asks for: a fixed answer per notification, or a hook that may also fill the
// output vector. Single-threaded, like the socket layer.

#include "net/CPrntHndlrDflt.h"
#include "net/CSrvPrintfHndlrDflt.h"
#include "net/INProcClientNotify.h"
#include "net/INProcServerOnClientNotify.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class RecordingServerNotify : public nproc::INProcServerOnClientNotify {
public:
    enum class Kind { Connected, Data, Idle, Writable, Closed, Ended };
    struct Event {
        Kind kind;
        unsigned uId;
        std::string strData;  // Data: the bytes; Connected: the peer's IP text
        unsigned uValue;      // Writable: uMaxBytes; Connected: the peer's port
    };

    // Answers when no hook is set; a hook's result is the answer.
    bool bConnectedAnswer = true;
    bool bDataAnswer = true;
    bool bIdleAnswer = true;
    bool bWritableAnswer = true;
    bool bEndedAnswer = true;
    std::function<bool(nproc::SSrvConnected*)> connectedHook;
    std::function<bool(nproc::SSrvData*)> dataHook;
    std::function<bool(nproc::SSrvIdle*)> idleHook;
    std::function<bool(nproc::SSrvWritable*)> writableHook;

    std::vector<Event> events;

    bool onClientConnected(nproc::SSrvConnected* p) override;
    bool onClientData(nproc::SSrvData* p) override;
    bool onClientIdle(nproc::SSrvIdle* p) override;
    bool onClientWritable(nproc::SSrvWritable* p) override;
    void onClientClosed(unsigned uId) override;
    bool onClientEnded(nproc::SSrvEnded* p) override;

    std::vector<Event> eventsOf(Kind kind) const;
    // The bytes of every data notification of that client, joined.
    std::string dataOf(unsigned uId) const;
    // One letter per event, e.g. "CDIWXE" (Connected, Data, Idle, Writable, closed=X, Ended), for order
    // checks.
    std::string trace() const;
    void clear() { events.clear(); }
};

class RecordingClientNotify : public nproc::INProcClientNotify {
public:
    enum class Kind { Connected, Data, Idle, Closed };
    struct Event {
        Kind kind;
        std::string strData;  // Data: the bytes
        bool bConnected;      // Connected: the flag
        void* pUser;
    };

    bool bConnectedAnswer = true;
    bool bDataAnswer = true;
    bool bIdleAnswer = true;
    std::function<bool(nproc::SConnConnected*)> connectedHook;
    std::function<bool(nproc::SConnData*)> dataHook;
    std::function<bool(nproc::SConnIdle*)> idleHook;

    std::vector<Event> events;

    bool onConnected(nproc::SConnConnected* p) override;
    bool onData(nproc::SConnData* p) override;
    bool onIdle(nproc::SConnIdle* p) override;
    void onClosed(nproc::SConnClosed* p) override;

    std::string dataReceived() const;
    // One letter per event: C connected, F failed connect, D data, I idle, X closed.
    std::string trace() const;
};

// Records the lines of both print interfaces of the socket layer.
class RecordingPrinter : public nproc::INProcSrvPrintfHandler, public nproc::INProcConnPrintfHandler {
public:
    struct Line {
        std::string strText;
        unsigned uLevel;
    };
    std::vector<Line> lines;

    void printSrv(const char* szText, unsigned uLevel) override { lines.push_back({szText, uLevel}); }
    void printConn(const char* szText, unsigned uLevel) override { lines.push_back({szText, uLevel}); }

    bool has(const std::string& strText, unsigned uLevel) const;
    std::size_t count(const std::string& strText) const;
};

}  // namespace testsupport
