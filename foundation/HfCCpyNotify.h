#pragma once
// Progress of a file copy printed to standard output as "pos: <copied>/<size>" lines (the low 32 bits
// of each number).

#include "foundation/HfFileFuncs.h"

namespace hef {

class HfCCpyNotify : public HfIStdCopyFile {
public:
    void onProgress(std::uint64_t uuPos, std::uint64_t uuSize) override;
};

}  // namespace hef
