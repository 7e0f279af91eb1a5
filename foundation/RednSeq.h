#pragma once
// Sequence patterns: a template is a chain of regular-expression fragments (foundation/Redn.h) that
// must match one right after another. A fragment written between "[:" and ":]" is a group of
// alternatives with a repeat count:
//
//     "x [: (\d) (-) :]{1,5} y"   "x", then 1 to 5 times "\d" or "-", then "y"
//
// Quantifiers right behind ":]": "*" (0 or more), "+" (1 or more), "{n}" and "{n,}" (n or more),
// "{n,m}" (n to m, m = -1: no upper bound), "{n,m,letters}" where a lower-case "c" among the letters
// also stores the group's whole span. Without one a group matches once. Alternatives are the pieces
// of the group's text outside and inside balanced parentheses ("a (b c) d": "a", "b c", "d");
// backslashes do not protect parentheses. Fragments and alternatives are trimmed of blanks (space,
// CR, LF, TAB); empty ones are dropped.
//
// There is no backtracking: the first fragment is taken at its first match, and every later fragment
// must match right where the previous one ended ("^" in it matches there), or the sequence fails.
// A fragment or an alternative that matches only the empty text does not match.
//
// Results are match-all results of foundation/Redn.h, released with Redn_FreeMatchAllResult: pair 0
// of a sequence match is the whole sequence, followed by the non-empty groups of its fragments.

#include "foundation/Redn.h"

#include <string>
#include <vector>

// One fragment of a template.
struct SRednSeqSegment {
    std::string strText;  // the fragment, or the group's text between "[:" and ":]"
    bool bGroup;
    bool bCapture;  // store the group's whole span
    int nMin;
    int nMax;  // -1: unlimited
};

// Appends the fragments of szTemplate to *pOut. False when a "[:" has no ":]".
bool Redn_SeqParse(const char* szTemplate, std::vector<SRednSeqSegment>* pOut);

// Appends the alternatives of a group's text to *pOut. False when a "(" has no matching ")".
bool Redn_SeqSplitAlternatives(const char* szText, std::vector<std::string>* pOut);

// Matches a group from the start of the subject: repeatedly the first of the uCount alternatives that
// matches, at most nMax times (below 0: no limit); the first repetition may start anywhere unless
// uFlags holds RDF_Anchored, later ones follow right behind the previous. Null when fewer than nMin
// repetitions matched; otherwise one match (the span of all repetitions, then their groups), or no
// match for zero repetitions.
SRednMatchAllResult* Redn_SeqMatchGroup(const char* const* apAlternatives, unsigned uCount, const char* szSubject,
                                        int nLength, unsigned uFlags, int nMin, int nMax);

// The first sequence match in the subject (nLength below 0: up to the NUL). Null when the template
// does not parse or the sequence does not match.
SRednMatchAllResult* Redn_SeqMatch(const char* szTemplate, const char* szSubject, int nLength, unsigned uFlags);

// Successive sequence matches, each searched from the end of the previous one; at most nMaxMatches
// (below 0: no limit). Null when there is none.
SRednMatchAllResult* Redn_SeqMatchAll(const char* szTemplate, const char* szSubject, int nLength, unsigned uFlags,
                                      int nMaxMatches);
