#include "foundation/Redn.h"

#include "foundation/HfStr.h"
#include "foundation/HfTArgs.h"
#include "foundation/RednUtf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

int Redn_SubjectLength(const char* szSubject, int nLength) {
    if (!szSubject) return 0;
    if (nLength >= 0) return nLength;
    const size_t uLen = std::strlen(szSubject);
    return uLen > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(uLen);
}

namespace {

// Bounds of one match attempt (one start position; the library counts afresh at each). The match
// limit counts backtracking points (about a tenth of a second of work at most). The depth and heap
// limits bound the backtracking frames that a repeated group keeps, one or more per repetition: such a
// group can still run over some 100 KB of text, and the first frames of a search are costly to
// allocate, so the limits stop it before it takes seconds and much memory.
constexpr uint32_t kMatchLimit = 1000000;
constexpr uint32_t kDepthLimit = 250000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// Backtracking stack of the JIT-compiled code, in bytes: it grows from the first size up to the second,
// which plays the part of the depth and heap limits (a repeated group of some 150000 repetitions fits).
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;
// Shortest subject for which the compile-and-match calls JIT-compile their pattern: the JIT compile
// takes tens of microseconds, longer than the interpreter needs for a few KB of text.
constexpr int kJitMinLength = 8 * 1024;
// Work one whole search may do, counted by the callouts that the library makes before every item of
// the pattern: one unit per callout and one per character that the match position moved since the
// previous callout of the same attempt. The per-attempt limits do not see a pattern that scans far
// from every start position and fails (such as "\w*\s" over a text without blanks): its cost grows
// with the square of the text. A search whose cost is linear in the text does a number of units per
// byte that depends on its pattern: small patterns a few (about 3 for doubled words over 10 MB of
// text); an alternation of literals tries each of its branches at every start position, so it does
// units in proportion to its items, about 0.1 per item and byte over text, 2.5 over a text that
// matches long prefixes of every branch, 5.1 when an empty branch also makes it try every position
// twice. The budget per byte of the subject is therefore kWorkPerItem for each item of the pattern, or
// kWorkPerByte where that is more, on top of kWorkBase: every such search finishes on any body, while
// a quadratic one runs out after some tenths of a second per 300 KB for a small pattern, and in
// proportion to its size for a large one. The count depends on the pattern and the text alone, never
// on the machine's load.
constexpr unsigned long long kWorkPerByte = 64;
constexpr unsigned long long kWorkPerItem = 8;
constexpr unsigned long long kWorkBase = 1ull << 26;

// Counts the items of a compiled pattern: the places where it makes an automatic callout.
int countItem(pcre2_callout_enumerate_block*, void* pData) {
    ++*static_cast<unsigned long long*>(pData);
    return 0;
}

// Counts the work of the running search and ends it once the budget is spent.
int countWork(pcre2_callout_block* pBlock, void* pData) {
    auto* pRegex = static_cast<SRednRegex*>(pData);
    if (pBlock->start_match != pRegex->uAttemptStart) {
        pRegex->uAttemptStart = pBlock->start_match;
        pRegex->uAttemptPosition = pBlock->start_match;
    }
    const size_t uPosition = pBlock->current_position;
    const size_t uMoved = uPosition > pRegex->uAttemptPosition ? uPosition - pRegex->uAttemptPosition
                                                              : pRegex->uAttemptPosition - uPosition;
    pRegex->uAttemptPosition = uPosition;
    pRegex->uuWork += 1 + uMoved;
    return pRegex->uuWork > pRegex->uuWorkLimit ? PCRE2_ERROR_CALLOUT : 0;
}

// Starts the work count of a search over nLength bytes on the calling thread.
void startSearch(SRednRegex* pRegex, int nLength) {
    pRegex->uuWork = 0;
    pRegex->uuWorkLimit = Redn_WorkBudget(pRegex, nLength);
    if (pRegex->bJit) {
        // One JIT stack per thread, made on the thread's first search: a stack serves any number of
        // patterns, one match at a time. Null when it cannot be made: the JIT code then uses 32 KiB of
        // the machine stack, and deeper matches end at that limit.
        thread_local const std::unique_ptr<pcre2_jit_stack, void (*)(pcre2_jit_stack*)> t_stack(
            pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr), pcre2_jit_stack_free);
        pcre2_jit_stack_assign(pRegex->pMatchContext, nullptr, t_stack.get());
    }
}

