#pragma once
// Cuts a JSON text into tokens in one pass: keywords, blanks, punctuation, strings (decoded), comments,
// numbers (split into their parts) and bare identifiers. Option bits widen the grammar. The run stops
// at the first error, which is kept in the tokenizer's error record.
//
// The text is 8-bit characters of a known length; nothing is read beyond it and no NUL after it is
// needed. Token ranges and the error position point into that text. A \u escape is decoded to the
// UTF-8 bytes of its code point, and an escaped surrogate pair to the one code point it stands for.
//
// Errors (STokenizeError::iCode, message, piece at fault):
//   1 "Unexpected characters while tokenizing."   the current character through the end of the text
//   2 "Newline character inside string."          after the opening quote through the LF
//   3 "Tab character inside string."              after the opening quote through the TAB
//   4 "Unexpected string end inside escape sequence."  after the opening quote to the end of the text
//   4 "Unexpected string end (2)."                the opening quote when it is the last character
//   5 "Unknown string escape sequence."           the backslash and the character after it
//   6 "Multiline comment not terminated."         the comment's '/' to the end of the text
//   7 "Invalid fraction format, no digit folloe  dot character."  the '.' and the character after it
//   8 "Invalid exponent format, no digits after E character and optional sign."  the 'e' to the end
//   9 "Unicode sequence contains invalid characters."  after the 'u' through the failing character
//   9 "Unicode sequence is an unpaired surrogate."     the four hex digits of the surrogate
//  10 "Unicode sequence has too few characters, 4 required."  after the 'u' to the end of the text
//
// A string that runs to the end of the text without its closing quote is error 1 at the quote.
//
// The character classes are virtual so that a derived tokenizer can widen one; isIdentChar,
// isDigit and isHexDigit are built on the others through the virtual table.

#include "json/IUnicodeSequenceConversion.h"
#include "json/STextRange.h"
#include "json/SToken.h"
#include "json/STokenizeError.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace json {

// Tokenizer option bits.
enum : unsigned {
    JTF_SingleQuotes = 0x01,  // a single quote also opens a string, closed by the next unescaped one
    JTF_Identifiers = 0x02,   // bare identifiers are tokens
    JTF_Comments = 0x04,      // line comments (// through LF) and block comments
    JTF_RawTabs = 0x10,       // a raw TAB inside a string is taken as a character
};

template <typename T>
class CTokenizer {
  public:
    // pConversionIn is not owned and must outlive the tokenizer; null means the shared default.
    CTokenizer(unsigned uFlagsIn, IUnicodeSequenceConversion* pConversionIn);
    CTokenizer(const CTokenizer&) = delete;
    CTokenizer& operator=(const CTokenizer&) = delete;
    virtual ~CTokenizer();

    // Appends the tokens of the text to vecTokens in text order. True when the whole text was cut
    // (an empty text gives no tokens). False at the first error, with getError() filled; the tokens
    // cut before it stay in the vector.
    bool tokenize(const STextRange& text, std::vector<SToken>& vecTokens);
    const STokenizeError& getError() const { return *pError; }

    // Character classes; the output receives the character when the test succeeds.
    virtual bool isIdentStart(const T* pCh, T& chOut);    // _ a-z A-Z
    virtual bool isIdentChar(const T* pCh, T& chOut);     // isIdentStart or isDigit
    virtual bool isWhitespace(const T* pCh);              // space CR LF TAB
    virtual bool isNonZeroDigit(const T* pCh, T& chOut);  // 1-9
    virtual bool isDigit(const T* pCh, T& chOut);         // 0 or isNonZeroDigit
    virtual bool isHexDigit(const T* pCh, T& chOut);      // isDigit, a-f, A-F

  private:
    enum class EScan { None, Token, Failed };

    EScan scanString(const T* p, const T* pEnd, SToken& token);
    EScan scanComment(const T* p, const T* pEnd, SToken& token);
    EScan scanNumber(const T* p, const T* pEnd, SToken& token);
    EScan scanPunctuation(const T* p, SToken& token);
    EScan scanKeyword(const T* p, const T* pEnd, SToken& token);
    EScan scanWhitespace(const T* p, const T* pEnd, SToken& token);
    EScan scanIdentifier(const T* p, const T* pEnd, SToken& token);
    bool readHex4(const T* pHex, const T* pEnd, unsigned& uCode);
    bool readUnicodeEscape(const T* pHex, const T* pEnd, std::vector<char>& vecOut, const T*& pAfter);
    void fail(int iCode, const char* szMessage, const T* pPos, std::ptrdiff_t iLength);

    std::unique_ptr<STokenizeError> pError;
    unsigned uFlags;
    IUnicodeSequenceConversion* pConversion;
};

extern template class CTokenizer<char>;

}  // namespace json
