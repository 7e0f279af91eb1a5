#include "proxy/CSrchReplPsthr.h"

#include "foundation/CRednMatchHolder.h"

#include <cstddef>

namespace {

// A doubled backslash, or a backslash and one decimal digit.
constexpr const char* kReplacePartPattern = R"((?ix) ( \\\\ | \\ \d))";

}  // namespace

void parseReplaceParts(const std::string& strReplace, std::vector<SReplPart>* pvecParts) {
    CRednMatchHolder holder;
    holder.pResult = Redn_CompileAndMatchAll(kReplacePartPattern, strReplace.c_str(),
                                             static_cast<int>(strReplace.size()), 0, -1);
    holder.bOwns = true;
    int nLength = 0;
    bool bMatch = false;
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
        SReplPart part;
        part.strText.assign(p, static_cast<size_t>(nLength));
        if (bMatch && nLength == 2 && p[1] >= '0' && p[1] <= '9') part.nGroup = p[1] - '0';
        pvecParts->push_back(std::move(part));
    }
}

CSrchReplPsthr::CSrchReplPsthr(const std::string& strSearchIn, const std::string& strReplaceIn)
    : IItemPassthru(strSearchIn), strReplace(strReplaceIn) {
    parseReplaceParts(strReplace, &vecParts);
}

void CSrchReplPsthr::process(SItemData* pData) {
    CRednMatchHolder holder;
    holder.pResult = matchAll(pData->pIn, nLimit);
    holder.bOwns = true;
    if (!holder.pResult || holder.pResult->numMatches == 0) return;

    const std::vector<char>& in = *pData->pIn;
    std::vector<char>& out = *pData->pOut;
    out.reserve(in.size());
    unsigned uMatch = 0;
    int nLength = 0;
    bool bMatch = false;
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
        if (!bMatch) {
            out.insert(out.end(), p, p + nLength);
            continue;
        }
        for (const SReplPart& part : vecParts) {
            if (part.nGroup < 0) {
                out.insert(out.end(), part.strText.begin(), part.strText.end());
            } else if (holder.hasPair(uMatch, static_cast<unsigned>(part.nGroup))) {
                const SRednPair& pair = holder.pResult->pMatches[uMatch].pPairs[part.nGroup];
                out.insert(out.end(), in.begin() + pair.nOffset, in.begin() + pair.nOffset + pair.nLength);
            }
        }
        ++uMatch;
    }
}

bool CSrchReplPsthr::isValid() const { return true; }

bool CSrchReplPsthr::matches(const std::vector<char>*) { return true; }
