/*
 * Tests CConfig: the defaults, how readMainKeys maps file contents onto the five settings, and the
 * errors for files it cannot use. It also covers numberFromText's edge cases and checks that the
 * interfaces and printers answer from one object. Each file case writes cfg.json into its own
 * temporary directory and reads it into a fresh CConfig.
 */
#include "app/CConfig.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The five settings that readMainKeys can change, compared field by field.
struct Settings {
    uint32_t uIdle;
    std::pair<bool, uint32_t> limit;
    uint32_t uPort;
    uint32_t uVerbosity;
    bool bCategorize;
};

// Must match CConfig's member initialisers.
constexpr Settings kDefaults{2000, {true, 300000}, 75, 99, false};

void expectSettings(const CConfig& cfg, const Settings& want) {
    EXPECT_EQ(cfg.uIdleClientTimeout, want.uIdle);
    EXPECT_EQ(cfg.uRemoteSrvBfrLimit, want.limit);
    EXPECT_EQ(cfg.uPort, want.uPort);
    EXPECT_EQ(cfg.uVerbosityLevel, want.uVerbosity);
    EXPECT_EQ(cfg.bCategorizeVerbosity, want.bCategorize);
}

TEST(CConfig, DefaultsBeforeAnyFile) {
    CConfig cfg;
    expectSettings(cfg, kDefaults);
    EXPECT_FALSE(cfg.bLoaded);
    EXPECT_TRUE(cfg.strError.empty());
    // vecName holds the characters of the root value's name and is compared as a string.
    EXPECT_EQ(std::string(cfg.rootValue.vecName.begin(), cfg.rootValue.vecName.end()), "Rootv");
}

TEST(CConfig, MainKeysAreReadAsTheirTextThenAsDecimalNumbers) {
    struct Row {
        const char* name;
        const char* json;
        Settings want;
    };
    // Every row parses, so each one loads even when "main" is missing, not an object or empty.
    // 4294967376 wraps to 80, since it is 2^32 + 80. Twenty nines wrap to 1661992959, which is
    // 10^20 - 1 taken modulo 2^32. The parser takes the first of two "main" members and accepts
    // comments, unquoted or single-quoted names and trailing commas.
    const Row rows[] = {
        {"every key", R"({"main": {"uIdleClientTimeout": 5000, "uRemoteSrvBfrLimit": 1000, "uPort": 8075,
                          "uVerbosityLevel": 2, "bCategorizeVerbosity": 1}, "items": []})",
         {5000, {true, 1000}, 8075, 2, true}},
        {"no main", R"({"items": []})", kDefaults},
        {"main is not an object", R"({"main": 7})", kDefaults},
        {"empty main", R"({"main": {}})", kDefaults},
        {"root array", R"([1, 2])", kDefaults},
        {"true and false read as 0", R"({"main": {"bCategorizeVerbosity": true, "uPort": false}})",
         {2000, {true, 300000}, 0, 99, false}},
        {"a string number", R"({"main": {"uIdleClientTimeout": "3000"}})", {3000, {true, 300000}, 75, 99, false}},
        {"a fraction is cut", R"({"main": {"uIdleClientTimeout": 2.9}})", {2, {true, 300000}, 75, 99, false}},
        {"null reads as 0", R"({"main": {"uIdleClientTimeout": null}})", {0, {true, 300000}, 75, 99, false}},
        {"limit <NF> keeps the default", R"({"main": {"uRemoteSrvBfrLimit": "<NF>"}})", kDefaults},
        {"limit 0 is an enabled limit of 0", R"({"main": {"uRemoteSrvBfrLimit": 0}})",
         {2000, {true, 0}, 75, 99, false}},
        {"negative wraps", R"({"main": {"uVerbosityLevel": -1}})", {2000, {true, 300000}, 75, 0xFFFFFFFFu, false}},
        {"text without digits", R"({"main": {"uPort": "http"}})", {2000, {true, 300000}, 0, 99, false}},
        {"leading blanks and sign", R"({"main": {"uPort": "  +8080x"}})", {2000, {true, 300000}, 8080, 99, false}},
        {"long digit runs wrap", R"({"main": {"uPort": "4294967376", "uIdleClientTimeout": "99999999999999999999"}})",
         {1661992959u, {true, 300000}, 80, 99, false}},
        {"first of two mains", R"({"main": {"uPort": 1}, "main": {"uPort": 2}})", {2000, {true, 300000}, 1, 99, false}},
        {"tolerant syntax", "{main: {uPort: 9000, /* note */ 'uVerbosityLevel': 1,},}",
         {2000, {true, 300000}, 9000, 1, false}},
    };
    // A fresh directory and CConfig per row, so no row sees an earlier row's file or settings.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        CConfig cfg;
        EXPECT_TRUE(cfg.readMainKeys(dir.write("cfg.json", row.json).c_str()));
        EXPECT_TRUE(cfg.bLoaded);
        EXPECT_TRUE(cfg.strError.empty());
        expectSettings(cfg, row.want);
    }
}