// One call of the library within the running search. The first callout of the call starts a new
// attempt, also when it starts where the previous call's last attempt did. Unless told not to, a call
// in UTF mode first checks that the subject is valid UTF-8 from the start offset to its end (with the
// layer's own check, which is faster than the library's and takes the same texts), at one unit of
// work per byte checked, so a search that had its subject checked again at every call would spend
// its budget on that as on any other rereading of the text. A subject that is not valid UTF-8 gives
// the library's error for it, which ends a search as "no match".
int matchAt(SRednRegex* pRegex, PCRE2_SPTR pSubject, PCRE2_SIZE uLength, PCRE2_SIZE uOffset,
            uint32_t uOptions) {
    pRegex->uAttemptStart = kRednUnset;
    if (pRegex->bUtf && !(uOptions & PCRE2_NO_UTF_CHECK)) {
        pRegex->uuWork += uLength - uOffset;
        if (pRegex->uuWork > pRegex->uuWorkLimit) return PCRE2_ERROR_CALLOUT;
        if (!Redn_IsValidUtf8(reinterpret_cast<const char*>(pSubject) + uOffset, uLength - uOffset)) {
            return PCRE2_ERROR_UTF8_ERR1;
        }
        uOptions |= PCRE2_NO_UTF_CHECK;
    }
    return pcre2_match(pRegex->pRe, pSubject, uLength, uOffset, uOptions, pRegex->pMatchData,
                       pRegex->pMatchContext);
}

// Whether a failed call ran into a limit (the work budget included) rather than finding no match.
bool isLimit(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_CALLOUT || rc == PCRE2_ERROR_NOMEMORY;
}

// The compile context of every pattern: any line end.
pcre2_compile_context* makeCompileContext() {
    pcre2_compile_context* pContext = pcre2_compile_context_create(nullptr);
    if (pContext) pcre2_set_newline(pContext, PCRE2_NEWLINE_ANY);
    return pContext;
}

// The flags with which a compile-and-match call compiles for one search over nLength bytes.
unsigned flagsForOneSearch(unsigned uFlags, const char* szSubject, int nLength) {
    return Redn_SubjectLength(szSubject, nLength) < kJitMinLength ? (uFlags | RDF_NoJit) : uFlags;
}

// Writes the non-empty spans among the first uPairCount entries of an offset vector to pOut, at most
// uCapacity of them; returns how many qualify (pOut may be null to count them).
unsigned ovectorPairs(const size_t* pOvector, unsigned uPairCount, SRednPair* pOut, unsigned uCapacity) {
    unsigned uCount = 0;
    for (unsigned i = 0; i < uPairCount; ++i) {
        const size_t uStart = pOvector[2 * i];
        const size_t uEnd = pOvector[2 * i + 1];
        if (uStart == kRednUnset || uEnd == kRednUnset || uEnd <= uStart) continue;
        if (uEnd > static_cast<size_t>(INT_MAX)) continue;
        if (pOut) {
            if (uCount >= uCapacity) break;
            pOut[uCount] = SRednPair{static_cast<int>(uStart), static_cast<int>(uEnd - uStart)};
        }
        ++uCount;
    }
    return uCount;
}

// The successive non-empty matches of one pattern along one subject. Every match is searched from
// where the previous one ended (the start offset) with the whole subject in view, so "^", "\A", "\b"
// and look-behind see the text before the cursor. An empty match is passed over: the search goes on
// from the same place with an empty match refused there, so a non-empty match at that place comes
// first, and otherwise the library steps on one character as it does between any two start positions
// (a CR LF counts as one character where it is a line end and the pattern names neither CR nor LF; in
// UTF mode a character is skipped whole). An anchored pattern is tried at the cursor only, so an empty
// match that cannot be made non-empty there ends its search: its matches follow one another from the
// start. In UTF mode every match ends on a character boundary ("\C", which could end one inside a
// character, does not compile there).
class CSearch {
public:
    CSearch(SRednRegex* pRegexIn, const char* szSubject, int nLength)
        : pRegex(pRegexIn), pSubject(reinterpret_cast<PCRE2_SPTR>(szSubject)),
          uLength(static_cast<PCRE2_SIZE>(nLength)) {
        uint32_t uCompileOptions = 0;
        pcre2_pattern_info(pRegex->pRe, PCRE2_INFO_ALLOPTIONS, &uCompileOptions);
        // The first call checks that the subject is valid UTF-8; later calls start where a match
        // ended, on a character boundary, so the check need not be repeated.
        uLaterOptions = (uCompileOptions & PCRE2_UTF) ? PCRE2_NO_UTF_CHECK : 0;
    }

