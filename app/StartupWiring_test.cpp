/*
 * Tests the start-up helpers against real objects: the proxy record, the port line, the port range
 * check, listening on real sockets and the signal wiring to the rewriting stage. The item loader
 * is tested both directly and through the tray's reload entry. The loader tests switch the working
 * directory, since the loader reads ./cfg.json.
 */
#include "app/StartupWiring.h"

#include "app/AppGlobals.h"
#include "app/CConfig.h"
#include "app/CMiDispatch.h"
#include "app/TrayMenu.h"
#include "app/WxpTrayIcon.h"
#include "foundation/HfTimeoutSrv.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"
#include "platform/Winsock.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/CPxHttpSrv.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

TEST(StartupWiring, ProxySettingsComeFromTheConfigurationObject) {
    CConfig config;
    config.uPort = 8123;
    hef::HfTimeoutSrv timeoutSrv;
    SPxHttpSrvParams params;
    fillProxyParams(&params, &config, &timeoutSrv);
    EXPECT_EQ(params.pTimeoutSrv, &timeoutSrv);
    EXPECT_EQ(params.uSendBufSize, 131072u);
    EXPECT_EQ(params.uPort, 8123u);
    EXPECT_EQ(params.uFlags, 1u);
    EXPECT_TRUE(params.strRootDir.empty());
    // Each slot must hold the address of the matching base of config, which static_cast supplies;
    // with several bases that can differ from &config itself.
    EXPECT_EQ(params.pPxConfig, static_cast<CPxHttpSrv::IConfig*>(&config));
    EXPECT_EQ(params.pSrvPrinter, static_cast<nproc::INProcSrvPrintfHandler*>(&config));
    EXPECT_EQ(params.pConnPrinter, static_cast<nproc::INProcConnPrintfHandler*>(&config));
    EXPECT_EQ(params.pSrvConfig, static_cast<CHttpSrv::ISrvConfig*>(&config));
    EXPECT_EQ(params.pHttpPrinter, static_cast<IHttpSrvPrntfh*>(&config));
}

TEST(StartupWiring, PortLine) {
    struct Row {
        const char* name;
        unsigned uFlags;
        const char* szRoot;
        const char* want;
    };
    // The flag bit alone decides whether the directory appears, even when it is empty.
    const Row rows[] = {
        {"file server off", 1, "www", "Proxy port number is: 75"},
        {"file server on", 0, "www", "Proxy port number is: 75, directory: 'www'"},
        {"on without a directory", 0, "", "Proxy port number is: 75, directory: ''"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SHttpSrvParams params;
        params.uPort = 75;
        params.uFlags = row.uFlags;
        params.strRootDir = row.szRoot;
        EXPECT_EQ(makePortLine(params), row.want);
    }
}

TEST(StartupWiring, PortNumbersOutsideTheTcpRangeAreRefused) {
    struct Row {
        unsigned uPort;
        bool bOk;
    };
    // Covers both edges of 1 to 65535 and values whose low 16 bits would be a valid port, such as
    // 65536 + 75.
    const Row rows[] = {{0, false}, {1, true}, {75, true}, {65535, true}, {65536, false}, {65536 + 75, false},
                        {0xFFFFFFFFu, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uPort);
        std::string strError;
        EXPECT_EQ(checkPortNumber(row.uPort, &strError), row.bOk);
        // A refused port always leaves a message; an accepted one leaves strError untouched.
        EXPECT_EQ(strError.empty(), row.bOk) << strError;
    }
    std::string strError;
    checkPortNumber(70000, &strError);
    EXPECT_EQ(strError, "Port number 70000 (\"uPort\" of \"main\") is not between 1 and 65535.");
}

// A proxy built the way start-up builds it, on the given port.
struct ProxyRig {
    // Built the way start-up builds it, so fillProxyParams and the CPxHttpSrv constructor are
    // exercised together.
    explicit ProxyRig(unsigned uPort) {
        config.uVerbosityLevel = 0;  // keeps the socket layer's error line off the test output
        config.uPort = uPort;
        fillProxyParams(&params, &config, &timeoutSrv);
        pProxy = std::make_unique<CPxHttpSrv>(&params);
    }
    CConfig config;
    hef::HfTimeoutSrv timeoutSrv;
    SPxHttpSrvParams params;
    std::unique_ptr<CPxHttpSrv> pProxy;
};

TEST(StartupWiring, ListeningIsCheckedAndAPortInUseIsNamed) {
    // Port 0 lets the system choose a free port, which boundPort reads back.
    ProxyRig first(0);  // any free port
    std::string strError;
    ASSERT_TRUE(checkListening(*first.pProxy, 0, &strError)) << strError;
    const unsigned uTaken = first.pProxy->boundPort();
    ASSERT_NE(uTaken, 0u);

    // A second proxy on the port the first still holds, so its listen fails with the address in
    // use.
    ProxyRig second(uTaken);
    EXPECT_FALSE(checkListening(*second.pProxy, uTaken, &strError));
    // Passes only if checkListening read WSAEADDRINUSE before any later socket call replaced it.
    EXPECT_EQ(strError, "Could not listen on port " + std::to_string(uTaken) + ": the port is in use.");
}

TEST(StartupWiring, RewritingStageReceivesTheProxysResponses) {
    ProxyRig rig(0);
    CMsgBodyPassthru passthru;
    connectRewriting(rig.pProxy.get(), &passthru);

    CHttpProtoParser head(0);
    // A parsed response head with a content type is part of what the stage receives.
    const std::string strHead = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n";
    unsigned uConsumed = 0;
    std::string strError;
    bool bDone = false;
    ASSERT_TRUE(head.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError, &bDone));
    std::vector<char> body{'x'};
    bool bProcessed = false;
    SPxTaskSrvDataReady ready;
    ready.uTaskId = 1;
    ready.pBody = &body;
    ready.pbProcessed = &bProcessed;
    ready.pRespHead = &head;
    testing::internal::CaptureStdout();
    // The connected slot runs within fire, so bProcessed is set once fire returns.
    rig.pProxy->sigSrvDataReady.fire(ready);
    // Discards whatever the stage printed.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bProcessed) << "the stage marks every response it gets as ready";

    bool bBusy = false;
    // An activity check for task 1 must find the stage not busy.
    rig.pProxy->sigActivityCheck.fire(SPxTaskActivityCheck{1, &bBusy});
    EXPECT_FALSE(bBusy);
}

