#pragma once
// Regular expressions over the PCRE2 library (8-bit code units): plain records and plain functions.
//
// Patterns and subjects are UTF-8 unless RDF_NoUtf8 asks for byte mode; any of CR, LF, CR LF and the
// other Unicode line ends counts as a line end. A subject that is not valid UTF-8 never matches in UTF
// mode. Texts are given as a pointer and a length, where a length below 0 means "up to the NUL"; a null
// subject never matches.
//
// Matches are reported as (offset, length) pairs. Only non-empty spans are stored: a group that did not
// take part or matched the empty text is left out, so the index of a pair is not the group number.
// Pair 0 is the whole match whenever that is not empty, and always in a match-all result, which holds
// non-empty matches only.
//
// Ownership: a compiled pattern is released only by Redn_Free, a match-all result (with its match and
// pair arrays) only by Redn_FreeMatchAllResult. A result points into its subject without copying it:
// the subject must outlive the result. The record is made with new and each array with new[], so the
// sequence patterns of this layer (foundation/RednSeq.h) build results of their own the same way.
//
// Bounded work: every match attempt runs with a match limit, a depth limit and a heap limit, and each
// search (one Redn_Match2, one whole match-all) has a budget of work that grows with the subject's
// length and the pattern's size (Redn_WorkBudget), counted in steps of the match, not in time: the
// same pattern and subject always give the same result, however busy the machine. Ordinary searches
// stay below the budget on bodies of any size, large patterns included: an alternation of any number
// of literals, with or without case, does at most some 5 units per item of the pattern and byte, and
// the budget allows 8. A search whose cost grows with the square of the subject runs out of it. A
// search that runs into a limit ends there: a match-all keeps the matches found before and says so
// (bLimitHit), a single match counts as no match. Backtracking uses the library's heap, never the
// machine stack, so no pattern or subject can crash or hang the caller.
//
// In UTF mode each search checks its subject for valid UTF-8 once, before its first match attempt
// (Redn_IsValidUtf8, foundation/RednUtf8.h, which takes exactly what the library takes), and counts
// one unit of work per byte checked; the library is then told not to check again.
//
// "\C" (one code unit, which may be part of a character) does not compile in UTF mode, also when the
// pattern turns UTF mode on by itself: a match never ends inside a UTF-8 character.
//
// Redn_Compile has the library's JIT compiler turn a pattern into machine code where the library has
// one (unless RDF_NoJit); the calls that compile for one search (Redn_CompileAndMatch,
// Redn_CompileAndMatchAll, Redn_CompileAndVisitMatches, Redn_MatchAllSimple) do so for subjects of
// 8 KB or more only, since the JIT compile takes longer than the interpreter needs for a shorter
// text. The library's interpreter matches everything else, and patterns the JIT compiler does not
// take. Both give the same results; the limits above bound both (the JIT code's backtracking stack in
// place of the depth and heap limits).
//
// Nothing here keeps global state that changes (each thread has a JIT stack of its own); the functions
// may be called from any thread as long as one compiled pattern is used by one thread at a time.

#include <cstddef>
#include <string>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

// Compile flags (SRednCompileArgs::uFlags and the uFlags arguments).
enum : unsigned {
    RDF_NoUtf8 = 1,      // byte mode: no UTF-8 decoding and no UTF-8 check of patterns and subjects
    RDF_Ungreedy = 2,    // quantifiers are lazy unless followed by "?"
    RDF_Anchored = 4,    // a match must start at the start of the (remaining) subject
    RDF_NoJit = 8,       // match with the library's interpreter, as where it has no JIT compiler
    RDF_NoLiteral = 16,  // CRednSearcher: search a plain literal with the library as any other pattern
};

// Most groups counted in SRednCompileArgs::nCaptures; a pattern may have more, and a match-all reports
// the spans of all of them.
constexpr int kRednMaxCaptures = 16;
// Capacity of one pair array (SRednMatch::aPairs, the output of Redn_OvectorToPairs).
constexpr unsigned kRednMaxPairs = 16;
// Capacity of SRednMatchAllSimple::aMatches.
constexpr unsigned kRednMaxSimpleMatches = 64;

// Compile request and outcome.
struct SRednCompileArgs {
    const char* szPattern;  // NUL-terminated; null does not compile
    unsigned uFlags;
    int bCompileError;   // set to 1 when the pattern does not compile; never cleared here
    int bFullInfoError;  // 1 when the group count could not be read (30 is taken then), else 0
    int nCaptures;       // number of capturing groups, capped at kRednMaxCaptures
};