    // Finds the next non-empty match; its offset vector is then in the pattern's match data, with
    // pairCount() pairs. False when there is none, or when a limit ended the search (cut()).
    bool next() {
        bool bRefuseEmpty = false;  // the last call found an empty match at the cursor
        while (!bDone) {
            const uint32_t uCallOptions = uOptions | (bRefuseEmpty ? PCRE2_NOTEMPTY_ATSTART : 0);
            const int rc = matchAt(pRegex, pSubject, uLength, uCursor, uCallOptions);
            uOptions = uLaterOptions;
            if (rc < 0) {
                bCut = isLimit(rc);
                break;
            }
            const PCRE2_SIZE* pOvector = pcre2_get_ovector_pointer(pRegex->pMatchData);
            if (pOvector[1] > pOvector[0]) {
                uCursor = pOvector[1];
                uPairs = static_cast<unsigned>(rc);
                return true;
            }
            // An empty match. None at the end can be made longer; one that the refusal let through
            // lies beyond the cursor, so every turn moves on.
            if (pOvector[1] >= uLength || (bRefuseEmpty && pOvector[1] <= uCursor)) break;
            uCursor = pOvector[1];
            bRefuseEmpty = true;
        }
        bDone = true;
        return false;
    }

    unsigned pairCount() const { return uPairs; }
    bool cut() const { return bCut; }
    const size_t* ovector() const { return pcre2_get_ovector_pointer(pRegex->pMatchData); }

private:
    SRednRegex* pRegex;
    PCRE2_SPTR pSubject;
    PCRE2_SIZE uLength;
    PCRE2_SIZE uCursor = 0;
    uint32_t uOptions = 0;
    uint32_t uLaterOptions = 0;
    bool bDone = false;
    bool bCut = false;
    unsigned uPairs = 0;
};

}  // namespace

namespace {

// Whether the compiled pattern matches in UTF mode, also when the pattern itself asked for it.
bool isUtf(const pcre2_code* pRe) {
    uint32_t uOptions = 0;
    pcre2_pattern_info(pRe, PCRE2_INFO_ALLOPTIONS, &uOptions);
    return (uOptions & PCRE2_UTF) != 0;
}

bool hasBackslashC(const pcre2_code* pRe) {
    uint32_t uHas = 0;
    pcre2_pattern_info(pRe, PCRE2_INFO_HASBACKSLASHC, &uHas);
    return uHas != 0;
}

// The library's compile of szPattern (not null) with the layer's flags; null with the library's error
// code and offset when it does not compile.
pcre2_code* compilePattern(const char* szPattern, unsigned uFlags, int* pnErrorCode,
                           PCRE2_SIZE* puErrorOffset) {
    // The compile context is only read by the library, so one for the process serves every thread.
    static const std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> s_context(
        makeCompileContext(), pcre2_compile_context_free);
    uint32_t uOptions = 0;
    if (!(uFlags & RDF_NoUtf8)) uOptions |= PCRE2_UTF;
    if (uFlags & RDF_Ungreedy) uOptions |= PCRE2_UNGREEDY;
    if (uFlags & RDF_Anchored) uOptions |= PCRE2_ANCHORED;
    // "\C" matches one byte, also inside a UTF-8 character, where the library leaves matching
    // undefined: it does not compile in UTF mode.
    if (uOptions & PCRE2_UTF) uOptions |= PCRE2_NEVER_BACKSLASH_C;
    // The callouts before every item count the work of a search (countWork); they do not change
    // what matches.
    uOptions |= PCRE2_AUTO_CALLOUT;
    const auto* pPattern = reinterpret_cast<PCRE2_SPTR>(szPattern);
    pcre2_code* pRe =
        pcre2_compile(pPattern, PCRE2_ZERO_TERMINATED, uOptions, pnErrorCode, puErrorOffset, s_context.get());
    // A pattern that turns UTF mode on by itself ("(*UTF)") in byte mode is compiled again with "\C"
    // refused, for the library's message and offset.
    if (pRe && !(uOptions & PCRE2_UTF) && isUtf(pRe) && hasBackslashC(pRe)) {
        pcre2_code_free(pRe);
        pRe = pcre2_compile(pPattern, PCRE2_ZERO_TERMINATED, uOptions | PCRE2_NEVER_BACKSLASH_C, pnErrorCode,
                            puErrorOffset, s_context.get());
    }
    return pRe;
}

}  // namespace

