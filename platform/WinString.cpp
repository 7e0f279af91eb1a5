/*
 * lstrcpynA puts the NUL where copying stopped: "abcdefghij" with limit 8 fills indexes 0 to 6 and
 * puts the NUL at 7. lstrcatA is strcat with null checks.
 */
#include "platform/WinString.h"

#include <cstring>

LPSTR lstrcpynA(LPSTR pszDst, LPCSTR pszSrc, int iMaxLength) {
    if (!pszDst || !pszSrc) return nullptr;
    if (iMaxLength < 1) return pszDst;
    int i = 0;
    for (; i < iMaxLength - 1 && pszSrc[i] != '\0'; ++i) pszDst[i] = pszSrc[i];
    pszDst[i] = '\0';
    return pszDst;
}

LPSTR lstrcatA(LPSTR pszDst, LPCSTR pszSrc) {
    if (!pszDst || !pszSrc) return nullptr;
    std::strcat(pszDst, pszSrc);
    return pszDst;
}
