#pragma once
// The head of one HTTP/1.x message: an incremental parser and, once parsed, the record of the head.
// A request-side record (flag bit 0) starts at the request line; a response-side record first checks
// that the message begins with "HTTP" and then reads the status line. Bytes may arrive split anywhere:
// each parse call takes what it can and keeps its state, and stops right after the empty line that
// ends the head, leaving the body to the caller.
//
// In a response head, blanks and TABs between a header's name and its colon are not part of the name:
// the record holds the name without them, so that the head is written out the way it was read. (A
// request's header names are kept as they came.)
//
// Bytes from 0x80 up (obs-text) are opaque data in a header's value (a folded line included) and in
// the reason phrase of a status line: they are kept as they came, so a value in UTF-8 or Latin-1 is
// relayed byte for byte.
//
// Bad input fails the parse for good (state 4) with an error text: a control byte (0x00..0x1F other
// than TAB, CR and LF, or 0x7F) anywhere; a byte from 0x80 up in the request line, in a header's name
// (before its colon, or in a line without one) or in the status line before its reason phrase; a CR
// or LF inside a line other than its terminating CR LF; a head longer than
// kMaxHeadBytes (bHeadTooLong tells this case apart); a malformed request or status line (a status code
// is exactly three digits, followed by a blank or the end of the line); a header line without a name
// before a colon; a folded header line (one that begins with a blank or TAB) before the first header.
// What was parsed before the failure stays.
//
// A folded header line continues the header before it: its text, without its leading blanks and TABs,
// is joined to that header's value and raw line with one blank (to an empty value without one).
//
// The record is a plain value: copies are independent. One owner uses it on one thread.

#include "foundation/HfCStringFromData.h"

#include <string>
#include <utility>
#include <vector>

using HttpHeaderPair = std::pair<std::string, std::string>;  // name, value

class CHttpProtoParser {
  public:
    // Output flags of parse, OR-ed into the caller's word.
    enum EStatusFlags : unsigned {
        ESF_ProtocolOK = 1,             // the first four bytes were "HTTP"
        ESF_StatusCode = 2,             // the status line gave a non-zero code
        ESF_MoreConsecutveHeaders = 4,  // a header line (not the empty line) was parsed
        ESF_RequestLine = 8,            // the request line gave three parts
    };

    enum EState : unsigned {
        EST_Identify = 0,
        EST_StatusLine = 1,
        EST_Headers = 2,
        EST_Done = 3,
        EST_Failed = 4,
        EST_RequestLine = 5,
    };

    static constexpr unsigned kFlagRequest = 1;
    // Longest head accepted, counted from its first byte up to and including the final CR LF.
    static constexpr unsigned kMaxHeadBytes = 65536;

    explicit CHttpProtoParser(unsigned uFlagsIn);

    // Consumes bytes of the head. *puConsumed is set to the bytes taken by this call (the body bytes
    // after the head are never taken); *pbHeadDone (optional) is true only in the call that completed
    // the head; *puFlags (optional) is OR-ed with EStatusFlags. On failure *pstrError gets the reason,
    // the state becomes failed and the result is false. Once the head is complete or the parse has
    // failed, a call takes nothing and returns true: test bHeadersDone or uState instead.
    bool parse(const char* pData, unsigned uLen, unsigned* puConsumed, std::string* pstrError,
               bool* pbHeadDone = nullptr, unsigned* puFlags = nullptr);

    // The first header whose name equals szName (lengths equal; compared on ASCII lower-case copies when
    // bCaseInsensitive). When there is none, a shared pair of two empty texts that cannot be changed.
    const HttpHeaderPair& findHeader(const char* szName, bool bCaseInsensitive) const;
    // The same search for a caller that changes the value in place; null when the header is absent.
    // The pointer stays valid until vecHeaders changes.
    HttpHeaderPair* findHeaderToChange(const char* szName, bool bCaseInsensitive);
    std::string getHeaderValue(const char* szName, bool bCaseInsensitive) const;

