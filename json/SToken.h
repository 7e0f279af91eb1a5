#pragma once
// One token of a JSON text. The range points into the tokenized text and is valid only while that
// text lives; the decoded string and the number parts are the token's own.

#include "json/SDecimalNumber.h"
#include "json/STextRange.h"

#include <vector>

namespace json {

// Token kinds (SToken::uKind).
enum : unsigned {
    TK_Keyword = 1,      // false, null, true; uSubKind is the index in that order
    TK_Whitespace = 2,   // a run of blanks
    TK_Punctuation = 3,  // uSubKind: 0 '[', 1 '{', 2 ']', 3 '}', 4 ':', 5 ','
    TK_String = 4,       // quotes included in the range; uSubKind 2 double, 3 single quotes
    TK_Comment = 5,      // uSubKind 0 line comment (through its LF), 1 block comment
    TK_Number = 6,
    TK_Identifier = 7,
};

// Punctuation indexes (SToken::uSubKind of TK_Punctuation).
enum : unsigned {
    JP_OpenBracket = 0,
    JP_OpenBrace = 1,
    JP_CloseBracket = 2,
    JP_CloseBrace = 3,
    JP_Colon = 4,
    JP_Comma = 5,
};

struct SToken {
    STextRange range;
    unsigned uKind = 0;
    std::vector<char> vecText;  // TK_String: the decoded characters between the quotes
    SDecimalNumber number;      // TK_Number: the parts of the number
    unsigned uSubKind = 0;
};

}  // namespace json