// A compiled pattern with what one match needs. Made by Redn_Compile, released by Redn_Free.
struct SRednRegex {
    pcre2_real_code_8* pRe;                     // owned
    pcre2_real_match_data_8* pMatchData;        // owned; the offset vector, sized from the pattern
    pcre2_real_match_context_8* pMatchContext;  // owned; the limits and the work count
    int nOvecSize;                              // pairs in the offset vector: every group + 1
    unsigned long long uuWorkPerByte;           // budget per subject byte, from the pattern's size
    unsigned long long uuWork;                  // work done by the running search
    unsigned long long uuWorkLimit;             // work the running search may do
    size_t uAttemptStart;                       // start of the match attempt being counted
    size_t uAttemptPosition;                    // its match position at its last callout
    bool bJit;                                  // matched by JIT-compiled code
    bool bUtf;                                  // matched in UTF mode (checked for valid UTF-8)
};

// One matched span, relative to the subject start; nLength is always above 0.
struct SRednPair {
    int nOffset;
    int nLength;
};

// Subject and outcome of a single match.
struct SRednMatch {
    const char* szSubject;
    int nLength;  // below 0: up to the NUL
    unsigned uCount;  // pairs stored in aPairs
    SRednPair aPairs[kRednMaxPairs];
    int bExecError;  // 1 when there was no match (or the match failed)
};

// Request of a match-all. The defaults search the whole NUL-terminated subject without a limit.
struct SRednMatchAllArgs {
    const char* szSubject = nullptr;
    int nLength = -1;      // below 0: up to the NUL
    int nMaxMatches = -1;  // below 0: no limit
    int bCheckMore = 1;    // with a limit: search once more to tell whether a further match exists
};

// One match of a match-all.
struct SRednMatchPairs {
    SRednPair* pPairs;  // heap array, owned by the result
    unsigned uNumPairs;
};

// The length of a subject as every search here takes it: nLength, or below 0 the bytes up to the
// first NUL, at most INT_MAX; 0 for a null subject.
int Redn_SubjectLength(const char* szSubject, int nLength);

// Receives the matches of a visiting search (Redn_VisitMatches) one at a time, as they are found,
// so that a caller can use them without a list of them being made.
class IRednMatchSink {
  public:
    // One non-empty match. pOvector holds uPairCount (start, end) offset pairs relative to the
    // subject's start: pair 0 is the whole match, then one pair per group of the pattern, both
    // offsets kRednUnset for a group that did not take part (Redn_OvectorToPairs turns them into
    // stored pairs). The vector is valid during the call only. Returns whether the search goes on.
    virtual bool onMatch(const size_t* pOvector, unsigned uPairCount) = 0;

  protected:
    ~IRednMatchSink() = default;
};

// Outcome of a visiting search.
struct SRednVisit {
    unsigned numMatches;  // matches passed to the sink
    int bHasMoreMatches;  // the limit stopped the search while a further match existed (bCheckMore)
    int bLimitHit;        // a matching limit ended the search; further matches may exist
};

// Heap result of a match-all; release with Redn_FreeMatchAllResult.
struct SRednMatchAllResult {
    SRednMatchPairs* pMatches;  // heap array, null when nothing matched
    unsigned numMatches;
    int nSubjectLength;      // the length searched (a length below 0 replaced by the text's length)
    const char* szSubject;   // not copied; must outlive the result
    int bHasMoreMatches;     // the limit stopped the search while a further match existed
    int bLimitHit;           // a matching limit ended the search; further matches may exist
};

// Request and result of the simple match-all, which stores only the first pair of each match.
struct SRednMatchAllSimple {
    const char* szPattern;
    unsigned uFlags;
    const char* szSubject;
    int nLength;  // below 0: up to the NUL
    SRednPair aMatches[kRednMaxSimpleMatches];
    unsigned numMatches;
    int bError;           // the pattern did not compile; only ever set
    int bHasMoreMatches;  // only ever set
    const char* pResume;  // where the next search would start
    int nMaxMatches;      // -1: none
    int bCheckMore;
    int bLimitHit;  // a matching limit ended the search; only ever set
};

// Request and result of a single compile-and-match; fields as in SRednCompileArgs and SRednMatch.
struct SRednCompileAndMatch {
    const char* szPattern;
    unsigned uFlags;
    const char* szSubject;
    int nLength;
    int bCompileError;
    int bFullInfoError;
    int nCaptures;
    unsigned uCount;
    SRednPair aPairs[kRednMaxPairs];
    int bExecError;
};

// Compiles pArgs->szPattern. Null (with bCompileError set) when it does not compile.
SRednRegex* Redn_Compile(SRednCompileArgs* pArgs);

// Releases a compiled pattern; null does nothing.
void Redn_Free(SRednRegex* pRegex);

// The work one search with the pattern over nLength bytes may do (nLength below 0 counts as 0):
// 2^26 units, plus per byte 8 for each item of the pattern (each place where the library makes an
// automatic callout, about one per character, group and branch of the pattern), or 64 where that is
// more. A unit is one callout, one character that the match position moved between two callouts of
// one match attempt, or one byte of the UTF-8 validity check. 0 for a null pattern.
unsigned long long Redn_WorkBudget(const SRednRegex* pRegex, int nLength);

