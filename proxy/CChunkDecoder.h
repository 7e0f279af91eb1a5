#pragma once
// Reads a body sent with the chunked transfer coding as it arrives, in pieces split anywhere, and
// appends the chunk data to the caller's buffer, so that the body is decoded once and its end is known
// the moment the last chunk and the trailer section are in.
//
// The framing taken: a size of hexadecimal digits (any number of them, leading zeros included; a value
// beyond 64 bits is broken), then optionally blanks or TABs and ";" with an extension up to the line end,
// CR LF, the data, CR LF; after the last chunk (size 0) trailer lines up to an empty line. Extensions and
// trailer lines are read and dropped. Every line ends in CR LF; anything else is broken framing.
//
// A plain value: copies are independent, moves are cheap; one owner uses it on one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class CChunkDecoder {
  public:
    // Decodes as much of the piece as belongs to the body and appends the chunk data to *pOut. Returns
    // how many of the uSize bytes were taken: all of them, except once the body ended (the bytes after
    // its end are not taken) or the framing broke (the byte at fault and the rest are not taken).
    std::size_t feed(const char* pData, std::size_t uSize, std::vector<char>* pOut);

    // The last chunk and the trailer section with its empty line are in: the body is whole.
    bool isComplete() const { return eState == EState::Done; }
    // The last chunk's size line is in; only trailer lines (or their end) may still be missing.
    bool hasLastChunk() const { return bLastChunk; }
    bool isBroken() const { return eState == EState::Broken; }

  private:
    enum class EState {
        Size,       // digits of a chunk size
        AfterSize,  // blanks before ";", or the CR that ends the size line
        Extension,  // after ";", up to the CR
        SizeLf,     // the LF that ends the size line
        Data,       // uuLeft bytes of chunk data
        DataCr,     // the CR LF after the data
        DataLf,
        LineStart,    // start of a trailer line, or the empty line that ends the body
        TrailerLine,  // a trailer line, up to its CR
        TrailerLf,
        FinalLf,  // the LF of the empty line that ends the body
        Done,
        Broken,
    };

    // Takes one byte of the framing (any state but Data); false when it is not what the framing allows.
    bool step(char ch);

    EState eState = EState::Size;
    std::uint64_t uuSize = 0;  // the size being read, then the size of the current chunk
    std::uint64_t uuLeft = 0;  // data bytes of the current chunk still to come
    bool bDigits = false;      // the size line has at least one digit
    bool bBlanks = false;      // blanks followed the digits, so only ";" may come next
    bool bLastChunk = false;
};
