/*
 * Renders byte blocks as printable log text and copies C strings into byte vectors.
 */
#include "foundation/HfDataText.h"

#include <cstring>

std::string hf_DataToPrintable(const char* pData, unsigned uLen, unsigned flags) {
    std::string out;
    out.reserve(uLen);
    const bool bEscape = (flags & HF_PRINTABLE_ESCAPE_EOL) != 0;
    const bool bKeepLf = (flags & HF_PRINTABLE_KEEP_LF) != 0;
    for (unsigned i = 0; i < uLen; ++i) {
        const unsigned char b = static_cast<unsigned char>(pData[i]);
        // CR and LF are handled before the printable range. KEEP_LF is read only inside the escape
        // branch, so flag 2 alone changes nothing.
        if (b == '\r' || b == '\n') {
            if (!bEscape) {
                out.push_back(static_cast<char>(b));
            } else if (b == '\r') {
                out += "\\r";
            } else {
                out += "\\n";
                if (bKeepLf) out.push_back('\n');
            }
        } else if (b >= 0x20 && b <= 0x7E) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('.');
        }
    }
    return out;
}

// Copies strlen(szText) bytes, so the NUL is left out and an empty text gives an empty vector.
std::vector<char> hf_StrToByteVector(const char* szText) { return std::vector<char>(szText, szText + std::strlen(szText)); }
