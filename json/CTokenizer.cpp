#include "json/CTokenizer.h"

#include "json/CDefaultUnicodeConversion.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace json {

namespace {

// The position in this list becomes the keyword token's uSubKind.
const char* const s_apszKeywords[] = {"false", "null", "true"};
// The position in this string becomes the punctuation token's uSubKind: '[' 0, '{' 1, ']' 2, '}'
// 3, ':' 4, ',' 5.
const char s_szPunctuation[] = "[{]}:,";

// Encodes one code point as one to four UTF-8 bytes, chosen by its range; U+00E9 is below 0x800,
// so it becomes 0xC0 | 3 and 0x80 | 0x29. The caller refuses values above 0x10FFFF, so the top
// bits always fit in the four-byte form.
void appendUtf8(std::vector<char>& vecOut, unsigned uCode) {
    if (uCode < 0x80) {
        vecOut.push_back(static_cast<char>(uCode));
    } else if (uCode < 0x800) {
        vecOut.push_back(static_cast<char>(0xC0 | (uCode >> 6)));
        vecOut.push_back(static_cast<char>(0x80 | (uCode & 0x3F)));
    } else if (uCode < 0x10000) {
        vecOut.push_back(static_cast<char>(0xE0 | (uCode >> 12)));
        vecOut.push_back(static_cast<char>(0x80 | ((uCode >> 6) & 0x3F)));
        vecOut.push_back(static_cast<char>(0x80 | (uCode & 0x3F)));
    } else {
        vecOut.push_back(static_cast<char>(0xF0 | (uCode >> 18)));
        vecOut.push_back(static_cast<char>(0x80 | ((uCode >> 12) & 0x3F)));
        vecOut.push_back(static_cast<char>(0x80 | ((uCode >> 6) & 0x3F)));
        vecOut.push_back(static_cast<char>(0x80 | (uCode & 0x3F)));
    }
}

bool isHighSurrogate(unsigned uCode) { return uCode >= 0xD800 && uCode <= 0xDBFF; }
bool isLowSurrogate(unsigned uCode) { return uCode >= 0xDC00 && uCode <= 0xDFFF; }

}  // namespace

template <typename T>
CTokenizer<T>::CTokenizer(unsigned uFlagsIn, IUnicodeSequenceConversion* pConversionIn)
    : pError(std::make_unique<STokenizeError>()),
      uFlags(uFlagsIn),
      pConversion(pConversionIn != nullptr ? pConversionIn : CDefaultUnicodeConversion::instance()) {}

template <typename T>
CTokenizer<T>::~CTokenizer() = default;

template <typename T>
bool CTokenizer<T>::isIdentStart(const T* pCh, T& chOut) {
    const T ch = *pCh;
    if (ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        chOut = ch;
        return true;
    }
    return false;
}

template <typename T>
bool CTokenizer<T>::isIdentChar(const T* pCh, T& chOut) {
    // After the first character, digits are allowed as well, so "a1_b" scans as a single
    // identifier.
    return isIdentStart(pCh, chOut) || isDigit(pCh, chOut);
}

template <typename T>
bool CTokenizer<T>::isWhitespace(const T* pCh) {
    // Only these four characters count as blanks; any other control character is claimed by no
    // scanner and fails with code 1.
    const T ch = *pCh;
    return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t';
}

template <typename T>
bool CTokenizer<T>::isNonZeroDigit(const T* pCh, T& chOut) {
    if (*pCh >= '1' && *pCh <= '9') {
        chOut = *pCh;
        return true;
    }
    return false;
}

template <typename T>
bool CTokenizer<T>::isDigit(const T* pCh, T& chOut) {
    if (*pCh == '0') {
        chOut = *pCh;
        return true;
    }
    return isNonZeroDigit(pCh, chOut);
}

template <typename T>
bool CTokenizer<T>::isHexDigit(const T* pCh, T& chOut) {
    if (isDigit(pCh, chOut)) return true;
    const T ch = *pCh;
    if ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')) {
        chOut = ch;
        return true;
    }
    return false;
}

