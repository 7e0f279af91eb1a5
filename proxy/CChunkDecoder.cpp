/*
 * Decodes the chunked framing one byte at a time in step, while feed copies chunk data in bulk.
 * Feed passes each framing byte to step; once step enters Data, feed copies up to uuLeft bytes at
 * once and then sets DataCr, so step resumes with the CR LF after the data. Done and Broken are
 * final: feed stops at them and takes nothing more. Step resets the size, digit and blank flags at
 * each chunk's closing LF, so nothing carries from one size line into the next.
 */
#include "proxy/CChunkDecoder.h"

#include <algorithm>
#include <limits>

namespace {

// The value of one hexadecimal digit in either case, or -1 for any other byte, which ends the size
// digits.
int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

std::size_t CChunkDecoder::feed(const char* pData, std::size_t uSize, std::vector<char>* pOut) {
    std::size_t uPos = 0;
    while (uPos < uSize && eState != EState::Done && eState != EState::Broken) {
        if (eState == EState::Data) {
            // The copy is capped by both the chunk's remaining bytes and the piece. uuLeft is
            // 64-bit and may exceed size_t, so the minimum is taken in 64 bits before narrowing.
            const std::size_t uTake = static_cast<std::size_t>(
                std::min<std::uint64_t>(uuLeft, static_cast<std::uint64_t>(uSize - uPos)));
            pOut->insert(pOut->end(), pData + uPos, pData + uPos + uTake);
            uPos += uTake;
            uuLeft -= uTake;
            if (uuLeft == 0) eState = EState::DataCr;
            continue;
        }
        // The byte at fault is not counted in uPos, so the caller's count stops just before it.
        if (!step(pData[uPos])) {
            eState = EState::Broken;
            break;
        }
        ++uPos;
    }
    return uPos;
}

bool CChunkDecoder::step(char ch) {
    switch (eState) {
        case EState::Size: {
            const int nDigit = hexValue(ch);
            if (nDigit < 0) {
                if (!bDigits) return false;
                eState = EState::AfterSize;
                // The byte that ended the digits is handled again, now as the first byte after the
                // size.
                return step(ch);
            }
            // Refuses a digit that would push the value past 64 bits. After 16 digits of
            // "10000000000000000" the value is 2^60, which exceeds max >> 4, so the 17th digit is
            // refused.
            if (uuSize > (std::numeric_limits<std::uint64_t>::max() >> 4)) return false;
            uuSize = uuSize * 16 + static_cast<std::uint64_t>(nDigit);
            bDigits = true;
            return true;
        }
        case EState::AfterSize:
            if (ch == ' ' || ch == '\t') {
                bBlanks = true;
                return true;
            }
            if (ch == ';') {
                eState = EState::Extension;
                return true;
            }
            // Blanks may only stand before an extension.
            if (ch != '\r' || bBlanks) return false;
            eState = EState::SizeLf;
            return true;
        case EState::Extension:
            // Bytes inside an extension are dropped, blanks and ";" included; only the CR matters.
            if (ch == '\n') return false;
            if (ch == '\r') eState = EState::SizeLf;
            return true;
        case EState::SizeLf:
            if (ch != '\n') return false;
            // A size of zero marks the last chunk: trailer lines follow instead of data.
            if (uuSize == 0) {
                bLastChunk = true;
                eState = EState::LineStart;
            } else {
                uuLeft = uuSize;
                eState = EState::Data;
            }
            return true;
        case EState::DataCr:
            if (ch != '\r') return false;
            eState = EState::DataLf;
            return true;
        case EState::DataLf:
            if (ch != '\n') return false;
            eState = EState::Size;
            // The size line state is cleared here, ready for the next chunk.
            uuSize = 0;
            bDigits = false;
            bBlanks = false;
            return true;
        case EState::LineStart:
            if (ch == '\n') return false;
            // A CR at the start of a line is the empty line that ends the body; any other byte
            // starts a trailer line.
            eState = ch == '\r' ? EState::FinalLf : EState::TrailerLine;
            return true;
        case EState::TrailerLine:
            if (ch == '\n') return false;
            if (ch == '\r') eState = EState::TrailerLf;
            return true;
        case EState::TrailerLf:
            if (ch != '\n') return false;
            eState = EState::LineStart;
            return true;
        case EState::FinalLf:
            if (ch != '\n') return false;
            eState = EState::Done;
            return true;
        case EState::Data:
        case EState::Done:
        case EState::Broken:
            break;
    }
    return false;
}
