// The file server driven through the HTTP server's notify interface and timer slots, with a stepped
// clock and a temporary root directory. No client connects: the records come from the connected
// notifications of the test, and the writable notifications are called by hand with the byte limit
// the test wants.
#include "net/CHttpSrv.h"

#include "foundation/HfTimeoutSrv.h"
#include "platform/FileTestHooks.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingHttpSrvPrinter.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string patternBytes(size_t uSize) {
    std::string str(uSize, '\0');
    for (size_t i = 0; i < uSize; ++i) str[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return str;
}

// The incident number (the digits after "SRV000n, ") replaced by "T".
std::string withoutIncident(std::string str) {
    for (size_t uPos = str.find("SRV000"); uPos != std::string::npos; uPos = str.find("SRV000", uPos + 1)) {
        size_t uDigits = uPos + 9;
        size_t uEnd = uDigits;
        while (uEnd < str.size() && std::isdigit(static_cast<unsigned char>(str[uEnd]))) ++uEnd;
        if (uEnd > uDigits) str.replace(uDigits, uEnd - uDigits, "T");
    }
    return str;
}

// What the writable notifications produced for one client.
struct SReply {
    std::vector<std::string> vecParts;  // output of each call, in order
    std::string strAll;
    bool bClosed = false;  // a call answered false (the connection closes after its output)
    unsigned uCalls = 0;

    std::string head() const { return strAll.substr(0, strAll.find("\r\n\r\n") + 4); }
    std::string body() const { return strAll.substr(strAll.find("\r\n\r\n") + 4); }
};

class CHttpSrvFilesTest : public testing::Test {
  protected:
    CHttpSrvFilesTest() {
        settings.uPort = 0;
        settings.pTimeoutSrv = &timers;
        settings.pHttpPrinter = &printer;
        settings.uFlags = 0;
        settings.strRootDir = dir.path();
    }

    CHttpSrv& server() {
        if (!pOwned) pOwned = std::make_unique<CHttpSrv>(&settings);
        return *pOwned;
    }

    // Connects client uId and sends the request; returns the data notification's output.
    std::string request(unsigned uId, const std::string& strRequest, bool* pbKeep = nullptr) {
        std::vector<char> vecOut;
        nproc::SSrvConnected connected{uId, "127.0.0.1", "localhost", 40000 + uId, &vecOut};
        EXPECT_TRUE(server().onClientConnected(&connected));
        nproc::SSrvData data{uId, strRequest.data(), static_cast<unsigned>(strRequest.size()), &vecOut};
        const bool bKeep = server().onClientData(&data);
        if (pbKeep) *pbKeep = bKeep;
        return std::string(vecOut.begin(), vecOut.end());
    }

    std::string get(unsigned uId, const std::string& strTarget, const std::string& strHeaders = "") {
        return request(uId, "GET " + strTarget + " HTTP/1.1\r\nHost: h\r\n" + strHeaders + "\r\n");
    }

    SReply writable(unsigned uId, unsigned uMaxBytes, unsigned uMaxCalls = 100000) {
        SReply reply;
        while (!reply.bClosed && reply.uCalls < uMaxCalls) {
            std::vector<char> vecOut;
            nproc::SSrvWritable args{uId, uMaxBytes, &vecOut};
            reply.bClosed = !server().onClientWritable(&args);
            ++reply.uCalls;
            reply.vecParts.emplace_back(vecOut.begin(), vecOut.end());
            reply.strAll.append(vecOut.begin(), vecOut.end());
        }
        return reply;
    }

    SReply fetch(unsigned uId, const std::string& strTarget, const std::string& strHeaders = "",
                 unsigned uMaxBytes = 65536) {
        EXPECT_EQ("", get(uId, strTarget, strHeaders));
        return writable(uId, uMaxBytes);
    }

    bool hasClient(unsigned uId) {
        return std::any_of(server().vecClientRecs.begin(), server().vecClientRecs.end(),
                           [uId](const CHttpSrv::SClient* p) { return p->uId == uId; });
    }

