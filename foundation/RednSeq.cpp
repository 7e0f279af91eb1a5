/*
 * Matches sequence templates: plain pattern text mixed with "[:alternatives:]" groups, each group
 * optionally followed by a quantifier. Redn_SeqParse cuts a template into segments,
 * Redn_SeqSplitAlternatives cuts a group's text into alternatives, and Redn_SeqMatchGroup repeats
 * a group. Redn_SeqMatch chains the segments from a moving cursor, and Redn_SeqMatchAll repeats
 * that chain along the subject. Every piece is searched by Redn_CompileAndMatchAll on the text
 * from the cursor on, and its offsets are shifted back onto the caller's subject. Results are
 * built in the layout that Redn_FreeMatchAllResult releases.
 */
#include "foundation/RednSeq.h"

#include "foundation/CRednMatchHolder.h"
#include "foundation/HfStr.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Trimmed from both ends of every segment and alternative; a piece that trims to nothing is
// dropped.
constexpr const char* kBlanks = " \r\n\t";

// "*", "+", "{n}", "{n,}", "{n,m}" and "{n,m,letters}" at the start of the text behind ":]".
constexpr const char* kQuantifier =
    "(?ix)(?:^([\\*\\+]))|(?:^ \\{ (\\d+) (?: \\, (?: (\\d+|-1) (?: \\, (\\w+)|) |) |) \\} )";

using PairList = std::vector<SRednPair>;

// The same length rule as Redn_SubjectLength: nLength when 0 or more, else the text up to the NUL
// capped at INT_MAX, and 0 for a null subject.
int subjectLength(const char* szSubject, int nLength) {
    if (!szSubject) return 0;
    if (nLength >= 0) return nLength;
    const size_t uLen = std::strlen(szSubject);
    return uLen > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(uLen);
}

