/*
 * Fills numbered placeholders by keeping the text as segments, each marked as format or argument
 * text. Each arg call searches only format segments for its token, splits them around each hit and
 * inserts argument segments. strText is then rebuilt from the segments. Calls fill placeholders in
 * order, since uNextArg advances on every call.
 */
#include "foundation/HfTArgs.h"

#include "foundation/HfCStrPiece.h"
#include "foundation/HfNumConv.h"

#include <cstdio>
#include <cstring>

namespace hef {

HfTArgs::HfTArgs(const char* szFormat) : strText(szFormat == nullptr ? "" : szFormat) {
    m_segments.push_back({strText, true});
}

void HfTArgs::arg(const char* szText) {
    // The number goes through the same conversion that arg(uint64_t) uses, so the first call looks
    // for "%1".
    const std::string strToken = "%" + hf_U64ToDecGrouped(uNextArg, 10, 0, ",", 0, '0');
    // The number advances even when no token is found, so that argument is used up.
    ++uNextArg;
    const std::size_t uArgLen = szText == nullptr ? 0 : std::strlen(szText);

    std::vector<SSegment> segments;
    segments.reserve(m_segments.size());
    bool bChanged = false;
    for (SSegment& seg : m_segments) {
        // Argument segments move over untouched, which keeps "%20" inside a URL argument from
        // being replaced.
        if (!seg.bFromFormat) {
            segments.push_back(std::move(seg));
            continue;
        }
        const HfCStrPiece whole(seg.str.data(), static_cast<int>(seg.str.size()));
        const char* pRun = whole.pStr;
        const char* const pEnd = whole.pStr + whole.nLen;
        for (;;) {
            const HfCStrPiece rest(pRun, static_cast<int>(pEnd - pRun));
            const char* pHit = rest.find(strToken.c_str(), static_cast<unsigned>(strToken.size()));
            if (pHit == nullptr) {
                break;
            }
            // Text before a hit stays a format segment, so later tokens are still found there;
            // empty pieces are not stored.
            if (pHit != pRun) {
                segments.push_back({std::string(pRun, pHit), true});
            }
            segments.push_back({std::string(szText == nullptr ? "" : szText, uArgLen), false});
            pRun = pHit + strToken.size();
            bChanged = true;
        }
        // A segment without a hit moves over whole. After hits, only a non-empty remainder is
        // kept.
        if (pRun == whole.pStr) {
            segments.push_back(std::move(seg));
        } else if (pRun != pEnd) {
            segments.push_back({std::string(pRun, pEnd), true});
        }
    }
    m_segments = std::move(segments);
    // With no token replaced, strText keeps its current value.
    if (!bChanged) {
        return;
    }
    std::string strJoined;
    strJoined.reserve(strText.size() + uArgLen);
    for (const SSegment& seg : m_segments) {
        strJoined += seg.str;
    }
    strText = std::move(strJoined);
}

HfTArgs& HfTArgs::arg(uint64_t uValue) {
    arg(hf_U64ToDecGrouped(uValue, 10, 0, ",", 0, '0').c_str());
    return *this;
}

HfTArgs& HfTArgs::arg(int64_t nValue) {
    arg(hf_S64ToDecGrouped(nValue, 10, 0, ",", 0, '0').c_str());
    return *this;
}

}  // namespace hef

// A float prints in "%f" in under 50 characters even at its largest value, so 128 bytes hold every
// result.
std::string hf_FloatToStr(float fValue) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(fValue));
    return buf;
}
