#pragma once
// What a URL reader is asked to fetch. The reader keeps its own copy; the printers must outlive it.

#include <cstdint>
#include <string>
#include <vector>

class IHttpUrdrPrntfh;
namespace nproc {
class INProcConnPrintfHandler;
}

struct SUrlReaderParams {
    std::string strUrl;         // the absolute URL, 8-bit text
    uint64_t uuRangeBegin = 0;  // first byte wanted; 0 means the whole response
    unsigned uUserData = 0;     // copied into every signal payload
    unsigned uStartDelay = 0;   // milliseconds to wait before connecting; 0 connects at once
    bool bAutoStart = false;    // the constructor calls init itself
    bool bPost = false;         // "POST" instead of "GET"
    nproc::INProcConnPrintfHandler* pConnPrinter = nullptr;  // handed to the connection; null: its default
    IHttpUrdrPrntfh* pPrinter = nullptr;                     // null: CHttpUrdrPrntfhDflt
    // Request header lines to send as they are, separated by "\r\n" (a trailing "\r\n" is allowed).
    // A "Range" line among them is the request's only Range field.
    std::string strExtraHeaders;
    std::vector<char> body;  // request body; empty for none
};
