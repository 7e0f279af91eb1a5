#pragma once
// Judges whether the peer of one connection is still taking the response that goes out to it, or has
// stopped. Its owner starts it when the response begins to go out, then shows it what is known about
// the peer at each look (SDeliveryFacts, from CNtwServer::deliveryFacts) with the time of the look, and
// gets an answer: keep the connection, or reset it now. Nothing else decides that a peer stopped.
//
// The rule. A peer is judged by how much it took, never by how much it was handed. One that has taken
// none of the body (nothing beyond the head) is stopped once it took nothing more for the idle limit;
// one that took some of the body may go kPauseLimitMs without taking more, or the idle limit when that
// is longer (a client that keeps to a rate reads a burst and then waits). What a peer took is:
// - what its program read, when those reads can be seen (a peer on this machine, and the system
//   answers the question);
// - otherwise (a peer elsewhere, or the question not answered) what its system acknowledged, which for
//   a slow reader comes in steps of up to half its receive buffer, seconds apart.
// Where the reads can be seen at one look and not at another, each look is judged by what it shows.
//
// Times are milliseconds of one clock (the caller's; unsigned differences, so it may wrap). Looks need
// not be regular: a stopped peer is found at the first look after its limit ran out.

#include <cstdint>

namespace nproc {

// What a look at a connection shows of its peer, counted in bytes of this connection's output.
struct SDeliveryFacts {
    std::uint64_t uuAcknowledged = 0;  // taken in by the peer's system
    bool bReadsSeen = false;           // uuRead is known
    std::uint64_t uuRead = 0;          // read by the peer's program (which may be ahead of the above)
};

class CDeliveryWatch {
  public:
    // How long a peer that took part of its response may take nothing more, when the idle limit is
    // shorter: as long as common servers allow between two successful sends.
    static constexpr unsigned kPauseLimitMs = 60000;

    enum class EVerdict { Keep, Reset };

    // The response begins to go out at uNow; its first uuHeadBytes bytes are its head.
    void start(unsigned uNow, std::uint64_t uuHeadBytes);

    // Notes the facts of a look at uNow and answers whether the peer still takes its response. Counts
    // that fall (a look that read the system at a bad moment) are taken as no progress.
    EVerdict look(unsigned uNow, const SDeliveryFacts& facts, unsigned uIdleLimitMs);

  private:
    struct SProgress {
        std::uint64_t uuBytes = 0;  // the most seen so far
        unsigned uSince = 0;        // when it last grew (or the start)
        // Notes a count seen at uNow.
        void note(std::uint64_t uuSeen, unsigned uNow);
    };

    std::uint64_t uuHeadBytes = 0;
    SProgress acknowledged;
    SProgress read;
};

}  // namespace nproc