TEST(CConfig, FilesThatCannotBeUsedKeepTheDefaultsAndSayWhy) {
    struct Row {
        const char* name;
        const char* json;  // null: no file
        const char* error;
    };
    // Both the missing and the empty file give an empty message and empty context. The root cases
    // show the text at fault, at most ten bytes of it.
    const Row rows[] = {
        {"missing file", nullptr, "Error while parsing config: '' ()."},
        {"empty file", "", "Error while parsing config: '' ()."},
        // The reader takes only an object or an array as the root.
        {"a string root", R"("main")", "Error while parsing config: 'Failed parsing root object.' (\"main\")."},
        {"a number root", "75", "Error while parsing config: 'Failed parsing root object.' (75)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        // For the missing-file row only the path is made and nothing is written.
        const std::string strPath = row.json ? dir.write("cfg.json", row.json) : dir.file("cfg.json");
        CConfig cfg;
        EXPECT_FALSE(cfg.readMainKeys(strPath.c_str()));
        EXPECT_FALSE(cfg.bLoaded);
        EXPECT_EQ(cfg.strError, row.error);
        expectSettings(cfg, kDefaults);
    }
}

TEST(CConfig, ParseErrorNamesTheMessageAndTheTextAtFault) {
    testsupport::TempDir dir;
    CConfig cfg;
    testing::internal::CaptureStdout();
    // The file breaks off with a ']' after a CR LF inside the object. The checks look only at the
    // start of the message, a context that begins with ']', and that nothing reached stdout.
    EXPECT_FALSE(cfg.readMainKeys(dir.write("cfg.json", "{\"main\": {\"uPort\": 8075,\r\n ]}").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is printed";
    // rfind from position 0 tests that strError starts with the text.
    EXPECT_EQ(cfg.strError.rfind("Error while parsing config: '", 0), 0u) << cfg.strError;
    EXPECT_NE(cfg.strError.find("' (]"), std::string::npos) << cfg.strError;
    expectSettings(cfg, kDefaults);
}

TEST(CConfig, NumberFromText) {
    struct Row {
        const char* text;
        uint32_t want;
    };
    // "4294967296" is 2^32 and wraps to 0. "- 5" and "--5" stop after one sign with no digits,
    // "2.900000" stops at the dot, and leading zeros add nothing.
    const Row rows[] = {
        {"", 0},          {"0", 0},           {"-0", 0},           {"75", 75},
        {"\t\n 12", 12},  {"+7", 7},          {"-1", 0xFFFFFFFFu}, {"-2147483648", 0x80000000u},
        {"4294967295", 0xFFFFFFFFu},          {"4294967296", 0},   {"12ab", 12},
        {"a12", 0},       {"- 5", 0},         {"--5", 0},          {"2.900000", 2},
        {"000000000000000000000000042", 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CConfig::numberFromText(row.text), row.want);
    }
}

TEST(CConfig, InterfacesAnswerTheSettings) {
    CConfig cfg;
    cfg.uIdleClientTimeout = 1234;
    cfg.uRemoteSrvBfrLimit = {true, 55};
    // Both interface pointers lead to the same object, so one field answers both idle getters.
    CPxHttpSrv::IConfig* pPx = &cfg;
    CHttpSrv::ISrvConfig* pSrv = &cfg;
    EXPECT_EQ(pPx->getIdleClientTimeout(), 1234u);
    EXPECT_EQ(pSrv->getIdleTimeout(), 1234u);
    EXPECT_EQ(pPx->getRemoteSrvBfrLimit(), (std::pair<bool, unsigned>{true, 55}));
}

TEST(CConfig, UrlReaderPrinterIsReachedFromTheConnectionPrinter) {
    CConfig cfg;
    nproc::INProcConnPrintfHandler* pConn = &cfg;
    // The cast crosses between sibling bases of the one complete CConfig; its result must equal
    // the direct conversion.
    IHttpUrdrPrntfh* pUrdr = dynamic_cast<IHttpUrdrPrntfh*>(pConn);
    EXPECT_EQ(pUrdr, static_cast<IHttpUrdrPrntfh*>(&cfg));
}

TEST(CConfig, PrintingFiltersByLevelAndAddsTheLayerPrefix) {
    enum Layer { Conn, Srv, Http, Urdr };
    struct Row {
        const char* name;
        uint32_t uVerbosity;
        bool bCategorize;
        Layer layer;
        unsigned uLevel;
        const char* want;
    };
    // "msg %d\n" must come out with "%d" intact, which shows the text is never used as a format. A
    // level equal to the limit prints; a level above it prints nothing.
    const Row rows[] = {
        {"plain at the limit", 2, false, Urdr, 2, "msg %d\n"},
        {"above the limit", 2, false, Urdr, 3, ""},
        {"url reader prefix", 2, true, Urdr, 2, "+++-- msg %d\n"},
        {"url reader above", 2, true, Urdr, 3, ""},
        {"connection prefix", 99, true, Conn, 1, "----- msg %d\n"},
        {"tcp server prefix", 99, true, Srv, 4, "+---- msg %d\n"},
        {"http server prefix", 99, true, Http, 3, "++--- msg %d\n"},
        {"level 1 only", 1, true, Http, 2, ""},
        {"level 0 under 0", 0, false, Srv, 0, "msg %d\n"},
        {"every level under -1", 0xFFFFFFFFu, false, Conn, 0xFFFFFFFFu, "msg %d\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CConfig cfg;
        cfg.uVerbosityLevel = row.uVerbosity;
        cfg.bCategorizeVerbosity = row.bCategorize;
        testing::internal::CaptureStdout();
        // Each call goes through the layer's own interface, as a server would make it, so the
        // override reached through that base is what gets tested.
        switch (row.layer) {
            case Conn: static_cast<nproc::INProcConnPrintfHandler&>(cfg).printConn("msg %d\n", row.uLevel); break;
            case Srv: static_cast<nproc::INProcSrvPrintfHandler&>(cfg).printSrv("msg %d\n", row.uLevel); break;
            case Http: static_cast<IHttpSrvPrntfh&>(cfg).printHttpSrv("msg %d\n", row.uLevel); break;
            case Urdr: static_cast<IHttpUrdrPrntfh&>(cfg).printUrdr("msg %d\n", row.uLevel); break;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.want);
    }
}

}  // namespace
