#pragma once
// The line collector: received bytes are fed in whatever portions they arrive and collected as text
// until a terminator text (such as "\r\n") has been collected. A run of non-printable bytes longer than
// the collector's limit, or a line longer than its optional maximum length, refuses the input.
//
// The predicate decides which bytes are printable and what is appended for each byte. The collector
// does not own it; it must outlive the collector and every copy of it. A null predicate stands for the
// program's one default predicate.

#include <string>

namespace hef {

// Character policy of the collector. Bytes are passed as they were received; implementations must not
// hand a negative char to the C character tests.
class HfIStringFromDataPred {
public:
    virtual bool isPrintable(char ch) = 0;
    virtual char mapChar(char ch) = 0;

protected:
    ~HfIStringFromDataPred() = default;
};

// Printable: 0x20 to 0x7E (the C locale's printable class, whatever locale is set), TAB, LF and CR.
// Every other byte, 0x80 to 0xFF included, is not printable and is appended as ".".
class _CDfltCharPred : public HfIStringFromDataPred {
public:
    constexpr _CDfltCharPred() = default;
    bool isPrintable(char ch) override;
    char mapChar(char ch) override;
};

// The default predicate; constant-initialised, so it is usable from any static initialiser.
extern _CDfltCharPred g_DfltCharPred;

class HfCStringFromData {
public:
    // uMaxLineLen 0: lines of any length. Otherwise strText never grows beyond uMaxLineLen bytes
    // (terminator included): the byte that would make it longer is refused like a non-printable run.
    explicit HfCStringFromData(unsigned uMaxNonPrintRun, HfIStringFromDataPred* pPred = nullptr,
                               unsigned uMaxLineLen = 0);

    // Starts a new line: empties the text, ends the run of non-printable bytes and clears the
    // too-long mark.
    void reset();

    // Collects bytes of pData[0..uLen) until the last strlen(szTerminator) collected characters equal
    // szTerminator (compared with the mapped text; the terminator stays in strText). *puConsumed
    // receives the number of bytes taken, *pbFound whether the terminator was reached; the bytes after
    // it are left to the caller. Returns false when the input is refused: the refused byte is neither
    // appended nor counted and strText keeps what was collected before. After a refusal the collector
    // must be reset before it is fed again. No argument may be null. An empty terminator is found after
    // the first byte.
    bool feed(const char* pData, unsigned uLen, const char* szTerminator, unsigned* puConsumed, bool* pbFound);

    // Whether the last refusal was for the line length (false after a refused non-printable run).
    bool lineTooLong() const { return bLineTooLong; }

    unsigned uMaxNonPrintRun;
    std::string strText;
    unsigned uNonPrintRun;
    HfIStringFromDataPred* pPred;
    unsigned uMaxLineLen;
    bool bLineTooLong;
};

}  // namespace hef
