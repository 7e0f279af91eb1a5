#pragma once
// The tokenizer's error: the first error of a run, with the piece of text at fault. pszPos points into
// the tokenized text and is valid only while that text lives.

#include <string>

namespace json {

struct STokenizeError {
    bool bFailed = false;
    int iCode = 0;  // 1 to 10, see CTokenizer.h
    std::string strMessage;
    const char* pszPos = nullptr;  // first character of the piece at fault
    int iRemaining = 0;            // length of that piece
};

}  // namespace json
