#include "foundation/CRednSearcher.h"

#include "foundation/HfFindBytes.h"
#include "foundation/RednUtf8.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kNotFound = kHfBytesNotFound;
// Characters with a meaning of their own in a pattern outside a character class, with the closing
// brackets, which the library may read either way.
constexpr const char* kSpecial = "\\^$.[]|()?*+{}";
// Characters that a backslash turns into themselves in the patterns made of literals
// (Redn_EscapeLiteral) and in slash patterns ("\/").
constexpr const char* kEscaped = "\\^$.[]|()?*+{}-/";
// The option group of a caseless pattern.
constexpr const char kCaselessGroup[] = "(?i)";
// ASCII letters that the library's caseless matching in UTF mode also pairs with a character outside
// ASCII: K with U+212A KELVIN SIGN, S with U+017F LATIN SMALL LETTER LONG S.
constexpr const char* kLettersWithWideCases = "KkSs";
// Bytes of the subject that a caseless search folds at a time.
constexpr size_t kFoldWindow = 64 * 1024;

bool isOneOf(const char* szSet, char c) { return c != '\0' && std::strchr(szSet, c) != nullptr; }

// The text that the pattern at p matches when it is a plain literal; false when it is not one.
bool readLiteral(const char* p, std::string* pstrNeedle) {
    for (; *p; ++p) {
        if (*p == '\\') {
            if (!isOneOf(kEscaped, p[1])) return false;
            ++p;
        } else if (isOneOf(kSpecial, *p)) {
            return false;
        }
        pstrNeedle->push_back(*p);
    }
    return true;
}

// Whether comparing bytes with A to Z folded finds exactly what the library's caseless matching finds.
bool foldsLikeTheLibrary(const std::string& strNeedle) {
    return std::none_of(strNeedle.begin(), strNeedle.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || isOneOf(kLettersWithWideCases, c);
    });
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Finds the needle's bytes in a subject.
class CBytesFinder {
  public:
    CBytesFinder(const char* pSubjectIn, size_t uLengthIn, const std::string& strNeedleIn)
        : pSubject(pSubjectIn), uLength(uLengthIn), strNeedle(strNeedleIn) {}

    // The offset of the first occurrence at or after uFrom (not beyond the length), or kNotFound.
    size_t find(size_t uFrom) const {
        const size_t uAt =
            hf_FindBytes(pSubject + uFrom, uLength - uFrom, strNeedle.data(), strNeedle.size());
        return uAt == kNotFound ? kNotFound : uFrom + uAt;
    }

  private:
    const char* pSubject;
    size_t uLength;
    const std::string& strNeedle;
};

// Finds a lower-case needle in a subject with A to Z folded. The subject is folded a window at a time
// into a buffer of its own, never as a whole: a window holds at least two needles' lengths, and the
// windows overlap by less than one needle.
class CCaselessFinder {
  public:
    CCaselessFinder(const char* pSubjectIn, size_t uLengthIn, const std::string& strNeedleIn)
        : pSubject(pSubjectIn), uLength(uLengthIn), strNeedle(strNeedleIn) {}

    // As CBytesFinder::find.
    size_t find(size_t uFrom) {
        const size_t uNeedle = strNeedle.size();
        while (uLength - uFrom >= uNeedle) {
            if (uFrom < uWindowStart || uFrom + uNeedle > uWindowEnd) fold(uFrom);
            const size_t uInWindow = uFrom - uWindowStart;
            const size_t uAt =
                hf_FindBytes(vecWindow.data() + uInWindow, uWindowEnd - uFrom, strNeedle.data(), uNeedle);
            if (uAt != kNotFound) return uFrom + uAt;
            if (uWindowEnd == uLength) break;
            // Every start up to here has been looked at; one further on runs past the window.
            uFrom = uWindowEnd - uNeedle + 1;
        }
        return kNotFound;
    }

