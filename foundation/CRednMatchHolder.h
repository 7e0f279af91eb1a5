#pragma once
// Reads a match-all result (foundation/Redn.h) as pieces of its subject and releases it.
//
// The holder's users set pResult and bOwns themselves; with bOwns set the destructor releases the
// result through Redn_FreeMatchAllResult. The holder cannot be copied, since two copies would release
// the same result. The texts it hands out point into the result's subject, which must outlive them.

#include "foundation/Redn.h"

#include <string>

class CRednMatchHolder {
public:
    CRednMatchHolder() = default;
    CRednMatchHolder(const CRednMatchHolder&) = delete;
    CRednMatchHolder& operator=(const CRednMatchHolder&) = delete;
    ~CRednMatchHolder();

    // Piece nIndex of the subject, counted from 0 over: the non-empty gap before each match, the match
    // itself (its pair 0), and after the last match the non-empty rest up to nSubjectLength. Returns a
    // pointer into the subject with the length in *pnLength and whether the piece is a match in
    // *pbIsMatch; null when nIndex is beyond the last piece or there is no result. With no matches,
    // piece 0 is the whole (non-empty) subject. Asking for the pieces in order costs constant time per
    // piece; a piece before the last one asked for is found by walking from the start again.
    const char* getPiece(int nIndex, int* pnLength, bool* pbIsMatch);

    // The text of stored pair uGroup of match uMatch; "" when there is no such pair or it lies outside
    // the subject. uGroup counts stored pairs (empty and unset groups are not stored), not group
    // numbers.
    std::string groupText(unsigned uMatch, unsigned uGroup) const;

    // Whether the result, its subject and its match array exist, uMatch < numMatches, that match has
    // a pair array and uPair is below its pair count.
    bool hasPair(unsigned uMatch, unsigned uPair) const;

    bool bOwns = false;
    SRednMatchAllResult* pResult = nullptr;

private:
    // Where the walk of getPiece stands: the next piece's number, the match it belongs to, and the
    // subject offset at which its gap starts. Valid for cursorResult only, so a new pResult restarts.
    const SRednMatchAllResult* cursorResult = nullptr;
    int nCursorIndex = 0;
    unsigned uCursorMatch = 0;
    int nCursorOffset = 0;
    bool bCursorInMatch = false;
};