bool Redn_CheckPattern(const char* szPattern, unsigned uFlags, std::string* pstrMessage, unsigned* puOffset) {
    if (!szPattern) return false;
    int nErrorCode = 0;
    PCRE2_SIZE uErrorOffset = 0;
    pcre2_code* pRe = compilePattern(szPattern, uFlags, &nErrorCode, &uErrorOffset);
    if (pRe) {
        pcre2_code_free(pRe);
        return true;
    }
    if (pstrMessage) {
        PCRE2_UCHAR aMessage[256];
        const int nLength = pcre2_get_error_message(nErrorCode, aMessage, sizeof(aMessage));
        const size_t uLength = nLength > 0 ? static_cast<size_t>(nLength) : 0;
        pstrMessage->assign(reinterpret_cast<const char*>(aMessage), uLength);
    }
    if (puOffset) *puOffset = static_cast<unsigned>(uErrorOffset);
    return false;
}

SRednRegex* Redn_Compile(SRednCompileArgs* pArgs) {
    if (!pArgs) return nullptr;
    if (!pArgs->szPattern) {
        pArgs->bCompileError = 1;
        return nullptr;
    }
    int nErrorCode = 0;
    PCRE2_SIZE uErrorOffset = 0;
    pcre2_code* pRe = compilePattern(pArgs->szPattern, pArgs->uFlags, &nErrorCode, &uErrorOffset);
    if (!pRe) {
        pArgs->bCompileError = 1;
        return nullptr;
    }

    uint32_t uCaptures = 0;
    if (pcre2_pattern_info(pRe, PCRE2_INFO_CAPTURECOUNT, &uCaptures) != 0) {
        pArgs->bFullInfoError = 1;
        uCaptures = 30;
    } else {
        pArgs->bFullInfoError = 0;
    }
    pArgs->nCaptures =
        uCaptures > static_cast<uint32_t>(kRednMaxCaptures) ? kRednMaxCaptures : static_cast<int>(uCaptures);

    auto* pRegex = new SRednRegex{};
    pRegex->pRe = pRe;
    // One pair for the whole match and one for every group of the pattern, so a match in which any
    // group takes part is reported whole.
    pRegex->pMatchData = pcre2_match_data_create_from_pattern(pRe, nullptr);
    pRegex->pMatchContext = pcre2_match_context_create(nullptr);
    if (!pRegex->pMatchData || !pRegex->pMatchContext) {
        Redn_Free(pRegex);
        pArgs->bCompileError = 1;
        return nullptr;
    }
    pRegex->nOvecSize = static_cast<int>(pcre2_get_ovector_count(pRegex->pMatchData));
    pRegex->bUtf = isUtf(pRe);
    unsigned long long uuItems = 0;
    pcre2_callout_enumerate(pRe, countItem, &uuItems);
    pRegex->uuWorkPerByte = std::max(kWorkPerByte, kWorkPerItem * uuItems);
    pcre2_set_match_limit(pRegex->pMatchContext, kMatchLimit);
    pcre2_set_depth_limit(pRegex->pMatchContext, kDepthLimit);
    pcre2_set_heap_limit(pRegex->pMatchContext, kHeapLimitKiB);
    pcre2_set_callout(pRegex->pMatchContext, countWork, pRegex);
    // A pattern that the JIT compiler cannot take (or a library without one) is matched by the
    // interpreter.
    if (!(pArgs->uFlags & RDF_NoJit) && pcre2_jit_compile(pRe, PCRE2_JIT_COMPLETE) == 0) {
        size_t uJitSize = 0;
        pRegex->bJit = pcre2_pattern_info(pRe, PCRE2_INFO_JITSIZE, &uJitSize) == 0 && uJitSize > 0;
    }
    return pRegex;
}

