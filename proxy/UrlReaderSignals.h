#pragma once
// The payloads of CHTTPUrlReader's signals, each passed by value to every connected slot. Pointers in
// them are valid during the emit only, unless noted.

#include <cstdint>
#include <string>
#include <utility>

class CHttpProtoParser;

// The response head is complete and will be passed on (status 200 to 599).
struct SUrnGotAllHdrs {
    // The status line, "\r\n", then every header as name, ": ", value and "\r\n"; no final empty line.
    std::string strHead;
    unsigned uUserData;
    const CHttpProtoParser* pHead;  // the reader's parsed head; valid while the reader lives
};

// One piece of the response body.
struct SUrnDataArrived {
    const char* pData;
    unsigned uSize;
    unsigned uUserData;
    bool* pbContinue;  // true at the emit; a slot that sets it false makes the reader close the connection
};

// The redirect part of SUrnDone.
struct SUrnRedirect {
    SUrnRedirect(bool bRedirectIn, std::string strUrl)
        : bRedirect(bRedirectIn), strRedirectUrl(std::move(strUrl)) {}
    bool bRedirect;
    std::string strRedirectUrl;
};

// The fetch has ended; emitted exactly once per fetch that started.
struct SUrnDone : SUrnRedirect {
    SUrnDone(bool bSuccessIn, unsigned uUserDataIn, std::string strMessageIn, int nCodeIn)
        : SUrnRedirect(false, std::string()),
          bSuccess(bSuccessIn),
          uUserData(uUserDataIn),
          strMessage(std::move(strMessageIn)),
          nCode(nCodeIn) {}
    void setRedirect(std::string strUrl) {
        bRedirect = true;
        strRedirectUrl = std::move(strUrl);
    }
    bool bSuccess;
    unsigned uUserData;
    std::string strMessage;  // empty on success and on a redirection
    int nCode;               // 0 success or redirection, 1 HTTP or protocol error, 2 other failure,
                             // kUrnNoSocket
};

// The nCode of a fetch whose connection could not be made for want of a socket: the process had no
// descriptor to spare, and the server was never asked.
inline constexpr int kUrnNoSocket = 3;

// The length of a whole response, once its head is known.
struct SUrnUpdateFileSize {
    bool bKnown;
    uint64_t uuSize;
    unsigned uUserData;
};

// The start delay began (bWaiting) or ended.
struct SUrnDelay {
    unsigned uReserved;  // always 0
    bool bWaiting;
    unsigned uDelay;  // milliseconds
    unsigned uUserData;
};
