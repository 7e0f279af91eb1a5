#pragma once
// The settings of the "main" object of cfg.json, and the one object behind every configuration and
// print interface that the servers are given: the proxy's and the HTTP server's idle time-out and
// buffer limit, and the print interfaces of the client connections, the TCP server, the HTTP server
// and the URL reader. Each interface pointer handed out is a different base of the same object, so
// the proxy can reach the URL reader's printer from the client-connection printer by a cross-cast.
//
// main builds one CConfig, reads cfg.json into it once with readMainKeys, and keeps it until every
// server that holds one of its interfaces is gone. Everything runs on the main thread; no lock.

#include "json/CValue.h"
#include "net/CHttpSrv.h"
#include "net/CPrntHndlrDflt.h"
#include "net/CSrvPrintfHndlrDflt.h"
#include "net/IHttpSrvPrntfh.h"
#include "proxy/CPxHttpSrv.h"
#include "proxy/IHttpUrdrPrntfh.h"

#include <cstdint>
#include <string>
#include <utility>

class CConfig : public CPxHttpSrv::IConfig,
                public nproc::INProcConnPrintfHandler,
                public nproc::INProcSrvPrintfHandler,
                public CHttpSrv::ISrvConfig,
                public IHttpSrvPrntfh,
                public IHttpUrdrPrntfh {
public:
    // The defaults, before any file is read.
    CConfig();
    virtual ~CConfig();
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // Parses the file into rootValue and reads the five keys of its member "main". A file that is
    // missing, unreadable, empty or not JSON, or whose root is neither an object nor an array, leaves
    // every setting at its default and records why in strError; nothing is printed. A missing "main"
    // or key gives the default; a value whose text does not start like a decimal number gives 0.
    // Returns bLoaded. Meant to run once, right after construction.
    bool readMainKeys(const char* szPath = "./cfg.json");

    unsigned getIdleClientTimeout() override;
    std::pair<bool, unsigned> getRemoteSrvBfrLimit() override;
    unsigned getIdleTimeout() override;

    // Each prints szText as it is (a "%" in it too), with the layer's prefix in front when
    // bCategorizeVerbosity is set, unless uLevel is above uVerbosityLevel. No line end is added.
    void printConn(const char* szText, unsigned uLevel) override;  // prefix "----- "
    void printSrv(const char* szText, unsigned uLevel) override;   // prefix "+---- "
    void printHttpSrv(const char* szText, unsigned uLevel) override;  // prefix "++--- "
    void printUrdr(const char* szText, unsigned uLevel) override;  // prefix "+++-- "

    // A number of the "main" keys: leading blanks, an optional sign and the decimal digits up to the
    // first other character, taken modulo 2^32 (so -1 is 4294967295). No digits give 0. Any length of
    // digits is read the same way on every platform.
    static uint32_t numberFromText(const std::string& strText);

    bool bLoaded = false;
    json::CValue<char> rootValue;
    std::string strError;
    uint32_t uIdleClientTimeout = 2000;
    uint32_t uPort = 75;
    std::pair<bool, uint32_t> uRemoteSrvBfrLimit{true, 300000};
    uint32_t uVerbosityLevel = 99;
    bool bCategorizeVerbosity = false;

private:
    void print(const char* szPrefix, const char* szText, unsigned uLevel);
};