unsigned long long Redn_WorkBudget(const SRednRegex* pRegex, int nLength) {
    if (!pRegex) return 0;
    const unsigned long long uuLength = nLength > 0 ? static_cast<unsigned long long>(nLength) : 0;
    return kWorkBase + pRegex->uuWorkPerByte * uuLength;
}

void Redn_Free(SRednRegex* pRegex) {
    if (!pRegex) return;
    pcre2_code_free(pRegex->pRe);
    pcre2_match_data_free(pRegex->pMatchData);
    pcre2_match_context_free(pRegex->pMatchContext);
    delete pRegex;
}

int Redn_OvectorToPairs(const size_t* pOvector, unsigned uPairCount, SRednPair* pOut) {
    return static_cast<int>(ovectorPairs(pOvector, uPairCount, pOut, kRednMaxPairs));
}

bool Redn_Match2(SRednRegex* pRegex, SRednMatch* pMatch) {
    if (!pMatch) return false;
    pMatch->uCount = 0;
    if (!pRegex || !pMatch->szSubject) {
        pMatch->bExecError = 1;
        return false;
    }
    const int nLength = Redn_SubjectLength(pMatch->szSubject, pMatch->nLength);
    startSearch(pRegex, nLength);
    const auto* pSubject = reinterpret_cast<PCRE2_SPTR>(pMatch->szSubject);
    const int rc = matchAt(pRegex, pSubject, static_cast<PCRE2_SIZE>(nLength), 0, 0);
    if (rc < 0) {
        pMatch->bExecError = 1;
        return false;
    }
    pMatch->uCount = ovectorPairs(pcre2_get_ovector_pointer(pRegex->pMatchData), static_cast<unsigned>(rc),
                                  pMatch->aPairs, kRednMaxPairs);
    return true;
}

bool Redn_CompileAndMatch(SRednCompileAndMatch* pArgs) {
    if (!pArgs) return false;
    const unsigned uFlags = flagsForOneSearch(pArgs->uFlags, pArgs->szSubject, pArgs->nLength);
    SRednCompileArgs compile{pArgs->szPattern, uFlags, pArgs->bCompileError, pArgs->bFullInfoError,
                             pArgs->nCaptures};
    SRednRegex* pRegex = Redn_Compile(&compile);
    pArgs->bCompileError = compile.bCompileError;
    pArgs->bFullInfoError = compile.bFullInfoError;
    pArgs->nCaptures = compile.nCaptures;
    if (!pRegex) return false;

    SRednMatch match{};
    match.szSubject = pArgs->szSubject;
    match.nLength = pArgs->nLength;
    match.bExecError = pArgs->bExecError;
    const bool bMatched = Redn_Match2(pRegex, &match);
    Redn_Free(pRegex);
    pArgs->uCount = match.uCount;
    std::memcpy(pArgs->aPairs, match.aPairs, sizeof(pArgs->aPairs));
    pArgs->bExecError = match.bExecError;
    return bMatched;
}

SRednVisit Redn_VisitMatches(SRednRegex* pRegex, const SRednMatchAllArgs* pArgs, IRednMatchSink* pSink) {
    SRednVisit visit{};
    if (!pRegex || !pArgs || !pArgs->szSubject) return visit;
    const int nLength = Redn_SubjectLength(pArgs->szSubject, pArgs->nLength);
    startSearch(pRegex, nLength);
    const long long nMax = pArgs->nMaxMatches;
    CSearch search(pRegex, pArgs->szSubject, nLength);
    while ((pArgs->bCheckMore || nMax < 0 || visit.numMatches < nMax) && search.next()) {
        if (nMax >= 0 && visit.numMatches >= nMax) {
            visit.bHasMoreMatches = 1;
            break;
        }
        ++visit.numMatches;
        if (pSink && !pSink->onMatch(search.ovector(), search.pairCount())) break;
    }
    visit.bLimitHit = search.cut() ? 1 : 0;
    return visit;
}

