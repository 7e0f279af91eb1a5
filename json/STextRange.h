#pragma once
// A piece of text that the holder does not own: a first character and a length. The piece need not
// end with a NUL and may hold NUL characters; whoever builds one keeps the characters alive for as
// long as the range is used.

namespace json {

struct STextRange {
    STextRange() = default;
    STextRange(const char* pszTextIn, unsigned uLengthIn) : pszText(pszTextIn), uLength(uLengthIn) {}
    // The characters from pFirst up to, not including, pLast; pLast must not lie before pFirst.
    STextRange(const char* pFirst, const char* pLast)
        : pszText(pFirst), uLength(static_cast<unsigned>(pLast - pFirst)) {}

    const char* pszText = nullptr;
    unsigned uLength = 0;
};

}  // namespace json
