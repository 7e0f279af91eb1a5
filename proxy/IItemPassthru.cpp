#include "proxy/IItemPassthru.h"

#include <climits>

IItemPassthru::~IItemPassthru() = default;

void IItemPassthru::process(SItemData*) {}

std::string IItemPassthru::patternFromSearch(const std::string& strSearch) {
    if (Redn_IsSlashPattern(strSearch.c_str(), -1, nullptr))
        return Redn_FromSlashPattern(strSearch.c_str(), -1);
    return Redn_EscapeLiteral(strSearch.c_str(), -1);
}

SRednMatchAllResult* IItemPassthru::matchAll(const char* szPattern, const std::vector<char>* pText,
                                             int nMaxMatches) {
    if (pText->size() > static_cast<size_t>(INT_MAX)) return nullptr;
    // An empty vector may have no storage; the layer takes a null subject as "never matches", while an
    // empty text must still be searched (and yields no stored match).
    const char* pSubject = pText->empty() ? "" : pText->data();
    return Redn_CompileAndMatchAll(szPattern, pSubject, static_cast<int>(pText->size()), 0, nMaxMatches);
}