template <typename T>
void CTokenizer<T>::fail(int iCode, const char* szMessage, const T* pPos, std::ptrdiff_t iLength) {
    pError->bFailed = true;
    pError->iCode = iCode;
    pError->strMessage = szMessage;
    pError->pszPos = pPos;
    pError->iRemaining = iLength > INT_MAX ? INT_MAX : static_cast<int>(iLength);
}

template <typename T>
bool CTokenizer<T>::tokenize(const STextRange& text, std::vector<SToken>& vecTokens) {
    *pError = STokenizeError();
    if (text.uLength == 0) return true;
    const T* p = text.pszText;
    const T* const pEnd = text.pszText + text.uLength;
    while (p < pEnd) {
        SToken token;
        // The order decides overlaps: "true" is tried as a keyword before it can become an
        // identifier, and a quote that scanString leaves unclaimed is claimed by no later scanner.
        EScan eScan = scanString(p, pEnd, token);
        if (eScan == EScan::None) eScan = scanComment(p, pEnd, token);
        if (eScan == EScan::None) eScan = scanNumber(p, pEnd, token);
        if (eScan == EScan::None) eScan = scanPunctuation(p, token);
        if (eScan == EScan::None) eScan = scanKeyword(p, pEnd, token);
        if (eScan == EScan::None) eScan = scanWhitespace(p, pEnd, token);
        if (eScan == EScan::None) eScan = scanIdentifier(p, pEnd, token);
        if (eScan == EScan::Failed) return false;
        if (eScan == EScan::None) {
            // No scanner claimed the position: the error starts there and runs to the end of the
            // text, so "@}" gives length 2.
            fail(1, "Unexpected characters while tokenizing.", p, pEnd - p);
            return false;
        }
        // Every scanner builds a range that starts at p and holds at least one character, so the
        // loop always moves forward.
        p = token.range.pszText + token.range.uLength;
        vecTokens.push_back(std::move(token));
    }
    return true;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanString(const T* p, const T* pEnd, SToken& token) {
    // A double quote always opens a string; a single quote opens one only with JTF_SingleQuotes. A
    // quote that is the text's last character fails with code 4 and length 1.
    const T chQuote = *p;
    if (chQuote != '"' && !(chQuote == '\'' && (uFlags & JTF_SingleQuotes) != 0)) return EScan::None;
    if (p + 1 == pEnd) {
        fail(4, "Unexpected string end (2).", p, 1);
        return EScan::Failed;
    }
    const T* const pContent = p + 1;
    std::vector<char> vecText;
    const T* c = pContent;
    while (c < pEnd) {
        const T ch = *c;
        // Errors inside a string start at its first content character and run up to and including
        // the offending one.
        if (ch == '\n') {
            fail(2, "Newline character inside string.", pContent, c + 1 - pContent);
            return EScan::Failed;
        }
        if (ch == '\t' && (uFlags & JTF_RawTabs) == 0) {
            fail(3, "Tab character inside string.", pContent, c + 1 - pContent);
            return EScan::Failed;
        }
        // The token's range includes both quotes, while vecText holds only the decoded content;
        // uSubKind is 2 for double quotes and 3 for single ones.
        if (ch == chQuote) {
            token.range = STextRange(p, c + 1);
            token.uKind = TK_String;
            token.uSubKind = chQuote == '"' ? 2 : 3;
            token.vecText = std::move(vecText);
            return EScan::Token;
        }
        if (ch != '\\') {
            vecText.push_back(ch);
            ++c;
            continue;
        }
        // A backslash as the text's last character: the error covers the whole content from the
        // first character to the end.
        if (c + 1 == pEnd) {
            fail(4, "Unexpected string end inside escape sequence.", pContent, pEnd - pContent);
            return EScan::Failed;
        }
        const T chEscape = c[1];
        char chDecoded = 0;
        switch (chEscape) {
            case '\\':
                chDecoded = '\\';
                break;
            case '/':
                chDecoded = '/';
                break;
            case 'b':
                chDecoded = 0x08;
                break;
            case 'f':
                chDecoded = 0x0C;
                break;
            case 'n':
                chDecoded = 0x0A;
                break;
            case 'r':
                chDecoded = 0x0D;
                break;
            case 't':
                chDecoded = 0x09;
                break;
            // readUnicodeEscape appends the UTF-8 bytes and reports where decoding stopped, after
            // one escape or a surrogate pair, so continue skips the usual two-character step.
            case 'u': {
                const T* pAfter = nullptr;
                if (!readUnicodeEscape(c + 2, pEnd, vecText, pAfter)) return EScan::Failed;
                c = pAfter;
                continue;
            }
            default:
                // Only the quote that opened the string may be escaped; the other one is no escape.
                if (chEscape != chQuote) {
                    fail(5, "Unknown string escape sequence.", c, 2);
                    return EScan::Failed;
                }
                chDecoded = chQuote;
        }
        vecText.push_back(chDecoded);
        c += 2;
    }
    // No closing quote: no string here, and no later scanner takes the quote either.
    return EScan::None;
}

template <typename T>
bool CTokenizer<T>::readHex4(const T* pHex, const T* pEnd, unsigned& uCode) {
    for (int i = 0; i < 4; ++i) {
        if (pHex + i == pEnd) {
            fail(10, "Unicode sequence has too few characters, 4 required.", pHex, pEnd - pHex);
            return false;
        }
        T chDigit = 0;
        if (!isHexDigit(pHex + i, chDigit)) {
            fail(9, "Unicode sequence contains invalid characters.", pHex, i + 1);
            return false;
        }
    }
    // A conversion other than the default one could answer anything; a negative answer becomes a
    // value above the Unicode range, which the caller refuses.
    uCode = static_cast<unsigned>(pConversion->convert(pHex));
    return true;
}

template <typename T>
bool CTokenizer<T>::readUnicodeEscape(const T* pHex, const T* pEnd, std::vector<char>& vecOut,
                                      const T*& pAfter) {
    unsigned uCode = 0;
    if (!readHex4(pHex, pEnd, uCode)) return false;
    pAfter = pHex + 4;
    if (isHighSurrogate(uCode)) {
        // Characters beyond U+FFFF are written as two escapes, a high and a low surrogate.
        unsigned uLow = 0;
        if (pEnd - pAfter < 2 || pAfter[0] != '\\' || pAfter[1] != 'u') {
            fail(9, "Unicode sequence is an unpaired surrogate.", pHex, 4);
            return false;
        }
        if (!readHex4(pAfter + 2, pEnd, uLow)) return false;
        if (!isLowSurrogate(uLow)) {
            fail(9, "Unicode sequence is an unpaired surrogate.", pHex, 4);
            return false;
        }
        uCode = 0x10000 + ((uCode - 0xD800) << 10) + (uLow - 0xDC00);
        pAfter += 6;
    } else if (isLowSurrogate(uCode)) {
        fail(9, "Unicode sequence is an unpaired surrogate.", pHex, 4);
        return false;
    } else if (uCode > 0x10FFFF) {
        fail(9, "Unicode sequence contains invalid characters.", pHex, 4);
        return false;
    }
    appendUtf8(vecOut, uCode);
    return true;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanComment(const T* p, const T* pEnd, SToken& token) {
    if ((uFlags & JTF_Comments) == 0 || *p != '/' || pEnd - p < 2) return EScan::None;
    if (p[1] == '/') {
        const T* c = p + 2;
        while (c < pEnd && *c != '\n') ++c;
        if (c < pEnd) ++c;  // the LF belongs to the comment
        token.range = STextRange(p, c);
        token.uKind = TK_Comment;
        token.uSubKind = 0;
        return EScan::Token;
    }
    if (p[1] != '*') return EScan::None;
    for (const T* c = p + 2; pEnd - c >= 2; ++c) {
        if (c[0] == '*' && c[1] == '/') {
            token.range = STextRange(p, c + 2);
            token.uKind = TK_Comment;
            token.uSubKind = 1;
            return EScan::Token;
        }
    }
    fail(6, "Multiline comment not terminated.", p, pEnd - p);
    return EScan::Failed;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanNumber(const T* p, const T* pEnd, SToken& token) {
    const T* c = p;
    const bool bNegative = *c == '-';
    if (bNegative) ++c;
    if (c == pEnd) return EScan::None;
    T chDigit = 0;
    std::string strInteger;
    if (*c == '0') {
        strInteger.push_back('0');
        ++c;
    } else if (isNonZeroDigit(c, chDigit)) {
        while (c < pEnd && isDigit(c, chDigit)) {
            strInteger.push_back(chDigit);
            ++c;
        }
    } else {
        return EScan::None;
    }

    std::string strFraction;
    if (c < pEnd && *c == '.') {
        // A '.' must be followed by a digit; the error covers the dot and the character after it,
        // or the dot alone at the end of the text.
        if (c + 1 == pEnd || !isDigit(c + 1, chDigit)) {
            fail(7, "Invalid fraction format, no digit folloe  dot character.", c, c + 1 == pEnd ? 1 : 2);
            return EScan::Failed;
        }
        ++c;
        while (c < pEnd && isDigit(c, chDigit)) {
            strFraction.push_back(chDigit);
            ++c;
        }
    }

    std::string strExponent;
    bool bExponentNegative = false;
    if (c < pEnd && (*c == 'e' || *c == 'E')) {
        // pE keeps the 'e' so that an exponent without digits is reported from there to the end of
        // the text.
        const T* const pE = c++;
        if (c < pEnd && (*c == '+' || *c == '-')) {
            bExponentNegative = *c == '-';
            ++c;
        }
        if (c == pEnd || !isDigit(c, chDigit)) {
            fail(8, "Invalid exponent format, no digits after E character and optional sign.", pE, pEnd - pE);
            return EScan::Failed;
        }
        while (c < pEnd && isDigit(c, chDigit)) {
            strExponent.push_back(chDigit);
            ++c;
        }
    }

    token.range = STextRange(p, c);
    token.uKind = TK_Number;
    token.uSubKind = 0;
    // The digits are passed as strings, with the two signs given apart from them, so no precision
    // is lost before SDecimalNumber receives them.
    token.number.set(strInteger.c_str(), bNegative, strFraction.c_str(), strExponent.c_str(),
                     bExponentNegative);
    return EScan::Token;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanPunctuation(const T* p, SToken& token) {
    for (unsigned u = 0; s_szPunctuation[u] != 0; ++u) {
        if (*p == s_szPunctuation[u]) {
            token.range = STextRange(p, 1u);
            token.uKind = TK_Punctuation;
            token.uSubKind = u;
            return EScan::Token;
        }
    }
    return EScan::None;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanKeyword(const T* p, const T* pEnd, SToken& token) {
    // Each keyword is compared byte for byte against the text, and only when enough characters
    // remain.
    for (unsigned u = 0; u < 3; ++u) {
        const std::ptrdiff_t iLength = static_cast<std::ptrdiff_t>(std::strlen(s_apszKeywords[u]));
        if (pEnd - p < iLength || std::memcmp(p, s_apszKeywords[u], static_cast<size_t>(iLength)) != 0)
            continue;
        T chNext = 0;
        // A letter or '_' right after the keyword makes it part of a longer word, so "nullx" is no
        // keyword and is left to scanIdentifier.
        if (p + iLength < pEnd && isIdentStart(p + iLength, chNext)) continue;
        token.range = STextRange(p, p + iLength);
        token.uKind = TK_Keyword;
        token.uSubKind = u;
        return EScan::Token;
    }
    return EScan::None;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanWhitespace(const T* p, const T* pEnd, SToken& token) {
    const T* c = p;
    while (c < pEnd && isWhitespace(c)) ++c;
    if (c == p) return EScan::None;
    token.range = STextRange(p, c);
    token.uKind = TK_Whitespace;
    return EScan::Token;
}

template <typename T>
typename CTokenizer<T>::EScan CTokenizer<T>::scanIdentifier(const T* p, const T* pEnd, SToken& token) {
    T ch = 0;
    // Needs JTF_Identifiers; the identifier is the longest run of letters, digits and '_' after
    // its first character.
    if ((uFlags & JTF_Identifiers) == 0 || !isIdentStart(p, ch)) return EScan::None;
    const T* c = p + 1;
    while (c < pEnd && isIdentChar(c, ch)) ++c;
    token.range = STextRange(p, c);
    token.uKind = TK_Identifier;
    return EScan::Token;
}

// The char version of every member above is compiled here.
template class CTokenizer<char>;

}  // namespace json
