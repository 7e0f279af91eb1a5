#pragma once
// A tolerant JSON parser: tokenizes the whole text (CTokenizer), drops blanks and comments, and parses
// the rest by recursive descent into the caller's root value. Option bits switch the grammar's
// extensions on and choose the nesting limit. A failure is a false result with the error record
// filled; nothing is printed.
//
// Errors (SParseError::iCode and message; the piece at fault is the token named, unless told):
//   1 the tokenizer's message, position and length (getTokenizeError() holds the tokenizer's record)
//   2 "Unexpected End of file"    an opening bracket that is the last token; or, when the tokens end
//                                 inside a container or after a member name or its ':', the point
//                                 just after the last token, length 0
//   3 "Invalid property name."    where a member name was expected
//   4 "No clon after property name."  the token after the member name
//   5 "Unrecognized value of a variable."  where a value was expected
//   6 "Invalid token while looking for next property."  neither ',' nor the closing bracket
//   7 "Failed parsing root object."  the first token, when it opens no object or array
//   8 "Subject empty (after removing whitespaces etc.)."  null position, length 0
//   9 "Characters trailing root object."  the first token after the root's closing bracket
//  10 "Object nesting exceeded maximum allowed."  the opening bracket that exceeds the limit
//
// Nesting: 19 levels (the root included) without a depth bit; JPF_Depth256 256 levels, else
// JPF_Depth1024 1024. JPF_DepthUnlimited also stops at 1024 levels: each level takes a level of the
// parser's recursion and of the tree's copy and destruction, so the limit keeps any input from
// exhausting the stack.
//
// Numbers: a number without a non-zero fraction digit and without a negative exponent is an integer
// (1e2 is 100, 1.000 is 1), saturated at the 64-bit limits when it is beyond them; any other number is
// a double read in the C locale whatever locale the process runs in, infinite beyond the double range
// (its iiValue then saturated).

#include "json/CValue.h"
#include "json/IUnicodeSequenceConversion.h"
#include "json/SDecimalNumber.h"
#include "json/SParseError.h"
#include "json/STextRange.h"
#include "json/SToken.h"
#include "json/STokenizeError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace json {

// Parser option bits; the configuration readers pass 0xFFFFFFFF.
enum : unsigned {
    JPF_SingleQuotes = 0x001,      // strings may be single-quoted
    JPF_IdentifierValues = 0x002,  // a bare identifier in a value's place is a string value (uQuote 1)
    JPF_IdentifierNames = 0x004,   // a bare identifier may be a member name
    JPF_TrailingCommas = 0x008,    // a comma right before a closing bracket is accepted
    JPF_Comments = 0x010,          // line and block comments wherever blanks may stand
    JPF_Depth256 = 0x040,
    JPF_Depth1024 = 0x080,
    JPF_DepthUnlimited = 0x100,  // no limit of its own; the parser's ceiling of 1024 levels applies
    JPF_RawTabs = 0x200,         // raw TAB characters inside strings
};

template <typename T>
class CParser {
  public:
    // The deepest nesting any option allows.
    static constexpr unsigned kMaxDepth = 1024;

    explicit CParser(const unsigned& uFlagsIn);
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    virtual ~CParser() = default;

    // Parses the text into root, which should be a fresh value. True on success with the error record
    // in its constructed state. False on failure with the error record filled; root may then hold the
    // members completed before the error. Error positions point into the caller's text.
    bool parse(const STextRange& text, CValue<T>& root);

    virtual const SParseError* getError() const;
    // The tokenizer's record of the last parse whose tokenizing failed.
    virtual const STokenizeError* getTokenizeError() const;

  private:
    using TokenIt = const SToken*;

    void removeBlankTokens(std::vector<SToken>& vecTokens);
    bool parseRoot(TokenIt first, TokenIt end, CValue<T>& root);
    bool parseBody(TokenIt first, TokenIt end, unsigned uClose, CValue<T>& container, TokenIt& next,
                   SParseError& work);
    bool parseMember(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work);
    bool parseValue(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work);
    bool parseScalar(TokenIt first, CValue<T>& value, TokenIt& next);
    bool parseNested(TokenIt first, TokenIt end, CValue<T>& value, TokenIt& next, SParseError& work);
    static void convertNumber(const SDecimalNumber& number, bool& bInteger, int64_t& iiInteger,
                              double& dDouble);
    unsigned depthLimit() const;

    SParseError error;
    STokenizeError tokenizeError;
    unsigned uFlags;
    IUnicodeSequenceConversion* pConversion;
    unsigned uDepth = 0;
};

extern template class CParser<char>;

}  // namespace json