namespace {

// Compiles szPattern for one search of the subject, as the compile-and-match calls do, and runs
// search(pRegex, pArgs) with the request of up to nMaxMatches matches, without the look-ahead for a
// further one; releases the pattern afterwards. False when the pattern does not compile.
template <class Search>
bool searchOnce(const char* szPattern, const char* szSubject, int nLength, unsigned uFlags, int nMaxMatches,
                Search search) {
    SRednCompileArgs compile{szPattern, flagsForOneSearch(uFlags, szSubject, nLength), 0, 0, 0};
    SRednRegex* pRegex = Redn_Compile(&compile);
    if (!pRegex) return false;
    SRednMatchAllArgs args;
    args.szSubject = szSubject;
    args.nLength = nLength;
    args.nMaxMatches = nMaxMatches;
    args.bCheckMore = 0;
    search(pRegex, &args);
    Redn_Free(pRegex);
    return true;
}

}  // namespace

bool Redn_CompileAndVisitMatches(const char* szPattern, const char* szSubject, int nLength, unsigned uFlags,
                                 int nMaxMatches, IRednMatchSink* pSink, SRednVisit* pVisit) {
    *pVisit = SRednVisit{};
    return searchOnce(szPattern, szSubject, nLength, uFlags, nMaxMatches,
                      [&](SRednRegex* pRegex, const SRednMatchAllArgs* pArgs) {
                          *pVisit = Redn_VisitMatches(pRegex, pArgs, pSink);
                      });
}

namespace {

// Keeps every match of a visiting search as a match-all result keeps it: all its non-empty spans, in
// a pair array of its own.
class CMatchList : public IRednMatchSink {
  public:
    bool onMatch(const size_t* pOvector, unsigned uPairCount) override {
        const unsigned uCount = ovectorPairs(pOvector, uPairCount, nullptr, 0);
        auto* pPairs = new SRednPair[uCount];
        ovectorPairs(pOvector, uPairCount, pPairs, uCount);
        vecMatches.push_back(SRednMatchPairs{pPairs, uCount});
        return true;
    }

    // Hands the matches over to the result, which owns them from then on.
    void moveTo(SRednMatchAllResult* pResult) {
        if (vecMatches.empty()) return;
        pResult->pMatches = new SRednMatchPairs[vecMatches.size()];
        std::memcpy(pResult->pMatches, vecMatches.data(), vecMatches.size() * sizeof(SRednMatchPairs));
        pResult->numMatches = static_cast<unsigned>(vecMatches.size());
        vecMatches.clear();
    }

  private:
    std::vector<SRednMatchPairs> vecMatches;
};

}  // namespace

SRednMatchAllResult* Redn_MatchAllAdv(SRednRegex* pRegex, SRednMatchAllArgs* pArgs) {
    auto* pResult = new SRednMatchAllResult{};
    if (!pArgs) return pResult;
    pResult->szSubject = pArgs->szSubject;
    pResult->nSubjectLength = Redn_SubjectLength(pArgs->szSubject, pArgs->nLength);
    CMatchList matches;
    const SRednVisit visit = Redn_VisitMatches(pRegex, pArgs, &matches);
    pResult->bHasMoreMatches = visit.bHasMoreMatches;
    pResult->bLimitHit = visit.bLimitHit;
    matches.moveTo(pResult);
    return pResult;
}

SRednMatchAllResult* Redn_CompileAndMatchAll(const char* szPattern, const char* szSubject, int nLength,
                                             unsigned uFlags, int nMaxMatches) {
    SRednMatchAllResult* pResult = nullptr;
    searchOnce(
        szPattern, szSubject, nLength, uFlags, nMaxMatches,
        [&](SRednRegex* pRegex, SRednMatchAllArgs* pArgs) { pResult = Redn_MatchAllAdv(pRegex, pArgs); });
    return pResult;
}

void Redn_FreeMatchAllResult(SRednMatchAllResult* pResult) {
    if (!pResult) return;
    for (unsigned i = 0; pResult->pMatches && i < pResult->numMatches; ++i) delete[] pResult->pMatches[i].pPairs;
    delete[] pResult->pMatches;
    delete pResult;
}

namespace {

// Keeps the first pair of each match of a visiting search in the simple match-all's record, and ends
// the search at the end of the given length or at a NUL inside it; nothing past the length is read.
class CSimpleMatches : public IRednMatchSink {
  public:
    CSimpleMatches(SRednMatchAllSimple* pArgsIn, int nLengthIn) : pArgs(pArgsIn), nLength(nLengthIn) {}

