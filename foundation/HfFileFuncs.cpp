/*
 * Implements the free stream and path helpers on top of the platform layer. Positioning and sizing
 * delegate to platform seeks. Each helper that takes a path opens it through
 * platform::OpenRegularFile and closes it before returning. hf_GetFileStrContents64 and
 * hf_StdCopyFile size the source with a seek to its end, then reposition with hf_FSeek64 before
 * reading, because sizing leaves the stream at its end.
 */
#include "foundation/HfFileFuncs.h"

#include "platform/Files.h"

#include <algorithm>
#include <climits>

bool hf_FSeek64(std::FILE* pFile, std::uint64_t uuPos) { return platform::FileSeek64(pFile, uuPos); }

std::uint64_t hf_FileSize64(std::FILE* pFile) {
    std::uint64_t uuSize = 0;
    return platform::FileSeekEnd64(pFile, &uuSize) ? uuSize : 0;
}

std::uint64_t hf_FileSize64ByPath(const char* szPath) {
    std::FILE* pFile = platform::OpenRegularFile(szPath, "r");
    if (pFile == nullptr) return 0;
    const std::uint64_t uuSize = hf_FileSize64(pFile);
    std::fclose(pFile);
    return uuSize;
}

bool hf_FileExists(const char* szPath) {
    std::FILE* pFile = platform::OpenRegularFile(szPath, "r");
    if (pFile == nullptr) return false;
    std::fclose(pFile);
    return true;
}

std::vector<char> hf_FReadAt64(std::FILE* pFile, std::uint64_t uuPos, unsigned uLen) {
    std::vector<char> buf;
    if (!hf_FSeek64(pFile, uuPos)) return buf;
    buf.resize(uLen);
    // A short read clears the whole block. uLen 0 skips fread and returns an empty vector after a
    // successful seek.
    if (uLen != 0 && std::fread(buf.data(), 1, uLen, pFile) != uLen) buf.clear();
    return buf;
}

std::string hf_GetFileStrContents64(const char* szPath, std::uint64_t uuOffset, int nSize, unsigned uFlags) {
    std::string text;
    if (nSize < -1) return text;
    std::FILE* pFile = platform::OpenRegularFile(szPath, "rb");
    if (pFile == nullptr) return text;
    if (nSize == -1) {
        std::uint64_t uuSize = 0;
        // Size 100 and offset 95 give nSize 5. An offset of 100 or more gives empty text. The
        // INT_MAX test keeps the cast to int below from overflowing.
        if (!platform::FileSeekEnd64(pFile, &uuSize) || uuOffset >= uuSize || uuSize - uuOffset > INT_MAX) {
            std::fclose(pFile);
            return text;
        }
        nSize = static_cast<int>(uuSize - uuOffset);
    }
    // An explicit nSize that reaches past the end makes hf_FReadAt64 return nothing, so the text
    // is empty. Offset 95 with 6 bytes in a 100-byte file is such a case.
    std::vector<char> block = hf_FReadAt64(pFile, uuOffset, static_cast<unsigned>(nSize));
    std::fclose(pFile);
    text.reserve(block.size());
    for (char ch : block) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 0x20 && b <= 0x7E) || b == '\r' || b == '\n' || b == '\t') {
            text.push_back(ch);
        } else if (uFlags & HF_FILESTR_STOP_AT_BINARY) {
            break;
        } else {
            text.push_back('.');
        }
    }
    return text;
}

bool hf_StdCopyFile(const char* szSrc, const char* szDst, hef::HfIStdCopyFile* pNotify) {
    std::FILE* pSrc = platform::OpenRegularFile(szSrc, "rb");
    if (pSrc == nullptr) return false;
    std::uint64_t uuSize = 0;
    // The same-file test runs before the destination is opened with "wb". Opening it first would
    // empty the source itself.
    if (!platform::FileSeekEnd64(pSrc, &uuSize) || platform::IsSameFile(pSrc, szDst)) {
        std::fclose(pSrc);
        return false;
    }
    std::FILE* pDst = platform::OpenRegularFile(szDst, "wb");
    if (pDst == nullptr) {
        std::fclose(pSrc);
        return false;
    }
    constexpr std::uint64_t kChunk = 65536;
    std::vector<char> buf(kChunk);
    bool bOk = true;
    // Each chunk seeks both streams to the same offset, and bOk ends the loop at the first
    // failure. 150000 bytes gives chunks ending at 65536, 131072 and 150000, with one progress
    // call after each.
    for (std::uint64_t uuPos = 0; bOk && uuPos < uuSize; uuPos += kChunk) {
        const std::uint64_t uuEnd = std::min(uuPos + kChunk, uuSize);
        const std::size_t n = static_cast<std::size_t>(uuEnd - uuPos);
        bOk = hf_FSeek64(pSrc, uuPos) && std::fread(buf.data(), 1, n, pSrc) == n && hf_FSeek64(pDst, uuPos) &&
              std::fwrite(buf.data(), 1, n, pDst) == n;
        if (bOk && pNotify) pNotify->onProgress(uuEnd, uuSize);
    }
    std::fclose(pSrc);
    // A failed close of the destination means buffered bytes never reached the file.
    if (std::fclose(pDst) != 0) bOk = false;
    // The destination is only removed when it was opened here, so a refused destination path is
    // never deleted.
    if (!bOk) std::remove(szDst);
    return bOk;
}
