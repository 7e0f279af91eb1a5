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

namespace {

// Builds the rewritten text in one pass, from the matches as the search finds them: the text before
// each match is copied, the match is replaced by the parts, and finish() copies the rest. Writes
// nothing when nothing matched.
class CReplacement : public IRednMatchSink {
  public:
    CReplacement(const std::vector<char>& inIn, const std::vector<SReplPart>& vecPartsIn,
                 std::vector<char>* pOutIn)
        : in(inIn), vecParts(vecPartsIn), out(*pOutIn) {}

    bool onMatch(const size_t* pOvector, unsigned uPairCount) override {
        if (!bMatched) out.reserve(in.size());
        bMatched = true;
        copyInput(uCopied, pOvector[0]);
        // A group reference names a stored pair of the match: its non-empty spans in order.
        SRednPair aPairs[kRednMaxPairs];
        int nPairs = -1;  // not made yet: most replacements refer to no group
        for (const SReplPart& part : vecParts) {
            if (part.nGroup < 0) {
                out.insert(out.end(), part.strText.begin(), part.strText.end());
                continue;
            }
            if (nPairs < 0) nPairs = Redn_OvectorToPairs(pOvector, uPairCount, aPairs);
            if (part.nGroup < nPairs) {
                const SRednPair& pair = aPairs[part.nGroup];
                copyInput(static_cast<size_t>(pair.nOffset),
                          static_cast<size_t>(pair.nOffset) + pair.nLength);
            }
        }
        uCopied = pOvector[1];
        return true;
    }

    void finish() {
        if (bMatched) copyInput(uCopied, in.size());
    }

  private:
    void copyInput(size_t uFrom, size_t uTo) { out.insert(out.end(), in.data() + uFrom, in.data() + uTo); }

    const std::vector<char>& in;
    const std::vector<SReplPart>& vecParts;
    std::vector<char>& out;
    size_t uCopied = 0;  // the input up to here is in the output
    bool bMatched = false;
};

// Group references are single digits, so the pairs that a match's array holds always cover them.
static_assert(kRednMaxPairs > 9);

}  // namespace

void CSrchReplPsthr::process(SItemData* pData) {
    CReplacement replacement(*pData->pIn, vecParts, pData->pOut);
    visitMatches(pData->pIn, nLimit, &replacement);
    replacement.finish();
}

bool CSrchReplPsthr::isValid() const { return true; }

bool CSrchReplPsthr::matches(const std::vector<char>*) { return true; }
