// The file server on loopback, with the module enabled on a temporary root: curl and a raw socket
// client fetch files while the test drives the main loop's two steps (one tick of the timer service,
// one poll of the server) with a stepped clock.
#include "net/CHttpSrv.h"

#include "foundation/HfTimeoutSrv.h"
#include "platform/Kernel.h"
#include "platform/Winsock.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RawClient.h"
#include "testsupport/RecordingHttpSrvPrinter.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace ws = winsock;

// Fetches files from a server started on a temporary root, both through curl and through a raw
// socket, and checks status codes, bodies and head lines. No thread of the server's own moves it:
// each pass runs one tick of the timer service and then one poll of the server, and the server's
// clock moves only when a test advances it. curl runs on a second thread, so this thread can keep
// passing while curl waits. Bodies are built by patternBytes, where byte i is (i*131 + i/251) &
// 0xFF; for example, i = 251 gives 32882 & 0xFF = 114.
std::string patternBytes(size_t uSize) {
    std::string str(uSize, '\0');
    for (size_t i = 0; i < uSize; ++i) str[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return str;
}

using testsupport::CRawClient;

class CHttpSrvFilesLoopbackTest : public testing::Test {
  protected:
    CHttpSrvFilesLoopbackTest() {
        // Port 0 lets the system pick a free port, which boundPort then reports.
        settings.uPort = 0;
        settings.uSendBufSize = 131072;
        // Bit 0 is clear, so the file server is enabled.
        settings.uFlags = 0;
        settings.strRootDir = root.path();
        settings.pTimeoutSrv = &timers;
        settings.pHttpPrinter = &printer;
        server = std::make_unique<CHttpSrv>(&settings);
        EXPECT_TRUE(server->isListening());
        uPort = server->boundPort();
    }

    void pass() {
        // The same order as the main loop: timers first, then the server's notifications.
        timers.processTimeouts();
        server->poll(nullptr);
    }
    // Passes until the condition holds; a short real pause between passes lets the peer's bytes
    // arrive (the server's clock does not move).
    bool passUntil(const std::function<bool()>& fnDone, unsigned uMaxPasses = 5000) {
        // Gives up after uMaxPasses passes, each followed by a pause of at least 1 ms.
        for (unsigned i = 0; i < uMaxPasses; ++i) {
            pass();
            if (fnDone()) return true;
            Sleep(1);
        }
        return false;
    }

    struct SCurl {
        std::string strCode;
        std::string strBody;
        std::string strHeaders;
    };
    // Runs curl against the server while the test drives the loop.
    SCurl curl(const std::string& strArgs) {
        // -o, -D and -w put the body, the response head and the status code into separate files in
        // work. The single quotes keep the shell from touching '%{http_code}'.
        const std::string strCmd = "curl -s -S --max-time 30 -o " + work.file("out") + " -D " +
                                   work.file("head") + " -w '%{http_code}' " + strArgs + " > " +
                                   work.file("code") + " 2>" + work.file("err");
        // Removing the old body stops a row that receives none from reading the previous row's
        // body.
        std::filesystem::remove(work.file("out"));
        std::atomic<bool> bDone{false};
        // std::system blocks until curl exits, and the server only answers while this thread
        // passes, so curl runs on a thread of its own.
        std::thread runner([&] {
            (void)std::system(strCmd.c_str());
            bDone = true;
        });
        passUntil([&] { return bDone.load(); }, 60000);
        runner.join();
        return {testsupport::TempDir::read(work.file("code")), testsupport::TempDir::read(work.file("out")),
                testsupport::TempDir::read(work.file("head"))};
    }
    std::string url(const std::string& strTarget) const {
        return "http://127.0.0.1:" + std::to_string(uPort) + strTarget;
    }

    testsupport::ManualClock clock{1000};
    hef::HfTimeoutSrv timers;
    testsupport::RecordingHttpSrvPrinter printer;
    testsupport::TempDir root;
    // Declared after root and separate from it, so curl's output files never show up among the
    // served files.
    testsupport::TempDir work;  // curl's output, outside the root
    SHttpSrvParams settings;
    // Declared last, so it is destroyed first, while the timer service and the printer it uses
    // still exist.
    std::unique_ptr<CHttpSrv> server;
    unsigned uPort = 0;
};

TEST_F(CHttpSrvFilesLoopbackTest, CurlFetches) {
    const std::string strFile = patternBytes(300000);
    root.write("f.bin", strFile);
    root.write("empty", "");
    std::filesystem::create_directory(root.file("sub"));
    struct SRow {
        const char* name;
        std::string strArgs;
        const char* szCode;
        std::string strBody;
        const char* szHeader;  // a head line that must be there, or empty
    } rows[] = {
        {"whole file", url("/f.bin"), "200", strFile, "Content-Length: 300000\r\n"},
        {"first hundred bytes", "-r 0-99 " + url("/f.bin"), "206", strFile.substr(0, 100),
         "Content-Range: bytes 0-99/300000\r\n"},
        {"from byte 10", "-r 10- " + url("/f.bin"), "206", strFile.substr(10),
         "Content-Range: bytes 10-299999/300000\r\n"},
        {"suffix range", "-r -100 " + url("/f.bin"), "404", "404 Not Found", ""},
        {"beyond the end", "-r 300000- " + url("/f.bin"), "416", "416 Range Not Satisfiable",
         "Content-Range: bytes */300000\r\n"},
        {"missing file", url("/missing"), "404", "404 Not Found", ""},
        {"subdirectory", url("/a/b"), "403", "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, ", ""},
        {"empty file", url("/empty"), "200", "", "Content-Length: 0\r\n"},
        {"parent", "--path-as-is " + url("/.."), "404", "404 Not Found", ""},
        {"directory", url("/sub"), "404", "404 Not Found", ""},
    };
    // Bodies over 1000 bytes are compared without printing them. A 403 body ends with the time of
    // the incident, so only its prefix is checked.
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SCurl result = curl(row.strArgs);
        EXPECT_EQ(row.szCode, result.strCode);
        if (row.strBody.size() > 1000) {
            EXPECT_TRUE(row.strBody == result.strBody) << result.strBody.size() << " bytes";
        } else if (std::string(row.szCode) == "403") {
            EXPECT_EQ(0u, result.strBody.find(row.strBody)) << result.strBody;
        } else {
            EXPECT_EQ(row.strBody, result.strBody);
        }
        // An empty szHeader is always found at position 0, so such rows check no head line.
        EXPECT_NE(std::string::npos, result.strHeaders.find(row.szHeader)) << result.strHeaders;
    }
}

