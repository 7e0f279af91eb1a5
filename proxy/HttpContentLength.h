#pragma once
// The length of a response body from its parsed head: "Content-Length" and "Content-Range" values, and
// the transfer codings that frame it instead. Header names are matched without regard to case. Numbers
// are decimal; a value that is not a number counts as 0 where noted. A head that names a transfer coding
// has no length, neither by "Content-Length" nor by "Content-Range": the codings frame the body, by its
// chunks when the final coding is chunked, else by the close of the connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class CHttpProtoParser;

// A parsed "Content-Range" value: "bytes <first>-<last>/<size>", each part optional, "*" for an unknown
// last byte or size.
struct SContentRange {
    uint64_t uuBegin = 0;      // first byte
    bool bEndPresent = false;  // uuEnd is known
    uint64_t uuEnd = 0;        // last byte + 1, or the file size when the last-byte part is absent
    bool bSizeKnown = false;
    uint64_t uuFileSize = 0;   // 0 when "*" or absent
    uint64_t uuRangeSize = 0;  // uuEnd - uuBegin when bEndPresent
};

// Parses szText (NUL-terminated) into *pOut, which is reset first. False for a value of the wrong shape:
// no '-' before a '/', a part that is not a number (or "*" where allowed), a last byte below the first
// one, or a last byte too large to add one to. bDebug prints the parts to standard output.
bool parseContentRange(const char* szText, SContentRange* pOut, bool bDebug);

// The length of a whole response: false for a head that names a transfer coding; else a non-empty
// "Content-Length" (0 when it is not a number), else a "Content-Range" that covers the whole file. False
// when neither gives one.
bool getFullContentLength(const CHttpProtoParser* pHead, uint64_t* puuOut);

// The length of a response body: false for a head without a status code or one that names a transfer
// coding; for a 206 or a response without "Content-Length", the size of a "Content-Range" with a known
// end; else a non-empty "Content-Length" (0 when it is not a number); else false.
bool getBodyLength(const CHttpProtoParser* pHead, uint64_t* puuOut);

// The transfer coding applied last, as the head names it: the last coding of the last
// "Transfer-Encoding" field that names one. A field's value is a comma-separated list; empty elements,
// and blanks and TABs around a coding, do not count, so a field without a coding names none.
struct SFinalCoding {
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t uField = kNone;  // index of the field in the head's vecHeaders; kNone: no coding named
    std::size_t uStart = 0;      // offset of the coding in the field's value
    std::string strCoding;       // the coding as written, without the blanks around it
};
SFinalCoding http_FindFinalCoding(const CHttpProtoParser* pHead);

// Whether the field is a "Transfer-Encoding" field (its name in any case).
bool http_IsTransferEncodingField(const std::pair<std::string, std::string>& field);

// Whether the head names a transfer coding (then neither "Content-Length" nor "Content-Range" frames
// the body).
bool http_HasTransferCoding(const CHttpProtoParser* pHead);

// Whether the body is framed by its chunks: the final transfer coding is "chunked" (in any case). With
// any other final coding the body ends with the connection.
bool http_IsChunkedFraming(const CHttpProtoParser* pHead);

// Whether a response of this status ends with its head: a 204 and a 304 never have a body, and the
// body of any other 3xx (a redirection, which is passed on and not followed) is not read.
bool http_EndsAtHead(int iStatus);

// Decimal text to number, blanks around it allowed; false for anything else or a value above 2^64 - 1.
bool http_DecToU64(const char* szText, uint64_t* puuOut);
