#pragma once
// Test-only: a proxy server on a loopback port driven by the main loop's own calls (the timer
// service's processTimeouts, then the server's poll) on a stepped clock, a stand-in for the rewriting
// stage, quiet printers, and a client whose reads interleave with the proxy's steps. Included by the
// proxy's tests only.

#include "net/CPrntHndlrDflt.h"
#include "net/CSrvPrintfHndlrDflt.h"
#include "net/IHttpSrvPrntfh.h"
#include "platform/PeerReadsHook.h"
#include "proxy/CPxHttpSrv.h"
#include "proxy/IHttpUrdrPrntfh.h"
#include "testsupport/LoopbackClient.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScriptedOrigin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pxtest {

// One object behind every print interface, as the configuration object is; it keeps the URL reader's
// lines so that a test can see that the reader got this printer through the connection printer.
class QuietPrinters : public nproc::INProcConnPrintfHandler,
                      public IHttpUrdrPrntfh,
                      public IHttpSrvPrntfh,
                      public nproc::INProcSrvPrintfHandler {
  public:
    void printConn(const char*, unsigned) override {}
    void printUrdr(const char* szText, unsigned) override { vecUrdrLines.emplace_back(szText); }
    void printHttpSrv(const char*, unsigned) override {}
    void printSrv(const char*, unsigned) override {}

    std::vector<std::string> vecUrdrLines;
};

class FakePxConfig : public CPxHttpSrv::IConfig {
  public:
    unsigned getIdleClientTimeout() override { return uIdle; }
    std::pair<bool, unsigned> getRemoteSrvBfrLimit() override { return limit; }

    unsigned uIdle = 2000;
    std::pair<bool, unsigned> limit{true, 300000};
};

// Stands in for the rewriting stage: records every hand-over, runs the test's edit, and marks the task
// ready unless told to hold it. Prints "STAGE: data ready" so that tests can see the order of lines.
class FakeStage : public sigslot::has_slots<> {
  public:
    void onSrvDataReady(SPxTaskSrvDataReady data) {
        std::printf("STAGE: data ready, task:%u, bytes:%u\n", data.uTaskId,
                    static_cast<unsigned>(data.pBody->size()));
        vecTaskIds.push_back(data.uTaskId);
        vecBodies.emplace_back(data.pBody->begin(), data.pBody->end());
        vecUrls.push_back(data.strOrigUrl);
        if (fnEdit) fnEdit(data);
        if (!bHold) *data.pbProcessed = true;
    }
    void onActivityCheck(SPxTaskActivityCheck data) {
        vecChecked.push_back(data.uTaskId);
        if (bBusy) *data.pbBusy = true;
    }

    bool bHold = false;
    bool bBusy = false;
    std::function<void(SPxTaskSrvDataReady&)> fnEdit;
    std::vector<unsigned> vecTaskIds;
    std::vector<std::string> vecBodies;
    std::vector<std::string> vecUrls;
    std::vector<unsigned> vecChecked;
};

// A client of the proxy whose reads never wait, so that the test thread can step the proxy between them.
class Client {
  public:
    explicit Client(unsigned uPort, int nReceiveBuffer = 0) : client(uPort, nReceiveBuffer) {}

    bool send(const std::string& str) { return client.send(str); }
    // Reads what has arrived, at most uMax bytes (0: all); notes the end of the stream.
    void pump(size_t uMax = 0) {
        char buf[16384];
        size_t uTaken = 0;
        while (!bClosed && (uMax == 0 || uTaken < uMax) && testsupport::waitReadable(client.socket(), 0)) {
            size_t uWant = sizeof buf;
            if (uMax != 0 && uMax - uTaken < uWant) uWant = uMax - uTaken;
            const int n = winsock::recv(client.socket(), buf, static_cast<int>(uWant), 0);
            if (n <= 0) {
                bClosed = true;
                break;
            }
            strReceived.append(buf, static_cast<size_t>(n));
            uTaken += static_cast<size_t>(n);
        }
    }
    void close() { client.close(); }

    testsupport::LoopbackClient client;
    std::string strReceived;
    bool bClosed = false;
};

