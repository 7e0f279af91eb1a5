#pragma once
// The JSON parser's error record: a message, a code and the piece of text at fault.
//
// pszPos points into the parsed text. After CParser::parse the caller owns that text and keeps it
// alive as long as it reads the position. After parseFile the record itself holds the file's text
// (spText), so the position stays readable for as long as the record, or any copy of it, lives.

#include <memory>
#include <string>

namespace json {

struct SParseError {
    std::string strMessage;
    int iCode = 0;                 // 0 none, 1 the tokenizer failed, 2 to 10 see CParser.h
    const char* pszPos = nullptr;  // first character of the piece at fault; null when there is none
    int iRemaining = 0;            // length of that piece
    std::shared_ptr<const std::string> spText;  // the text pszPos points into, when the record owns it
};

}  // namespace json
