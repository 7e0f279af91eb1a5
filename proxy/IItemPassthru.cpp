#include "proxy/IItemPassthru.h"

#include <climits>
#include <cstdio>

IItemPassthru::~IItemPassthru() = default;

void IItemPassthru::process(SItemData*) {}

namespace {

std::string patternFromSearch(const std::string& strSearch) {
    if (Redn_IsSlashPattern(strSearch.c_str(), -1, nullptr)) return Redn_FromSlashPattern(strSearch.c_str(), -1);
    return Redn_EscapeLiteral(strSearch.c_str(), -1);
}

}  // namespace

IItemPassthru::IItemPassthru(const std::string& strSearchIn)
    : strSearch(strSearchIn), strPattern(patternFromSearch(strSearchIn)), searcher(strPattern, 0) {}

unsigned IItemPassthru::visitMatches(const std::vector<char>* pText, int nMaxMatches,
                                     IRednMatchSink* pSink) const {
    if (pText->size() > static_cast<size_t>(INT_MAX)) return 0;
    // An empty vector may have no storage; the layer takes a null subject as "never matches", while an
    // empty text must still be searched (and yields no match).
    const char* pSubject = pText->empty() ? "" : pText->data();
    SRednVisit visit{};
    searcher.visitMatches(pSubject, static_cast<int>(pText->size()), nMaxMatches, pSink, &visit);
    if (visit.bLimitHit) {
        std::printf("WARNING: search stopped at a matching limit, the rest of the text is not searched, "
                    "szSearch:'%s'.\n",
                    strSearch.c_str());
    }
    return visit.numMatches;
}
