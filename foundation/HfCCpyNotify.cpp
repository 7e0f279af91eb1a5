/*
 * Prints copy progress to standard output as position over size, each cut to its low 32 bits.
 */
#include "foundation/HfCCpyNotify.h"

#include <cstdio>

namespace hef {

void HfCCpyNotify::onProgress(std::uint64_t uuPos, std::uint64_t uuSize) {
    std::printf("pos: %u/%u\n", static_cast<unsigned>(uuPos & 0xFFFFFFFFu), static_cast<unsigned>(uuSize & 0xFFFFFFFFu));
}

}  // namespace hef
