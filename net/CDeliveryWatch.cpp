/*
 * Keeps the largest acknowledged and read counts of one connection and when each last grew; each
 * look judges the peer by whichever count that look can see.
 */
#include "net/CDeliveryWatch.h"

#include <algorithm>

namespace nproc {

void CDeliveryWatch::SProgress::note(std::uint64_t uuSeen, unsigned uNow) {
    // A count at or below the most seen is no progress, so a falling count never moves uSince.
    if (uuSeen <= uuBytes) return;
    uuBytes = uuSeen;
    uSince = uNow;
}

void CDeliveryWatch::start(unsigned uNow, std::uint64_t uuHead) {
    uuHeadBytes = uuHead;
    acknowledged = SProgress{0, uNow};
    read = SProgress{0, uNow};
}

CDeliveryWatch::EVerdict CDeliveryWatch::look(unsigned uNow, const SDeliveryFacts& facts, unsigned uIdleLimitMs) {
    acknowledged.note(facts.uuAcknowledged, uNow);
    if (facts.bReadsSeen) read.note(facts.uuRead, uNow);
    const SProgress& progress = facts.bReadsSeen ? read : acknowledged;
    // A peer that took no more than the head has taken none of the body.
    const bool bBegun = progress.uuBytes > uuHeadBytes;
    const unsigned uLimit = bBegun ? std::max(uIdleLimitMs, kPauseLimitMs) : uIdleLimitMs;
    // The unsigned difference stays correct across a clock wrap.
    return uNow - progress.uSince > uLimit ? EVerdict::Reset : EVerdict::Keep;
}

}  // namespace nproc
