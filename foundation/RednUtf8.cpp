#include "foundation/RednUtf8.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed character at p (below pEnd, whose first byte is not ASCII), or 0 when
// none starts there. The second byte's range excludes the overlong forms (after 0xE0 and 0xF0), the
// surrogates (after 0xED) and the code points above U+10FFFF (after 0xF4).
size_t characterLength(const unsigned char* p, const unsigned char* pEnd) {
    const unsigned char c = p[0];
    size_t uLength = 0;
    unsigned char uSecondMin = 0x80;
    unsigned char uSecondMax = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        uLength = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        uLength = 3;
        if (c == 0xE0) uSecondMin = 0xA0;
        if (c == 0xED) uSecondMax = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        uLength = 4;
        if (c == 0xF0) uSecondMin = 0x90;
        if (c == 0xF4) uSecondMax = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(pEnd - p) < uLength) return 0;
    if (p[1] < uSecondMin || p[1] > uSecondMax) return 0;
    for (size_t i = 2; i < uLength; ++i) {
        if (!isContinuation(p[i])) return 0;
    }
    return uLength;
}

}  // namespace

bool Redn_IsValidUtf8(const char* pText, size_t uLength) {
    const auto* p = reinterpret_cast<const unsigned char*>(pText);
    const unsigned char* pEnd = p + uLength;
    while (p < pEnd) {
        // Runs of ASCII, the bulk of most texts, are passed eight bytes at a time.
        while (pEnd - p >= 8) {
            uint64_t uuWord = 0;
            std::memcpy(&uuWord, p, sizeof(uuWord));
            if (uuWord & kHighBits) break;
            p += 8;
        }
        if (p == pEnd) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const size_t uCharacter = characterLength(p, pEnd);
        if (uCharacter == 0) return false;
        p += uCharacter;
    }
    return true;
}
