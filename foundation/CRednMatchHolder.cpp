#include "foundation/CRednMatchHolder.h"

#include <algorithm>

CRednMatchHolder::~CRednMatchHolder() {
    if (bOwns && pResult) Redn_FreeMatchAllResult(pResult);
}

const char* CRednMatchHolder::getPiece(int nIndex, int* pnLength, bool* pbIsMatch) {
    if (nIndex < 0 || !pResult || !pResult->szSubject) return nullptr;
    if (cursorResult != pResult || nIndex < nCursorIndex) {
        cursorResult = pResult;
        nCursorIndex = 0;
        uCursorMatch = 0;
        nCursorOffset = 0;
        bCursorInMatch = false;
    }
    const long long nEnd = std::max(0, pResult->nSubjectLength);

    // Each turn either hands out the next piece or moves past an empty gap or an empty match. Spans
    // are clamped to the subject and to the end of the previous piece, so a result that was not made
    // by a match-all cannot make a piece run backwards or past the subject.
    while (true) {
        long long nStart = 0;
        long long nLength = 0;
        bool bMatch = false;
        if (uCursorMatch < pResult->numMatches && pResult->pMatches) {
            const SRednMatchPairs& match = pResult->pMatches[uCursorMatch];
            if (!match.pPairs || match.uNumPairs == 0) {
                ++uCursorMatch;
                bCursorInMatch = false;
                continue;
            }
            const SRednPair& whole = match.pPairs[0];
            const long long nMatchStart = std::clamp<long long>(whole.nOffset, nCursorOffset, nEnd);
            const long long nMatchEnd =
                std::clamp<long long>(static_cast<long long>(whole.nOffset) + whole.nLength, nMatchStart, nEnd);
            if (!bCursorInMatch) {
                bCursorInMatch = true;
                nStart = nCursorOffset;
                nLength = nMatchStart - nCursorOffset;
            } else {
                bCursorInMatch = false;
                ++uCursorMatch;
                nStart = nMatchStart;
                nLength = nMatchEnd - nMatchStart;
                bMatch = true;
            }
        } else if (nCursorOffset < nEnd) {
            nStart = nCursorOffset;
            nLength = nEnd - nCursorOffset;
        } else {
            return nullptr;
        }
        if (nLength <= 0) continue;

        nCursorOffset = static_cast<int>(nStart + nLength);
        if (nCursorIndex++ < nIndex) continue;
        if (pnLength) *pnLength = static_cast<int>(nLength);
        if (pbIsMatch) *pbIsMatch = bMatch;
        return pResult->szSubject + nStart;
    }
}

bool CRednMatchHolder::hasPair(unsigned uMatch, unsigned uPair) const {
    return pResult && pResult->szSubject && pResult->pMatches && uMatch < pResult->numMatches &&
           pResult->pMatches[uMatch].pPairs && uPair < pResult->pMatches[uMatch].uNumPairs;
}

std::string CRednMatchHolder::groupText(unsigned uMatch, unsigned uGroup) const {
    if (!hasPair(uMatch, uGroup)) return "";
    const SRednPair& pair = pResult->pMatches[uMatch].pPairs[uGroup];
    // A pair outside the subject (a result not made by a match-all) gives no text rather than a read
    // past the subject.
    if (pair.nOffset < 0 || pair.nLength <= 0 ||
        static_cast<long long>(pair.nOffset) + pair.nLength > pResult->nSubjectLength) {
        return "";
    }
    return std::string(pResult->szSubject + pair.nOffset, static_cast<size_t>(pair.nLength));
}