    void step(unsigned uMs) {
        clock.advance(uMs);
        timers.processTimeouts();
    }

    testsupport::ManualClock clock{5000};
    hef::HfTimeoutSrv timers;
    testsupport::RecordingHttpSrvPrinter printer;
    testsupport::TempDir dir;
    SHttpSrvParams settings;
    std::unique_ptr<CHttpSrv> pOwned;
};

const char k404[] = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 13\r\n\r\n404 Not Found";

// An error response whose body holds the incident number as T; the length counts the ten digits of the
// real number.
std::string refusal(const std::string& strStatus, const std::string& strBody) {
    return "HTTP/1.1 " + strStatus +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(strBody.size() + 9) + "\r\n\r\n" +
           strBody;
}

TEST_F(CHttpSrvFilesTest, RefusedRequests) {
    dir.write("a.txt", "abc");
    struct SRow {
        const char* name;
        unsigned uFlags;
        const char* szRequest;
        const char* szStatus;
        const char* szBody;  // incident number as T
        const char* szLog;
    } rows[] = {
        {"disabled module", 1, "GET /a.txt HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. File Server module is disabled (SRV0004, T).",
         "ERROR: 403 Forbidden. File Server module is disabled (SRV0004, T). [/a.txt]\n"},
        {"disabled module, CONNECT", 1, "CONNECT host:443 HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. File Server module is disabled (SRV0004, T).",
         "ERROR: 403 Forbidden. File Server module is disabled (SRV0004, T). [host:443]\n"},
        {"HEAD", 0, "HEAD /a.txt HTTP/1.1\r\n\r\n", "400 Bad Request4",
         "ERROR: Reequest method [HEAD] not supported (SRV0001, T).",
         "ERROR: Reequest method [HEAD] not supported (SRV0001, T).\n"},
        {"POST", 0, "POST /a.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "400 Bad Request4",
         "ERROR: Reequest method [POST] not supported (SRV0001, T).",
         "ERROR: Reequest method [POST] not supported (SRV0001, T).\n"},
        {"lower-case get", 0, "get /a.txt HTTP/1.1\r\n\r\n", "400 Bad Request4",
         "ERROR: Reequest method [get] not supported (SRV0001, T).",
         "ERROR: Reequest method [get] not supported (SRV0001, T).\n"},
        {"CONNECT", 0, "CONNECT host:443 HTTP/1.1\r\n\r\n", "400 Bad Request4",
         "ERROR: Reequest method [CONNECT] not supported (SRV0001, T).",
         "ERROR: Reequest method [CONNECT] not supported (SRV0001, T).\n"},
        {"relative target", 0, "GET a.txt HTTP/1.1\r\n\r\n", "400 Bad Request",
         "ERROR: 400 Bad Request (SRV0002, T)", "ERROR: 400 Bad Request (SRV0002, T) [a.txt]\n"},
        {"https target", 0, "GET https://h/a.txt HTTP/1.1\r\n\r\n", "400 Bad Request",
         "ERROR: 400 Bad Request (SRV0002, T)", "ERROR: 400 Bad Request (SRV0002, T) [https://h/a.txt]\n"},
        {"subdirectory", 0, "GET /a/b HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T)",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T) [a/b]\n"},
        {"backslash", 0, "GET /a\\b HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T)",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T) [a\\b]\n"},
        {"parent by slash", 0, "GET /../a.txt HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T)",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T) [../a.txt]\n"},
        {"double slash", 0, "GET //a.txt HTTP/1.1\r\n\r\n", "403 Forbidden",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T)",
         "ERROR: 403 Forbidden. Subdirs not supported (SRV0003, T) [/a.txt]\n"},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        settings.uFlags = row.uFlags;
        pOwned.reset();
        printer.vecLines.clear();
        bool bKeep = false;
        const std::string strOut = request(++uId, row.szRequest, &bKeep);
        EXPECT_TRUE(bKeep);
        EXPECT_EQ(refusal(row.szStatus, row.szBody), withoutIncident(strOut));
        ASSERT_EQ(1u, printer.countStartingWith("ERROR: "));
        const auto line = *std::find_if(printer.vecLines.begin(), printer.vecLines.end(),
                                        [](const auto& l) { return l.second.rfind("ERROR: ", 0) == 0; });
        EXPECT_EQ(1u, line.first);
        EXPECT_EQ(row.szLog, withoutIncident(line.second));
        // Nothing is written on the writable notifications; the close timer ends the client.
        EXPECT_EQ("", writable(uId, 65536, 3).strAll);
        step(999);
        EXPECT_TRUE(hasClient(uId));
        step(1);
        EXPECT_FALSE(hasClient(uId));
    }
}