  private:
    void fold(size_t uFrom) {
        uWindowStart = uFrom;
        uWindowEnd = uFrom + std::min(uLength - uFrom, std::max(kFoldWindow, 2 * strNeedle.size()));
        vecWindow.resize(uWindowEnd - uWindowStart);
        std::transform(pSubject + uWindowStart, pSubject + uWindowEnd, vecWindow.begin(), foldAscii);
    }

    const char* pSubject;
    size_t uLength;
    const std::string& strNeedle;
    std::vector<char> vecWindow;  // the folded bytes from uWindowStart to uWindowEnd
    size_t uWindowStart = 0;
    size_t uWindowEnd = 0;
};

// Passes up to nMaxMatches (below 0: all) successive occurrences of a needle of uNeedle bytes, as the
// finder finds them, to pSink (may be null), each search starting where the previous one ended.
template <class Finder>
SRednVisit visitOccurrences(Finder& finder, size_t uNeedle, int nMaxMatches, IRednMatchSink* pSink) {
    SRednVisit visit{};
    size_t uFrom = 0;
    while (nMaxMatches < 0 || visit.numMatches < static_cast<unsigned>(nMaxMatches)) {
        const size_t uAt = finder.find(uFrom);
        if (uAt == kNotFound) break;
        uFrom = uAt + uNeedle;
        const size_t aOvector[2] = {uAt, uFrom};
        ++visit.numMatches;
        if (pSink && !pSink->onMatch(aOvector, 1)) break;
    }
    return visit;
}

}  // namespace

CRednSearcher::CRednSearcher(std::string strPatternIn, unsigned uFlagsIn)
    : strPattern(std::move(strPatternIn)), uFlags(uFlagsIn) {
    if (uFlags & (RDF_NoLiteral | RDF_NoUtf8 | RDF_Anchored)) return;
    const char* p = strPattern.c_str();
    const bool bCaseless = std::strncmp(p, kCaselessGroup, sizeof(kCaselessGroup) - 1) == 0;
    if (bCaseless) p += sizeof(kCaselessGroup) - 1;
    std::string strLiteral;
    if (!readLiteral(p, &strLiteral)) return;
    if (bCaseless && !foldsLikeTheLibrary(strLiteral)) return;
    // The library compiles no pattern that is not valid UTF-8, so a needle that passes is valid.
    if (!Redn_CheckPattern(strPattern.c_str(), uFlags, nullptr, nullptr)) return;
    if (bCaseless) std::transform(strLiteral.begin(), strLiteral.end(), strLiteral.begin(), foldAscii);
    strNeedle = std::move(strLiteral);
    ePath = bCaseless ? EPath::CaselessLiteral : EPath::Literal;
}

bool CRednSearcher::visitMatches(const char* szSubject, int nLength, int nMaxMatches, IRednMatchSink* pSink,
                                 SRednVisit* pVisit) const {
    if (ePath == EPath::Regex) {
        return Redn_CompileAndVisitMatches(strPattern.c_str(), szSubject, nLength, uFlags, nMaxMatches, pSink,
                                           pVisit);
    }
    *pVisit = visitLiteral(szSubject, nLength, nMaxMatches, pSink);
    return true;
}

SRednVisit CRednSearcher::visitLiteral(const char* szSubject, int nLength, int nMaxMatches,
                                       IRednMatchSink* pSink) const {
    // The library's search does nothing at all for a limit of 0, and finds no non-empty match for an
    // empty needle.
    if (!szSubject || nMaxMatches == 0 || strNeedle.empty()) return SRednVisit{};
    const auto uLength = static_cast<size_t>(Redn_SubjectLength(szSubject, nLength));
    if (!Redn_IsValidUtf8(szSubject, uLength)) return SRednVisit{};
    if (ePath == EPath::CaselessLiteral) {
        CCaselessFinder finder(szSubject, uLength, strNeedle);
        return visitOccurrences(finder, strNeedle.size(), nMaxMatches, pSink);
    }
    CBytesFinder finder(szSubject, uLength, strNeedle);
    return visitOccurrences(finder, strNeedle.size(), nMaxMatches, pSink);
}
