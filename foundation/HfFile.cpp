/*
 * Implements HfFile as a wrapper around one C stream. Kind 0 opens strPath on the first counted
 * open, and closes it on the balancing close or in the destructor. Kind 1 borrows a caller's
 * stream and skips both. Every read goes through seek64 to an absolute 64-bit offset before fread,
 * so getSize64 leaving the stream at its end does not disturb later reads.
 */
#include "foundation/HfFile.h"

#include "foundation/HfFileFuncs.h"
#include "platform/Files.h"

namespace hef {

HfFile::HfFile(const char* szPath, unsigned uFlagsIn)
    : nKind(0), strPath(szPath ? szPath : ""), pFile(nullptr), nOpenCount(0), uFlags(uFlagsIn) {
    // OPEN_READ wins when both flags are set. With neither flag, the object starts closed with a
    // count of 0.
    if (uFlags & OPEN_READ) {
        open("rb");
    } else if (uFlags & OPEN_WRITE) {
        open("wb");
    }
}

HfFile::HfFile(std::FILE* pStream) : nKind(1), pFile(pStream), nOpenCount(0), uFlags(0) {}

HfFile::~HfFile() {
    if (nKind == 0 && pFile != nullptr) std::fclose(pFile);
}

bool HfFile::open(const char* szMode) {
    // The count is left alone for kind 1, which is why close can ignore kind 1 too.
    if (nKind == 1) return true;
    if (nOpenCount == 0) {
        pFile = platform::OpenRegularFile(strPath.c_str(), szMode);
        if (pFile == nullptr) return false;
    }
    ++nOpenCount;
    return true;
}

void HfFile::close() {
    if (nKind != 0 || nOpenCount == 0) return;
    // Only the close that takes the count from 1 to 0 closes the stream. Two opens need two
    // closes.
    if (--nOpenCount == 0) {
        std::fclose(pFile);
        pFile = nullptr;
    }
}

bool HfFile::seek64(const std::uint64_t* uuPos) { return hf_FSeek64(pFile, *uuPos); }

bool HfFile::read(const std::uint64_t* uuPos, unsigned uLen, std::vector<char>* pBuf, bool bAllowShort,
                  unsigned* puRead) {
    if (puRead) *puRead = 0;
    if (!seek64(uuPos)) return false;
    const std::size_t uOld = pBuf->size();
    pBuf->resize(uOld + uLen);
    const std::size_t n = uLen == 0 ? 0 : std::fread(pBuf->data() + uOld, 1, uLen, pFile);
    if (puRead) *puRead = static_cast<unsigned>(n);
    // With uLen 0, n is 0, so a refused short read also refuses an empty request. At 90 in a
    // 100-byte file, 100 bytes gives n 10, which fails here.
    if (!bAllowShort && (n == 0 || n < uLen)) {
        pBuf->resize(uOld);
        return false;
    }
    pBuf->resize(uOld + n);
    return true;
}

std::vector<char> HfFile::read(const std::uint64_t* uuPos, unsigned uLen, bool bAllowShort) {
    std::vector<char> buf;
    if (!read(uuPos, uLen, &buf, bAllowShort, nullptr)) buf.clear();
    return buf;
}

const char* HfFile::getName() const { return nKind == 1 ? "<file-name-not-available>" : strPath.c_str(); }

std::uint64_t HfFile::getSize64() { return pFile ? hf_FileSize64(pFile) : 0; }

}  // namespace hef
