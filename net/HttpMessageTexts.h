#pragma once
// The small HTTP texts that the system writes or reads itself: its own complete responses, the request
// head sent to an origin server, and the first byte range of a "Range" header value.

#include <string>

// The optional last byte of a parsed range.
struct SHttpRangeEnd {
    bool bHasLast = false;
    std::string strLast;  // its digits; empty when there is none
};

// A complete response: "HTTP/1.1 <code> <reason>", "Connection: close", a "Content-Length" line when
// there is a body, the empty line and the body. uFlags bit 0: no body. Otherwise the body is szBody
// when it is given and not empty, else the status text "<code> <reason>" itself. Returns *pstrOut.
std::string& http_MakeResponse(std::string* pstrOut, const char* szCode, const char* szReason,
                               unsigned uFlags, const char* szBody = nullptr);

// A request head for an origin server: "<method> <path> HTTP/1.1", "Host", four fixed lines, an open
// "Range: bytes=<start>-" line when szRangeStart is given and its leading number is not 0, and the final
// empty line. The method is "GET" unless szMethod is given and not empty. Returns *pstrOut.
std::string& http_BuildGetRequest(std::string* pstrOut, const char* szHost, const char* szPath,
                                  const char* szRangeStart = nullptr, const char* szMethod = nullptr);

// Reads the first range of a "Range" value of the form "<unit>=<first>-[<last>]", with up to four blanks
// around each part; anything after the first range is ignored. The outputs that are given receive the
// digits of the first byte and the last byte. False, with the outputs empty, when there is no '=', no
// first number, no '-' after it, or a number does not fit in 64 bits (so a suffix range "=-N" fails).
bool http_ParseRangeValue(const char* szValue, std::string* pstrFirst = nullptr,
                          SHttpRangeEnd* pLast = nullptr);
