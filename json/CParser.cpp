/*
 * Parses a JSON text into a CValue tree by recursive descent over a token vector. parse maps its
 * option flags onto tokenizer flags, tokenizes the whole text and drops whitespace and comment
 * tokens; parseRoot then requires one object or array that uses up every token. The parse
 * functions call each other with a token range and a next out-iterator that tells the caller where
 * the consumed tokens end. Errors collect in an SParseError where the first recorded code wins,
 * and uDepth is member state counting open containers across the recursion.
 */
#include "json/CParser.h"

#include "json/CDefaultUnicodeConversion.h"
#include "json/CTokenizer.h"

#include "foundation/HfNumConv.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

namespace json {

namespace {

bool isPunctuation(const SToken& token, unsigned uIndex) {
    return token.uKind == TK_Punctuation && token.uSubKind == uIndex;
}

bool opensContainer(const SToken& token) {
    return isPunctuation(token, JP_OpenBrace) || isPunctuation(token, JP_OpenBracket);
}

// Only the first specific error of a parse is kept.
void record(SParseError& work, int iCode, const char* szMessage, const char* pPos, std::ptrdiff_t iLength) {
    // Keeps the first code, so a deeper failure such as code 10 from parseNested is not replaced
    // by the code 5 that the enclosing parseBody records after it.
    if (work.iCode != 0) return;
    work.iCode = iCode;
    work.strMessage = szMessage;
    work.pszPos = pPos;
    work.iRemaining = iLength > INT_MAX ? INT_MAX : static_cast<int>(iLength);
}

void recordAt(SParseError& work, int iCode, const char* szMessage, const SToken& token) {
    record(work, iCode, szMessage, token.range.pszText, token.range.uLength);
}

// The tokens ran out: the point just after the last one.
void recordEndOfFile(SParseError& work, const SToken* pEnd) {
    // Needs at least one token, which holds because parseRoot returns early on an empty vector;
    // the position is just past the last token, with nothing remaining.
    const SToken& last = pEnd[-1];
    record(work, 2, "Unexpected End of file", last.range.pszText + last.range.uLength, 0);
}

}  // namespace

template <typename T>
CParser<T>::CParser(const unsigned& uFlagsIn)
    : uFlags(uFlagsIn), pConversion(CDefaultUnicodeConversion::instance()) {}

template <typename T>
const SParseError* CParser<T>::getError() const {
    return &error;
}

template <typename T>
const STokenizeError* CParser<T>::getTokenizeError() const {
    return &tokenizeError;
}

template <typename T>
unsigned CParser<T>::depthLimit() const {
    // The first set flag in this order wins; with none, 19 levels pass and a twentieth nested
    // container fails with code 10.
    if ((uFlags & JPF_DepthUnlimited) != 0) return kMaxDepth;
    if ((uFlags & JPF_Depth256) != 0) return 256;
    if ((uFlags & JPF_Depth1024) != 0) return 1024;
    return 19;
}

template <typename T>
bool CParser<T>::parse(const STextRange& text, CValue<T>& root) {
    error = SParseError();
    uDepth = 0;

    unsigned uTokenizerFlags = 0;
    // Only these four options concern the tokenizer; either identifier option turns on identifier
    // tokens, and parseMember and parseScalar decide later where identifiers are accepted.
    if ((uFlags & JPF_SingleQuotes) != 0) uTokenizerFlags |= JTF_SingleQuotes;
    if ((uFlags & (JPF_IdentifierValues | JPF_IdentifierNames)) != 0) uTokenizerFlags |= JTF_Identifiers;
    if ((uFlags & JPF_Comments) != 0) uTokenizerFlags |= JTF_Comments;
    if ((uFlags & JPF_RawTabs) != 0) uTokenizerFlags |= JTF_RawTabs;

    std::vector<SToken> vecTokens;
    CTokenizer<T> tokenizer(uTokenizerFlags, pConversion);
    // A tokenizer failure is reported as code 1 with the tokenizer's own message and position, and
    // the full error is kept for getTokenizeError.
    if (!tokenizer.tokenize(text, vecTokens)) {
        tokenizeError = tokenizer.getError();
        error.strMessage = tokenizeError.strMessage;
        error.iCode = 1;
        error.pszPos = tokenizeError.pszPos;
        error.iRemaining = tokenizeError.iRemaining;
        return false;
    }
    // From here on every parse function sees only meaningful tokens, so lookahead such as first[1]
    // in parseMember is the next real token.
    removeBlankTokens(vecTokens);
    const SToken* pFirst = vecTokens.data();
    return parseRoot(pFirst, pFirst + vecTokens.size(), root);
}

template <typename T>
void CParser<T>::removeBlankTokens(std::vector<SToken>& vecTokens) {
    vecTokens.erase(std::remove_if(vecTokens.begin(), vecTokens.end(),
                                   [](const SToken& token) {
                                       return token.uKind == TK_Whitespace || token.uKind == TK_Comment;
                                   }),
                    vecTokens.end());
}

template <typename T>
bool CParser<T>::parseRoot(TokenIt first, TokenIt end, CValue<T>& root) {
    // Text holding only whitespace or comments ends here with code 8.
    if (first == end) {
        record(error, 8, "Subject empty (after removing whitespaces etc.).", nullptr, 0);
        return false;
    }
    // A separate record lets a nested error win over the generic code 7; a bare scalar root such
    // as 42 fails opensContainer, records nothing, and gets code 7.
    SParseError work;
    TokenIt next = end;
    const bool bOk = opensContainer(*first) && parseNested(first, end, root, next, work);
    if (bOk) {
        // The root must consume every token: for [1] 2 the nested parse stops before 2, and code 9
        // points at it.
        if (next == end) return true;
        recordAt(error, 9, "Characters trailing root object.", *next);
        return false;
    }
    if (work.iCode != 0)
        error = std::move(work);
    else
        recordAt(error, 7, "Failed parsing root object.", *first);
    return false;
}

template <typename T>
bool CParser<T>::parseNested(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work) {
    // Returns false without recording, so the caller picks the message (code 5 or 7).
    if (!opensContainer(*first)) return false;
    bool bOk = false;
    // uDepth counts this container; the decrement after the branch runs on every path, so depth
    // stays balanced whether the body succeeds or not.
    if (++uDepth > depthLimit()) {
        recordAt(work, 10, "Object nesting exceeded maximum allowed.", *first);
    } else {
        const bool bObject = isPunctuation(*first, JP_OpenBrace);
        // The type is set before the body is read, so {} and [] still become an empty object or
        // array.
        if (bObject)
            value.setObject(true);
        else
            value.setArray(true);
        if (first + 1 == end)
            recordAt(work, 2, "Unexpected End of file", *first);
        else
            bOk = parseBody(first + 1, end, bObject ? JP_CloseBrace : JP_CloseBracket, value, next, work);
    }
    --uDepth;
    return bOk;
}

template <typename T>
bool CParser<T>::parseBody(TokenIt first, TokenIt end, unsigned uClose, CValue<T>& container, TokenIt& next,
                           SParseError& work) {
    const bool bArray = uClose == JP_CloseBracket;
    TokenIt it = first;
    if (isPunctuation(*it, uClose)) {
        next = it + 1;
        return true;
    }
    for (unsigned uIndex = 0;; ++uIndex) {
        if (it == end) {
            recordEndOfFile(work, end);
            return false;
        }
        CValue<T> element;
        TokenIt after = it;
        if (bArray) {
            // A scalar is tried first; if parseNested already recorded, say, a depth error, the
            // code 5 recorded here is dropped by record.
            if (!parseScalar(it, element, after) && !parseNested(it, end, element, after, work)) {
                recordAt(work, 5, "Unrecognized value of a variable.", *it);
                return false;
            }
            char szIndex[16];
            hf_U32ToAsciiGrouped(uIndex, szIndex, "", 10, 3, 0, 0);
            element.setName(szIndex);
        } else if (!parseMember(it, end, element, after, work)) {
            return false;
        }
        container.vecChildren.push_back(std::move(element));
        it = after;
        // For [1 the element parses but no token follows, giving code 2 at the end of the last
        // token.
        if (it == end) {
            recordEndOfFile(work, end);
            return false;
        }
        if (isPunctuation(*it, JP_Comma)) {
            ++it;
            // With JPF_TrailingCommas, [1,2,] closes here; without it the loop goes on and the
            // closing token fails as a value (code 5) or, in an object such as {"a":1,}, as a name
            // (code 3).
            if ((uFlags & JPF_TrailingCommas) != 0 && it != end && isPunctuation(*it, uClose)) {
                next = it + 1;
                return true;
            }
            continue;
        }
        if (isPunctuation(*it, uClose)) {
            next = it + 1;
            return true;
        }
        // Anything else after an element, as the 2 in [1 2], stops the container with code 6.
        recordAt(work, 6, "Invalid token while looking for next property.", *it);
        return false;
    }
}

template <typename T>
bool CParser<T>::parseMember(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work) {
    std::vector<T> vecName;
    // A string name uses the token's decoded text, an identifier name its raw source characters.
    if (first->uKind == TK_String) {
        vecName = first->vecText;
    } else if (first->uKind == TK_Identifier && (uFlags & JPF_IdentifierNames) != 0) {
        vecName.assign(first->range.pszText, first->range.pszText + first->range.uLength);
    } else {
        recordAt(work, 3, "Invalid property name.", *first);
        return false;
    }
    if (first + 1 == end) {
        recordEndOfFile(work, end);
        return false;
    }
    if (!isPunctuation(first[1], JP_Colon)) {
        recordAt(work, 4, "No clon after property name.", first[1]);
        return false;
    }
    if (first + 2 == end) {
        recordEndOfFile(work, end);
        return false;
    }
    if (!parseValue(first + 2, end, value, next, work)) return false;
    value.setName(vecName);
    return true;
}

template <typename T>
bool CParser<T>::parseValue(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work) {
    if (parseScalar(first, value, next) || parseNested(first, end, value, next, work)) return true;
    recordAt(work, 5, "Unrecognized value of a variable.", *first);
    return false;
}

template <typename T>
bool CParser<T>::parseScalar(TokenIt first, CValue<T>& value, TokenIt& next) {
    // Callers guarantee first is before end; a scalar is always one token, so next becomes first +
    // 1 on success.
    const SToken& token = *first;
    switch (token.uKind) {
        case TK_Keyword:
            value.setLiteral(std::vector<T>(token.range.pszText, token.range.pszText + token.range.uLength));
            break;
        case TK_String:
            value.setString(token.vecText, token.uSubKind);
            break;
        case TK_Number: {
            bool bInteger = false;
            int64_t iiInteger = 0;
            double dDouble = 0;
            convertNumber(token.number, bInteger, iiInteger, dDouble);
            if (bInteger)
                value.setInt64(iiInteger);
            else
                value.setDouble(dDouble);
            value.uQuote = JQ_Bare;
            break;
        }
        case TK_Identifier:
            // Identifiers as values need JPF_IdentifierValues; without it they fall through to
            // parseNested and then code 5.
            if ((uFlags & JPF_IdentifierValues) == 0) return false;
            value.setString(token.range, JQ_Bare);
            break;
        default:
            return false;
    }
    next = first + 1;
    return true;
}

template <typename T>
void CParser<T>::convertNumber(const SDecimalNumber& number, bool& bInteger, int64_t& iiInteger,
                               double& dDouble) {
    // Integer path: no fraction and no negative exponent. For 12e2 the loop multiplies 12 twice to
    // 1200; a zero mantissa stops the loop at once, so 0e999999 is 0.
    if (number.uuFraction == 0 && number.iiExponent >= 0) {
        bInteger = true;
        // The magnitude may reach 2^63 for a negative value. A non-zero value leaves the range after
        // at most 19 multiplications, so the loop never runs once per unit of a huge exponent.
        const uint64_t uuLimit = number.bNegative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
        uint64_t uuMagnitude = number.uuInteger;
        bool bBeyond = uuMagnitude > uuLimit;
        for (int64_t i = 0; !bBeyond && uuMagnitude != 0 && i < number.iiExponent; ++i) {
            // Checking limit/10 before multiplying keeps uuMagnitude from wrapping: 1e19 reaches
            // 10^18, which exceeds limit/10, so it saturates to INT64_MAX, and -1e19 to INT64_MIN.
            if (uuMagnitude > uuLimit / 10)
                bBeyond = true;
            else
                uuMagnitude *= 10;
        }
        if (bBeyond)
            iiInteger = number.bNegative ? INT64_MIN : INT64_MAX;
        else
            iiInteger =
                number.bNegative ? static_cast<int64_t>(0 - uuMagnitude) : static_cast<int64_t>(uuMagnitude);
        dDouble = static_cast<double>(iiInteger);
        return;
    }

    bInteger = false;
    // The number is rebuilt as text from its parts so that from_chars does the rounding; 5e-1
    // becomes 5E-1.
    std::string strText;
    if (number.bNegative) strText.push_back('-');
    strText += number.strInteger.empty() ? std::string("0") : number.strInteger;
    if (!number.strFraction.empty()) strText += "." + number.strFraction;
    if (!number.strExponent.empty()) {
        strText.push_back('E');
        if (number.iiExponent < 0) strText.push_back('-');
        strText += number.strExponent;
    }
    const std::from_chars_result res =
        std::from_chars(strText.data(), strText.data() + strText.size(), dDouble);
    // from_chars leaves dDouble unchanged when out of range, which is handled below; every other
    // result returns as it is.
    if (res.ec != std::errc::result_out_of_range) return;
    // Beyond the double range: infinite when the value is too large, 0 when too small, as the C
    // runtime's conversion answers. The decimal position of the first significant digit tells which;
    // out of range it lies hundreds of places from 0, so double arithmetic decides it safely.
    double dPosition = static_cast<double>(number.iiExponent);
    // Examples: 123e400 gives position 400 + 2 = 402, so HUGE_VAL; 0.0001e-400 has three leading
    // zeros, giving -400 - 4 = -404, so 0.
    if (number.uuInteger != 0) {
        dPosition += static_cast<double>(number.strInteger.size()) - 1;
    } else {
        const size_t uZeros = number.strFraction.find_first_not_of('0');
        dPosition -=
            static_cast<double>(uZeros == std::string::npos ? number.strFraction.size() : uZeros) + 1;
    }
    dDouble = dPosition > 0 ? HUGE_VAL : 0.0;
    if (number.bNegative) dDouble = -dDouble;
}

// Only CParser<char> is instantiated here; since the members are defined in this file, other
// character types have no definitions to link against.
template class CParser<char>;

}  // namespace json