    int getStatusCode() const { return iStatusCode; }
    std::string getStatusLine() const { return strStatusLine; }
    // The request line parts joined by single blanks; empty before the request line was parsed.
    std::string getRequestLine() const;
    // The request target; empty when the request line was not parsed.
    std::string getRequestUri() const;

    // The head rebuilt from the parsed pairs: the request or status line, "name: value" per pair, each
    // line ending in CR LF, then the final CR LF unless bNoFinalEmptyLine.
    std::string buildHeaderText(bool bNoFinalEmptyLine) const;

    unsigned uState;
    std::string strFirstBytes;
    unsigned uIdentifyCount;
    hef::HfCStringFromData lineCollector;
    std::string strStatusLine;
    std::vector<std::string> vecHeaderLines;
    std::vector<HttpHeaderPair> vecHeaders;
    int iStatusCode;
    bool bHeadersDone;
    unsigned uFlags;
    std::vector<std::string> vecRequestLine;
    unsigned uHeadBytes;  // bytes of the head taken so far, bounded by kMaxHeadBytes
    bool bHeadTooLong;    // the parse failed because the head grew beyond kMaxHeadBytes

  private:
    bool fail(std::string* pstrError, const char* szMessage);
    // Feeds the collector with at most the bytes the head limit still allows. False with *pszError set
    // when the bytes were refused or the head grew too long; *pbLine is true when a whole line arrived,
    // which is then in *pstrLine without its CR LF.
    bool collectLine(const char*& rpData, unsigned& ruLen, unsigned* puConsumed, const char* szRefused,
                     bool* pbLine, std::string* pstrLine, const char** pszError);
};

// Request line: part 0 before the first blank, part 1 between the first and second blank, part 2 the
// rest (blanks included). Fewer than two blanks give no parts.
std::vector<std::string> http_SplitRequestLine(const char* szLine);
// Header line: the name before the first ':' (untrimmed), the value after it without its leading
// blanks. Without ':' the name is empty and the value is the whole line.
HttpHeaderPair http_SplitHeaderLine(const char* szLine);
// The status code of a status line: after the first blank, non-digits are skipped; then exactly three
// digits followed by a blank or the end of the text. 0 when there is no such code ("2000" and "20" give
// 0).
int http_StatusCodeFromLine(const char* szLine);
const HttpHeaderPair& http_FindHeader(const char* szName, bool bCaseInsensitive,
                                      const std::vector<HttpHeaderPair>& vec);
std::string http_GetHeaderValue(const char* szName, bool bCaseInsensitive,
                                const std::vector<HttpHeaderPair>& vec);
// Makes a head that is passed on speak only of the connection it goes out on, one that closes after
// this message: the fields of the connection it came on go (every "Connection" field, the fields they
// name as their comma-separated options, "Keep-Alive" and "Proxy-Connection"), and the first
// "Connection" field becomes "Connection: close" in its place, or one is added at the end. Names are
// compared without regard to case; the order of the other fields is kept. "Content-Length" and
// "Transfer-Encoding" stay even when named: the message's framing is no option of one connection.
void http_SetConnectionClose(std::vector<HttpHeaderPair>* pvecHeaders);
// prefix + name + ": " + value + suffix for every pair, in order.
std::string http_HeadersToString(const std::vector<HttpHeaderPair>& vec, const char* szPrefix,
                                 const char* szSuffix);
// Bytes 0x20..0x7E, TAB, CR and LF copied, every other byte written as '.'.
std::string http_PrintableCopy(const char* pData, unsigned uLen);
// Appends the printable copy of as many of the uLen bytes as *pstr lacks to reach uWanted; returns how
// many bytes it took.
unsigned http_GatherBytes(const char* pData, unsigned uLen, unsigned uWanted, std::string* pstr);
std::string http_LowerCopy(const char* szText);
// LF as the two characters "\n" (followed by a real LF when bKeepBreaks), CR as "\r".
std::string http_EscapeLineEnds(const char* szText, bool bKeepBreaks);
