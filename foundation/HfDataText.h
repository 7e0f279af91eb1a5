#pragma once
// Byte blocks turned into text for logs, and texts turned into byte vectors for outgoing data.

#include <vector>
#include <string>

// Flags of hf_DataToPrintable.
enum : unsigned {
    HF_PRINTABLE_ESCAPE_EOL = 1u,   // CR and LF become the two-character texts "\r" and "\n"
    HF_PRINTABLE_KEEP_LF = 2u,      // with HF_PRINTABLE_ESCAPE_EOL: a real LF follows each "\n"
};

// A printable copy of pData[0..uLen): 0x20 to 0x7E are kept (the C locale's printable class, whatever
// locale is set), CR and LF are kept or escaped as the flags say, every other byte (TAB, NUL, 0x7F to
// 0xFF included) becomes ".". pData may be null only when uLen is 0.
std::string hf_DataToPrintable(const char* pData, unsigned uLen, unsigned flags);

// The characters of the NUL-terminated szText, without the NUL. szText must not be null.
std::vector<char> hf_StrToByteVector(const char* szText);
