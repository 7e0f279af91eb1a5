/*
 * Compare, search, last-character lookup, trim and copy helpers for C texts. hf_StrNCompare and
 * hf_StrFindN build one of the two predicates on their own stack and hand it to the
 * predicate-driven versions. findPred tries hf_StrNComparePred at each start position. Both trim
 * functions test characters with inSet.
 */
#include "foundation/HfStr.h"

#include <cstring>

namespace {

// A NUL is never in the set. strchr would otherwise find the terminator of szChars, and the trim
// loops would then run past the end of the text.
bool inSet(char ch, const char* szChars) {
    if (szChars == nullptr || ch == '\0') {
        return false;
    }
    return std::strchr(szChars, ch) != nullptr;
}

}  // namespace

int hf_StrNCompare(const char* a, const char* b, unsigned n, bool bCaseInsensitive) {
    if (bCaseInsensitive) {
        const hef::HfCCharCaseInsensitivePred<char> pred;
        return hf_StrNComparePred(a, b, n, &pred);
    }
    const hef::HfCCharDfltPred<char> pred;
    return hf_StrNComparePred(a, b, n, &pred);
}

int hf_StrNComparePred(const char* a, const char* b, unsigned n, const hef::HfICharPredicate<char>* pPred) {
    if (n == 0) {
        return 0;
    }
    unsigned i = 0;
    // The walk stops on the first unequal pair, on a's NUL, or at index n - 1, so no text is read
    // beyond n characters. For "ab" against "abc" with n 5, it stops at i 2, where NUL meets 'c'.
    while (pPred->isEqual(a + i, b + i) && a[i] != '\0' && i + 1 < n) {
        ++i;
    }
    // The pair at the stopping index decides the result. The pair is still equal only when a ended
    // together with b or the n-th character matched.
    if (pPred->isEqual(a + i, b + i)) {
        return 0;
    }
    // At "ab" against "abc", NUL orders before 'c', giving -1.
    return pPred->isLess(a + i, b + i) ? -1 : 1;
}

namespace {

const char* findPred(const char* pText, unsigned uLen, const char* pNeedle, unsigned uNeedleLen,
                     const hef::HfICharPredicate<char>* pPred) {
    if (pText == nullptr) {
        return nullptr;
    }
    for (unsigned uPos = 0;; ++uPos) {
        // A match must fit inside uLen. With uLen 10 and a needle of 5, the last start tried is 5.
        // uLeft 0 stops the search before any compare, so an empty needle finds nothing at the end
        // or in an empty text.
        const unsigned uLeft = uLen - uPos;
        if (uLeft == 0 || uLeft < uNeedleLen) {
            return nullptr;
        }
        // With uNeedleLen 0 the compare returns 0 at once, so an empty needle matches at position
        // 0.
        if (hf_StrNComparePred(pText + uPos, pNeedle, uNeedleLen, pPred) == 0) {
            return pText + uPos;
        }
    }
}

}  // namespace

const char* hf_StrFindN(const char* pText, unsigned uLen, const char* pNeedle, unsigned uNeedleLen,
                        bool bCaseInsensitive) {
    if (bCaseInsensitive) {
        const hef::HfCCharCaseInsensitivePred<char> pred;
        return findPred(pText, uLen, pNeedle, uNeedleLen, &pred);
    }
    const hef::HfCCharDfltPred<char> pred;
    return findPred(pText, uLen, pNeedle, uNeedleLen, &pred);
}

const char* hf_StrFindPred(const char* szText, const char* szNeedle,
                           const hef::HfICharPredicate<char>* pPred) {
    if (szText == nullptr) {
        return nullptr;
    }
    // A null needle counts as the empty needle.
    const unsigned uNeedleLen = szNeedle == nullptr ? 0 : static_cast<unsigned>(std::strlen(szNeedle));
    return findPred(szText, static_cast<unsigned>(std::strlen(szText)), szNeedle, uNeedleLen, pPred);
}

const char* hf_StrRChr(const char* szText, const char* pCh) {
    if (szText == nullptr || pCh == nullptr || *pCh == '\0') {
        return nullptr;
    }
    // The walk starts at the terminator and moves back, so the first hit is the last occurrence;
    // szText itself is the last position checked.
    for (const char* p = szText + std::strlen(szText); p != szText;) {
        --p;
        if (*p == *pCh) {
            return p;
        }
    }
    return nullptr;
}

std::string hf_StrTrimRight(const char* szText, const char* szChars) {
    std::string str = szText == nullptr ? std::string() : std::string(szText);
    while (!str.empty() && inSet(str.back(), szChars)) {
        str.pop_back();
    }
    return str;
}

std::string hf_StrTrimSet(const char* szText, const char* szChars) {
    if (szText == nullptr) {
        return std::string();
    }
    const char* pBegin = szText;
    while (inSet(*pBegin, szChars)) {
        ++pBegin;
    }
    const char* pEnd = pBegin + std::strlen(pBegin);
    // The pBegin guard ends the loop when every character was in the set, giving the empty string.
    while (pEnd != pBegin && inSet(pEnd[-1], szChars)) {
        --pEnd;
    }
    return std::string(pBegin, pEnd);
}

std::string hf_StrFromPtrLen(const char* p, int nLen) {
    if (p == nullptr) {
        return std::string();
    }
    // A negative length measures the text up to its NUL, which drops anything after an embedded
    // NUL.
    if (nLen < 0) {
        return std::string(p);
    }
    return std::string(p, static_cast<std::size_t>(nLen));
}

char* hf_StrCpy(char* szDst, const char* szSrc) { return std::strcpy(szDst, szSrc); }

char* hf_StrCat(char* szDst, const char* szSrc) { return std::strcat(szDst, szSrc); }