// A decimal count, held within int so that a long digit run cannot overflow.
int readCount(const std::string& strDigits) {
    // strtoll saturates on a long digit run, and the clamp then brings it into int; "-1" yields
    // -1, which callers take as no upper limit.
    const long long n = std::strtoll(strDigits.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// A result in the form Redn_FreeMatchAllResult releases: one match per pair list.
SRednMatchAllResult* makeResult(const char* szSubject, int nLength, const std::vector<PairList>& vecMatches) {
    // The empty braces value-initialize, so an empty match list leaves pMatches null and
    // numMatches, bHasMoreMatches and bLimitHit at 0.
    auto* pResult = new SRednMatchAllResult{};
    pResult->szSubject = szSubject;
    pResult->nSubjectLength = nLength;
    if (vecMatches.empty()) return pResult;
    pResult->pMatches = new SRednMatchPairs[vecMatches.size()];
    pResult->numMatches = static_cast<unsigned>(vecMatches.size());
    for (size_t i = 0; i < vecMatches.size(); ++i) {
        const PairList& pairs = vecMatches[i];
        SRednMatchPairs& match = pResult->pMatches[i];
        match.uNumPairs = static_cast<unsigned>(pairs.size());
        match.pPairs = pairs.empty() ? nullptr : new SRednPair[pairs.size()];
        for (size_t k = 0; k < pairs.size(); ++k) match.pPairs[k] = pairs[k];
    }
    return pResult;
}

// The first match of szPattern in (pText, nLength), or null; the caller releases it.
SRednMatchAllResult* firstMatch(const char* szPattern, const char* pText, int nLength, unsigned uFlags) {
    // A limit of 1 asks for one match only, and a match-all stores only non-empty matches, so a
    // result returned here always has a non-empty whole match at pair 0.
    SRednMatchAllResult* pResult = Redn_CompileAndMatchAll(szPattern, pText, nLength, uFlags, 1);
    if (pResult && pResult->numMatches > 0 && pResult->pMatches[0].uNumPairs > 0) return pResult;
    Redn_FreeMatchAllResult(pResult);
    return nullptr;
}

// Appends the pairs of one match from index uFrom on, moved by nShift.
void appendPairs(const SRednMatchPairs& match, unsigned uFrom, int nShift, PairList* pOut) {
    // nShift turns offsets relative to a piece's subject, which starts at the cursor, into offsets
    // relative to the caller's subject.
    for (unsigned k = uFrom; k < match.uNumPairs; ++k) {
        pOut->push_back(SRednPair{match.pPairs[k].nOffset + nShift, match.pPairs[k].nLength});
    }
}

void addFragment(std::string strText, bool bGroup, std::vector<SRednSeqSegment>* pFragments) {
    pFragments->push_back(SRednSeqSegment{std::move(strText), bGroup, false, 1, 1});
}

// Reads a quantifier at pText and sets the group's counts; returns the characters it takes (0: none).
int readQuantifier(const char* pText, SRednSeqSegment* pGroup) {
    CRednMatchHolder holder;
    holder.pResult = Redn_CompileAndMatchAll(kQuantifier, pText, -1, 0, 1);
    holder.bOwns = true;
    // No quantifier here: nothing is consumed, and the group keeps the counts it was given.
    if (!holder.hasPair(0, 0)) return 0;
    const SRednPair& whole = holder.pResult->pMatches[0].pPairs[0];
    // Pairs skip the groups that did not take part, so pair 1 is "*", "+" or the first count, pair
    // 2 the second count and pair 3 the letters, which can only follow a second count.
    const std::string strFirst = holder.groupText(0, 1);
    if (strFirst == "*") {
        pGroup->nMin = 0;
        pGroup->nMax = -1;
    } else if (strFirst == "+") {
        pGroup->nMin = 1;
        pGroup->nMax = -1;
    } else {
        pGroup->nMin = readCount(strFirst);
        pGroup->nMax = holder.hasPair(0, 2) ? readCount(holder.groupText(0, 2)) : -1;
        // A "c" among the letters makes Redn_SeqMatch report the group's whole span as well as its
        // inner spans.
        pGroup->bCapture = holder.groupText(0, 3).find('c') != std::string::npos;
    }
    // Both branches of kQuantifier start with "^", so the match begins at pText and its end is the
    // number of characters consumed.
    return whole.nOffset + whole.nLength;
}

}  // namespace

bool Redn_SeqParse(const char* szTemplate, std::vector<SRednSeqSegment>* pOut) {
    if (!szTemplate || !pOut) return false;
    std::vector<SRednSeqSegment> vecFragments;
    const char* p = szTemplate;
    while (const char* pOpen = std::strstr(p, "[:")) {
        if (pOpen > p) addFragment(std::string(p, pOpen), false, &vecFragments);
        const char* pClose = std::strstr(pOpen + 2, ":]");
        if (!pClose) return false;
        addFragment(std::string(pOpen + 2, pClose), true, &vecFragments);
        p = pClose + 2;
        // The quantifier must come right after ":]"; text after it stays for the next plain
        // segment.
        p += readQuantifier(p, &vecFragments.back());
    }
    if (*p) addFragment(p, false, &vecFragments);

    for (SRednSeqSegment& fragment : vecFragments) {
        // Trimming comes after parsing, so a group whose text is only blanks is dropped together
        // with its counts.
        fragment.strText = hf_StrTrimSet(fragment.strText.c_str(), kBlanks);
        if (!fragment.strText.empty()) pOut->push_back(std::move(fragment));
    }
    return true;
}

bool Redn_SeqSplitAlternatives(const char* szText, std::vector<std::string>* pOut) {
    if (!szText || !pOut) return false;
    // Starts with one piece; each top-level "(" or ")" opens a new piece, so text outside the
    // parentheses becomes an alternative too. For example, "(ab) x (c(d))" gives "ab", "x" and
    // "c(d)".
    std::vector<std::string> vecPieces(1);
    int nDepth = 0;
    for (const char* p = szText; *p; ++p) {
        if (*p == '(') {
            if (nDepth++ == 0) {
                vecPieces.emplace_back();
                continue;
            }
        } else if (*p == ')' && nDepth > 0) {
            if (--nDepth == 0) {
                vecPieces.emplace_back();
                continue;
            }
        }
        vecPieces.back() += *p;
    }
    // An unclosed "(" fails the whole split, even though pieces were already collected.
    if (nDepth != 0) return false;
    for (const std::string& strPiece : vecPieces) {
        std::string strTrimmed = hf_StrTrimSet(strPiece.c_str(), kBlanks);
        if (!strTrimmed.empty()) pOut->push_back(std::move(strTrimmed));
    }
    return true;
}

SRednMatchAllResult* Redn_SeqMatchGroup(const char* const* apAlternatives, unsigned uCount, const char* szSubject,
                                        int nLength, unsigned uFlags, int nMin, int nMax) {
    const int nLen = subjectLength(szSubject, nLength);
    PairList pairs;
    int nStart = 0;
    int nCursor = 0;
    int nRepetitions = 0;
    // With nMax below 0 the loop still ends: each repetition moves the cursor by at least one
    // byte, and once no text is left nothing can match.
    while (szSubject && apAlternatives && (nMax < 0 || nRepetitions < nMax)) {
        // Repetitions follow one another without a gap, also when the group starts a sequence.
        const unsigned uRepFlags = nRepetitions > 0 ? (uFlags | RDF_Anchored) : uFlags;
        SRednMatchAllResult* pFound = nullptr;
        for (unsigned i = 0; i < uCount && !pFound; ++i) {
            // The alternatives are tried in the order given, and the first that matches anywhere
            // wins, not the one that matches earliest in the text. Each sees only the text from
            // the cursor on, so "^" holds at the cursor.
            if (apAlternatives[i]) pFound = firstMatch(apAlternatives[i], szSubject + nCursor, nLen - nCursor, uRepFlags);
        }
        if (!pFound) break;
        const SRednMatchPairs& match = pFound->pMatches[0];
        if (nRepetitions == 0) nStart = nCursor + match.pPairs[0].nOffset;
        // Pair 0 of each repetition is left out; the group's whole span is inserted once after the
        // loop.
        appendPairs(match, 1, nCursor, &pairs);
        nCursor += match.pPairs[0].nOffset + match.pPairs[0].nLength;
        Redn_FreeMatchAllResult(pFound);
        ++nRepetitions;
        if (nRepetitions == INT_MAX) break;
    }
    if (nRepetitions < nMin) return nullptr;
    // nMin is 0 or less and nothing matched: a result with no matches, which Redn_SeqMatch skips
    // without beginning the sequence.
    if (nRepetitions == 0) return makeResult(szSubject, nLen, {});
    // The group's span runs from the start of the first repetition to the end of the last one.
    pairs.insert(pairs.begin(), SRednPair{nStart, nCursor - nStart});
    return makeResult(szSubject, nLen, {pairs});
}

SRednMatchAllResult* Redn_SeqMatch(const char* szTemplate, const char* szSubject, int nLength, unsigned uFlags) {
    std::vector<SRednSeqSegment> vecFragments;
    if (!szSubject || !Redn_SeqParse(szTemplate, &vecFragments)) return nullptr;
    const int nLen = subjectLength(szSubject, nLength);

    PairList pairs;
    int nCursor = 0;
    int nStart = -1;  // set by the first fragment that matched a non-empty text
    for (const SRednSeqSegment& fragment : vecFragments) {
        // Until the sequence has begun, a fragment may match anywhere in the rest; from then on right
        // at the cursor. (A group repeated zero times does not begin the sequence.)
        const unsigned uFragFlags = nStart >= 0 ? (uFlags | RDF_Anchored) : uFlags;
        SRednMatchAllResult* pFound = nullptr;
        unsigned uFirstGroupPair = 1;
        if (!fragment.bGroup) {
            // Plain segment text is compiled as a pattern, not escaped. A plain segment that does
            // not match fails the whole sequence.
            pFound = firstMatch(fragment.strText.c_str(), szSubject + nCursor, nLen - nCursor, uFragFlags);
            if (!pFound) return nullptr;
        } else {
            std::vector<std::string> vecAlternatives;
            if (!Redn_SeqSplitAlternatives(fragment.strText.c_str(), &vecAlternatives)) return nullptr;
            std::vector<const char*> vecPatterns;
            for (const std::string& str : vecAlternatives) vecPatterns.push_back(str.c_str());
            pFound = Redn_SeqMatchGroup(vecPatterns.data(), static_cast<unsigned>(vecPatterns.size()),
                                        szSubject + nCursor, nLen - nCursor, uFragFlags, fragment.nMin, fragment.nMax);
            if (!pFound) return nullptr;
            if (pFound->numMatches == 0) {
                Redn_FreeMatchAllResult(pFound);
                continue;
            }
            // With capture, the group's whole span goes before its inner spans; otherwise only the
            // inner spans are kept.
            if (fragment.bCapture) uFirstGroupPair = 0;
        }
        const SRednMatchPairs& match = pFound->pMatches[0];
        if (nStart < 0) nStart = nCursor + match.pPairs[0].nOffset;
        appendPairs(match, uFirstGroupPair, nCursor, &pairs);
        nCursor += match.pPairs[0].nOffset + match.pPairs[0].nLength;
        Redn_FreeMatchAllResult(pFound);
    }
    // No segment matched: either there were none, or every group matched zero times.
    if (nStart < 0) return nullptr;
    pairs.insert(pairs.begin(), SRednPair{nStart, nCursor - nStart});
    return makeResult(szSubject, nLen, {pairs});
}

SRednMatchAllResult* Redn_SeqMatchAll(const char* szTemplate, const char* szSubject, int nLength, unsigned uFlags,
                                      int nMaxMatches) {
    const int nLen = subjectLength(szSubject, nLength);
    std::vector<PairList> vecMatches;
    int nCursor = 0;
    while (szSubject && (nMaxMatches < 0 || vecMatches.size() < static_cast<size_t>(nMaxMatches))) {
        // The template is parsed again on each call. Each match has a non-empty span at pair 0, so
        // the cursor always advances.
        SRednMatchAllResult* pFound = Redn_SeqMatch(szTemplate, szSubject + nCursor, nLen - nCursor, uFlags);
        if (!pFound) break;
        PairList pairs;
        appendPairs(pFound->pMatches[0], 0, nCursor, &pairs);
        nCursor += pFound->pMatches[0].pPairs[0].nOffset + pFound->pMatches[0].pPairs[0].nLength;
        Redn_FreeMatchAllResult(pFound);
        vecMatches.push_back(std::move(pairs));
    }
    // Unlike Redn_MatchAllAdv, no match gives null, not an empty result. This includes an
    // nMaxMatches of 0 and a null subject.
    if (vecMatches.empty()) return nullptr;
    return makeResult(szSubject, nLen, vecMatches);
}