    bool onMatch(const size_t* pOvector, unsigned) override {
        ovectorPairs(pOvector, 1, &pArgs->aMatches[pArgs->numMatches], 1);
        ++pArgs->numMatches;
        const size_t uEnd = pOvector[1];
        pArgs->pResume = pArgs->szSubject + uEnd;
        return uEnd < static_cast<size_t>(nLength) && pArgs->szSubject[uEnd] != '\0';
    }

  private:
    SRednMatchAllSimple* pArgs;
    int nLength;
};

}  // namespace

unsigned Redn_MatchAllSimple(SRednMatchAllSimple* pArgs) {
    if (!pArgs) return 0;
    pArgs->numMatches = 0;
    pArgs->pResume = pArgs->szSubject;
    const unsigned uFlags = flagsForOneSearch(pArgs->uFlags, pArgs->szSubject, pArgs->nLength);
    SRednCompileArgs compile{pArgs->szPattern, uFlags, 0, 0, 0};
    SRednRegex* pRegex = Redn_Compile(&compile);
    if (!pRegex) {
        pArgs->bError = 1;
        return 0;
    }
    // The record holds kRednMaxSimpleMatches matches: a larger limit, or none, is that many.
    SRednMatchAllArgs args;
    args.szSubject = pArgs->szSubject;
    args.nLength = Redn_SubjectLength(pArgs->szSubject, pArgs->nLength);
    const long long nCapacity = kRednMaxSimpleMatches;
    args.nMaxMatches = static_cast<int>(
        pArgs->nMaxMatches < 0 ? nCapacity : std::min<long long>(pArgs->nMaxMatches, nCapacity));
    args.bCheckMore = pArgs->bCheckMore;
    CSimpleMatches matches(pArgs, args.nLength);
    const SRednVisit visit = Redn_VisitMatches(pRegex, &args, &matches);
    if (visit.bHasMoreMatches) pArgs->bHasMoreMatches = 1;
    if (visit.bLimitHit) pArgs->bLimitHit = 1;
    Redn_Free(pRegex);
    return pArgs->numMatches;
}

std::string Redn_EscapeLiteral(const char* szText, int nLength) {
    static const char kSpecial[] = "\\^$.[]|()?*+{}-";
    std::string strOut;
    if (!szText) return strOut;
    for (int i = 0; nLength < 0 || i < nLength; ++i) {
        const char c = szText[i];
        if (c == '\0') break;
        if (std::strchr(kSpecial, c)) strOut += '\\';
        strOut += c;
    }
    return strOut;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

bool Redn_IsSlashPattern(const char* szText, int nLength, int anPos[2]) {
    if (!szText) return false;
    const int nLen = Redn_SubjectLength(szText, nLength);
    int nOpen = 0;
    while (nOpen < nLen && isBlank(szText[nOpen])) ++nOpen;
    if (nOpen >= nLen || szText[nOpen] != '/') return false;

    const char* pEnd = szText + nLen;
    const char* pLast = nullptr;
    const char* pFrom = szText + nOpen + 1;
    while (pFrom < pEnd) {
        const char* pFound = hf_StrFindN(pFrom, static_cast<unsigned>(pEnd - pFrom), "/", 1, false);
        if (!pFound) break;
        pLast = pFound;
        pFrom = pFound + 1;
    }
    if (!pLast) return false;
    if (anPos) {
        anPos[0] = nOpen;
        anPos[1] = static_cast<int>(pLast - szText);
    }
    return true;
}

std::string Redn_FromSlashPattern(const char* szText, int nLength) {
    int anPos[2] = {0, 0};
    if (!Redn_IsSlashPattern(szText, nLength, anPos)) return "";
    const int nLen = Redn_SubjectLength(szText, nLength);
    const std::string strBody(szText + anPos[0] + 1, static_cast<size_t>(anPos[1] - anPos[0] - 1));
    const std::string strRawOptions(szText + anPos[1] + 1, static_cast<size_t>(nLen - anPos[1] - 1));
    const std::string strOptions = hf_StrTrimSet(strRawOptions.c_str(), " \r\n\t");
    if (strOptions.empty()) return strBody;

    hef::HfTArgs group("(?%1)");
    group.arg(strOptions.c_str());
    hef::HfTArgs pattern("%1%2");
    pattern.arg(group.strText.c_str());
    pattern.arg(strBody.c_str());
    return pattern.strText;
}