TEST_F(CHttpSrvFilesLoopbackTest, CurlHeadRequestIsRefused) {
    // -I sends HEAD. answerFileRequest takes only "GET", so the request is refused with the reason
    // text "Bad Request4".
    const SCurl result = curl("-I " + url("/f.bin"));
    EXPECT_EQ("400", result.strCode);
    EXPECT_EQ(0u, result.strHeaders.find("HTTP/1.1 400 Bad Request4\r\n")) << result.strHeaders;
}

TEST_F(CHttpSrvFilesLoopbackTest, CurlReadsFiveMegabytesAtALimitedRate) {
    const std::string strFile = patternBytes(5 * 1024 * 1024);
    root.write("big.bin", strFile);
    const SCurl result = curl("--limit-rate 4M " + url("/big.bin"));
    EXPECT_EQ("200", result.strCode);
    EXPECT_TRUE(strFile == result.strBody) << result.strBody.size() << " bytes";
}

TEST_F(CHttpSrvFilesLoopbackTest, RelativeTargetIsRefusedAndClosedASecondLater) {
    CRawClient client(uPort);
    ASSERT_TRUE(client.bConnected);
    // The target has no leading "/", so it fails the SRV0002 check. refuse arms the close timer.
    ASSERT_TRUE(client.sendText("GET index.html HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.strReceived.find("(SRV0002, ") != std::string::npos;
    }));
    EXPECT_EQ(0u, client.strReceived.find("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"));
    // Moves the server's clock by one second so that the close timer armed by the refusal can
    // fire.
    clock.advance(1000);
    ASSERT_TRUE(passUntil([&] {
        client.readWaiting();
        return client.bPeerClosed;
    }));
}

// The client takes 64 KB every 250 ms of the server's clock: twenty seconds for the file, far beyond
// the idle limit, and still every byte arrives before the close.
TEST_F(CHttpSrvFilesLoopbackTest, SlowReaderGetsFiveMegabytes) {
    const std::string strFile = patternBytes(5 * 1024 * 1024);
    root.write("big.bin", strFile);
    CRawClient client(uPort);
    ASSERT_TRUE(client.bConnected);
    ASSERT_TRUE(client.sendText("GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string strHead =
        "HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\nAccept-Ranges: bytes\r\n"
        "Connection: close\r\n\r\n";
    unsigned uSteps = 0;
    // 5 MiB in 64 KiB reads takes 80 reads, or 20 s of server clock at 250 ms per read. uSteps
    // caps the loop in case the close never comes.
    while (!client.bPeerClosed && uSteps < 2000) {
        ++uSteps;
        clock.advance(250);
        for (int i = 0; i < 20; ++i) {
            pass();
            Sleep(1);
        }
        client.readWaiting(65536);
    }
    // More than 40 steps means the transfer outlasted 10 s of server clock, well past the idle
    // limit.
    EXPECT_GT(uSteps, 40u);
    EXPECT_TRUE(client.bPeerClosed);
    ASSERT_EQ(strHead.size() + strFile.size(), client.strReceived.size());
    EXPECT_EQ(strHead, client.strReceived.substr(0, strHead.size()));
    EXPECT_TRUE(strFile == client.strReceived.substr(strHead.size()));
    // Checks that the idle check never closed the client while its file reply was still going out.
    EXPECT_EQ(0u, printer.countStartingWith("Idle client detected"));
    EXPECT_TRUE(printer.has(3, "Finished sending file (id:1).\n"));
}

}  // namespace