TEST_F(CHttpSrvFilesTest, TwoRefusalsInOneSecondCarryTheSameIncidentNumber) {
    settings.uFlags = 1;
    std::string strFirst;
    std::string strSecond;
    // The clock of the incident number may tick between the two requests; then the pair is made again.
    for (int nTry = 0; nTry < 5 && (strFirst.empty() || strFirst != strSecond); ++nTry) {
        strFirst = request(2 * nTry + 1, "GET /x HTTP/1.1\r\n\r\n");
        strSecond = request(2 * nTry + 2, "CONNECT h:443 HTTP/1.1\r\n\r\n");
    }
    EXPECT_EQ(strFirst, strSecond);
}

TEST_F(CHttpSrvFilesTest, RangesOfAThousandByteFile) {
    const std::string strFile = patternBytes(1000);
    dir.write("f.bin", strFile);
    struct SRow {
        const char* name;
        const char* szRange;  // header line, or empty
        const char* szHead;
        size_t uFrom;
        size_t uCount;
    } rows[] = {
        {"no range", "", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", 0, 1000},
        {"0-99", "Range: bytes=0-99\r\n",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: 100\r\n", 0, 100},
        {"10 to the end", "Range: bytes=10-\r\n",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 10-999/1000\r\nContent-Length: 990\r\n", 10, 990},
        {"last byte beyond the end", "Range: bytes=10-5000\r\n",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 10-999/1000\r\nContent-Length: 990\r\n", 10, 990},
        {"the last byte alone", "Range: bytes=999-999\r\n",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 999-999/1000\r\nContent-Length: 1\r\n", 999, 1},
        {"whole file as a range", "Range: bytes=0-999\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", 0,
         1000},
        {"open range from 0", "Range: bytes=0-\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", 0, 1000},
        {"blanks and a second range", "range:  bytes= 5 - 9 , 20-30\r\n",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 5-9/1000\r\nContent-Length: 5\r\n", 5, 5},
        {"last before first is ignored", "Range: bytes=50-10\r\n",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", 0, 1000},
        {"empty value is ignored", "Range:\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", 0, 1000},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SReply reply = fetch(++uId, "/f.bin", row.szRange, 300);
        EXPECT_TRUE(reply.bClosed);
        EXPECT_EQ(std::string(row.szHead) + "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n",
                  reply.head());
        EXPECT_EQ(reply.head(), reply.vecParts[0]) << "the head goes out alone";
        EXPECT_TRUE(reply.body() == strFile.substr(row.uFrom, row.uCount));
        for (size_t i = 1; i < reply.vecParts.size(); ++i) EXPECT_LE(reply.vecParts[i].size(), 300u);
        EXPECT_EQ(1 + (row.uCount + 299) / 300, reply.uCalls) << "the last piece finishes the reply";
        EXPECT_TRUE(printer.has(3, "Finished sending file (id:" + std::to_string(uId) + ").\n"));
    }
    EXPECT_TRUE(printer.has(2, "Requested range: 0 - 1[99]\n"));
    EXPECT_TRUE(printer.has(2, "Requested range: 10 - 0[0]\n"));
    EXPECT_TRUE(printer.has(2, "Requested range: 50 - 1[10]\n"));
    EXPECT_TRUE(printer.has(3,
                            "--> HTTP/1.1 206 OK\\r\\n\n--> Content-Range: bytes 0-99/1000\\r\\n\n"
                            "--> Content-Length: 100\\r\\n\n--> Accept-Ranges: bytes\\r\\n\n"
                            "--> Connection: close\\r\\n\n--> \\r\\n.\n"));
}

TEST_F(CHttpSrvFilesTest, UnsatisfiableRangesGet416) {
    dir.write("f.bin", patternBytes(1000));
    dir.write("empty", "");
    struct SRow {
        const char* name;
        const char* szTarget;
        const char* szRange;
        const char* szSize;
    } rows[] = {
        {"first byte at the end", "/f.bin", "bytes=1000-", "1000"},
        {"first byte beyond the end", "/f.bin", "bytes=5000-6000", "1000"},
        {"empty file", "/empty", "bytes=0-", "0"},
        {"empty file, closed range", "/empty", "bytes=0-10", "0"},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SReply reply = fetch(++uId, row.szTarget, std::string("Range: ") + row.szRange + "\r\n");
        EXPECT_TRUE(reply.bClosed);
        EXPECT_EQ(std::string("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */") + row.szSize +
                      "\r\nConnection: close\r\nContent-Length: 25\r\n\r\n416 Range Not Satisfiable",
                  reply.strAll);
    }
}

TEST_F(CHttpSrvFilesTest, EmptyFileWithoutRange) {
    dir.write("empty", "");
    const SReply reply = fetch(1, "/empty");
    ASSERT_EQ(2u, reply.vecParts.size());
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n",
              reply.vecParts[0]);
    EXPECT_EQ("", reply.vecParts[1]);
    EXPECT_TRUE(reply.bClosed);
    EXPECT_TRUE(printer.has(3, "Finished sending file (id:1).\n"));
}

TEST_F(CHttpSrvFilesTest, UnreadableRangeGets404) {
    dir.write("f.bin", patternBytes(1000));
    for (const char* szRange :
         {"bytes=-100", "bytes", "bytes=x-1", "bytes=5+9", "bytes=99999999999999999999-"}) {
        SCOPED_TRACE(szRange);
        printer.vecLines.clear();
        const SReply reply = fetch(7, "/f.bin", std::string("Range: ") + szRange + "\r\n");
        EXPECT_EQ(k404, reply.strAll);
        EXPECT_EQ(1u, reply.uCalls);
        EXPECT_TRUE(printer.has(1, "ERROR: failed decoding requested range (7).\n"));
        server().onClientClosed(7);
    }
}

TEST_F(CHttpSrvFilesTest, NamesThatAreNotServed) {
    fs::create_directory(dir.file("sub"));
    ASSERT_TRUE(platform_test::MakeFifo(dir.file("fifo").c_str()));
    testsupport::TempDir outside;
    outside.write("secret", "outside the root");
    fs::create_symlink(outside.file("secret"), dir.file("link"));
    fs::create_directory_symlink(outside.path(), dir.file("dirlink"));
    struct SRow {
        const char* name;
        const char* szTarget;
        const char* szPathTail;  // after the root and "/"
    } rows[] = {
        {"missing", "/missing.txt", "missing.txt"},
        {"parent", "/..", ".."},
        {"itself", "/.", "."},
        {"directory", "/sub", "sub"},
        {"FIFO", "/fifo", "fifo"},
        {"link to a file outside", "/link", "link"},
        {"link to a directory", "/dirlink", "dirlink"},
    };
    unsigned uId = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SReply reply = fetch(++uId, row.szTarget);
        EXPECT_EQ(k404, reply.strAll);
        EXPECT_TRUE(reply.bClosed);
        EXPECT_TRUE(printer.has(1, "ERROR: failed opening file [" + dir.file(row.szPathTail) + "].\n"));
    }
}

TEST_F(CHttpSrvFilesTest, SlashIsTheIndexAndTrailingSlashesOfTheRootGo) {
    dir.write("index.html", "root index");
    for (const std::string& strRoot : {dir.path(), dir.path() + "/", dir.path() + "//\\"}) {
        SCOPED_TRACE(strRoot);
        settings.strRootDir = strRoot;
        pOwned.reset();
        const SReply reply = fetch(1, "/");
        EXPECT_EQ("root index", reply.body());
        EXPECT_EQ(dir.file("index.html"), pOwned->vecClientRecs.at(0)->strFilePath);
    }
}

TEST_F(CHttpSrvFilesTest, EmptyRootOpensTheNameInTheWorkingDirectory) {
    dir.write("here.txt", "in the working directory");
    settings.strRootDir = "";
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const SReply reply = fetch(1, "/here.txt");
    fs::current_path(before);
    EXPECT_EQ("here.txt", pOwned->vecClientRecs.at(0)->strFilePath);
    EXPECT_EQ("in the working directory", reply.body());
}

TEST_F(CHttpSrvFilesTest, ZeroByteLimitStillSendsTheFile) {
    const std::string strFile = patternBytes(3 * CHttpSrv::SClient::kFallbackPieceBytes + 5);
    dir.write("f.bin", strFile);
    const SReply reply = fetch(1, "/f.bin", "", 0);
    EXPECT_TRUE(reply.bClosed);
    EXPECT_EQ(5u, reply.uCalls);
    EXPECT_TRUE(reply.body() == strFile);
}

TEST_F(CHttpSrvFilesTest, ShortReadCutsTheReplyWithoutA404) {
    // Large enough that the stream's buffer does not hold the start of the file after the size was read.
    dir.write("f.bin", patternBytes(100000));
    ASSERT_EQ("", get(1, "/f.bin"));
    const SReply head = writable(1, 300, 1);
    EXPECT_EQ(0u, head.strAll.find("HTTP/1.1 200 OK\r\n"));
    fs::resize_file(dir.file("f.bin"), 10);
    const SReply rest = writable(1, 300);
    EXPECT_TRUE(rest.bClosed);
    EXPECT_EQ(1u, rest.uCalls);
    EXPECT_EQ("", rest.strAll);
    EXPECT_TRUE(printer.has(1, "ERROR: failed reading file bytes, offset:0, size:300, (id:1).\n"));
}

TEST_F(CHttpSrvFilesTest, ReplyInProgressIsActivityButAStalledOneIsNot) {
    dir.write("f.bin", patternBytes(100000));
    ASSERT_EQ("", get(1, "/f.bin"));
    ASSERT_EQ("", get(2, "/f.bin"));
    // Client 1 takes a piece every 500 ms for 10 s; client 2 takes its head and then nothing.
    EXPECT_FALSE(writable(2, 1000, 1).bClosed);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(writable(1, 1000, 1).bClosed);
        step(500);
        step(0);
    }
    EXPECT_TRUE(hasClient(1));
    EXPECT_FALSE(hasClient(2));
    EXPECT_EQ(1u, printer.countStartingWith("Idle client detected, id:2, orig-rq:[/f.bin]"));
    EXPECT_EQ(0u, printer.countStartingWith("Idle client detected, id:1,"));
}

TEST_F(CHttpSrvFilesTest, WritableBeforeDispatchAndForUnknownClientsDoesNothing) {
    dir.write("f.bin", "x");
    std::vector<char> vecOut;
    nproc::SSrvConnected connected{1, "127.0.0.1", "localhost", 40001, &vecOut};
    ASSERT_TRUE(server().onClientConnected(&connected));
    const std::string strPartial = "GET /f.bin HTTP/1.1\r\n";
    nproc::SSrvData data{1, strPartial.data(), static_cast<unsigned>(strPartial.size()), &vecOut};
    ASSERT_TRUE(server().onClientData(&data));
    const SReply before = writable(1, 100, 3);
    EXPECT_FALSE(before.bClosed);
    EXPECT_EQ("", before.strAll);
    const SReply unknown = writable(99, 100, 3);
    EXPECT_FALSE(unknown.bClosed);
    EXPECT_EQ("", unknown.strAll);
}

}  // namespace