// Runs each case in a fresh working directory, since the item loader always reads ./cfg.json.
class ItemLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir);
        // A test may leave a stage in the global; deleting it here keeps it from reaching the next
        // test.
        delete g_pBodyPassthru;
        g_pBodyPassthru = nullptr;
    }
    testsupport::TempDir dir;
    std::filesystem::path oldDir;
};

TEST_F(ItemLoadTest, WithoutARewritingStageNothingIsLoaded) {
    dir.write("cfg.json", R"({"items": []})");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadRewriteItems(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ItemLoadTest, ResultsAndTheirConsoleLines) {
    struct Row {
        const char* name;
        const char* json;  // null: no cfg.json
        bool bReport;
        bool bOk;
        size_t uItems;
        const char* output;
    };
    // The no-file row repeats CConfig's missing-file message, and the no-items row fails although
    // its file parses. Both leave zero items.
    const Row rows[] = {
        {"start-up load", R"({"items": [{"szSearch": "a", "szReplace": "b"}]})", false, true, 1, ""},
        {"reload", R"({"items": [{"szSearch": "a", "szReplace": "b"}, {"szSearch": "c", "szReplace": ""}]})", true,
         true, 2, "Configuration file 'cfg.json' OK.\n"},
        {"no file", nullptr, true, false, 0, "ERROR: Error while parsing config: '' ().\n"},
        {"no items", R"({"main": {}})", false, false, 0, "ERROR: Items object ('items') not found.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Items of an earlier load, which every load drops first.
        delete g_pBodyPassthru;
        g_pBodyPassthru = new CMsgBodyPassthru();
        // Three items are loaded first, so a result of 0 or 2 shows that the load under test
        // dropped them.
        dir.write("cfg.json", R"({"items": [{"szSearch": "x", "szReplace": "y"}, {"szSearch": "z", "szReplace": "y"},
                                            {"szSearch": "w", "szReplace": "y"}]})");
        std::string strError;
        ASSERT_TRUE(g_pBodyPassthru->loadConfig("cfg.json", &strError)) << strError;
        ASSERT_EQ(g_pBodyPassthru->vecItems.size(), 3u);
        // Removed so that a row without json really has no file.
        std::filesystem::remove("cfg.json");
        if (row.json) dir.write("cfg.json", row.json);
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadRewriteItems(row.bReport), row.bOk);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);
        EXPECT_EQ(g_pBodyPassthru->vecItems.size(), row.uItems) << "a failed load leaves no items";
    }
}

TEST_F(ItemLoadTest, TrayReloadReadsTheItemsAgain) {
    CScriptedUiBackend ui;
    // Installed before the tray is built and removed only after the block ends, so the tray is
    // destroyed while the backend is still in place.
    installUiBackend(&ui);
    {
        WxpTrayIcon tray("Vorn Proxy", 0);
        CMiDispatch dispatch;
        addTrayMenu(&tray, &dispatch);
        g_pBodyPassthru = new CMsgBodyPassthru();
        dir.write("cfg.json", R"({"items": [{"szSearch": "a", "szReplace": "b"}]})");

        testing::internal::CaptureStdout();
        ui.clickIcon(WM_RBUTTONDOWN);
        ui.chooseOnMenu("Reload Configuration File");
        // Pumps so the click and the reload choice reach the handlers before the checks.
        for (int i = 0; i < 3; ++i) tray.pumpMessages();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Configuration file 'cfg.json' OK.\n");
        EXPECT_EQ(g_pBodyPassthru->vecItems.size(), 1u);
        // A reload does not end the run.
        EXPECT_TRUE(dispatch.bRunning);
    }
    installUiBackend(nullptr);
}

}  // namespace