// Whether szPattern compiles with uFlags. When it does not (or is null), false, with the library's
// message in *pstrMessage and the offset in the pattern where the library found the fault in
// *puOffset (either may be null; a null pattern leaves both alone).
bool Redn_CheckPattern(const char* szPattern, unsigned uFlags, std::string* pstrMessage, unsigned* puOffset);

// Matches once from the start of pMatch's subject. True on a match, with its first kRednMaxPairs
// non-empty spans in aPairs (none when the match is empty). False with bExecError set when nothing
// matched, the subject is null or not valid UTF-8, or a limit was hit.
bool Redn_Match2(SRednRegex* pRegex, SRednMatch* pMatch);

// Redn_Compile and Redn_Match2 in one call; the pattern is released before returning. False when the
// pattern does not compile (bCompileError) or did not match (bExecError).
bool Redn_CompileAndMatch(SRednCompileAndMatch* pArgs);

// Finds successive non-empty matches, which never overlap. Each search starts where the previous match
// ended, with the whole subject in view: "^" and "\A" hold at the start of the subject only (or "^" at
// line starts with the m option), and "\b" and look-behind see the text before that point. An empty
// match is not stored and does not end the search: a non-empty match is tried at the same place, and
// then the search goes on one character later, as the library steps between start positions (a CR LF
// line end counts as one character unless the pattern names CR or LF; a UTF-8 character is skipped
// whole in UTF mode). An anchored pattern (RDF_Anchored, or one that starts with "\G") has its matches
// follow one another from the start, so an empty match that cannot be made non-empty ends its search.
// Each match holds every non-empty span of the whole match and its groups, however many groups the
// pattern has. A limit that ends the search sets bLimitHit. Never null; release with
// Redn_FreeMatchAllResult.
SRednMatchAllResult* Redn_MatchAllAdv(SRednRegex* pRegex, SRednMatchAllArgs* pArgs);

// The search of Redn_MatchAllAdv, with each match passed to pSink as it is found instead of being
// stored: the same matches, limits and outcome. pSink may be null when only the count matters; when
// it answers false the search ends there. Nothing is searched for a null pattern, arguments or
// subject.
SRednVisit Redn_VisitMatches(SRednRegex* pRegex, const SRednMatchAllArgs* pArgs, IRednMatchSink* pSink);

// Compiles, visits the matches as Redn_VisitMatches (without the look-ahead for a further match) and
// releases the pattern; the pattern is compiled as Redn_CompileAndMatchAll does. False, with nothing
// searched and *pVisit cleared, when the pattern does not compile.
bool Redn_CompileAndVisitMatches(const char* szPattern, const char* szSubject, int nLength, unsigned uFlags,
                                 int nMaxMatches, IRednMatchSink* pSink, SRednVisit* pVisit);

// Compiles, matches all (without the look-ahead for a further match) and releases the pattern. Null
// when the pattern does not compile; otherwise a result to release with Redn_FreeMatchAllResult.
SRednMatchAllResult* Redn_CompileAndMatchAll(const char* szPattern, const char* szSubject, int nLength,
                                             unsigned uFlags, int nMaxMatches);

// Releases a match-all result with its arrays; null does nothing.
void Redn_FreeMatchAllResult(SRednMatchAllResult* pResult);

// Compiles and matches all into the record: the first pair of each match, at most 64 matches. The
// search stops at the end of the given length or at a NUL inside it. Returns numMatches.
unsigned Redn_MatchAllSimple(SRednMatchAllSimple* pArgs);

// The library's unset offset: a group that did not take part.
constexpr size_t kRednUnset = ~static_cast<size_t>(0);

// Turns the first uPairCount (start, end) entries of an offset vector into stored pairs, skipping
// unset and empty spans (and spans that do not fit an int). With pOut, writes at most kRednMaxPairs
// and returns how many were written; with null pOut, returns how many qualify.
int Redn_OvectorToPairs(const size_t* pOvector, unsigned uPairCount, SRednPair* pOut);

// Copies the text with a backslash in front of each of \^$.[]|()?*+{}- so that it matches itself.
// A NUL ends the copy also within nLength.
std::string Redn_EscapeLiteral(const char* szText, int nLength);

// True when the text, after leading blanks (space, CR, LF, TAB), starts with "/" and has a later "/".
// anPos (may be null) receives the offsets of the opening and of the last "/"; a backslash does not
// protect a slash.
bool Redn_IsSlashPattern(const char* szText, int nLength, int anPos[2]);

// "/body/opts" as a pattern: "(?opts)body", or the body alone when the option letters (trimmed of
// blanks) are empty. "" when the text is not a slash pattern. The letters are not checked: letters the
// library does not know make the later compile fail.
std::string Redn_FromSlashPattern(const char* szText, int nLength);
