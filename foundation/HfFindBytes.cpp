#include "foundation/HfFindBytes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Whether the uCount bytes at pA and pB are equal; the bytes between a candidate's first and last byte
// are few for the needles of rewriting items, fewer than a call of the C library's compare costs.
bool equalBytes(const char* pA, const char* pB, std::size_t uCount) {
    for (std::size_t i = 0; i < uCount; ++i)
        if (pA[i] != pB[i]) return false;
    return true;
}

// The scalar search from pFrom on, for the starts that the blocks below leave.
std::size_t findFrom(const char* pHaystack, std::size_t uHaystack, const char* pFrom, const char* pNeedle,
                     std::size_t uNeedle) {
    const char* const pLastStart = pHaystack + (uHaystack - uNeedle);
    while (pFrom <= pLastStart) {
        const void* pFirst = std::memchr(pFrom, pNeedle[0], static_cast<std::size_t>(pLastStart - pFrom) + 1);
        if (!pFirst) break;
        const char* pAt = static_cast<const char*>(pFirst);
        if (std::memcmp(pAt + 1, pNeedle + 1, uNeedle - 1) == 0)
            return static_cast<std::size_t>(pAt - pHaystack);
        pFrom = pAt + 1;
    }
    return kHfBytesNotFound;
}

}  // namespace

std::size_t hf_FindBytes(const char* pHaystack, std::size_t uHaystack, const char* pNeedle,
                         std::size_t uNeedle) {
    if (uNeedle == 0) return 0;
    if (uNeedle > uHaystack) return kHfBytesNotFound;
    const char* pFrom = pHaystack;
#if defined(__SSE2__)
    // Sixteen starts at a time: a start is a candidate when the needle's first and last bytes are where
    // they belong, which leaves few of them to compare in full even where the first byte is common.
    if (uNeedle > 1) {
        const __m128i first = _mm_set1_epi8(pNeedle[0]);
        const __m128i last = _mm_set1_epi8(pNeedle[uNeedle - 1]);
        const char* const pEnd = pHaystack + uHaystack;
        // A block takes the 16 starts from pFrom on, so it reads up to the last byte of a needle at the
        // 16th start: (uNeedle - 1) + 16 bytes must be left. Lengths are compared, not pointers, since
        // a pointer formed past the end is undefined even where nothing is read through it.
        for (; static_cast<std::size_t>(pEnd - pFrom) >= (uNeedle - 1) + 16; pFrom += 16) {
            const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom));
            const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + uNeedle - 1));
            unsigned uMask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
            while (uMask != 0) {
                const unsigned uBit = static_cast<unsigned>(__builtin_ctz(uMask));
                if (equalBytes(pFrom + uBit + 1, pNeedle + 1, uNeedle - 2))
                    return static_cast<std::size_t>(pFrom + uBit - pHaystack);
                uMask &= uMask - 1;
            }
        }
    }
#endif
    return findFrom(pHaystack, uHaystack, pFrom, pNeedle, uNeedle);
}