class Rig {
  public:
    explicit Rig(unsigned uSendBufSize = 131072) : clock(1000) {
        params.uPort = 0;
        params.uSendBufSize = uSendBufSize;
        params.pTimeoutSrv = &timers;
        params.uFlags = 1;
        params.pSrvPrinter = &printers;
        params.pHttpPrinter = &printers;
        params.pPxConfig = &config;
        params.pConnPrinter = &printers;
        proxy = std::make_unique<CPxHttpSrv>(&params);
        proxy->sigSrvDataReady.connectSlot(&stage, &FakeStage::onSrvDataReady);
        proxy->sigActivityCheck.connectSlot(&stage, &FakeStage::onActivityCheck);
    }
    ~Rig() {
        origin.release();
        proxy.reset();
        timers.processTimeouts();
    }

    unsigned port() const { return proxy->boundPort(); }
    std::string url(const std::string& strPath) const {
        return "http://127.0.0.1:" + std::to_string(origin.port()) + strPath;
    }
    std::string getRequest(const std::string& strPath) const {
        return "GET " + url(strPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }

    // One pass of the main loop after the origin caught up (it is given uSettleMs of real time).
    void step(unsigned uMs = 16) {
        origin.waitSettled(uSettleMs);
        clock.advance(uMs);
        timers.processTimeouts();
        proxy->poll(nullptr);
    }
    // Steps until pred() holds or uMaxMs of clock time passed; pred is tested after every step.
    bool runUntil(const std::function<bool()>& pred, unsigned uMaxMs = 20000) {
        for (unsigned uMs = 0; uMs < uMaxMs; uMs += 16) {
            step();
            if (pred()) return true;
        }
        return false;
    }
    // Steps, reading the client, until the proxy closed the client's connection.
    bool runUntilClosed(Client& c, unsigned uMaxMs = 20000) {
        return runUntil(
            [&c] {
                c.pump();
                return c.bClosed;
            },
            uMaxMs);
    }

    // Steps, reading the client and opening the origin's gate every uGateMs of clock, until the proxy
    // closed the client's connection or uMaxMs of clock passed; returns the clock time stepped.
    unsigned runOpeningGatesUntilClosed(Client& c, unsigned uGateMs, unsigned uMaxMs = 20000) {
        unsigned uMs = 0;
        for (; uMs < uMaxMs && !c.bClosed; uMs += 16) {
            step();
            if (uMs % uGateMs == 0) origin.release();
            c.pump();
        }
        return uMs;
    }

    testsupport::ManualClock clock;
    hef::HfTimeoutSrv timers;
    testsupport::ScriptedOrigin origin;
    QuietPrinters printers;
    FakePxConfig config;
    FakeStage stage;
    SPxHttpSrvParams params;
    std::unique_ptr<CPxHttpSrv> proxy;
    unsigned uSettleMs = 5000;
};

// While it lives, the proxy cannot see what a client's program reads, as for a client on another
// machine: it knows only what the client's system acknowledged.
class ReadsElsewhere {
  public:
    ReadsElsewhere() { platform_test::hidePeerReads(true); }
    ~ReadsElsewhere() { platform_test::hidePeerReads(false); }
    ReadsElsewhere(const ReadsElsewhere&) = delete;
    ReadsElsewhere& operator=(const ReadsElsewhere&) = delete;
};

// Steps the rig, the client reading uBytesPerSecond of clock, until the proxy closed the client's
// connection or uMaxMs of clock passed; fnPass (may be empty) runs after each step. Returns the clock
// time stepped.
inline unsigned readAtRate(Rig& rig, Client& c, unsigned uBytesPerSecond, unsigned uMaxMs,
                           const std::function<void()>& fnPass = {}) {
    unsigned uMs = 0;
    uint64_t uuAllowed = 0;
    for (; uMs < uMaxMs && !c.bClosed; uMs += 16) {
        rig.step();
        uuAllowed += uint64_t{uBytesPerSecond} * 16;
        const size_t uWant = static_cast<size_t>(uuAllowed / 1000 - c.strReceived.size());
        if (uWant != 0) c.pump(uWant);
        if (fnPass) fnPass();
    }
    return uMs;
}

// Captures standard output (the proxy's log lines) for its lifetime; take() ends the capture early
// and returns what was printed. A failing assertion that leaves the scope ends it all the same.
class StdoutCapture {
  public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    // A fatal assertion that fails inside the capture would have its report swallowed with the log:
    // the report (every line that is not the proxy's or the stage's) goes to standard error.
    ~StdoutCapture() {
        if (bTaken) return;
        const std::string strOut = testing::internal::GetCapturedStdout();
        if (!testing::Test::HasFailure()) return;
        size_t uPos = 0;
        while (uPos < strOut.size()) {
            size_t uEnd = strOut.find('\n', uPos);
            if (uEnd == std::string::npos) uEnd = strOut.size();
            const std::string strLine = strOut.substr(uPos, uEnd - uPos);
            if (strLine.rfind("Proxy", 0) != 0 && strLine.rfind("STAGE", 0) != 0)
                std::fprintf(stderr, "%s\n", strLine.c_str());
            uPos = uEnd + 1;
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string take() {
        bTaken = true;
        return testing::internal::GetCapturedStdout();
    }

  private:
    bool bTaken = false;
};

// The head of a response text (up to and including the empty line) and the rest.
inline std::pair<std::string, std::string> splitResponse(const std::string& str) {
    const size_t uEnd = str.find("\r\n\r\n");
    if (uEnd == std::string::npos) return {str, std::string()};
    return {str.substr(0, uEnd + 4), str.substr(uEnd + 4)};
}

// A response as the proxy relays it: the head ends with the proxy's "Connection: close" (one that has
// the field already is left as it is).
inline std::string relayed(const std::string& strResponse) {
    const size_t uEnd = strResponse.find("\r\n\r\n");
    if (uEnd == std::string::npos || strResponse.find("\r\nConnection: close\r\n") < uEnd) return strResponse;
    return strResponse.substr(0, uEnd + 2) + "Connection: close\r\n" + strResponse.substr(uEnd + 2);
}

// uSize bytes of the alphabet over and over: a body whose every byte shows where it stands.
inline std::string pattern(size_t uSize) {
    std::string str(uSize, '\0');
    for (size_t u = 0; u < uSize; ++u) str[u] = static_cast<char>('a' + u % 26);
    return str;
}

// Sends strRequest from the client and steps the rig until the proxy closed the client's connection;
// returns the proxy's stdout. The client's bytes stay in it.
inline std::string fetchRequest(Rig& rig, Client& client, const std::string& strRequest, unsigned uMaxMs = 20000) {
    StdoutCapture capture;
    const bool bSent = client.send(strRequest);
    const bool bClosed = bSent && rig.runUntilClosed(client, uMaxMs);
    const std::string strOut = capture.take();
    EXPECT_TRUE(bClosed) << strOut;
    return strOut;
}

// Runs one GET through the rig and returns the proxy's stdout; the client's bytes stay in it.
inline std::string fetch(Rig& rig, Client& client, const std::string& strPath, unsigned uMaxMs = 20000) {
    return fetchRequest(rig, client, rig.getRequest(strPath), uMaxMs);
}

// One GET through the rig from a fresh client, the origin answering with strSent and then keeping its
// connection; returns the proxy's stdout and puts what the client received in *pstrReceived.
inline std::string fetchHeld(Rig& rig, const std::string& strSent, std::string* pstrReceived,
                             const std::string& strPath, unsigned uMaxMs = 20000) {
    rig.origin.readRequest().send(strSent).hold();
    rig.origin.start();
    Client c(rig.port());
    const std::string strOut = fetch(rig, c, strPath, uMaxMs);
    *pstrReceived = c.strReceived;
    return strOut;
}

// Number of lines of text that begin with strStart.
inline size_t countLines(const std::string& strText, const std::string& strStart) {
    size_t uCount = 0;
    size_t uPos = 0;
    while (uPos < strText.size()) {
        size_t uEnd = strText.find('\n', uPos);
        if (uEnd == std::string::npos) uEnd = strText.size();
        if (strText.compare(uPos, strStart.size(), strStart) == 0) ++uCount;
        uPos = uEnd + 1;
    }
    return uCount;
}

}  // namespace pxtest
