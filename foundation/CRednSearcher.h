#pragma once
// A pattern of the regular-expression layer (foundation/Redn.h) made ready for searching many texts,
// by the quickest way that finds exactly the matches the library finds.
//
// Most search texts of rewriting items are plain literals. Such a pattern is searched for as a byte
// string, without the library, where that gives the library's matches:
// - A pattern that is a plain literal (characters other than \^$.[]|()?*+{}, and those characters or
//   "/" or "-" behind a backslash), compiled in UTF mode without RDF_Anchored: in a valid UTF-8
//   subject a valid UTF-8 needle can match only where a character starts and ends, so the leftmost
//   occurrence of its bytes from where the previous match ended is the library's next match.
// - The same behind "(?i)" when the needle is ASCII without the letters K and S: the library's
//   caseless matching in UTF mode pairs every other ASCII character with its ASCII other case only
//   (K also matches U+212A KELVIN SIGN, S also U+017F LATIN SMALL LETTER LONG S), and an ASCII byte of
//   a valid UTF-8 subject is a whole character, so comparing bytes with A to Z folded is exact.
// An empty needle finds nothing. Every other pattern, a needle that is not valid UTF-8, a pattern
// that does not compile, and any pattern with RDF_NoLiteral go to the library. Either way the subject
// is checked for valid UTF-8 once per search (a text that is not valid never matches) and the matches
// are passed on as they are found. A byte-string search does work in proportion to the subject: the
// library's work budget and per-attempt limits, which never stop such a search, do not apply to it.
//
// A searcher holds no state between searches; one may be used by one thread at a time.

#include "foundation/Redn.h"

#include <string>

class CRednSearcher {
  public:
    // How a searcher finds its matches.
    enum class EPath {
        Regex,            // the library: compiled for each search, as Redn_CompileAndVisitMatches does
        Literal,          // a byte-string search for the needle
        CaselessLiteral,  // a byte-string search for the needle with A to Z folded
    };

    // The pattern (up to its first NUL, as the library reads it) and uFlags as for Redn_Compile, plus
    // RDF_NoLiteral. Compiles the pattern once to see whether it compiles at all.
    CRednSearcher(std::string strPatternIn, unsigned uFlagsIn);

    // Finds up to nMaxMatches (below 0: all) successive non-empty matches in the subject (nLength
    // below 0: up to its NUL; null: never matches) and passes each to pSink (null: only counts them),
    // exactly as Redn_CompileAndVisitMatches with the same pattern, flags and limit would: the same
    // matches with the same groups, each search starting where the previous match ended. False, with
    // *pVisit cleared, when the pattern does not compile.
    bool visitMatches(const char* szSubject, int nLength, int nMaxMatches, IRednMatchSink* pSink,
                      SRednVisit* pVisit) const;

    EPath path() const { return ePath; }

  private:
    SRednVisit visitLiteral(const char* szSubject, int nLength, int nMaxMatches, IRednMatchSink* pSink) const;

    std::string strPattern;
    unsigned uFlags;
    EPath ePath = EPath::Regex;
    std::string strNeedle;  // the literal; lower case for a caseless one
};
